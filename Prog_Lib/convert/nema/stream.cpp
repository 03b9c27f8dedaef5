// The JPEG codec's input stream: a reading memory file over the caller's bytes, read byte by
// byte for marker segments and bit by bit for entropy-coded data.
//
// The bit buffer holds up to eight entropy-coded bytes ahead. It is filled in one run with the
// plain bytes that follow (stuffed 0xFF 0x00 included) and stops in front of a marker or the
// end of the data; those are met one byte at a time through pgetc, so the Huffman look-up can
// peek ahead without ever handling a marker before the bits in front of it are used. When the
// bit buffer is emptied, whole bytes it had read ahead go back to the stream.
#include <cstdint>

#include "io.h"
#include "marker.h"
#include "stream.h"

Stream_Flags Jpeg_Stream;

namespace {

const char* const Source = "stream";

struct Stream_Slot {
  bool used;
  Stream_Flags saved;
};

Stream_Slot Slots[2];
int Current_Slot = -1;
int Stream_File = 0;

uint64_t Acc = 0;           // unread bits are the low Acc_Bits bits, oldest first
int Acc_Bits = 0;
long long Byte_Start[16];   // stream position of each byte taken into Acc (-1: came via pgetc)
unsigned long long Fetched = 0;
bool Past_End = false;

void push_byte(int byte, long long start)
{
  Acc = (Acc << 8) | static_cast<unsigned>(byte & 0xFF);
  Acc_Bits += 8;
  Byte_Start[Fetched % 16] = start;
  ++Fetched;
}

// Takes the plain bytes that follow into the bit buffer.
void refill()
{
  if (Acc_Bits > 56 || !Stream_File) return;
  const unsigned char* in = Jpeg.input;
  long long size = static_cast<long long>(Jpeg.input_size);
  long long pos = mem_tell(Stream_File);
  long long start = pos;
  while (Acc_Bits <= 56 && pos < size) {
    if (in[pos] != 0xFF) {
      push_byte(in[pos], pos);
      ++pos;
    } else if (pos + 1 < size && in[pos + 1] == 0x00) {
      push_byte(0xFF, pos);
      pos += 2;
    } else {
      break;  // a marker: pgetc meets it when its turn comes
    }
  }
  if (pos != start) mem_seek(Stream_File, pos, 0);
}

// One byte through pgetc when the bit buffer is empty and the run stopped.
void fetch_slow()
{
  int byte = pgetc();
  push_byte(byte < 0 ? 0xFF : byte, -1);
}

}  // namespace

void mropen(const char* name, int slot)
{
  if (slot < 0 || slot > 1 || Slots[slot].used) {
    jpeg_where_error("mropen", Source, __LINE__);
    jpeg_error("%s cannot be opened because %d stream slot filled.", name, slot);
    jpeg_fail(JPEG_ERR_PARAM);
    return;
  }
  if (Current_Slot >= 0) Slots[Current_Slot].saved = Jpeg_Stream;
  Stream_File = mem_open(name, "rb");
  if (!Stream_File) {
    jpeg_error("Cannot read input file %s.", name);
    jpeg_fail(JPEG_ERR_FILE);
    return;
  }
  Acc = 0;
  Acc_Bits = 0;
  Fetched = 0;
  Past_End = false;
  Jpeg_Stream = Stream_Flags{};
  Jpeg_Stream.end_of_image = 1;
  Slots[slot].used = true;
  Current_Slot = slot;
}

void CloseStream()
{
  if (Stream_File) mem_close(Stream_File);
  Stream_File = 0;
  if (Current_Slot >= 0) Slots[Current_Slot].used = false;
  Current_Slot = -1;
  Acc_Bits = 0;
}

int StreamGetc()
{
  int byte = mem_getc(Stream_File);
  if (byte < 0) Past_End = true;
  return byte;
}

int StreamGetWord()
{
  int high = StreamGetc();
  int low = StreamGetc();
  if (high < 0 || low < 0) return -1;
  return high * 256 + low;
}

void StreamUngetc(int byte) { mem_ungetc(byte, Stream_File); }

long long StreamTell() { return mem_tell(Stream_File); }

void StreamSeek(long long offset, int whence) { mem_seek(Stream_File, offset, whence); }

