// Frame reading of the TIFF family: the DSR renderer, its palettes and colour maps, and the
// frames of every variant decoded through the TIFF library.
#include "local_TIFF_image.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "conv_header_copy.h"
#include "conv_image_bounds.h"
#include "conv_image_read.h"
#include "conv_image_reformat.h"
#include "conv_rules.h"
#include "local_TIFF.h"
#include "local_TIFF_format.h"
#include "utility_byte_order.h"
#include "utility_input.h"
#include "utility_message.h"

namespace {

#include "local_TIFF_dsr_maps.inc"

Brin_TIFF* Handle_Of(const Brin_Image* ima)
{
  return ima->g2.storage_kind == STORAGE_TIFF ? static_cast<Brin_TIFF*>(ima->g2.storage) : nullptr;
}

typedef unsigned char Palette[DSR_ENTRIES][DSR_ENTRY_SIZE];

Palette Default_Palette;
bool Default_Palette_Built = false;
Palette Colour_Map;

// ---- colour maps ----------------------------------------------------------------------------

const Map_Spec* Find_Map(uint8_t number)
{
  for (const Map_Spec& spec : Map_Specs)
    if (spec.number == number)
      return &spec;
  return nullptr;
}

uint8_t Between(uint8_t a, uint8_t b, unsigned step, unsigned steps)
{
  int delta = static_cast<int>(b) - static_cast<int>(a);
  return static_cast<uint8_t>(a + (delta * static_cast<int>(step) + (delta >= 0 ? 1 : -1) *
                                                                     static_cast<int>(steps) / 2) /
                                      static_cast<int>(steps));
}

// Entry i of a ramp, through its stops at equal distances.
Map_Colour Ramp_Colour(const Map_Ramp& ramp, unsigned i)
{
  unsigned span = ramp.last - ramp.first;
  unsigned segments = ramp.n - 1u;
  if (span == 0 || segments == 0)
    return ramp.stops[0];
  // Position in units of 1/span of a segment, so that every stop falls on a whole entry step.
  unsigned at = (i - ramp.first) * segments;
  unsigned segment = at / span;
  if (segment >= segments)
    return ramp.stops[segments];
  unsigned step = at - segment * span;
  const Map_Colour& a = ramp.stops[segment];
  const Map_Colour& b = ramp.stops[segment + 1];
  return {Between(a.r, b.r, step, span), Between(a.g, b.g, step, span),
          Between(a.b, b.b, step, span)};
}

void Fill_Thresholds(Palette& map, const Map_Spec& spec, const bool coloured[DSR_ENTRIES])
{
  if (spec.thresholds == nullptr) {
    for (unsigned i = 0; i < DSR_ENTRIES; ++i)
      map[i][3] = coloured[i] ? 200 : 0;
    return;
  }
  unsigned i = 0;
  for (size_t r = 0; r < spec.threshold_count; ++r)
    for (; i <= spec.thresholds[r].last; ++i)
      map[i][3] = spec.thresholds[r].threshold;
  if (spec.d_prime) {
    map[226][3] = 176;
    map[245][3] = 192;
  }
}

// The colours of a map (thresholds aside) and which entries are coloured.
void Fill_Colours(Palette& map, bool coloured[DSR_ENTRIES], const Map_Spec& spec)
{
  memset(map, 0, sizeof(Palette));
  for (unsigned i = 0; i < DSR_ENTRIES; ++i)
    coloured[i] = false;
  if (spec.source >= 0) {
    const Map_Spec* source = Find_Map(static_cast<uint8_t>(spec.source));
    if (source != nullptr)
      Fill_Colours(map, coloured, *source);
    if (spec.swap_red_blue)
      for (auto& entry : map) {
        unsigned char red = entry[0];
        entry[0] = entry[2];
        entry[2] = red;
      }
    return;
  }
  for (size_t r = 0; r < spec.ramp_count; ++r) {
    const Map_Ramp& ramp = spec.ramps[r];
    for (unsigned i = ramp.first; i <= ramp.last; ++i) {
      Map_Colour c = Ramp_Colour(ramp, i);
      bool repeat = spec.pairs && (i & 1u) != 0 && i > ramp.first;
      if (repeat)
        c = {map[i - 1][0], map[i - 1][1], map[i - 1][2]};
      map[i][0] = c.r;
      map[i][1] = c.g;
      map[i][2] = c.b;
      coloured[i] = true;
    }
  }
  if (spec.fold == FOLD_MIRROR_LOWER)
    for (unsigned i = 1; i <= 127; ++i) {
      memcpy(map[i], map[256 - i], 3);
      coloured[i] = coloured[256 - i];
    }
  if (spec.fold == FOLD_SWAP_UPPER)
    for (unsigned i = 129; i <= 255; ++i) {
      map[i][0] = map[256 - i][2];
      map[i][1] = map[256 - i][1];
      map[i][2] = map[256 - i][0];
      coloured[i] = coloured[256 - i];
    }
}

void Fill_Fallback(Palette& map)
{
  for (unsigned i = 0; i < DSR_ENTRIES; ++i)
    memcpy(map[i], Fallback_Groups[i / 8], DSR_ENTRY_SIZE);
}

// ---- the default palette --------------------------------------------------------------------

void Build_Default_Palette(void)
{
  for (unsigned i = 0; i < 200; ++i) {
    unsigned char grey = static_cast<unsigned char>((i * 256) / 200);
    Default_Palette[i][0] = Default_Palette[i][1] = Default_Palette[i][2] = grey;
  }
  unsigned i = 200;
  for (const Overlay_Row& row : Overlay_Rows)
    for (; i <= row.last; ++i) {
      Map_Colour c = row.colour;
      if (i >= 206 && i <= 229)
        c = Overlay_Ramp[(i - 206) % 12];
      Default_Palette[i][0] = c.r;
      Default_Palette[i][1] = c.g;
      Default_Palette[i][2] = c.b;
    }
  for (unsigned e = 0; e < DSR_ENTRIES; ++e)
    Default_Palette[e][3] = 255;
  for (unsigned e = 254; e < DSR_ENTRIES; ++e) {
    memcpy(Default_Palette[e], Rules_Background, 3);
    Default_Palette[e][3] = 0;
  }
  Default_Palette_Built = true;
}

// ---- rendering ------------------------------------------------------------------------------

// The colour index after the baseline shift of the map types that have one.
struct Baseline_Shift {
  int16_t type;
  unsigned bits;
  int16_t period;
  int16_t step;
};
const Baseline_Shift Baseline_Shifts[] = {{1, 3, 32, 1}, {2, 2, 64, 2}, {8, 1, 96, 3}, {10, 0, 256, 8}};

uint8_t Shift_Colour(uint8_t c0, int16_t type, int16_t baseline)
{
  for (const Baseline_Shift& shift : Baseline_Shifts) {
    if (shift.type != type)
      continue;
    int16_t v = static_cast<int16_t>(c0 >> shift.bits);
    if (v == 0)
      return c0;
    v = static_cast<int16_t>(v + static_cast<int16_t>((baseline - 16) * shift.step));
    if (v >= shift.period)
      v = static_cast<int16_t>(v - shift.period);
    if (v < 0)
      v = static_cast<int16_t>(v + shift.period);
    unsigned low = c0 & ((1u << shift.bits) - 1u);
    return static_cast<uint8_t>(low | (static_cast<unsigned>(v) << shift.bits));
  }
  return c0;
}

bool Has_Colour_Pass(int16_t type)
{
  static const int16_t types[] = {1, 2, 5, 7, 8, 9, 10};
  for (int16_t t : types)
    if (t == type)
      return true;
  return false;
}

void Put_Pixel(unsigned char* out, const unsigned char* rgb, unsigned char alpha)
{
  out[0] = rgb[0];
  out[1] = rgb[1];
  out[2] = rgb[2];
  out[3] = alpha;
}

unsigned char Clamp_Byte(float v)
{
  if (!(v > 0.0f))
    return 0;
  return v >= 255.0f ? 255 : static_cast<unsigned char>(v);
}

int Clamp_Channel(int v)
{
  return v <= 0 ? 0 : (v >= 255 ? 255 : v);
}

// Luminance and chroma planes: the chroma pair of pixel k starts at N + k rounded down to even.
void Render_Luminance_Chroma(const unsigned char* in, size_t n, unsigned char* out)
{
  for (size_t k = 0; k < n; ++k) {
    int luminance = 4 * in[k] - 240;
    size_t j = (n + k) & ~static_cast<size_t>(1);
    int red = Clamp_Channel(luminance + 4 * in[j] - 256);
    int blue = Clamp_Channel(luminance + 4 * in[j + 1] - 256);
    float green = (static_cast<float>(luminance) - 0.299f * static_cast<float>(red) -
                   0.114f * static_cast<float>(blue)) /
                  0.587f;
    unsigned char rgb[3] = {static_cast<unsigned char>(red), Clamp_Byte(green),
                            static_cast<unsigned char>(blue)};
    Put_Pixel(out + 4 * k, rgb, 255);
  }
}

// The grey pass, then for the map types that have one the colour pass over the second plane.
void Render_Grey_And_Colour(const unsigned char* in, size_t n, const DSR_Record* dsr,
                            int16_t type, unsigned char* out, uint32_t* words, uint8_t* kind)
{
  const unsigned char* palette = TIFF_DSR_Default_Palette();
  bool keep = Image_Palette_Index_Mode() != 0;
  for (size_t k = 0; k < n; ++k) {
    if (keep)
      words[k] = in[k];
    else
      memcpy(out + 4 * k, palette + DSR_ENTRY_SIZE * in[k], DSR_ENTRY_SIZE);
  }
  if (keep)
    *kind = PIX_HISTO_8;
  if (!Has_Colour_Pass(type))
    return;
  const unsigned char* map = TIFF_DSR_Color_Map(dsr->color_map[0]);
  uint8_t colourization = dsr->color_map[5];
  uint8_t threshold_byte = dsr->color_map[6];
  bool by_threshold = (colourization == 2 || colourization == 3) && threshold_byte != 255;
  int16_t baseline = static_cast<int16_t>(dsr->color_baseline);
  for (size_t k = 0; k < n; ++k) {
    uint8_t c0 = in[n + k];
    unsigned char t = map[DSR_ENTRY_SIZE * c0 + 3];
    uint8_t c = Shift_Colour(c0, type, baseline);
    bool draw = by_threshold ? c > 2 * threshold_byte + 2 : in[k] < t;
    if (draw) {
      if (keep) {
        words[k] += static_cast<uint32_t>(c) << 8;
        *kind = PIX_HISTO_16;
      } else {
        Put_Pixel(out + 4 * k, map + DSR_ENTRY_SIZE * c, 255);
      }
    } else if (c != 0 && colourization == 3) {
      if (keep) {
        words[k] = 0;
        *kind = PIX_HISTO_16;
      } else {
        Put_Pixel(out + 4 * k, palette, 255);
      }
    }
  }
}

// Bytes the renderer reads of a frame of n pixels for a map type.
size_t Planes_Needed(int16_t type, size_t n)
{
  return type == 4 || Has_Colour_Pass(type) ? 2 * n : n;
}

}  // namespace

