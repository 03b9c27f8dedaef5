// The JPEG codec's entry, frame loop and scan decoding, its working records and per-scan
// checks, the message callbacks, and the packing of the decoded planes into the result.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "huffman.h"
#include "io.h"
#include "jpeg.h"
#include "jpeg_internal.h"
#include "marker.h"
#include "stream.h"
#include "transform.h"
#include "utility_cpu.h"
#include "utility_memory.h"

Jpeg_State Jpeg;

namespace {

const char* const Source = "jpeg";

void deliver(Jpeg_Message_Fct fn, const char* format, va_list args)
{
  if (fn) fn(format, args);
}

// ---- scan decoding ----

// Readies the next MDU: DNL while the number of lines is open, the end of the scan, and the
// restart boundaries. Returns 0 when the scan is over, 2 after a restart boundary, else 1.
int next_mdu_step()
{
  Codec_Frame* fr = Jpeg.frame;
  Codec_Scan* sc = Jpeg.scan;
  if (Jpeg.error || sc->mdus_per_line <= 0) return 0;
  if (Jpeg.mdu_total < 0) {
    if (Jpeg.mdu_counter % sc->mdus_per_line == 0 && PeekMarker() == 0xDC) ScreenMarker();
    if (Jpeg.error) return 0;
    if (Jpeg.mdu_total >= 0 && Jpeg.mdu_counter >= Jpeg.mdu_total) return 0;
    if (Jpeg.mdu_total < 0) {
      // Without a DNL the lines could go on for ever; no frame holds more than 65535.
      long long lines_per_mdu = (fr->type == 3 ? 1 : 8) * (sc->Ns == 1 ? 1LL : fr->Vmax);
      long long lines = Jpeg.mdu_counter / sc->mdus_per_line * lines_per_mdu;
      if (lines >= 65535) {
        jpeg_where_error("JpegDecodeScan", Source, __LINE__);
        jpeg_error("No DNL marker found.");
        jpeg_fail(JPEG_ERR_MARKER);
        return 0;
      }
      // Nor may they outgrow what the input can code: the frame's lines so far (those of a
      // component alone counted in the frame's) are held to the input as a stated height is.
      if (sc->Ns == 1) lines = lines * fr->Vmax / (fr->V[sc->ci[0]] > 0 ? fr->V[sc->ci[0]] : 1);
      if (Jpeg.mdu_counter % sc->mdus_per_line == 0 && !FrameFitsInput("JpegDecodeScan", lines)) {
        jpeg_fail(JPEG_ERR_PARAM);
        return 0;
      }
    }
  } else if (Jpeg.mdu_counter >= Jpeg.mdu_total) {
    return 0;
  }
  if (!fr->resync) return 1;
  Jpeg_Stream.restart_enabled = true;
  if (Jpeg.mdu_counter == 0 || Jpeg.mdu_counter % fr->resync != 0) return 1;
  if (!Jpeg_Stream.skip) ReadResync();
  if (Jpeg.error) return 0;
  if (Jpeg_Stream.skip && !Jpeg_Stream.scan_ended &&
      ((Jpeg.mdu_counter / fr->resync) & 7) == ((Jpeg_Stream.last_found + 1) & 7))
    Jpeg_Stream.skip = false;
  ResetDCPredictors();
  return 2;
}

// A scan that ends while a resynchronisation skips its intervals passes their data, so that the
// frame loop meets the marker after the scan.
int next_mdu()
{
  const int step = next_mdu_step();
  if (step == 0 && !Jpeg.error && Jpeg_Stream.skip) PassSkippedData();
  return step;
}

void trace_pass(const char* routine, int line, int component)
{
  if (Jpeg.trace < 1) return;
  jpeg_where_trace(routine, Source, line);
  jpeg_trace("[Decoder Pass [Component:MDU:#MDU] [%d:%lld:%lld]]", component, Jpeg.mdu_counter, Jpeg.mdu_total);
}

void rewind_all()
{
  for (int i = 0; i < Jpeg.scan->Ns; ++i) {
    InstallIob(i);
    RewindIob();
  }
}

// One DCT block of scan component i: entropy decoding, reorder, de-quantisation, IDCT, shift.
void decode_block(int i, Codec_Block out)
{
  Codec_Block coefficients, natural;
  const Codec_Scan* sc = Jpeg.scan;
  // Looked up per block: markers between restart intervals may have replaced the table.
  const Codec_Frame* fr = Jpeg.frame;
  const int* table = fr->image->quant[fr->Tq[sc->ci[i]] & 15];
  UseDCHuffman(sc->td[i]);
  coefficients[0] = ReadDCCoefficient();
  SelectACHuffman(sc->ta[i]);
  if (table && Jpeg.trace <= 2) {
    // Without the trace of the zig-zag coefficients, each is de-quantised into place as read.
    natural[0] = Dequantized(coefficients[0], table[0]);
    ReadACCoefficientsNatural(natural, table);
    if (Jpeg.error) return;
  } else {
    ReadACCoefficients(coefficients);
    if (Jpeg.error) return;
    if (Jpeg.trace > 2) {
      jpeg_trace("Cooked Input");
      TraceBlock(coefficients);
    }
    if (!DequantizeNatural(coefficients, table, natural)) return;
  }
  InverseDct8x8(natural, out);
  bool wide = Jpeg.frame->P > 8;
  ShiftAndClampBlock(out, wide ? 2048 : 128, wide ? 4095 : 255);
  if (Jpeg.trace > 1) {
    jpeg_trace("Raw Output");
    TraceBlock(out);
  }
}

// The predictors of T.81 Table H.1; false for a selection outside 1 to 7.
bool predict(int selection, int ra, int rb, int rc, int* px)
{
  switch (selection) {
  case 1: *px = ra; return true;
  case 2: *px = rb; return true;
  case 3: *px = rc; return true;
  case 4: *px = ra + rb - rc; return true;
  case 5: *px = ra + ((rb - rc) >> 1); return true;
  case 6: *px = rb + ((ra - rc) >> 1); return true;
  case 7: *px = (ra + rb) >> 1; return true;
  default: return false;
  }
}

// Per-component state of a lossless scan.
struct Lossless_Component {
  bool interval_start;   // the next sample is the first of the scan or of a restart interval
  int interval_line;     // the component line on which the interval began
  int last_px;
};

}  // namespace

// ---- callbacks and messages ----

void jpeg_set_error_fct(Jpeg_Message_Fct fn) { Jpeg.error_fct = fn; }
void jpeg_set_warning_fct(Jpeg_Message_Fct fn) { Jpeg.warning_fct = fn; }
void jpeg_set_trace_fct(Jpeg_Message_Fct fn) { Jpeg.trace_fct = fn; }

