// Lossless JPEG decoder: segment readers, stream walk, scan decoding with its recoveries.
#include "local_JPEG_work.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "utility_byte_order.h"
#include "utility_memory.h"
#include "utility_message.h"

int JPEG_Dump_Level(void)
{
  return Header_Dump_Level;
}

// ---- segments ----------------------------------------------------------------------------

int JPEG_Segment::Open(const unsigned char* segment, size_t remaining, const char* reader)
{
  data = segment;
  pos = 0;
  short_read = false;
  size = remaining >= 2 ? static_cast<uint16_t>(Util_Get_Short(1, segment)) : 0;
  if (remaining < 2 || size < 2 || size > remaining) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 JPEG_WARNING_HEAD "segment length (\x01%d\x02) out of the stream's "
                                   "\x01%d\x02 bytes left in %s",
                 static_cast<int>(size), static_cast<int>(remaining), reader);
    size = 0;
    return 0;
  }
  return 1;
}

const unsigned char* JPEG_Segment::Bytes(size_t n)
{
  if (short_read || n > size - pos) {
    short_read = true;
    return nullptr;
  }
  const unsigned char* at = data + pos;
  pos += n;
  return at;
}

unsigned JPEG_Segment::U8()
{
  const unsigned char* at = Bytes(1);
  return at != nullptr ? at[0] : 0;
}

unsigned JPEG_Segment::U16()
{
  const unsigned char* at = Bytes(2);
  return at != nullptr ? static_cast<uint16_t>(Util_Get_Short(1, at)) : 0;
}

uint32_t JPEG_Segment::U32()
{
  const unsigned char* at = Bytes(4);
  return at != nullptr ? static_cast<uint32_t>(Util_Get_Long(1, at)) : 0;
}

int JPEG_Segment::Check(const char* reader) const
{
  if (!short_read)
    return 1;
  Util_Message(Main_Hwnd, Msg_Level_Warning,
               JPEG_WARNING_HEAD "segment of \x01%d\x02 bytes too short for its fields in %s",
               static_cast<int>(size), reader);
  return 0;
}

// ---- marker names ------------------------------------------------------------------------

namespace {

struct Marker_Name {
  unsigned first, last;
  const char* name;
};

const Marker_Name Marker_Names[] = {
    {0xFFC0, 0xFFC0, "Start Of Frame marker (SOF0), Baseline DCT"},
    {0xFFC1, 0xFFC1, "Start Of Frame marker (SOF1), Extended sequential DCT"},
    {0xFFC2, 0xFFC2, "Start Of Frame marker (SOF2), Progressive DCT"},
    {0xFFC3, 0xFFC3, "Start Of Frame marker (SOF3), Lossless"},
    {0xFFC4, 0xFFC4, "Define Huffman Table marker (DHT)"},
    {0xFFC5, 0xFFC7, "Start Of Frame marker (SOFn), Differential"},
    {0xFFC8, 0xFFC8, "JPEG extensions marker (JPG)"},
    {0xFFC9, 0xFFCB, "Start Of Frame marker (SOFn), Arithmetic"},
    {0xFFCC, 0xFFCC, "Define Arithmetic Coding marker (DAC)"},
    {0xFFCD, 0xFFCF, "Start Of Frame marker (SOFn), Differential Arithmetic"},
    {0xFFD0, 0xFFD7, "Restart marker (RSTn)"},
    {0xFFD8, 0xFFD8, "Start Of Image marker (SOI)"},
    {0xFFD9, 0xFFD9, "End Of Image marker (EOI)"},
    {0xFFDA, 0xFFDA, "Start Of Scan marker (SOS)"},
    {0xFFDB, 0xFFDB, "Define Quantization Table marker (DQT)"},
    {0xFFDC, 0xFFDC, "Define Number of Lines marker (DNL)"},
    {0xFFDD, 0xFFDD, "Define Restart Interval marker (DRI)"},
    {0xFFDE, 0xFFDE, "Define Hierarchical Progression marker (DHP)"},
    {0xFFDF, 0xFFDF, "Expand Reference Component marker (EXP)"},
    {0xFFE0, 0xFFEF, "Application marker (APPn)"},
    {0xFFF7, 0xFFF7, "Start Of Frame marker (SOF55), JPEG-LS"},
    {0xFFF0, 0xFFFD, "JPEG extension marker (JPGn)"},
    {0xFFFE, 0xFFFE, "Comment marker (COM)"},
    {0xFF4F, 0xFF4F, "Start Of Code stream marker (SOC)"},
    {0xFF51, 0xFF51, "Image and tile size marker (SIZ)"},
    {0xFF52, 0xFF52, "Coding style default marker (COD)"},
    {0xFF53, 0xFF53, "Coding style component marker (COC)"},
    {0xFF55, 0xFF55, "Tile-part lengths marker (TLM)"},
    {0xFF57, 0xFF57, "Packet length, main header marker (PLM)"},
    {0xFF58, 0xFF58, "Packet length, tile-part header marker (PLT)"},
    {0xFF5C, 0xFF5C, "Quantization default marker (QCD)"},
    {0xFF5D, 0xFF5D, "Quantization component marker (QCC)"},
    {0xFF5E, 0xFF5E, "Region of interest marker (RGN)"},
    {0xFF5F, 0xFF5F, "Progression order change marker (POC)"},
    {0xFF60, 0xFF60, "Packed packet headers, main header marker (PPM)"},
    {0xFF61, 0xFF61, "Packed packet headers, tile-part header marker (PPT)"},
    {0xFF63, 0xFF63, "Component registration marker (CRG)"},
    {0xFF64, 0xFF64, "Comment marker (COM)"},
    {0xFF90, 0xFF90, "Start of tile-part marker (SOT)"},
    {0xFF91, 0xFF91, "Start of packet marker (SOP)"},
    {0xFF92, 0xFF92, "End of packet header marker (EPH)"},
    {0xFF93, 0xFF93, "Start of data marker (SOD)"},
};

}  // namespace

size_t JPEG_Next_Marker(const unsigned char* data, size_t size, size_t p, unsigned* marker)
{
  while (p + 1 < size) {
    unsigned code = data[p + 1];
    if (data[p] != 0xFF || code == 0xFF) {
      ++p;
    } else if (code == 0x00) {
      p += 2;
    } else {
      *marker = 0xFF00 | code;
      return p;
    }
  }
  return size;
}

const char* JPEG_Marker_Name(unsigned marker)
{
  for (const Marker_Name& m : Marker_Names)
    if (marker >= m.first && marker <= m.last)
      return m.name;
  return "unknown marker";
}

// ---- decoder state -----------------------------------------------------------------------

namespace {

struct Frame_Component {
  unsigned id, H, V, Tq;
};

struct Scan_Component {
  unsigned index, Td, Ta;  // index: the frame component it refers to
};

// Codes of up to this many bits are decoded by one look at the next bits.
constexpr int Lookup_Bits = 9;

struct Huffman_Table {
  uint8_t bits[17];  // number of codes of each length 1 to 16
  uint8_t val[256];
  int32_t mincode[17], maxcode[17], valptr[17];
  // For each value of the next Lookup_Bits bits: the code's length above its symbol, as the walk
  // over MAXCODE finds them, or 0 where the walk needs more bits.
  uint16_t lookup[1 << Lookup_Bits];
};

struct Plane {
  uint16_t* samples;
  uint32_t width, height;
};

struct Lossless_State {
  unsigned P;
  int x, y;
  unsigned Nf;
  Frame_Component comp[4];
  unsigned Hmax, Vmax;
  unsigned Ns;
  Scan_Component scan[4];
  unsigned Ss, Se, Ah, Al;
  unsigned Ri;
  Huffman_Table table[4];
  bool defined[2][4];
  Plane plane[4];
  // The whole stream, and the samples its scans were granted planes for, each scan once: the
  // least input of every plane the stream holds, whatever frame header names it.
  size_t stream_size;
  uint64_t granted_samples;
  bool diff16_bug;  // difference size 16 is worth 32768 without additional bits (the standard)
  bool flag16;      // a difference of size 16 was met
  bool sign_flag;   // the scan's planes hold the reading with signed neighbours (predictors 5 to 7)
  bool ge_flag;     // GE table-selection defect recognised
};

Lossless_State State;

// Bit reader errors: a restart or DNL marker, another marker, the end of the data or EOI.
enum Reader_Error { READER_OK = 0, READER_RESTART = 1, READER_MARKER = 2, READER_END = 3 };

struct Bit_Reader {
  const unsigned char* data;
  size_t pos, size;
  unsigned byte;
  int bits;
  int error;
};

Bit_Reader Reader;

void Free_Planes()
{
  for (Plane& plane : State.plane) {
    free(plane.samples);
    plane = Plane{};
  }
}

// Before a repeated decode: the planes of the current scan only, so that the planes of earlier
// scans of the frame stay.
void Free_Scan_Planes()
{
  for (unsigned k = 0; k < State.Ns; ++k) {
    Plane& plane = State.plane[State.scan[k].index];
    free(plane.samples);
    plane = Plane{};
  }
}

// Whether bytes more may be allocated beside every plane the stream holds: all of them are held
// to the input bound together, with the least input of `granted` samples, those of every scan
// granted planes, each scan once. So the data of a scan grant planes once, whatever frames,
// scans or components name them.
bool Beside_Planes_Allowed(uint64_t bytes, uint64_t granted)
{
  uint64_t held = bytes;
  for (const Plane& plane : State.plane)
    if (plane.samples != nullptr)
      held = Image_Size_Sum({held, Image_Size_Product({plane.width, plane.height, sizeof(uint16_t)})});
  return Image_Output_Allowed(Main_Hwnd, held, Image_Least_Bytes(granted, 1), State.stream_size) != 0;
}

// The value part of a dump or trace line.
#define V_INT "\x01%d\x02"

}  // namespace

