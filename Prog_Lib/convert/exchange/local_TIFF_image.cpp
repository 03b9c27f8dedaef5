// Frame reading of the TIFF family: the DSR renderer, its palettes and colour maps.
#include "local_TIFF_image.h"

#include <cstdlib>
#include <cstring>

#include "NEMA_Image_photometric.h"
#include "conv_header_copy.h"
#include "conv_rules.h"
#include "utility_message.h"

namespace {

#include "local_TIFF_dsr_maps.inc"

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
  bool keep = Palette_Index_Mode != 0;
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

unsigned char* TIFF_Read_Image_DSR(unsigned char* buffer, size_t size, Brin_Image* ima,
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
  if (size < Planes_Needed(type, n)) {
    Util_Message(Main_Hwnd, Msg_Level_Error,
                 MSG_ERROR_HEAD "DSR frame of %zu bytes is shorter than its %zu bytes", size,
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
