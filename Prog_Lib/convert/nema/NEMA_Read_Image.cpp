// The pixel entry of the NEMA family and its read of (7FE0,0010): entries of the frame table
// joined into chunks (a chunk a frame, by the offset table or a fragment a frame, else a new chunk
// at each code stream's start), each chunk handed to its decoder, and the plain pixels brought
// into shape.
#include "NEMA_Read_Image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NEMA_Compression_JPG.h"
#include "NEMA_Compression_RLE.h"
#include "NEMA_Image_photometric.h"
#include "NEMA_Parse_7FE0.h"
#include "NEMA_Transfer_Syntax.h"
#include "conv_format.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "local_JPEG_Brin.h"
#include "local_NEMA.h"
#include "utility_message.h"

namespace {

// The chunks of one read: malloc buffers owned here until a decoder takes one over.
struct Chunk {
  unsigned char* data = nullptr;
  size_t size = 0;
  // An empty fragment stands for the chunk's frame: a frame of nothing else cannot be shown.
  bool listed = false;
};
struct Chunk_List {
  std::vector<Chunk> chunks;
  ~Chunk_List()
  {
    for (Chunk& c : chunks)
      free(c.data);
  }
};

// Frame starts are looked for only in the JPEG codes: other data may hold FF D8 anywhere.
bool Is_JPEG_Code(uint8_t code)
{
  const NEMA_Decoder decoder = NEMA_Compression_Decoder(code);
  return decoder == NEMA_DECODER_JPEG || decoder == NEMA_DECODER_LOSSLESS;
}

uint8_t Code_Bits(const Brin_Image* ima)
{
  return ima->g2.compression & 0x7F;
}

// Whether an entry's bytes begin a frame's code stream: JPEG's start of image, or JPEG-2000's
// start of code stream and size marker (or a JP2 file's signature box). The entries that do not
// continue the frame before them, which spans several fragments.
bool Starts_Code_Stream(const Brin_Image* ima, const unsigned char* bytes, size_t n)
{
  const uint8_t code = Code_Bits(ima);
  if (Is_JPEG_Code(code))
    return n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  if (NEMA_Compression_Decoder(code) == NEMA_DECODER_JPEG_2000)
    return (n >= 4 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF && bytes[3] == 0x51) ||
           JP2_Has_Signature(bytes, n) != 0;
  return false;
}

// The decoders give whole bytes a sample: those of the JPEG family one or two (their precision
// goes to 16 bits), RLE a segment for each byte of a pixel, 15 at most; and 1 to 4 samples a
// pixel. A record stating other Bits Allocated or Samples per Pixel would have its frames sized
// for samples no decoder gives: false after the message.
bool Layout_Decodable(HWND ctx, const Brin_Image* ima, NEMA_Decoder decoder)
{
  const uint32_t bits = ima->g2.pix_store, planes = ima->g2.pix_plane;
  const bool bits_read = decoder == NEMA_DECODER_RLE
                             ? bits >= 8 && bits % 8 == 0 && planes * (bits / 8) <= 15
                             : bits >= 8 && bits <= 16;
  if (bits_read && planes >= 1 && planes <= 4)
    return true;
  Util_Message(ctx, Msg_Level_Error,
               IMAGE_ERROR_INDENT "Compressed pixel data of " STYLE_BLUE "%d" STYLE_BLACK
                                  " bits allocated and " STYLE_BLUE "%d" STYLE_BLACK
                                  " samples per pixel cannot be decoded!",
               static_cast<int>(bits), static_cast<int>(planes));
  return false;
}

void Unknown_Compression(HWND ctx, uint8_t code)
{
  Util_Message(ctx, Msg_Level_Error,
               IMAGE_ERROR_INDENT "Unknown compression (" STYLE_BLUE "%02x" STYLE_BLACK
                                  ") in DICOM stream!",
               code);
}

// Appends n bytes to a malloc buffer; 0 after the realloc pair naming var.
int Append(HWND ctx, unsigned char** buffer, size_t* size, const unsigned char* bytes, size_t n,
           const char* var)
{
  unsigned char* grown = static_cast<unsigned char*>(realloc(*buffer, *size + n + 1));
  if (grown == nullptr) {
    BRIN_REALLOC_ERROR(ctx, var, *size + n, 1);
    return 0;
  }
  memcpy(grown + *size, bytes, n);
  *buffer = grown;
  *size += n;
  return 1;
}

// Offset of the first Item Delimitation tag at an even offset from 'from' on, or size.
size_t Find_Delimiter(uint8_t mode, const unsigned char* bytes, size_t size, size_t from)
{
  for (size_t at = from; at + 4 <= size; at += 2)
    if (static_cast<uint16_t>(NEMA_Get_Short(mode, bytes + at)) == 0xFFFE &&
        static_cast<uint16_t>(NEMA_Get_Short(mode, bytes + at + 2)) == 0xE00D)
      return at;
  return size;
}

// Bytes that are themselves items (FFFE,E000) give way to their values joined. 1, or 0 after a
// memory failure; *bytes and *size are replaced only when some value was gathered.
int Gather_Items(HWND ctx, uint8_t mode, unsigned char** bytes, size_t* size)
{
  const unsigned char* in = *bytes;
  const size_t n = *size;
  unsigned char* gathered = nullptr;
  size_t gathered_size = 0;
  size_t at = 0;
  while (at + 8 <= n && static_cast<uint16_t>(NEMA_Get_Short(mode, in + at)) == 0xFFFE &&
         static_cast<uint16_t>(NEMA_Get_Short(mode, in + at + 2)) == 0xE000) {
    uint32_t length = static_cast<uint32_t>(NEMA_Get_Long(mode, in + at + 4));
    Util_Message(ctx, MSG_TRACE_1, "NEMA_Read_7FE0: --> Item_Size=%d (at offset=%d)",
                 static_cast<int32_t>(length), Image_Message_Int(static_cast<uint64_t>(at)));
    at += 8;
    bool undefined = static_cast<int32_t>(length) < 0;
    size_t value = undefined ? Find_Delimiter(mode, in, n, at) - at : length;
    // A length past the bytes read is cut to them.
    if (value > n - at)
      value = n - at;
    if (value > 0 && !Append(ctx, &gathered, &gathered_size, in + at, value, "new_buff")) {
      free(gathered);
      return 0;
    }
    at += value;
    if (undefined)
      at = at + 8 <= n ? at + 8 : n;
  }
  if (gathered != nullptr) {
    free(*bytes);
    *bytes = gathered;
    *size = gathered_size;
  }
  return 1;
}

// The value of one frame-table entry read from the source: false ends the walk (a failed read)
// or the read (a failed seek, *fatal set).
bool Read_Entry(HWND ctx, NEMA_Source* source, uint8_t mode, int64_t offset, int64_t size,
                unsigned char** bytes, bool* fatal)
{
  if (!NEMA_Seek(ctx, source, static_cast<uint64_t>(offset))) {
    *fatal = true;
    return false;
  }
  *bytes = NEMA_Read_Buffer(ctx, source, mode, static_cast<size_t>(size));
  return *bytes != nullptr;
}

// The offsets of the data's Basic Offset Table (little endian, as encapsulated data are), or
// none when the data have no table or it cannot be read.
std::vector<uint32_t> Offset_Table(HWND ctx, NEMA_Source* source, const Storage_NEMA* table)
{
  std::vector<uint32_t> offsets;
  if (table->offset_table_size < 4 || table->offset_table_pos < 0)
    return offsets;
  unsigned char* bytes = nullptr;
  bool fatal = false;
  if (!Read_Entry(ctx, source, 0, table->offset_table_pos, table->offset_table_size, &bytes, &fatal))
    return offsets;
  for (int32_t at = 0; at + 4 <= table->offset_table_size; at += 4)
    offsets.push_back(static_cast<uint32_t>(NEMA_Get_Long(0, bytes + at)));
  free(bytes);
  return offsets;
}

// The frame of each entry by the offset table: an offset is where a frame's first fragment
// begins, counted from the first fragment's item header (the entries' value positions keep the
// same distances). Empty when the table does not give one offset a frame, each rising onto a
// fragment of the data: a table whose offsets lie inside a fragment or past the data leaves
// fragments to frames that are not theirs, and so does not describe the data.
std::vector<int32_t> Frames_By_Offsets(const Storage_NEMA* table, const std::vector<uint32_t>& offsets,
                                       uint64_t frames)
{
  const int32_t count = table->count;
  if (offsets.size() != frames || offsets[0] != 0)
    return {};
  std::vector<int32_t> frame_of(static_cast<size_t>(count));
  size_t f = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t position = static_cast<int64_t>(table->file_offset[i]) - table->file_offset[0];
    while (f + 1 < frames && offsets[f + 1] <= position) {
      if (offsets[f + 1] != position || offsets[f + 1] <= offsets[f])
        return {};
      ++f;
    }
    frame_of[static_cast<size_t>(i)] = static_cast<int32_t>(f);
  }
  if (f + 1 != frames)
    return {};
  return frame_of;
}