const unsigned char* TIFF_DSR_Default_Palette(void)
{
  if (!Default_Palette_Built)
    Build_Default_Palette();
  return &Default_Palette[0][0];
}

const unsigned char* TIFF_DSR_Color_Map(uint8_t number)
{
  const Map_Spec* spec = Find_Map(number >= 100 && number <= 125 ? number - 100 : number);
  if (spec == nullptr) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 "    " STYLE_EMPH_ON STYLE_YELLOW "Warning:" STYLE_BLACK " Unknow color map (#%d)",
                 number);
    Fill_Fallback(Colour_Map);
    return &Colour_Map[0][0];
  }
  bool coloured[DSR_ENTRIES];
  Fill_Colours(Colour_Map, coloured, *spec);
  Fill_Thresholds(Colour_Map, *spec, coloured);
  return &Colour_Map[0][0];
}

unsigned char* TIFF_Read_Image_DSR(unsigned char* buffer, size_t* size, Brin_Image* ima,
                                   const DSR_Record* dsr, uint8_t* kind)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "in TIFF_Read_Image_DSR()");
  int16_t type = static_cast<int16_t>(dsr->image_map_type);
  Util_Message(Main_Hwnd, MSG_TRACE_3, "--> dsr->image_map_type = %d", type);
  if (type == 3) {
    Util_Message(Main_Hwnd, MSG_TRACE_3, "--> B&W image (%d planes)", ima->g2.pix_plane);
    return buffer;
  }
  ima->g2.pix_plane = 4;
  ima->g2.pix_store = 8;
  *kind = PIX_RGBA_8;
  if (buffer == nullptr)
    return nullptr;
  size_t n = static_cast<size_t>(ima->x) * ima->y;
  if (*size < Planes_Needed(type, n)) {
    Util_Message(Main_Hwnd, Msg_Level_Error,
                 MSG_ERROR_HEAD "DSR frame of %zu bytes is shorter than its %zu bytes", *size,
                 Planes_Needed(type, n));
    free(buffer);
    return nullptr;
  }
  unsigned char* out = static_cast<unsigned char*>(calloc(n > 0 ? n : 1, 4));
  if (out == nullptr) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "buffer", n, 4);
    free(buffer);
    return nullptr;
  }
  if (type == 4)
    Render_Luminance_Chroma(buffer, n, out);
  else
    Render_Grey_And_Colour(buffer, n, dsr, type, out, reinterpret_cast<uint32_t*>(out), kind);
  free(buffer);
  *size = 4 * n;
  return out;
}

namespace {

// Component c of every entry as v * 257, from the entry the index maps to.
void Fill_Tables(Brin_Image* ima, uint32_t count, uint8_t map_number)
{
  const unsigned char* palette = TIFF_DSR_Default_Palette();
  const unsigned char* map = count > DSR_ENTRIES ? TIFF_DSR_Color_Map(map_number) : nullptr;
  uint16_t* tables[3] = {ima->g2.palette_red, ima->g2.palette_grn, ima->g2.palette_blu};
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t high = index >> 8;
    const unsigned char* entry =
        high == 0 ? palette + DSR_ENTRY_SIZE * (index & 0xFF) : map + DSR_ENTRY_SIZE * high;
    for (int c = 0; c < 3; ++c)
      tables[c][index] = static_cast<uint16_t>(entry[c] * 257u);
  }
}

}  // namespace

int TIFF_DSR_Attach_Palette(HWND owner, Brin_Image* ima, uint8_t map_number, uint8_t kind)
{
  if (kind != PIX_HISTO_8 && kind != PIX_HISTO_16)
    return 1;
  bool wide = kind == PIX_HISTO_16;
  Brin_Image_G2& g2 = ima->g2;
  g2.pix_store = wide ? 16 : 8;
  g2.pix_plane = 1;
  g2.pix_size = wide ? 16 : 8;
  if (wide)
    g2.pix_high_bit = 15;
  g2.pix_type = kind;
  g2.pix_fill = -32769;
  char* photometric = strdup("PALETTE COLOR");
  if (photometric == nullptr) {
    BRIN_STRDUP_ERROR(owner, "ima->g2.pix_photometric");
    return 0;
  }
  free(g2.pix_photometric);
  g2.pix_photometric = photometric;
  g2.pix_photometric_code = PHOTO_PALETTE_COLOR;
  uint32_t count = wide ? 65536 : DSR_ENTRIES;
  for (int c = 0; c < 3; ++c) {
    g2.palette_desc[3 * c] = wide ? 0 : DSR_ENTRIES;
    g2.palette_desc[3 * c + 1] = 0;
    g2.palette_desc[3 * c + 2] = 16;
  }
  if (!Brin_Image_Alloc_Vector(owner, &g2.palette_red, &g2.palette_red_len, count,
                               "ima->g2.palette_red") ||
      !Brin_Image_Alloc_Vector(owner, &g2.palette_grn, &g2.palette_grn_len, count,
                               "ima->g2.palette_grn") ||
      !Brin_Image_Alloc_Vector(owner, &g2.palette_blu, &g2.palette_blu_len, count,
                               "ima->g2.palette_blu"))
    return 0;
  Fill_Tables(ima, count, map_number);
  return 1;
}

bool TIFF_DSR_Default_Palette_Built(void)
{
  return Default_Palette_Built;
}

