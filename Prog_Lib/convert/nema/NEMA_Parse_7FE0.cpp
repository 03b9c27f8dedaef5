// The frame table of (7FE0,0010) Pixel Data: one entry per plain frame or per encapsulated
// fragment, with the Basic Offset Table of encapsulated data left out.
#include "NEMA_Parse_7FE0.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "NEMA_Transfer_Syntax.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "local_JPEG.h"
#include "utility_message.h"

#include "local_NEMA.h"

namespace {

// z and t are 16-bit: no more frames than that can be described by the record.
constexpr int64_t Max_Frames = 0xFFFF;

// Resizes one array to wanted entries, zero-filling the new ones; below 1 frees it.
int Resize_Array(HWND ctx, int32_t** array, int32_t old_capacity, int64_t wanted, const char* var)
{
  if (wanted < 1) {
    free(*array);
    *array = nullptr;
    return 1;
  }
  size_t bytes = static_cast<size_t>(wanted) * sizeof(int32_t);
  int32_t* grown = static_cast<int32_t*>(realloc(*array, bytes));
  if (grown == nullptr) {
    if (*array == nullptr)
      BRIN_MALLOC_ERROR(ctx, var, static_cast<size_t>(wanted), sizeof(int32_t));
    else
      BRIN_REALLOC_ERROR(ctx, var, static_cast<size_t>(wanted), sizeof(int32_t));
    return 0;
  }
  if (wanted > old_capacity)
    memset(grown + std::max(old_capacity, 0), 0,
           static_cast<size_t>(wanted - std::max(old_capacity, 0)) * sizeof(int32_t));
  *array = grown;
  return 1;
}

int Resize(HWND ctx, Storage_NEMA* storage, int64_t wanted)
{
  if (!Resize_Array(ctx, &storage->file_offset, storage->capacity, wanted,
                    "storage->file_offset") ||
      !Resize_Array(ctx, &storage->image_offset, storage->capacity, wanted,
                    "storage->image_offset") ||
      !Resize_Array(ctx, &storage->image_size, storage->capacity, wanted, "storage->image_size"))
    return 0;
  storage->capacity = wanted < 1 ? 0 : static_cast<int32_t>(wanted);
  if (storage->count > storage->capacity)
    storage->count = storage->capacity;
  return 1;
}

// The record's table, created when absent and sized to the frames the record announces, but to
// no more entries than the input has bytes: z and t come from the file.
Storage_NEMA* Storage_For(HWND ctx, Brin_Image* ima)
{
  Storage_NEMA* storage = static_cast<Storage_NEMA*>(ima->g2.storage);
  if (storage == nullptr) {
    storage = static_cast<Storage_NEMA*>(calloc(1, sizeof(Storage_NEMA)));
    if (storage == nullptr) {
      BRIN_CALLOC_ERROR(ctx, "ima->g2.storage", 1, sizeof(Storage_NEMA));
      return nullptr;
    }
    ima->g2.storage = storage;
    ima->g2.storage_kind = STORAGE_NEMA;
  }
  // A table left by an earlier pixel-data element describes other bytes: it starts empty.
  storage->count = 0;
  storage->offset_table_pos = storage->offset_table_size = 0;
  int64_t frames = static_cast<int64_t>(ima->z) * ima->t;
  int64_t wanted = std::min<int64_t>(frames, std::max<int64_t>(1, ima->file_size));
  if (!Resize(ctx, storage, wanted))
    return nullptr;
  return storage;
}

void Set_Entry(Storage_NEMA* storage, int32_t n, int64_t file_offset, int64_t image_offset,
               int64_t size)
{
  storage->file_offset[n] = static_cast<int32_t>(file_offset);
  storage->image_offset[n] = static_cast<int32_t>(image_offset);
  storage->image_size[n] = static_cast<int32_t>(size);
}

// The report of an item tag that is not one; -1, the fatal result of the item walk.
int64_t Expect_Error(HWND ctx, const char* what, uint16_t got, const char* where)
{
  Util_Message(ctx, Msg_Level_Error,
               "    \xF1\x04" "ERROR:\x02 Expecting %s in image data but got: " STYLE_BLUE
               "0x%04x" STYLE_BLACK " in %s",
               what, got, where);
  return -1;
}

// Encapsulated data: one entry per item of positive length. -1 on a fatal error, else the
// number of entries, with *first_is_item0 telling whether entry 0 is the first item.
int64_t Items_To_Entries(HWND ctx, Storage_NEMA* storage,
                         const DICOM_Attribute* node, bool* first_is_item0)
{
  Util_Message(ctx, MSG_TRACE_4, "Variable size element");
  int64_t n = 0;
  int64_t joined = 0;
  DICOM_Attribute** items = DICOM_Attribute_Items(node);
  for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node) && items[i] != nullptr; ++i) {
    const DICOM_Attribute* item = items[i];
    Util_Message(ctx, MSG_TRACE_4, "Item[%d]", i);
    Util_Message(ctx, MSG_TRACE_4, "= (%04x,%04x) size=%d", item->group, item->element,
                 item->length);
    if (item->group != 0xFFFE)
      return Expect_Error(ctx, "group 0xFFFE", item->group, "NEMA_Parse_7FE0");
    if (item->element != 0xE000)
      return Expect_Error(ctx, "element 0xE000", item->element, "NEMA_Parse_7FE0()");
    if (item->length > 0) {
      if (n >= storage->capacity && !Resize(ctx, storage, n + 1))
        return -1;
      if (n == 0)
        *first_is_item0 = i == 0;
      Set_Entry(storage, static_cast<int32_t>(n), item->value_pos, joined, item->length);
      joined += item->length;
      storage->count = static_cast<int32_t>(n + 1);
      Util_Message(ctx, MSG_TRACE_4, "storage[%d]: %d %d %d", static_cast<int>(n),
                   storage->file_offset[n], storage->image_offset[n], storage->image_size[n]);
      ++n;
    }
    Util_Message(ctx, Header_Dump_Level, "(7FE0,0010) size: -1 -> (%04x, %04x) size: %d",
                 item->group, item->element, item->length);
  }
  return n;
}