long long StreamBitPosition() { return 8 * StreamTell() - Acc_Bits; }

bool StreamPastEnd()
{
  bool past = Past_End;
  Past_End = false;
  return past;
}

void StreamFlushBits()
{
  int whole = Acc_Bits / 8;
  if (whole > 0) {
    long long start = Byte_Start[(Fetched - static_cast<unsigned>(whole)) % 16];
    if (start >= 0) mem_seek(Stream_File, start, 0);
  }
  Acc = 0;
  Acc_Bits = 0;
}

void StreamHoldByte(int byte, long long start)
{
  StreamFlushBits();
  push_byte(byte, start);
}

bool StreamHoldsByte() { return Acc_Bits >= 8; }

void StreamEndScanData()
{
  Jpeg_Stream.skip = true;
  Jpeg_Stream.scan_ended = true;
}

int pgetc()
{
  if (Jpeg_Stream.skip) return 0;
  int byte = mem_getc(Stream_File);
  if (byte < 0) {
    // Ones from here on could decode for ever under a table that gives them a meaning.
    if (!Jpeg.error) {
      jpeg_where_error("pgetc", Source, __LINE__);
      jpeg_error("Unexpected end of data inside entropy-coded data.");
      jpeg_fail(JPEG_ERR_MARKER);
    }
    return 0xFF;
  }
  if (byte != 0xFF) return byte;
  const long long marker = mem_tell(Stream_File) - 1;
  int next = mem_getc(Stream_File);
  if (next == 0x00) return 0xFF;
  while (next == 0xFF) next = mem_getc(Stream_File);  // fill bytes may lead a marker
  if (next < 0) return pgetc();
  if (next == 0xD9) {
    jpeg_warning("Unanticipated \"End Of Image\" detected.");
    jpeg_fail(JPEG_ERR_EARLY_END);
    TerminateFile();
    return 0;
  }
  jpeg_where_warning("pgetc", Source, __LINE__);
  jpeg_warning("Unanticipated marker detected. %02x %02x", 0xFF, next);
  if (!Jpeg_Stream.restart_enabled) {
    // Only segments that change nothing are passed here: a table, frame or scan header read in
    // the middle of a code would replace what the decoding is using.
    if (next < 0xE0) {
      jpeg_where_error("pgetc", Source, __LINE__);
      jpeg_error("Marker segment inside entropy-coded data.");
      jpeg_fail(JPEG_ERR_MARKER);
      return 0;
    }
    StreamUngetc(next);
    DoMarker();
    return next;
  }
  // A restart marker met inside an interval is taken as data; the resynchronisation at the next
  // boundary finds the interval after it. Any other marker ends the scan's data: taken as data,
  // a scan header would send the resynchronisation into the next scan.
  if (next < 0xC0 || (next & 0xF8) == 0xD0) return next;
  mem_seek(Stream_File, marker, 0);
  StreamEndScanData();
  return 0;
}

int ReadBit()
{
  if (Acc_Bits == 0) {
    refill();
    if (Acc_Bits == 0) fetch_slow();
  }
  --Acc_Bits;
  return static_cast<int>((Acc >> Acc_Bits) & 1);
}

int ReadBits(int n)
{
  if (Acc_Bits < n) refill();
  if (Acc_Bits >= n) {
    Acc_Bits -= n;
    return static_cast<int>((Acc >> Acc_Bits) & ((1ull << n) - 1));
  }
  uint32_t value = 0;
  while (n > 0) {
    if (Acc_Bits == 0) {
      refill();
      if (Acc_Bits == 0) fetch_slow();
    }
    int k = n < Acc_Bits ? n : Acc_Bits;
    Acc_Bits -= k;
    value = (value << k) | static_cast<uint32_t>((Acc >> Acc_Bits) & ((1u << k) - 1));
    n -= k;
  }
  return static_cast<int>(value);
}

int StreamPeekBits(int n, int* available)
{
  if (Acc_Bits < n) refill();
  int have = Acc_Bits < n ? Acc_Bits : n;
  *available = have;
  if (have == 0) return 0;
  uint32_t bits = static_cast<uint32_t>((Acc >> (Acc_Bits - have)) & ((1u << have) - 1));
  return static_cast<int>(bits << (n - have));
}

void StreamSkipBits(int n) { Acc_Bits -= n; }