void TIFF_Image_Reset(void)
{
  Default_Palette_Built = false;
  memset(Default_Palette, 0, sizeof Default_Palette);
  memset(Colour_Map, 0, sizeof Colour_Map);
}

// ==== frames ====================================================================================

namespace {

// ---- a frame's own view of a DEFF or DSR file ------------------------------------------------
// The library decodes only the strips its directory lists, and a DEFF or DSR file keeps each
// frame's strips in its private records. A frame is therefore read through a stream that holds
// the file's bytes followed by a directory made for the frame: the first directory's entries
// with the frame's ImageLength, RowsPerStrip, StripOffsets and StripByteCounts, the header's
// directory offset pointing at it. Everything else (compression, photometric, sample layout)
// is the file's own.

struct Frame_Stream {
  int fd;
  uint64_t file_size;
  unsigned char head[8];      // the file's header, its directory offset patched
  uint64_t directory_offset;  // even, at or after the end of the file
  std::vector<unsigned char> directory;
  uint64_t position;
};

uint64_t Stream_Size(const Frame_Stream* s)
{
  return s->directory_offset + s->directory.size();
}

// One piece of a read at stream position `at`, at most `left` bytes: the patched header, the
// file, the padding before the directory, or the directory. The bytes given, 0 on a read error.
uint64_t Stream_Piece(Frame_Stream* s, uint64_t at, unsigned char* out, uint64_t left)
{
  if (at < sizeof s->head) {
    uint64_t piece = std::min<uint64_t>(left, sizeof s->head - at);
    memcpy(out, s->head + at, piece);
    return piece;
  }
  if (at < s->file_size) {
    uint64_t piece = std::min<uint64_t>(left, s->file_size - at);
    ssize_t got = pread(s->fd, out, piece, static_cast<off_t>(at));
    return got > 0 ? static_cast<uint64_t>(got) : 0;
  }
  if (at < s->directory_offset) {
    uint64_t piece = std::min<uint64_t>(left, s->directory_offset - at);
    memset(out, 0, piece);
    return piece;
  }
  memcpy(out, s->directory.data() + (at - s->directory_offset), left);
  return left;
}

tmsize_t Stream_Read(thandle_t handle, void* destination, tmsize_t size)
{
  Frame_Stream* s = static_cast<Frame_Stream*>(handle);
  uint64_t total = Stream_Size(s);
  if (size <= 0 || s->position >= total)
    return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), total - s->position);
  unsigned char* out = static_cast<unsigned char*>(destination);
  uint64_t done = 0;
  while (done < n) {
    uint64_t piece = Stream_Piece(s, s->position + done, out + done, n - done);
    if (piece == 0)
      break;
    done += piece;
  }
  s->position += done;
  return static_cast<tmsize_t>(done);
}

tmsize_t Stream_Write(thandle_t, void*, tmsize_t)
{
  return 0;
}

toff_t Stream_Seek(thandle_t handle, toff_t offset, int whence)
{
  Frame_Stream* s = static_cast<Frame_Stream*>(handle);
  uint64_t base = whence == SEEK_CUR ? s->position : (whence == SEEK_END ? Stream_Size(s) : 0);
  s->position = base + offset;
  return s->position;
}

int Stream_Close(thandle_t)
{
  return 0;
}

toff_t Stream_Total(thandle_t handle)
{
  return Stream_Size(static_cast<Frame_Stream*>(handle));
}

int Stream_Map(thandle_t, void**, toff_t*)
{
  return 0;
}

void Stream_Unmap(thandle_t, void*, toff_t) {}

bool Read_Exactly(int fd, unsigned char* out, uint64_t n, uint64_t at, uint64_t file_size)
{
  return at <= file_size && n <= file_size - at &&
         pread(fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

// The entries of the file's first directory, read within the file; false when the header or
// the directory lies beyond it.
bool First_Directory(Frame_Stream* s, uint8_t* mode, std::vector<TIFF_Entry>* entries)
{
  if (!Read_Exactly(s->fd, s->head, 8, 0, s->file_size))
    return false;
  int order = TIFF_Byte_Order(s->head);
  if (order < 0)
    return false;
  *mode = static_cast<uint8_t>(order);
  uint64_t offset = static_cast<uint32_t>(Util_Get_Long(*mode, s->head + 4));
  unsigned char count_bytes[2];
  if (!Read_Exactly(s->fd, count_bytes, 2, offset, s->file_size))
    return false;
  uint64_t count = static_cast<uint16_t>(Util_Get_Short(*mode, count_bytes));
  std::vector<unsigned char> bytes(count * TIFF_ENTRY_SIZE);
  if (!Read_Exactly(s->fd, bytes.data(), bytes.size(), offset + 2, s->file_size))
    return false;
  for (uint64_t i = 0; i < count; ++i)
    entries->push_back(TIFF_Entry_Decode(bytes.data() + i * TIFF_ENTRY_SIZE, *mode));
  return true;
}

// The strips of one frame, in the library's order (plane by plane), with its rows.
struct Frame_Strips {
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> counts;
  uint32_t rows_per_strip;
  uint32_t image_length;
  bool two_samples;  // the file's SamplesPerPixel and ExtraSamples are left out
};

void Put_Short(unsigned char* out, uint8_t mode, uint32_t v)
{
  unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out[0] = mode == 0 ? b[1] : b[0];
  out[1] = mode == 0 ? b[0] : b[1];
}

void Put_Long(unsigned char* out, uint8_t mode, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out[mode == 0 ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
}

// One entry of the frame's directory: one of the file's, or a value or strip array of the
// frame.
struct Frame_Entry {
  TIFF_Entry entry;
  const std::vector<uint32_t>* array;  // a strip array of the frame, or NULL
  uint32_t value;                      // the frame's value, when entry.count is 1 and no array
  bool own;                            // the frame's entry (value or array), not the file's
};

std::vector<Frame_Entry> Frame_Entries(const std::vector<TIFF_Entry>& file_entries,
                                       const Frame_Strips& strips)
{
  std::vector<Frame_Entry> rows;
  for (const TIFF_Entry& e : file_entries) {
    bool replaced = e.tag == TIFFTAG_IMAGELENGTH || e.tag == TIFFTAG_STRIPOFFSETS ||
                    e.tag == TIFFTAG_ROWSPERSTRIP || e.tag == TIFFTAG_STRIPBYTECOUNTS;
    bool dropped = strips.two_samples &&
                   (e.tag == TIFFTAG_SAMPLESPERPIXEL || e.tag == TIFFTAG_EXTRASAMPLES);
    if (!replaced && !dropped)
      rows.push_back({e, nullptr, 0, false});
  }
  auto own = [&rows](uint16_t tag, const std::vector<uint32_t>* array, uint32_t value) {
    uint32_t count = array != nullptr ? static_cast<uint32_t>(array->size()) : 1;
    rows.push_back({TIFF_Entry{tag, TIFF_LONG, count, {0, 0, 0, 0}}, array, value, true});
  };
  own(TIFFTAG_IMAGELENGTH, nullptr, strips.image_length);
  own(TIFFTAG_ROWSPERSTRIP, nullptr, strips.rows_per_strip);
  own(TIFFTAG_STRIPOFFSETS, &strips.offsets, 0);
  own(TIFFTAG_STRIPBYTECOUNTS, &strips.counts, 0);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Frame_Entry& a, const Frame_Entry& b) { return a.entry.tag < b.entry.tag; });
  return rows;
}

// The frame's directory laid out at stream offset `at`, its strip arrays right after it.
std::vector<unsigned char> Frame_Directory(const std::vector<TIFF_Entry>& file_entries,
                                           const Frame_Strips& strips, uint8_t mode, uint64_t at)
{
  std::vector<Frame_Entry> rows = Frame_Entries(file_entries, strips);
  size_t head = 2 + rows.size() * TIFF_ENTRY_SIZE + 4;
  size_t arrays = 0;
  for (const Frame_Entry& row : rows)
    if (row.array != nullptr && row.array->size() > 1)
      arrays += 4 * row.array->size();
  std::vector<unsigned char> out(head + arrays, 0);
  Put_Short(out.data(), mode, static_cast<uint32_t>(rows.size()));
  size_t next_array = head;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Frame_Entry& row = rows[i];
    unsigned char* e = out.data() + 2 + i * TIFF_ENTRY_SIZE;
    Put_Short(e, mode, row.entry.tag);
    Put_Short(e + 2, mode, row.entry.type);
    Put_Long(e + 4, mode, row.entry.count);
    if (!row.own) {
      memcpy(e + 8, row.entry.value, 4);
    } else if (row.array == nullptr) {
      Put_Long(e + 8, mode, row.value);
    } else if (row.array->size() == 1) {
      Put_Long(e + 8, mode, (*row.array)[0]);
    } else {
      Put_Long(e + 8, mode, static_cast<uint32_t>(at + next_array));
      for (uint32_t v : *row.array) {
        Put_Long(out.data() + next_array, mode, v);
        next_array += 4;
      }
    }
  }
  return out;
}