// Plain data: one entry per whole frame, or the whole value as one entry. The number of entries.
int64_t Frames_To_Entries(HWND ctx, Brin_Image* ima, Storage_NEMA* storage,
                          const DICOM_Attribute* node, int64_t frame_size)
{
  int64_t length = node->length;
  Util_Message(ctx, MSG_TRACE_2, "--> actual size:%d image size:%d", node->length,
               static_cast<int>(frame_size));
  Util_Message(ctx, MSG_TRACE_2, "--> nb_frame:%d", ima->z * ima->t);
  // A frame size of 0 (bits allocated missing) can neither divide nor step.
  bool splits = frame_size > 0 && (ima->g2.compression & NEMA_COMPRESSION_CODE) == 0 &&
                length >= 2 * frame_size;
  if (!splits) {
    Set_Entry(storage, 0, node->value_pos, 0, length);
    storage->count = 1;
    return 1;
  }
  // Every whole frame of the value gets an entry, also beyond z x t, up to what z and t hold.
  int64_t whole = std::min(length / frame_size, Max_Frames);
  // A value that ends inside a frame the record states (a file cut short, whose element the
  // header read cut to what the file holds) gives that frame the bytes it has: they are shown
  // and the rest of the frame black. Bytes after the stated frames (padding) make no frame.
  const bool part = length > whole * frame_size && whole < Max_Frames &&
                    whole < static_cast<int64_t>(ima->z) * ima->t;
  const int64_t entries = whole + (part ? 1 : 0);
  if (entries > storage->capacity && !Resize(ctx, storage, entries))
    return -1;
  for (int64_t i = 0; i < entries; ++i) {
    Set_Entry(storage, static_cast<int32_t>(i), node->value_pos + i * frame_size, i * frame_size,
              std::min(frame_size, length - i * frame_size));
    Util_Message(ctx, MSG_TRACE_2, "--> pos[%d]:%d", static_cast<int>(i),
                 storage->file_offset[i]);
    Util_Message(ctx, MSG_TRACE_2, "--> remaining:%d",
                 static_cast<int>(std::max<int64_t>(0, length - (i + 1) * frame_size)));
  }
  // Entries beyond those written would hold no frame: they are not counted.
  storage->count = static_cast<int32_t>(entries);
  return entries;
}