#define JPEG_DELIVER(slot)      \
  va_list args;                 \
  va_start(args, format);       \
  deliver(slot, format, args);  \
  va_end(args)

void jpeg_error(const char* format, ...) { JPEG_DELIVER(Jpeg.error_fct); }
void jpeg_warning(const char* format, ...) { JPEG_DELIVER(Jpeg.warning_fct); }
void jpeg_trace(const char* format, ...) { JPEG_DELIVER(Jpeg.trace_fct); }

void jpeg_where_error(const char* routine, const char* source, int line)
{
  jpeg_error("in %s(), file:-%s, line:%d", routine, source, line);
}
void jpeg_where_warning(const char* routine, const char* source, int line)
{
  jpeg_warning("in %s(), file:-%s, line:%d", routine, source, line);
}
void jpeg_where_trace(const char* routine, const char* source, int line)
{
  jpeg_trace("in %s(), file:-%s, line:%d", routine, source, line);
}

// ---- working records ----

namespace {

int record_failure(const char* routine, int line, const char* text)
{
  jpeg_where_error(routine, Source, line);
  jpeg_error("%s", text);
  jpeg_fail(JPEG_ERR_MEMORY);
  return 0;
}

}  // namespace

int MakeImage()
{
  Codec_Image* im = static_cast<Codec_Image*>(calloc(1, sizeof(Codec_Image)));
  if (!im) {
    return record_failure("MakeImage", __LINE__, "Cannot allocate memory for Image structure.");
  }
  im->stream_name = "jpeg_decode";
  im->internal_mode = 1;
  im->image_sequence = -1;
  im->adobe_transform = -1;
  im->n_quant = 2;
  im->quant[0] = const_cast<int*>(Jpeg_Luminance_Quant);
  im->quant[1] = const_cast<int*>(Jpeg_Chrominance_Quant);
  Jpeg.image = im;
  return 1;
}

int MakeFrame()
{
  Codec_Frame* fr = static_cast<Codec_Frame*>(calloc(1, sizeof(Codec_Frame)));
  if (!fr) {
    return record_failure("MakeFrame", __LINE__, "Cannot allocate memory for Image structure.");
  }
  fr->P = 8;
  fr->buffer_size = JPEG_BUFFER_WORDS;
  fr->image = Jpeg.image;
  Jpeg.frame = fr;
  return 1;
}

int MakeScanFrequency()
{
  Codec_Scan* sc = static_cast<Codec_Scan*>(calloc(1, sizeof(Codec_Scan)));
  if (!sc) {
    return record_failure("MakeScanFrequency", __LINE__, "Cannot allocate memory for Scan structure.");
  }
  Jpeg.scan = sc;
  sc->last_dc = static_cast<int*>(calloc(JPEG_SCAN_SLOTS, sizeof(int)));
  if (!sc->last_dc) {
    return record_failure("MakeScanFrequency", __LINE__, "Cannot allocate LastDC integer store.");
  }
  return 1;
}

void FreeCodecStructures()
{
  if (Jpeg.scan) {
    FreeIobs();
    free(Jpeg.scan->last_dc);
    free(Jpeg.scan);
  }
  if (Jpeg.frame) {
    for (int id = 0; id < JPEG_IDENTIFIERS; ++id) free(Jpeg.frame->file_name[id]);
    free(Jpeg.frame);
  }
  if (Codec_Image* im = Jpeg.image) {
    for (int t = 0; t < JPEG_TABLE_SLOTS; ++t) {
      if (im->quant_owned[t]) free(im->quant[t]);
      FreeHuffmanSlot(&im->dc[t]);
      FreeHuffmanSlot(&im->ac[t]);
    }
    free(im);
  }
  Jpeg.scan = nullptr;
  Jpeg.frame = nullptr;
  Jpeg.image = nullptr;
  ResetHuffmanSelection();
}

void NameComponentFiles()
{
  Codec_Frame* fr = Jpeg.frame;
  const Codec_Image* im = Jpeg.image;
  for (int i = 0; i < Jpeg.scan->Ns; ++i) {
    int id = Jpeg.scan->ci[i];
    char name[64];
    if (im->image_sequence != 0)
      snprintf(name, sizeof name, "%s.%d.%d", im->stream_name, im->image_sequence, id);
    else if (!fr->file_name[id])
      snprintf(name, sizeof name, "%s.%d", im->stream_name, id);
    else
      continue;
    free(fr->file_name[id]);
    fr->file_name[id] = strdup(name);
  }
}

// ---- the input bound of the buffers ----

bool JpegBufferFits(uint64_t bytes)
{
  return Image_Output_Fits(Image_Size_Sum({JpegHeldBytes(), bytes}), Jpeg.least_input, Jpeg.input_size);
}

bool JpegBufferAllowed(uint64_t bytes)
{
  if (JpegBufferFits(bytes)) return true;
  jpeg_error("Image too large to be read: (%llu bytes)", static_cast<unsigned long long>(bytes));
  jpeg_fail(JPEG_ERR_MEMORY);
  return false;
}

// ---- checks ----

void Jpeg_Check_Fault(const char* routine, int line, const char* text, long long value)
{
  printf("F>%s:R>%s:L>%d: ", Source, routine, line);
  printf("%s in %lld\n", text, value);
  Jpeg.check = 1;
}

