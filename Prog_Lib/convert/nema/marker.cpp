// Markers, restart markers with resynchronisation, and the marker segments SOF, DQT, DHT, DRI,
// DNL and SOS with the frame and scan geometry they set.
#include <cstdlib>
#include <cstring>

#include "conv_image_bounds.h"
#include "huffman.h"
#include "io.h"
#include "marker.h"
#include "stream.h"
#include "transform.h"

namespace {

const char* const Source = "marker";

long long ceil_div(long long a, long long b) { return b > 0 ? (a + b - 1) / b : 0; }

// A segment whose fields run past the end of the data is refused: its values would be made up.
bool segment_truncated(const char* routine, int line)
{
  if (!StreamPastEnd()) return false;
  jpeg_where_error(routine, Source, line);
  jpeg_error("Unexpected end of data in a marker segment.");
  jpeg_fail(JPEG_ERR_MARKER);
  return true;
}

void check_length(long long start_bits, int length, const char* warning)
{
  if (StreamBitPosition() - start_bits != 8LL * length) jpeg_warning("%s", warning);
}

// DQT and DHT hold tables one after another until the next marker: the byte leading the next
// table, or false at the marker (left in the stream) or the end.
bool next_table(int* b)
{
  *b = StreamGetc();
  if (*b == 0xFF) StreamUngetc(*b);
  return *b >= 0 && *b != 0xFF;
}

void skip_segment()
{
  int length = StreamGetWord();
  if (length > 2) StreamSeek(length - 2, 1);
  StreamPastEnd();
}

// An application segment: JFIF (APP0) and Adobe (APP14) say what three components hold; the
// others are skipped.
void read_application_segment(int code)
{
  int length = StreamGetWord();
  unsigned char head[12];
  int n = 0;
  while (n < 12 && n < length - 2) head[n++] = static_cast<unsigned char>(StreamGetc());
  if (code == 0xE0 && n >= 5 && memcmp(head, "JFIF", 5) == 0) Jpeg.image->jfif = true;
  if (code == 0xEE && n >= 12 && memcmp(head, "Adobe", 5) == 0) Jpeg.image->adobe_transform = head[11];
  if (length - 2 > n) StreamSeek(length - 2 - n, 1);
  StreamPastEnd();
}

void ReadSof(int type);
void ReadDqt();
void ReadDht();
void ReadDri();
void ReadDnl();
void ReadSos();

// Handles one marker code (the 0xFF before it has been read).
int handle_marker(int code)
{
  StreamFlushBits();
  if (Jpeg_Stream.expect_restart && (code < 0xD0 || code > 0xD7)) {
    jpeg_where_warning("DoMarker", Source, __LINE__);
    jpeg_warning("Illegal resync marker found.");
    return 0;
  }
  switch (code) {
  case 0xC0: case 0xC1: case 0xC3:
    ReadSof(code & 0x0F);
    break;
  case 0xC2: case 0xC5: case 0xC6: case 0xC7:
    jpeg_where_warning("DoMarker", Source, __LINE__);
    jpeg_warning("Frame type %x not supported.", code & 0x0F);
    skip_segment();
    break;
  case 0xC4:
    ReadDht();
    break;
  case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:
    jpeg_where_warning("DoMarker", Source, __LINE__);
    jpeg_warning("Arithmetic coding not supported.");
    skip_segment();
    break;
  case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
    break;
  case 0xD8:
    Jpeg_Stream.end_of_image = 0;
    if (Jpeg.image) ++Jpeg.image->image_sequence;
    break;
  case 0xD9:
    Jpeg_Stream.end_of_image = 1;
    break;
  case 0xDA:
    // A skip that a resynchronisation of the scan before left on ends with it.
    Jpeg_Stream.skip = false;
    Jpeg_Stream.scan_ended = false;
    Jpeg_Stream.expected_restart = 0;
    ReadSos();
    break;
  case 0xDB:
    ReadDqt();
    break;
  case 0xDC:
    ReadDnl();
    break;
  case 0xDD:
    ReadDri();
    break;
  case 0xDE: case 0xDF:
    jpeg_where_warning("DoMarker", Source, __LINE__);
    jpeg_warning("Hierarchical markers found.");
    skip_segment();
    break;
  default:
    if (code == 0xE0 || code == 0xEE) {
      read_application_segment(code);
      break;
    }
    if (code >= 0xE0) {
      skip_segment();
      break;
    }
    jpeg_where_warning("DoMarker", Source, __LINE__);
    jpeg_warning("Bad marker byte %d.", code);
    Resync();
    Jpeg.check = 4;
    return -1;
  }
  return code;
}

// ---- segments ----

void ReadSof(int type)
{
  Codec_Frame* fr = Jpeg.frame;
  // A scan was checked against the frame header before it: a new frame header drops it, so
  // that no scan is decoded with another frame's precision and sizes.
  FreeIobs();
  Jpeg.scan->Ns = 0;
  // Nor do its planes stay: what the stream's data granted them stays spent, so that the same
  // data grant no later frame's planes again.
  FreeFramePlanes();
  Jpeg.earlier_least_bits += Jpeg.frame_least_bits;
  Jpeg.frame_least_bits = 0;
  long long start = StreamBitPosition();
  int length = StreamGetWord();
  fr->type = type;
  fr->P = StreamGetc();
  fr->Y = StreamGetWord();
  fr->X = StreamGetWord();
  for (int id = 0; id < JPEG_IDENTIFIERS; ++id) {
    fr->H[id] = fr->V[id] = fr->Tq[id] = 0;
    fr->width[id] = fr->height[id] = 0;  // a second frame must not keep the first one's sizes
    fr->scanned[id] = false;
  }
  fr->Nf = StreamGetc();
  for (int i = 0; i < fr->Nf && i < JPEG_IDENTIFIERS; ++i) {
    int id = StreamGetc() & 0xFF;
    int hv = StreamGetc();
    int tq = StreamGetc();
    fr->ids[i] = id;
    fr->H[id] = (hv >> 4) & 0x0F;
    fr->V[id] = hv & 0x0F;
    fr->Tq[id] = tq & 0xFF;
  }
  if (segment_truncated("ReadSof", __LINE__)) return;
  MakeConsistentFrameSize();
  check_length(start, length, "Bad read frame length.");
  if (Jpeg.trace >= 1) {
    jpeg_trace("ReadSof() --> Frame Length %d", length);
    PrintImage();
    PrintFrame();
  }
}

void ReadDqt()
{
  Codec_Image* im = Jpeg.image;
  long long start = StreamBitPosition();
  int length = StreamGetWord();
  for (int b; next_table(&b);) {
    int pq = b >> 4, tq = b & 0x0F;
    if (pq > 1) {
      jpeg_error("Bad Precision: %d in Quantization Download", pq);
      jpeg_fail(JPEG_ERR_PRECISION);
      return;
    }
    int* table = static_cast<int*>(malloc(64 * sizeof(int)));
    if (!table) {
      jpeg_error("Cannot allocate memory for Image structure.");
      jpeg_fail(JPEG_ERR_MEMORY);
      return;
    }
    int previous = 0;
    for (int k = 0; k < 64; ++k) {
      int value = pq ? StreamGetWord() : StreamGetc();
      if (value == 0) {
        jpeg_warning("marker:ReadDqt: Quantization value of zero.");
        if (k == 0) {
          jpeg_warning("marker:ReadDqt: Changing to 16.");
          value = 16;
        } else {
          jpeg_warning("marker:ReadDqt: Changing to i-1.");
          value = previous;
        }
      }
      table[Natural_Of_Zigzag[k]] = value;
      previous = value;
    }
    if (im->quant_owned[tq]) free(im->quant[tq]);
    im->quant[tq] = table;
    im->quant_owned[tq] = true;
    if (segment_truncated("ReadDqt", __LINE__)) return;
  }
  StreamPastEnd();
  check_length(start, length, "Bad DQT read length.");
  if (Jpeg.trace >= 1) jpeg_trace("ReadDqt() --> Quantization Length %d", length);
}

void ReadDht()
{
  Codec_Image* im = Jpeg.image;
  long long start = StreamBitPosition();
  int length = StreamGetWord();
  for (int b; next_table(&b);) {
    Huffman_Slot set{};
    set.xhuff = static_cast<Xhuff*>(calloc(1, sizeof(Xhuff)));
    set.dhuff = static_cast<Dhuff*>(calloc(1, sizeof(Dhuff)));
    if (!set.xhuff || !set.dhuff) {
      jpeg_error(set.xhuff ? "Cannot allocate memory for Dhuff structure" : "Cannot allocate memory for Xhuff structure");
      jpeg_fail(JPEG_ERR_MEMORY);
      FreeHuffmanSlot(&set);
      return;
    }
    int ok = ReadHuffman(set.xhuff, set.dhuff);
    if (segment_truncated("ReadDht", __LINE__) || !ok) {
      FreeHuffmanSlot(&set);
      return;
    }
    int th = b & 0x0F;
    Huffman_Slot* slot = (b >> 4) == 0 ? &im->dc[th] : &im->ac[th];
    int* count = (b >> 4) == 0 ? &im->n_dc : &im->n_ac;
    FreeHuffmanSlot(slot);
    *slot = set;
    if (*count < th + 1) *count = th + 1;
  }
  StreamPastEnd();
  check_length(start, length, "Bad DHT length.");
  jpeg_trace("ReadDht() --> Define Huffman length %d", length);
  if (Jpeg.trace >= 1) PrintImage();
}

void ReadDri()
{
  int length = StreamGetWord();
  if (length != 4) {
    jpeg_where_warning("ReadDri", Source, __LINE__);
    jpeg_warning("Bad length %d, should be 4.", length);
  }
  int interval = StreamGetWord();
  if (segment_truncated("ReadDri", __LINE__)) return;
  Jpeg.frame->resync = interval;
}

void ReadDnl()
{
  int length = StreamGetWord();
  if (length != 4) jpeg_warning("marker:ReadDnl: Bad length %d, should be 4.", length);
  int lines = StreamGetWord();
  if (segment_truncated("ReadDnl", __LINE__)) return;
  Codec_Frame* fr = Jpeg.frame;
  fr->Y = lines;
  // A size the stream states like the frame header's, and held to the input alike.
  if (!FrameFitsInput("ReadDnl", lines)) {
    jpeg_fail(JPEG_ERR_PARAM);
    return;
  }
  if (Jpeg.scan->Ns > 0 && Jpeg.scan->iob[0]) {
    MakeConsistentFrameSize();
    MakeScanSize();
    UpdateIobSizes();
    Jpeg.mdu_total = lines ? static_cast<long long>(Jpeg.scan->mdu_lines) * Jpeg.scan->mdus_per_line : -1;
  }
}

void ReadSos()
{
  Codec_Frame* fr = Jpeg.frame;
  Codec_Scan* sc = Jpeg.scan;
  long long start = StreamBitPosition();
  int length = StreamGetWord();
  int ns = StreamGetc();
  FreeIobs();
  sc->Ns = 0;
  // The slots hold 16 components: the count is checked before any is stored.
  if (ns < 1 || ns > 15) {
    Jpeg_Check_Fault("ReadSos", __LINE__, "Bad Number of Components", ns);
    jpeg_where_error("CheckValidity", "jpeg", __LINE__);
    jpeg_error("Invalid input detected.");
    jpeg_fail(JPEG_ERR_PARAM);
    return;
  }
  for (int i = 0; i < ns; ++i) {
    sc->ci[i] = StreamGetc() & 0xFF;
    int t = StreamGetc();
    sc->td[i] = (t >> 4) & 0x0F;
    sc->ta[i] = t & 0x0F;
  }
  sc->Ss = StreamGetc();
  sc->Se = StreamGetc();
  int a = StreamGetc();
  sc->Ah = (a >> 4) & 0x0F;
  sc->Al = a & 0x0F;
  if (segment_truncated("ReadSos", __LINE__)) return;
  sc->Ns = ns;
  check_length(start, length, "Bad scan length.");
  jpeg_trace("ReadSos() --> Scan length %d", length);
  if (Jpeg.trace >= 1) PrintScan();
  NameComponentFiles();
  CheckValidity();
  if (Jpeg.error) return;
  CheckBaseline();
  MakeScanSize();
  bool lossless = fr->type == 3;
  // Only lossless scans shift their samples; a DCT scan after one must not keep its shift.
  Jpeg.point_transform = lossless ? sc->Al : 0;
  if (!MakeIob(lossless ? 1 : 0, lossless ? 0x102 : 0x301, fr->P > 8 ? 2 : 1)) return;
  for (int i = 0; i < ns; ++i) fr->scanned[sc->ci[i]] = true;
  if (fr->Y == 0) {
    Jpeg.mdu_total = -1;
  } else {
    InstallIob(0);
    Jpeg.mdu_total = static_cast<long long>(sc->mdu_lines) * sc->mdus_per_line;
  }
  ResetDCPredictors();
}

int data_ended()
{
  StreamPastEnd();
  Jpeg_Stream.end_of_data = 2;
  return -1;
}

// The byte after 0xFF and any fill bytes (0xFF) that may precede a marker code.
int marker_code()
{
  int c = StreamGetc();
  while (c == 0xFF) c = StreamGetc();
  return c;
}

}  // namespace

