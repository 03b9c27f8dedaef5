// The Transfer Syntax UIDs that the NEMA readers know and what each sets in the record.
#include "NEMA_Transfer_Syntax.h"

#include <cstring>

#include "utility_message.h"

#include "local_NEMA.h"

namespace {

// Maps a Transfer Syntax UID to the byte-order byte, compression code and description held in a
// constant table, and maps a compression code back to its decoder. NEMA_Transfer_Syntax finds the
// row by UID, copies its values into the caller's image record, then has Report print the
// description; the result tells whether the pixels can be decoded. NEMA_Compression_Decoder
// searches the same rows by code, so a syntax added as one row serves both directions. Nothing is
// kept between calls.
#define EXPLICIT_LE "Exlicit VR, Little Endian"
// Adjacent string literals are joined when compiled, so JPEG_TEXT "baseline" gives one constant
// text.
#define JPEG_TEXT EXPLICIT_LE ", Compression: JPEG "

// UIDs must stay unique, since the search stops at the first match. Codes may repeat only with the
// same decoder: both JPEG-2000 rows carry 26.
const NEMA_Transfer_Syntax_Row Syntax_Table[] = {
    {"1.2.840.10008.1.2", 0x00, -1, NEMA_DECODER_NONE,
     "Implicit VR, Little Endian", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.1", 0x08, -1, NEMA_DECODER_NONE, EXPLICIT_LE, NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.2", 0x09, -1, NEMA_DECODER_NONE,
     "Exlicit VR, Big Endian", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.50", 0x08, 2, NEMA_DECODER_JPEG,
     JPEG_TEXT "baseline", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.51", 0x08, 3, NEMA_DECODER_JPEG,
     JPEG_TEXT "extended", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.52", 0x08, 4, NEMA_DECODER_JPEG,
     JPEG_TEXT "extended", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.53", 0x08, 5, NEMA_DECODER_JPEG,
     JPEG_TEXT "spect. select. NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.54", 0x08, 6, NEMA_DECODER_JPEG,
     JPEG_TEXT "spect. select. NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.55", 0x08, 7, NEMA_DECODER_JPEG,
     JPEG_TEXT "full progression NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.56", 0x08, 8, NEMA_DECODER_JPEG,
     JPEG_TEXT "full progression NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.57", 0x08, 9, NEMA_DECODER_LOSSLESS,
     JPEG_TEXT "lossless NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.58", 0x08, 10, NEMA_DECODER_LOSSLESS,
     JPEG_TEXT "lossless NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.59", 0x08, 11, NEMA_DECODER_JPEG,
     JPEG_TEXT "extended NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.60", 0x08, 12, NEMA_DECODER_JPEG,
     JPEG_TEXT "extended NH", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.61", 0x08, 13, NEMA_DECODER_JPEG,
     JPEG_TEXT "spect. select. H", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.62", 0x08, 14, NEMA_DECODER_JPEG,
     JPEG_TEXT "spect. select. H", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.63", 0x08, 15, NEMA_DECODER_JPEG,
     JPEG_TEXT "full progression H", NEMA_SYNTAX_DECODED},
    // This one row lacks the blank after the comma, as the reports always showed it.
    {"1.2.840.10008.1.2.4.64", 0x08, 16, NEMA_DECODER_JPEG,
     EXPLICIT_LE ",Compression: JPEG full progression H", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.65", 0x08, 17, NEMA_DECODER_LOSSLESS,
     JPEG_TEXT "lossless H", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.66", 0x08, 18, NEMA_DECODER_LOSSLESS,
     JPEG_TEXT "lossless H", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.70", 0x08, 19, NEMA_DECODER_LOSSLESS,
     JPEG_TEXT "lossless NH, first order prediction", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.80", 0x08, 24, NEMA_DECODER_JPEG_LS,
     EXPLICIT_LE ", Compression: JPEG-LS Lossless", NEMA_SYNTAX_JPEG_LS},
    {"1.2.840.10008.1.2.4.81", 0x08, 25, NEMA_DECODER_JPEG_LS,
     EXPLICIT_LE ", Compression: JPEG-LS Lossy (Near Lossless)", NEMA_SYNTAX_JPEG_LS},
    {"1.2.840.10008.1.2.4.90", 0x08, 26, NEMA_DECODER_JPEG_2000,
     EXPLICIT_LE ", Compression: JPEG-2000 (reversible)", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.4.91", 0x08, 26, NEMA_DECODER_JPEG_2000,
     EXPLICIT_LE ", Compression: JPEG-2000 (irreversible)", NEMA_SYNTAX_DECODED},
    {"1.2.840.10008.1.2.5", 0x08, 1, NEMA_DECODER_RLE,
     EXPLICIT_LE ", RLE compression", NEMA_SYNTAX_DECODED},
    {"1.2.528.1.1001.4.1.1.2", 0x08, -1, NEMA_DECODER_NONE,
     "Explicit VR, AMI Wavelet Progressive Lossy Compression  (G.E Private)", NEMA_SYNTAX_VENDOR},
    {"1.2.528.1.1001.4.1.1.1", 0x08, -1, NEMA_DECODER_NONE,
     "Explicit VR, AMI JPEG Lossy Compression 8-bit (G.E Private)", NEMA_SYNTAX_VENDOR},
    {"1.2.528.1.1001.4.2.1.2", 0x08, -1, NEMA_DECODER_NONE,
     "Explicit VR, AMI JPEG Lossy Compression 12-bit (G.E Private)", NEMA_SYNTAX_VENDOR},
    {"1.2.528.1.1001.4.4.1", 0x08, -1, NEMA_DECODER_NONE,
     "Explicit VR, AMI ZLIB Lossless Compression (G.E Private)", NEMA_SYNTAX_VENDOR},
    // GE's own syntax: the whole byte is replaced, explicit bit and earlier variant included.
    {"1.2.840.113619.5.2", NEMA_VARIANT_GE_SIZE, -1, NEMA_DECODER_NONE,
     "Implicit VR, Little Endian, GE Size Bug", NEMA_SYNTAX_DECODED},
    {"1.2.840.113845.1.2.1", 0x08, -1, NEMA_DECODER_NONE,
     "Explicit VR, Wavelet Lossy Compression  (Fuji Private)", NEMA_SYNTAX_VENDOR},
};

#undef JPEG_TEXT
#undef EXPLICIT_LE

void Report(HWND ctx, const NEMA_Transfer_Syntax_Row& row)
{
  if (row.kind == NEMA_SYNTAX_VENDOR) {
    // The literal is split after \x04 because a hex escape takes in all the hex digits that
    // follow, and the E of ERROR would be read as one.
    Util_Message(ctx, Msg_Level_Error,
                 "    \xF1\x04" "ERROR:\x02 Please contact Brindlecor for more help !");
    Util_Message(ctx, Msg_Level_Error, "    Transfer Syntax:  " STYLE_BLUE "%s",
                 row.description);
    return;
  }
  Util_Message(ctx, Header_Dump_Level, "Transfer Syntax:  " STYLE_BLUE "%s", row.description);
  if (row.kind == NEMA_SYNTAX_JPEG_LS)
    Util_Message(ctx, Msg_Level_Warning,
                 "    \xF1\x05" "WARNING:\x02 JPEG-LS is not yet supported !");
}

}  // namespace

