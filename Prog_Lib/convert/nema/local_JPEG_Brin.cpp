// JPEG marker analysis, the JPEG-2000 main-header segments and the JP2 box walk.
#include "local_JPEG_Brin.h"

#include <cstdlib>
#include <cstring>

#include "local_JPEG_work.h"
#include "utility_byte_order.h"
#include "utility_message.h"

// Sorts a JPEG or JPEG-2000 stream by the decoder it needs, and finds the code stream inside a JP2
// file. One loop goes from marker to marker with a single offset; each segment reader gets the
// bytes from the length field on and returns how far to advance, with 0 meaning refusal. Frame
// values gather in a local record and reach the image record only after the loop, while the
// lossless decoder's shared state is reset first and filled by the JPEG readers along the way. The
// box walk is separate: it returns the offset at which a marker walk can begin.
const unsigned char JP2_Signature[8] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' '};

// The size test comes before memcmp, so data shorter than 8 bytes gives 0 without being read. The
// four content bytes of the signature box are not compared here; JPG2K_Box checks those.
int JP2_Has_Signature(const unsigned char* data, size_t size)
{
  return data != nullptr && size >= sizeof JP2_Signature &&
         memcmp(data, JP2_Signature, sizeof JP2_Signature) == 0;
}

namespace {

// A value is framed by the bytes 1 and 2 in the message text. V_LAST leaves out the closing byte
// and is used for the value that ends a line.
#define V_INT "\x01%d\x02"
#define V_LAST "\x01%d"

void Error(const char* text)
{
  Util_Message(Main_Hwnd, Msg_Level_Error, JPEG_ERROR_HEAD "%s", text);
}

void Warn_Pair(const char* field, int a, int b)
{
  Util_Message(Main_Hwnd, Msg_Level_Warning,
               JPEG_WARNING_HEAD "value out of range in JPEG header (%s=\x01%d,%d\x02)", field, a, b);
}

// ---- JPEG-2000 coding styles -------------------------------------------------------------

// The fields COD and COC share from the decomposition levels on.
struct Coding_Style {
  unsigned levels, width_exp, height_exp, style, transform;
};

// Reads the five shared bytes in stream order, then the precinct sizes if Scod announces them. A
// read past the segment yields 0 and sets a flag that stays set, so one Check after several reads
// covers them all. Values are dumped here before their ranges are tested; Check_Coding_Style must
// follow.
int Read_Coding_Style(JPEG_Segment& s, unsigned Scod, Coding_Style* cs, const char* reader)
{
  cs->levels = s.U8();
  cs->width_exp = s.U8();
  cs->height_exp = s.U8();
  cs->style = s.U8();
  cs->transform = s.U8();
  if (!s.Check(reader))
    return 0;
  // Code-block exponents are stored less 2, hence the 4: a stored 4 is shown as 4 << 4 = 64. The
  // exponents are still unchecked bytes here, and the mask keeps the shift at 15 or less.
  int level = JPEG_Dump_Level();
  Util_Message(Main_Hwnd, level, "     Transform Levels=" V_INT ", Jtc=" V_INT "x" V_LAST, cs->levels,
               4 << (cs->height_exp & 15), 4 << (cs->width_exp & 15));
  Util_Message(Main_Hwnd, level, "     Mode Switches=\x01%02x\x02 Wavelet Transform=" V_LAST, cs->style,
               cs->transform);
  // One byte follows for each resolution, which is one more than the decomposition levels: 5
  // levels give 6 bytes. The level count may still be as high as 255, so the Check within the loop
  // is what ends it on a short segment.
  if (Scod & 1)
    for (unsigned i = 0; i <= cs->levels; ++i) {
      unsigned p = s.U8();
      if (!s.Check(reader))
        return 0;
      // The low four bits are the width exponent and the high four the height exponent: 0x78 is
      // shown as 128x256, height first.
      Util_Message(Main_Hwnd, level, "     Precinct Sizes[%1d] = \x01%2x\x02 -> tile res= " V_INT "x" V_LAST,
                   i, p, 1 << (p >> 4), 1 << (p & 15));
    }
  return 1;
}

// The checks both segments make on the shared fields; 1 when they pass. A COD style's bits
// announce precinct sizes (bit 0) and SOP (bit 1) and EPH (bit 2) markers in the packets, a
// COC style has the first alone: the largest style each may hold.
enum { COD_STYLES = 7, COC_STYLES = 1 };

// The first value out of range is reported and ends the checks. A caller whose segment lacks a
// progression order or component transform passes 0, which is in range.
int Check_Coding_Style(unsigned Scod, unsigned largest, const Coding_Style& cs, int progression, int transform)
{
  if (Scod > largest) {
    JPEG_Warn_Range("CS", static_cast<int>(Scod));
    return 0;
  }
  if (progression > 4) {
    JPEG_Warn_Range("Op", progression);
    return 0;
  }
  if (transform > 1) {
    JPEG_Warn_Range("MC", transform);
    return 0;
  }
  // The limits are inclusive. The sum limit bounds the area of a code block: stored exponents 4
  // and 4 give 64 x 64 = 4096 samples and pass, while 5 and 4 add up to 9 and are refused although
  // each is in range alone.
  const struct {
    const char* field;
    unsigned value, limit;
  } checks[] = {{"Dtc", cs.levels, 32},
                {"Ecb2", cs.width_exp, 8},
                {"Ecb1", cs.height_exp, 8},
                {"Ecb1+Ecb2", cs.width_exp + cs.height_exp, 8},
                {"MC", cs.transform, 1}};
  for (const auto& c : checks)
    if (c.value > c.limit) {
      JPEG_Warn_Range(c.field, static_cast<int>(c.value));
      return 0;
    }
  return 1;
}

}  // namespace

