// Working records and process-wide state shared by the layers of the JPEG codec (entry and
// frame loop, bit stream and markers, Huffman tables, scan decoding and transforms, block and
// line buffers, memory files). Not for callers: they use jpeg.h.
#ifndef BRIN_JPEG_INTERNAL_H
#define BRIN_JPEG_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "jpeg.h"

enum {
  JPEG_TABLE_SLOTS = 16,     // quantization and Huffman table slots
  JPEG_SCAN_SLOTS = 16,      // components of one scan (the checks accept 1 to 15)
  JPEG_IDENTIFIERS = 256,    // component identifiers are bytes
  JPEG_MEM_FILES = 19,       // memory-file slots 1 to 19 (0 means none)
  JPEG_HUFF_VALUES = 256,
  JPEG_LOOKUP_BITS = 9,      // Huffman codes up to this length decode in one table step
  JPEG_BUFFER_WORDS = 256    // the frame's buffer size (samples per line buffer)
};

// Error word values (0 = all well; 7 is the early end that still delivers an image).
enum {
  JPEG_ERR_MARKER = -1,
  JPEG_ERR_PARAM = 1,
  JPEG_ERR_HUFFMAN = 2,
  JPEG_ERR_PRECISION = 4,
  JPEG_ERR_FILE = 5,
  JPEG_ERR_RESYNC = 6,
  JPEG_ERR_EARLY_END = 7,
  JPEG_ERR_FLUSH = 9,
  JPEG_ERR_RESIZE = 10,
  JPEG_ERR_LINE_RESET = 11,
  JPEG_ERR_MEMORY = 12
};

typedef int32_t Codec_Block[64];

// Code lengths and values of one Huffman table as the DHT segment gives them.
struct Xhuff {
  int bits[17];      // bits[l]: number of codes of length l (1 to 16)
  int huffval[JPEG_HUFF_VALUES];
  int nvalues;
};

// Decoder tables: MAXCODE, MINCODE, VALPTR per length and a look-up of the short codes.
struct Dhuff {
  int ml;            // longest code length used
  int maxcode[18];
  int mincode[17];
  int valptr[17];
  // look[peek of JPEG_LOOKUP_BITS bits] = (length << 8) | value, or 0 for a longer code
  uint16_t look[1 << JPEG_LOOKUP_BITS];
};

struct Huffman_Slot {
  Xhuff* xhuff;
  Dhuff* dhuff;
  void* ehuff;       // encoder table, never filled when decoding
};

struct Codec_Image {
  const char* stream_name;
  int internal_mode;
  int image_sequence;
  int n_quant;
  int* quant[JPEG_TABLE_SLOTS];          // natural order, 64 values
  bool quant_owned[JPEG_TABLE_SLOTS];
  int n_dc, n_ac;
  Huffman_Slot dc[JPEG_TABLE_SLOTS];
  Huffman_Slot ac[JPEG_TABLE_SLOTS];
  // What the application segments say of three-component samples: a JFIF segment (YCbCr), the
  // colour transform of an Adobe segment (0 RGB, 1 YCbCr; -1 without the segment).
  bool jfif;
  int adobe_transform;
};

struct Codec_Frame {
  int type;          // low four bits of the SOF marker: 0, 1 or 3
  int quality;
  int P, Y, X;
  int resync;        // restart interval in MDUs
  int Nf;
  int ids[JPEG_IDENTIFIERS];
  char* file_name[JPEG_IDENTIFIERS];
  int H[JPEG_IDENTIFIERS], V[JPEG_IDENTIFIERS], Tq[JPEG_IDENTIFIERS];
  int width[JPEG_IDENTIFIERS], height[JPEG_IDENTIFIERS];
  bool scanned[JPEG_IDENTIFIERS];        // a scan of this frame decoded the component
  int plane[JPEG_IDENTIFIERS];           // memory file of the component's plane, 0 before its first scan
  int buffer_size;
  int Hmax, Vmax, mdus_per_line, mdu_lines;
  Codec_Image* image;
};

struct IOBUF;

struct Codec_Scan {
  int Ns;
  int Ss, Se, Ah, Al;
  int ci[JPEG_SCAN_SLOTS];               // component identifiers
  int td[JPEG_SCAN_SLOTS], ta[JPEG_SCAN_SLOTS];
  int* last_dc;                          // one DC predictor store per scan component
  IOBUF* iob[JPEG_SCAN_SLOTS];
  int mdus_per_line, mdu_lines;
};

