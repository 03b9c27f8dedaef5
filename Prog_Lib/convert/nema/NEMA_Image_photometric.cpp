// Palette-colour and full-range YCbCr pixels turned into RGBA words (bytes R, G, B, 255), and the
// warnings of the colour models nothing converts.
#include "NEMA_Image_photometric.h"

#include <cstdlib>
#include <cstring>

#include "conv_image_read.h"
#include "conv_image_reformat.h"
#include "utility_message.h"

namespace {

#define CONTACT_LINE "\xF1\t\tPlease contact Brindlecor"

// A warning of this file followed by the contact line; 0, the result of every refusal.
int Refuse(HWND ctx, const char* text)
{
  // The text goes through %s, so a percent sign in it is printed and not taken as a format.
  Util_Message(ctx, Msg_Level_Warning, IMAGE_WARNING_INDENT "%s", text);
  Util_Message(ctx, Msg_Level_Warning, CONTACT_LINE);
  return 0;
}

void Overflow_Warning(HWND ctx)
{
  Util_Message(ctx, Msg_Level_Warning,
               IMAGE_WARNING_INDENT "Image Photometric: segment palette overflow!");
}

// The record's pixel count x * y * z * t, in 64 bits.
uint64_t Pixel_Count(const Brin_Image* ima)
{
  return static_cast<uint64_t>(ima->x) * ima->y * ima->z * ima->t;
}

// A zeroed buffer of one 32-bit word per pixel, or NULL after the allocation pair.
unsigned char* New_RGBA(HWND ctx, uint64_t pixels)
{
  // At least one word is requested, so NULL means a failed allocation and not an image of zero
  // pixels. Words that a conversion never reaches keep all four bytes 0, alpha included.
  unsigned char* out = static_cast<unsigned char*>(calloc(pixels > 0 ? pixels : 1, 4));
  if (out == nullptr)
    BRIN_CALLOC_ERROR(ctx, "ima->data", static_cast<size_t>(pixels), 4);
  return out;
}

void Put_RGBA(unsigned char* word, int r, int g, int b)
{
  word[0] = static_cast<unsigned char>(r);
  word[1] = static_cast<unsigned char>(g);
  word[2] = static_cast<unsigned char>(b);
  word[3] = 255;
}

// The record now describes its RGBA words.
void Set_RGBA_Layout(Brin_Image* ima, unsigned char* out, uint64_t pixels)
{
  // This replaces the record's pixels and layout, so it must come after the last read of the old
  // samples.
  Brin_Image_Set_Data(ima, out, static_cast<size_t>(pixels * 4));
  ima->g2.pix_config = 0;
  ima->g2.pix_plane = 4;
  ima->g2.pix_store = 8;
  ima->g2.pix_type = PIX_RGBA_8;
}

// The three tables of a palette, and where their segmented forms lie.
struct Palette_Slot {
  // Pointers to members let one loop serve the three colours, whose tables are separate fields of
  // the record.
  uint16_t* Brin_Image_G2::*table;
  uint32_t Brin_Image_G2::*table_len;
  uint16_t* Brin_Image_G2::*segments;
  uint16_t Brin_Image_G2::*segment_len;
};
// The order red, green, blue matters: slot c goes with palette_desc[3 * c] (entry count), [3 * c +
// 1] (first index mapped) and [3 * c + 2] (bits per entry), and with byte c of the RGBA word.
const Palette_Slot Palette_Slots[3] = {
    {&Brin_Image_G2::palette_red, &Brin_Image_G2::palette_red_len,
     &Brin_Image_G2::palette_seg_red, &Brin_Image_G2::nb_palette_seg_red},
    {&Brin_Image_G2::palette_grn, &Brin_Image_G2::palette_grn_len,
     &Brin_Image_G2::palette_seg_grn, &Brin_Image_G2::nb_palette_seg_grn},
    {&Brin_Image_G2::palette_blu, &Brin_Image_G2::palette_blu_len,
     &Brin_Image_G2::palette_seg_blu, &Brin_Image_G2::nb_palette_seg_blu},
};

uint32_t Entry_Count(uint16_t count)
{
  // A 16-bit count cannot hold 65536, so 0 stands for it; 256 stays 256.
  return count == 0 ? 65536u : count;
}

// The segmented tables become the plain ones. 0 after a memory failure.
int Expand_Segments(HWND ctx, Brin_Image* ima)
{
  for (int c = 0; c < 3; ++c) {
    const Palette_Slot& slot = Palette_Slots[c];
    // A colour without segments keeps the table it has, possibly NULL.
    if (ima->g2.*slot.segments == nullptr)
      continue;
    uint16_t count = ima->g2.palette_desc[3 * c];
    uint16_t* table = Photometric_Segmented_Palette(ctx, ima->g2.*slot.segments,
                                                    ima->g2.*slot.segment_len, count);
    if (table == nullptr)
      return 0;
    // The old table is freed only once its replacement exists, and the length changes with it. If
    // a later colour runs out of memory, the colours already expanded stay valid.
    free(ima->g2.*slot.table);
    ima->g2.*slot.table = table;
    ima->g2.*slot.table_len = Entry_Count(count);
  }
  return 1;
}

// One of the refusing conversions: its own warning, the contact line, 0.
int Not_Converted(HWND ctx, const char* name)
{
  char text[128];
  // The output is bounded by the size of text, so an overlong name would be cut and still end in a
  // NUL.
  snprintf(text, sizeof text, "We encountered a problem in %s conversion!", name);
  return Refuse(ctx, text);
}

int YBR_Refuse(HWND ctx, const char* field, int value)
{
  Util_Message(ctx, Msg_Level_Warning,
               IMAGE_WARNING_INDENT "We encountered a problem in Photometric_YBR_FULL conversion "
                                    "(%s=" STYLE_BLUE "%d" STYLE_BLACK ")!",
               field, value);
  Util_Message(ctx, Msg_Level_Warning, CONTACT_LINE);
  return 0;
}

int Clamp_Byte(double value)
{
  // Truncation comes before the clamp: 254.9 gives 254, -0.5 gives 0 and 433.05 gives 255.
  int v = static_cast<int>(value);  // truncated toward zero
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

uint16_t Photometric_Palette_Lookup(const Brin_Image* ima, int32_t v, uint16_t first, int flag,
                                    uint16_t count, const uint16_t* table, uint32_t table_len)
{
  // Without a table the index itself is the result, cut to 16 bits.
  if (table == nullptr || table_len == 0)
    return static_cast<uint16_t>(v);
  // A table shorter than its descriptor says ends where its entries end.
  int64_t n = Entry_Count(count);
  // The smaller of the declared and the held length bounds every access below. It is at least 1,
  // because a length of 0 has already returned.
  if (n > table_len)
    n = table_len;
  int64_t d;
  // v arrives as raw bits, so the sign is restored here, for the index and for first alike. With
  // signed 8-bit pixels, index 0xF5 is -11 and first 0xFFF0 is -16, which selects entry 5. The
  // difference is 64-bit and cannot overflow.
  if (ima->g2.pix_sign == 0)
    d = static_cast<int64_t>(static_cast<uint16_t>(v)) - first;
  else if (ima->g2.pix_store == 8)
    d = static_cast<int64_t>(static_cast<int8_t>(v)) - static_cast<int8_t>(first);
  else
    d = static_cast<int64_t>(static_cast<int16_t>(v)) - static_cast<int16_t>(first);
  // A nonzero flag passes indices below the first mapped one through unchanged; with 0 they take
  // the first entry.
  if (flag != 0 && d < 0)
    return static_cast<uint16_t>(v);
  // Indices outside the table take its nearest end. With first 10 and 256 entries, index 5 reads
  // entry 0, index 12 entry 2 and index 300 entry 255.
  if (d <= 0)
    return table[0];
  if (d >= n - 1)
    return table[n - 1];
  return table[d];
}

// Expands a segment list into a table of count entries (0 meaning 65536) that the caller frees.
// NULL means only that memory ran out: a malformed list is reported and gives the entries expanded
// so far, the rest staying 0.
uint16_t* Photometric_Segmented_Palette(HWND ctx, const uint16_t* segments, uint32_t length,
                                        uint16_t count)
{
  const uint64_t n = Entry_Count(count);
  uint16_t* table = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
  if (table == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "palette", static_cast<size_t>(n), sizeof(uint16_t));
    return nullptr;
  }
  if (segments == nullptr)
    return table;
  // i is the read position in the segment list and o the number of entries written. Both are
  // 64-bit, so the bound checks that add a 16-bit L to them cannot wrap.
  uint64_t i = 0, o = 0;
  while (i < length) {
    uint16_t opcode = segments[i];
    // Every opcode has its length word; the operands it names must lie in the list too.
    if (opcode <= 2 && i + 1 >= length) {
      Overflow_Warning(ctx);
      return table;
    }
    // An unknown opcode may be the last word of the list, so the word after it is read only for
    // opcodes 0 to 2.
    uint64_t L = opcode <= 2 ? segments[i + 1] : 0;
    if (opcode == 0) {
      // Opcode 0 carries L literal entries after its two leading words. The list 0, 3, 10, 20, 30
      // has i + 2 + L = 5, just its length, and writes 10, 20, 30 before i moves to 5 and the loop
      // ends.
      if (i + 2 + L > length || o + L > n) {
        Overflow_Warning(ctx);
        return table;
      }
      memcpy(table + o, segments + i + 2, static_cast<size_t>(L) * sizeof(uint16_t));
      i += 2 + L;
      o += L;
    } else if (opcode == 1) {
      // A linear segment starts from the entry written before it, table[o - 1], which does not
      // exist while o is 0.
      if (o == 0) {
        Refuse(ctx, "Image Photometric: first segment can not be linear!");
        return table;
      }
      if (i + 3 > length || o + L > n) {
        Overflow_Warning(ctx);
        return table;
      }
      int32_t y1 = segments[i + 2];
      int32_t y0 = table[o - 1];
      i += 3;
      float step = L > 0 ? static_cast<float>(y1 - y0) / static_cast<float>(L) : 0.0f;
      for (uint64_t k = 0; k < L; ++k)
        table[o + k] = static_cast<uint16_t>(y0 + static_cast<int32_t>(static_cast<float>(k) * step));
      o += L;
    } else if (opcode == 2) {
      if (i + 4 > length) {
        Overflow_Warning(ctx);
        return table;
      }
      uint64_t offset = segments[i + 2] + 65536u * static_cast<uint64_t>(segments[i + 3]);
      i += 4;
      // The copied entries must be ones the table has, as must the place they go to.
      if (o + L > n || offset + L > n) {
        Overflow_Warning(ctx);
        return table;
      }
      for (uint64_t k = 0; k < L; ++k)
        table[o + k] = table[offset + k];
      o += L;
    } else {
      // The length of an unknown segment is not known either, so the position of the next one
      // cannot be found and the expansion stops.
      Refuse(ctx, "Image Photometric: error reading segmented palette!");
      return table;
    }
  }
  return table;
}

int Photometric_Palette_Color(HWND ctx, Brin_Image* ima)
{
  Brin_Image_G2& g2 = ima->g2;
  if (g2.pix_plane != 1)
    return Refuse(ctx, "Image Photometric is PALETTE COLOR, but image has more than 1 plane!");
  // Segments are expanded only when all three plain tables are missing; a single plain table is
  // enough to leave them unused.
  if (g2.palette_red == nullptr && g2.palette_grn == nullptr && g2.palette_blu == nullptr) {
    if (g2.palette_seg_red == nullptr && g2.palette_seg_grn == nullptr &&
        g2.palette_seg_blu == nullptr)
      return Refuse(ctx, "Image Photometric is PALETTE COLOR, but no palette is present!");
    if (!Expand_Segments(ctx, ima))
      return 0;
  }
  // Indices of another width cannot be looked up: the pixels stay as read.
  if (g2.pix_store != 8 && g2.pix_store != 16) {
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "Image Photometric is PALETTE COLOR, but pixels have " STYLE_BLUE
                                      "%d" STYLE_BLACK " bits allocated!",
                 g2.pix_store);
    Util_Message(ctx, Msg_Level_Warning, CONTACT_LINE);
    return 0;
  }
  // The shift comes from the file: one outside 0 to 31 would be undefined.
  int shift = static_cast<int>(g2.palette_desc[2]) - 8;
  // The shift brings an entry down to its top 8 bits: 16-bit entries give 8, so 0xABCD becomes
  // 0xAB, and 8-bit entries give 0. The red descriptor sets it for all three colours.
  if (shift < 0 || shift > 31) {
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "Image Photometric is PALETTE COLOR, but palette entries "
                                      "have " STYLE_BLUE "%d" STYLE_BLACK " bits!",
                 g2.palette_desc[2]);
    Util_Message(ctx, Msg_Level_Warning, CONTACT_LINE);
    return 0;
  }
  const uint64_t pixels = Pixel_Count(ima);
  unsigned char* out = New_RGBA(ctx, pixels);
  if (out == nullptr)
    return 0;
  const unsigned width = g2.pix_store / 8;
  // Only whole samples that the record holds are looked up. Missing data make this 0, so the loop
  // never touches a NULL pointer, and pixels beyond it stay zero.
  const uint64_t held = ima->data != nullptr ? ima->data_size / width : 0;
  const unsigned char* in = static_cast<const unsigned char*>(ima->data);
  for (uint64_t p = 0; p < pixels && p < held; ++p) {
    int32_t v;
    if (width == 1) {
      v = in[p];
    } else {
      uint16_t w;
      // The copy avoids a misaligned read and takes the bytes in the host's order, so 16-bit
      // indices must already be in that order.
      memcpy(&w, in + 2 * p, 2);
      v = w;
    }
    int rgb[3];
    for (int c = 0; c < 3; ++c) {
      const Palette_Slot& slot = Palette_Slots[c];
      // The lookup depends on the record's pix_sign and pix_store, which therefore keep describing
      // the indices until the loop is done.
      uint16_t value = Photometric_Palette_Lookup(ima, v, g2.palette_desc[3 * c + 1], 0,
                                                  g2.palette_desc[3 * c], g2.*slot.table,
                                                  g2.*slot.table_len);
      rgb[c] = (value >> shift) & 0xFF;
    }
    Put_RGBA(out + 4 * p, rgb[0], rgb[1], rgb[2]);
  }
  // The new text is allocated before the record is changed: if this fails, out is freed and the
  // record keeps its indices and their layout.
  char* argb = strdup("ARGB");
  if (argb == nullptr) {
    free(out);
    BRIN_STRDUP_ERROR(ctx, "ima->g2.pix_photometric");
    return 0;
  }
  Set_RGBA_Layout(ima, out, pixels);
  g2.pix_size = 8;
  g2.pix_high_bit = 7;
  g2.pix_sign = 0;
  // The old text is released only now that its replacement is in hand; text and code change
  // together so that both name the new colour model.
  free(g2.pix_photometric);
  g2.pix_photometric = argb;
  g2.pix_photometric_code = PHOTO_ARGB;
  return 1;
}