void JPEG_Warn_Range(const char* field, int value)
{
  Util_Message(Main_Hwnd, Msg_Level_Warning,
               JPEG_WARNING_HEAD "value out of range in JPEG header (%s=\x01%d\x02)", field, value);
}

namespace {

void Warn_Range(const char* field, int value)
{
  JPEG_Warn_Range(field, value);
}

void Warn_Range_At(const char* field, int index, int value)
{
  Util_Message(Main_Hwnd, Msg_Level_Warning,
               JPEG_WARNING_HEAD "value out of range in JPEG header (%s[%d]=\x01%d\x02)", field,
               index, value);
}

// Sixteen values of a Huffman table on one dump line.
void Dump_Row(const char* label, const int32_t* values)
{
  char line[16 * 12 + 32];
  int n = snprintf(line, sizeof line, "     %-11s", label);
  for (int i = 0; i < 16 && n > 0 && static_cast<size_t>(n) < sizeof line; ++i)
    n += snprintf(line + n, sizeof line - n, "%4d", static_cast<int>(values[i]));
  Util_Message(Main_Hwnd, JPEG_Dump_Level(), "%s", line);
}

}  // namespace

void JPEG_Lossless_Reset(void)
{
  Free_Planes();
  State.granted_samples = 0;
  State.Ri = 0;
  State.Nf = 0;
  State.x = State.y = 0;
  State.P = 0;
  State.Hmax = State.Vmax = 0;
  memset(State.comp, 0, sizeof State.comp);
  memset(State.table, 0, sizeof State.table);
  memset(State.defined, 0, sizeof State.defined);
}

// ---- segment readers ---------------------------------------------------------------------

int JPEG_Brin_SOF(const unsigned char* segment, size_t remaining, int* x, int* y, int* planes,
                  int* bits)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPEG_Brin_SOF()");
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPEG_Brin_SOF()"))
    return 0;
  unsigned Lf = s.U16();
  unsigned P = s.U8();
  unsigned lines = s.U16();
  unsigned samples = s.U16();
  unsigned Nf = s.U8();
  Frame_Component comp[4] = {};
  for (unsigned i = 0; Nf <= 4 && i < Nf; ++i) {
    comp[i].id = s.U8();
    unsigned hv = s.U8();
    comp[i].H = hv >> 4;
    comp[i].V = hv & 15;
    comp[i].Tq = s.U8();
  }
  if (!s.Check("JPEG_Brin_SOF()"))
    return 0;
  int level = JPEG_Dump_Level();
  Util_Message(Main_Hwnd, level,
               "     Frame marker length (Lh)=" V_INT ", Precision (P)=" V_INT ", x=" V_INT
               ", y=" V_INT ", plane=\x01%d",
               Lf, P, samples, lines, Nf);
  for (unsigned i = 0; i < Nf && i < 4; ++i)
    Util_Message(Main_Hwnd, level,
                 "     frame[%1d]: Component Id (C)=" V_INT ", Horz. (H)=" V_INT
                 ", Vert. (V)=" V_INT ", Table selector (Tq)=\x01%d",
                 i, comp[i].id, comp[i].H, comp[i].V, comp[i].Tq);
  if (x != nullptr)
    *x = static_cast<int>(samples);
  if (y != nullptr)
    *y = static_cast<int>(lines);
  if (planes != nullptr)
    *planes = static_cast<int>(Nf);
  if (bits != nullptr)
    *bits = static_cast<int>(P);
  if (P < 2 || P > 16) {
    Warn_Range("P", static_cast<int>(P));
    return 0;
  }
  if (Nf < 1 || Nf > 4) {
    Warn_Range("Nf", static_cast<int>(Nf));
    return 0;
  }
  // An empty frame or a sampling factor of 0 leaves no MCU to decode (and would divide by 0).
  if (samples == 0 || lines == 0) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 JPEG_WARNING_HEAD "value out of range in JPEG header (x,y=\x01%d,%d\x02)",
                 samples, lines);
    return 0;
  }
  unsigned Hmax = 0, Vmax = 0;
  for (unsigned i = 0; i < Nf; ++i) {
    if (comp[i].Tq > 3) {
      Warn_Range_At("Frame_Tq", static_cast<int>(i), static_cast<int>(comp[i].Tq));
      return 0;
    }
    if (comp[i].H < 1 || comp[i].H > 4 || comp[i].V < 1 || comp[i].V > 4) {
      Warn_Range_At("Frame_HV", static_cast<int>(i), static_cast<int>(comp[i].H * 16 + comp[i].V));
      return 0;
    }
    Hmax = comp[i].H > Hmax ? comp[i].H : Hmax;
    Vmax = comp[i].V > Vmax ? comp[i].V : Vmax;
  }
  State.P = P;
  State.x = static_cast<int>(samples);
  State.y = static_cast<int>(lines);
  State.Nf = Nf;
  memcpy(State.comp, comp, sizeof comp);
  State.Hmax = Hmax;
  State.Vmax = Vmax;
  return static_cast<int>(Lf);
}

