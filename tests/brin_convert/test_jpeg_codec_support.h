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

// A cjpeg-made stream of the synthetic image (cached per set of options and seed).
Bytes cjpeg_stream(const std::string& options, int channels, int width, int height, int seed = 1);


// A smooth picture with edges and a little noise, so that AC coefficients of all sizes occur.
Bytes synthetic_image(int width, int height, int channels, int seed = 1);
void write_pnm(const std::string& path, const Bytes& pixels, int width, int height, int channels);
Bytes read_pnm(const std::string& path, int* width, int* height, int* channels);

std::string fixture(const std::string& name);

// Index of the first occurrence of 0xFF code at or after from, or npos.
size_t find_marker(const Bytes& stream, int code, size_t from = 0);

// A sequential DCT stream whose tables give a DC difference of 0 and the end of block a code of
// one bit each, so that every block is flat and takes the 2 bits a valid stream spends at the
// least; or a lossless one (predictor 1) whose every sample takes the 1 bit of a difference of 0.
// A comment segment brings it over 1 KB, the least a file is taken for JPEG at, or to the least
// input of a larger frame.
struct Dct_Component {
  uint8_t id, h, v;
};
struct Least_Dct_Frame {
  uint16_t lines, samples;                 // the frame header's
  std::vector<Dct_Component> components;
  size_t scanned;                          // the first scan codes the first `scanned` components
  long long blocks;                        // in this many blocks (samples when lossless)
  Bytes after = {};                        // the bytes between the first scan's data and the next
  uint16_t restart = 0;                    // the restart interval of a DRI segment, 0 for none
  uint8_t precision = 8;
  int scans = 1;                           // scan headers of the same components, the later
                                           // ones after `after` with no data of their own
  size_t comment = 1024;                   // bytes of the comment segment
  bool lossless = false;
  // Before each later scan header: an SOI, and a copy of the frame header; the k-th later frame
  // header and scan header name identifiers k higher where asked.
  bool image_start_before_scans = false;
  bool frame_before_scans = false;
  bool new_identifiers = false;
};
Bytes least_dct_stream(const Least_Dct_Frame& frame);
// A marker segment: the marker, the length and body.
void append_segment(Bytes& stream, uint8_t marker, const Bytes& body);

}  // namespace jpeg_test

#endif
