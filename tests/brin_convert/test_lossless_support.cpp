/*
 * Builds the inputs and reference results of lossless JPEG tests. Sample arrays come from the
 * picture generators, are coded into JPEG streams by a small encoder here or by command-line
 * tools, and are wrapped as native or encapsulated DICOM files. The readers take those files apart
 * again, so a stream or pixel block made by a tool can be compared with the converter's own
 * result. Samples are interleaved by pixel in row order, and multi-byte values go little-endian
 * into DICOM but big-endian into JPEG segments. A failing tool or an unreadable file gives an
 * empty result rather than an error.
 */
#include "bit_writer.h"
#include "capture_hook.h"
#include "dicom_writer.h"
#include "test_lossless_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conv_header_copy.h"
#include "conv_image.h"
#include "lossless_model.h"
#include "utility_message.h"

namespace lossless_test {

// ---- the encoder ---------------------------------------------------------------------------

namespace {

// Code lengths of the size categories 0 to 16: canonical codes, counts per length below.
const uint8_t Counts[17] = {0, 0, 0, 6, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};

struct Code {
  uint16_t code;
  uint8_t length;
};

// Numbers the codes in rising order and appends a zero bit at each step to the next length; the
// array index is the size category. Categories 0 to 5 get 000 to 101, then 6 shifts to 12, so
// category 6 is 1100, and category 16 ends at 11111110. The order must match the symbols 0 to 16
// written to the DHT segment, or a decoder would assign other categories.
void Canonical_Codes(Code codes[17])
{
  uint16_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < Counts[length]; ++i)
      codes[k++] = Code{code++, static_cast<uint8_t>(length)};
    code <<= 1;
  }
}

}  // namespace