// The output arguments are written only after every check has passed, so a refused segment leaves
// the caller's values as they were. The fields are dumped before most of the checks, which puts a
// refused header's values in the dump too.
int JPG2K_Brin_SIZ(const unsigned char* segment, size_t remaining, int* x, int* y, int* planes,
                   int* bits, int* sign)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPG2K_Brin_SIZ()");
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPG2K_Brin_SIZ()"))
    return 0;
  // Variables in one declaration are initialised from left to right, so these reads follow the
  // order of the bytes. Reordering the names would assign the fields wrongly.
  unsigned Lsiz = s.U16(), Rsiz = s.U16();
  uint32_t Xsiz = s.U32(), Ysiz = s.U32(), XOsiz = s.U32(), YOsiz = s.U32();
  uint32_t XTsiz = s.U32(), YTsiz = s.U32(), XTOsiz = s.U32(), YTOsiz = s.U32();
  unsigned Csiz = s.U16();
  if (!s.Check("JPG2K_Brin_SIZ()"))
    return 0;
  int level = JPEG_Dump_Level();
  Util_Message(Main_Hwnd, level, "     Frame marker length (Lh)=" V_INT ", Capabilities (C)=" V_LAST, Lsiz,
               Rsiz);
  Util_Message(Main_Hwnd, level, "     image corners: upper-left=" V_INT "," V_INT ", lower-right=" V_INT
               "," V_LAST, static_cast<int>(XOsiz), static_cast<int>(YOsiz), static_cast<int>(Xsiz),
               static_cast<int>(Ysiz));
  Util_Message(Main_Hwnd, level, "     tile corners:  upper-left=" V_INT "," V_INT ", lower-right=" V_INT
               "," V_LAST, static_cast<int>(XTOsiz), static_cast<int>(YTOsiz), static_cast<int>(XTsiz),
               static_cast<int>(YTsiz));
  // Depth and sign are taken from component 0 alone and stand for all planes; the other components
  // are dumped and range-checked only.
  unsigned first_ssiz = 0;
  // The component count is not limited until after this loop. A count larger than the segment
  // holds ends at the first failed Check.
  for (unsigned i = 0; i < Csiz; ++i) {
    unsigned Ssiz = s.U8(), XRsiz = s.U8(), YRsiz = s.U8();
    if (!s.Check("JPG2K_Brin_SIZ()"))
      return 0;
    if (i == 0)
      first_ssiz = Ssiz;
    // Bit 0x80 marks signed samples and the low seven bits hold the depth less 1: 0x8B is signed,
    // 12 bits.
    Util_Message(Main_Hwnd, level,
                 "     frame[%1d]: bit-depth (Beta)=\x01%s %d\x02 bits, Sub-sampling (S)=" V_INT "," V_LAST,
                 i, (Ssiz & 0x80) ? "signed" : "unsigned", (Ssiz & 0x7F) + 1, XRsiz, YRsiz);
    if ((Ssiz & 0x7F) > 38) {
      Util_Message(Main_Hwnd, Msg_Level_Warning,
                   JPEG_WARNING_HEAD "value out of range in JPEG header (Beta[%d]=\x01%d\x02)",
                   static_cast<int>(i), static_cast<int>(Ssiz & 0x7F));
      return 0;
    }
  }
  if (Rsiz != 0) {
    JPEG_Warn_Range("C", static_cast<int>(Rsiz));
    return 0;
  }
  // The image area must be non-empty and fit the record's 16-bit sizes.
  if (Xsiz == 0 || Ysiz == 0 || XOsiz >= Xsiz || YOsiz >= Ysiz || Xsiz - XOsiz > 65535 ||
      Ysiz - YOsiz > 65535) {
    Warn_Pair("F", static_cast<int>(Xsiz), static_cast<int>(Ysiz));
    return 0;
  }
  if (XTsiz == 0 || YTsiz == 0) {
    Warn_Pair("T", static_cast<int>(XTsiz), static_cast<int>(YTsiz));
    return 0;
  }
  if (Csiz < 1 || Csiz > 3) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 JPEG_WARNING_HEAD "unsupported number of components in JPEG header (C=\x01%d\x02)", Csiz);
    return 0;
  }
  *x = static_cast<int>(Xsiz - XOsiz);
  *y = static_cast<int>(Ysiz - YOsiz);
  *planes = static_cast<int>(Csiz);
  *sign = static_cast<int>(first_ssiz & 0x80);
  *bits = static_cast<int>(first_ssiz & 0x7F) + 1;
  // The length counts its own two bytes, so adding it to the offset of the length field leads just
  // past the segment. Open has refused lengths below 2, so a success is never mistaken for the 0
  // of a failure.
  return static_cast<int>(Lsiz);
}