// Which frame each entry of the table holds, for the codes decoded a frame a chunk: by the
// Basic Offset Table, else a fragment a frame when there are as many as frames. Empty when
// neither tells (a single frame, or fragments that are not one a frame without a table): a frame
// then begins at each fragment that begins a code stream.
std::vector<int32_t> Frames_Of_Entries(HWND ctx, NEMA_Source* source, const Brin_Image* ima,
                                       const Storage_NEMA* table)
{
  const uint64_t frames = static_cast<uint64_t>(ima->z) * ima->t;
  if (table == nullptr || table->count < 1 || frames < 2 || NEMA_JPG_Frame_Decoder(Code_Bits(ima)) == nullptr)
    return {};
  std::vector<int32_t> frame_of = Frames_By_Offsets(table, Offset_Table(ctx, source, table), frames);
  if (frame_of.empty() && static_cast<uint64_t>(table->count) == frames)
    for (int32_t i = 0; i < table->count; ++i)
      frame_of.push_back(i);
  return frame_of;
}

// Empty fragments met before a fragment that begins a code stream, or at the end: each stood for a
// frame of its own, which gets a chunk of nothing (the first chunk, when nothing filled it yet).
// No chunk goes past the record's frames.
void Empty_Frames(Chunk_List* list, size_t* current_chunk, int32_t empty, size_t frames)
{
  for (; empty > 0; --empty) {
    Chunk& current = list->chunks[*current_chunk];
    if (current.data == nullptr && !current.listed) {
      current.listed = true;
      continue;
    }
    if (list->chunks.size() >= frames)
      return;
    list->chunks.emplace_back();
    list->chunks.back().listed = true;
    *current_chunk = list->chunks.size() - 1;
  }
}

