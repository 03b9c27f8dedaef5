// The group layout of Siemens SPI files without (7FE0,0010): group 1000 holds the Huffman table
// of the compressed pixels, group 7F00 marks where they start.
#include <cstdlib>

#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "local_NEMA_SPI.h"
#include "utility_message.h"

namespace {

const char Source_Name[] = "NEMA_Private_SPI.cpp";

// The record's Huffman table, made on first use: group lengths are optional, so any element of
// the group may come first. NULL after the allocation report.
SPI_Storage* Storage(HWND ctx, Brin_Image* ima)
{
  // The storage pointer is untyped and shared with other kinds of data, so the kind has to match
  // before the cast.
  if (ima->g2.storage != nullptr && ima->g2.storage_kind == STORAGE_SPI)
    return static_cast<SPI_Storage*>(ima->g2.storage);
  if (ima->g2.storage != nullptr) {
    Util_Message(ctx, Msg_Level_Warning, "WARNING: SPI table on a record that holds other data");
    return nullptr;
  }
  // Zeroed memory gives a null table with n = 0, which Make_Table can free and the (1000,0013)
  // count check can use before any size has arrived.
  auto* comp = static_cast<SPI_Storage*>(calloc(1, sizeof(SPI_Storage)));
  if (comp == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", "comp", 1, sizeof(SPI_Storage));
    return nullptr;
  }
  ima->g2.storage = comp;
  ima->g2.storage_kind = STORAGE_SPI;
  // SPI_Group_7F00 tests this format later, so creating the table is also what marks the record as
  // compressed.
  ima->format = FORMAT_SPI_COMPRESSED;
  return comp;
}

void Count_Warning(HWND ctx, const DICOM_Attribute* node, uint32_t expected, uint32_t got)
{
  Util_Message(ctx, Msg_Level_Warning, "WARNING: (%04x,%04x) Expecting %d values but got %d",
               node->group, node->element, expected, got);
}

// (1000,0012): a table of n zeroed entries in place of the former one.
bool Make_Table(HWND ctx, SPI_Storage* comp, DICOM_Attribute* node)
{
  // Without a readable integer the former table stays and parsing goes on.
  int32_t n = 0;
  if (!NEMA_Private_Int(ctx, node, 0, &n))
    return true;
  // The count is kept in 16 bits. Checking it before the free leaves the former table intact when
  // the size is rejected.
  if (n < 0 || n > UINT16_MAX) {
    Util_Message(ctx, Msg_Level_Warning, "WARNING: (%04x,%04x) Table size %d out of range",
                 node->group, node->element, n);
    return false;
  }
  // Pointer and count are cleared together before the new allocation, so a failure leaves an empty
  // table and not a dangling pointer.
  free(comp->Huffman);
  comp->Huffman = nullptr;
  comp->n = 0;
  if (n == 0)
    return true;
  // Each entry takes three 16-bit values: n = 256 allocates 768 of them.
  comp->Huffman = static_cast<uint16_t*>(calloc(3 * static_cast<size_t>(n), sizeof(uint16_t)));
  if (comp->Huffman == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", "comp->Huffman",
                     3 * static_cast<size_t>(n), sizeof(uint16_t));
    return false;
  }
  comp->n = static_cast<uint16_t>(n);
  return true;
}

}  // namespace

// The size in (1000,0012) must come before the entries in (1000,0013), which are checked against
// it. A wrong value count returns NULL, as a failed allocation does.
Brin_Image** SIEMENS_Group_1000(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE, "in SIEMENS_Group_1000(%04x,%04x)", node->group, node->element);
  if (node->group != 0x1000)
    return list;
  // Filtering before Storage keeps other elements of the group from creating a table and changing
  // the record's format.
  if (node->element != 0x0000 && node->element != 0x0010 && node->element != 0x0012 &&
      node->element != 0x0013)
    return list;
  SPI_Storage* comp = Storage(ctx, list[0]);
  if (comp == nullptr)
    return nullptr;
  const int32_t* values = nullptr;
  switch (node->element) {
    case 0x0010: {
      uint32_t count = NEMA_Private_Ints(ctx, node, 0, &values);
      // The count is checked before anything is written, so the three parameters are replaced
      // together or not at all.
      if (count != 3) {
        Count_Warning(ctx, node, 3, count);
        return nullptr;
      }
      for (int i = 0; i < 3; ++i)
        comp->Huffman_param[i] = static_cast<uint16_t>(values[i]);
      break;
    }
    case 0x0012:
      if (!Make_Table(ctx, comp, node))
        return nullptr;
      break;
    case 0x0013: {
      uint32_t count = NEMA_Private_Ints(ctx, node, 0, &values);
      // A table of 256 entries expects exactly 768 values, which also bounds the copy below to the
      // allocated size. With n = 0 only an empty value passes, and the loop never touches the null
      // table.
      uint32_t expected = 3u * comp->n;
      if (count != expected) {
        Count_Warning(ctx, node, expected, count);
        return nullptr;
      }
      for (uint32_t i = 0; i < count; ++i)
        comp->Huffman[i] = static_cast<uint16_t>(values[i]);
      break;
    }
    // The group length (1000,0000) ends here; its only effect is that Storage has made the table.
    default:
      break;
  }
  return list;
}

Brin_Image** SPI_Group_7F00(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                            Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE, "in SPI_Group_7F00(%04x,%04x)", node->group, node->element);
  Brin_Image* ima = list[0];
  // The format must already be set when this group length is met, for instance by group 1000. The
  // offset is the position of the element itself, not of its value.
  if (node->element == 0x0000 &&
      (ima->format == FORMAT_SPI_COMPRESSED || ima->format == FORMAT_SPI_LEMPEL_ZIV)) {
    ima->g2.compression = 1;
    ima->file_offset = static_cast<uint32_t>(node->element_pos);
  }
  return list;
}