// Opens the stream of one frame; NULL when the file's directory cannot be read, the frame's
// would lie beyond 32-bit offsets, or the library refuses it (after its message).
TIFF* Open_Frame(Frame_Stream* stream, const char* name, const Frame_Strips& strips)
{
  uint8_t mode = 0;
  std::vector<TIFF_Entry> entries;
  if (!First_Directory(stream, &mode, &entries))
    return nullptr;
  stream->directory_offset = (stream->file_size + 1) & ~static_cast<uint64_t>(1);
  stream->directory = Frame_Directory(entries, strips, mode, stream->directory_offset);
  if (Stream_Size(stream) > UINT32_MAX)
    return nullptr;
  Put_Long(stream->head + 4, mode, static_cast<uint32_t>(stream->directory_offset));
  stream->position = 0;
  return TIFF_Client_Open_Guarded(name, "rc", stream, Stream_Read, Stream_Write, Stream_Seek,
                                  Stream_Close, Stream_Total, Stream_Map, Stream_Unmap);
}

// ---- what the file holds ----------------------------------------------------------------------

// The file's own image, as the library gives it.
struct File_Image {
  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t samples = 1;
  uint16_t bits = 1;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
};

File_Image File_Image_Of(TIFF* tif)
{
  File_Image file;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &file.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &file.length);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &file.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &file.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &file.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &file.planar);
  return file;
}

// What the file stores of some rows of its image: the bytes, and the rows of every plane.
struct Stored {
  uint64_t bytes;
  uint64_t rows;
};

Stored Stored_Of(const File_Image& file, uint64_t rows)
{
  const bool separate = file.planar == PLANARCONFIG_SEPARATE;
  const uint64_t row = Image_Packed_Bytes(static_cast<uint64_t>(file.width) *
                                              (separate ? 1 : file.samples), file.bits);
  const uint64_t all = Image_Size_Product({rows, separate ? file.samples : 1u});
  return {Image_Size_Product({row, all}), all};
}

// The fewest bytes a valid stream of the compression fills `stored` bytes of `rows` rows from:
// PackBits repeats a byte at most 128 times for 2, Deflate 258 bytes at most for 2 bits, an LZW
// code of 9 bits or more gives at most 4,096 bytes; every other coding spends at least a bit a row.
uint64_t Least_Input(uint16_t compression, uint64_t stored, uint64_t rows)
{
  switch (compression) {
    case COMPRESSION_NONE:
      return stored;
    case COMPRESSION_PACKBITS:
      return stored / 64;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return stored / 1032;
    case COMPRESSION_LZW:
      return stored / 4096;
    default:
      return Image_Least_Bytes(rows, 1);
  }
}

// ---- decoding one frame ----------------------------------------------------------------------

struct Free_Buffer {
  void operator()(unsigned char* buffer) const { free(buffer); }
};
using Work_Buffer = std::unique_ptr<unsigned char, Free_Buffer>;

// A zeroed working buffer of a frame's decode, `count` units of `size` bytes that hold what the
// file the library reads stores as `stored`: bounded by the input that coding needs, as the
// frames were (Frames_Allowed). Empty after the limits' message or the calloc pair.
Work_Buffer Frame_Buffer(TIFF* tif, uint64_t count, uint64_t size, const Stored& stored,
                         const char* var)
{
  const uint64_t input = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
  const uint64_t least = Least_Input(File_Image_Of(tif).compression, stored.bytes, stored.rows);
  return Work_Buffer(static_cast<unsigned char*>(
      Image_Output_Buffer(Main_Hwnd, count, size, least, input, var)));
}

// One grey sample of 16 or 32 bits, or a floating-point one with alpha after it: decoded as
// stored, not through the RGBA decode, which keeps 8 bits of 16 and refuses 32 and floats.
bool Raw_Grey(TIFF* tif, const Brin_Image* ima)
{
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const bool floats = ima->g2.pix_config != 0;
  return (samples == 1 || (samples == 2 && floats)) && ima->g2.pix_plane <= 1 &&
         (ima->g2.pix_store == 16 || ima->g2.pix_store == 32) &&
         (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
}

// A grey sample of 8 or 16 bits with one extra sample (alpha) after it: the RGBA decode gives
// the alpha or a wrong grey for such tiles and separate planes, so the grey is read as stored.
bool Grey_With_Extra(TIFF* tif)
{
  uint16_t photometric = PHOTOMETRIC_MINISBLACK, samples = 1, bits = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  return samples == 2 && (bits == 8 || bits == 16) &&
         (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
}

// The record's pixel layout of a frame that comes through the library's RGBA decode: what
// Convert_Raster makes of each 32-bit word.
enum Raster_Layout {
  RASTER_NONE,        // no conversion: the frame stays zero
  RASTER_GREY,        // one byte, the green
  RASTER_GREY_16,     // the word's low 16 bits in the record's byte order
  RASTER_WORD,        // the word as it is
  RASTER_RGBA,        // red, green, blue and alpha bytes
  RASTER_GREY_WORDS,  // the word's low 16 bits, then the record holds one 16-bit plane
  RASTER_RGB,         // red, green and blue bytes
};

Raster_Layout Raster_Layout_Of(const Brin_Image_G2& g2)
{
  const unsigned planes = g2.pix_plane;
  const unsigned store = g2.pix_store;
  if (planes <= 1 && store == 8)
    return RASTER_GREY;
  if (planes <= 1 && store == 16)
    return RASTER_GREY_16;
  if (planes <= 1 && store == 32)
    return RASTER_WORD;
  if (planes == 4 && store == 8)
    return RASTER_RGBA;
  if (planes == 2 && store == 8)
    return RASTER_GREY_WORDS;
  if (planes == 3 && store == 8)
    return RASTER_RGB;
  return RASTER_NONE;
}

unsigned Raster_Pixel_Bytes(Raster_Layout layout)
{
  static const unsigned bytes[] = {0, 1, 2, 4, 4, 2, 3};
  return bytes[layout];
}

// How a frame's samples become the record's pixels.
enum Frame_Road {
  ROAD_RAW,   // one grey sample as stored (Decode_Raw)
  ROAD_GREY,  // the grey of grey and alpha as stored (Decode_Grey_Channel)
  ROAD_RGBA,  // the library's RGBA decode, converted (Decode_RGBA)
};

Frame_Road Road_Of(TIFF* tif, const Brin_Image* ima)
{
  if (Raw_Grey(tif, ima))
    return ROAD_RAW;
  return Grey_With_Extra(tif) ? ROAD_GREY : ROAD_RGBA;
}

// Bytes a pixel of the frame takes in the record's layout.
unsigned Road_Pixel_Bytes(Frame_Road road, const Brin_Image* ima)
{
  if (road == ROAD_RAW)
    return ima->g2.pix_store / 8;
  return road == ROAD_GREY ? 2 : Raster_Pixel_Bytes(Raster_Layout_Of(ima->g2));
}

// ---- the stored samples --------------------------------------------------------------------

// How the stored pixels of a strip or tile become the frame's: `stride` bytes a stored pixel,
// whose first sample counts, or samples of `bits` bits (9 to 15) packed most significant bit
// first; `bytes` a frame pixel, written by `put` from the stored pixel (NULL: the stored bytes
// as they are, packed samples one to a 16-bit word).
struct Sample_Copy {
  unsigned stride;
  unsigned bits;
  unsigned bytes;
  void (*put)(unsigned char* to, const unsigned char* from);
};

// Sample i of a row of `line` bytes holding samples of `bits` bits (9 to 15) packed most
// significant bit first.
uint16_t Packed_Sample(const unsigned char* row, uint64_t line, uint64_t i, unsigned bits)
{
  uint64_t bit = i * bits;
  uint32_t window = 0;
  for (uint64_t k = 0; k < 3; ++k)
    window = (window << 8) | (bit / 8 + k < line ? row[bit / 8 + k] : 0u);
  return static_cast<uint16_t>((window >> (24 - bits - bit % 8)) & ((1u << bits) - 1u));
}

// One row of a piece, `count` pixels, into the frame at `to`.
void Copy_Row(unsigned char* to, const unsigned char* row, uint64_t line, uint64_t count,
              const Sample_Copy& copy)
{
  if (copy.bits < 8 * copy.stride) {
    for (uint64_t i = 0; i < count; ++i) {
      uint16_t v = Packed_Sample(row, line, i, copy.bits);
      memcpy(to + 2 * i, &v, 2);
    }
  } else if (copy.put == nullptr) {
    memcpy(to, row, std::min<uint64_t>(count * copy.stride, line));
  } else {
    count = std::min<uint64_t>(count, line / copy.stride);
    for (uint64_t i = 0; i < count; ++i)
      copy.put(to + i * copy.bytes, row + i * copy.stride);
  }
}

// Rows row0 .. of one decoded strip or tile (`line` bytes a row, `got` bytes) into the frame
// of width x rows pixels, from column col0, at most `columns` columns.
void Copy_Piece(unsigned char* out, uint32_t width, uint32_t rows, const Sample_Copy& copy,
                const unsigned char* piece, uint64_t got, uint64_t line, uint32_t row0,
                uint32_t col0, uint32_t columns)
{
  if (col0 >= width || line == 0)
    return;
  uint64_t count = std::min<uint64_t>(columns, width - col0);
  if (copy.bits < 8 * copy.stride)
    count = std::min<uint64_t>(count, line * 8 / copy.bits);
  for (uint64_t r = 0; (r + 1) * line <= got && row0 + r < rows; ++r)
    Copy_Row(out + ((row0 + r) * width + col0) * copy.bytes, piece + r * line, line, count, copy);
}

bool Decode_Raw_Tiles(TIFF* tif, unsigned char* out, uint32_t width, uint32_t rows,
                      const Sample_Copy& copy)
{
  uint32_t tile_width = 0, tile_length = 0, image_width = 0, image_length = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_length);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image_width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image_length);
  uint64_t size = TIFFTileSize64(tif);
  if (tile_width == 0 || tile_length == 0 || size == 0)
    return false;
  Work_Buffer tile = Frame_Buffer(tif, size, 1, {size, tile_length}, "tile");
  if (tile == nullptr)
    return false;
  const uint64_t line = (static_cast<uint64_t>(tile_width) * copy.bits + 7) / 8;
  for (uint32_t row0 = 0; row0 < rows && row0 < image_length; row0 += tile_length)
    for (uint32_t col0 = 0; col0 < width && col0 < image_width; col0 += tile_width) {
      tmsize_t got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, col0, row0, 0, 0), tile.get(),
                                         static_cast<tmsize_t>(size));
      if (got < 0)
        return false;
      Copy_Piece(out, width, std::min(rows, image_length), copy, tile.get(),
                 static_cast<uint64_t>(got), line, row0, col0,
                 std::min(tile_width, image_width - col0));
    }
  return true;
}

