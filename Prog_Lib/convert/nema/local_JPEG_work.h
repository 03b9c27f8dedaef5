// The lossless JPEG decoder (Huffman-coded SOF3 streams held in memory) and the segment readers
// that marker analysis shares with it. The decoder carries three recoveries for streams of known
// defective encoders: difference size 16 written with 16 extra bits (tried only when the
// standard's reading does not code the scan exactly), a signed reading of the neighbours for
// predictors 5 to 7 (taken only where the samples whose prediction the sign changes lie near
// their neighbours read so, and far read as the standard reads them), and the GE
// table-selection defect. A kept recovery is told at Msg_Level_Error.
//
// All state is process-wide (frame, scan, tables, planes): one analysis or decode at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "utility_message.h"

// Heads of the decoder's and the marker analysis' texts: error and warning words with their
// style bytes, the recovery notes, and the second line of a two-line warning.
#define JPEG_ERROR_HEAD MSG_ERROR_HEAD
#define JPEG_WARNING_HEAD MSG_WARNING_HEAD
#define JPEG_NOTE_HEAD "\xF1\x02\t\t\t"
#define JPEG_DETAIL_HEAD "    \xF1\t\t"

// A big-endian segment of a JPEG or JPEG-2000 stream, read from its length field on. Opening
// checks the length against the bytes the stream still holds; reads beyond the segment's own
// length give 0 and mark the segment short, so that a reader tests once, after its fields.
struct JPEG_Segment {
  const unsigned char* data = nullptr;
  size_t size = 0;  // the segment's length field, bounded by the stream
  size_t pos = 0;
  bool short_read = false;

  // 1 when the length field (at least 2) lies inside the remaining bytes; otherwise a warning
  // naming the reader and 0.
  int Open(const unsigned char* segment, size_t remaining, const char* reader);
  unsigned U8();
  unsigned U16();
  uint32_t U32();
  const unsigned char* Bytes(size_t n);  // n bytes of the segment, or NULL (short)
  // 1 when every read stayed inside the segment; otherwise a warning naming the reader and 0.
  int Check(const char* reader) const;
};

// The level of the header dump lines: the conversion library's Header_Dump_Level once it
// exists in the build, else 0 (no dump).
int JPEG_Dump_Level(void);

// The warning "value out of range in JPEG header (field=value)" of every segment check.
void JPEG_Warn_Range(const char* field, int value);

// Name of a marker code for traces ("Start Of Scan marker (SOS)"); "unknown marker" if none.
const char* JPEG_Marker_Name(unsigned marker);

// Offset of the first marker at or after p in data[0 .. size), its code (0xFFxx) in *marker;
// size when none is left. Fill bytes (0xFF 0xFF) and stuffed zeros (0xFF 0x00) are passed over,
// so that both walkers of a stream skip entropy-coded data alike.
size_t JPEG_Next_Marker(const unsigned char* data, size_t size, size_t p, unsigned* marker);

// Ri := 0; the frame components, the Huffman counts, values and defined flags are cleared.
void JPEG_Lossless_Reset(void);

// Segment readers: segment points at the length field after the marker, remaining is what the
// stream holds from there on. Each returns the segment length, or 0 after a warning.
int JPEG_Brin_SOF(const unsigned char* segment, size_t remaining, int* x, int* y, int* planes,
                  int* bits);
int JPEG_Brin_SOS(const unsigned char* segment, size_t remaining, int x, int y, int* Ss);
int JPEG_Brin_DHT(const unsigned char* segment, size_t remaining);
int JPEG_Brin_DRI(const unsigned char* segment, size_t remaining);

// Decodes the lossless stream data[0 .. size) into a new zero-filled buffer (caller frees) of
// (P + 7) / 8 bytes per sample: one plane (16-bit samples in machine order above 8 bits), or
// 8-bit pixels of the components interleaved. NULL after the reported failure.
unsigned char* JPEG_Lossless_Image(const unsigned char* data, size_t size);

// Size, components and precision of the last frame header read (0 before any).
void JPEG_Lossless_Frame(int* x, int* y, int* planes, int* bits);

// Dynamic range of the first plane over x by y samples: the smaller of the unsigned and the
// signed 16-bit span.
int JPEG_Lossless_Min_Max(int x, int y);
