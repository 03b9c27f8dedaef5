// Helpers of the lossless JPEG, marker-analysis and JPEG-2000 tests: a small lossless JPEG
// encoder that can write the defects of known encoders, minimal DICOM files for the peer tools,
// message capture and synthetic images.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "command_runner.h"
#include "conv_image.h"
#include "temp_dir.h"

namespace lossless_test {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<uint16_t>;

// ---- the encoder ---------------------------------------------------------------------------

struct Encoder_Options {
  int bits = 12;               // precision P
  int predictor = 1;           // selection value Ss, 1 to 7
  int components = 1;          // 1 or 3 (interleaved, H = V = 1)
  int restart = 0;             // restart interval in MCUs (0: none)
  bool diff16_extra = false;   // size 16 followed by 16 extra bits (defective encoders)
  bool ge_tables = false;      // scan selects DC table 1 while only table 0 is defined,
                               // differences inverted, column 0 predicted from Ra
  bool signed_predict = false; // predictors 5 to 7 with signed 16-bit neighbours
  bool two_tables = false;     // the DHT segment carries a second (unused) table after the first
};

// Samples are per pixel, components interleaved; w by h pixels.
Bytes Lossless_Encode(const Samples& samples, int w, int h, const Encoder_Options& options);

// Offset of the first 0xFF code marker at or after from, or npos.
size_t Find_Marker(const Bytes& stream, uint8_t code, size_t from = 0);

// ---- DICOM files for the peers ------------------------------------------------------------

struct Dicom_Image {
  int width = 0, height = 0, bits_allocated = 16, bits_stored = 16, samples_per_pixel = 1;
  int frames = 1;  // Number of Frames is written when above 1
  bool is_signed = false;
  std::string description;  // Study Description, written when not empty
  Bytes pixels;  // native little-endian pixel data, the frames one after another
};

// A Part-10 file in explicit VR little endian holding the image uncompressed.
Bytes Dicom_File(const Dicom_Image& image);
// The same data set with the stream as its one frame (image.pixels unused), encapsulated under
// transfer_syntax.
Bytes Dicom_Encapsulated_File(const Dicom_Image& image, const Bytes& stream, const std::string& transfer_syntax);
// The same with a frame a fragment (an empty offset table).
Bytes Dicom_Encapsulated_Frames(const Dicom_Image& image, const std::vector<Bytes>& streams,
                                const std::string& transfer_syntax);
// The encapsulated stream of the first frame (its fragments joined), empty when none.
Bytes Dicom_Encapsulated_Stream(const Bytes& file);
// The fragments after the offset table, in order; none when the pixel data are not encapsulated.
std::vector<Bytes> Dicom_Encapsulated_Fragments(const Bytes& file);
// The native pixel data value, empty when none.
Bytes Dicom_Native_Pixels(const Bytes& file);

// ---- files, tools, images ------------------------------------------------------------------

// Runs a shell command quietly; true when it exits with 0.

// A smooth picture with edges and noise within 0 .. 2^bits - 1 (per pixel, components
// interleaved).
Samples Synthetic(int w, int h, int components, int bits, int seed = 1);
// Samples as little-endian bytes of 1 (bits <= 8) or 2 bytes.
Bytes To_Bytes(const Samples& samples, int bits);

// A record as the header dispatcher hands it to a reader: defaults, the input (a file, or the
// block, which must outlive the record), its size and format. Freed by Free_Record.
Brin_Image* File_Record(const std::string& path, uint16_t format);
Brin_Image* Memory_Record(const Bytes& block, uint16_t format);
void Free_Record(Brin_Image* ima);

// A PGM (1 component) or PPM (3) file of 8-bit samples for cjpeg.
void Write_PNM(const std::string& path, const Samples& samples, int w, int h, int components);

// The peers' streams of grey samples: dcmcjpeg's lossless one (taken from its encapsulated
// pixel data) and cjpeg's DCT one; empty when the peer failed.
Bytes Dcmcjpeg_Lossless_Stream(const Samples& samples, int w, int h, int bits);
// The same written by encoder, a command that takes the input and output DICOM files
// ("dcmcjpeg +el +sv 4", "gdcmconv -J").
Bytes Peer_Lossless_Stream(const Samples& samples, int w, int h, int bits, const std::string& encoder);
Bytes Cjpeg_Stream(const Samples& samples, int w, int h);

// A peer's lossless streams of frames of w by h 16-bit grey samples, written as one DICOM file
// by encoder (a fragment a frame), with the samples dcmdjpeg gives back for each frame; no
// streams when a peer failed.
struct Peer_Frames {
  std::vector<Bytes> streams;
  std::vector<Samples> dcmdjpeg;
};
Peer_Frames Peer_Lossless_Frames(const std::vector<Samples>& frames, int w, int h, const std::string& encoder);

// ---- pictures over the whole 16-bit range -----------------------------------------------------

enum class Ramp_Axis { Rows, Columns, Diagonal };

// A ramp from 0 to the top of bits along the rows (each row rising from left to right), the
// columns or the diagonal (x + y), or falling from the top; each sample the nearest step, or the
// step below (floored, as a linspace cast to integers gives them).
Samples Full_Range_Ramp(int w, int h, int bits, Ramp_Axis axis, bool falling, bool floored = false);

struct Named_Picture {
  std::string name;
  Samples samples;
};

// Pictures of w by h 16-bit samples that use the whole range: ramps along rows, columns and
// diagonals both ways, noise, a noisy diagonal ramp, CT-like slices (signed values as two's
// complement; an offset of 32768 with padding 0 around the field of view and metal at 65535),
// checkers of 0 and 65535 and of 32767 and 32768, constants.
std::vector<Named_Picture> Full_Range_Pictures(int w, int h);

// Starts the shared message capture with the library's warning levels raised, so that warnings
// and notes arrive (ask Captured_Holds_Plain: the tests compare texts without style bytes).
void Capture_Warnings_And_Notes();

}  // namespace lossless_test