// Reads the fields that belong to COD alone, then leaves the shared part to Read_Coding_Style and
// the ranges to Check_Coding_Style. Layers are dumped but not checked.
int JPG2K_Brin_COD(const unsigned char* segment, size_t remaining)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPG2K_Brin_COD()");
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPG2K_Brin_COD()"))
    return 0;
  unsigned Lcod = s.U16(), Scod = s.U8(), progression = s.U8(), layers = s.U16(), mct = s.U8();
  if (!s.Check("JPG2K_Brin_COD()"))
    return 0;
  int level = JPEG_Dump_Level();
  Util_Message(Main_Hwnd, level, "     Frame marker length (Lh)=" V_INT ", Coding_Style (CS)=\x01%2x", Lcod,
               Scod);
  Util_Message(Main_Hwnd, level,
               "     Progression Order=" V_INT ", Number of Layers=" V_INT ", Multi-Component Transform=" V_LAST,
               progression, layers, mct);
  Coding_Style cs;
  if (!Read_Coding_Style(s, Scod, &cs, "JPG2K_Brin_COD()"))
    return 0;
  if (!Check_Coding_Style(Scod, COD_STYLES, cs, static_cast<int>(progression), static_cast<int>(mct)))
    return 0;
  return static_cast<int>(Lcod);
}

int JPG2K_Brin_COC(const unsigned char* segment, size_t remaining, int planes)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPG2K_Brin_COC()");
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPG2K_Brin_COC()"))
    return 0;
  unsigned Lcoc = s.U16();
  // In the marker walk planes comes from the preceding frame header, or is 0 without one. SIZ lets
  // at most 3 components through, so the index is then a single byte.
  unsigned component = planes >= 256 ? s.U16() : s.U8();
  unsigned Scoc = s.U8();
  if (!s.Check("JPG2K_Brin_COC()"))
    return 0;
  Util_Message(Main_Hwnd, JPEG_Dump_Level(),
               "     Frame marker length (Lh)=" V_INT ", Component (c)=" V_INT ", Coding_Style (CS)=\x01%2x",
               Lcoc, component, Scoc);
  Coding_Style cs;
  if (!Read_Coding_Style(s, Scoc, &cs, "JPG2K_Brin_COC()"))
    return 0;
  // COC has neither a progression order nor a component transform; the zeros satisfy those two
  // checks.
  if (!Check_Coding_Style(Scoc, COC_STYLES, cs, 0, 0))
    return 0;
  return static_cast<int>(Lcoc);
}