int JPEG_Brin_SOS(const unsigned char* segment, size_t remaining, int x, int y, int* Ss)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPEG_Brin_SOS()");
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPEG_Brin_SOS()"))
    return 0;
  unsigned Ls = s.U16();
  unsigned Ns = s.U8();
  unsigned Cs[4] = {}, Td[4] = {}, Ta[4] = {};
  if (Ns <= 4) {
    for (unsigned i = 0; i < Ns; ++i) {
      Cs[i] = s.U8();
      unsigned t = s.U8();
      Td[i] = t >> 4;
      Ta[i] = t & 15;
    }
  } else {
    s.Bytes(2 * static_cast<size_t>(Ns));
  }
  unsigned scan_Ss = s.U8();
  unsigned Se = s.U8();
  unsigned a = s.U8();
  unsigned Ah = a >> 4, Al = a & 15;
  if (!s.Check("JPEG_Brin_SOS()"))
    return 0;
  int level = JPEG_Dump_Level();
  Util_Message(Main_Hwnd, level,
               "     Scan marker length (Lh)=" V_INT ", Number of ima. components (Ns)=\x01%d", Ls,
               Ns);
  Util_Message(Main_Hwnd, level, "     Start or predict. (Ss)=" V_INT ", End of selection (Se)=\x01%d",
               scan_Ss, Se);
  Util_Message(Main_Hwnd, level,
               "     Approx. bit pos. high (Ah)=" V_INT ", Apporx. bit pos. low (Al)=\x01%d", Ah, Al);
  for (unsigned i = 0; i < Ns && i < 4; ++i)
    Util_Message(Main_Hwnd, level,
                 "     scan[%1d]: scan comp. selector (Cs)=" V_INT ", DC Table (Td)=" V_INT
                 ", AC Table (Ta)=\x01%d",
                 i, Cs[i], Td[i], Ta[i]);
  Util_Message(Main_Hwnd, MSG_TRACE_4, "Lossless_SOS: image x=%d, y=%d", x, y);
  State.ge_flag = false;
  if (Ns == 1 && Td[0] == 1 && State.defined[0][0] && !State.defined[0][1]) {
    Td[0] = 0;
    State.ge_flag = true;
    Util_Message(Main_Hwnd, Msg_Level_Warning, JPEG_WARNING_HEAD "GE GEMS Predictor bug detected");
  }
  const struct {
    const char* field;
    unsigned value, limit;
  } ranges[] = {{"Scan_Ss", scan_Ss, 63}, {"Scan_Se", Se, 63}, {"Scan_Ah", Ah, 13}, {"Scan_Al", Al, 15}};
  if (Ns < 1 || Ns > 4) {
    Warn_Range("Scan_Ns", static_cast<int>(Ns));
    return 0;
  }
  for (const auto& r : ranges)
    if (r.value > r.limit) {
      Warn_Range(r.field, static_cast<int>(r.value));
      return 0;
    }
  // A scan cannot hold more components than its frame: each needs a plane of its own.
  if (Ns > State.Nf) {
    Warn_Range("Scan_Ns", static_cast<int>(Ns));
    return 0;
  }
  unsigned index[4] = {};
  bool unmatched = false;
  for (unsigned i = 0; i < Ns; ++i) {
    unsigned j = 0;
    while (j < State.Nf && State.comp[j].id != Cs[i])
      ++j;
    index[i] = j;
    if (j == State.Nf) {
      unmatched = true;
      Util_Message(Main_Hwnd, MSG_TRACE,
                   "invalid value in JPEG header (Scan_Cs[%d]=%d): reassigning values", i, Cs[i]);
    }
  }
  if (unmatched)
    for (unsigned i = 0; i < Ns; ++i)
      index[i] = Cs[i] < State.Nf ? Cs[i] : i;
  for (unsigned i = 0; i < Ns; ++i) {
    if (Td[i] > 3) {
      Warn_Range_At("Scan_Td", static_cast<int>(i), static_cast<int>(Td[i]));
      return 0;
    }
    if (Ta[i] > 3) {
      Warn_Range_At("Scan_Ta", static_cast<int>(i), static_cast<int>(Ta[i]));
      return 0;
    }
  }
  State.Ns = Ns;
  for (unsigned i = 0; i < Ns; ++i)
    State.scan[i] = Scan_Component{index[i], Td[i], Ta[i]};
  State.Ss = scan_Ss;
  State.Se = Se;
  State.Ah = Ah;
  State.Al = Al;
  if (Ss != nullptr)
    *Ss = static_cast<int>(scan_Ss);
  return static_cast<int>(Ls);
}

namespace {

// The look-up of the codes of up to Lookup_Bits bits: for every value of those bits, the first
// length whose code they start with is not above MAXCODE, which is where the walk of
// Decode_Symbol stops.
void Build_Lookup(Huffman_Table& t)
{
  for (unsigned next = 0; next < (1u << Lookup_Bits); ++next) {
    t.lookup[next] = 0;
    for (int l = 1; l <= Lookup_Bits; ++l) {
      int32_t code = static_cast<int32_t>(next >> (Lookup_Bits - l));
      if (code <= t.maxcode[l]) {
        uint8_t symbol = t.val[(t.valptr[l] + code - t.mincode[l]) & 255];
        t.lookup[next] = static_cast<uint16_t>(l << 8 | symbol);
        break;
      }
    }
  }
}

// Code sizes and codes (T.81 Annex C) and MINCODE, MAXCODE, VALPTR (T.81 F.2.2.3).
void Build_Decoding_Table(Huffman_Table& t)
{
  int huff_size[257];
  int32_t huff_code[257];
  int k = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 1; i <= t.bits[l]; ++i) {
      huff_size[k] = l;
      Util_Message(Main_Hwnd, MSG_TRACE_4, "Huff_Size[%d] = %d", k, l);
      ++k;
    }
  huff_size[k] = 0;
  int32_t code = 0;
  int si = huff_size[0];
  k = 0;
  while (huff_size[k] != 0) {
    while (huff_size[k] == si) {
      huff_code[k] = code++;
      Util_Message(Main_Hwnd, MSG_TRACE_4, "Huff_Code[%d] = %d", k, static_cast<int>(huff_code[k]));
      ++k;
    }
    code <<= 1;
    ++si;
  }
  int j = 0, longest = 0;
  for (int l = 1; l <= 16; ++l) {
    if (t.bits[l] == 0) {
      t.maxcode[l] = -1;
      t.mincode[l] = 0;
      t.valptr[l] = 0;
      continue;
    }
    Util_Message(Main_Hwnd, MSG_TRACE_4, "k=%d --> i=%d", j, l);
    t.valptr[l] = j;
    t.mincode[l] = huff_code[j];
    j += t.bits[l] - 1;
    t.maxcode[l] = huff_code[j];
    Util_Message(Main_Hwnd, MSG_TRACE_4, "[%2d] Code=%d  size=%d", j, static_cast<int>(huff_code[j]), l);
    ++j;
    longest = l;
  }
  if (longest != 0)
    t.maxcode[longest] += 1;
  Build_Lookup(t);
}

}  // namespace

int JPEG_Brin_DHT(const unsigned char* segment, size_t remaining)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPEG_Brin_DHT()");
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPEG_Brin_DHT()"))
    return 0;
  unsigned Lh = s.U16();
  unsigned tcth = s.U8();
  unsigned Tc = tcth >> 4, Th = tcth & 15;
  uint8_t bits[17] = {};
  int total = 0;
  for (int l = 1; l <= 16; ++l) {
    bits[l] = static_cast<uint8_t>(s.U8());
    total += bits[l];
  }
  if (!s.Check("JPEG_Brin_DHT()"))
    return 0;
  int level = JPEG_Dump_Level();
  Util_Message(Main_Hwnd, level,
               "     Huffman table length (Lh)=" V_INT ", Table class (Tc)=" V_INT
               ", Table destination (Th)=\x01%d",
               Lh, Tc, Th);
  if (Tc > 1) {
    Warn_Range("Tc", static_cast<int>(Tc));
    return 0;
  }
  if (Th > 3) {
    Warn_Range("Th", static_cast<int>(Th));
    return 0;
  }
  // A table holds at most 256 values: more would index past the value table.
  if (total > 256) {
    Warn_Range("Huffman values", total);
    return 0;
  }
  const unsigned char* values = s.Bytes(static_cast<size_t>(total));
  if (!s.Check("JPEG_Brin_DHT()"))
    return 0;
  Huffman_Table& t = State.table[Th];
  memset(&t, 0, sizeof t);
  memcpy(t.bits, bits, sizeof bits);
  memcpy(t.val, values, static_cast<size_t>(total));
  State.defined[Tc][Th] = true;

  int32_t row[16];
  for (int l = 0; l < 16; ++l)
    row[l] = l + 1;
  Dump_Row("", row);
  for (int l = 0; l < 16; ++l)
    row[l] = bits[l + 1];
  Dump_Row("Bits number", row);
  // The values of each code length, sixteen to a line.
  for (int k = 0, n = 0; k < 16; ++k) {
    char label[16];
    snprintf(label, sizeof label, "V[%02d]", k + 1);
    for (int first = 0; first < bits[k + 1]; first += 16) {
      int count = 0;
      for (; count < 16 && first + count < bits[k + 1]; ++count)
        row[count] = t.val[n++];
      while (count < 16)
        row[count++] = 0;
      Dump_Row(label, row);
    }
  }
  Build_Decoding_Table(t);
  Dump_Row("Min", t.mincode + 1);
  Dump_Row("Max", t.maxcode + 1);
  Dump_Row("Val_Ptr", t.valptr + 1);
  return static_cast<int>(Lh);
}

int JPEG_Brin_DRI(const unsigned char* segment, size_t remaining)
{
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPEG_Brin_DRI()"))
    return 0;
  unsigned Lr = s.U16();
  unsigned Ri = s.U16();
  if (!s.Check("JPEG_Brin_DRI()"))
    return 0;
  State.Ri = Ri;
  Util_Message(Main_Hwnd, JPEG_Dump_Level(),
               "     Restart interval length (Lh)=" V_INT ", Restart Interval (Ri)=\x01%d", Lr, Ri);
  return static_cast<int>(Lr);
}

// ---- bit reader --------------------------------------------------------------------------

