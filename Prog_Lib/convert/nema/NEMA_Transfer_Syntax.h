// How the pixel data of a NEMA-family record are stored: the byte-order and variant byte
// NEMA_transfert, the compression code g2.compression, and the translation of a Transfer Syntax
// UID into both.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// ---- NEMA_transfert: low nibble, the byte-order mode of every element and pixel read --------
constexpr uint8_t NEMA_TRANSFERT_IMPLICIT_LE = 0x00;
constexpr uint8_t NEMA_TRANSFERT_EXPLICIT_LE = 0x08;
constexpr uint8_t NEMA_TRANSFERT_EXPLICIT_BE = 0x09;
constexpr uint8_t NEMA_TRANSFERT_BIG_ENDIAN = 0x01;
constexpr uint8_t NEMA_TRANSFERT_MODE = 0x0F;
// ---- high nibble: the writer's variant (one at a time) ---------------------------------------
constexpr uint8_t NEMA_VARIANT_MASK = 0xF0;
constexpr uint8_t NEMA_VARIANT_GE_13 = 0x10;      // element lengths of 13 are really 10
constexpr uint8_t NEMA_VARIANT_AMICAS = 0x20;     // pixels in a companion JPEG-2000 file
constexpr uint8_t NEMA_VARIANT_ROGAN = 0x30;      // item lengths and a first frame 4 bytes long
constexpr uint8_t NEMA_VARIANT_GE_SIZE = 0x40;    // byte swap of the pixels not to be trusted
constexpr uint8_t NEMA_VARIANT_LIBIDO = 0x50;     // x and y dimensions exchanged
constexpr uint8_t NEMA_VARIANT_FISCHER = 0x60;    // pixels in companion JPEG files

// ---- g2.compression -----------------------------------------------------------------------
constexpr uint8_t NEMA_COMPRESSION_PIXEL_DATA = 0x80;  // the data set holds sized pixel data
constexpr uint8_t NEMA_COMPRESSION_CODE = 0x7F;        // the code proper, which picks the decoder
enum NEMA_Compression_Code : uint8_t {
  NEMA_CODE_PLAIN = 0,
  NEMA_CODE_RLE = 1,  // DICOM RLE, or a vendor format's own scheme
  NEMA_CODE_JPEG_BASELINE = 2,
  NEMA_CODE_JPEG_LOSSLESS_57 = 9,
  NEMA_CODE_JPEG_LOSSLESS_58 = 10,
  NEMA_CODE_JPEG_LOSSLESS_H_65 = 17,
  NEMA_CODE_JPEG_LOSSLESS_H_66 = 18,
  NEMA_CODE_JPEG_LOSSLESS_SV1 = 19,
  NEMA_CODE_JPEG_LS_LOSSLESS = 24,
  NEMA_CODE_JPEG_LS_NEAR = 25,
  NEMA_CODE_JPEG_2000 = 26,
  NEMA_CODE_ACR_NEMA_10 = 27,  // ACR-NEMA compression code "10", lossless JPEG
};

// Which of the NEMA pixel decoders reads the pixels of a compression code.
enum NEMA_Decoder : uint8_t {
  NEMA_DECODER_NONE = 0,       // plain pixels, or a code that no decoder reads
  NEMA_DECODER_RLE = 1,        // DICOM RLE (NEMA_Compression_RLE)
  NEMA_DECODER_JPEG = 2,       // DCT JPEG: the JPEG codec
  NEMA_DECODER_LOSSLESS = 3,   // lossless JPEG: the lossless decoder
  NEMA_DECODER_JPEG_LS = 4,    // JPEG-LS: the code is kept, but nothing decodes it
  NEMA_DECODER_JPEG_2000 = 5,  // JPEG-2000: the JPEG-2000 adapter
};

// One known Transfer Syntax UID and what it gives (tests walk the table).
struct NEMA_Transfer_Syntax_Row {
  const char* uid;
  uint8_t transfert;
  int16_t compression;   // -1: the code is left as it is
  NEMA_Decoder decoder;  // what reads the pixels of that code
  const char* description;
  uint8_t kind;          // NEMA_SYNTAX_* below
};
enum : uint8_t {
  NEMA_SYNTAX_DECODED = 0,  // known and decodable: result 1
  NEMA_SYNTAX_JPEG_LS = 1,  // the code is stored, but nothing decodes it: result 0
  NEMA_SYNTAX_VENDOR = 2,   // a vendor's private scheme: result 0
};
const NEMA_Transfer_Syntax_Row* NEMA_Transfer_Syntax_Table(int* count);

// Sets ima's NEMA_transfert (and g2.pix_swap for big endian) and compression code from a
// Transfer Syntax UID (already split and trimmed). 1 when the syntax is known and decodable,
// 0 otherwise (an unknown UID changes nothing).
int NEMA_Transfer_Syntax(HWND ctx, Brin_Image* ima, const char* uid);

// The decoder of a compression code (the code bits of g2.compression): the decoder column of the
// table's rows of that code, the one place that chooses a decoder. NEMA_DECODER_NONE for a code
// no row sets.
NEMA_Decoder NEMA_Compression_Decoder(uint8_t code);