int Photometric_YBR_FULL(HWND ctx, Brin_Image* ima)
{
  // The loop below steps three one-byte samples per pixel, so any other layout is refused before
  // anything is allocated.
  if (ima->g2.pix_plane != 3)
    return YBR_Refuse(ctx, "pix_plane", ima->g2.pix_plane);
  if (ima->g2.pix_store != 8)
    return YBR_Refuse(ctx, "pix_store", ima->g2.pix_store);
  const uint64_t pixels = Pixel_Count(ima);
  unsigned char* out = New_RGBA(ctx, pixels);
  if (out == nullptr)
    return 0;
  const unsigned char* in = static_cast<const unsigned char*>(ima->data);
  // Missing data count as 0 bytes held, which ends the loop before its first read.
  const uint64_t held = in != nullptr ? ima->data_size : 0;
  // The samples arrive interleaved, Y Cb Cr per pixel: planar data were merged when they were
  // read. Every frame is converted; a pixel past the data stays zero.
  for (uint64_t p = 0; p < pixels && 3 * p + 2 < held; ++p) {
    // Cb and Cr are stored with 128 as their zero. Y 100, Cb 128, Cr 228 gives Cr 100 and so R 240
    // (from 240.2), G 28 (from 28.586) and B 100.
    double Y = in[3 * p];
    double Cb = static_cast<double>(in[3 * p + 1]) - 128;
    double Cr = static_cast<double>(in[3 * p + 2]) - 128;
    Put_RGBA(out + 4 * p, Clamp_Byte(Y + 1.402 * Cr), Clamp_Byte(Y - 0.34414 * Cb - 0.71414 * Cr),
             Clamp_Byte(Y + 1.772 * Cb));
  }
  Set_RGBA_Layout(ima, out, pixels);
  // The text matched "YBR_FULL" exactly, so it has room for "ARGB" and its NUL.
  memcpy(ima->g2.pix_photometric, "ARGB", 5);
  ima->g2.pix_photometric_code = PHOTO_ARGB;
  return 1;
}

