#include "bit_writer.h"
#include "capture_hook.h"
#include "dicom_writer.h"
#include "test_lossless_support.h"

#include <gtest/gtest.h>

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

Bytes Lossless_Encode(const Samples& samples, int w, int h, const Encoder_Options& o)
{
  const int nc = o.components;
  Bytes out = {0xFF, 0xD8};
  // SOF3
  out.insert(out.end(), {0xFF, 0xC3});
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
  for (int c = 0; c < nc; ++c)
    out.insert(out.end(), {static_cast<uint8_t>(c + 1), static_cast<uint8_t>(o.ge_tables ? 0x10 : 0x00)});
  out.insert(out.end(), {static_cast<uint8_t>(o.predictor), 0x00, 0x00});

  Code codes[17];
  Canonical_Codes(codes);
  Bit_Writer bits(Bit_Writer::Jpeg_Stuffing);
  const int32_t initial = 1 << (o.bits - 1);
  int interval_start_row = 0, mcu = 0, restart_count = 0;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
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
        int32_t a = x > 0 ? at(x - 1, r) : 0;
        int32_t b = row_in > 0 ? at(x, r - 1) : 0;
        int32_t cc = x > 0 && row_in > 0 ? at(x - 1, r - 1) : 0;
        int selection = x == 0 && row_in == 0 ? 0 : x == 0 ? (o.ge_tables ? 1 : 2) : row_in == 0 ? 1 : o.predictor;
        if (o.signed_predict && selection >= 5) {
          a = static_cast<int16_t>(a);
          b = static_cast<int16_t>(b);
          cc = static_cast<int16_t>(cc);
        }
        int32_t px = selection == 0 ? initial : Lossless_Prediction(selection, a, b, cc);
        int32_t sample = at(x, r);
        int32_t d = (o.ge_tables ? px - sample : sample - px) & 0xFFFF;
        if (d > 32768)
          d -= 65536;
        int s = 0;
        for (int32_t m = d < 0 ? -d : d; m != 0; m >>= 1)
          ++s;
        bits.put(codes[s].code, codes[s].length);
        if (s == 16) {
          if (o.diff16_extra)
            bits.put(0x8000, 16);
        } else if (s > 0) {
          bits.put(static_cast<uint32_t>(d < 0 ? d - 1 : d) & ((1u << s) - 1), s);
        }
      }
    }
  bits.pad_with_ones();
  out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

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
  static const uint8_t tag[4] = {0xE0, 0x7F, 0x10, 0x00};
  for (size_t i = file.size() >= 12 ? file.size() - 12 : 0; i-- > 0;)
    if (memcmp(&file[i], tag, 4) == 0 && (file[i + 4] == 'O') && file[i + 6] == 0 && file[i + 7] == 0)
      return i;
  return std::string::npos;
}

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
  w.u16(0x0028, 0x0102, static_cast<uint16_t>(image.bits_stored - 1));
  w.u16(0x0028, 0x0103, image.is_signed ? 1 : 0);
  return w;
}

}  // namespace

Bytes Dicom_File(const Dicom_Image& image)
{
  Dicom_Writer w = Image_Data_Set(image);
  Bytes pixels = image.pixels;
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

Bytes Dicom_Encapsulated_Stream(const Bytes& file)
{
  size_t at = Find_Pixel_Data(file);
  if (at == std::string::npos || LE32(file, at + 8) != 0xFFFFFFFFu)
    return {};
  size_t p = at + 12;
  Bytes stream;
  bool first = true;
  while (p + 8 <= file.size() && LE32(file, p) == 0xE000FFFEu) {
    uint32_t length = LE32(file, p + 4);
    if (p + 8 + length > file.size())
      return {};
    if (!first)
      stream.insert(stream.end(), file.begin() + static_cast<long>(p + 8),
                    file.begin() + static_cast<long>(p + 8 + length));
    first = false;
    p += 8 + length;
  }
  return stream;
}

Bytes Dicom_Native_Pixels(const Bytes& file)
{
  size_t at = Find_Pixel_Data(file);
  if (at == std::string::npos)
    return {};
  uint32_t length = LE32(file, at + 8);
  if (length == 0xFFFFFFFFu || at + 12 + length > file.size())
    return {};
  return Bytes(file.begin() + static_cast<long>(at + 12), file.begin() + static_cast<long>(at + 12 + length));
}

// ---- files, tools, images ------------------------------------------------------------------

Samples Synthetic(int w, int h, int components, int bits, int seed)
{
  Samples s(static_cast<size_t>(w) * h * components);
  const uint32_t top = (1u << bits) - 1;
  uint32_t noise = 2463534242u + static_cast<uint32_t>(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        double v = (x * 3.0 + y * 2.0 + c * 7.0) / (w * 3.0 + h * 2.0 + 14.0) * 0.8 * top;
        if (((x / 8) + (y / 8)) % 2 == 0)
          v += top * 0.15;
        v += static_cast<double>(noise % 64) / 64.0 * top * 0.04;
        s[(static_cast<size_t>(y) * w + x) * components + c] = static_cast<uint16_t>(v > top ? top : v);
      }
  return s;
}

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

Bytes Peer_Lossless_Stream(const Samples& samples, int w, int h, int bits, const std::string& encoder)
{
  Temp_Dir dir;
  Dicom_Image image;
  image.width = w;
  image.height = h;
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

// ---- messages ------------------------------------------------------------------------------

void Capture_Warnings_And_Notes()
{
  Capture_Start();
  Msg_Level_Warning = MSG_WARNING;
  Msg_Level_Retired = MSG_WARNING;
}

}  // namespace lossless_test