bool Decode_Raw_Strips(TIFF* tif, unsigned char* out, uint32_t width, uint32_t rows,
                       const Sample_Copy& copy)
{
  uint32_t image_width = 0, image_length = 0, rows_per_strip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image_width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image_length);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  if (rows_per_strip == 0 || rows_per_strip > image_length)
    rows_per_strip = image_length;
  uint64_t size = TIFFStripSize64(tif);
  uint64_t line = TIFFScanlineSize64(tif);
  if (size == 0 || line == 0)
    return false;
  Work_Buffer strip = Frame_Buffer(tif, size, 1, {size, rows_per_strip}, "strip");
  if (strip == nullptr)
    return false;
  for (uint32_t row0 = 0; row0 < rows && row0 < image_length; row0 += rows_per_strip) {
    tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row0, 0), strip.get(),
                                        static_cast<tmsize_t>(size));
    if (got < 0)
      return false;
    Copy_Piece(out, width, std::min(rows, image_length), copy, strip.get(),
               static_cast<uint64_t>(got), line, row0, 0, image_width);
  }
  return true;
}

// The stored pixels of the first plane, strip by strip or tile by tile, into the frame.
bool Decode_Stored(TIFF* tif, unsigned char* out, uint32_t width, uint32_t rows,
                   const Sample_Copy& copy)
{
  return TIFFIsTiled(tif) ? Decode_Raw_Tiles(tif, out, width, rows, copy)
                          : Decode_Raw_Strips(tif, out, width, rows, copy);
}

// Integer samples turned over within their bits, as the RGBA decode turns min-is-white 8-bit
// ones: n samples of 2 or 4 bytes.
void Turn_Over(unsigned char* out, uint64_t n, unsigned bytes, unsigned bits)
{
  for (uint64_t i = 0; i < n; ++i) {
    if (bytes == 2) {
      uint16_t v;
      memcpy(&v, out + 2 * i, 2);
      v = static_cast<uint16_t>(((1u << bits) - 1u) - v);
      memcpy(out + 2 * i, &v, 2);
    } else {
      uint32_t v;
      memcpy(&v, out + 4 * i, 4);
      v = ~v;
      memcpy(out + 4 * i, &v, 4);
    }
  }
}

// A half-precision value as a single-precision one.
float Half_To_Float(uint16_t h)
{
  int exponent = (h >> 10) & 0x1F;
  float magnitude = exponent == 0    ? std::ldexp(static_cast<float>(h & 0x3FF), -24)
                    : exponent == 31 ? ((h & 0x3FF) != 0 ? NAN : INFINITY)
                                     : std::ldexp(static_cast<float>((h & 0x3FF) | 0x400), exponent - 25);
  return (h & 0x8000) != 0 ? -magnitude : magnitude;
}

void Put_Half(unsigned char* to, const unsigned char* from)
{
  uint16_t h;
  memcpy(&h, from, 2);
  float v = Half_To_Float(h);
  memcpy(to, &v, 4);
}

void Put_Single(unsigned char* to, const unsigned char* from)
{
  memcpy(to, from, 4);
}

void Put_Double(unsigned char* to, const unsigned char* from)
{
  double d;
  memcpy(&d, from, 8);
  float v = static_cast<float>(d);
  memcpy(to, &v, 4);
}

// Floating-point grey samples of 16, 32 or 64 bits decoded as stored and put into out as the
// record's 32-bit floats. With an alpha sample after each grey (samples 2), only the grey: the
// first plane of separate planes, the first sample of each pixel otherwise.
bool Decode_Floats(TIFF* tif, unsigned char* out, uint32_t width, uint32_t rows, unsigned bits,
                   uint16_t samples)
{
  if (bits != 16 && bits != 32 && bits != 64)
    return false;
  uint16_t config = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config);
  const unsigned bytes = bits / 8;
  const unsigned stride = config == PLANARCONFIG_SEPARATE ? bytes : bytes * samples;
  const Sample_Copy copy = {stride, 8 * stride, 4,
                            bits == 16 ? Put_Half : bits == 32 ? Put_Single : Put_Double};
  return Decode_Stored(tif, out, width, rows, copy);
}

// The raw samples of a grey frame into out, top row first, in the host's byte order (samples
// of 9 to 15 bits one to a 16-bit word, floats of 16 or 64 bits as 32-bit ones, of floats with
// alpha the grey); min-is-white integer samples turned over within their bits as the RGBA
// decode turns 8-bit ones.
bool Decode_Raw(TIFF* tif, const Brin_Image* ima, unsigned char* out, uint32_t width, uint32_t rows)
{
  unsigned bytes = ima->g2.pix_store / 8;
  uint16_t bits = static_cast<uint16_t>(8 * bytes), samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (ima->g2.pix_config != 0 && (bits != 8 * bytes || samples > 1))
    return Decode_Floats(tif, out, width, rows, bits, samples);
  if (bits == 0 || bits > 8 * bytes)
    return false;
  bool decoded = Decode_Stored(tif, out, width, rows, {bytes, bits, bytes, nullptr});
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (decoded && photometric == PHOTOMETRIC_MINISWHITE && ima->g2.pix_config == 0)
    Turn_Over(out, static_cast<uint64_t>(width) * rows, bytes, bits);
  return decoded;
}