namespace {

void Reader_Start(const unsigned char* data, size_t size)
{
  Reader = Bit_Reader{data, 0, size, 0, 0, READER_OK};
}

// Takes the next byte into the reader; a marker is left in the data and ends decoding.
bool Reader_Fill()
{
  if (Reader.error != READER_OK)
    return false;
  if (Reader.pos >= Reader.size) {
    Util_Message(Main_Hwnd, Msg_Level_Warning, JPEG_WARNING_HEAD "End of data while reading JPEG stream");
    Reader.error = READER_END;
    return false;
  }
  unsigned c = Reader.data[Reader.pos];
  if (c != 0xFF) {
    Reader.pos += 1;
  } else if (Reader.pos + 1 < Reader.size && Reader.data[Reader.pos + 1] == 0x00) {
    Reader.pos += 2;
  } else if (Reader.pos + 1 >= Reader.size) {
    Util_Message(Main_Hwnd, Msg_Level_Warning, JPEG_WARNING_HEAD "End of data while reading JPEG stream");
    Reader.error = READER_END;
    return false;
  } else {
    unsigned code = Reader.data[Reader.pos + 1];
    Util_Message(Main_Hwnd, MSG_TRACE, "Find marker in data stream %02x%02x", c, code);
    if (code == 0xD0) {
      Reader.error = READER_RESTART;
    } else if (code == 0xD9) {
      Util_Message(Main_Hwnd, Msg_Level_Warning,
                   JPEG_WARNING_HEAD "Unexpected \"End Of Image\" in JPEG stream.");
      Reader.error = READER_END;
    } else if (code == 0xDC) {
      Util_Message(Main_Hwnd, Msg_Level_Warning, JPEG_WARNING_HEAD "Embedded DNL marker.");
      Util_Message(Main_Hwnd, Msg_Level_Warning,
                   JPEG_DETAIL_HEAD "Please contact Brindlecor for assistance");
      Reader.error = READER_RESTART;
    } else {
      Reader.error = READER_MARKER;
    }
    return false;
  }
  Reader.byte = c;
  Reader.bits = 8;
  return true;
}

// The next n bits (at most 24), without taking them, when they lie in the current byte and in
// plain bytes after it: a 0xFF byte (a marker, or a stuffed 0xFF) and the end of the data are
// left to the bit-by-bit reads, which take each byte as it comes and report what they meet.
inline bool Peek_Bits(int n, uint32_t* value)
{
  int have = Reader.bits;
  uint64_t v = Reader.byte & ((1u << have) - 1);
  if (have < n) {
    if (Reader.error != READER_OK)
      return false;
    size_t p = Reader.pos;
    if (p + 4 <= Reader.size) {
      const unsigned char* b = Reader.data + p;
      uint32_t word = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                      static_cast<uint32_t>(b[2]) << 8 | b[3];
      // Four bytes none of which is 0xFF (no byte of ~word is 0) come in one step.
      if ((((~word) - 0x01010101u) & word & 0x80808080u) == 0) {
        *value = static_cast<uint32_t>(((v << 32) | word) >> (have + 32 - n));
        return true;
      }
    }
    while (have < n) {
      if (p >= Reader.size || Reader.data[p] == 0xFF)
        return false;
      v = (v << 8) | Reader.data[p++];
      have += 8;
    }
  }
  *value = static_cast<uint32_t>(v >> (have - n));
  return true;
}

// Takes n bits that Peek_Bits showed, each new byte as the bit-by-bit reads take it.
inline void Skip_Bits(int n)
{
  while (n > Reader.bits) {
    n -= Reader.bits;
    Reader.byte = Reader.data[Reader.pos++];
    Reader.bits = 8;
  }
  Reader.bits -= n;
}

inline int Next_Bit()
{
  if (Reader.bits == 0 && !Reader_Fill())
    return -1;
  --Reader.bits;
  return static_cast<int>((Reader.byte >> Reader.bits) & 1);
}

// n bits, most significant first; -1 after a reader error.
int32_t Receive(int n)
{
  uint32_t next = 0;
  if (Peek_Bits(n, &next)) {
    Skip_Bits(n);
    return static_cast<int32_t>(next);
  }
  int32_t v = 0;
  for (int i = 0; i < n; ++i) {
    int bit = Next_Bit();
    if (bit < 0)
      return -1;
    v = (v << 1) | bit;
  }
  return v;
}

inline int32_t Extend(int32_t v, int t)
{
  return v < (1 << (t - 1)) ? v - (1 << t) + 1 : v;
}

// One Huffman symbol (T.81 F.2.2.3); -1 after a reader error or a code longer than 16 bits.
int Decode_Symbol(const Huffman_Table& t)
{
  uint32_t next = 0;
  if (Peek_Bits(Lookup_Bits, &next)) {
    uint16_t entry = t.lookup[next];
    if (entry != 0) {
      Skip_Bits(entry >> 8);
      return entry & 0xFF;
    }
  }
  int bit = Next_Bit();
  if (bit < 0)
    return -1;
  int32_t code = bit;
  int l = 1;
  while (code > t.maxcode[l]) {
    if (l == 16) {
      Util_Message(Main_Hwnd, Msg_Level_Warning,
                   JPEG_WARNING_HEAD "Huffman code longer than 16 bits in JPEG stream");
      Reader.error = READER_MARKER;
      return -1;
    }
    bit = Next_Bit();
    if (bit < 0)
      return -1;
    code = (code << 1) | bit;
    ++l;
  }
  return t.val[(t.valptr[l] + code - t.mincode[l]) & 255];
}

// The difference of size s; INT32_MIN after a reader error.
int32_t Decode_Difference(int s)
{
  if (s == 0)
    return 0;
  if (s == 16) {
    State.flag16 = true;
    if (State.diff16_bug)
      return 32768;
  }
  int32_t v = Receive(s);
  return v < 0 ? INT32_MIN : Extend(v, s);
}

// ---- scans -------------------------------------------------------------------------------

uint32_t MCU_Columns()
{
  return (static_cast<uint32_t>(State.x) + State.Hmax - 1) / State.Hmax;
}

uint32_t MCU_Rows()
{
  return (static_cast<uint32_t>(State.y) + State.Vmax - 1) / State.Vmax;
}

int32_t Default_Predictor()
{
  return (1 << (State.P - State.Al - 1)) & 65535;
}

// The prediction of selection from the neighbours, taken as signed 16-bit values for selections 5
// to 7 when signed_neighbours is set. A scan is decoded with the standard's unsigned neighbours;
// the sign recovery rereads its planes the other way.
int32_t Predict(unsigned selection, int32_t previous, uint16_t ra, uint16_t rb, uint16_t rc,
                bool signed_neighbours)
{
  int32_t a = ra, b = rb, c = rc;
  if (signed_neighbours && selection >= 5) {
    a = static_cast<int16_t>(ra);
    b = static_cast<int16_t>(rb);
    c = static_cast<int16_t>(rc);
  }
  switch (selection) {
    case 0: return 0;
    case 1: return a;
    case 2: return b;
    case 3: return c;
    case 4: return a + b - c;
    case 5: return a + ((b - c) >> 1);
    case 6: return b + ((a - c) >> 1);
    case 7: return (a + b) >> 1;
    default: return previous;
  }
}

// The next difference into d: its size's code and its bits taken at once where both lie in plain
// bytes, else Decode_Symbol, the size check and Decode_Difference one after the other. false
// after a reader error or a size above 16 (reported).
inline bool Next_Difference(const Huffman_Table& table, int32_t* d)
{
  uint32_t next = 0;
  if (Peek_Bits(24, &next)) {
    uint16_t entry = table.lookup[next >> (24 - Lookup_Bits)];
    int length = entry >> 8, size = entry & 0xFF;
    // A code of at most Lookup_Bits bits and at most 15 bits of difference fit in 24.
    if (entry != 0 && size < 16) {
      int32_t bits = static_cast<int32_t>((next >> (24 - length - size)) & ((1u << size) - 1));
      Skip_Bits(length + size);
      *d = size == 0 ? 0 : Extend(bits, size);
      return true;
    }
  }
  int s = Decode_Symbol(table);
  if (s < 0)
    return false;
  if (s > 16) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 JPEG_WARNING_HEAD "difference size above 16 (\x01%d\x02) in JPEG stream", s);
    Reader.error = READER_MARKER;
    return false;
  }
  *d = Decode_Difference(s);
  return *d != INT32_MIN;
}

