// JPEG codec: the input stream, its bytes, words and entropy-coded bits.
#ifndef BRIN_JPEG_STREAM_H
#define BRIN_JPEG_STREAM_H

#include "jpeg_internal.h"

// Stream (stream).
void mropen(const char* name, int slot);
void CloseStream();
int StreamGetc();
int StreamGetWord();
void StreamUngetc(int byte);
long long StreamTell();
void StreamSeek(long long offset, int whence);
long long StreamBitPosition();
void StreamFlushBits();               // empties the bit buffer; unread whole bytes go back
void StreamHoldByte(int byte, long long start);  // a screened data byte waits in the bit buffer
bool StreamPastEnd();                 // a segment read ran past the end of the data
bool StreamHoldsByte();               // a whole unread byte waits in the bit buffer
int pgetc();
int ReadBit();
int ReadBits(int n);
int StreamPeekBits(int n, int* available);  // next n bits without consuming; fewer near a marker
void StreamSkipBits(int n);

// The scan's entropy-coded data ended at a marker other than a restart marker: the marker is
// left for the frame loop and the rest of the scan is skipped.
void StreamEndScanData();

struct Stream_Flags {
  bool skip;             // resynchronisation: values are 0 and no bits are read
  bool scan_ended;       // the skip lasts to the end of the scan: no restart marker is left in it
  bool restart_enabled;
  int expected_restart;
  int last_found;
  int end_of_data;
  int end_of_image;
  bool expect_restart;
  int image_sequence_markers;
};
extern Stream_Flags Jpeg_Stream;

#endif