int ScreenMarker()
{
  StreamFlushBits();
  long long start = StreamTell();
  int b = StreamGetc();
  if (b < 0) return data_ended();
  if (b != 0xFF) {
    StreamHoldByte(b, start);
    return -1;
  }
  int c = marker_code();
  if (c < 0) return data_ended();
  if (c == 0x00) {
    if (StreamTell() - start > 2) {
      jpeg_where_warning("ScreenMarker", Source, __LINE__);
      jpeg_warning("Unattached FIL marker.");
      Jpeg.check = 4;
      return -1;
    }
    StreamHoldByte(0xFF, start);
    return -1;
  }
  return handle_marker(c);
}

int DoMarker()
{
  int c = marker_code();
  return c < 0 ? data_ended() : handle_marker(c);
}

namespace {

// The markers after the first: an EOI ends them, so that the frame loop stops with the image it
// ends. Read on, an image that follows in the same data (two files one after the other, or the
// rest of a record's frames) would replace it.
void read_markers_up_to_end_of_image(int first)
{
  if (first == 0xD9) return;
  while (!Jpeg.error) {
    int m = ScreenMarker();
    if (m <= 0 || m == 0xD9) return;
  }
}

}  // namespace

int ReadMarkers()
{
  int m = ScreenMarker();
  if (m < 0) return -1;
  read_markers_up_to_end_of_image(m);
  return 0;
}