// Every entry of the table read and joined into chunks, a chunk a frame where the table tells the
// frames (Frames_Of_Entries): a frame whose fragment begins otherwise than a code stream (damaged)
// keeps its own chunk and place. Else a chunk begins at each code stream's start, and at each
// empty fragment that no fragment of the frame before follows (Empty_Frames); code streams past
// the record's frames are not read. 0 after a fatal failure.
int Read_Chunks(HWND ctx, NEMA_Source* source, uint8_t mode, const Brin_Image* ima,
                const Storage_NEMA* table, int64_t value_start, uint32_t length,
                Chunk_List* list)
{
  const std::vector<int32_t> frame_of = Frames_Of_Entries(ctx, source, ima, table);
  const size_t frames = std::max<size_t>(1, static_cast<size_t>(ima->z) * ima->t);
  list->chunks.resize(frame_of.empty() ? 1 : frames);
  // Only the codes decoded a frame a chunk split at code streams and empty fragments; a single
  // frame is all the fragments.
  const bool empties_are_frames = frames >= 2 && NEMA_JPG_Frame_Decoder(Code_Bits(ima)) != nullptr;
  int32_t empty = 0;
  bool begun = false;  // an entry with bytes (or skipped) came before
  size_t current_chunk = 0;
  const int64_t input_size = static_cast<int64_t>(NEMA_Size(source));
  const int64_t file_size = ima->file_size != 0 ? ima->file_size : input_size;
  const int32_t count = table != nullptr ? table->count : 1;
  for (int32_t i = 0; i < count; ++i) {
    int64_t offset = table != nullptr ? table->file_offset[i] : value_start;
    int64_t image_offset = table != nullptr ? table->image_offset[i] : 0;
    int64_t size = table != nullptr ? table->image_size[i] : static_cast<int64_t>(length);
    if (offset < 0) {
      Util_Message(ctx, Msg_Level_Warning,
                   IMAGE_WARNING_INDENT "Invalid image offset (offset=" STYLE_BLUE "%d" STYLE_BLACK ")",
                   static_cast<int>(offset));
      begun = true;
      continue;
    }
    if (offset > file_size) {
      Util_Message(ctx, Msg_Level_Warning,
                   IMAGE_WARNING_INDENT "Invalid image offset (offset=" STYLE_BLUE "%d" STYLE_BLACK
                                        " > file size=" STYLE_BLUE "%d" STYLE_BLACK ")",
                   static_cast<int>(offset), static_cast<int>(file_size));
      begun = true;
      continue;
    }
    Util_Message(ctx, MSG_TRACE_1, "NEMA_Read_7FE0: --> [frame=%3d]: file_offset=%d", i,
                 static_cast<int>(offset));
    Util_Message(ctx, MSG_TRACE_1, "                                 image_offset=%d",
                 static_cast<int>(image_offset));
    Util_Message(ctx, MSG_TRACE_1, "                                 images_size=%d",
                 static_cast<int>(size));
    if (size <= 0) {
      if (!frame_of.empty())
        list->chunks[static_cast<size_t>(frame_of[static_cast<size_t>(i)])].listed = true;
      else if (empties_are_frames)
        ++empty;
      continue;
    }
    unsigned char* bytes = nullptr;
    bool fatal = false;
    if (!Read_Entry(ctx, source, mode, offset, size, &bytes, &fatal)) {
      if (fatal)
        return 0;
      empty = 0;
      break;
    }
    size_t n = static_cast<size_t>(size);
    if (!Gather_Items(ctx, mode, &bytes, &n)) {
      free(bytes);
      return 0;
    }
    if (!frame_of.empty()) {
      current_chunk = static_cast<size_t>(frame_of[static_cast<size_t>(i)]);
    } else if ((begun || empty > 0) && Starts_Code_Stream(ima, bytes, n)) {
      Empty_Frames(list, &current_chunk, empty, frames);
      empty = 0;
      if (list->chunks.size() >= frames) {
        free(bytes);
        return 1;
      }
      list->chunks.emplace_back();
      current_chunk = list->chunks.size() - 1;
    }
    // Empty fragments that a fragment of the same frame follows lie within that frame.
    empty = 0;
    begun = true;
    Chunk& current = list->chunks[current_chunk];
    if (current.data == nullptr) {
      // The first entry of a chunk is the chunk: its bytes are kept, not copied.
      current.data = bytes;
      current.size = n;
    } else {
      int appended = Append(ctx, &current.data, &current.size, bytes, n, "chunk_data[nb_chunk]");
      free(bytes);
      if (!appended)
        return 0;
    }
    Util_Message(ctx, MSG_TRACE_1, "NEMA_Read_7FE0: chunk_size[%d]=%d",
                 static_cast<int>(current_chunk),
                 Image_Message_Int(static_cast<uint64_t>(current.size)));
  }
  Empty_Frames(list, &current_chunk, empty, frames);
  return 1;
}