// This and the refusals after it leave the record unnamed because they do not touch it: the pixels
// stay in their colour model and the result is 0.
int Photometric_HSV(HWND ctx, Brin_Image*) { return Not_Converted(ctx, "Photometric_HSV"); }
int Photometric_CMYK(HWND ctx, Brin_Image*) { return Not_Converted(ctx, "Photometric_CMYK"); }
int Photometric_YBR_FULL_422(HWND ctx, Brin_Image*)
{
  return Not_Converted(ctx, "Photometric_YBR_FULL_422");
}
int Photometric_YBR_PART_422(HWND ctx, Brin_Image*)
{
  return Not_Converted(ctx, "Photometric_YBR_PART_422");
}
int Photometric_YBR_PART_420(HWND ctx, Brin_Image*)
{
  return Not_Converted(ctx, "Photometric_YBR_PART_420");
}
int Photometric_YBR_ICT(HWND ctx, Brin_Image*) { return Not_Converted(ctx, "Photometric_YBR_ICT"); }
int Photometric_YBR_RCT(HWND ctx, Brin_Image*) { return Not_Converted(ctx, "Photometric_YBR_RCT"); }

namespace {

// One row per known colour model, used both to run a conversion and to tell whether a real one
// exists.
struct Model {
  Brin_Photometric code;
  int (*convert)(HWND, Brin_Image*);  // NULL: nothing to do
  bool built;                         // false: the conversion only reports that it cannot
};
// A model missing from this table is treated as unknown. A new conversion needs its row here, with
// built set to true once it really changes pixels.
const Model Models[] = {
    {PHOTO_MONOCHROME1, nullptr, true},
    {PHOTO_MONOCHROME2, nullptr, true},
    {PHOTO_PALETTE_COLOR, Photometric_Palette_Color, true},
    {PHOTO_ARGB, nullptr, true},
    {PHOTO_RGB, nullptr, true},
    {PHOTO_HSV, Photometric_HSV, false},
    {PHOTO_CMYK, Photometric_CMYK, false},
    {PHOTO_YBR_FULL_422, Photometric_YBR_FULL_422, false},
    {PHOTO_YBR_FULL, Photometric_YBR_FULL, true},
    {PHOTO_YBR_PARTIAL_422, Photometric_YBR_PART_422, false},
    {PHOTO_YBR_PARTIAL_420, Photometric_YBR_PART_420, false},
    {PHOTO_YBR_ICT, Photometric_YBR_ICT, false},
    {PHOTO_YBR_RCT, Photometric_YBR_RCT, false},
};

const Model* Model_Of(Brin_Photometric code)
{
  for (const Model& model : Models)
    if (model.code == code)
      return &model;
  return nullptr;
}

}  // namespace

int NEMA_Image_photometric(HWND ctx, Brin_Image* ima)
{
  const Model* model = Model_Of(Brin_Image_Photometric(ima));
  // An unknown model gives 0 without a message, while a known one that needs no conversion gives
  // 1.
  if (model == nullptr)
    return 0;
  if (model->convert == nullptr)
    return 1;
  // In palette index mode the caller gets the indices unconverted, and that counts as success.
  // Comparing the function pointer limits this to the palette row.
  if (model->convert == Photometric_Palette_Color && Image_Palette_Index_Mode() != 0)
    return 1;
  return model->convert(ctx, ima);
}

bool Photometric_Not_Built(Brin_Photometric code)
{
  const Model* model = Model_Of(code);
  // An unknown model gives false here, so false does not prove that a conversion exists.
  return model != nullptr && !model->built;
}