void Put_16(unsigned char* out, uint32_t v)
{
  uint16_t value = static_cast<uint16_t>(v);
  memcpy(out, &value, 2);
}

// Two samples became one 16-bit word a pixel: the record says so, its kind included, which the
// pixel accessors read by.
void Grey_Words_Layout(Brin_Image* ima)
{
  Brin_Image_G2& g2 = ima->g2;
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_high_bit = 15;
  g2.pix_type = g2.pix_sign != 0 ? PIX_S16 : PIX_U16;
}

// An 8-bit grey becomes the 16-bit word the RGBA decode's low half gives (grey in both bytes).
void Put_Grey_8(unsigned char* to, const unsigned char* from)
{
  Put_16(to, from[0] * 257u);
}

void Put_Grey_16(unsigned char* to, const unsigned char* from)
{
  memcpy(to, from, 2);
}

// The grey samples of a grey and alpha frame: the first plane of separate planes, the first
// sample of each pixel otherwise; min-is-white turned over as the RGBA decode turns it. Eight
// bits become the 16-bit word the RGBA decode's low half gives (grey in both bytes), sixteen
// stay as stored; either way one plane of 16 bits.
bool Decode_Grey_Channel(TIFF* tif, Brin_Image* ima, unsigned char* out, uint32_t width, uint32_t rows)
{
  uint16_t bits = 8, config = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const unsigned bytes = bits / 8;
  const unsigned stride = config == PLANARCONFIG_SEPARATE ? bytes : 2 * bytes;
  if (!Decode_Stored(tif, out, width, rows,
                     {stride, 8 * stride, 2, bytes == 1 ? Put_Grey_8 : Put_Grey_16}))
    return false;
  // Both widths end as 16 bits whose white is 65535 (255 x 257 for 8).
  if (photometric == PHOTOMETRIC_MINISWHITE)
    Turn_Over(out, static_cast<uint64_t>(width) * rows, 2, 16);
  Grey_Words_Layout(ima);
  return true;
}

// ---- the RGBA decode -----------------------------------------------------------------------

// `rows` rows of the RGBA raster (bottom row first) into the record's layout at out, top row
// first.
void Convert_Raster(Raster_Layout layout, bool swapped, const uint32_t* raster, unsigned char* out,
                    uint32_t width, uint32_t rows)
{
  const unsigned bytes = Raster_Pixel_Bytes(layout);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t* in = raster + static_cast<uint64_t>(rows - 1 - r) * width;
    unsigned char* to = out + static_cast<uint64_t>(r) * width * bytes;
    for (uint32_t c = 0; c < width; ++c, to += bytes) {
      const uint32_t w = in[c];
      const unsigned char rgba[4] = {static_cast<unsigned char>(TIFFGetR(w)),
                                     static_cast<unsigned char>(TIFFGetG(w)),
                                     static_cast<unsigned char>(TIFFGetB(w)),
                                     static_cast<unsigned char>(TIFFGetA(w))};
      switch (layout) {
        case RASTER_GREY:
          to[0] = rgba[1];
          break;
        case RASTER_GREY_16: {
          uint32_t v = w & 0xFFFF;
          Put_16(to, swapped ? v : ((v & 0xFF) << 8) | (v >> 8));
          break;
        }
        case RASTER_WORD:
          memcpy(to, &w, 4);
          break;
        case RASTER_GREY_WORDS:
          Put_16(to, w & 0xFFFF);
          break;
        case RASTER_RGBA:
        case RASTER_RGB:
          memcpy(to, rgba, bytes);
          break;
        case RASTER_NONE:
          return;
      }
    }
  }
}

// Whether the library's raster, asked bottom row first, turns the file's rows over: it does for
// the orientations whose row 0 is the top, and leaves the rows of the others in their order.
bool Raster_Turns_Rows(uint16_t orientation)
{
  return orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_TOPRIGHT ||
         orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTTOP;
}

// Rows of one strip, or of one row of tiles, of the RGBA decode.
uint32_t Piece_Rows(TIFF* tif, uint32_t rows)
{
  uint32_t piece = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &piece);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &piece);
  return piece == 0 || piece > rows ? rows : piece;
}

// The raster of one band of the RGBA decode: small beside the images it splits, and few bands,
// since the library takes a buffer of a strip or tile anew for each.
constexpr uint64_t Band_Raster_Bytes = uint64_t{8} << 20;

// Rows of one band: as many whole pieces as the band's raster holds, at least one. An image whose
// raster fits is decoded in one band.
uint32_t Band_Rows(uint32_t piece, uint32_t width, uint32_t rows)
{
  const uint64_t pieces = Band_Raster_Bytes / (uint64_t{4} * std::max(width, 1u) * piece);
  return static_cast<uint32_t>(std::min<uint64_t>(rows, std::max<uint64_t>(pieces, 1) * piece));
}

// Rows row0 .. row0 + n of the RGBA decode into the raster; false when its first strip or tile
// cannot be read (the library then stops, and its message is given).
bool Get_Rows(TIFFRGBAImage* image, uint32_t* raster, uint32_t width, uint32_t row0, uint32_t n)
{
  image->row_offset = static_cast<int>(row0);
  image->col_offset = 0;
  return TIFFRGBAImageGet(image, raster, width, n) != 0;
}

// The library's RGBA decode of width x rows pixels, band by band into a raster of one band,
// converted into the record's layout at out, top row first (a layout without a conversion leaves
// the frame zero). As in one decode of the whole image, a first strip or tile that cannot be read
// fails the frame and a later one does not; the rows of a later one that starts a band stay zero
// (within a band the library puts what its buffer holds).
bool Decode_RGBA(TIFF* tif, Brin_Image* ima, unsigned char* out, uint32_t width, uint32_t rows)
{
  char message[1024] = "";
  TIFFRGBAImage image;
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message)) {
    TIFFErrorExtR(tif, TIFFFileName(tif), "%s", message);
    return false;
  }
  const Raster_Layout layout = Raster_Layout_Of(ima->g2);
  const uint64_t line = static_cast<uint64_t>(width) * Raster_Pixel_Bytes(layout);
  const uint32_t piece = Piece_Rows(tif, rows);
  const uint32_t band = Band_Rows(piece, width, rows);
  Work_Buffer raster = Frame_Buffer(tif, static_cast<uint64_t>(width) * band, 4,
                                    Stored_Of(File_Image_Of(tif), band), "raster");
  uint32_t* words = reinterpret_cast<uint32_t*>(raster.get());
  auto put = [&](uint32_t row0, uint32_t n) {
    const uint32_t at = Raster_Turns_Rows(image.orientation) ? row0 : rows - row0 - n;
    Convert_Raster(layout, (ima->g2.pix_swap & 1) != 0, words, out + at * line, width, n);
  };
  bool decoded = raster != nullptr;
  for (uint32_t row0 = 0; decoded && row0 < rows; row0 += band) {
    const uint32_t n = std::min(band, rows - row0);
    if (Get_Rows(&image, words, width, row0, n)) {
      put(row0, n);
      continue;
    }
    decoded = row0 > 0;
    // The band's first piece could not be read: the others one by one.
    for (uint32_t p0 = row0 + piece; decoded && p0 < row0 + n; p0 += piece) {
      const uint32_t m = std::min(piece, row0 + n - p0);
      if (Get_Rows(&image, words, width, p0, m))
        put(p0, m);
    }
  }
  TIFFRGBAImageEnd(&image);
  if (decoded && layout == RASTER_GREY_WORDS)
    Grey_Words_Layout(ima);
  return decoded;
}

// ---- a frame --------------------------------------------------------------------------------

// Bytes of the frame of width x rows pixels in the record's layout.
uint64_t Frame_Bytes(TIFF* tif, const Brin_Image* ima, uint32_t width, uint32_t rows)
{
  return Image_Size_Product({width, rows, Road_Pixel_Bytes(Road_Of(tif, ima), ima)});
}