namespace {

// Limits shared by the two checks; the baseline ones are narrower.
void check_scan_components(const char* routine, int max_components, int max_frequency)
{
  const Codec_Frame* fr = Jpeg.frame;
  const Codec_Scan* sc = Jpeg.scan;
  // A frame of no samples per line has no MDU to count in.
  if (fr->X < 1 || fr->X > 65535) Jpeg_Check_Fault(routine, __LINE__, "Bad Image Width", fr->X);
  if (fr->Y < 0 || fr->Y > 65535) Jpeg_Check_Fault(routine, __LINE__, "Bad Image Height", fr->Y);
  if (fr->quality < 0) {
    jpeg_where_error(routine, Source, __LINE__);
    jpeg_error("Q factor is negative - must be positive");
  }
  if (sc->Ns < 1 || sc->Ns > max_components) Jpeg_Check_Fault(routine, __LINE__, "Bad Number of Components", sc->Ns);
  for (int i = 0; i < sc->Ns; ++i) {
    int id = sc->ci[i];
    if (fr->width[id] < 0 || fr->width[id] > 65535) Jpeg_Check_Fault(routine, __LINE__, "Bad Frame Width", fr->width[id]);
    if (fr->height[id] < 0 || fr->height[id] > 65535) Jpeg_Check_Fault(routine, __LINE__, "Bad Frame Height", fr->height[id]);
    if (fr->H[id] < 1 || fr->H[id] > max_frequency) Jpeg_Check_Fault(routine, __LINE__, "Bad Horizontal Frequency", fr->H[id]);
    if (fr->V[id] < 1 || fr->V[id] > max_frequency) Jpeg_Check_Fault(routine, __LINE__, "Bad Vertical Frequency", fr->V[id]);
  }
}

// Sequential DCT codes 8 or 12 bits, and the block decoding has the level shift and bounds of
// those two alone. A frame stating another precision is refused rather than shown with the
// level of 12 bits. Nor would its own level help: the DCT frames of 16 bits that gdcm writes
// keep each coefficient in 16 bits, so that a DC term beyond them wraps, and gdcm's decode shows
// a 16-bit image offset by 32768 or folded, a 12-bit one only by its low 12 bits (a sample
// ringing below 0 comes back near 4095).
bool dct_precision_refused(const Codec_Frame* fr)
{
  if (fr->type == 3 || fr->P == 8 || fr->P == 12) return false;
  jpeg_where_error("CheckValidity", Source, __LINE__);
  jpeg_error("Unsupported DCT sample precision %d: a DCT frame holds 8 or 12 bits.", fr->P);
  jpeg_fail(JPEG_ERR_PRECISION);
  return true;
}

}  // namespace

void CheckValidity()
{
  Jpeg.check = 0;
  const Codec_Frame* fr = Jpeg.frame;
  const Codec_Scan* sc = Jpeg.scan;
  if (dct_precision_refused(fr)) return;
  check_scan_components("CheckValidity", 15, 15);
  // The level shift, the default prediction 2^(P - Pt - 1) and the word size need a sane P.
  if (fr->P < 2 || fr->P > 16) Jpeg_Check_Fault("CheckValidity", __LINE__, "Bad Precision", fr->P);
  long long word = fr->P > 8 ? 2 : 1;
  for (int i = 0; i < sc->Ns; ++i) {
    int id = sc->ci[i];
    // The frame's selector is a byte; there are 16 table slots.
    if (fr->type != 3 && fr->Tq[id] > 15) Jpeg_Check_Fault("CheckValidity", __LINE__, "Bad Quantization Table", fr->Tq[id]);
    // A plane is an image's buffer: beyond the image limit it is refused before any is written.
    long long bytes = static_cast<long long>(fr->width[id]) * fr->height[id] * word;
    if (bytes > static_cast<long long>(Image_Max_Bytes())) Jpeg_Check_Fault("CheckValidity", __LINE__, "Bad Frame Size", bytes);
  }
  // The whole frame, not this scan alone: no plane is made that the input cannot fill.
  if (!Jpeg.check && !FrameFitsInput("CheckValidity", fr->Y)) Jpeg.check = 1;
  if (fr->type == 3 && sc->Al >= fr->P) Jpeg_Check_Fault("CheckValidity", __LINE__, "Bad Point Transform", sc->Al);
  if (Jpeg.predictor_selection < 0 || Jpeg.predictor_selection > 7)
    Jpeg_Check_Fault("CheckValidity", __LINE__, "Bad Lossless Predictor Type", Jpeg.predictor_selection);
  if (Jpeg.point_transform != 0) {
    if (Jpeg.predictor_selection == 0) {
      jpeg_error("Point Transform specified without lossless prediction.");
      jpeg_error("Shifting of input/output should be anticipated.");
    } else if (Jpeg.point_transform > 14) {
      Jpeg_Check_Fault("CheckValidity", __LINE__, "Bad Point Transform", Jpeg.point_transform);
    }
  }
  if (Jpeg.check) {
    jpeg_where_error("CheckValidity", Source, __LINE__);
    jpeg_error("Invalid input detected.");
    jpeg_fail(Jpeg.check);
  }
}

// Outside the baseline limits the decode goes on; only a warning says so.
void CheckBaseline()
{
  int saved = Jpeg.check;
  Jpeg.check = 0;
  check_scan_components("CheckBaseline", 4, 4);
  if (Jpeg.check) jpeg_warning("JPEG++ Mode.");
  Jpeg.check = saved;
}

// ---- record traces ----

void PrintImage()
{
  const Codec_Image* im = Jpeg.image;
  jpeg_trace("PrintImage() *** Image ID: %p ***", static_cast<const void*>(im));
  if (!im) return;
  jpeg_trace("StreamFileName %s", im->stream_name ? im->stream_name : "Null");
  jpeg_trace("InternalMode: %d   ImageSequence: %d", im->internal_mode, im->image_sequence);
  jpeg_trace("NumberQuantizationMatrices %d", im->n_quant);
  for (int t = 0; t < JPEG_TABLE_SLOTS; ++t) {
    if (!im->quant[t]) continue;
    jpeg_trace("Quantization Matrix [%d]", t);
    Codec_Block block;
    for (int n = 0; n < 64; ++n) block[n] = im->quant[t][n];
    TraceBlock(block);
  }
  jpeg_trace("NumberDCTables %d", im->n_dc);
  for (int t = 0; t < im->n_dc; ++t) {
    jpeg_trace("DC Huffman Table[%d]", t);
    PrintHuffman(&im->dc[t]);
  }
  jpeg_trace("NumberACTables %d", im->n_ac);
  for (int t = 0; t < im->n_ac; ++t) {
    jpeg_trace("AC Huffman Table[%d]", t);
    PrintHuffman(&im->ac[t]);
  }
}

void PrintFrame()
{
  const Codec_Frame* fr = Jpeg.frame;
  jpeg_trace("PrintFrame() *** Frame ID: %p *** (TYPE: %d)", static_cast<const void*>(fr), fr->type);
  jpeg_trace("DataPrecision: %d  ResyncInterval: %d", fr->P, fr->resync);
  jpeg_trace("Height: %d   Width: %d", fr->Y, fr->X);
  jpeg_trace("BufferSize: %d  Image: %p", fr->buffer_size, static_cast<const void*>(fr->image));
  jpeg_trace("NumberComponents %d", fr->Nf);
  for (int i = 0; i < fr->Nf && i < JPEG_IDENTIFIERS; ++i) {
    int id = fr->ids[i];
    jpeg_trace("ComponentFileName %s", fr->file_name[id] ? fr->file_name[id] : "Null");
    jpeg_trace("HorizontalFrequency: %d  VerticalFrequency: %d", fr->H[id], fr->V[id]);
    jpeg_trace("Height: %d  Width: %d", fr->height[id], fr->width[id]);
  }
}

