// Helpers of the JPEG codec tests: message capture, decoding, synthetic images, peer tools.
#ifndef BRIN_TEST_JPEG_CODEC_SUPPORT_H
#define BRIN_TEST_JPEG_CODEC_SUPPORT_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "command_runner.h"
#include "temp_dir.h"

namespace jpeg_test {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  bool ok = false;
  Bytes pixels;
  int width = -1, height = -1, components = -1, bytes_per_sample = -1;
};

// Captures the codec's error and warning messages of the decodes run through decode().
struct Messages {
  std::vector<std::string> errors, warnings;
  bool has_error(const std::string& text) const;
  bool has_warning(const std::string& text) const;
};

Decoded decode(const Bytes& stream, Messages* messages = nullptr, int trace_level = 0);
// Number of trace messages of the last decode run with a trace level (the trace slot counts them).
extern long Trace_Count;

// A cjpeg-made stream of the synthetic image (cached per set of options).
Bytes cjpeg_stream(const std::string& options, int channels, int width, int height);


// A smooth picture with edges and a little noise, so that AC coefficients of all sizes occur.
Bytes synthetic_image(int width, int height, int channels, int seed = 1);
void write_pnm(const std::string& path, const Bytes& pixels, int width, int height, int channels);
Bytes read_pnm(const std::string& path, int* width, int* height, int* channels);

std::string fixture(const std::string& name);

// Index of the first occurrence of 0xFF code at or after from, or npos.
size_t find_marker(const Bytes& stream, int code, size_t from = 0);

}  // namespace jpeg_test

#endif
