// Frame reading of the TIFF family: the DSR renderer, its palettes and colour maps, and the
// frames of every variant decoded through the TIFF library.
#include "local_TIFF_image.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// ---- decoding one frame ----------------------------------------------------------------------

// A zero-filled block of 2n 32-bit words (room for doubled rows), or NULL after the pair.
unsigned char* Frame_Block(const char* var, uint64_t n)
{
  void* block = 2 * n <= SIZE_MAX / 4 ? calloc(2 * n > 0 ? 2 * n : 1, 4) : nullptr;
  if (block == nullptr)
    BRIN_CALLOC_ERROR(Main_Hwnd, var, 2 * n, 4);
  return static_cast<unsigned char*>(block);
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

// Rows row0 .. of one decoded strip or tile (`line` bytes a row, `got` bytes) into the frame
// of width x rows samples of `bytes` each, from column col0, at most `columns` columns. Samples
// of fewer bits than their place (`bits`, 9 to 15 in 16) are packed in the piece and spread
// there, one to a 16-bit word.
void Copy_Piece(unsigned char* out, uint32_t width, uint32_t rows, unsigned bytes, unsigned bits,
                const unsigned char* piece, uint64_t got, uint64_t line, uint32_t row0,
                uint32_t col0, uint32_t columns)
{
  if (col0 >= width || line == 0)
    return;
  uint64_t count = std::min<uint64_t>(columns, width - col0);
  bool packed = bits < 8 * bytes;
  if (packed)
    count = std::min<uint64_t>(count, line * 8 / bits);
  uint64_t n = std::min<uint64_t>(count * bytes, line);
  for (uint64_t r = 0; (r + 1) * line <= got && row0 + r < rows; ++r) {
    unsigned char* to = out + ((row0 + r) * width + col0) * bytes;
    if (!packed) {
      memcpy(to, piece + r * line, n);
      continue;
    }
    for (uint64_t i = 0; i < count; ++i) {
      uint16_t v = Packed_Sample(piece + r * line, line, i, bits);
      memcpy(to + 2 * i, &v, 2);
    }
  }
}

bool Decode_Raw_Tiles(TIFF* tif, unsigned char* out, uint32_t width, uint32_t rows, unsigned bytes,
                      unsigned bits)
{
  uint32_t tile_width = 0, tile_length = 0, image_width = 0, image_length = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_length);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image_width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image_length);
  uint64_t size = TIFFTileSize64(tif);
  if (tile_width == 0 || tile_length == 0 || size == 0 || !Image_Size_Allowed(Main_Hwnd, size))
    return false;
  std::vector<unsigned char> tile(size);
  for (uint32_t row0 = 0; row0 < rows && row0 < image_length; row0 += tile_length)
    for (uint32_t col0 = 0; col0 < width && col0 < image_width; col0 += tile_width) {
      tmsize_t got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, col0, row0, 0, 0), tile.data(),
                                         static_cast<tmsize_t>(size));
      if (got < 0)
        return false;
      Copy_Piece(out, width, std::min(rows, image_length), bytes, bits, tile.data(),
                 static_cast<uint64_t>(got), (static_cast<uint64_t>(tile_width) * bits + 7) / 8, row0,
                 col0, std::min(tile_width, image_width - col0));
    }
  return true;
}

bool Decode_Raw_Strips(TIFF* tif, unsigned char* out, uint32_t width, uint32_t rows, unsigned bytes,
                       unsigned bits)
{
  uint32_t image_width = 0, image_length = 0, rows_per_strip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image_width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image_length);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  if (rows_per_strip == 0 || rows_per_strip > image_length)
    rows_per_strip = image_length;
  uint64_t size = TIFFStripSize64(tif);
  uint64_t line = TIFFScanlineSize64(tif);
  if (size == 0 || line == 0 || !Image_Size_Allowed(Main_Hwnd, size))
    return false;
  std::vector<unsigned char> strip(size);
  for (uint32_t row0 = 0; row0 < rows && row0 < image_length; row0 += rows_per_strip) {
    tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row0, 0), strip.data(),
                                        static_cast<tmsize_t>(size));
    if (got < 0)
      return false;
    Copy_Piece(out, width, std::min(rows, image_length), bytes, bits, strip.data(),
               static_cast<uint64_t>(got), line, row0, 0, image_width);
  }
  return true;
}