void PrintScan()
{
  const Codec_Scan* sc = Jpeg.scan;
  jpeg_trace("PrintScan() *** Scan ID: %p ***", static_cast<const void*>(sc));
  jpeg_trace("NumberComponents %d", sc->Ns);
  for (int i = 0; i < sc->Ns; ++i) {
    jpeg_trace("Component: %d  Index: %d", i, sc->ci[i]);
    jpeg_trace("DC Huffman Table: %d  AC Huffman Table: %d", sc->td[i], sc->ta[i]);
    jpeg_trace("LastDC: %d  Iob: %p\n", sc->last_dc ? sc->last_dc[i] : 0, static_cast<const void*>(sc->iob[i]));
  }
  jpeg_trace("NumberACSend: %d  NumberDCSend: %d  NumberQSend: %d", 0, 0, 0);
}

// ---- scans ----

void JpegDecodeScan()
{
  if (Jpeg.error) return;
  Codec_Frame* fr = Jpeg.frame;
  Codec_Scan* sc = Jpeg.scan;
  rewind_all();
  Codec_Block block;
  while (next_mdu()) {
    for (int i = 0; i < sc->Ns && !Jpeg.error; ++i) {
      trace_pass("JpegDecodeScan", __LINE__, i);
      SelectDCPredictor(i);
      InstallIob(i);
      int id = sc->ci[i];
      int blocks = sc->Ns == 1 ? 1 : fr->H[id] * fr->V[id];
      for (int b = 0; b < blocks && !Jpeg.error; ++b) {
        if (Jpeg_Stream.skip) ZeroBlock(block);
        else decode_block(i, block);
        if (!Jpeg.error) StoreBlock(block);
      }
    }
    if (Jpeg.error) return;
    ++Jpeg.mdu_counter;
  }
}

// Prediction follows T.81 H.1.2.1: the first sample of the scan and of every restart interval
// is predicted from 2^(P - Pt - 1), the rest of that first line from the left, the first sample
// of every later line from above, and the others by the scan's selection.
void JpegLosslessDecodeScan()
{
  if (Jpeg.error) return;
  Codec_Frame* fr = Jpeg.frame;
  Codec_Scan* sc = Jpeg.scan;
  Jpeg.point_transform = sc->Al;
  rewind_all();
  int ge = 0;
  UseDCHuffmanCheckingGEMSBug(sc->td[0], &ge);
  if (sc->Ns > 1) ge = 0;  // the GE repair only concerns single-component scans
  if (Jpeg.trace >= 1) jpeg_trace("JpegLosslessDecodeScan: predictor mode=%d", sc->Ss);
  if (fr->resync && sc->mdus_per_line > 0 && fr->resync % sc->mdus_per_line) {
    jpeg_where_trace("JpegLosslessDecodeScan", Source, __LINE__);
    jpeg_trace("Resync Interval not an integer multiple of MDU's wide.");
    jpeg_trace("Proceeding anyways.");
  }
  Lossless_Component state[JPEG_SCAN_SLOTS];
  for (auto& s : state) s = Lossless_Component{true, 0, 0};
  int last_sample = 0;  // Ra of the GE repair: the last sample decoded, across lines
  bool mode_reported = false;
  int step;
  while ((step = next_mdu()) != 0) {
    long long mdu_x = Jpeg.mdu_counter % sc->mdus_per_line;
    for (int i = 0; i < sc->Ns && !Jpeg.error; ++i) {
      InstallIob(i);
      IOBUF* iob = Jpeg.current_iob;
      Lossless_Component& cs = state[i];
      if (step == 2) cs.interval_start = true;
      if (sc->Ns > 1) {
        trace_pass("JpegLosslessDecodeScan", __LINE__, i);
        UseDCHuffman(sc->td[i]);
      }
      for (int r = 0; r < iob->vf && !Jpeg.error; ++r) {
        int* cur = LineRow(iob, r + 1);
        const int* above = LineRow(iob, r);
        int y = iob->first_line + r;
        for (int h = 0; h < iob->hf && !Jpeg.error; ++h) {
          int x = static_cast<int>(mdu_x * iob->hf + h);
          int sample = 0, px = 0, d = 0;
          if (!Jpeg_Stream.skip) {
            if (cs.interval_start) {
              px = iob->default_value;
              cs.interval_start = false;
              cs.interval_line = y;
            } else if (y == cs.interval_line) {
              px = ge ? last_sample : x > 0 ? cur[x - 1] : above[0];
            } else if (x == 0) {
              px = ge ? last_sample : above[0];
            } else {
              int ra = cur[x - 1], rb = above[x], rc = above[x - 1];
              if (!predict(ge && sc->Ss == 2 ? 1 : sc->Ss, ra, rb, rc, &px)) {
                if (!mode_reported) {
                  jpeg_where_error("JpegLosslessDecodeScan", Source, __LINE__);
                  jpeg_trace("Lossless mode %d not supported.", sc->Ss);
                  mode_reported = true;
                }
                px = cs.last_px;
              }
            }
            cs.last_px = px;
            // A size of 16 means 32768 with no further bits, as every standard encoder writes it.
            d = ReadLosslessDifference(1);
            sample = (ge ? px - d : px + d) & 0xFFFF;
            last_sample = sample;
            if (Jpeg.trace > 1) jpeg_trace("JpegLosslessDecodeScan() --> Out=%4d  PX=%4d  Val=%5d", sample, px, d);
          }
          cur[x] = sample;
          if (iob->fill[r + 1] < x + 1) iob->fill[r + 1] = x + 1;
        }
      }
    }
    if (Jpeg.error) return;
    ++Jpeg.mdu_counter;
    if (mdu_x == sc->mdus_per_line - 1) {
      for (int i = 0; i < sc->Ns && !Jpeg.error; ++i) {
        InstallIob(i);
        WriteLineRows();
      }
    }
  }
}

// ---- frame loop and entry ----