// Returns a distance from the length field, not the segment's length: normally it covers the
// tile-part's header and data together, so the walk does not search through packet data.
uint32_t JPG2K_Brin_SOT(const unsigned char* segment, size_t remaining)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "In JPG2K_Brin_SOT()");
  JPEG_Segment s;
  if (!s.Open(segment, remaining, "JPG2K_Brin_SOT()"))
    return 0;
  unsigned Lsot = s.U16(), Isot = s.U16();
  uint32_t Psot = s.U32();
  unsigned TPsot = s.U8(), TNsot = s.U8();
  if (!s.Check("JPG2K_Brin_SOT()"))
    return 0;
  int level = JPEG_Dump_Level();
  Util_Message(Main_Hwnd, level, "     Start of Tile length (Lh)=" V_INT ", Tile Index (it)=" V_LAST, Lsot,
               Isot);
  Util_Message(Main_Hwnd, level,
               "     Tile-part length (Ltp)=" V_INT ", Tile-part Index (itp)=" V_INT
               ", Tile-part Lenght (Ntp)=" V_LAST,
               static_cast<int>(Psot), TPsot, TNsot);
  // Length 0 means that the tile-part runs to the end of the code stream. Only this segment is
  // skipped then, and the walk continues with the markers that follow it.
  if (Psot == 0)
    return Lsot;
  // A tile-part holds at least its own marker and header: a shorter length would not move on.
  if (Psot < Lsot + 2u) {
    JPEG_Warn_Range("Ltp", static_cast<int>(Psot));
    return 0;
  }
  // The tile-part length counts from the first byte of the SOT marker, while the caller already
  // stands 2 bytes further on: a length of 1000 leaves 998 to skip.
  return Psot - 2;
}

// ---- marker walk -------------------------------------------------------------------------

namespace {

// The comment of a COM segment (JPEG or JPEG-2000) at its length field; 0 after a failed copy.
int Take_Comment(const unsigned char* segment, size_t remaining, Brin_Image* ima)
{
  unsigned length = remaining >= 2 ? static_cast<uint16_t>(Util_Get_Short(1, segment)) : 0;
  // The length includes its own two bytes. The text is cut first to the 128 characters the buffer
  // holds beside its terminator, then to what the stream still has: a length of 200 gives 198,
  // then 128.
  size_t n = length >= 2 ? length - 2u : 0;
  n = n > 128 ? 128 : n;
  size_t available = remaining >= 2 ? remaining - 2 : 0;
  n = n > available ? available : n;
  char text[129];
  if (n > 0)
    memcpy(text, segment + 2, n);
  text[n] = '\0';
  Util_Message(Main_Hwnd, JPEG_Dump_Level(), "\t \x01%s", text);
  // The first non-empty comment is kept and later ones are only dumped. The record needs a copy of
  // its own because text is a local buffer.
  if (ima->g1.image_comment == nullptr && text[0] != '\0') {
    ima->g1.image_comment = strdup(text);
    if (ima->g1.image_comment == nullptr) {
      BRIN_STRDUP_ERROR(Main_Hwnd, "ima->g1.image_comment");
      return 0;
    }
  }
  return 1;
}

// Gives 0 when fewer than two bytes are left. The sum of offset and length may lie beyond the
// data; JPEG_Next_Marker answers such an offset with size, which ends the walk.
unsigned Segment_Length(const unsigned char* data, size_t size, size_t p)
{
  return p + 2 <= size ? static_cast<uint16_t>(Util_Get_Short(1, data + p)) : 0;
}

// Serves only to choose the trace level of the marker line; restart markers share the level of the
// JPEG-2000 codes.
bool Is_JPEG2000_Marker(unsigned marker)
{
  return marker < 0xFFC0 || (marker >= 0xFFD0 && marker <= 0xFFD7);
}

// The values count only once read is set, which happens after a SOF or SIZ reader has succeeded.
struct Frame_Header {
  bool read = false;
  int x = 0, y = 0, planes = 0, bits = 0, sign = 0;
};

}  // namespace