// The first chunk that stands for a frame but holds nothing (its fragments are empty): a frame
// the file names and does not hold cannot be shown, so the read fails, naming it. False then.
bool Frames_Have_Data(HWND ctx, const Brin_Image* ima, const Chunk_List& list)
{
  for (size_t k = 0; k < list.chunks.size(); ++k) {
    if (list.chunks[k].data != nullptr || !list.chunks[k].listed)
      continue;
    Util_Message(ctx, Msg_Level_Error, IMAGE_ERROR_INDENT "Empty fragment in the pixel data!");
    NEMA_Frame_Failed(ctx, k, static_cast<uint64_t>(ima->z) * ima->t);
    return false;
  }
  return true;
}

// One chunk holding every frame: the whole-image decoders. The pixels, or NULL.
unsigned char* Decode_One_Chunk(HWND ctx, Brin_Image* ima, Chunk* chunk, uint64_t data_size,
                                uint64_t* read_size)
{
  *read_size = chunk->size;
  const uint8_t code = Code_Bits(ima);
  unsigned char* data = chunk->data;
  chunk->data = nullptr;
  if (code == 0)
    return data;
  // The frame decoders give whole bytes a sample (bits allocated / 8), counted before they
  // decode: with 12 bits allocated that is less than the data size, and the rest is padding.
  const uint64_t decoded_size = Image_Size_Product(
      {ima->t, ima->z, ima->g2.pix_store / 8u, ima->g2.pix_plane, ima->y, ima->x});
  void* decoded;
  const NEMA_Decoder decoder = NEMA_Compression_Decoder(code);
  if (decoder == NEMA_DECODER_RLE) {
    decoded = NEMA_Decompress_RLE(ctx, ima, data, chunk->size);
  } else if (decoder != NEMA_DECODER_NONE) {
    // The JPEG family, JPEG-LS included, whose failure the JPEG step reports.
    decoded = NEMA_Decompress_JPG(ctx, ima, data, chunk->size);
  } else {
    Unknown_Compression(ctx, code);
    return data;
  }
  if (decoded != nullptr)
    *read_size = decoded_size < data_size ? decoded_size : data_size;
  return static_cast<unsigned char*>(decoded);
}

