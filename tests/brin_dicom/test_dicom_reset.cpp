// The library's one reset entry brings each piece of its process-wide state back to its start
// (each row sets one piece away from its start and tells whether it is back), and leaves the
// library usable: caches are built again on first use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "NEMA_Dictionary.h"
#include "NEMA_Read_IOD.h"
#include "NEMA_Reset.h"
#include "NEMA_Tag_Copy.h"
#include "NEMA_Tag_Parse.h"
#include "conv_time_fct.h"
#include "reset_rows.h"
#include "test_tag_helpers.h"

namespace {

int Parser_Calls = 0;

Brin_Image** Counting_Parser(HWND, DICOM_Sequence_Root*, DICOM_Attribute*, Brin_Image** list)
{
  ++Parser_Calls;
  return list;
}

// Whether the walk over one element of group 0x0008 reaches a registered parser.
bool Group_Parser_Called()
{
  DICOM_Sequence_Root root{};
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* head = tag_test::Node(0x0008, 0x0060);
  Brin_Image* list[1] = {nullptr};
  Parser_Calls = 0;
  DICOM_Attribute_Parse(nullptr, &root, head, list);
  tag_test::Free_Tree(&head);
  return Parser_Calls > 0;
}

char Date_Template[] = "DD/MM/YYYY";
char Time_Template[] = "HH:MM";

TEST(DicomReset, EveryPieceOfStateIsBackAtItsStart)
{
  const char* const vr[] = {"LO"};
  const char* const vm[] = {"1"};
  const State_Row rows[] = {
      {"keep-private switch of copies", [] { DICOM_Keep_Private = 1; },
       [] { return DICOM_Keep_Private == 0; }},
      {"module override file",
       [] { snprintf(DICOM_Module_Override_File, sizeof DICOM_Module_Override_File, "/x.txt"); },
       [] { return DICOM_Module_Override_File[0] == '\0'; }},
      {"module table folder", [] { DICOM_Module_Dir_Set(nullptr, "/some/where/"); },
       [] { return DICOM_Module_Dir_Set(nullptr, nullptr) == nullptr; }},
      {"date and time templates",
       [] {
         TEMPLATE_DATE = Date_Template;
         TEMPLATE_TIME = Time_Template;
       },
       [] { return TEMPLATE_DATE == nullptr && TEMPLATE_TIME == nullptr; }},
      {"dictionary", [&] { DICOM_Dictionary_Insert(0x0010, 0xFFFF, 0x7FF1, 0xFFFF, "Test", 1, vr, vm); },
       [] { return DICOM_Dictionary_Get(0x0010, 0x7FF1) == nullptr; }},
      {"parser registries", [] { DICOM_Attribute_Parse_Add_Group(0x0008, Counting_Parser); },
       [] { return !Group_Parser_Called(); }},
  };
  Expect_Reset_Clears(rows, DICOM_Reset);
}

TEST(DicomReset, LibraryWorksAgainAfterAReset)
{
  DICOM_Reset();
  DICOM_Reset();
  EXPECT_NE(nullptr, DICOM_Dictionary_Get(0x0010, 0x0010));
}

}  // namespace