// Decodes width x rows pixels into out (zero, `capacity` bytes) in the record's pixel layout,
// top row first; false (the library's error reported) when the frame cannot be decoded or its
// pixels would not fit, out then zero.
bool Decode_Frame(Brin_Image* ima, TIFF* tif, unsigned char* out, uint64_t capacity,
                  uint32_t width, uint32_t rows)
{
  if (Frame_Bytes(tif, ima, width, rows) > capacity)
    return false;
  bool decoded;
  switch (Road_Of(tif, ima)) {
    case ROAD_RAW:
      decoded = Decode_Raw(tif, ima, out, width, rows);
      break;
    case ROAD_GREY:
      decoded = Decode_Grey_Channel(tif, ima, out, width, rows);
      break;
    default:
      decoded = Decode_RGBA(tif, ima, out, width, rows);
      break;
  }
  if (!decoded)
    memset(out, 0, capacity);
  return decoded;
}

// Bytes of one converted row of width pixels.
uint64_t Row_Bytes(const Brin_Image* ima, uint32_t width)
{
  unsigned planes = ima->g2.pix_plane == 3 || ima->g2.pix_plane == 4 ? ima->g2.pix_plane : 1;
  return static_cast<uint64_t>(ima->g2.pix_store / 8) * width * planes;
}

// The rows of the missing field: each byte the mean of those above and below where both are
// below 200 (values from 200 on are overlay colours).
void Interpolate_Field(unsigned char* frame, uint64_t size, uint32_t width, uint32_t height,
                       uint32_t first)
{
  for (uint64_t r = first; r + 1 < height && (r + 2) * width <= size; r += 2)
    for (uint32_t c = 0; c < width; ++c) {
      unsigned a = frame[(r - 1) * width + c];
      unsigned b = frame[(r + 1) * width + c];
      if (a < 200 && b < 200)
        frame[r * width + c] = static_cast<unsigned char>((a + b) >> 1);
    }
}

// The field handling of the reader kind: the converted frame as it is, or its two fields
// interleaved, or one field's rows doubled (and the other field interpolated), in a new block of
// at least `least` bytes. The block that holds the frame (its bytes in *size); NULL after the
// limits' message.
unsigned char* Apply_Fields(Brin_Image* ima, TIFF* tif, Work_Buffer converted, uint64_t bytes,
                            uint32_t width, uint32_t rows, uint64_t least, size_t* size)
{
  const unsigned kind = TIFF_KIND_FIELDS(ima->g2.compression);
  const bool doubled = kind == TIFF_KIND_ODD_FIELD || kind == TIFF_KIND_EVEN_FIELD;
  if (kind != TIFF_KIND_INTERLACED && !doubled) {
    *size = static_cast<size_t>(bytes);
    return converted.release();
  }
  const uint64_t line = Row_Bytes(ima, width);
  const uint64_t block_size = std::max(Image_Size_Product({line, rows, doubled ? 2u : 1u}), least);
  Work_Buffer result =
      Frame_Buffer(tif, block_size, 1, Stored_Of(File_Image_Of(tif), rows), "buffer");
  if (result == nullptr)
    return nullptr;
  unsigned char* to = result.get();
  if (kind == TIFF_KIND_INTERLACED) {
    uint32_t h = rows / 2;
    for (uint32_t i = 0; i < h; ++i) {
      memcpy(to + 2 * i * line, converted.get() + i * line, line);
      memcpy(to + (2 * i + 1) * line, converted.get() + (static_cast<uint64_t>(h) + i) * line, line);
    }
  } else {
    for (uint64_t i = 0; i < rows && (2 * i + 2) * line <= block_size; ++i) {
      memcpy(to + 2 * i * line, converted.get() + i * line, line);
      memcpy(to + (2 * i + 1) * line, converted.get() + i * line, line);
    }
    const DSR_Record* dsr = Handle_Of(ima) != nullptr ? Handle_Of(ima)->tif_dsr : nullptr;
    if (dsr != nullptr && dsr->image_map_type != 4)
      Interpolate_Field(to, block_size, ima->x, std::min<uint32_t>(ima->y, 2 * rows),
                        kind == TIFF_KIND_EVEN_FIELD ? 1 : 2);
  }
  *size = static_cast<size_t>(block_size);
  return result.release();
}

}  // namespace

unsigned char* TIFF_Read_Image_TIFF(Brin_Image* ima, TIFF* tif, uint32_t width, uint32_t rows,
                                    uint64_t least, size_t* size)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "in TIFF_Read_Image_TIFF()");
  // Room for the rows the field handling copies too, whose layout the decode may widen.
  const uint64_t bytes = std::max({Frame_Bytes(tif, ima, width, rows),
                                   Image_Size_Product({Row_Bytes(ima, width), rows}), least});
  Work_Buffer converted =
      Frame_Buffer(tif, bytes, 1, Stored_Of(File_Image_Of(tif), rows), "data");
  if (converted == nullptr || !Decode_Frame(ima, tif, converted.get(), bytes, width, rows))
    return nullptr;
  return Apply_Fields(ima, tif, std::move(converted), bytes, width, rows, least, size);
}

unsigned char* TIFF_Read_Image_DEFF(unsigned char* buffer)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "in TIFF_Read_Image_DEFF()");
  return buffer;
}