// Chunks of one frame each, decoded into their frame slots. The pixels, or NULL: a frame that
// does not decode fails the read, as a single frame's failure does, rather than show black. A
// chunk the data lack (a file cut short) leaves its frame zero; *read_size ends after the last
// frame decoded, so that the padding after it keeps the frames before.
unsigned char* Decode_Frames(HWND ctx, Brin_Image* ima, Chunk_List* list, uint64_t* read_size)
{
  const uint64_t frame_size = static_cast<uint64_t>(ima->x) * ima->y * ima->g2.pix_plane *
                              ima->g2.pix_store / 8;
  const size_t count = list->chunks.size();
  // Each chunk is one frame: nothing is allocated for frames the chunks cannot fill.
  const bool jpeg_2000 = NEMA_Compression_Decoder(Code_Bits(ima)) == NEMA_DECODER_JPEG_2000;
  uint64_t input = 0;
  NEMA_JPG2K_Frames streams;
  for (const Chunk& chunk : list->chunks) {
    input += chunk.size;
    if (jpeg_2000)
      streams.Add(ima, chunk.data, chunk.size, frame_size);
  }
  if (jpeg_2000 && !streams.Record_Allowed(ctx, count, frame_size, input))
    return nullptr;
  const uint64_t least = jpeg_2000 ? streams.Least_Input(count, frame_size, input)
                                   : Image_Size_Product({count, NEMA_JPG_Least_Frame_Input(ima, frame_size)});
  unsigned char* out = static_cast<unsigned char*>(
      Image_Output_Buffer(ctx, count, frame_size, least, input, "ima_pt"));
  if (out == nullptr)
    return nullptr;
  *read_size = 0;
  // Only the codes of the per-frame decoders form several chunks (Starts_Code_Stream,
  // Frames_Of_Entries); any other has no decoder for them.
  const uint8_t code = Code_Bits(ima);
  NEMA_JPG_Frame_Fct decode = NEMA_JPG_Frame_Decoder(code);
  if (decode == nullptr) {
    Unknown_Compression(ctx, code);
    free(out);
    return nullptr;
  }
  const uint64_t frames = static_cast<uint64_t>(ima->z) * ima->t;
  const uint64_t named = frames > count ? frames : count;
  NEMA_Frame_Layout first;
  bool decoded_one = false;
  for (size_t k = 0; k < count; ++k) {
    Chunk& chunk = list->chunks[k];
    if (chunk.data == nullptr)
      continue;
    NEMA_Frame_Layout decoded;
    unsigned char* frame = static_cast<unsigned char*>(decode(ctx, ima, chunk.data, chunk.size, &decoded));
    free(chunk.data);
    chunk.data = nullptr;
    // Each frame is checked against the record as its data set states it, which no frame changes.
    if (frame != nullptr && !NEMA_JPG_Frame_Fits(ctx, ima, decoded, k, named)) {
      free(frame);
      frame = nullptr;
    }
    if (frame == nullptr) {
      NEMA_JPG_Frame_Failed(ctx, k, named);
      free(out);
      return nullptr;
    }
    if (!decoded_one)
      first = decoded;
    decoded_one = true;
    NEMA_JPG_Put_Frame(out + k * frame_size, frame, decoded, ima);
    free(frame);
    *read_size = (k + 1) * frame_size;
  }
  if (decoded_one && !NEMA_JPG_Record_Decoded(ctx, ima, first)) {
    free(out);
    return nullptr;
  }
  return out;
}