int ReadMarkersAfter()
{
  int m = DoMarker();
  if (m < 0) return -1;
  read_markers_up_to_end_of_image(m);
  return 0;
}

int PeekMarker()
{
  if (StreamHoldsByte()) return 0;  // a data byte comes first
  long long position = StreamTell();
  int word = StreamGetWord();
  StreamSeek(position, 0);
  StreamPastEnd();
  return word > 0xFFBF ? (word & 0xFF) : 0;
}

namespace {

// Where the scan's entropy-coded data end at a restart boundary: a frame or scan header, or the
// image's end, follows in place of the restart marker. Read here, a header would replace the
// frame or scan being decoded; it is left for the frame loop.
bool scan_data_end_ahead()
{
  int m = PeekMarker();
  return m == 0xC0 || m == 0xC1 || m == 0xC3 || m == 0xDA || m == 0xD9;
}

enum class Resync_Stop { restart_marker, scan_end, data_end };

// Searches the entropy-coded data for the next restart marker, whose number goes to *number.
// The scan's data end at any other marker (T.81 allows no other inside them): the search stops
// in front of it, so that a restart marker of a later scan is never taken for one of this scan,
// and the frame loop reads the marker; an EOI ends the data as their end does. Codes below 0xC0
// are no marker a stream holds and are passed over as damaged data.
Resync_Stop search_restart_marker(int* number)
{
  for (int b = StreamGetc(); b >= 0; b = StreamGetc()) {
    if (b != 0xFF) continue;
    const long long marker = StreamTell() - 1;
    const int code = marker_code();
    if (code < 0) break;
    if ((code & 0xF8) == 0xD0) {
      *number = code & 7;
      return Resync_Stop::restart_marker;
    }
    if (code >= 0xC0) {
      StreamSeek(marker, 0);
      return code == 0xD9 ? Resync_Stop::data_end : Resync_Stop::scan_end;
    }
  }
  StreamPastEnd();
  return Resync_Stop::data_end;
}

}  // namespace