namespace {

// What one frame is decoded from: the main handle (plain files) or a frame stream.
struct Frame_Plan {
  bool decode;       // false: the frame stays zero without a failure (a DSR frame of no field)
  bool ready;        // false: a failed frame (no strip table)
  Frame_Strips strips;
  uint32_t rows;
};

Frame_Plan Plan_DEFF(Brin_Image* ima, const DEFF_Record* deff, uint16_t f)
{
  Frame_Plan plan = {true, false, {}, ima->y};
  if (deff->counts == nullptr || f >= deff->nb_strip_frames || deff->counts[f] == nullptr ||
      deff->offsets[f] == nullptr)
    return plan;
  uint32_t fields = deff->interlaced != 0 ? 2 : 1;
  uint32_t planes = fields > 0 ? deff->strips_per_frame / fields : 0;
  // The table is field-major; the library reads plane after plane: strip p * fields + i is
  // entry i * planes + p.
  for (uint32_t p = 0; p < planes; ++p)
    for (uint32_t i = 0; i < fields; ++i) {
      plan.strips.offsets.push_back(deff->offsets[f][i * planes + p]);
      plan.strips.counts.push_back(deff->counts[f][i * planes + p]);
    }
  plan.strips.rows_per_strip = deff->saved_length;
  plan.strips.image_length = ima->y;
  plan.strips.two_samples = false;
  plan.ready = !plan.strips.offsets.empty();
  ima->g2.pix_store = 8;
  return plan;
}

Frame_Plan Plan_DSR(Brin_Image* ima, const DSR_Record* dsr, uint16_t f)
{
  Frame_Plan plan = {true, false, {}, 0};
  uint8_t kind = TIFF_KIND_FIELDS(ima->g2.compression);
  if (f < dsr->frame_table_length) {
    uint8_t entry_kind = TIFF_DSR_Frame_Kind(dsr->frame_table[f]);
    if (entry_kind != 0)
      kind = entry_kind;
  }
  bool two = (dsr->flags & DSR_FLAG_TWO_SAMPLES) != 0;
  ima->g2.compression = static_cast<uint8_t>(kind + (two ? TIFF_KIND_TWO_SAMPLES : 0));
  if (dsr->nb_field == nullptr || f >= dsr->nb_strip_frames || dsr->counts[f] == nullptr ||
      dsr->offsets[f] == nullptr)
    return plan;
  plan.ready = true;
  uint32_t n = dsr->nb_field[f];
  plan.decode = n > 0;
  uint64_t rows_per_strip = static_cast<uint64_t>(dsr->saved_length) * (two ? 2 : 1);
  uint64_t rows = rows_per_strip * n;
  if (rows > UINT32_MAX / 2) {
    plan.ready = false;
    return plan;
  }
  plan.strips.offsets.assign(dsr->offsets[f], dsr->offsets[f] + n);
  plan.strips.counts.assign(dsr->counts[f], dsr->counts[f] + n);
  plan.strips.rows_per_strip = static_cast<uint32_t>(rows_per_strip);
  plan.strips.image_length = static_cast<uint32_t>(rows);
  plan.strips.two_samples = two;
  plan.rows = static_cast<uint32_t>(rows);
  return plan;
}

// Decodes one frame of a DEFF or DSR file through its stream into a block of at least `least`
// bytes; NULL for a failed frame.
unsigned char* Decode_Stream_Frame(Brin_Image* ima, Frame_Stream* stream, const Frame_Plan& plan,
                                   uint64_t least, size_t* size)
{
  TIFF* tif = Open_Frame(stream, ima->input, plan.strips);
  if (tif == nullptr)
    return nullptr;
  unsigned char* buffer = TIFF_Read_Image_TIFF(ima, tif, ima->x, plan.rows, least, size);
  TIFFClose(tif);
  return buffer;
}

// Stores a decoded frame at its place in data (total bytes): one byte per pixel for kind 178,
// 16 bits for 180, else the frame's bytes, never more than the buffer holds.
void Store_Frame(unsigned char* data, uint64_t total, uint64_t f, uint64_t frame_bytes,
                 const unsigned char* buffer, size_t size, uint8_t kind, uint64_t pixels)
{
  if (kind == PIX_HISTO_8 || kind == PIX_HISTO_16) {
    unsigned width = kind == PIX_HISTO_8 ? 1 : 2;
    uint64_t at = f * pixels * width;
    for (uint64_t p = 0; p < pixels && 4 * p + 4 <= size && at + width * (p + 1) <= total; ++p) {
      uint32_t word;
      memcpy(&word, buffer + 4 * p, 4);
      if (width == 1)
        data[at + p] = static_cast<unsigned char>(word);
      else
        Put_16(data + at + 2 * p, word);
    }
    return;
  }
  uint64_t at = f * frame_bytes;
  if (at < total)
    memcpy(data + at, buffer, std::min<uint64_t>({frame_bytes, size, total - at}));
}

// Where the frames go: the record's block of `total` bytes, `frame_bytes` a frame of `pixels`
// pixels, and the kind of the DSR frames rendered so far.
struct Frame_Store {
  unsigned char* data;
  uint64_t total;
  uint64_t frame_bytes;
  uint64_t pixels;
  uint8_t kind;
};

// Frame f of a DEFF or DSR file, decoded through its strip table, rendered for DSR, and stored;
// false for a failed frame.
bool Read_Stream_Frame(Brin_Image* ima, const Brin_TIFF* handle, Frame_Stream* stream, uint64_t f,
                       Frame_Store* store)
{
  const DSR_Record* dsr = handle->tif_dsr;
  Frame_Plan plan = handle->tif_deff != nullptr
                        ? Plan_DEFF(ima, handle->tif_deff, static_cast<uint16_t>(f))
                        : Plan_DSR(ima, dsr, static_cast<uint16_t>(f));
  if (plan.ready && !plan.decode)
    return true;  // a DSR frame of no field stays zero
  if (dsr != nullptr) {
    ima->g2.pix_plane = 1;
    ima->g2.pix_store = 8;
  }
  // The renderer reads the planes its map type has, zero where the frame gave none.
  const uint64_t least =
      dsr != nullptr ? Planes_Needed(static_cast<int16_t>(dsr->image_map_type), store->pixels) : 0;
  size_t size = 0;
  unsigned char* buffer = nullptr;
  if (plan.ready && stream->fd >= 0)
    buffer = Decode_Stream_Frame(ima, stream, plan, least, &size);
  if (buffer != nullptr && handle->tif_deff != nullptr)
    buffer = TIFF_Read_Image_DEFF(buffer);
  else if (buffer != nullptr)
    buffer = TIFF_Read_Image_DSR(buffer, &size, ima, dsr, &store->kind);
  if (buffer == nullptr)
    return false;
  Store_Frame(store->data, store->total, f, store->frame_bytes, buffer, size, store->kind,
              store->pixels);
  free(buffer);
  return true;
}

// ---- whether the file can give the frames ----------------------------------------------------

// Whether the record was made from the file's own image: its width and length, and samples and
// bits its fields hold, none clamped on the way in; else the message. The decode works at the
// file's sizes, so a record that clamped them would size its checks for another image.
bool Record_Holds_File(HWND owner, const Brin_Image* ima, const Brin_TIFF* handle,
                       const File_Image& file)
{
  const uint64_t rows = static_cast<uint64_t>(file.length) * (handle->rows_doubled ? 2 : 1);
  if (file.width == ima->x && rows == ima->y && file.samples <= UINT8_MAX &&
      file.bits <= UINT8_MAX)
    return true;
  Util_Message(owner, Msg_Level_Error,
               MSG_ERROR_HEAD "TIFF image of %u x %u pixels, %u samples of %u bits, is not the "
                              "%u x %u image of its record",
               file.width, file.length, file.samples, file.bits, ima->x, ima->y);
  return false;
}

// The frames' pixels (`output` bytes in the record) may be had from what the file holds: each
// frame of the file's own image, and its first strip or tile (a tile may reach past the image),
// at least as many bytes as its compression needs, a frame the file cannot give standing in as
// zero padding. Otherwise 0 after the limits' message.
bool Frames_Allowed(HWND owner, const Brin_TIFF* handle, const File_Image& file, uint64_t frames,
                    uint64_t output)
{
  const Stored frame = Stored_Of(file, file.length);
  uint64_t least =
      Image_Size_Product({Least_Input(file.compression, frame.bytes, frame.rows), frames});
  if (TIFFIsTiled(handle->tif)) {
    uint32_t tile_length = 0;
    TIFFGetField(handle->tif, TIFFTAG_TILELENGTH, &tile_length);
    least = std::max(least, Least_Input(file.compression, TIFFTileSize64(handle->tif), tile_length));
  }
  return Image_Output_Allowed(owner, std::max(output, Image_Size_Product({frame.bytes, frames})),
                              least, handle->file_size) != 0;
}

}  // namespace

int TIFF_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in TIFF_Read_Image()");
  Brin_TIFF* handle = Handle_Of(ima);
  if (handle == nullptr || ima->input_type != INPUT_FILE) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "TIFF image without an open file");
    return 0;
  }
  uint64_t frames = static_cast<uint64_t>(ima->t) * ima->z;
  uint64_t pixels = static_cast<uint64_t>(ima->x) * ima->y;
  uint64_t frame_bytes = pixels * (ima->g2.pix_store / 8) * ima->g2.pix_plane;
  uint64_t total = frames * frame_bytes;
  const File_Image file = File_Image_Of(handle->tif);
  if (!Record_Holds_File(owner, ima, handle, file) ||
      !Frames_Allowed(owner, handle, file, frames, total))
    return 0;
  // Frames_Allowed bounded the frames by the input they need.
  unsigned char* data = static_cast<unsigned char*>(
      Image_Output_Buffer(owner, frames, frame_bytes, 0, handle->file_size, "ima->data"));
  if (data == nullptr)
    return 0;
  const bool plain = handle->tif_deff == nullptr && handle->tif_dsr == nullptr;
  Frame_Stream stream = {-1, 0, {}, 0, {}, 0};
  if (!plain)
    stream.fd = Util_Open_Regular(ima->input, &stream.file_size);
  Frame_Store store = {data, total, frame_bytes, pixels, PIX_RGBA_8};
  for (uint64_t f = 0; f < frames; ++f) {
    // A plain file's frame is decoded in place.
    const bool read = plain ? Decode_Frame(ima, handle->tif, data + f * frame_bytes, frame_bytes,
                                           ima->x, ima->y)
                            : Read_Stream_Frame(ima, handle, &stream, f, &store);
    if (!read) {
      Util_Message(owner, Msg_Level_Error,
                   MSG_ERROR_HEAD "Unable to read frame[%d] (out of %d) !", static_cast<int>(f),
                   static_cast<int>(frames));
      break;
    }
  }
  if (stream.fd >= 0)
    close(stream.fd);
  if (handle->tif_dsr != nullptr &&
      !TIFF_DSR_Attach_Palette(owner, ima, handle->tif_dsr->color_map[0], store.kind)) {
    free(data);
    return 0;
  }
  Brin_Image_Set_Data(ima, data, total);
  return 1;
}