// Entry 0 of encapsulated data that is a Basic Offset Table: dropped, the rest moved down. The
// frames found are the table's offsets, one a frame: a frame may span several fragments.
int64_t Skip_Index_Block(HWND ctx, Storage_NEMA* storage, int64_t found)
{
  int64_t k = storage->image_size[0] / 4;
  if (k <= 0 || k > storage->count)
    return found;
  Util_Message(ctx, MSG_TRACE_4, "--> Skip index block (b)");
  // A lone entry has nothing to move down in its place: it stays.
  if (storage->count < 2)
    return found;
  storage->offset_table_pos = storage->file_offset[0];
  storage->offset_table_size = storage->image_size[0];
  int32_t table_size = storage->image_offset[1];
  for (int32_t i = 1; i < storage->count; ++i) {
    storage->file_offset[i - 1] = storage->file_offset[i];
    storage->image_offset[i - 1] = storage->image_offset[i] - table_size;
    storage->image_size[i - 1] = storage->image_size[i];
  }
  storage->count -= 1;
  return std::min<int64_t>(k, storage->count);
}

// The bits allocated of a value whose writer gave fewer than the bits stored.
void Repair_Bits_Allocated(HWND ctx, Brin_Image* ima, const DICOM_Attribute* node, int64_t planes)
{
  if (ima->g2.pix_store >= ima->g2.pix_size)
    return;
  // No coded sample has more than 32 bits: Bits Stored beyond is the damaged field, and the bits
  // allocated are kept (sizes computed from it could ask for kilobytes a sample).
  if (node->length <= 0 && ima->g2.pix_size > 32 && ima->g2.pix_store != 0) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Bits stored (" STYLE_BLUE "%d" STYLE_BLACK
                                  ") above bits allocated (" STYLE_BLUE "%d" STYLE_BLACK
                                  "): bits allocated taken",
                 ima->g2.pix_size, ima->g2.pix_store);
    ima->g2.pix_size = ima->g2.pix_store;
    return;
  }
  if (node->length <= 0) {
    ima->g2.pix_store = static_cast<uint16_t>((ima->g2.pix_size - 1) / 8 * 8 + 8);
    return;
  }
  int64_t voxels = planes * ima->y * ima->x * ima->z * ima->t;
  int64_t bits = static_cast<int64_t>(node->length) * 8 / voxels;
  ima->g2.pix_store = static_cast<uint16_t>(std::min<int64_t>(bits, 0xFFFF));
  // The value holds fewer bits a sample than Bits Stored says: that is the damaged field. Kept,
  // the header's bit layout would round the bits allocated up to it again and read samples
  // wider than the data holds.
  if (ima->g2.pix_store != 0 && ima->g2.pix_store < ima->g2.pix_size) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Bits stored (" STYLE_BLUE "%d" STYLE_BLACK
                                  ") above the bits a sample of the data holds (" STYLE_BLUE
                                  "%d" STYLE_BLACK "): these taken",
                 ima->g2.pix_size, ima->g2.pix_store);
    ima->g2.pix_size = ima->g2.pix_store;
  }
}

