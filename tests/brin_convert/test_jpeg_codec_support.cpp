/*
 * Runs byte streams through the codec while catching its messages, and builds the inputs for that:
 * pictures from a formula, files made by cjpeg, and streams put together segment by segment. The
 * codec's message callbacks carry no context argument, so decode() points a file-level slot at the
 * caller's Messages during the call and clears it afterwards; two decodes must not overlap. The
 * cjpeg route goes from synthetic pixels through a PNM file in a temporary directory to a stream
 * cached for the rest of the process.
 */
#include "test_jpeg_codec_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <unistd.h>

#include "jpeg.h"

namespace jpeg_test {

long Trace_Count = 0;

namespace {

// Null outside decode(). The error and warning callbacks stay registered after it returns, so they
// test this before they write.
Messages* Capture = nullptr;

std::string format_message(const char* format, va_list args)
{
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  return text;
}

void on_error(const char* format, va_list args)
{
  if (Capture) Capture->errors.push_back(format_message(format, args));
}

void on_warning(const char* format, va_list args)
{
  if (Capture) Capture->warnings.push_back(format_message(format, args));
}

void on_trace(const char*, va_list) { ++Trace_Count; }

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

bool Messages::has_error(const std::string& text) const { return contains(errors, text); }
bool Messages::has_warning(const std::string& text) const { return contains(warnings, text); }

Decoded decode(const Bytes& stream, Messages* messages, int trace_level)
{
  // Takes the messages of a caller that passed none. It is a local, so Capture has to be cleared
  // before the function returns.
  Messages ignored;
  Capture = messages ? messages : &ignored;
  jpeg_set_error_fct(on_error);
  jpeg_set_warning_fct(on_warning);
  Trace_Count = 0;
  jpeg_set_trace_fct(trace_level ? on_trace : nullptr);
  Decoded d;
  unsigned char* out = jpeg_decode(stream.data(), stream.size(), &d.width, &d.height, &d.components,
                                   &d.bytes_per_sample, trace_level);
  Capture = nullptr;
  jpeg_set_trace_fct(nullptr);
  if (!out) return d;
  d.ok = true;
  // With one component a pixel takes bytes_per_sample bytes; with more it takes one byte per
  // component. At 36 x 20 that is 1440 bytes for 2-byte grey and 2160 for three components.
  size_t per_pixel = d.components <= 1 ? static_cast<size_t>(d.bytes_per_sample) : static_cast<size_t>(d.components);
  d.pixels.assign(out, out + static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * per_pixel);
  free(out);
  return d;
}

Bytes synthetic_image(int width, int height, int channels, int seed)
{
  Bytes pixels(static_cast<size_t>(width) * height * channels);
  // The noise depends on the seed alone and wraps in unsigned arithmetic, so equal arguments give
  // equal pixels.
  uint32_t noise = static_cast<uint32_t>(seed) * 2654435761u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        int v = (x * 200) / width + (c * 60) + ((y * (120 + 40 * c)) / height);
        // Cells of 9 x 7 pixels on every third diagonal are shifted by 50, 20 or -10 for channels
        // 0, 1 and 2, which makes the edges.
        if (((x / 9) + (y / 7)) % 3 == 0) v += 50 - 30 * c;
        v += static_cast<int>((noise >> 16) % 13) - 6;
        // The remainder keeps the sign of v, so a slightly negative value is mirrored: -4 becomes
        // 4. A sum past 255 wraps, 300 to 44, which adds further edges.
        v %= 256;
        pixels[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(v < 0 ? -v : v);
      }
  return pixels;
}

void write_pnm(const std::string& path, const Bytes& pixels, int width, int height, int channels)
{
  const std::string head = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                           std::to_string(height) + "\n255\n";
  Bytes file(head.begin(), head.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  Write_Test_File(path, file);
}

Bytes read_pnm(const std::string& path, int* width, int* height, int* channels)
{
  Bytes all = Read_Test_Bytes(path);
  std::string head(all.begin(), all.begin() + static_cast<long>(std::min<size_t>(all.size(), 64)));
  std::istringstream in(head);
  std::string magic;
  int maxval = 0;
  in >> magic >> *width >> *height >> maxval;
  *channels = magic == "P5" ? 1 : 3;
  // The stream stops right behind maxval, and exactly one whitespace byte separates it from the
  // pixels. For "P5\n36 20\n255\n" tellg() gives 12 and the pixels start at 13. The header must
  // fit in the 64 bytes taken above.
  size_t start = static_cast<size_t>(in.tellg()) + 1;
  return Bytes(all.begin() + static_cast<long>(start), all.end());
}


std::string fixture(const std::string& name) { return std::string(BRIN_TEST_DIR) + "/brin_convert/jpeg_codec/" + name; }

Bytes cjpeg_stream(const std::string& options, int channels, int width, int height, int seed)
{
  static std::map<std::string, Bytes> made;
  std::string key = options + "|" + std::to_string(channels) + "|" + std::to_string(width) + "x" + std::to_string(height) +
                    "|" + std::to_string(seed);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  Temp_Dir dir;
  std::string in = dir.file(channels == 1 ? "in.pgm" : "in.ppm");
  write_pnm(in, synthetic_image(width, height, channels, seed), width, height, channels);
  // A failed command gives an empty stream and is not cached, so the next call with the same key
  // tries again.
  if (!Command_Succeeds("cjpeg " + options + " -outfile " + dir.file("a.jpg") + " " + in)) return Bytes();
  return made[key] = Read_Test_Bytes(dir.file("a.jpg"));
}

size_t find_marker(const Bytes& stream, int code, size_t from)
{
  for (size_t i = from; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == code) return i;
  return std::string::npos;
}

void append_segment(Bytes& stream, uint8_t marker, const Bytes& body)
{
  // The length field counts its own two bytes, high byte first: a body of 65 bytes is written as
  // 00 43. A body may hold at most 65533 bytes.
  const size_t length = body.size() + 2;
  stream.insert(stream.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  stream.insert(stream.end(), body.begin(), body.end());
}

Bytes least_dct_stream(const Least_Dct_Frame& f)
{
  Bytes out = {0xFF, 0xD8};
  append_segment(out, 0xFE, Bytes(f.comment, ' '));
  Bytes quant(65, 1);
  quant[0] = 0;
  append_segment(out, 0xDB, quant);
  for (uint8_t table : {0x00, 0x10}) {
    Bytes huffman(18, 0);
    huffman[0] = table;
    huffman[1] = 1;  // one code of length 1, for the value 0
    append_segment(out, 0xC4, huffman);
  }
  Bytes frame = {f.precision, static_cast<uint8_t>(f.lines >> 8), static_cast<uint8_t>(f.lines),
                 static_cast<uint8_t>(f.samples >> 8), static_cast<uint8_t>(f.samples),
                 static_cast<uint8_t>(f.components.size())};
  Bytes scan = {static_cast<uint8_t>(f.scanned)};
  for (size_t i = 0; i < f.components.size(); ++i) {
    const Dct_Component& c = f.components[i];
    frame.insert(frame.end(), {c.id, static_cast<uint8_t>(c.h << 4 | c.v), 0});
    if (i < f.scanned) scan.insert(scan.end(), {c.id, 0x00});
  }
  // Spectral selection 0 to 63, or the lossless predictor 1.
  const Bytes selection = f.lossless ? Bytes{1, 0, 0} : Bytes{0, 63, 0};
  scan.insert(scan.end(), selection.begin(), selection.end());
  const uint8_t frame_marker = f.lossless ? 0xC3 : 0xC1;
  append_segment(out, frame_marker, frame);
  if (f.restart != 0) append_segment(out, 0xDD, {static_cast<uint8_t>(f.restart >> 8), static_cast<uint8_t>(f.restart)});
  append_segment(out, 0xDA, scan);
  const long long bits = f.lossless ? 1 : 2;
  // Every code is a single 0 bit, so zero bytes are valid coded data, rounded up to whole bytes: 3
  // DCT blocks need 6 bits, hence 1 byte, and 9 lossless samples need 2.
  out.resize(out.size() + static_cast<size_t>((bits * f.blocks + 7) / 8), 0);
  out.insert(out.end(), f.after.begin(), f.after.end());
  // The identifiers of a segment body, `count` of them every `stride` bytes from `at`, k higher.
  auto renamed = [](Bytes body, size_t at, size_t count, size_t stride, int k) {
    // The body is a copy, so k counts from the first header and does not add up over the scans.
    for (size_t i = 0; i < count; ++i) body[at + i * stride] = static_cast<uint8_t>(body[at + i * stride] + k);
    return body;
  };
  for (int k = 1; k < f.scans; ++k) {
    const int step = f.new_identifiers ? k : 0;
    if (f.image_start_before_scans) out.insert(out.end(), {0xFF, 0xD8});
    // Identifiers start at byte 6 of a frame body, behind precision, lines, samples and count, and
    // recur every 3 bytes. In a scan body they start at byte 1 and recur every 2.
    if (f.frame_before_scans) append_segment(out, frame_marker, renamed(frame, 6, f.components.size(), 3, step));
    append_segment(out, 0xDA, renamed(scan, 1, f.scanned, 2, step));
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace jpeg_test