bool Decode_Stored(TIFF* tif, unsigned char* out, uint32_t width, uint32_t rows, unsigned bytes,
                   unsigned bits)
{
  return TIFFIsTiled(tif) ? Decode_Raw_Tiles(tif, out, width, rows, bytes, bits)
                          : Decode_Raw_Strips(tif, out, width, rows, bytes, bits);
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
  uint64_t n = static_cast<uint64_t>(width) * rows;
  std::vector<unsigned char> stored(n * stride);
  if (!Decode_Stored(tif, stored.data(), width, rows, stride, 8 * stride))
    return false;
  for (uint64_t i = 0; i < n; ++i) {
    const unsigned char* sample = stored.data() + i * stride;
    float v;
    if (bits == 16) {
      uint16_t h;
      memcpy(&h, sample, 2);
      v = Half_To_Float(h);
    } else if (bits == 32) {
      memcpy(&v, sample, 4);
    } else {
      double d;
      memcpy(&d, sample, 8);
      v = static_cast<float>(d);
    }
    memcpy(out + 4 * i, &v, 4);
  }
  return true;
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
  bool decoded = Decode_Stored(tif, out, width, rows, bytes, bits);
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (!decoded || photometric != PHOTOMETRIC_MINISWHITE || ima->g2.pix_config != 0)
    return decoded;
  uint64_t n = static_cast<uint64_t>(width) * rows;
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
  return true;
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
  const uint64_t n = static_cast<uint64_t>(width) * rows;
  std::vector<unsigned char> stored(n * stride);
  if (!Decode_Stored(tif, stored.data(), width, rows, stride, 8 * stride))
    return false;
  const uint32_t white = (1u << bits) - 1u;
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t v = stored[i * stride];
    if (bytes == 2) {
      uint16_t word;
      memcpy(&word, stored.data() + i * stride, 2);
      v = word;
    }
    if (photometric == PHOTOMETRIC_MINISWHITE)
      v = white - v;
    Put_16(out + 2 * i, bytes == 1 ? v * 257u : v);
  }
  Grey_Words_Layout(ima);
  return true;
}

// The RGBA raster (bottom row first) converted into the record's pixel layout, top row first;
// false for a layout that has none (the frame stays zero).
bool Convert_Raster(Brin_Image* ima, const uint32_t* raster, unsigned char* out, uint32_t width,
                    uint32_t rows)
{
  Brin_Image_G2& g2 = ima->g2;
  unsigned planes = g2.pix_plane;
  unsigned store = g2.pix_store;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t* in = raster + static_cast<uint64_t>(rows - 1 - r) * width;
    for (uint32_t c = 0; c < width; ++c) {
      uint32_t w = in[c];
      uint64_t k = static_cast<uint64_t>(r) * width + c;
      if (planes <= 1 && store == 8) {
        out[k] = static_cast<unsigned char>(TIFFGetG(w));
      } else if (planes <= 1 && store == 16) {
        uint32_t v = w & 0xFFFF;
        Put_16(out + 2 * k, (g2.pix_swap & 1) == 0 ? ((v & 0xFF) << 8) | (v >> 8) : v);
      } else if ((planes <= 1 && store == 32) || (planes == 4 && store == 8)) {
        unsigned char rgba[4] = {static_cast<unsigned char>(TIFFGetR(w)),
                                 static_cast<unsigned char>(TIFFGetG(w)),
                                 static_cast<unsigned char>(TIFFGetB(w)),
                                 static_cast<unsigned char>(TIFFGetA(w))};
        memcpy(out + 4 * k, planes == 4 ? rgba : reinterpret_cast<const unsigned char*>(&w), 4);
      } else if (planes == 2 && store == 8) {
        Put_16(out + 2 * k, w & 0xFFFF);
      } else if (planes == 3 && store == 8) {
        out[3 * k] = static_cast<unsigned char>(TIFFGetR(w));
        out[3 * k + 1] = static_cast<unsigned char>(TIFFGetG(w));
        out[3 * k + 2] = static_cast<unsigned char>(TIFFGetB(w));
      } else {
        return false;
      }
    }
  }
  if (planes == 2 && store == 8)
    Grey_Words_Layout(ima);
  return true;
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