// The pointer refers to static storage, so the caller must not free it; count must not be null.
const NEMA_Transfer_Syntax_Row* NEMA_Transfer_Syntax_Table(int* count)
{
  *count = static_cast<int>(sizeof Syntax_Table / sizeof Syntax_Table[0]);
  return Syntax_Table;
}

int NEMA_Transfer_Syntax(HWND ctx, Brin_Image* ima, const char* uid)
{
  // A null uid is shown as empty text, because passing null for %s is undefined.
  Util_Message(ctx, MSG_TRACE_4, "in NEMA_Transfer_Syntax(%s)", uid != nullptr ? uid : "");
  if (uid != nullptr) {
    for (const NEMA_Transfer_Syntax_Row& row : Syntax_Table) {
      // The whole UID must match: 1.2.840.10008.1.2 is the beginning of many other rows, so a
      // prefix test would take them for the implicit syntax.
      if (strcmp(uid, row.uid) != 0)
        continue;
      // Replaces the high nibble too, so a writer's variant has to be set after this call to
      // survive.
      ima->NEMA_transfert = row.transfert;
      // Other rows leave pix_swap as it was, so it must hold its starting value on entry.
      if (row.transfert == NEMA_TRANSFERT_EXPLICIT_BE)
        ima->g2.pix_swap = 1;
      // A row with -1 leaves the code alone. Otherwise the full byte is replaced, the
      // NEMA_COMPRESSION_PIXEL_DATA bit included, so that bit has to be set afterwards.
      if (row.compression >= 0)
        ima->g2.compression = static_cast<uint8_t>(row.compression);
      Report(ctx, row);
      // A result of 0 does not mean an unchanged record: the first JPEG-LS row has by now stored
      // 0x08 and 24.
      return row.kind == NEMA_SYNTAX_DECODED ? 1 : 0;
    }
  }
  Util_Message(ctx, Msg_Level_Error,
               "    \xF1\x04" "ERROR:\x02 Unrecognized Transfer Syntax UID: " STYLE_BLUE "%s",
               uid != nullptr ? uid : "");
  return 0;
}

// Expects the code bits alone: 0x82 matches no row and gives NEMA_DECODER_NONE, while 0x02 gives
// NEMA_DECODER_JPEG.
NEMA_Decoder NEMA_Compression_Decoder(uint8_t code)
{
  // ACR-NEMA's compression word "10" has no UID of its own: its pixels are lossless JPEG.
  if (code == NEMA_CODE_ACR_NEMA_10)
    return NEMA_DECODER_LOSSLESS;
  // Rows with -1 cannot match, since code is 0 to 255 and both sides are compared as int.
  for (const NEMA_Transfer_Syntax_Row& row : Syntax_Table)
    if (row.compression == code)
      return row.decoder;
  return NEMA_DECODER_NONE;
}