// Writes the headers first and then one interleaved scan, coding each sample as a Huffman code for
// the size of its prediction error plus the bits of that error. The options must change header and
// scan together: the restart interval, for example, is both declared in DRI and obeyed in the
// pixel loop.
Bytes Lossless_Encode(const Samples& samples, int w, int h, const Encoder_Options& o)
{
  const int nc = o.components;
  Bytes out = {0xFF, 0xD8};
  // SOF3
  out.insert(out.end(), {0xFF, 0xC3});
  // A segment length counts its own two bytes but not the marker: 11 for one component, 17 for
  // three.
  Put_Big_Endian_16(out, 8 + 3 * nc);
  out.push_back(static_cast<uint8_t>(o.bits));
  Put_Big_Endian_16(out, h);
  Put_Big_Endian_16(out, w);
  out.push_back(static_cast<uint8_t>(nc));
  for (int c = 0; c < nc; ++c)
    out.insert(out.end(), {static_cast<uint8_t>(c + 1), 0x11, 0x00});
  // DHT: one DC table 0 of the 17 size categories (and, when asked, a second one behind it)
  int tables = o.two_tables ? 2 : 1;
  out.insert(out.end(), {0xFF, 0xC4});
  // A table takes one class and identifier byte, 16 counts and 17 symbols, hence 17 + 17. The
  // second table's counts, 2 and 15, also add up to 17, so the same length holds for it.
  Put_Big_Endian_16(out, 2 + tables * (17 + 17));
  for (int t = 0; t < tables; ++t) {
    out.push_back(static_cast<uint8_t>(t));
    for (int l = 1; l <= 16; ++l)
      out.push_back(t == 0 ? Counts[l] : (l == 1 ? 2 : (l == 16 ? 15 : 0)));
    for (int v = 0; v <= 16; ++v)
      out.push_back(static_cast<uint8_t>(v));
  }
  if (o.restart != 0) {
    out.insert(out.end(), {0xFF, 0xDD, 0x00, 0x04});
    Put_Big_Endian_16(out, o.restart);
  }
  // SOS
  out.insert(out.end(), {0xFF, 0xDA});
  Put_Big_Endian_16(out, 6 + 2 * nc);
  out.push_back(static_cast<uint8_t>(nc));
  // The high half of the second byte selects the DC table. The scan below is written with the
  // codes of table 0 whichever table is selected here.
  for (int c = 0; c < nc; ++c)
    out.insert(out.end(), {static_cast<uint8_t>(c + 1), static_cast<uint8_t>(o.ge_tables ? 0x10 : 0x00)});
  // In a lossless scan the first of these bytes holds the predictor. The last one leaves the point
  // transform at 0, so samples are coded at full precision.
  out.insert(out.end(), {static_cast<uint8_t>(o.predictor), 0x00, 0x00});

  Code codes[17];
  Canonical_Codes(codes);
  Bit_Writer bits(Bit_Writer::Jpeg_Stuffing);
  // The prediction for the very first sample is half the range, for example 2048 at 12 bits.
  const int32_t initial = 1 << (o.bits - 1);
  int interval_start_row = 0, mcu = 0, restart_count = 0;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      // The test comes before a pixel is coded, so no marker follows the last pixel. The interval
      // has to be a multiple of w: the prediction restarts from the initial value only where x is
      // 0. Markers cycle through D0 to D7.
      if (o.restart != 0 && mcu == o.restart) {
        bits.pad_with_ones().raw({0xFF, static_cast<uint8_t>(0xD0 + (restart_count & 7))});
        ++restart_count;
        mcu = 0;
        interval_start_row = r;
      }
      ++mcu;
      int row_in = r - interval_start_row;
      for (int c = 0; c < nc; ++c) {
        auto at = [&](int xx, int yy) -> int32_t {
          return samples[(static_cast<size_t>(yy) * w + xx) * nc + c];
        };
        // Neighbours outside the picture, or above the start of the restart interval, are not read
        // and count as 0.
        int32_t a = x > 0 ? at(x - 1, r) : 0;
        int32_t b = row_in > 0 ? at(x, r - 1) : 0;
        int32_t cc = x > 0 && row_in > 0 ? at(x - 1, r - 1) : 0;
        // The chosen predictor needs all three neighbours, so the edges use fixed ones: the
        // initial value at the start of an interval, the left sample along its first row, the
        // sample above down the first column. With ge_tables the first column takes predictor 1
        // instead, where a is 0.
        int selection = x == 0 && row_in == 0 ? 0 : x == 0 ? (o.ge_tables ? 1 : 2) : row_in == 0 ? 1 : o.predictor;
        // Signedness matters only from predictor 5 on, because these halve a value. With predictor
        // 7, a = 65535 and b = 1 average to 32768 unsigned, but to 0 when a is read as -1. The
        // others give the same result modulo 65536.
        if (o.signed_predict && selection >= 5) {
          a = static_cast<int16_t>(a);
          b = static_cast<int16_t>(b);
          cc = static_cast<int16_t>(cc);
        }
        int32_t px = selection == 0 ? initial : Lossless_Prediction(selection, a, b, cc);
        int32_t sample = at(x, r);
        // Errors are taken modulo 65536 and brought into -32767 to 32768. A step from 65535 to 0
        // is -65535, which becomes 1. With ge_tables the sign is reversed.
        int32_t d = (o.ge_tables ? px - sample : sample - px) & 0xFFFF;
        if (d > 32768)
          d -= 65536;
        // The size category is the bit count of the magnitude: 0 for 0, 3 for 5, 16 for 32768
        // alone.
        int s = 0;
        for (int32_t m = d < 0 ? -d : d; m != 0; m >>= 1)
          ++s;
        bits.put(codes[s].code, codes[s].length);
        // Category 16 has a single value, so the standard form needs no further bits; diff16_extra
        // writes 16 anyway.
        if (s == 16) {
          if (o.diff16_extra)
            bits.put(0x8000, 16);
        } else if (s > 0) {
          // A negative error is stored as d - 1 in its low s bits, which makes the top bit 0. For
          // s = 2, 3 gives 11, -3 gives 00 and -2 gives 01.
          bits.put(static_cast<uint32_t>(d < 0 ? d - 1 : d) & ((1u << s) - 1), s);
        }
      }
    }
  bits.pad_with_ones();
  out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Compares byte pairs without walking the segments, so a pair inside a segment's payload matches