// The field handling of the reader kind: the converted frame as it is, its two fields
// interleaved, or one field's rows doubled (and the other field interpolated), built in result.
// The block that holds the frame.
unsigned char* Apply_Fields(Brin_Image* ima, unsigned char* converted, unsigned char* result,
                            uint64_t block_size, uint32_t width, uint32_t rows)
{
  unsigned kind = TIFF_KIND_FIELDS(ima->g2.compression);
  uint64_t line = Row_Bytes(ima, width);
  if (kind == TIFF_KIND_INTERLACED) {
    uint32_t h = rows / 2;
    for (uint32_t i = 0; i < h; ++i) {
      memcpy(result + 2 * i * line, converted + i * line, line);
      memcpy(result + (2 * i + 1) * line, converted + (static_cast<uint64_t>(h) + i) * line, line);
    }
  } else if (kind == TIFF_KIND_ODD_FIELD || kind == TIFF_KIND_EVEN_FIELD) {
    for (uint64_t i = 0; i < rows && (2 * i + 2) * line <= block_size; ++i) {
      memcpy(result + 2 * i * line, converted + i * line, line);
      memcpy(result + (2 * i + 1) * line, converted + i * line, line);
    }
    const DSR_Record* dsr = Handle_Of(ima) != nullptr ? Handle_Of(ima)->tif_dsr : nullptr;
    if (dsr != nullptr && dsr->image_map_type != 4)
      Interpolate_Field(result, block_size, ima->x, std::min<uint32_t>(ima->y, 2 * rows),
                        kind == TIFF_KIND_EVEN_FIELD ? 1 : 2);
  } else {
    free(result);
    return converted;
  }
  free(converted);
  return result;
}

}  // namespace

unsigned char* TIFF_Read_Image_TIFF(Brin_Image* ima, TIFF* tif, uint32_t width, uint32_t rows,
                                    size_t* size)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "in TIFF_Read_Image_TIFF()");
  uint64_t n = static_cast<uint64_t>(width) * rows;
  if (!Image_Size_Allowed(Main_Hwnd, 8 * n))
    return nullptr;
  unsigned char* raster = Frame_Block("buffer", n);
  unsigned char* data = raster != nullptr ? Frame_Block("data", n) : nullptr;
  if (data == nullptr) {
    free(raster);
    return nullptr;
  }
  bool decoded;
  if (Raw_Grey(tif, ima)) {
    decoded = Decode_Raw(tif, ima, data, width, rows);
  } else if (Grey_With_Extra(tif)) {
    decoded = Decode_Grey_Channel(tif, ima, data, width, rows);
  } else {
    uint32_t* words = reinterpret_cast<uint32_t*>(raster);
    decoded = TIFFReadRGBAImage(tif, width, rows, words, 0) != 0;
    // A layout without a conversion leaves the frame zero.
    if (decoded)
      Convert_Raster(ima, words, data, width, rows);
  }
  if (!decoded) {
    free(raster);
    free(data);
    return nullptr;
  }
  memset(raster, 0, 8 * n);
  *size = static_cast<size_t>(8 * n);
  return Apply_Fields(ima, data, raster, 8 * n, width, rows);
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