// Frames that only the per-frame functional groups counted (the plane position of each item
// raised z, and no Number of Frames was stated) are bounded by the whole frames the value holds:
// a writer may describe more frames than it stored. A stated Number of Frames stands, so that a
// value cut short still lists the frames it lacks.
void Bound_Frames_Of_Items(HWND ctx, Brin_Image* ima, const DICOM_Attribute* node,
                           int64_t frame_size)
{
  if (frame_size <= 0 || ima->t != 1 || ima->z < 2 || ima->g1.org_vect_len != ima->z)
    return;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  if (DICOM_Attribute_Get(ctx, &root, ima->dicom_list, 0x0028, 0x0008) != nullptr)
    return;
  int64_t held = std::max<int64_t>(1, node->length / frame_size);
  if (held >= ima->z)
    return;
  Util_Message(ctx, Msg_Level_Warning,
               MSG_WARNING_HEAD STYLE_BLUE "%d" STYLE_BLACK " frames in the per-frame groups, "
                                STYLE_BLUE "%d" STYLE_BLACK " in the pixel data: these taken",
               ima->z, static_cast<int>(held));
  ima->z = static_cast<uint16_t>(held);
}

}  // namespace

Brin_Image** NEMA_Parse_7FE0(HWND ctx, DICOM_Sequence_Root* /*root*/, DICOM_Attribute* node,
                             Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_4, "in NEMA_Parse_7FE0()");
  Brin_Image* ima = list[0];
  if (node->element == 0x0000) {
    NEMA_Free_Header(ctx, ima);
    return list;
  }
  if (node->element != 0x0010)
    return list;
  if (ima->format == FORMAT_ELSCINT_RICE && node->length == 0)
    return list;
  if (ima->format == FORMAT_PHILIPS_PMSCT) {
    if (node->length == 0)
      return list;
    ima->format = FORMAT_DICOM;
  }
  if (!Brin_Image_Has_Size(ima)) {
    Util_Message(ctx, Msg_Level_Error,
                 "    \xF1\x04" "ERROR:\x02 Invalid image resolution (x:" STYLE_BLUE
                 "%d" STYLE_BLACK ",y:" STYLE_BLUE "%d" STYLE_BLACK ",z:" STYLE_BLUE
                 "%d" STYLE_BLACK ",t:" STYLE_BLUE "%d" STYLE_BLACK ")",
                 ima->x, ima->y, ima->z, ima->t);
    return list;
  }
  ima->g2.compression |= NEMA_COMPRESSION_PIXEL_DATA;
  ima->file_offset = static_cast<uint32_t>(node->element_pos);
  // A byte stream (OB) of one-byte samples has no byte order: only words (OW) of a big-endian
  // data set hold their bytes the other way round.
  if (node->VR_read == VR_OB && ima->g2.pix_store <= 8)
    ima->g2.pix_swap = 0;

  // No samples per pixel counts as one: the products below then neither vanish nor divide by 0.
  int64_t planes = ima->g2.pix_plane != 0 ? ima->g2.pix_plane : 1;
  Repair_Bits_Allocated(ctx, ima, node, planes);
  int64_t frame_size = planes * ima->y * ima->x * ima->g2.pix_store / 8;
  if (ima->g2.pix_plane == 2 && frame_size == 2 * static_cast<int64_t>(node->length)) {
    if (ima->format == FORMAT_NEMA_1 && ima->g4.manufacturer != nullptr &&
        strncmp(ima->g4.manufacturer, "Philips", 7) == 0)
      ima->g2.pix_plane = 1;
    frame_size /= 2;
  }
  Util_Message(ctx, Header_Dump_Level, "(7FE0,0010) offset: %d  size: %dx%d x %d x %d/8",
               static_cast<int>(ima->file_offset), ima->x, ima->y, ima->g2.pix_plane,
               ima->g2.pix_store);

  bool encapsulated = node->length < 0;
  if (!encapsulated)
    Bound_Frames_Of_Items(ctx, ima, node, frame_size);
  if (!encapsulated && static_cast<int64_t>(ima->z) * ima->t == 1 && frame_size > 0 &&
      frame_size < node->length)
    ima->z = static_cast<uint16_t>(std::min<int64_t>(node->length / frame_size, Max_Frames));
  Storage_NEMA* storage = Storage_For(ctx, ima);
  if (storage == nullptr)
    return nullptr;
  // JPEG-2000 colour decodes to the top 8 of its bits stored whatever the bits allocated: the
  // table keeps the bits stored, and the record takes what the decode gives before the frames are
  // sized and the pixel type is chosen by it. More than 16 bits allocated stay, for the refusal
  // of a layout that no frame decoder gives.
  storage->stored_bits = ima->g2.pix_size;
  const uint8_t code = ima->g2.compression & NEMA_COMPRESSION_CODE;
  if (NEMA_Compression_Decoder(code) == NEMA_DECODER_JPEG_2000 && ima->g2.pix_store <= 16)
    JPEG_JasPer_Colour_Layout(ima);
  int64_t found = 1;
  if (encapsulated) {
    bool first_is_item0 = false;
    if (Items_To_Entries(ctx, storage, node, &first_is_item0) < 0)
      return nullptr;
    // Only the first item can be the offset table: an entry from a later item is a fragment.
    if (storage->count > 0 && first_is_item0)
      found = Skip_Index_Block(ctx, storage, found);
  } else {
    found = Frames_To_Entries(ctx, ima, storage, node, frame_size);
    if (found < 0)
      return nullptr;
  }
  Util_Message(ctx, MSG_TRACE, "--> %d images", static_cast<int>(found));
  found = std::min(found, Max_Frames);
  if (ima->t > 1)
    ima->t = static_cast<uint16_t>(std::max<int64_t>(ima->t, found));
  else
    ima->z = static_cast<uint16_t>(std::max<int64_t>(ima->z, found));
  return list;
}

