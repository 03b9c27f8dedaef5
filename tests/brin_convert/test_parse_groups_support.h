// Attribute lists for the group-parser tests: nodes whose values are written from a text in the
// encoding of their VR, a record to fill, and the walk the reading driver makes over them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../brin_dicom/test_tag_helpers.h"
#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image.h"

namespace group_test {

// One attribute: binary VRs take their backslash-separated numbers from the text and are
// stored little endian; every other VR keeps the text as its value bytes.
struct Attr {
  uint16_t group;
  uint16_t element;
  uint16_t VR;
  std::string value;
};

inline std::vector<unsigned char> Encode(uint16_t VR, const std::string& text)
{
  int width = VR == VR_US || VR == VR_SS || VR == VR_OW   ? 2
              : VR == VR_UL || VR == VR_SL || VR == VR_FL ? 4
              : VR == VR_FD                               ? 8
                                                          : 0;
  if (width == 0)
    return std::vector<unsigned char>(text.begin(), text.end());
  std::vector<unsigned char> bytes;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find('\\', start);
    std::string number = text.substr(start, end == std::string::npos ? end : end - start);
    unsigned char raw[8] = {};
    if (VR == VR_FL) {
      float value = strtof(number.c_str(), nullptr);
      memcpy(raw, &value, 4);
    } else if (VR == VR_FD) {
      double value = strtod(number.c_str(), nullptr);
      memcpy(raw, &value, 8);
    } else {
      long value = strtol(number.c_str(), nullptr, 10);
      for (int i = 0; i < width; ++i)
        raw[i] = static_cast<unsigned char>(static_cast<unsigned long>(value) >> (8 * i));
    }
    bytes.insert(bytes.end(), raw, raw + width);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return bytes;
}

inline DICOM_Attribute* Make(const Attr& attr)
{
  auto* node = static_cast<DICOM_Attribute*>(calloc(1, sizeof(DICOM_Attribute)));
  node->group = attr.group;
  node->element = attr.element;
  node->VR_dict = attr.VR;
  std::vector<unsigned char> bytes = Encode(attr.VR, attr.value);
  node->length = static_cast<int32_t>(bytes.size());
  if (!bytes.empty()) {
    node->data = static_cast<unsigned char*>(malloc(bytes.size()));
    memcpy(node->data, bytes.data(), bytes.size());
  }
  return node;
}

inline DICOM_Attribute* List(const std::vector<Attr>& attrs)
{
  std::vector<DICOM_Attribute*> nodes;
  for (const Attr& attr : attrs)
    nodes.push_back(Make(attr));
  return tag_test::Chain(nodes);
}

// A sequence node whose items are the given lists.
inline DICOM_Attribute* Sequence(uint16_t group, uint16_t element,
                                 std::vector<DICOM_Attribute*> items)
{
  DICOM_Attribute* node = Make({group, element, VR_SQ, ""});
  tag_test::Set_Items(node, std::move(items));
  return node;
}

// The node of a list with the given tag (top level only).
inline DICOM_Attribute* Find(DICOM_Attribute* list, uint16_t group, uint16_t element)
{
  for (; list != nullptr; list = list->next)
    if (list->group == group && list->element == element)
      return list;
  return nullptr;
}

// A record, the registered parsers and the capture of their messages.
struct GroupTest : tag_test::TagTest {
  Brin_Image* ima = nullptr;
  Brin_Image* list[2] = {nullptr, nullptr};

  void SetUp() override
  {
    TagTest::SetUp();
    Msg_Level_Retired = MSG_WARNING;
    NEMA_Register_Group_Parsers();
    ima = Brin_Image_New(nullptr, "ima");
    ASSERT_NE(ima, nullptr);
    list[0] = ima;
  }
  void TearDown() override
  {
    Brin_Image_Free_Header(nullptr, ima);
    TagTest::TearDown();
  }
  // Walks head (which the fixture then owns) as the driver does; the list the walk returned.
  Brin_Image** Parse(DICOM_Attribute* first)
  {
    head = first;
    tag_test::Set_Depth(head, 0);
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    return DICOM_Attribute_Parse(nullptr, &root, head, list);
  }
};

}  // namespace group_test