// The predictor of a sample by its place in the interval: the default for the first MCU, Rb (Ra
// with the GE defect) at the start of a later row, Ra in the first row, else Ss; 8 stands for the
// default.
inline unsigned Selection(uint32_t m, uint32_t r)
{
  return m == 0 && r == 0 ? 8u : m == 0 ? (State.ge_flag ? 1u : 2u) : r == 0 ? 1u : State.Ss;
}

// The given MCU rows of one restart interval when the scan has one component of one sample per
// MCU, the common case: the loop of Decode_Rows with the places worked out per row.
void Decode_Rows_Single(uint32_t first, uint32_t rows)
{
  const uint32_t mx = MCU_Columns();
  const Huffman_Table& table = State.table[State.scan[0].Td];
  Plane& plane = State.plane[State.scan[0].index];
  const ptrdiff_t above = static_cast<ptrdiff_t>(plane.width);
  int32_t px = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    uint16_t* line = plane.samples + static_cast<size_t>(first + r) * plane.width;
    for (uint32_t m = 0; m < mx; ++m) {
      uint16_t* at = line + m;
      uint16_t ra = m > 0 ? at[-1] : 0;
      uint16_t rb = r > 0 ? at[-above] : 0;
      uint16_t rc = m > 0 && r > 0 ? at[-above - 1] : 0;
      unsigned selection = Selection(m, r);
      px = selection == 8u ? Default_Predictor() : Predict(selection, px, ra, rb, rc, false);
      int32_t d = 0;
      if (!Next_Difference(table, &d))
        return;
      *at = static_cast<uint16_t>((State.ge_flag ? px - d : px + d) & 0xFFFF);
    }
  }
}

// The given MCU rows of one restart interval, starting at MCU row first; stops at a reader
// error (Reader.error tells which).
void Decode_Rows(uint32_t first, uint32_t rows)
{
  if (State.Ns == 1 && State.comp[State.scan[0].index].H == 1 &&
      State.comp[State.scan[0].index].V == 1) {
    Decode_Rows_Single(first, rows);
    return;
  }
  const uint32_t mx = MCU_Columns();
  int32_t px = 0;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t m = 0; m < mx; ++m)
      for (unsigned k = 0; k < State.Ns; ++k) {
        const Scan_Component& sc = State.scan[k];
        const Frame_Component& fc = State.comp[sc.index];
        const Huffman_Table& table = State.table[State.scan[0].Td];
        Plane& plane = State.plane[sc.index];
        unsigned selection = Selection(m, r);
        for (unsigned v = 0; v < fc.V; ++v)
          for (unsigned h = 0; h < fc.H; ++h) {
            uint32_t col = fc.H * m + h;
            uint32_t row_in = fc.V * r + v;
            uint16_t* at = plane.samples + (static_cast<size_t>(fc.V) * first + row_in) * plane.width + col;
            uint16_t ra = col > 0 ? at[-1] : 0;
            uint16_t rb = row_in > 0 ? at[-static_cast<ptrdiff_t>(plane.width)] : 0;
            uint16_t rc = col > 0 && row_in > 0 ? at[-static_cast<ptrdiff_t>(plane.width) - 1] : 0;
            px = selection == 8u ? Default_Predictor() : Predict(selection, px, ra, rb, rc, false);
            int32_t d = 0;
            if (!Next_Difference(table, &d))
              return;
            *at = static_cast<uint16_t>((State.ge_flag ? px - d : px + d) & 0xFFFF);
          }
      }
}

// The restart intervals of the scan data[0 .. size): the bytes consumed, or 0.
size_t Decode_RI(const unsigned char* data, size_t size)
{
  const uint32_t mx = MCU_Columns(), my = MCU_Rows();
  const uint32_t q = State.Ri != 0 ? State.Ri / mx : my;
  Util_Message(Main_Hwnd, MSG_TRACE_4, "JPEG_Lossless_Decode_RI: Nb_MCU=%d, y=%d restart=%d",
               static_cast<int>(mx), static_cast<int>(my), static_cast<int>(State.Ri));
  if (q == 0) {
    // Intervals are counted in whole MCU rows: a shorter one cannot be placed.
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 JPEG_WARNING_HEAD "restart interval (\x01%d\x02) shorter than one MCU row (\x01%d\x02)",
                 static_cast<int>(State.Ri), static_cast<int>(mx));
    return 0;
  }
  // The last interval may hold fewer rows: it is decoded too.
  const uint32_t k = (my + q - 1) / q;
  Reader_Start(data, size);
  unsigned expected = 0;
  bool count_reported = false;
  for (uint32_t i = 0; i < k; ++i) {
    Util_Message(Main_Hwnd, MSG_TRACE_4, "JPEG_Lossless_Decode_RI: MCU=%d of %d", static_cast<int>(i),
                 static_cast<int>(k));
    size_t start = Reader.pos;
    uint32_t rows = my - i * q < q ? my - i * q : q;
    Reader.bits = 0;
    Decode_Rows(i * q, rows);
    Util_Message(Main_Hwnd, MSG_TRACE_4, "JPEG_Lossless_Decode_RI: ret=%d, error=%d",
                 static_cast<int>(Reader.pos - start), Reader.error);
    if (Reader.error == READER_END)
      return 1;
    if (Reader.error == READER_RESTART)
      return Reader.pos;
    if (Reader.error != READER_OK)
      return 0;
    if (Reader.pos == start)
      return 0;
    if (State.Ri != 0 && Reader.pos + 2 <= size) {
      unsigned marker = (static_cast<unsigned>(data[Reader.pos]) << 8) | data[Reader.pos + 1];
      Util_Message(Main_Hwnd, MSG_TRACE_1, "JPEG_Lossless_Decode_RI: RSTn=%04x", marker);
      if (marker >= 0xFFD0 && marker <= 0xFFD7) {
        if ((marker & 7) == expected) {
          expected = (expected + 1) & 7;
        } else {
          expected = 0;
          if (!count_reported) {
            count_reported = true;
            Util_Message(Main_Hwnd, Msg_Level_Warning, JPEG_WARNING_HEAD "Bad Restart Interval count!");
            Util_Message(Main_Hwnd, Msg_Level_Warning, JPEG_DETAIL_HEAD "Unage may be corrupted");
          }
        }
        Reader.pos += 2;
      }
    }
  }
  return Reader.pos;
}

// Every sample of a lossless image costs at least one bit of its stream: more samples than
// that are refused (with a warning) before anything is allocated for them.
bool Samples_Fit_Stream(uint64_t samples, size_t size)
{
  if (samples <= 8 * static_cast<uint64_t>(size))
    return true;
  Util_Message(Main_Hwnd, Msg_Level_Warning,
               JPEG_WARNING_HEAD "JPEG stream of \x01%d\x02 bytes too short for its %dx%d image",
               static_cast<int>(size), State.x, State.y);
  return false;
}

// The samples of the scan's planes: those of its components' MCUs.
uint64_t Scan_Samples()
{
  const uint64_t mx = MCU_Columns(), my = MCU_Rows();
  uint64_t samples = 0;
  for (unsigned k = 0; k < State.Ns; ++k) {
    const Frame_Component& fc = State.comp[State.scan[k].index];
    samples += fc.H * mx * fc.V * my;
  }
  return samples;
}

// One scan from data[0 .. size): the bytes consumed, or 0.
size_t Lossless_Decode(const unsigned char* data, size_t size)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPEG_Lossless_Brindlecor()");
  Util_Message(Main_Hwnd, MSG_TRACE_3, "JPEG_Lossless_Decode: lossless prediction, precision:%d",
               static_cast<int>(State.P));
  // The default predictor needs a point transform below the precision.
  if (State.Al >= State.P) {
    Warn_Range("Scan_Al", static_cast<int>(State.Al));
    return 0;
  }
  Util_Message(Main_Hwnd, MSG_TRACE_4, "Lossless_SOS: image x=%d, y=%d", State.x, State.y);
  const uint32_t mx = MCU_Columns(), my = MCU_Rows();
  // A frame far larger than its data is refused before its planes are allocated.
  const uint64_t samples = Scan_Samples();
  if (!Samples_Fit_Stream(samples, size))
    return 0;
  // The planes this scan replaces go first; a repeated decode of the scan is granted no more.
  Free_Scan_Planes();
  const uint64_t granted = State.granted_samples + samples;
  if (!Beside_Planes_Allowed(samples * sizeof(uint16_t), granted))
    return 0;
  for (unsigned k = 0; k < State.Ns; ++k) {
    unsigned index = State.scan[k].index;
    const Frame_Component& fc = State.comp[index];
    Plane& plane = State.plane[index];
    free(plane.samples);
    plane.width = fc.H * mx;
    plane.height = fc.V * my;
    plane.samples = static_cast<uint16_t*>(Image_Output_Buffer(
        Main_Hwnd, static_cast<uint64_t>(plane.width) * plane.height, sizeof(uint16_t),
        Image_Least_Bytes(granted, 1), State.stream_size, "Frame_Image[Scan_Cs[i]]", IMAGE_BUFFER_LARGE));
    if (plane.samples == nullptr)
      return 0;
  }
  Util_Message(Main_Hwnd, MSG_TRACE_3, "Lossless_SOS: scan_x=%d, scan_y=%d", static_cast<int>(mx),
               static_cast<int>(my));
  size_t n = Decode_RI(data, size);
  if (n == 0)
    Util_Message(Main_Hwnd, Msg_Level_Warning, JPEG_WARNING_HEAD "JPEG Lossless Decode failed");
  return n;
}

