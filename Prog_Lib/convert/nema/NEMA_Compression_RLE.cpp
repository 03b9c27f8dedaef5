// DICOM RLE: the frame loop over the frame table and the per-frame PackBits decode.
#include "NEMA_Compression_RLE.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NEMA_Read_Image.h"
#include "NEMA_Read_TAG.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "utility_message.h"

namespace {

constexpr size_t RLE_Header_Size = 64;
constexpr uint32_t RLE_Max_Segments = 15;

void Past_End(HWND ctx)
{
  Util_Message(ctx, Msg_Level_Error,
               IMAGE_ERROR_INDENT "Attempting to read past end of buffer!  in NEMA_Decompress_RLE_2()");
}

// PackBits from data[*at .. end) into work until want bytes are produced; the last run may go up
// to 127 bytes further (work has room for them). *at ends after the segment. False when the
// bytes end first.
bool Unpack_Segment(const unsigned char* data, size_t end, size_t* at, unsigned char* work,
                    size_t want)
{
  size_t produced = 0;
  while (produced < want) {
    if (*at >= end)
      return false;
    int n = static_cast<int8_t>(data[(*at)++]);
    if (n >= 0) {
      size_t count = static_cast<size_t>(n) + 1;
      if (*at + count > end) {
        *at = end;
        return false;
      }
      memcpy(work + produced, data + *at, count);
      *at += count;
      produced += count;
    } else if (n != -128) {
      if (*at >= end)
        return false;
      size_t count = static_cast<size_t>(1 - n);
      memset(work + produced, data[(*at)++], count);
      produced += count;
    }
  }
  return true;
}

// Whether the segments lie in order after the header, each inside the frame's size bytes: offsets
// that do not rise, or that point into the header or past the frame, contradict the segments the
// header counts, and no reading of them is the frame (the peers refuse such frames too). A frame
// cut short lost the segments past its end.
bool Segments_In_Order(HWND ctx, const uint32_t* offset, uint32_t count, size_t size, bool cut_short)
{
  uint64_t lowest = RLE_Header_Size;
  for (uint32_t s = 0; s < count; ++s) {
    if (offset[s] < lowest || (offset[s] >= size && !cut_short)) {
      Util_Message(ctx, Msg_Level_Error,
                   IMAGE_ERROR_INDENT "RLE segment " STYLE_BLUE "%d" STYLE_BLACK " at offset " STYLE_BLUE
                                      "%u" STYLE_BLACK " of a frame of " STYLE_BLUE "%d" STYLE_BLACK
                                      " bytes is out of order in NEMA_Decompress_RLE_2()",
                   static_cast<int>(s + 1), offset[s], Image_Message_Int(static_cast<uint64_t>(size)));
      return false;
    }
    lowest = static_cast<uint64_t>(offset[s]) + 1;
  }
  return true;
}

void RLE_Failed(HWND ctx)
{
  Util_Message(ctx, Msg_Level_Error, IMAGE_ERROR_INDENT "RLE decompression failed! ");
}

// The least bytes of one frame: its 64-byte header and, for each segment (one per byte of a
// pixel), a replicate run of 2 bytes for every 128 of its x * y bytes.
uint64_t Least_Frame_Input(uint64_t pixels, uint64_t segments)
{
  return RLE_Header_Size + Image_Size_Product({segments, (pixels + 127) / 128, 2});
}

// Whether the bytes at at begin an RLE frame header of the given segment count: the count, then
// the first segment's offset, which is the header's size.
bool Starts_Frame(const unsigned char* in, size_t size, int64_t at, uint32_t segments)
{
  if (at < 0 || static_cast<uint64_t>(at) + RLE_Header_Size > size)
    return false;
  return static_cast<uint32_t>(NEMA_Get_Long(0, in + at)) == segments &&
         static_cast<uint32_t>(NEMA_Get_Long(0, in + at + 4)) == RLE_Header_Size;
}

// Where each frame lies in the joined data (start, length), from the frame table. With more
// entries than frames a frame spans several fragments: a frame begins at each entry that starts
// with a frame header, and at each empty fragment that no fragment of the frame before follows
// (an empty fragment stands for its frame, which has no bytes: length 0) in a record of several.
std::vector<std::pair<int64_t, int64_t>> Frame_Spans(const Storage_NEMA* table, uint64_t frames,
                                                     const unsigned char* in, size_t size,
                                                     uint32_t segments)
{
  std::vector<std::pair<int64_t, int64_t>> spans;
  if (table == nullptr) {
    spans.emplace_back(0, static_cast<int64_t>(size));
    return spans;
  }
  const int32_t count = table->count < 0 ? 0 : table->count;
  if (static_cast<uint64_t>(count) <= frames) {
    for (int32_t i = 0; i < count; ++i)
      spans.emplace_back(table->image_offset[i], table->image_size[i]);
    return spans;
  }
  size_t empty = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t start = table->image_offset[i];
    // A single frame is all the fragments, empty ones too.
    if (table->image_size[i] <= 0) {
      empty += frames >= 2 ? 1 : 0;
      continue;
    }
    if (!spans.empty() && !Starts_Frame(in, size, start, segments)) {
      spans.back().second = start + table->image_size[i] - spans.back().first;
      empty = 0;
      continue;
    }
    spans.insert(spans.end(), empty, {start, 0});
    empty = 0;
    spans.emplace_back(start, table->image_size[i]);
  }
  spans.insert(spans.end(), empty, {static_cast<int64_t>(size), 0});
  return spans;
}