// Pixels shorter than the image: zero-padded, with the messages that say why this happens.
unsigned char* Pad_Pixels(HWND ctx, const Brin_Image* ima, unsigned char* pixels,
                          uint64_t read_size, uint64_t data_size)
{
  unsigned char* grown = static_cast<unsigned char*>(realloc(pixels, data_size));
  if (grown == nullptr) {
    BRIN_REALLOC_ERROR(ctx, "ima_pt", static_cast<size_t>(data_size), 1);
    free(pixels);
    return nullptr;
  }
  memset(grown + read_size, 0, static_cast<size_t>(data_size - read_size));
  const bool kodak = read_size >= 4 && memcmp(grown, "EKMM", 4) == 0;
  if (kodak) {
    Util_Message(ctx, Msg_Level_Warning, IMAGE_ERROR_INDENT "Kodak proprietary format!");
    if (ima->name != nullptr)
      Util_Message(ctx, Msg_Level_Warning, "    \xF1\t\t file: " STYLE_BLUE "%s ", ima->name);
    Util_Message(ctx, Msg_Level_Warning,
                 "    \xF1\t\t I can not uncompress this \"EKMM\" image.");
  } else {
    Util_Message(ctx, Msg_Level_Warning, IMAGE_ERROR_INDENT "Image appears to be compressed!");
    if (ima->name != nullptr)
      Util_Message(ctx, Msg_Level_Warning, "    \xF1\t file: " STYLE_BLUE "%s ", ima->name);
    Util_Message(ctx, Msg_Level_Warning, "    \xF1\t I can not uncompress this image.");
  }
  return grown;
}

// Philips NEMA 1 writes each pixel as two interleaved 16-bit words, low part then a signed high
// part in units of 4096: pixel p is word 2p plus 4096 times word 2p + 1.
void Merge_Philips_Planes(HWND ctx, Brin_Image* ima)
{
  const uint64_t pixels = static_cast<uint64_t>(ima->x) * ima->y;
  const size_t width = ima->g2.pix_store / 8;
  if (ima->data == nullptr || width != 2 || ima->data_size < pixels * 4)
    return;
  uint16_t* merged = static_cast<uint16_t*>(malloc(pixels * 2 + 1));
  if (merged == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "buf2", static_cast<size_t>(pixels * 2), 1);
    return;
  }
  const unsigned char* in = static_cast<const unsigned char*>(ima->data);
  for (uint64_t p = 0; p < pixels; ++p) {
    uint16_t low;
    int16_t high;
    memcpy(&low, in + 4 * p, 2);
    memcpy(&high, in + 4 * p + 2, 2);
    merged[p] = static_cast<uint16_t>(low + 4096 * high);
  }
  Brin_Image_Set_Data(ima, merged, static_cast<size_t>(pixels * 2));
}

// Two planes: the record keeps one. 1, or 0 after a memory failure.
int Keep_One_Plane(HWND ctx, Brin_Image* ima)
{
  if (ima->g2.pix_config == 0) {
    if (ima->format == FORMAT_NEMA_1 && ima->g4.manufacturer != nullptr &&
        strncmp(ima->g4.manufacturer, "Philips", 7) == 0)
      Merge_Philips_Planes(ctx, ima);
    ima->g2.pix_plane = 1;
    return 1;
  }
  ima->g2.pix_plane = 1;
  const uint64_t keep = static_cast<uint64_t>(ima->g2.pix_store / 8) * ima->x * ima->y * ima->z;
  if (static_cast<uint64_t>(ima->x) * ima->y * ima->z < 1) {
    Brin_Image_Set_Data(ima, nullptr, 0);
    return 1;
  }
  const size_t kept = static_cast<size_t>(keep < ima->data_size ? keep : ima->data_size);
  unsigned char* first = static_cast<unsigned char*>(calloc(keep > 0 ? keep : 1, 1));
  if (first == nullptr) {
    BRIN_REALLOC_ERROR(ctx, "ima->data", static_cast<size_t>(keep), 1);
    return 0;
  }
  if (ima->data != nullptr)
    memcpy(first, ima->data, kept);
  Brin_Image_Set_Data(ima, first, static_cast<size_t>(keep));
  return 1;
}

}  // namespace