// Where the scan data[0 .. size) ends: at the first marker in it that is no restart marker (at
// the last of the fill bytes before that marker), or at the end of the data.
size_t Scan_End(const unsigned char* data, size_t size)
{
  unsigned marker = 0;
  size_t p = JPEG_Next_Marker(data, size, 0, &marker);
  while (p < size && marker >= 0xFFD0 && marker <= 0xFFD7)
    p = JPEG_Next_Marker(data, size, p + 2, &marker);
  return p;
}

// Whether the reading that consumed n bytes of the scan decoded every sample and took the
// scan's bytes up to its end, fill bytes aside: a reading that codes the scan exactly.
bool Reading_Ends_Scan(const unsigned char* data, size_t size, size_t n)
{
  if (n == 0 || Reader.error != READER_OK)
    return false;
  const size_t end = Scan_End(data, size);
  if (n > end)
    return false;
  for (size_t p = n; p < end; ++p)
    if (data[p] != 0xFF)
      return false;
  return true;
}

// The attempts of a recovery are notes; a kept recovery is told at the level the readers' errors
// reach the user with, since the pixels shown then come from a guess about the encoder.
void Note(const char* text)
{
  Util_Message(Main_Hwnd, Msg_Level_Retired, JPEG_NOTE_HEAD "%s", text);
}

void Tell(const char* text)
{
  Util_Message(Main_Hwnd, Msg_Level_Error, JPEG_NOTE_HEAD "%s", text);
}

// A point transform Pt codes every sample shifted right by Pt bits: the decoded samples of the
// scan's components are shifted back, as the encoder's input had them.
void Undo_Point_Transform()
{
  if (State.Al == 0)
    return;
  for (unsigned k = 0; k < State.Ns && k < 4; ++k) {
    const unsigned index = State.scan[k].index;
    if (index >= 4)
      continue;
    Plane& plane = State.plane[index];
    if (plane.samples == nullptr)
      continue;
    const size_t count = static_cast<size_t>(plane.width) * plane.height;
    for (size_t i = 0; i < count; ++i)
      plane.samples[i] = static_cast<uint16_t>(plane.samples[i] << State.Al);
  }
}

// The scan read again as the encoders that wrote 16 additional bits after a difference of size
// 16 coded it, after the standard's reading (which consumed n bytes, 0 when it failed) met such a
// difference and did not code the scan exactly. That reading stays when it codes the scan
// exactly, or when the standard's failed; otherwise the standard's reading is made again. The
// bytes consumed, or 0.
size_t Decode_As_Old_Encoders(const unsigned char* data, size_t size, size_t n)
{
  Util_Message(Main_Hwnd, MSG_TRACE, "JPEG_Lossless_Image: Failed to read the image with Diff16_bug=%d",
               State.diff16_bug);
  Note("Possible JPEG 16bit compression bug");
  Note("2nd Attempt to decompress JPEG stream...");
  Free_Scan_Planes();
  State.diff16_bug = false;
  size_t m = Lossless_Decode(data, size);
  if (m != 0 && (n == 0 || Reading_Ends_Scan(data, size, m))) {
    Tell("compensated for JPEG 16bit difference bug");
    return m;
  }
  Util_Message(Main_Hwnd, MSG_TRACE, "JPEG_Lossless_Image: back to first Diff16_bug guess");
  State.diff16_bug = true;
  if (n == 0)
    return 0;
  Free_Scan_Planes();
  return Lossless_Decode(data, size);
}

// ---- the predictor sign recovery ---------------------------------------------------------
//
// Old encoders took the neighbours of predictors 5 to 7 as signed 16-bit values. Both readings
// take the same bits (no difference depends on its prediction), so they end alike and differ only
// in their samples, from the first sample whose prediction the sign changes: there both readings
// share the neighbours, and the sample's two values lie 32768 apart. Such a sample tells which
// reading the picture is: the one whose value lies near the neighbours. An error spreads only to
// the right and down from where it arose, so every such sample left of the earlier ones of its
// restart interval is a sample of that kind too.

// A value lies far from its neighbours a quarter of the range away from each of them, and its
// other value near one of them when at least this many times nearer.
constexpr int Far_From_Neighbours = 16384;
constexpr int Nearer_By = 8;
// The signed reading stays only when its samples stray from their neighbours by less than this
// share of the standard reading's: a picture of noise, which reads as noise either way, keeps
// its standard reading.
constexpr uint64_t Smoother_Tenths = 8;

// Whether selection 5, 6 or 7 predicts another sample (modulo 65536) from signed neighbours: where
// the two neighbours whose difference or sum it halves lie on either side of 32768.
inline bool Sign_Changes_Prediction(unsigned selection, uint16_t ra, uint16_t rb, uint16_t rc)
{
  const unsigned pair = selection == 5 ? rb ^ rc : selection == 6 ? ra ^ rc : ra ^ rb;
  return (pair & 0x8000u) != 0;
}

// How far apart two samples lie on the circle of 16-bit values, where 65535 neighbours 0.
inline int Sample_Distance(uint16_t u, uint16_t v)
{
  const int d = u > v ? u - v : v - u;
  return d <= 32768 ? d : 65536 - d;
}

inline int Nearest_Neighbour(uint16_t v, uint16_t ra, uint16_t rb, uint16_t rc)
{
  const int a = Sample_Distance(v, ra), b = Sample_Distance(v, rb), c = Sample_Distance(v, rc);
  return a < b ? (a < c ? a : c) : (b < c ? b : c);
}

// The plane rows of one restart interval of frame component fc (the MCU rows its intervals hold,
// at least one: the decode refused a shorter interval).
uint32_t Interval_Rows(const Frame_Component& fc)
{
  return (State.Ri != 0 ? State.Ri / MCU_Columns() : MCU_Rows()) * fc.V;
}

struct Sign_Votes {
  unsigned for_signed = 0, for_standard = 0;
};

// The votes of the samples of frame component index whose prediction the sign changes and whose
// neighbours both readings share: for the signed reading where the sample lies far from every
// neighbour and its other value near one, for the standard reading the other way round.
void Count_Sign_Votes(unsigned index, Sign_Votes& votes)
{
  const Plane& plane = State.plane[index];
  const Frame_Component& fc = State.comp[index];
  const uint32_t interval_rows = Interval_Rows(fc), w = plane.width;
  uint32_t shared = w;  // the samples left of this column have the neighbours both readings share
  for (uint32_t row = 0; row < plane.height; ++row) {
    const uint32_t row_in = row % interval_rows;
    if (row_in == 0)
      shared = w;  // an interval predicts from no line before it
    const uint16_t* at = plane.samples + static_cast<size_t>(row) * w;
    const uint16_t* above = at - static_cast<ptrdiff_t>(w);
    for (uint32_t col = 1; row_in > 0 && col < shared; ++col) {
      const uint16_t ra = at[col - 1], rb = above[col], rc = above[col - 1];
      if (!Sign_Changes_Prediction(State.Ss, ra, rb, rc) || Selection(col / fc.H, row_in / fc.V) != State.Ss)
        continue;
      const int near = Nearest_Neighbour(at[col], ra, rb, rc);
      const int other = Nearest_Neighbour(static_cast<uint16_t>(at[col] ^ 0x8000u), ra, rb, rc);
      if (near >= Far_From_Neighbours && other * Nearer_By <= near)
        ++votes.for_signed;
      else if (other >= Far_From_Neighbours && near * Nearer_By <= other)
        ++votes.for_standard;
      shared = col;
    }
  }
}