// Whether the record's pixel data end with its input: their last fragment lacks the delimiter
// that follows it in a whole file, the file was cut inside it.
bool Input_Cut(const Brin_Image* ima)
{
  const Storage_NEMA* table = NEMA_Image_Frame_Table(ima);
  if (table == nullptr || table->count < 1)
    return false;
  const int32_t last = table->count - 1;
  return static_cast<int64_t>(table->file_offset[last]) + table->image_size[last] >=
         static_cast<int64_t>(ima->file_size);
}

}  // namespace

uint32_t NEMA_Decompress_RLE_2(HWND ctx, uint8_t mode, unsigned char* out,
                               const unsigned char* data, uint16_t x, uint16_t y, size_t size,
                               uint32_t segments, bool cut_short)
{
  Util_Message(ctx, MSG_TRACE, "in NEMA_Decompress_RLE_2(x=%d,y=%d,depth=%d,size=%d)", x, y,
               static_cast<int>(segments), Image_Message_Int(static_cast<uint64_t>(size)));
  // The header's 16 words must be there before any is read.
  if (size < RLE_Header_Size) {
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "RLE frame of " STYLE_BLUE "%d" STYLE_BLACK
                                    " bytes is shorter than its header in NEMA_Decompress_RLE_2()",
                 Image_Message_Int(static_cast<uint64_t>(size)));
    return 0;
  }
  const uint8_t order = mode & NEMA_MODE_BIG_ENDIAN;
  uint32_t count = static_cast<uint32_t>(NEMA_Get_Long(order, data));
  if (count != segments || count > RLE_Max_Segments) {
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "number of segment (" STYLE_BLUE "%d" STYLE_BLACK
                                    ") != image depth (" STYLE_BLUE "%d" STYLE_BLACK
                                    ") in NEMA_Decompress_RLE_2()",
                 static_cast<int>(count), static_cast<int>(segments));
    return 0;
  }
  Util_Message(ctx, MSG_TRACE_4, "--> nb_segment = %d", static_cast<int>(count));
  uint32_t offset[RLE_Max_Segments];
  for (uint32_t s = 0; s < RLE_Max_Segments; ++s) {
    offset[s] = static_cast<uint32_t>(NEMA_Get_Long(order, data + 4 + 4 * s));
    Util_Message(ctx, MSG_TRACE, "--> offset[%d] = %d", static_cast<int>(s),
                 static_cast<int32_t>(offset[s]));
  }
  if (!Segments_In_Order(ctx, offset, count, size, cut_short))
    return 0;
  const size_t pixels = static_cast<size_t>(x) * y;
  // Zeroed for every segment: a truncated one must not show the bytes of the one before.
  std::vector<unsigned char> work;
  try {
    work.resize(pixels + 512);
  } catch (const std::bad_alloc&) {
    BRIN_MALLOC_ERROR(ctx, "ima_buf", pixels + 512, 1);
    return 0;
  }
  size_t consumed = RLE_Header_Size;
  for (uint32_t s = 0; s < count; ++s) {
    std::fill(work.begin(), work.end(), 0);
    // A segment ends where the next begins: one that needs more bytes overlaps the next, whose
    // bytes would become its samples. The last one ends with the frame, and so does one that
    // the end of a frame cut short cuts: it keeps what it holds.
    const size_t end = s + 1 == count ? size : std::min<size_t>(offset[s + 1], size);
    size_t at = offset[s];
    if (!Unpack_Segment(data, end, &at, work.data(), pixels)) {
      if (end < size) {
        Util_Message(ctx, Msg_Level_Error,
                     IMAGE_ERROR_INDENT "RLE segment " STYLE_BLUE "%d" STYLE_BLACK
                                        " runs into the next in NEMA_Decompress_RLE_2()",
                     static_cast<int>(s + 1));
        return 0;
      }
      Past_End(ctx);
    }
    if (at > consumed)
      consumed = at;
    for (size_t i = 0; i < pixels; ++i)
      out[s + i * count] = work[i];
  }
  return static_cast<uint32_t>(consumed);
}