int NEMA_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source)
{
  const Storage_NEMA* from = static_cast<const Storage_NEMA*>(source->g2.storage);
  if (from == nullptr)
    return 1;
  Storage_NEMA* to = static_cast<Storage_NEMA*>(calloc(1, sizeof(Storage_NEMA)));
  if (to == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "target->g2.storage", 1, sizeof(Storage_NEMA));
    return 0;
  }
  target->g2.storage = to;
  target->g2.storage_kind = STORAGE_NEMA;
  to->stored_bits = from->stored_bits;
  to->offset_table_pos = from->offset_table_pos;
  to->offset_table_size = from->offset_table_size;
  // The arrays hold z x t entries unless the frame count outgrew them: what exists is copied.
  int32_t n = from->capacity;
  if (n < 1)
    return 1;
  size_t bytes = static_cast<size_t>(n) * sizeof(int32_t);
  struct Array_Copy {
    int32_t** target;
    const int32_t* source;
    const char* var;
  } arrays[] = {
      {&to->file_offset, from->file_offset, "((Storage_NEMA *) target->g2.storage)->file_offset"},
      {&to->image_offset, from->image_offset,
       "((Storage_NEMA *) target->g2.storage)->image_offset"},
      {&to->image_size, from->image_size, "((Storage_NEMA *) target->g2.storage)->image_size"},
  };
  for (const Array_Copy& a : arrays) {
    *a.target = static_cast<int32_t*>(malloc(bytes));
    if (*a.target == nullptr) {
      BRIN_MALLOC_ERROR(ctx, a.var, static_cast<size_t>(n), sizeof(int32_t));
      return 0;
    }
    memcpy(*a.target, a.source, bytes);
  }
  to->capacity = n;
  to->count = std::min(from->count, n);
  return 1;
}

void NEMA_Free_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in NEMA_Free_Header()");
  Storage_NEMA* storage = static_cast<Storage_NEMA*>(ima->g2.storage);
  if (storage == nullptr)
    return;
  free(storage->file_offset);
  free(storage->image_offset);
  free(storage->image_size);
  free(storage);
  ima->g2.storage = nullptr;
  ima->g2.storage_kind = STORAGE_NONE;
}