void PassSkippedData()
{
  int number = 0;
  StreamFlushBits();
  while (search_restart_marker(&number) == Resync_Stop::restart_marker) {
  }
}

int ReadResync()
{
  for (;;) {
    int m = scan_data_end_ahead() ? -1 : ScreenMarker();
    if (Jpeg.error) return -1;
    if (m < 0) {
      jpeg_where_warning("ReadResync", Source, __LINE__);
      jpeg_warning("Anticipated resync not found.");
      Resync();
      return -1;
    }
    if (m >= 0xD0 && m <= 0xD7) {
      if ((m & 7) != Jpeg_Stream.expected_restart) jpeg_warning("Bad resync counter. No search done.");
      Jpeg_Stream.expected_restart = (Jpeg_Stream.expected_restart + 1) % 8;
      while (!Jpeg.error && !scan_data_end_ahead() && ScreenMarker() > 0) {
      }
      return Jpeg.error ? -1 : 0;
    }
    if (m != 0xDC) {
      jpeg_warning("Non-Resync marker found for resync.");
      jpeg_warning("Trying again.");
    }
  }
}

void Resync()
{
  if (!Jpeg_Stream.restart_enabled) {
    jpeg_where_error("Resync", Source, __LINE__);
    TerminateFile();
    jpeg_error("Resync without resync enabled,");
    jpeg_fail(JPEG_ERR_RESYNC);
    return;
  }
  jpeg_where_warning("Resync", Source, __LINE__);
  jpeg_warning("Attempting resynchronization.");
  StreamFlushBits();
  int found = -1;
  switch (search_restart_marker(&found)) {
  case Resync_Stop::data_end:
    jpeg_where_error("Resync", Source, __LINE__);
    TerminateFile();
    jpeg_error("Attempt to resync at end of file,");
    jpeg_fail(JPEG_ERR_EARLY_END);
    return;
  case Resync_Stop::scan_end:
    StreamEndScanData();
    return;
  case Resync_Stop::restart_marker:
    break;
  }
  Jpeg_Stream.last_found = found;
  Jpeg_Stream.expected_restart = (found + 1) % 8;
  Jpeg_Stream.skip = true;
  StreamFlushBits();
  ResetDCPredictors();
  jpeg_warning("Resync successful!");
  jpeg_warning("ResyncCount: %d  LastKnownResync: %d", Jpeg_Stream.expected_restart, Jpeg_Stream.last_found);
}