namespace {

void trace_frame_block()
{
  if (Jpeg.trace < 1) return;
  const Codec_Frame* fr = Jpeg.frame;
  jpeg_trace("%-24s\x01%d", "Gloabl Width:", fr->X);
  jpeg_trace("%-24s\x01%d", "Gloabl Height:", fr->Y);
  jpeg_trace("%-24s\x01%d", "Resync Interval:", fr->resync);
  jpeg_trace("%-24s\x01%d", "Number of Components:", Jpeg.scan->Ns);
  for (int i = 0; i < Jpeg.scan->Ns; ++i) {
    int id = Jpeg.scan->ci[i];
    jpeg_trace("    ---- Component[%d] ----", i);
    jpeg_trace("%-24s\x01%d", "index:", id);
    jpeg_trace("%-24s\x01%s", "file name:", fr->file_name[id] ? fr->file_name[id] : "Null");
    jpeg_trace("%-24s\x01%d", "width:", fr->width[id]);
    jpeg_trace("%-24s\x01%d", "height:", fr->height[id]);
    jpeg_trace("%-24s\x01%d", "horiz. freq:", fr->H[id]);
    jpeg_trace("%-24s\x01%d", "vert. freq:", fr->V[id]);
  }
}

void finish_scan_files()
{
  for (int i = 0; i < Jpeg.scan->Ns; ++i) {
    InstallIob(i);
    FlushIob();
    SeekEndIob();
    CloseIobFile();
  }
}

void no_marker(int line, const char* text)
{
  if (Jpeg.error) return;
  jpeg_fail(JPEG_ERR_MARKER);
  jpeg_where_error("JpegDecodeFrame", Source, line);
  jpeg_error("%s", text);
}

void JpegDecodeFrame()
{
  jpeg_trace("in JpegDecodeFrame()");
  mropen(Jpeg.image->stream_name, 0);
  if (Jpeg.error) return;
  if (ReadMarkers() < 0) {
    no_marker(__LINE__, "No initial marker found!");
    return;
  }
  for (;;) {
    if (Jpeg.mdu_total >= 0 && Jpeg.mdu_counter >= Jpeg.mdu_total) {
      trace_frame_block();
      if (Jpeg.error) return;
      finish_scan_files();
      Jpeg.mdu_counter = 0;
      if (ReadMarkers() < 0) {
        no_marker(__LINE__, "No trailing marker found!");
        return;
      }
      if (Jpeg_Stream.end_of_data || Jpeg_Stream.end_of_image == 1) {
        CloseStream();
        return;
      }
    }
    if (Jpeg.error) return;
    if (Jpeg.scan->Ns == 0) {
      no_marker(__LINE__, "No scan header found!");
      return;
    }
    if (Jpeg.frame->type == 3) JpegLosslessDecodeScan();
    else JpegDecodeScan();
    if (Jpeg.error) return;
  }
}

struct Plane {
  const unsigned char* data;
  size_t size;
  int width, height;
  int h, v;  // sampling factors
};

unsigned char clamp_level(int v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<unsigned char>(v); }

// Every sum of the conversion lies between -227 (B: 0 + 1.772 x -128) and 481 (B: 255 + 1.772 x 127).
const int Level_Offset = 512;

// The Cr (0..255) for which 34414 (Cb - 128) + 71414 (Cr - 128) is a multiple of 100000 and not
// zero, or -1. Halved, that asks 35707 c = -17207 (Cb - 128) modulo 50000, and 7843 is the
// inverse of 35707 there: the one c modulo 50000, of which at most one lies in -128..127.
int whole_sum_partner(int cb)
{
  long long a = cb - 128;
  long long right = ((-17207 * a) % 50000 + 50000) % 50000;
  long long c = right * 7843 % 50000;
  if (c >= 50000 - 128) c -= 50000;
  return c <= 127 && (a != 0 || c != 0) ? static_cast<int>(c + 128) : -1;
}

// The terms of the conversion for each chroma value, found once. R and B are exact in 16.16
// fixed point rounded down: as Y << 16 is whole, the truncation of the double sum is Y plus the
// term's whole part (values at or below 0 become 0 either way). G is exact in 10.22 fixed point
// with its terms rounded up: 0.34414 Cb + 0.71414 Cr is a multiple of 0.00001, so the rounding
// can only move a sum that is a whole number across the cut. For the two chroma pairs whose
// sum is whole and not zero (Cb = -Cr = +-100) G is found in double, subtracting in the
// formula's order, whose last bit decides there.
struct Colour_Terms {
  int32_t r_cr[256], b_cb[256];  // whole parts
  int32_t g_cb[256], g_cr[256];  // 10.22, negated
  int whole_cr[256];             // the Cr value that makes the G sum whole with this Cb, -1 without
  unsigned char level[1024];     // v + Level_Offset -> v bounded to 0..255
  Colour_Terms()
  {
    for (int v = 0; v < 256; ++v) {
      r_cr[v] = static_cast<int32_t>(std::floor(1.402 * (v - 128) * 65536.0)) >> 16;
      b_cb[v] = static_cast<int32_t>(std::floor(1.772 * (v - 128) * 65536.0)) >> 16;
      g_cb[v] = -static_cast<int32_t>(std::ceil(0.34414 * (v - 128) * 4194304.0));
      g_cr[v] = -static_cast<int32_t>(std::ceil(0.71414 * (v - 128) * 4194304.0));
    }
    for (int cb = 0; cb < 256; ++cb) whole_cr[cb] = whole_sum_partner(cb);
    for (int v = 0; v < 1024; ++v) level[v] = clamp_level(v - Level_Offset);
  }
};
const Colour_Terms Terms;

int whole_sum_green(int luma, int cb, int cr)
{
  return static_cast<int>((luma - 0.34414 * (cb - 128)) - 0.71414 * (cr - 128));
}

unsigned char sample_at(const Plane& p, long long index)
{
  return index >= 0 && index < static_cast<long long>(p.size) ? p.data[index] : 0;
}

// Column or line i of the frame takes sample i x factor / largest factor of its plane, so that
// each sub-sampled chroma sample is repeated over the pixels it covers (the nearest lower
// sample). A plane without valid factors is spread over the frame in proportion.
std::vector<int> sample_positions(int full, int part, int factor, int largest)
{
  std::vector<int> at(static_cast<size_t>(full));
  bool factors = factor > 0 && largest >= factor;
  for (int i = 0; i < full; ++i) {
    long long k = factors ? static_cast<long long>(i) * factor / largest
                          : static_cast<long long>(i) * part / (full > 0 ? full : 1);
    at[static_cast<size_t>(i)] = static_cast<int>(k > part - 1 ? part - 1 : (k < 0 ? 0 : k));
  }
  return at;
}

// The samples of one output line from plane k: the plane's own line when it is not sub-sampled
// and lies inside the plane, otherwise gathered into line through the positions.
const unsigned char* line_samples(const Plane& p, const std::vector<int>& cols, long long start, bool full,
                                  int width, unsigned char* line)
{
  if (full && start + width <= static_cast<long long>(p.size)) return p.data + start;
  bool inside = start + p.width <= static_cast<long long>(p.size);
  for (int x = 0; x < width; ++x) {
    long long at = start + cols[static_cast<size_t>(x)];
    line[x] = inside ? p.data[at] : sample_at(p, at);
  }
  return line;
}

bool identity(const std::vector<int>& positions)
{
  for (size_t i = 0; i < positions.size(); ++i)
    if (positions[i] != static_cast<int>(i)) return false;
  return true;
}

// Whether column x of the frame takes sample x / 2 of the plane, for every x.
bool halved(const std::vector<int>& positions)
{
  for (size_t i = 0; i < positions.size(); ++i)
    if (positions[i] != static_cast<int>(i / 2)) return false;
  return true;
}

// The positions of every plane's samples in the frame, found once for a conversion.
struct Plane_Positions {
  std::vector<int> cols[3], rows[3];
  bool full[3];  // the plane's columns are the frame's
  bool half[3];  // each of the plane's columns covers two of the frame's (4:2:2, 4:2:0)
  Plane_Positions(const Plane* planes, int width, int height, int hmax, int vmax)
  {
    for (int k = 0; k < 3; ++k) {
      cols[k] = sample_positions(width, planes[k].width, planes[k].h, hmax);
      rows[k] = sample_positions(height, planes[k].height, planes[k].v, vmax);
      full[k] = identity(cols[k]);
      half[k] = halved(cols[k]);
    }
  }
};

// Whether the luma plane has the frame's lines and columns, one sample a pixel: then its memory
// can hold the result (see ycbcr_to_rgb).
bool luma_is_frame(const Plane& luma, const Plane_Positions& at, int width, int height)
{
  return luma.data && luma.width == width && luma.height == height && at.full[0] && identity(at.rows[0]);
}

// The conversion into out. With in_luma, out is the luma plane's own memory grown to the result
// (luma_is_frame holds): the lines are converted from the last one up, so that the three bytes
// of each pixel land beyond the luma lines still to be read; only the first line's samples, which
// its own pixels would overwrite, are taken aside first.
void ycbcr_to_rgb(const Plane* planes, const Plane_Positions& at, int width, int height, unsigned char* out,
                  bool in_luma)
{
  std::vector<unsigned char> gathered(3 * static_cast<size_t>(width));
  for (int i = 0; i < height; ++i) {
    int y = in_luma ? height - 1 - i : i;
    long long start[3];
    for (int k = 0; k < 3; ++k) start[k] = static_cast<long long>(at.rows[k][static_cast<size_t>(y)]) * planes[k].width;
    const unsigned char* s[3];
    unsigned char* rgb = out + 3 * static_cast<size_t>(width) * static_cast<size_t>(y);
    bool half = at.full[0] && start[0] + width <= static_cast<long long>(planes[0].size) && !(in_luma && y == 0);
    for (int k = 1; k < 3 && half; ++k)
      half = at.half[k] && start[k] + planes[k].width <= static_cast<long long>(planes[k].size);
    if (half) {
      // Chroma of half the columns, every line inside its plane: read where it lies.
      jpeg_ycbcr_to_rgb_line_half(planes[0].data + start[0], planes[1].data + start[1], planes[2].data + start[2],
                                  width, rgb);
      continue;
    }
    for (int k = 0; k < 3; ++k)
      s[k] = line_samples(planes[k], at.cols[k], start[k], at.full[k], width, gathered.data() + k * static_cast<size_t>(width));
    if (in_luma && y == 0 && s[0] != gathered.data()) {
      memcpy(gathered.data(), s[0], static_cast<size_t>(width));
      s[0] = gathered.data();
    }
    jpeg_ycbcr_to_rgb_line(s[0], s[1], s[2], width, rgb);
  }
}

}  // namespace