// How far the samples of the scan's planes stray from their nearest neighbour, added up.
uint64_t Scan_Roughness()
{
  uint64_t sum = 0;
  for (unsigned k = 0; k < State.Ns; ++k) {
    const Plane& plane = State.plane[State.scan[k].index];
    const uint32_t interval_rows = Interval_Rows(State.comp[State.scan[k].index]), w = plane.width;
    for (uint32_t row = 0; row < plane.height; ++row) {
      if (row % interval_rows == 0)
        continue;
      const uint16_t* at = plane.samples + static_cast<size_t>(row) * w;
      const uint16_t* above = at - static_cast<ptrdiff_t>(w);
      for (uint32_t col = 1; col < w; ++col)
        sum += static_cast<uint64_t>(Nearest_Neighbour(at[col], at[col - 1], above[col], above[col - 1]));
    }
  }
  return sum;
}

// The prediction of the sample at (row, col) of frame component index as the decoder made it,
// from its neighbours in the plane taken as signed or not.
int32_t Prediction_At(unsigned index, uint32_t interval_rows, uint32_t row, uint32_t col, bool signed_neighbours)
{
  const Plane& plane = State.plane[index];
  const Frame_Component& fc = State.comp[index];
  const uint32_t row_in = row % interval_rows;
  const unsigned selection = Selection(col / fc.H, row_in / fc.V);
  if (selection == 8u)
    return Default_Predictor();
  const uint16_t* at = plane.samples + static_cast<size_t>(row) * plane.width + col;
  const ptrdiff_t above = static_cast<ptrdiff_t>(plane.width);
  const uint16_t ra = col > 0 ? at[-1] : 0;
  const uint16_t rb = row_in > 0 ? at[-above] : 0;
  const uint16_t rc = col > 0 && row_in > 0 ? at[-above - 1] : 0;
  return Predict(selection, 0, ra, rb, rc, signed_neighbours);
}

// The scan's planes, read with neighbours signed as from_signed says, made the other reading
// without decoding the scan again: each sample gives back its difference, the samples taken
// from the last so that the neighbours it was predicted from are still as read; then each is
// predicted again, from the first, from the neighbours taken the other way.
void Reread_Scan_Planes(bool from_signed)
{
  for (unsigned k = 0; k < State.Ns; ++k) {
    const unsigned index = State.scan[k].index;
    Plane& plane = State.plane[index];
    const uint32_t interval_rows = Interval_Rows(State.comp[index]);
    for (uint32_t row = plane.height; row-- > 0;)
      for (uint32_t col = plane.width; col-- > 0;) {
        uint16_t& sample = plane.samples[static_cast<size_t>(row) * plane.width + col];
        const int32_t px = Prediction_At(index, interval_rows, row, col, from_signed);
        sample = static_cast<uint16_t>((State.ge_flag ? px - sample : sample - px) & 0xFFFF);
      }
    for (uint32_t row = 0; row < plane.height; ++row)
      for (uint32_t col = 0; col < plane.width; ++col) {
        uint16_t& sample = plane.samples[static_cast<size_t>(row) * plane.width + col];
        const int32_t px = Prediction_At(index, interval_rows, row, col, !from_signed);
        sample = static_cast<uint16_t>((State.ge_flag ? px - sample : px + sample) & 0xFFFF);
      }
  }
}

// The signed reading of a scan of predictor 5, 6 or 7 that decoded every sample, taken where the
// samples that tell the two readings apart all vote for it and it strays from the neighbours
// clearly less than the standard reading.
void Recover_Predictor_Sign()
{
  Sign_Votes votes;
  for (unsigned k = 0; k < State.Ns && votes.for_standard == 0; ++k)
    Count_Sign_Votes(State.scan[k].index, votes);
  Util_Message(Main_Hwnd, MSG_TRACE_3, "JPEG_Lossless_Image: predictor sign votes: %u signed, %u standard",
               votes.for_signed, votes.for_standard);
  if (votes.for_signed == 0 || votes.for_standard != 0)
    return;
  Note("Possible JPEG predictor sign bug detected...");
  Util_Message(Main_Hwnd, MSG_TRACE, "JPEG_Lossless_Image: possible predictor sign bug, the dynamic range is: %d",
               JPEG_Lossless_Min_Max(State.x, State.y));
  const uint64_t standard = Scan_Roughness();
  Reread_Scan_Planes(false);
  const uint64_t as_signed = Scan_Roughness();
  Util_Message(Main_Hwnd, MSG_TRACE, "JPEG_Lossless_Image: new dynamic range is: %d",
               JPEG_Lossless_Min_Max(State.x, State.y));
  Util_Message(Main_Hwnd, MSG_TRACE, "JPEG_Lossless_Image: samples stray from their neighbours by %llu, %llu before",
               static_cast<unsigned long long>(as_signed), static_cast<unsigned long long>(standard));
  if (as_signed * 10 < standard * Smoother_Tenths) {
    State.sign_flag = true;
    Tell("compensated for JPEG predictor sign bug");
    return;
  }
  Util_Message(Main_Hwnd, MSG_TRACE, "JPEG_Lossless_Image: back to first guess");
  Reread_Scan_Planes(true);
}

// The scan at data[0 .. size) with the 16-bit difference and predictor sign recoveries: the
// bytes consumed, or 0.
size_t Decode_Scan(const unsigned char* data, size_t size)
{
  State.flag16 = false;
  State.sign_flag = false;
  // A difference of size 16 has no additional bits (T.81 H.1.2.2): the scan is read so first,
  // and a reading that codes it exactly stays, whatever range its samples span.
  State.diff16_bug = true;
  size_t n = Lossless_Decode(data, size);
  if (State.flag16 && !Reading_Ends_Scan(data, size, n))
    n = Decode_As_Old_Encoders(data, size, n);
  if (n == 0) {
    Util_Message(Main_Hwnd, Msg_Level_Error, JPEG_ERROR_HEAD "Unable to decode JPEG stream");
    return 0;
  }
  // The reading chosen above (the last one made) decides the size of a difference of 16 for the
  // signed one too; a reading cut short leaves samples that tell nothing.
  if (State.Ss >= 5 && State.Ss <= 7 && Reader.error == READER_OK)
    Recover_Predictor_Sign();
  Undo_Point_Transform();
  return n;
}

// Where frame component index takes its samples for the image's columns (or rows): plane column
// c x H / Hmax for image column c, or -1 beyond the plane. Worked out once per column, not per
// sample.
std::vector<int64_t> Sample_Places(uint32_t count, unsigned factor, unsigned max, uint32_t limit)
{
  std::vector<int64_t> places(count);
  for (uint32_t c = 0; c < count; ++c) {
    uint32_t at = c * factor / max;
    places[c] = at < limit ? static_cast<int64_t>(at) : -1;  // -1 of uint32_t would be a place
  }
  return places;
}

// The samples of frame component index for image row r, written through put(column, sample);
// 0 where no plane is, or beyond it.
template <typename Put>
void Output_Row(unsigned index, uint32_t r, const std::vector<int64_t>& columns, Put put)
{
  const Plane& plane = State.plane[index];
  const Frame_Component& fc = State.comp[index];
  uint32_t pr = r * fc.V / State.Vmax;
  if (plane.samples == nullptr || pr >= plane.height) {
    for (uint32_t c = 0; c < columns.size(); ++c)
      put(c, 0);
    return;
  }
  const uint16_t* line = plane.samples + static_cast<size_t>(pr) * plane.width;
  for (uint32_t c = 0; c < columns.size(); ++c)
    put(c, columns[c] >= 0 ? line[columns[c]] : 0);
}

// A single full-size component of two-byte samples is its own output: each row would be copied
// sample by sample as the same bytes. The plane, taken out of the state, or NULL.
unsigned char* Plane_As_Output(uint32_t x, uint32_t y, unsigned b, unsigned nf)
{
  Plane& plane = State.plane[0];
  const Frame_Component& fc = State.comp[0];
  if (nf != 1 || b != 2 || plane.samples == nullptr || plane.width != x || plane.height != y ||
      fc.H != State.Hmax || fc.V != State.Vmax)
    return nullptr;
  unsigned char* out = reinterpret_cast<unsigned char*>(plane.samples);
  plane.samples = nullptr;
  return out;
}