namespace {

// Warns when a component's MDUs along one axis (its size over its sampling factor, in blocks of
// eight unless lossless) are not the image's.
void check_component_mdus(const Codec_Frame* fr, int id, const char* axis, const char* mdus_name,
                          int size, int factor, int image_mdus, bool lossless)
{
  long long mdus = ceil_div(size, factor);
  if (!lossless) mdus = ceil_div(mdus, 8);
  if (mdus == image_mdus) return;
  jpeg_warning("Inconsistent frame %s.", axis);
  jpeg_warning("Component[%dx%d]", fr->width[id], fr->height[id]);
  jpeg_warning("MDU %s: Image, Component %d!= %lld.", mdus_name, image_mdus, mdus);
}

}  // namespace

void MakeConsistentFrameSize()
{
  Codec_Frame* fr = Jpeg.frame;
  bool lossless = fr->type == 3;
  fr->Hmax = fr->Vmax = 1;
  for (int id = 0; id < JPEG_IDENTIFIERS; ++id) {
    if (fr->H[id] > fr->Hmax) fr->Hmax = fr->H[id];
    if (fr->V[id] > fr->Vmax) fr->Vmax = fr->V[id];
  }
  for (int id = 0; id < JPEG_IDENTIFIERS; ++id) {
    if (!fr->H[id]) continue;
    if (!fr->width[id]) fr->width[id] = static_cast<int>(ceil_div(static_cast<long long>(fr->X) * fr->H[id], fr->Hmax));
    if (!fr->height[id]) fr->height[id] = static_cast<int>(ceil_div(static_cast<long long>(fr->Y) * fr->V[id], fr->Vmax));
  }
  long long per_line = ceil_div(fr->X, fr->Hmax);
  long long lines = fr->Y ? ceil_div(fr->Y, fr->Vmax) : 0;
  if (!lossless) {
    per_line = ceil_div(per_line, 8);
    lines = ceil_div(lines, 8);
  }
  fr->mdus_per_line = static_cast<int>(per_line);
  fr->mdu_lines = static_cast<int>(lines);
  for (int id = 0; id < JPEG_IDENTIFIERS; ++id) {
    if (!fr->H[id]) continue;
    check_component_mdus(fr, id, "width", "Wide", fr->width[id], fr->H[id], fr->mdus_per_line,
                         lossless);
    if (!fr->mdu_lines || !fr->V[id]) continue;
    check_component_mdus(fr, id, "height", "High", fr->height[id], fr->V[id], fr->mdu_lines,
                         lossless);
  }
}