// As the common decoders decide: a JFIF segment says so, an Adobe segment says so by its
// transform (0 is RGB); without either, components named 'R', 'G', 'B' mean RGB, and so does the
// caller's word that its record stores RGB, unless the second or third component has fewer
// samples than the first: nobody sub-samples green and blue, and such files (an encoder that
// wrote RGB in the header over a 4:2:0 YCbCr stream) show their colours only as YCbCr.
bool HoldsYCbCr(const int* ids)
{
  const Codec_Image* im = Jpeg.image;
  const Codec_Frame* fr = Jpeg.frame;
  if (im->jfif) return true;
  if (im->adobe_transform >= 0) return im->adobe_transform != 0;
  if (ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B') return false;
  for (int k = 1; k < 3; ++k)
    if (fr->H[ids[k]] < fr->H[ids[0]] || fr->V[ids[k]] < fr->V[ids[0]]) return true;
  return !Jpeg.stored_rgb;
}

namespace {

// The components to pack: those of the last scan, or, when earlier scans of the frame decoded
// other components (one scan per component), every scanned component in frame order.
int packed_components(int* ids)
{
  const Codec_Frame* fr = Jpeg.frame;
  const Codec_Scan* sc = Jpeg.scan;
  int scanned = 0;
  for (int i = 0; i < fr->Nf && i < JPEG_IDENTIFIERS; ++i) {
    bool seen = false;
    for (int j = 0; j < i; ++j) seen = seen || fr->ids[j] == fr->ids[i];
    if (!seen && fr->scanned[fr->ids[i]]) ++scanned;
  }
  if (scanned <= sc->Ns) {
    for (int i = 0; i < sc->Ns && i < 4; ++i) ids[i] = sc->ci[i];
    return sc->Ns;
  }
  int n = 0;
  for (int i = 0; i < fr->Nf && n < scanned; ++i) {
    int id = fr->ids[i];
    bool seen = false;
    for (int j = 0; j < n; ++j) seen = seen || ids[j] == id;
    if (!seen && fr->scanned[id]) {
      if (n < 4) ids[n] = id;
      ++n;
    }
  }
  return n;
}

// The plane of a single component is the result itself, cut or padded with zero bytes to
// bytes: its memory file is taken over rather than copied, and the result is held to the bound
// beside the other planes.
unsigned char* plane_as_buffer(const char* name, size_t bytes)
{
  size_t size = 0;
  unsigned char* plane = name ? mem_take(name, &size) : nullptr;
  if (!JpegBufferAllowed(bytes)) {
    free(plane);
    return nullptr;
  }
  if (size == bytes) return plane;
  unsigned char* out = static_cast<unsigned char*>(realloc(plane, bytes));
  if (!out) {
    free(plane);
    return nullptr;
  }
  if (size < bytes) memset(out + size, 0, bytes - size);
  return out;
}

// Three planes that hold their samples as they are (RGB), one pixel after the other; each pixel
// takes the sample of each plane that covers it, as the YCbCr conversion does, so that a plane
// with fewer samples than the frame is spread over it rather than read as if it were whole.
void interleave_planes(const Plane* planes, const Plane_Positions& at, int width, int height, unsigned char* out)
{
  std::vector<unsigned char> gathered(3 * static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    const unsigned char* s[3];
    for (int k = 0; k < 3; ++k) {
      long long start = static_cast<long long>(at.rows[k][static_cast<size_t>(y)]) * planes[k].width;
      s[k] = line_samples(planes[k], at.cols[k], start, at.full[k], width, gathered.data() + k * static_cast<size_t>(width));
    }
    unsigned char* rgb = out + 3 * static_cast<size_t>(width) * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) rgb[3 * x + k] = s[k][x];
  }
}

// The RGB result of three YCbCr planes. A luma plane of the frame's size, whose memory file has
// the result's room (the decoder reserved it), is taken over and converted into, rather than a
// fresh buffer of the result's size written beside it: the first writes into fresh memory cost
// more than the conversion itself. Either is held to the bound beside the chroma planes.
unsigned char* ycbcr_result(const Codec_Frame* fr, const int* ids, Plane* planes, size_t bytes)
{
  Plane_Positions at(planes, fr->X, fr->Y, fr->Hmax, fr->Vmax);
  const char* luma_file = fr->file_name[ids[0]];
  bool own_file = luma_file != nullptr;  // no chroma plane lies in the luma's file
  for (int k = 1; k < 3 && own_file; ++k) own_file = !fr->file_name[ids[k]] || strcmp(fr->file_name[ids[k]], luma_file) != 0;
  size_t size = 0;
  unsigned char* luma = own_file && luma_is_frame(planes[0], at, fr->X, fr->Y) ? mem_take_room(luma_file, bytes, &size) : nullptr;
  if (luma != planes[0].data) {
    free(luma);  // another file of the luma's name, which no plane reads (mem_find gave the first)
    luma = nullptr;
  }
  if (!JpegBufferAllowed(bytes)) {
    free(luma);
    return nullptr;
  }
  if (luma) {
    ycbcr_to_rgb(planes, at, fr->X, fr->Y, luma, true);
    return luma;
  }
  unsigned char* out = static_cast<unsigned char*>(Util_Malloc_Large(bytes));
  if (out) ycbcr_to_rgb(planes, at, fr->X, fr->Y, out, false);
  return out;
}

unsigned char* pack_planes(int* width, int* height, int* components, int* bytes_per_sample)
{
  // The scans are over: their working lines go before the result is made beside the planes.
  FreeIobs();
  const Codec_Frame* fr = Jpeg.frame;
  int ids[4] = {0, 0, 0, 0};
  int n = packed_components(ids);
  int bps = fr->P <= 8 ? 1 : 2;
  *width = fr->X;
  *height = fr->Y;
  *components = n == 2 ? 1 : n;
  *bytes_per_sample = bps;
  if (n < 1 || n > 4 || (n >= 3 && bps > 1)) return nullptr;
  Plane planes[4] = {};
  for (int k = 0; k < n; ++k) {
    planes[k].data = fr->file_name[ids[k]] ? mem_find(fr->file_name[ids[k]], &planes[k].size) : nullptr;
    if (!planes[k].data) planes[k].size = 0;
    planes[k].width = fr->width[ids[k]];
    planes[k].height = fr->height[ids[k]];
    planes[k].h = fr->H[ids[k]];
    planes[k].v = fr->V[ids[k]];
  }
  size_t pixels = static_cast<size_t>(fr->X) * static_cast<size_t>(fr->Y);
  size_t per_pixel = n <= 2 ? static_cast<size_t>(bps) : static_cast<size_t>(n);
  size_t bytes = pixels * per_pixel;
  if (pixels == 0) return nullptr;
  if (n <= 2) return plane_as_buffer(fr->file_name[ids[0]], bytes);
  // Each byte is written once: by the planes, and with zero where they leave it unwritten.
  if (n == 3 && fr->type != 3 && HoldsYCbCr(ids)) return ycbcr_result(fr, ids, planes, bytes);
  if (!JpegBufferAllowed(bytes)) return nullptr;
  unsigned char* out = static_cast<unsigned char*>(Util_Malloc_Large(bytes));
  if (!out) return nullptr;
  if (n == 3) {
    interleave_planes(planes, Plane_Positions(planes, fr->X, fr->Y, fr->Hmax, fr->Vmax), fr->X, fr->Y, out);
    return out;
  }
  size_t count = pixels;
  for (int k = 0; k < n; ++k)
    if (planes[k].size < count) count = planes[k].size;
  for (size_t i = 0; i < count; ++i)
    for (int k = 0; k < n; ++k) out[i * static_cast<size_t>(n) + static_cast<size_t>(k)] = planes[k].data[i];
  size_t written = count * static_cast<size_t>(n);
  memset(out + written, 0, bytes - written);
  return out;
}

// Four components under an Adobe segment hold CMYK as Adobe stores it, every sample inverted
// (255 is no ink); with a transform other than 0 the first three are YCbCr of those inverted
// C, M, Y samples (YCCK). They are shown as ImageMagick shows such files in sRGB, and as djpeg
// converts them: R = 255 (1 - C)(1 - K) on the ink values, that is c k / 255 on the stored
// ones. Each packed pixel c0 c1 c2 c3 becomes R, G, B and an opaque alpha, in place.
void adobe_cmyk_to_rgba(unsigned char* pixels, size_t count, int transform)
{
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = pixels + 4 * i;
    unsigned char cmy[3] = {p[0], p[1], p[2]};
    if (transform != 0) {
      unsigned char rgb[3];
      jpeg_ycbcr_to_rgb_line(&p[0], &p[1], &p[2], 1, rgb);
      for (int c = 0; c < 3; ++c) cmy[c] = static_cast<unsigned char>(255 - rgb[c]);
    }
    const int black = p[3];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((cmy[c] * black + 127) / 255);
    p[3] = 255;
  }
}