int NEMA_Read_7FE0(HWND ctx, NEMA_Source* source, uint8_t mode, uint16_t, uint16_t element,
                   uint16_t, uint32_t length, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_4, "in NEMA_Read_7FE0()");
  if (element == 0x0000) {
    if (!NEMA_Skip(ctx, source, length))
      return 0;
    Util_Message(ctx, Header_Dump_Level, "---- ---- Group 7FE0: Image Data ---- ----");
    return 1;
  }
  if (element != 0x0010)
    return 1;

  Chunk_List list;
  const int64_t value_start = static_cast<int64_t>(NEMA_Tell(source));
  if (!Read_Chunks(ctx, source, mode, ima, NEMA_Image_Frame_Table(ima), value_start, length, &list))
    return 0;
  const Storage_NEMA* table = NEMA_Image_Frame_Table(ima);
  Util_Message(ctx, MSG_TRACE_1, "-> nb_chunk=%d, nb_frame=%d",
               static_cast<int>(list.chunks.size()), table != nullptr ? table->count : 1);
  // Six 16-bit factors can pass 64 bits: the product saturates, and so fails its allocation.
  const uint64_t data_size =
      Image_Size_Product({ima->t, ima->z, ima->x, ima->y, ima->g2.pix_plane, ima->g2.pix_store}) / 8;

  // A header that claims more pixels than an image may have is refused before a decoder
  // allocates, zeroes or pads for them (a few bytes of RLE or JPEG-2000 could otherwise hold the
  // program for minutes).
  if (!Image_Size_Allowed(ctx, data_size))
    return 0;
  const NEMA_Decoder decoder = NEMA_Compression_Decoder(Code_Bits(ima));
  if (decoder != NEMA_DECODER_NONE && decoder != NEMA_DECODER_JPEG_LS &&
      !Layout_Decodable(ctx, ima, decoder))
    return 0;

  if (!Frames_Have_Data(ctx, ima, list))
    return 0;
  uint64_t read_size = 0;
  unsigned char* pixels;
  if (list.chunks.size() == 1) {
    if (list.chunks[0].data == nullptr)
      return 0;
    pixels = Decode_One_Chunk(ctx, ima, &list.chunks[0], data_size, &read_size);
  } else {
    pixels = Decode_Frames(ctx, ima, &list, &read_size);
  }
  if (pixels == nullptr)
    return 0;

  Util_Message(ctx, MSG_TRACE_2, "NEMA_Read_7FE0: read_size=%d  data_size=%d",
               Image_Message_Int(read_size), Image_Message_Int(data_size));
  if (read_size < data_size) {
    if (!Image_Padding_Allowed(ctx, ima->file_size, read_size, data_size)) {
      free(pixels);
      return 0;
    }
    pixels = Pad_Pixels(ctx, ima, pixels, read_size, data_size);
    if (pixels == nullptr)
      return 0;
    read_size = data_size;
  }
  size_t size = static_cast<size_t>(read_size);
  void* shaped = Image_Read_Process(ctx, ima, pixels, &size);
  if (shaped == nullptr)
    return 0;
  Brin_Image_Set_Data(ima, shaped, size);
  Util_Message(ctx, MSG_TRACE_4, "NEMA_Read_7FE0: --> read %d bytes (data=%d, elem=%d)",
               Image_Message_Int(read_size), Image_Message_Int(data_size),
               static_cast<int32_t>(length));
  if (ima->g2.pix_plane != 2)
    return 1;
  return Keep_One_Plane(ctx, ima);
}

