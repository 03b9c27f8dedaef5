// A File array made of hand-built image records, with the four trees over it, and a compact text
// of a tree's shape: "k" for a node whose entry is file k, its children in parentheses.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "browse_file.h"
#include "browse_file_tree.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"

struct Test_Record {
  const char* family;  // nullptr: no name, as the scan leaves "********"
  const char* given;
  const char* id;
  const char* study_id;  // nullptr: none
  uint32_t study_num, series_num, image_num;
  int year, month, day;  // year 0: no date
};

inline Brin_Image* Test_Make_Record(const Test_Record& r)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  Brin_Name_Set(&ima->g3.patient_name, r.family != nullptr ? r.family : "********", r.given, nullptr, nullptr,
                nullptr);
  ima->g3.patient_ID = strdup(r.id != nullptr ? r.id : "********");
  if (r.study_id != nullptr)
    ima->g1.study_ID = strdup(r.study_id);
  ima->g1.study_num = r.study_num;
  ima->g1.series_num = r.series_num;
  ima->g1.image_num = r.image_num;
  if (r.year != 0)
    Brin_Date_Set(&ima->g1.study_date, r.year, r.month, r.day);
  ima->x = ima->y = 4;
  return ima;
}

// Replaces the model by the records given, in this order, and builds the trees.
inline void Test_Make_Model(const std::vector<Test_Record>& records)
{
  Browse_File_Free();
  File = static_cast<Browse_File_Entry*>(calloc(records.size() + 1, sizeof(Browse_File_Entry)));
  for (size_t i = 0; i < records.size(); i++) {
    File[i].name = strdup(("/f/" + std::to_string(i)).c_str());
    File[i].header = Test_Make_Record(records[i]);
    File[i].frames = 1;
  }
  Browse_File_Build_Trees(int32_t(records.size()));
}

inline std::string Test_Shape(const Browse_Tree_Node* node)
{
  std::string out;
  for (int32_t i = 0; node->child != nullptr && i < node->nb; i++) {
    const Browse_Tree_Node& c = node->child[i];
    if (!out.empty())
      out += ' ';
    out += std::to_string(c.entry - File);
    if (c.type != BROWSE_NODE_IMAGE)
      out += "(" + Test_Shape(&c) + ")";
  }
  return out;
}