// Decodes one frame of a DEFF or DSR file through its stream; NULL for a failed frame.
unsigned char* Decode_Stream_Frame(Brin_Image* ima, Frame_Stream* stream, const Frame_Plan& plan,
                                   size_t* size)
{
  TIFF* tif = Open_Frame(stream, ima->input, plan.strips);
  if (tif == nullptr)
    return nullptr;
  unsigned char* buffer = TIFF_Read_Image_TIFF(ima, tif, ima->x, plan.rows, size);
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

// The frames' pixels (`output` bytes in the record) may be had from what the file holds: each
// frame of the file's own image, and its first strip or tile (a tile may reach past the image),
// at least as many bytes as its compression needs, a frame the file cannot give standing in as
// zero padding. Otherwise 0 after the limits' message.
bool Frames_Allowed(HWND owner, const Brin_TIFF* handle, const File_Image& file, uint64_t frames,
                    uint64_t output)
{
  const bool separate = file.planar == PLANARCONFIG_SEPARATE;
  const uint64_t planes = separate ? file.samples : 1;
  const uint64_t row = Image_Packed_Bytes(static_cast<uint64_t>(file.width) *
                                              (separate ? 1 : file.samples), file.bits);
  const uint64_t rows = Image_Size_Product({file.length, planes});
  const uint64_t stored = Image_Size_Product({row, rows});
  uint64_t least = Image_Size_Product({Least_Input(file.compression, stored, rows), frames});
  if (TIFFIsTiled(handle->tif)) {
    uint32_t tile_length = 0;
    TIFFGetField(handle->tif, TIFFTAG_TILELENGTH, &tile_length);
    least = std::max(least, Least_Input(file.compression, TIFFTileSize64(handle->tif), tile_length));
  }
  return Image_Output_Allowed(owner, std::max(output, Image_Size_Product({stored, frames})), least,
                              handle->file_size) != 0;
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
  unsigned char* data = static_cast<unsigned char*>(calloc(total > 0 ? total : 1, 1));
  if (data == nullptr) {
    BRIN_CALLOC_ERROR(owner, "ima->data", frames, frame_bytes);
    return 0;
  }
  Frame_Stream stream = {-1, 0, {}, 0, {}, 0};
  if (handle->tif_deff != nullptr || handle->tif_dsr != nullptr)
    stream.fd = Util_Open_Regular(ima->input, &stream.file_size);
  uint8_t kind = PIX_RGBA_8;
  for (uint64_t f = 0; f < frames; ++f) {
    size_t size = 0;
    unsigned char* buffer = nullptr;
    if (handle->tif_deff == nullptr && handle->tif_dsr == nullptr) {
      buffer = TIFF_Read_Image_TIFF(ima, handle->tif, ima->x, ima->y, &size);
    } else {
      Frame_Plan plan = handle->tif_deff != nullptr
                            ? Plan_DEFF(ima, handle->tif_deff, static_cast<uint16_t>(f))
                            : Plan_DSR(ima, handle->tif_dsr, static_cast<uint16_t>(f));
      if (plan.ready && !plan.decode)
        continue;  // a DSR frame of no field stays zero
      if (handle->tif_dsr != nullptr) {
        ima->g2.pix_plane = 1;
        ima->g2.pix_store = 8;
      }
      if (plan.ready && stream.fd >= 0)
        buffer = Decode_Stream_Frame(ima, &stream, plan, &size);
      if (buffer != nullptr && handle->tif_deff != nullptr)
        buffer = TIFF_Read_Image_DEFF(buffer);
      else if (buffer != nullptr)
        buffer = TIFF_Read_Image_DSR(buffer, &size, ima, handle->tif_dsr, &kind);
    }
    if (buffer == nullptr) {
      Util_Message(owner, Msg_Level_Error,
                   MSG_ERROR_HEAD "Unable to read frame[%d] (out of %d) !", static_cast<int>(f),
                   static_cast<int>(frames));
      break;
    }
    Store_Frame(data, total, f, frame_bytes, buffer, size, kind, pixels);
    free(buffer);
  }
  if (stream.fd >= 0)
    close(stream.fd);
  if (handle->tif_dsr != nullptr &&
      !TIFF_DSR_Attach_Palette(owner, ima, handle->tif_dsr->color_map[0], kind)) {
    free(data);
    return 0;
  }
  Brin_Image_Set_Data(ima, data, total);
  return 1;
}
