// Small builders and probes for attribute-tree tests: nodes with values, the tags of a level,
// and a message capture that makes the library's silent warnings visible.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "NEMA_Tag_Attribute.h"
#include "capture_hook.h"
#include "utility_message.h"

namespace tag_test {

using Tag = std::pair<uint16_t, uint16_t>;

// A free-standing node (the caller frees or links it).
inline DICOM_Attribute* Node(uint16_t group, uint16_t element, uint16_t flags = 0,
                             const char* value = nullptr, uint16_t vr = 0)
{
  auto* node = static_cast<DICOM_Attribute*>(calloc(1, sizeof(DICOM_Attribute)));
  node->group = group;
  node->element = element;
  node->flags = flags;
  node->VR_dict = vr;
  if (value != nullptr) {
    node->length = static_cast<int32_t>(strlen(value));
    node->data = reinterpret_cast<unsigned char*>(strdup(value));
  }
  return node;
}

// Gives every node of a list, and of the items below it, the depth of its level.
inline void Set_Depth(DICOM_Attribute* list, int depth)
{
  for (; list != nullptr; list = list->next) {
    list->depth = static_cast<uint8_t>(depth);
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list); ++i)
      Set_Depth(DICOM_Attribute_Items(list)[i], depth + 1);
  }
}

// Gives a node item slots holding the given lists, one level below it.
inline void Set_Items(DICOM_Attribute* node, std::vector<DICOM_Attribute*> items)
{
  DICOM_Attribute_Grow_Items(nullptr, node, static_cast<int32_t>(items.size()), "item", "test",
                             __LINE__);
  for (size_t i = 0; i < items.size(); ++i) {
    DICOM_Attribute_Items(node)[i] = items[i];
    Set_Depth(items[i], node->depth + 1);
  }
}

// Links nodes into a list in the given order; returns the head.
inline DICOM_Attribute* Chain(std::vector<DICOM_Attribute*> nodes)
{
  for (size_t i = 0; i + 1 < nodes.size(); ++i)
    nodes[i]->next = nodes[i + 1];
  return nodes.empty() ? nullptr : nodes[0];
}

inline std::vector<Tag> Tags(const DICOM_Attribute* list)
{
  std::vector<Tag> tags;
  for (; list != nullptr; list = list->next)
    tags.emplace_back(list->group, list->element);
  return tags;
}

inline std::string Value(const DICOM_Attribute* node)
{
  if (node == nullptr || node->data == nullptr || node->length <= 0)
    return "";
  return std::string(reinterpret_cast<const char*>(node->data),
                     static_cast<size_t>(node->length));
}

// Frees a whole list the way record owners do.
inline void Free_Tree(DICOM_Attribute** head)
{
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Delete(nullptr, &root, head, 0xFFFF, 0xFFFF);
}

struct TagTest : ::testing::Test {
  DICOM_Sequence_Root root{};
  DICOM_Attribute* head = nullptr;

  // Every message is kept, with warnings at a visible level.
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Warning = MSG_WARNING;
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
  }
  void TearDown() override { Free_Tree(&head); }
};

}  // namespace tag_test