void MakeScanSize()
{
  Codec_Frame* fr = Jpeg.frame;
  Codec_Scan* sc = Jpeg.scan;
  if (sc->Ns != 1) {
    sc->mdus_per_line = fr->mdus_per_line;
    sc->mdu_lines = fr->mdu_lines;
    return;
  }
  int id = sc->ci[0];
  long long per_line = ceil_div(static_cast<long long>(fr->H[id]) * fr->X, fr->Hmax);
  long long lines = ceil_div(static_cast<long long>(fr->V[id]) * fr->Y, fr->Vmax);
  if (fr->type != 3) {
    per_line = ceil_div(per_line, 8);
    lines = ceil_div(lines, 8);
  }
  sc->mdus_per_line = static_cast<int>(per_line);
  sc->mdu_lines = static_cast<int>(lines);
}

namespace {

struct Frame_Cost {
  long long least_bits = 0;
  long long plane_bytes = 0;
};

bool in_scan(int id)
{
  for (int i = 0; i < Jpeg.scan->Ns; ++i)
    if (Jpeg.scan->ci[i] == id) return true;
  return false;
}

// The blocks (DCT) or samples (lossless) of component id that a valid stream codes for the frame's
// first `lines` lines: those of its plane, or in an interleaved scan those of the scan's whole
// MDUs, which also cover the plane's padding to the MDU boundaries (and which its line buffers
// hold).
long long coded_units(const Codec_Frame* fr, int id, long long lines, bool interleaved)
{
  const long long unit = fr->type == 3 ? 1 : 8;
  if (interleaved) {
    const long long mdu_lines = ceil_div(ceil_div(lines, fr->Vmax), unit);
    return static_cast<long long>(fr->mdus_per_line) * mdu_lines * fr->H[id] * fr->V[id];
  }
  const long long w = ceil_div(static_cast<long long>(fr->X) * fr->H[id], fr->Hmax);
  const long long h = ceil_div(lines * fr->V[id], fr->Vmax);
  return ceil_div(w, unit) * ceil_div(h, unit);
}

// The least input, in bits, and the plane bytes of the frame with `lines` lines: a DCT block
// takes 2 bits at the least (a 1-bit DC code and a 1-bit end of block), a lossless sample 1.
// Each component is counted at its sampling factors from the frame's X and these lines, as
// MakeConsistentFrameSize sizes its plane. A component that no scan codes counts as well: a
// valid stream codes every component of its frame, and the largest factors of one that is not
// coded would shrink the scanned planes while the result keeps the frame's size.
Frame_Cost frame_cost(long long lines)
{
  const Codec_Frame* fr = Jpeg.frame;
  const long long word = fr->P > 8 ? 2 : 1;
  const bool interleaved = Jpeg.scan->Ns > 1;
  Frame_Cost cost;
  for (int id = 0; id < JPEG_IDENTIFIERS; ++id) {
    if (!fr->H[id]) continue;  // not a component of the frame
    const long long units = coded_units(fr, id, lines, interleaved && in_scan(id));
    cost.least_bits += fr->type == 3 ? units : 2 * units;
    const long long w = ceil_div(static_cast<long long>(fr->X) * fr->H[id], fr->Hmax);
    cost.plane_bytes += w * ceil_div(lines * fr->V[id], fr->Vmax) * word;
  }
  return cost;
}

}  // namespace

bool FrameFitsInput(const char* routine, long long lines)
{
  const Frame_Cost cost = frame_cost(lines);
  Jpeg.frame_least_bits = cost.least_bits;
  const long long stream_bits = Jpeg.earlier_least_bits + cost.least_bits;
  Jpeg.least_input = Image_Least_Bytes(static_cast<uint64_t>(stream_bits), 1);
  if (stream_bits <= 8 * static_cast<long long>(Jpeg.input_size)) return true;
  jpeg_where_error(routine, Source, __LINE__);
  jpeg_error("Image too large to be read: (%lld bytes)", cost.plane_bytes);
  return false;
}