// A refused segment returns at once, before the size and sample fields are stored, though a
// comment or lossy_flag may already be set. Running out of data or meeting an unknown marker only
// ends the loop, and what was read up to there is still stored and classified.
uint8_t JPEG_Analyse_Header(const unsigned char* data, size_t size, Brin_Image* ima)
{
  Util_Message(Main_Hwnd, MSG_TRACE_1, "in JPEG_Analyse_Header()");
  Util_Message(Main_Hwnd, JPEG_Dump_Level(), "------ ------ JPEG header ------ ------");
  // Tables, frame and restart interval of an earlier stream would otherwise still count as
  // defined. The reset also frees the decoder's planes.
  JPEG_Lossless_Reset();
  bool soi = false, sof = false, sos = false;
  uint8_t kind = JPEG_KIND_NONE;
  Frame_Header frame;
  size_t p = 0;
  bool walking = true;
  while (walking) {
    unsigned marker = 0;
    p = JPEG_Next_Marker(data, size, p, &marker);
    if (p >= size) {
      Error("End of data while scanning JPEG image");
      break;
    }
    const char* name = JPEG_Marker_Name(marker);
    // The codes 0xFFC4 and 0xFFCC lie inside the frame range but define tables, so they are left
    // to the switch.
    bool sof_marker = (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFCC) ||
                      marker == 0xFFF7;
    if (!sof_marker)
      Util_Message(Main_Hwnd, JPEG_Dump_Level(), "-> %s", name);
    if (Is_JPEG2000_Marker(marker))
      Util_Message(Main_Hwnd, MSG_TRACE_4, "JPEG_Analyse_Header: marker (0x%04x) at offset 0x%08x: %s", marker,
                   static_cast<unsigned>(p), name);
    else
      Util_Message(Main_Hwnd, MSG_TRACE_3, "JPEG_Analyse_Header: **** marker (0x%04x) at offset 0x%08x: %s",
                   marker, static_cast<unsigned>(p), name);
    // The marker's own offset is kept for the warning on unknown markers, since p moves on before
    // that.
    size_t at = p;
    p += 2;
    const unsigned char* segment = data + p;
    // Cannot wrap: a marker is found only where both its bytes lie in the data, so p is at most
    // size here.
    const size_t remaining = size - p;
    if (sof_marker) {
      // The order of the tests matters: 0xFFF7 is also above 0xFFC8 and must be picked out before
      // the arithmetic range.
      const char* coder = marker == 0xFFC3 ? "Brin Lib"
                          : marker == 0xFFF7 ? "Unsupported JPEG-LS"
                          : marker >= 0xFFC8 ? "Unsupported Arithmetic"
                                             : "DCT codec";
      Util_Message(Main_Hwnd, JPEG_Dump_Level(), "-> Start Of Frame marker (SOF%x), %s",
                   marker == 0xFFF7 ? 55u : (marker & 15u), coder);
      // Besides filling frame, this stores the components in the decoder state, against which a
      // later SOS is checked.
      int n = JPEG_Brin_SOF(segment, remaining, &frame.x, &frame.y, &frame.planes, &frame.bits);
      if (n == 0) {
        Error("reading Start Of Frame");
        return JPEG_KIND_NONE;
      }
      frame.read = true;
      // A JPEG frame header says nothing of signed samples, so a sign left by an earlier SIZ must
      // not carry over.
      frame.sign = 0;
      sof = true;
      if (marker == 0xFFC3) {
        kind = JPEG_KIND_LOSSLESS;
      } else if (marker == 0xFFF7) {
        kind = JPEG_KIND_LS;
      } else if (marker >= 0xFFC8) {
        kind = JPEG_KIND_ARITHMETIC;
      } else {
        kind = JPEG_KIND_DCT;
        ima->g4.lossy_flag = 1;
      }
      p += static_cast<size_t>(n);
      // The segment is already skipped; going on into the switch would treat most frame markers as
      // unrecognized and stop the walk.
      continue;
    }
    switch (marker) {
      case 0xFFC4: {
        int n = JPEG_Brin_DHT(segment, remaining);
        if (n == 0) {
          Error("reading Huffman table Specs.");
          return JPEG_KIND_NONE;
        }
        p += static_cast<size_t>(n);
        break;
      }
      case 0xFFDD: {
        // No error line is added here, because the reader has already warned.
        int n = JPEG_Brin_DRI(segment, remaining);
        if (n == 0)
          return JPEG_KIND_NONE;
        p += static_cast<size_t>(n);
        break;
      }
      case 0xFFFE:
      case 0xFF64:
        if (!Take_Comment(segment, remaining, ima))
          return JPEG_KIND_NONE;
        p += Segment_Length(data, size, p);
        break;
      case 0xFFD8:
        soi = true;
        break;
      case 0xFFDA: {
        // Fails unless a frame header came first, as a scan may not have more components than the
        // frame. The size is passed for a trace line only. The walk then searches on through the
        // coded data, where a stuffed 0xFF 0x00 is not taken for a marker.
        int n = JPEG_Brin_SOS(segment, remaining, frame.x, frame.y, nullptr);
        if (n == 0) {
          Error("reading Start Of Scan");
          return JPEG_KIND_NONE;
        }
        sos = true;
        p += static_cast<size_t>(n);
        break;
      }
      case 0xFFD9:
        walking = false;
        break;
      case 0xFF4F:
        kind = JPEG_KIND_2000;
        break;
      case 0xFF51: {
        int n = JPG2K_Brin_SIZ(segment, remaining, &frame.x, &frame.y, &frame.planes, &frame.bits, &frame.sign);
        if (n == 0) {
          Error("reading Image and tile size");
          return JPEG_KIND_NONE;
        }
        frame.read = true;
        sof = true;
        p += static_cast<size_t>(n);
        break;
      }
      case 0xFF52: {
        int n = JPG2K_Brin_COD(segment, remaining);
        if (n == 0) {
          Error("Coding style default.");
          return JPEG_KIND_NONE;
        }
        p += static_cast<size_t>(n);
        break;
      }
      case 0xFF53: {
        int n = JPG2K_Brin_COC(segment, remaining, frame.planes);
        if (n == 0) {
          Error("Coding style component.");
          return JPEG_KIND_NONE;
        }
        p += static_cast<size_t>(n);
        break;
      }
      case 0xFF90: {
        uint32_t n = JPG2K_Brin_SOT(segment, remaining);
        if (n == 0) {
          Error("Start of tile header.");
          return JPEG_KIND_NONE;
        }
        p += n;
        break;
      }
      case 0xFF57:
      case 0xFF55:
        p += Segment_Length(data, size, p);
        p += Segment_Length(data, size, p);
        break;
      // SOD has no length field. The walk comes here after a tile-part of length 0 and looks for
      // the next marker in the data that follow.
      case 0xFF93:
        break;
      case 0xFFCC: case 0xFFDB: case 0xFFDE: case 0xFFDF:
      case 0xFF5C: case 0xFF5D: case 0xFF5E: case 0xFF5F: case 0xFF60: case 0xFF61:
      case 0xFF58: case 0xFF63: case 0xFF91: case 0xFF92:
        p += Segment_Length(data, size, p);
        break;
      default:
        if (marker >= 0xFFE0 && marker <= 0xFFFD) {
          p += Segment_Length(data, size, p);
        } else if (marker >= 0xFFD0 && marker <= 0xFFD7) {
          // restart markers carry no segment
        } else {
          // The literal is split after \x01 because a hex escape takes in every hex digit that
          // follows: joined, the 0 of 0x would become part of it.
          Util_Message(Main_Hwnd, Msg_Level_Warning,
                       JPEG_WARNING_HEAD "Unrecognized marker ( \x01" "0x%04x\x02) at offset \x01" "0x%08x",
                       marker, static_cast<unsigned>(at));
          walking = false;
        }
        break;
    }
  }
  if (frame.read) {
    Util_Message(Main_Hwnd, MSG_TRACE_2, "--> jpeg x:%d", frame.x);
    Util_Message(Main_Hwnd, MSG_TRACE_2, "--> jpeg y:%d", frame.y);
    Util_Message(Main_Hwnd, MSG_TRACE_2, "--> jpeg plane d:%d", frame.planes);
    // The casts lose nothing: SOF sizes are 16-bit fields, and SIZ refuses an image area wider or
    // higher than 65535.
    ima->x = static_cast<uint16_t>(frame.x);
    ima->y = static_cast<uint16_t>(frame.y);
    ima->g2.pix_size = static_cast<uint16_t>(frame.bits);
    // Rounds the depth up to whole bytes: 12 bits give 19 / 8 * 8 = 16, and 8 bits stay 8.
    ima->g2.pix_store = static_cast<uint16_t>((frame.bits + 7) / 8 * 8);
    ima->g2.pix_plane = static_cast<uint8_t>(frame.planes);
    // The SIZ sign is its Ssiz bit 0x80; the record's sign is 1 for signed samples, as every
    // other reader sets it.
    ima->g2.pix_sign = frame.sign != 0 ? 1 : 0;
    Util_Message(Main_Hwnd, MSG_TRACE_2, "--> jpeg store d:%d", ima->g2.pix_store);
  }
  // The ratio is the uncompressed size over the stream size: 1000 x 1000 pixels of three 8-bit
  // planes in 300000 bytes give 10. The cast to double comes before the multiplication by height
  // and width, which could overflow an int.
  if (ima->g4.lossy_flag && size > 0)
    ima->g4.lossy_ratio = static_cast<float>(ima->g2.pix_store / 8 * ima->g2.pix_plane *
                                             static_cast<double>(ima->y) * ima->x) /
                          static_cast<float>(size);
  // Changes the decoder only. Since lossy_flag is set where a DCT frame is met, such a stream is
  // still not marked lossy.
  if (kind == JPEG_KIND_LOSSLESS && frame.planes > 2)
    kind = JPEG_KIND_DCT;
  // A JPEG-2000 code stream has no SOI or SOS marker, so it must leave before the test for them.
  if (kind == JPEG_KIND_2000)
    return kind;
  if (!soi || !sof || !sos) {
    // All three names take 12 characters and the terminator, which fits. Missing markers are
    // reported, but the kind is still returned if a frame was read.
    char missing[16] = "";
    if (!soi)
      strcat(missing, "SOI ");
    if (!sof)
      strcat(missing, "SOF ");
    if (!sos)
      strcat(missing, "SOS ");
    Util_Message(Main_Hwnd, Msg_Level_Error,
                 JPEG_ERROR_HEAD "Image is missing critical JPEG markers: \x01%s", missing);
  }
  return frame.read ? kind : static_cast<uint8_t>(JPEG_KIND_NONE);
}