int NEMA_Read_Image(HWND ctx, Brin_Image* ima)
{
  const uint8_t mode = ima->NEMA_transfert;
  Util_Message(ctx, MSG_TRACE_2, "in NEMA_Read_Image()");
  Util_Message(ctx, MSG_TRACE_2, "--> mode = %s %s",
               (mode & NEMA_MODE_EXPLICIT) != 0 ? "EXPLICIT_VR" : "IMPLICIT_VR",
               (mode & NEMA_MODE_BIG_ENDIAN) != 0 ? "BIG_ENDIAN" : "LITTLE_ENDIAN");
  // Every read starts from what the data set states: a read leaves the record describing the
  // pixels it made (a smaller frame's size, RGB for decoded YCbCr, RGBA words for palette colour).
  if (ima->input == nullptr || !Brin_Image_Start_From_Stated(ctx, ima))
    return 0;
  NEMA_Source* source = static_cast<NEMA_Source*>(calloc(1, sizeof(NEMA_Source)));
  if (source == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "source", 1, sizeof(NEMA_Source));
    return 0;
  }
  const bool memory = ima->input_type == INPUT_MEMORY;
  int result = 0;
  if (NEMA_Source_Open(ctx, source, memory ? ima->file_size : 0, ima->input, MSG_WARNING)) {
    uint16_t group = 0, element = 0, VR = 0;
    uint32_t length = 0;
    if (NEMA_Seek(ctx, source, ima->file_offset) &&
        NEMA_Get_Data_Element(ctx, source, mode, &group, &element, &VR, &length, 0)) {
      if (group != 0x7FE0) {
        Util_Message(ctx, MSG_TRACE, "file:%s, line:%d", Util_Source_Name(__FILE__), __LINE__);
        Util_Message(ctx, MSG_TRACE, "Expecting Pixel data (group 0x7FE0) !");
      } else {
        if (Brin_Image_Photometric(ima) == PHOTO_PALETTE_COLOR)
          ima->g2.pix_plane = 1;
        result = NEMA_Read_7FE0(ctx, source, mode, group, element, VR, length, ima);
        // Samples of a colour model that nothing converts would be shown as RGB: after the
        // model's warning the read fails rather than show a wrong image.
        if (result && NEMA_Image_photometric(ctx, ima) == 0 &&
            Photometric_Not_Built(Brin_Image_Photometric(ima)))
          result = 0;
      }
    }
    NEMA_Source_Close(source);
  }
  free(source);
  return result;
}

void NEMA_Frame_Failed(HWND ctx, uint64_t frame, uint64_t frames)
{
  if (frames > 1)
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "Frame " STYLE_BLUE "%d" STYLE_BLACK " of " STYLE_BLUE "%d" STYLE_BLACK
                                    " cannot be decoded!",
                 Image_Message_Int(frame + 1), Image_Message_Int(frames));
}

const Storage_NEMA* NEMA_Image_Frame_Table(const Brin_Image* ima)
{
  if (ima->g2.storage_kind != STORAGE_NEMA)
    return nullptr;
  return static_cast<const Storage_NEMA*>(ima->g2.storage);
}

namespace {

// Fixes that NEMA-family records need before their pixels are read.
int NEMA_Family_PreProc(HWND, Brin_Image* ima)
{
  // ALOKA writes its planar configuration wrongly for its compressed images.
  if (ima->g4.manufacturer != nullptr && strstr(ima->g4.manufacturer, "ALOKA") != nullptr &&
      (ima->g2.compression & 0x7F) == 1)
    ima->g2.pix_config = 0;
  // Files of the 0x30 variant count four bytes too many in a first frame that ends the file.
  if ((ima->NEMA_transfert & 0xF0) == 0x30 && ima->g2.storage != nullptr &&
      ima->g2.storage_kind == STORAGE_NEMA) {
    Storage_NEMA* table = static_cast<Storage_NEMA*>(ima->g2.storage);
    if (table->count >= 1 && table->file_offset != nullptr && table->image_size != nullptr &&
        static_cast<int64_t>(table->file_offset[0]) + table->image_size[0] == ima->file_size &&
        table->image_size[0] >= 4)
      table->image_size[0] -= 4;
  }
  return 1;
}

}  // namespace

void NEMA_Image_Register(void)
{
  static const uint16_t formats[] = {
      FORMAT_NEMA_1, FORMAT_NEMA_2,      FORMAT_DICOM,       FORMAT_DICOM_FILE,
      FORMAT_TOSHIBA_NEMA_NM, FORMAT_SPI, FORMAT_PAPYRUS_3_0, FORMAT_PAPYRUS_3_1,
  };
  for (uint16_t format : formats)
    Brin_Format_Register_Image(format, NEMA_Read_Image);
  for (uint16_t format : {FORMAT_NEMA_1, FORMAT_NEMA_2, FORMAT_DICOM, FORMAT_NEMA_COMPRESSED,
                          FORMAT_DICOM_FILE, FORMAT_ISAC, FORMAT_PAPYRUS_3_0, FORMAT_PAPYRUS_3_1})
    Brin_Format_Register_PreProc(format, NEMA_Family_PreProc);
  // The nuclear-medicine container's compressed records are refused before its pixel reader.
  Brin_Format_Register_PreProc_Policy(FORMAT_TOSHIBA_NEMA_NM, PREPROC_REFUSE, nullptr);
}