void release_working_state()
{
  CloseStream();
  mem_close_all();
  FreeCodecStructures();
}

}  // namespace

void jpeg_reset(void)
{
  release_working_state();
  Jpeg = Jpeg_State{};
}

namespace {

// The terms of one chroma pair, shared by the pixels it covers.
struct Chroma_Terms {
  int b, r;
  int red, blue, green;  // whole parts added to the luma
  bool whole;            // the G sum is whole: found in double
};

inline Chroma_Terms chroma_terms(int b, int r)
{
  return {b, r, Terms.r_cr[r], Terms.b_cb[b], (Terms.g_cb[b] + Terms.g_cr[r]) >> 22, r == Terms.whole_cr[b]};
}

inline void put_pixel(int l, const Chroma_Terms& c, unsigned char* rgb)
{
  const unsigned char* level = Terms.level + Level_Offset;
  int green = c.whole ? whole_sum_green(l, c.b, c.r) : l + c.green;
  rgb[0] = level[l + c.red];
  rgb[1] = level[green];
  rgb[2] = level[l + c.blue];
}

}  // namespace

void jpeg_ycbcr_to_rgb_line(const unsigned char* luma, const unsigned char* cb, const unsigned char* cr, int count,
                            unsigned char* rgb)
{
  // Read once into locals: the stores into rgb could otherwise change them for the compiler.
  for (int x = 0; x < count; ++x) put_pixel(luma[x], chroma_terms(cb[x], cr[x]), rgb + 3 * x);
}