// The result of a stream of size bytes, whose every sample took a bit of it (the check before):
// its buffer is held to that least input, beside the planes it is made from.
unsigned char* Lossless_Output(size_t size)
{
  const uint32_t x = static_cast<uint32_t>(State.x), y = static_cast<uint32_t>(State.y);
  const unsigned b = (State.P + 7) / 8, nf = State.Nf;
  if (nf > 2 && b > 1) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 JPEG_WARNING_HEAD "no support for color images with pixels > 8bits per colors");
    Free_Planes();
    return nullptr;
  }
  if (unsigned char* plane = Plane_As_Output(x, y, b, nf)) {
    Free_Planes();
    return plane;
  }
  size_t count = static_cast<size_t>(x) * y * nf;
  // The data that code the planes code the result's samples too: the least input is the larger.
  const uint64_t least = static_cast<uint64_t>(x) * y > State.granted_samples ? static_cast<uint64_t>(x) * y
                                                                             : State.granted_samples;
  unsigned char* out = nullptr;
  if (Beside_Planes_Allowed(Image_Size_Product({count, b}), least))
    out = static_cast<unsigned char*>(
        Image_Output_Buffer(Main_Hwnd, count, b, Image_Least_Bytes(least, 1), size, "ima_out", IMAGE_BUFFER_LARGE));
  if (out == nullptr) {
    Free_Planes();
    return nullptr;
  }
  const unsigned shown = nf <= 2 ? 1 : nf;
  for (unsigned k = 0; k < shown; ++k) {
    const std::vector<int64_t> columns =
        Sample_Places(x, State.comp[k].H, State.Hmax, State.plane[k].width);
    for (uint32_t r = 0; r < y; ++r) {
      const size_t row = static_cast<size_t>(r) * x;
      if (nf > 2)
        Output_Row(k, r, columns, [&](uint32_t c, uint16_t v) {
          out[(row + c) * nf + k] = static_cast<unsigned char>(v);
        });
      else if (b == 1)
        Output_Row(k, r, columns, [&](uint32_t c, uint16_t v) { out[row + c] = static_cast<unsigned char>(v); });
      else
        Output_Row(k, r, columns, [&](uint32_t c, uint16_t v) { memcpy(out + 2 * (row + c), &v, 2); });
    }
  }
  Free_Planes();
  return out;
}

}  // namespace

void JPEG_Lossless_Frame(int* x, int* y, int* planes, int* bits)
{
  *x = State.x;
  *y = State.y;
  *planes = static_cast<int>(State.Nf);
  *bits = static_cast<int>(State.P);
}

int JPEG_Lossless_Min_Max(int x, int y)
{
  const Plane& plane = State.plane[0];
  int umin = 65000, umax = 0, smin = 35000, smax = -35000;
  uint32_t w = x > 0 ? static_cast<uint32_t>(x) : 0, h = y > 0 ? static_cast<uint32_t>(y) : 0;
  if (plane.samples != nullptr) {
    w = w < plane.width ? w : plane.width;
    h = h < plane.height ? h : plane.height;
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c) {
        uint16_t v = plane.samples[static_cast<size_t>(r) * plane.width + c];
        int sv = static_cast<int16_t>(v);
        umin = v < umin ? v : umin;
        umax = v > umax ? v : umax;
        smin = sv < smin ? sv : smin;
        smax = sv > smax ? sv : smax;
      }
  }
  Util_Message(Main_Hwnd, MSG_TRACE_3, "JPEG_Lossless_Min_Max: US: %d to %d, S: %d to %d", umax, umin,
               smax, smin);
  int ur = umax - umin, sr = smax - smin;
  return ur < sr ? ur : sr;
}

unsigned char* JPEG_Lossless_Image(const unsigned char* data, size_t size)
{
  Util_Message(Main_Hwnd, MSG_TRACE_1, "in JPEG_Lossless_Image()");
  JPEG_Lossless_Reset();
  State.stream_size = size;
  bool frame = false, scan = false;
  // A segment its reader refused (read 0 bytes) ends the decode, after the error line what names
  // (none: the reader told).
  auto refused = [](size_t n, const char* what) {
    if (n != 0)
      return false;
    if (what != nullptr)
      Util_Message(Main_Hwnd, Msg_Level_Error, JPEG_ERROR_HEAD "%s", what);
    Free_Planes();
    return true;
  };
  size_t p = 0;
  while (true) {
    unsigned marker = 0;
    p = JPEG_Next_Marker(data, size, p, &marker);
    if (p >= size) {
      Util_Message(Main_Hwnd, Msg_Level_Error, JPEG_ERROR_HEAD "End of data while decoding JPEG image");
      break;
    }
    Util_Message(Main_Hwnd, MSG_TRACE_3, "JPEG_Lossless_Image: **** marker (0x%04x) at offset 0x%08x: %s",
                 marker, static_cast<unsigned>(p), JPEG_Marker_Name(marker));
    size_t at = p;
    p += 2;
    const unsigned char* segment = data + p;
    size_t remaining = size - p;
    if (marker == 0xFFC4) {
      int n = JPEG_Brin_DHT(segment, remaining);
      if (refused(static_cast<size_t>(n), "reading Huffman table Specs."))
        return nullptr;
      p += static_cast<size_t>(n);
    } else if (marker == 0xFFDD) {
      int n = JPEG_Brin_DRI(segment, remaining);
      if (refused(static_cast<size_t>(n), nullptr))
        return nullptr;
      p += static_cast<size_t>(n);
    } else if (marker == 0xFFCC || marker == 0xFFDB || marker == 0xFFDE || marker == 0xFFDF ||
               marker == 0xFFFE || (marker >= 0xFFE0 && marker <= 0xFFFD)) {
      if (remaining < 2)
        continue;
      unsigned length = static_cast<uint16_t>(Util_Get_Short(1, segment));
      if (marker == 0xFFFE) {
        char text[129];
        size_t n = length >= 2 ? length - 2u : 0;
        n = n > 128 ? 128 : n;
        n = n > remaining - 2 ? remaining - 2 : n;
        memcpy(text, segment + 2, n);
        text[n] = '\0';
        Util_Message(Main_Hwnd, MSG_TRACE_3, "--> (%s)", text);
      } else if (marker < 0xFFE0) {
        Util_Message(Main_Hwnd, Msg_Level_Warning,
                     JPEG_WARNING_HEAD "Unexpected \"%s\" marker in JPEG stream!", JPEG_Marker_Name(marker));
      }
      p += length;
    } else if (marker == 0xFFD8) {
      State.Ri = 0;
    } else if (marker == 0xFFC3) {
      int n = JPEG_Brin_SOF(segment, remaining, nullptr, nullptr, nullptr, nullptr);
      if (refused(static_cast<size_t>(n), "reading Start Of Frame"))
        return nullptr;
      frame = true;
      p += static_cast<size_t>(n);
    } else if (marker == 0xFFDA) {
      int n = JPEG_Brin_SOS(segment, remaining, State.x, State.y, nullptr);
      if (refused(static_cast<size_t>(n), "reading Start Of Scan"))
        return nullptr;
      scan = true;
      p += static_cast<size_t>(n);
      size_t consumed = Decode_Scan(data + p, size - p);
      if (refused(consumed, nullptr))
        return nullptr;
      // What the scan's planes were granted stays spent: later scans are granted beside it.
      State.granted_samples += Scan_Samples();
      p += consumed;
    } else if (marker == 0xFFD9) {
      break;
    } else if (marker >= 0xFFD0 && marker <= 0xFFD7) {
      Util_Message(Main_Hwnd, MSG_TRACE_1, "marker (0x%04x) at offset 0x%08x: Restart Interval %d", marker,
                   static_cast<unsigned>(at), static_cast<int>(marker & 7));
    } else {
      Util_Message(Main_Hwnd, Msg_Level_Error,
                   JPEG_ERROR_HEAD "Unrecognized marker (0x%04x) at offset 0x%08x in JPEG stream", marker,
                   static_cast<unsigned>(at));
      break;
    }
  }
  // The image is the last frame header's, which may have come after the scans: it too must fit
  // the stream (its widest component holds a sample for each pixel).
  if (!frame || !scan ||
      !Samples_Fit_Stream(static_cast<uint64_t>(State.x) * static_cast<uint64_t>(State.y), size)) {
    Free_Planes();
    return nullptr;
  }
  return Lossless_Output(size);
}
