// A plain element loop over a memory block for the nesting tests and the fuzz target: every
// element of the data set becomes one node of a flat list in stream order (items and
// delimitations included), with its positions, its length and values of at most 1,024 bytes,
// as a reading driver hands them to the nesting rebuild. Vendor repairs and the parse of the
// transfer syntax are left out: the caller gives the byte-order mode of the whole block.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "NEMA_Dictionary.h"
#include "NEMA_Read_Data.h"
#include "NEMA_Read_TAG.h"
#include "NEMA_Tag_Attribute.h"
#include "NEMA_Tag_Cleanup.h"
#include "NEMA_Tag_Nesting.h"

namespace nesting_test {

inline bool Encapsulated(uint16_t VR, int32_t length)
{
  return length == -1 && (VR == VR_OB || VR == VR_OW);
}

// Reads one element into node (cleared first); false at the end of the data or on a bad header.
inline bool Read_Element(NEMA_Source* source, uint8_t mode, uint32_t size, bool* in_pixels,
                         DICOM_Attribute* node)
{
  *node = DICOM_Attribute{};
  uint64_t p = NEMA_Tell(source);
  if (p + 4 > size)
    return false;
  uint16_t group = 0, element = 0, VR = 0;
  uint32_t length = 0;
  if (!NEMA_Get_Data_Element(nullptr, source, mode, &group, &element, &VR, &length, size))
    return false;
  node->mode = mode;
  node->flags = DICOM_FLAG_DICOM;
  node->group = group;
  node->element = element;
  node->VR_read = VR;
  node->element_pos = static_cast<int32_t>(p);
  node->value_pos = static_cast<int32_t>(NEMA_Tell(source));
  node->length = length == NEMA_UNDEFINED_LENGTH ? -1 : static_cast<int32_t>(length);
  if (group == 0 && element == 0 && VR == 0 && length == 0)
    return false;
  uint64_t left = NEMA_Remaining(source);
  if (node->length > 0 && static_cast<uint64_t>(node->length) > left) {
    node->length = static_cast<int32_t>(left);
    node->flags |= DICOM_FLAG_SYNTAX_ERROR;
  }
  DICOM_Attribute_Set_Entry(node, DICOM_Dictionary_Get(group, element));
  if (DICOM_Attribute_Entry(node) != nullptr)
    node->VR_dict = DICOM_Attribute_Entry(node)->VR[0];
  else if (group == 0x7FE0 && element == 0x0010)
    node->VR_dict = VR_OB;
  uint16_t effective = node->VR_read != 0 ? node->VR_read : node->VR_dict;
  bool item = group == 0xFFFE && element == 0xE000;
  if (item && !*in_pixels)
    return true;  // the item's content follows as elements
  if (!item)
    *in_pixels = Encapsulated(effective, node->length);
  if (node->length <= 0 || effective == VR_SQ)
    return true;
  if (node->length > DICOM_VALUE_IN_MEMORY)
    return NEMA_Skip(nullptr, source, node->length) != 0;
  node->data = NEMA_Read_Buffer(nullptr, source, mode, static_cast<size_t>(node->length));
  node->mode = static_cast<uint8_t>(node->mode & ~NEMA_MODE_WORD_SWAP);
  return node->data != nullptr;
}

// The flat list of the data set that starts at offset start of the block.
inline DICOM_Attribute* Read_Flat(const unsigned char* block, uint32_t size, uint32_t start,
                                  uint8_t mode)
{
  NEMA_Source source;
  DICOM_Attribute* flat = nullptr;
  if (!NEMA_Source_Open_Memory(&source, block, size, start))
    return nullptr;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  bool in_pixels = false;
  DICOM_Attribute node{};
  while (Read_Element(&source, mode, size, &in_pixels, &node)) {
    DICOM_Attribute_Insert(nullptr, &root, &flat, &node, 0);
    free(node.data);
    node.data = nullptr;
  }
  free(node.data);
  NEMA_Source_Close(&source);
  return flat;
}

// The whole road of one block, as the fuzz target and its regression test run it: the first
// byte chooses the byte-order mode (bits 0x01, 0x02 and 0x08), the rest is the data set; its
// elements are read, nested, swabbed and validated, and everything is freed.
inline void Run_Block(const unsigned char* block, size_t size)
{
  if (size < 1 || size > UINT32_MAX)
    return;
  auto mode = static_cast<uint8_t>(block[0] & (NEMA_MODE_BIG_ENDIAN | NEMA_MODE_WORD_SWAP |
                                               NEMA_MODE_EXPLICIT));
  DICOM_Attribute* flat = Read_Flat(block + 1, static_cast<uint32_t>(size - 1), 0, mode);
  DICOM_Attribute* tree = DICOM_Attribute_Format(nullptr, flat);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Delete(nullptr, &root, &flat, 0xFFFF, 0xFFFF);
  DICOM_Attribute_Cleanup(nullptr, &root, tree);
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Delete(nullptr, &root, &tree, 0xFFFF, 0xFFFF);
}

}  // namespace nesting_test