// too. The result is the position of the FF byte, or npos.
size_t Find_Marker(const Bytes& stream, uint8_t code, size_t from)
{
  for (size_t i = from; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == code)
      return i;
  return std::string::npos;
}

// ---- DICOM ---------------------------------------------------------------------------------

namespace {

// The value bytes that follow the element header of tag (group, element) with an explicit VR.
size_t Find_Pixel_Data(const Bytes& file)
{
  // The offset returned is that of the tag itself; callers find the 32-bit length 8 bytes on and
  // the value 12 bytes on. The search runs backwards, so the last match in the file wins.
  static const uint8_t tag[4] = {0xE0, 0x7F, 0x10, 0x00};
  for (size_t i = file.size() >= 12 ? file.size() - 12 : 0; i-- > 0;)
    if (memcmp(&file[i], tag, 4) == 0 && (file[i + 4] == 'O') && file[i + 6] == 0 && file[i + 7] == 0)
      return i;
  return std::string::npos;
}

// The top byte is widened before the shift, since a set bit 31 would not fit an int. The caller
// makes sure that four bytes are there.
uint32_t LE32(const Bytes& b, size_t at)
{
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

namespace {

const char* const Sop_Class = "1.2.840.10008.5.1.4.1.1.7";
const char* const Instance = "1.2.826.0.1.3680043.2.1143.99.1";

// The data set of the image up to its pixel data.
Dicom_Writer Image_Data_Set(const Dicom_Image& image)
{
  // Elements are added in ascending tag order, as DICOM requires, and the pixel data element that
  // the callers append has the highest tag.
  const std::string sop_class = Sop_Class;
  const std::string instance = Instance;
  bool colour = image.samples_per_pixel == 3;
  Dicom_Writer w;
  w.text(0x0008, 0x0016, "UI", sop_class).text(0x0008, 0x0018, "UI", instance);
  w.text(0x0008, 0x0060, "CS", "OT");
  if (!image.description.empty())
    w.text(0x0008, 0x1030, "LO", image.description);
  w.text(0x0010, 0x0010, "PN", "Test^Lossless");
  w.text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1143.99.2");
  w.text(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1143.99.3");
  w.u16(0x0028, 0x0002, static_cast<uint16_t>(image.samples_per_pixel));
  w.text(0x0028, 0x0004, "CS", colour ? "RGB" : "MONOCHROME2");
  if (colour)
    w.u16(0x0028, 0x0006, 0);
  if (image.frames > 1)
    w.text(0x0028, 0x0008, "IS", std::to_string(image.frames));
  w.u16(0x0028, 0x0010, static_cast<uint16_t>(image.height));
  w.u16(0x0028, 0x0011, static_cast<uint16_t>(image.width));
  w.u16(0x0028, 0x0100, static_cast<uint16_t>(image.bits_allocated));
  w.u16(0x0028, 0x0101, static_cast<uint16_t>(image.bits_stored));
  // The high bit is counted from 0, so 12 stored bits give 11.
  w.u16(0x0028, 0x0102, static_cast<uint16_t>(image.bits_stored - 1));
  w.u16(0x0028, 0x0103, image.is_signed ? 1 : 0);
  return w;
}

}  // namespace

Bytes Dicom_File(const Dicom_Image& image)
{
  Dicom_Writer w = Image_Data_Set(image);
  Bytes pixels = image.pixels;
  // DICOM values have even length: nine 8-bit pixels are stored as ten bytes, and
  // Dicom_Native_Pixels hands back the padding too.
  if (pixels.size() % 2 != 0)
    pixels.push_back(0);
  w.element(0x7FE0, 0x0010, image.bits_allocated > 8 ? "OW" : "OB", pixels);
  std::string file = Dicom_Part10_File(w, "1.2.840.10008.1.2.1", Sop_Class, Instance);
  return Bytes(file.begin(), file.end());
}

Bytes Dicom_Encapsulated_File(const Dicom_Image& image, const Bytes& stream, const std::string& transfer_syntax)
{
  return Dicom_Encapsulated_Frames(image, {stream}, transfer_syntax);
}

// The pixel data has undefined length and holds an empty offset table, one item per stream and a
// closing delimiter. The pixels of the image are not used, only its description. Odd streams gain
// a zero byte, which stays on when the fragments are read back.
Bytes Dicom_Encapsulated_Frames(const Dicom_Image& image, const std::vector<Bytes>& streams,
                                const std::string& transfer_syntax)
{
  Dicom_Writer w = Image_Data_Set(image);
  w.element(0x7FE0, 0x0010, "OB", Bytes{}, Dicom_Writer::UNDEFINED_LENGTH);
  w.item(0);
  for (const Bytes& stream : streams) {
    Bytes fragment = stream;
    if (fragment.size() % 2 != 0)
      fragment.push_back(0);
    w.item(static_cast<uint32_t>(fragment.size())).raw(fragment.data(), fragment.size());
  }
  w.sequence_end();
  std::string file = Dicom_Part10_File(w, transfer_syntax, Sop_Class, Instance);
  return Bytes(file.begin(), file.end());
}

std::vector<Bytes> Dicom_Encapsulated_Fragments(const Bytes& file)
{
  size_t at = Find_Pixel_Data(file);
  if (at == std::string::npos || LE32(file, at + 8) != 0xFFFFFFFFu)
    return {};
  size_t p = at + 12;
  std::vector<Bytes> fragments;
  bool offset_table = true;
  // The item tag (FFFE,E000) reads as E000FFFE because its group comes first in the file. The
  // sequence delimiter differs and ends the loop. An item reaching past the end of the file
  // discards everything collected so far.
  while (p + 8 <= file.size() && LE32(file, p) == 0xE000FFFEu) {
    uint32_t length = LE32(file, p + 4);
    if (p + 8 + length > file.size())
      return {};
    if (!offset_table)
      fragments.emplace_back(file.begin() + static_cast<long>(p + 8), file.begin() + static_cast<long>(p + 8 + length));
    // The first item is the offset table, empty or not, and is never returned as a fragment.
    offset_table = false;
    p += 8 + length;
  }
  return fragments;
}

// Joins the fragments without a separator, so the result is a single JPEG stream only when the
// file holds one frame.
Bytes Dicom_Encapsulated_Stream(const Bytes& file)
{
  Bytes stream;
  for (const Bytes& fragment : Dicom_Encapsulated_Fragments(file))
    stream.insert(stream.end(), fragment.begin(), fragment.end());
  return stream;
}

Bytes Dicom_Native_Pixels(const Bytes& file)
{
  size_t at = Find_Pixel_Data(file);
  if (at == std::string::npos)
    return {};
  uint32_t length = LE32(file, at + 8);
  // An undefined length means encapsulated data, which this reader leaves to
  // Dicom_Encapsulated_Fragments.
  if (length == 0xFFFFFFFFu || at + 12 + length > file.size())
    return {};
  return Bytes(file.begin() + static_cast<long>(at + 12), file.begin() + static_cast<long>(at + 12 + length));
}

// ---- files, tools, images ------------------------------------------------------------------

Samples Synthetic(int w, int h, int components, int bits, int seed)
{
  Samples s(static_cast<size_t>(w) * h * components);
  const uint32_t top = (1u << bits) - 1;
  // The generator must not start at 0, as a xorshift state of 0 stays 0. Equal seeds give equal
  // pictures.
  uint32_t noise = 2463534242u + static_cast<uint32_t>(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // The gradient reaches at most about 0.8 of the range for up to three components;
        // alternate 8 by 8 blocks add 0.15 and noise less than 0.04, which leaves the clamp below
        // as a guard.
        double v = (x * 3.0 + y * 2.0 + c * 7.0) / (w * 3.0 + h * 2.0 + 14.0) * 0.8 * top;
        if (((x / 8) + (y / 8)) % 2 == 0)
          v += top * 0.15;
        v += static_cast<double>(noise % 64) / 64.0 * top * 0.04;
        s[(static_cast<size_t>(y) * w + x) * components + c] = static_cast<uint16_t>(v > top ? top : v);
      }
  return s;
}

// Low byte first, as the little-endian DICOM files need. Up to 8 bits only the low byte is kept.
Bytes To_Bytes(const Samples& samples, int bits)
{
  Bytes b;
  for (uint16_t v : samples) {
    b.push_back(static_cast<uint8_t>(v));
    if (bits > 8)
      b.push_back(static_cast<uint8_t>(v >> 8));
  }
  return b;
}

// The file must already be written, because its size is taken here. The path is copied, so the
// caller's string may go away.
Brin_Image* File_Record(const std::string& path, uint16_t format)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  EXPECT_NE(ima, nullptr);
  ima->input = strdup(path.c_str());
  ima->input_type = INPUT_FILE;
  ima->file_size = static_cast<uint32_t>(Read_Test_Bytes(path).size());
  ima->format = format;
  return ima;
}

Brin_Image* Memory_Record(const Bytes& block, uint16_t format)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  EXPECT_NE(ima, nullptr);
  // The record points into the caller's block, which must therefore outlive it and not be resized
  // meanwhile.
  ima->input = reinterpret_cast<char*>(const_cast<uint8_t*>(block.data()));
  ima->input_type = INPUT_MEMORY;
  ima->file_size = static_cast<uint32_t>(block.size());
  ima->format = format;
  return ima;
}

void Free_Record(Brin_Image* ima)
{
  Brin_Image_Free_Header(nullptr, ima);
}

// The header declares a maximum of 255 and only low bytes are written, so samples have to fit 8
// bits.
void Write_PNM(const std::string& path, const Samples& samples, int w, int h, int components)
{
  std::string head = (components == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes b(head.begin(), head.end());
  for (uint16_t v : samples)
    b.push_back(static_cast<uint8_t>(v));
  Write_Test_File(path, b);
}

Bytes Dcmcjpeg_Lossless_Stream(const Samples& samples, int w, int h, int bits)
{
  return Peer_Lossless_Stream(samples, w, h, bits, "dcmcjpeg +el");
}

// The encoder string is the start of a command line, options included, to which the input and
// output paths are added. An empty result means that the command failed or that no encapsulated
// stream was found.
Bytes Peer_Lossless_Stream(const Samples& samples, int w, int h, int bits, const std::string& encoder)
{
  Temp_Dir dir;
  Dicom_Image image;
  image.width = w;
  image.height = h;
  // This has to change at the same depth as To_Bytes, which writes two bytes per sample above 8
  // bits.
  image.bits_allocated = bits > 8 ? 16 : 8;
  image.bits_stored = bits;
  image.pixels = To_Bytes(samples, bits);
  Write_Test_File(dir.file("in.dcm"), Dicom_File(image));
  if (!Command_Succeeds(encoder + " " + dir.file("in.dcm") + " " + dir.file("jpeg.dcm")))
    return {};
  return Dicom_Encapsulated_Stream(Read_Test_Bytes(dir.file("jpeg.dcm")));
}

Bytes Cjpeg_Stream(const Samples& samples, int w, int h)
{
  Temp_Dir dir;
  Write_PNM(dir.file("a.pgm"), samples, w, h, 1);
  if (!Command_Succeeds("cjpeg -outfile " + dir.file("a.jpg") + " " + dir.file("a.pgm")))
    return {};
  return Read_Test_Bytes(dir.file("a.jpg"));
}

// Encodes all frames as one multi-frame file and has dcmdjpeg decode it again, giving both the
// streams and the reference samples. The bit depth is left at the defaults of Dicom_Image, which
// must describe the two-byte samples written here.
Peer_Frames Peer_Lossless_Frames(const std::vector<Samples>& frames, int w, int h, const std::string& encoder)
{
  Temp_Dir dir;
  Dicom_Image image;
  image.width = w;
  image.height = h;
  image.frames = static_cast<int>(frames.size());
  for (const Samples& frame : frames) {
    const Bytes bytes = To_Bytes(frame, 16);
    image.pixels.insert(image.pixels.end(), bytes.begin(), bytes.end());
  }
  Write_Test_File(dir.file("in.dcm"), Dicom_File(image));
  if (!Command_Succeeds(encoder + " " + dir.file("in.dcm") + " " + dir.file("jpeg.dcm")) ||
      !Command_Succeeds("dcmdjpeg " + dir.file("jpeg.dcm") + " " + dir.file("out.dcm")))
    return {};
  Peer_Frames peer;
  peer.streams = Dicom_Encapsulated_Fragments(Read_Test_Bytes(dir.file("jpeg.dcm")));
  const Bytes decoded = Dicom_Native_Pixels(Read_Test_Bytes(dir.file("out.dcm")));
  const size_t count = static_cast<size_t>(w) * h;
  // The size test stops before an incomplete frame, so the copy stays inside the decoded data.
  // Copying bytes straight into 16-bit samples relies on a little-endian host.
  for (size_t k = 0; k < frames.size() && (k + 1) * count * 2 <= decoded.size(); ++k) {
    Samples samples(count);
    memcpy(samples.data(), decoded.data() + k * count * 2, count * 2);
    peer.dcmdjpeg.push_back(samples);
  }
  // Stream k must belong to frame k. An encoder that splits a frame into several fragments gives
  // more streams than frames, and the whole result is dropped.
  if (peer.streams.size() != frames.size() || peer.dcmdjpeg.size() != frames.size())
    return {};
  return peer;
}

// ---- pictures over the whole 16-bit range -----------------------------------------------------

Samples Full_Range_Ramp(int w, int h, int bits, Ramp_Axis axis, bool falling, bool floored)
{
  // 64 bits are needed because the product of position and top value outgrows 32 bits on long
  // ramps.
  const int64_t top = (int64_t{1} << bits) - 1;
  const int64_t span = axis == Ramp_Axis::Rows ? w - 1 : axis == Ramp_Axis::Columns ? h - 1 : w + h - 2;
  // A picture one pixel long on its axis has span 0; dividing by 1 instead gives 0, or the top
  // value when falling.
  const int64_t steps = span > 0 ? span : 1;
  Samples s(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int64_t at = axis == Ramp_Axis::Rows ? x : axis == Ramp_Axis::Columns ? y : x + y;
      // Adding half the divisor rounds to nearest. With w = 3 and 8 bits the middle of a row is
      // (255 + 1) / 2 = 128, or 127 when floored.
      s[static_cast<size_t>(y) * w + x] =
          static_cast<uint16_t>(((falling ? steps - at : at) * top + (floored ? 0 : steps / 2)) / steps);
    }
  return s;
}

namespace {

// Full-range noise of a xorshift generator: the high half of each state.
Samples Noise(int w, int h, uint32_t seed)
{
  Samples s(static_cast<size_t>(w) * h);
  uint32_t state = 2463534242u + seed;
  for (uint16_t& v : s) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    v = static_cast<uint16_t>(state >> 16);
  }
  return s;
}

// A CT-like slice in Hounsfield units: air, a body of soft tissue with a ring of bone, a little
// noise; where outside is not 0, the circle of the field of view holds that padding and a spot
// of metal at 65535 lies in the body. Stored as offset + the value, modulo 65536.
Samples CT_Slice(int w, int h, int offset, bool padded)
{
  const Samples noise = Noise(w, h, 3);
  Samples s(static_cast<size_t>(w) * h);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      // The distance is scaled to the half width and half height, so it is about 1 at the middle
      // of each edge and passes 1 towards the corners.
      const double r = std::hypot((x - cx) / (w / 2.0), (y - cy) / (h / 2.0));
      int v = (r < 0.9 ? 40 : -1000) + (r > 0.7 && r < 0.8 ? 1460 : 0) + noise[i] % 41 - 20;
      // With offset 0, air at -1000 wraps to 64536; with 32768 it becomes 31768, which keeps the
      // order of the values when read as unsigned.
      v = (v + offset) & 0xFFFF;
      if (padded && r > 1.0)
        v = 0;
      // The metal comes last, so it replaces both tissue and padding where they overlap.
      if (padded && std::hypot(x - cx - w / 5.0, y - cy) < std::max(w, h) / 12.0)
        v = 65535;
      s[i] = static_cast<uint16_t>(v);
    }
  return s;
}

// The block size must be at least 1, since coordinates are divided by it.
Samples Checker(int w, int h, uint16_t low, uint16_t high, int block)
{
  Samples s(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s[static_cast<size_t>(y) * w + x] = (x / block + y / block) % 2 == 0 ? low : high;
  return s;
}

}  // namespace

// The pictures depend only on w and h, as the noise seeds are fixed, so a failure under one name
// can be repeated.
std::vector<Named_Picture> Full_Range_Pictures(int w, int h)
{
  std::vector<Named_Picture> pictures;
  const struct {
    const char* name;
    Ramp_Axis axis;
  } axes[] = {{"rows", Ramp_Axis::Rows}, {"columns", Ramp_Axis::Columns}, {"diagonal", Ramp_Axis::Diagonal}};
  for (const auto& a : axes) {
    pictures.push_back({std::string("ramp_") + a.name, Full_Range_Ramp(w, h, 16, a.axis, false)});
    pictures.push_back({std::string("falling_") + a.name, Full_Range_Ramp(w, h, 16, a.axis, true)});
  }
  pictures.push_back({"noise", Noise(w, h, 7)});
  Samples noisy = Full_Range_Ramp(w, h, 16, Ramp_Axis::Diagonal, false);
  const Samples noise = Noise(w, h, 5);
  // The noise spans -1024 to 1024. The sum is clamped as an int, since narrowing it first would
  // wrap values near 65535 round to near 0.
  for (size_t i = 0; i < noisy.size(); ++i)
    noisy[i] = static_cast<uint16_t>(std::clamp(noisy[i] + noise[i] % 2049 - 1024, 0, 65535));
  pictures.push_back({"noisy_diagonal", noisy});
  pictures.push_back({"ct_signed", CT_Slice(w, h, 0, false)});
  pictures.push_back({"ct_offset_padded", CT_Slice(w, h, 32768, true)});
  pictures.push_back({"checker_pixels", Checker(w, h, 0, 65535, 1)});
  pictures.push_back({"checker_blocks", Checker(w, h, 0, 65535, 3)});
  // These two values are neighbours as unsigned numbers but the opposite extremes, 32767 and
  // -32768, when read as signed.
  pictures.push_back({"checker_middle", Checker(w, h, 32767, 32768, 2)});
  for (const int v : {0, 32768, 65535})
    pictures.push_back({"constant_" + std::to_string(v), Samples(static_cast<size_t>(w) * h, static_cast<uint16_t>(v))});
  return pictures;
}

// ---- messages ------------------------------------------------------------------------------

void Capture_Warnings_And_Notes()
{
  // Both message levels are globals and keep these values after the call.
  Capture_Start();
  Msg_Level_Warning = MSG_WARNING;
  Msg_Level_Retired = MSG_WARNING;
}

}  // namespace lossless_test
