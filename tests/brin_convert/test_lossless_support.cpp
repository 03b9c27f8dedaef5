#include "test_lossless_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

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

class Bit_Writer {
 public:
  explicit Bit_Writer(Bytes& out) : out_(out) {}
  void Put(uint32_t value, int bits)
  {
    for (int i = bits - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((value >> i) & 1));
      if (++count_ == 8)
        Flush_Byte();
    }
  }
  // Pads the last byte with 1 bits.
  void Align()
  {
    while (count_ != 0)
      Put(1, 1);
  }

 private:
  void Flush_Byte()
  {
    out_.push_back(byte_);
    if (byte_ == 0xFF)
      out_.push_back(0x00);
    byte_ = 0;
    count_ = 0;
  }
  Bytes& out_;
  uint8_t byte_ = 0;
  int count_ = 0;
};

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
  Bit_Writer bits(out);
  const int32_t initial = 1 << (o.bits - 1);
  int interval_start_row = 0, mcu = 0, restart_count = 0;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      if (o.restart != 0 && mcu == o.restart) {
        bits.Align();
        out.insert(out.end(), {0xFF, static_cast<uint8_t>(0xD0 + (restart_count & 7))});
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
        bits.Put(codes[s].code, codes[s].length);
        if (s == 16) {
          if (o.diff16_extra)
            bits.Put(0x8000, 16);
        } else if (s > 0) {
          bits.Put(static_cast<uint32_t>(d < 0 ? d - 1 : d) & ((1u << s) - 1), s);
        }
      }
    }
  bits.Align();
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

void Put_LE16(Bytes& out, unsigned v)
{
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put_LE32(Bytes& out, uint32_t v)
{
  Put_LE16(out, v & 0xFFFF);
  Put_LE16(out, v >> 16);
}

void Element(Bytes& out, unsigned group, unsigned element, const char* vr, const Bytes& value)
{
  Put_LE16(out, group);
  Put_LE16(out, element);
  out.push_back(static_cast<uint8_t>(vr[0]));
  out.push_back(static_cast<uint8_t>(vr[1]));
  bool long_form = strcmp(vr, "OB") == 0 || strcmp(vr, "OW") == 0;
  if (long_form) {
    Put_LE16(out, 0);
    Put_LE32(out, static_cast<uint32_t>(value.size()));
  } else {
    Put_LE16(out, static_cast<unsigned>(value.size()));
  }
  out.insert(out.end(), value.begin(), value.end());
}

Bytes Text(const std::string& s, char pad)
{
  Bytes b(s.begin(), s.end());
  if (b.size() % 2 != 0)
    b.push_back(static_cast<uint8_t>(pad));
  return b;
}

Bytes US(unsigned v)
{
  Bytes b;
  Put_LE16(b, v);
  return b;
}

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

Bytes Dicom_File(const Dicom_Image& image)
{
  const std::string sop_class = "1.2.840.10008.5.1.4.1.1.7";
  const std::string instance = "1.2.826.0.1.3680043.2.1143.99.1";
  Bytes meta;
  Element(meta, 0x0002, 0x0001, "OB", Bytes{0x00, 0x01});
  Element(meta, 0x0002, 0x0002, "UI", Text(sop_class, '\0'));
  Element(meta, 0x0002, 0x0003, "UI", Text(instance, '\0'));
  Element(meta, 0x0002, 0x0010, "UI", Text("1.2.840.10008.1.2.1", '\0'));
  Element(meta, 0x0002, 0x0012, "UI", Text("1.2.826.0.1.3680043.2.1143.99", '\0'));
  Bytes out(128, 0);
  out.insert(out.end(), {'D', 'I', 'C', 'M'});
  Bytes length;
  Put_LE32(length, static_cast<uint32_t>(meta.size()));
  Element(out, 0x0002, 0x0000, "UL", length);
  out.insert(out.end(), meta.begin(), meta.end());
  bool colour = image.samples_per_pixel == 3;
  Element(out, 0x0008, 0x0016, "UI", Text(sop_class, '\0'));
  Element(out, 0x0008, 0x0018, "UI", Text(instance, '\0'));
  Element(out, 0x0008, 0x0060, "CS", Text("OT", ' '));
  Element(out, 0x0010, 0x0010, "PN", Text("Test^Lossless", ' '));
  Element(out, 0x0020, 0x000D, "UI", Text("1.2.826.0.1.3680043.2.1143.99.2", '\0'));
  Element(out, 0x0020, 0x000E, "UI", Text("1.2.826.0.1.3680043.2.1143.99.3", '\0'));
  Element(out, 0x0028, 0x0002, "US", US(static_cast<unsigned>(image.samples_per_pixel)));
  Element(out, 0x0028, 0x0004, "CS", Text(colour ? "RGB" : "MONOCHROME2", ' '));
  if (colour)
    Element(out, 0x0028, 0x0006, "US", US(0));
  Element(out, 0x0028, 0x0010, "US", US(static_cast<unsigned>(image.height)));
  Element(out, 0x0028, 0x0011, "US", US(static_cast<unsigned>(image.width)));
  Element(out, 0x0028, 0x0100, "US", US(static_cast<unsigned>(image.bits_allocated)));
  Element(out, 0x0028, 0x0101, "US", US(static_cast<unsigned>(image.bits_stored)));
  Element(out, 0x0028, 0x0102, "US", US(static_cast<unsigned>(image.bits_stored - 1)));
  Element(out, 0x0028, 0x0103, "US", US(image.is_signed ? 1 : 0));
  Bytes pixels = image.pixels;
  if (pixels.size() % 2 != 0)
    pixels.push_back(0);
  Element(out, 0x7FE0, 0x0010, image.bits_allocated > 8 ? "OW" : "OB", pixels);
  return out;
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

Bytes Read_File(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write_File(const std::string& path, const Bytes& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

bool Run_Tool(const std::string& command)
{
  return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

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
  ima->file_size = static_cast<uint32_t>(Read_File(path).size());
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
  Write_File(path, b);
}

// ---- messages ------------------------------------------------------------------------------

namespace {

Message_Capture* Active = nullptr;
int32_t Saved_Warning, Saved_Retired;

int Capture(HWND, int, const char* text)
{
  if (Active != nullptr) {
    char clean[1024];
    Active->texts.push_back(Util_Message_Clean_Copy(clean, sizeof clean, text));
  }
  return 1;
}

}  // namespace

Message_Capture::Message_Capture()
{
  Active = this;
  Util_Message_Hook = Capture;
  Saved_Warning = Msg_Level_Warning;
  Saved_Retired = Msg_Level_Retired;
  Msg_Level_Warning = MSG_WARNING;
  Msg_Level_Retired = MSG_WARNING;
}

Message_Capture::~Message_Capture()
{
  Active = nullptr;
  Util_Message_Hook = nullptr;
  Msg_Level_Warning = Saved_Warning;
  Msg_Level_Retired = Saved_Retired;
}

bool Message_Capture::Has(const std::string& part) const
{
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos)
      return true;
  return false;
}

}  // namespace lossless_test