namespace {

// Pixels [from, to) of a line whose chroma covers two columns a sample; from is even.
void half_pixels(const unsigned char* luma, const unsigned char* cb, const unsigned char* cr, int from, int to,
                 unsigned char* rgb)
{
  int x = from;
  for (; x + 1 < to; x += 2) {
    const Chroma_Terms c = chroma_terms(cb[x / 2], cr[x / 2]);
    const int l0 = luma[x], l1 = luma[x + 1];
    put_pixel(l0, c, rgb + 3 * x);
    put_pixel(l1, c, rgb + 3 * x + 3);
  }
  if (x < to) put_pixel(luma[x], chroma_terms(cb[x / 2], cr[x / 2]), rgb + 3 * x);
}

#ifdef BRIN_TARGET_AVX2
// The byte shuffles that lay sixteen R, G and B samples out as 48 bytes R G B R G B ...: chunk c
// of the output takes byte i from sample (16 c + i) / 3 of channel (16 c + i) % 3.
struct Interleave_Masks {
  alignas(16) unsigned char at[3][3][16];  // [chunk][channel][byte]
  constexpr Interleave_Masks() : at{}
  {
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) {
          int j = 16 * c + i;
          at[c][k][i] = static_cast<unsigned char>(j % 3 == k ? j / 3 : 0x80);
        }
  }
};
constexpr Interleave_Masks Interleave;

// One channel of sixteen pixels: each of the eight pairs' terms added to its two luma samples in
// 16-bit lanes (every sum lies in -227..481), bounded to 0..255 by the saturating pack as the
// level table bounds it.
BRIN_TARGET_AVX2 inline __m128i half_channel(__m256i luma, __m256i terms)
{
  __m128i t = _mm_packs_epi32(_mm256_castsi256_si128(terms), _mm256_extracti128_si256(terms, 1));
  __m256i twice = _mm256_set_m128i(_mm_unpackhi_epi16(t, t), _mm_unpacklo_epi16(t, t));
  __m256i levels = _mm256_packus_epi16(_mm256_add_epi16(luma, twice), _mm256_setzero_si256());
  return _mm_unpacklo_epi64(_mm256_castsi256_si128(levels), _mm256_extracti128_si256(levels, 1));
}

BRIN_TARGET_AVX2 inline __m128i interleave_chunk(int c, __m128i r, __m128i g, __m128i b)
{
  const __m128i* m = reinterpret_cast<const __m128i*>(Interleave.at[c]);
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m)), _mm_shuffle_epi8(g, _mm_load_si128(m + 1))),
                      _mm_shuffle_epi8(b, _mm_load_si128(m + 2)));
}

// Sixteen pixels, eight chroma pairs, with the terms of chroma_terms gathered from the same
// tables: the same values as put_pixel. False, with nothing written, when a pair's G sum is
// whole: those pixels are put_pixel's.
BRIN_TARGET_AVX2 bool half_group_avx2(const unsigned char* luma, const unsigned char* cb, const unsigned char* cr,
                                      unsigned char* rgb)
{
  const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)));
  const __m256i r = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
  const __m256i whole = _mm256_cmpeq_epi32(r, _mm256_i32gather_epi32(Terms.whole_cr, b, 4));
  if (!_mm256_testz_si256(whole, whole)) return false;
  const __m256i red = _mm256_i32gather_epi32(Terms.r_cr, r, 4);
  const __m256i blue = _mm256_i32gather_epi32(Terms.b_cb, b, 4);
  const __m256i green = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_i32gather_epi32(Terms.g_cb, b, 4), _mm256_i32gather_epi32(Terms.g_cr, r, 4)), 22);
  const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)));
  const __m128i R = half_channel(l, red), G = half_channel(l, green), B = half_channel(l, blue);
  for (int c = 0; c < 3; ++c)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 16 * c), interleave_chunk(c, R, G, B));
  return true;
}
#endif

}  // namespace

void jpeg_ycbcr_to_rgb_line_half(const unsigned char* luma, const unsigned char* cb, const unsigned char* cr,
                                 int count, unsigned char* rgb)
{
  int x = 0;
#ifdef BRIN_TARGET_AVX2
  if (Util_Use_Avx2())
    for (; x + 16 <= count; x += 16)
      if (!half_group_avx2(luma + x, cb + x / 2, cr + x / 2, rgb + 3 * x)) half_pixels(luma, cb, cr, x, x + 16, rgb);
#endif
  half_pixels(luma, cb, cr, x, count, rgb);
}

unsigned char* jpeg_decode(const unsigned char* data, size_t size, int* width, int* height, int* components,
                           int* bytes_per_sample, int trace_level)
{
  Jpeg.trace = static_cast<int8_t>(trace_level & 0xFF);
  Jpeg.error = 0;
  Jpeg.check = 0;
  Jpeg.mdu_counter = 0;
  Jpeg.mdu_total = 0;
  Jpeg.point_transform = 0;
  Jpeg.predictor_selection = 0;
  Jpeg.least_input = UINT64_MAX;
  Jpeg.frame_least_bits = Jpeg.earlier_least_bits = 0;
  if (!MakeImage() || !MakeFrame() || !MakeScanFrequency()) {
    FreeCodecStructures();
    Jpeg.stored_rgb = 0;
    return nullptr;
  }
  CloseStream();
  mem_close_all();
  Jpeg.input = data;
  Jpeg.input_size = data ? size : 0;
  JpegDecodeFrame();
  unsigned char* out = nullptr;
  if (Jpeg.error == 0 || Jpeg.error == JPEG_ERR_EARLY_END)
    out = pack_planes(width, height, components, bytes_per_sample);
  if (out && *components == 4 && Jpeg.frame->type != 3 && Jpeg.image->adobe_transform >= 0)
    adobe_cmyk_to_rgba(out, static_cast<size_t>(*width) * static_cast<size_t>(*height),
                       Jpeg.image->adobe_transform);
  release_working_state();
  Jpeg.input = nullptr;
  Jpeg.input_size = 0;
  Jpeg.stored_rgb = 0;
  return out;
}

void jpeg_set_stored_rgb(int rgb)
{
  Jpeg.stored_rgb = rgb != 0;
}