void* NEMA_Decompress_RLE(HWND ctx, Brin_Image* ima, void* data, size_t size)
{
  const uint32_t bytes = ima->g2.pix_store / 8;
  const uint32_t planes = ima->g2.pix_plane;
  Util_Message(ctx, MSG_TRACE_3, "in NEMA_Decompress_RLE(size=%d)",
               Image_Message_Int(static_cast<uint64_t>(size)));
  Util_Message(ctx, MSG_TRACE_3, "-->plane=%d,store=%d", static_cast<int>(planes),
               static_cast<int>(bytes));
  const uint64_t frame_size = static_cast<uint64_t>(bytes) * planes * ima->y * ima->x;
  const uint64_t frames = static_cast<uint64_t>(ima->t) * ima->z;
  if (frame_size == 0 || frames == 0) {
    free(data);
    RLE_Failed(ctx);
    return nullptr;
  }
  // Nothing is allocated for frames the data cannot fill.
  const uint64_t least = Least_Frame_Input(static_cast<uint64_t>(ima->x) * ima->y,
                                           static_cast<uint64_t>(bytes) * planes);
  unsigned char* out = static_cast<unsigned char*>(Image_Output_Buffer(
      ctx, frames, frame_size, Image_Size_Product({frames, least}), size, "ima_out"));
  if (out == nullptr) {
    free(data);
    RLE_Failed(ctx);
    return nullptr;
  }
  Util_Message(ctx, MSG_TRACE_2, "NEMA_Decompress_RLE: nb_frame = %d",
               Image_Message_Int(frames));
  const unsigned char* in = static_cast<const unsigned char*>(data);
  // Without a table the data are one frame; frames the table does not list stay zero.
  const std::vector<std::pair<int64_t, int64_t>> spans =
      Frame_Spans(NEMA_Image_Frame_Table(ima), frames, in, size, planes * bytes);
  const bool input_cut = Input_Cut(ima);
  // A frame that does not decode fails the read, naming it.
  auto failed = [&](uint64_t f) {
    free(out);
    free(data);
    RLE_Failed(ctx);
    NEMA_Frame_Failed(ctx, f, frames);
    return nullptr;
  };
  for (uint64_t f = 0; f < frames && f < spans.size(); ++f) {
    int64_t start = spans[f].first;
    int64_t length = spans[f].second;
    Util_Message(ctx, MSG_TRACE_2, "NEMA_Decompress_RLE: image offset -> start[%d] = %d",
                 static_cast<int>(f), static_cast<int>(start));
    if (length == 0) {
      Util_Message(ctx, Msg_Level_Error, IMAGE_ERROR_INDENT "Empty fragment in the pixel data!");
      return failed(f);
    }
    // An entry that does not lie inside the data cannot be a frame; one that runs past the data
    // is cut to what they hold.
    if (start < 0 || length < 0 || static_cast<uint64_t>(start) >= size)
      return failed(f);
    if (static_cast<uint64_t>(start + length) > size)
      length = static_cast<int64_t>(size) - start;
    Util_Message(ctx, MSG_TRACE_2, "NEMA_Decompress_RLE: start=%d, size=%d",
                 static_cast<int>(start), static_cast<int>(length));
    if (length >= 8)
      Util_Message(ctx, MSG_TRACE_2, "NEMA_Decompress_RLE: data = 0x%02x 0x%02x 0x%02x 0x%02x ",
                   NEMA_Get_Short(0, in + start), NEMA_Get_Short(0, in + start + 2),
                   NEMA_Get_Short(0, in + start + 4), NEMA_Get_Short(0, in + start + 6));
    const bool cut_short = input_cut && static_cast<uint64_t>(start + length) == size;
    if (NEMA_Decompress_RLE_2(ctx, ima->NEMA_transfert, out + f * frame_size, in + start, ima->x,
                              ima->y, static_cast<size_t>(length), planes * bytes, cut_short) == 0)
      return failed(f);
  }
  free(data);
  // The segments are scattered per pixel, so the samples are interleaved whatever the header's
  // planar configuration says: merging planes again would shuffle the colours.
  ima->g2.pix_config = 0;
  // The segments give each sample most significant byte first. The record states the byte order
  // its samples are read in (reversed when pix_swap is set): they are written in it, so that the
  // byte order stays trusted and the reformat brings them to the host's.
  if (ima->g2.pix_swap == 0 && bytes > 1)
    Image_Reverse_Bytes(out, static_cast<size_t>(frames * frame_size), bytes);
  return out;
}