// ---- JP2 boxes ---------------------------------------------------------------------------

size_t JPG2K_Box(const unsigned char* data, size_t size, Brin_Image* ima)
{
  // Goes from box to box by their lengths until the code stream box turns up. A result of 0 can
  // only mean that none was reached, since a found content starts at offset 8 or later.
  Util_Message(Main_Hwnd, MSG_TRACE_1, "In JPG2K_Box()");
  static const unsigned char signature[4] = {0x0D, 0x0A, 0x87, 0x0A};
  size_t o = 0;
  // Every box needs its 8-byte header inside the data.
  while (o + 8 <= size) {
    uint32_t L = static_cast<uint32_t>(Util_Get_Long(1, data + o));
    const char* T = reinterpret_cast<const char*>(data + o + 4);
    // The type is four bytes without a terminator; the precision in %4.4s keeps the output from
    // reading on.
    Util_Message(Main_Hwnd, MSG_TRACE_1, "-> Box:\"%4.4s\", %d bytes", T, static_cast<int>(L));
    // The box content, as far as both the box and the data hold it.
    size_t content = size - o - 8;
    // With 100 bytes left and L = 20, content is the smaller of 92 and 12. Lengths 0 and 1 leave
    // it at all the remaining data.
    if (L >= 8 && L - 8u < content)
      content = L - 8u;
    if (memcmp(T, "jP  ", 4) == 0 && (content < 4 || memcmp(data + o + 8, signature, 4) != 0)) {
      Error("JPEG2000 image is corrupted!");
      return 0;
    }
    // The header box contains boxes itself, so the same walk runs over its content to dump the
    // ihdr. The result is dropped, as its offsets would count from the inner data.
    if (memcmp(T, "jp2h", 4) == 0)
      JPG2K_Box(data + o + 8, content, ima);
    // The fields dumped below end at h[13], hence the 14 bytes required.
    if (memcmp(T, "ihdr", 4) == 0 && content >= 14) {
      const unsigned char* h = data + o + 8;
      Util_Message(Main_Hwnd, MSG_TRACE_1, "-> H:%d W:%d C:%d Beta:%d CT:%d UC:%d IP:%d",
                   static_cast<int>(Util_Get_Long(1, h)), static_cast<int>(Util_Get_Long(1, h + 4)),
                   static_cast<uint16_t>(Util_Get_Short(1, h + 8)), static_cast<int8_t>(h[10]),
                   static_cast<int8_t>(h[11]), static_cast<int8_t>(h[12]), static_cast<int8_t>(h[13]));
    }
    // Tested before the length, so that a code stream box of length 0, running to the end of the
    // file, is still found.
    if (memcmp(T, "jp2c", 4) == 0)
      return o + 8;
    // Lengths 0 (to the end) and 1 (extended length) are not followed; nor is a length
    // shorter than a box header.
    if (L < 8 || L >= size - o)
      return 0;
    // L is at least 8 and less than what is left, so each step moves forward and o stays below
    // size.
    o += L;
  }
  return 0;
}