// Block (type 0) or line (type 1) buffer set of one scan component. Block sets hold one MDU
// line of samples (8 x V lines) until it is complete; line sets hold the line above and the V
// lines of the current MDU line, which the predictors read.
struct IOBUF {
  int type;
  int nbuf;          // 8 x V (blocks) or V + 1 (lines)
  int wsize;         // bytes per sample in the component file
  int hpos, vpos;
  int hf, vf;
  int width, height; // height 0 while a DNL is awaited
  int file;          // memory-file slot
  int flags;
  int default_value;
  int stride;        // samples per buffer line (covers every MDU of the line)
  int* lines;        // nbuf x stride samples
  int* fill;         // per buffer line: samples written since the last flush
  int first_line;    // component line of buffer 0 (blocks) or of buffer 1 (lines)
  unsigned char* bytes;  // one line in file format
};

// Process-wide codec state, kept in one place.
struct Jpeg_State {
  int error;
  int check;
  int trace;
  Jpeg_Message_Fct error_fct, warning_fct, trace_fct;
  int stored_rgb;  // the caller's word on streams their segments leave open (jpeg_set_stored_rgb)
  const unsigned char* input;
  size_t input_size;
  long long mdu_counter;
  long long mdu_total;
  int predictor_selection;
  int point_transform;
  // The least input of the stream as last checked (FrameFitsInput), in bytes: that of the frame
  // and of every frame before it, whose data granted its planes once. The input bound of all the
  // planes and buffers the decode holds (JpegBufferFits). Nothing is granted before a frame's check.
  uint64_t least_input;
  long long frame_least_bits;   // of the frame, as last checked
  long long earlier_least_bits; // of the frames before it in the stream
  Codec_Image* image;
  Codec_Frame* frame;
  Codec_Scan* scan;
  IOBUF* current_iob;
};
extern Jpeg_State Jpeg;

// Records a failure in the error word; the first failure of a decode is the one that stays.
inline void jpeg_fail(int code)
{
  if (!Jpeg.error) Jpeg.error = code;
}

// Messages (through the callback slots; nothing when a slot is empty).
void jpeg_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void jpeg_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void jpeg_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The "in <routine>(), file:-<source>, line:<n>" line that leads a report.
void jpeg_where_error(const char* routine, const char* source, int line);
void jpeg_where_warning(const char* routine, const char* source, int line);
void jpeg_where_trace(const char* routine, const char* source, int line);

// The input bound of the buffers (jpeg): whether `bytes` more of a plane or buffer may be
// allocated, beside all the decode holds (JpegHeldBytes), by the limits' input bound
// (Image_Output_Fits) with the stream's least input: one budget for every plane, whatever
// frames, SOIs or identifiers name them. JpegBufferAllowed reports a refusal and sets the error
// word; JpegBufferFits is silent, for room taken ahead that the writes can do without.
bool JpegBufferFits(uint64_t bytes);
bool JpegBufferAllowed(uint64_t bytes);

// Working records and checks (jpeg).
int MakeImage();
int MakeFrame();
int MakeScanFrequency();
void FreeCodecStructures();
void NameComponentFiles();
void CheckValidity();
void CheckBaseline();
// One fault of the checks: the two standard-output lines and the check word.
void Jpeg_Check_Fault(const char* routine, int line, const char* text, long long value);
void PrintImage();
void PrintFrame();
void PrintScan();

// Scans (jpeg).
void JpegDecodeScan();
void JpegLosslessDecodeScan();

// Packing (jpeg): whether three DCT components of these identifiers hold YCbCr, as the packing
// decides it.
bool HoldsYCbCr(const int* ids);
// count pixels of full-resolution Y, Cb and Cr samples to R, G, B bytes.
void jpeg_ycbcr_to_rgb_line(const unsigned char* luma, const unsigned char* cb, const unsigned char* cr, int count,
                            unsigned char* rgb);
// The same where pixel x takes chroma sample x / 2 (chroma of half the columns).
void jpeg_ycbcr_to_rgb_line_half(const unsigned char* luma, const unsigned char* cb, const unsigned char* cr,
                                 int count, unsigned char* rgb);

#endif
