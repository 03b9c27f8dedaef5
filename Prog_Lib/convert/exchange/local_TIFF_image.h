// Frame reading of the TIFF family: the DSR renderer that turns a decoded ultrasound frame
// (a grey plane, often followed by a colour plane) into display pixels, with its default grey
// palette and the scanner's colour maps, and the palettes hung on the record when frames are
// kept as palette indices.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "local_TIFF_private.h"
#include "win_types.h"

// Bytes of one palette or colour-map entry: red, green, blue and a fourth byte (the alpha of the
// rendered pixel in the default palette, the grey threshold of the entry in a colour map: the
// colour is drawn only over grey values below it).
constexpr int DSR_ENTRY_SIZE = 4;
constexpr int DSR_ENTRIES = 256;

// Renders one DSR frame of x * y pixels held in buffer (*size bytes: the grey plane, then for
// most map types a colour or chroma plane of the same size). Map type 3 returns buffer as it is
// (8-bit grey); any other sets pix_plane 4 and pix_store 8 and returns a new block of x * y
// 32-bit pixels (bytes red, green, blue, alpha), buffer being freed, with *kind 194; while
// Image_Palette_Index_Mode is set the pixels are palette indices instead (the grey value, plus the
// colour index times 256) and *kind becomes 178 (grey only) or 180; *size is then the rendered
// block's. A buffer shorter than the planes the map type reads is refused. NULL (buffer freed)
// after a reported failure or for a NULL buffer.
unsigned char* TIFF_Read_Image_DSR(unsigned char* buffer, size_t* size, Brin_Image* ima,
                                   const DSR_Record* dsr, uint8_t* kind);

// The 256-entry default palette: a grey ramp, the overlay colours from entry 200 on, and the
// conversion rules' background colour with alpha 0 in entries 254 and 255, as they were at the
// first call. Built once; never freed by the caller.
const unsigned char* TIFF_DSR_Default_Palette(void);

// The 256-entry colour map of a map number, rewritten in full on every call (a caller that
// needs two maps copies the first). An unknown number gives the fallback map after the warning
// "Unknow color map (#%d)".
const unsigned char* TIFF_DSR_Color_Map(uint8_t number);

// Hangs the palettes of the frames' kind on the record after its last frame: kind 178 (one byte
// per pixel) gets 256-entry tables of the default palette, kind 180 (16 bits per pixel)
// 65,536-entry tables whose entry h * 256 + l is the default palette's entry l for h 0 and the
// colour map's entry h (map_number) otherwise; each component v is stored as v * 257. Other
// kinds are left alone. 1, or 0 after an allocation failure.
int TIFF_DSR_Attach_Palette(HWND owner, Brin_Image* ima, uint8_t map_number, uint8_t kind);

// Whether the default palette has been built since the last reset.
bool TIFF_DSR_Default_Palette_Built(void);

// ---- frames ----------------------------------------------------------------------------------

// Image reader of the TIFF family: every frame (t x z) decoded into one block, DEFF and DSR
// frames through their strip tables, DSR frames rendered, the palettes hung on the record when
// the frames kept indices. A frame that cannot be decoded is reported ("Unable to read
// frame[%d] (out of %d) !") and leaves it and the frames after it zero; the result is 1 all the
// same. 0 when the record has no open file or the block cannot be had.
int TIFF_Read_Image(HWND owner, Brin_Image* ima);

// Decodes width x rows pixels of the strips tif points at into the record's pixel layout and
// applies the field handling of the reader kind (g2.compression): a new block that holds the
// frame's pixels, and is at least `least` bytes long, zero past them (its size in *size); or NULL
// (the library's error or the limits' message reported). The working memory is sized by what the
// file stores: strip by strip or tile by tile, the library's RGBA decode a strip or a row of
// tiles at a time.
unsigned char* TIFF_Read_Image_TIFF(Brin_Image* ima, TIFF* tif, uint32_t width, uint32_t rows,
                                    uint64_t least, size_t* size);

// The DEFF frame step: the frame as it is.
unsigned char* TIFF_Read_Image_DEFF(unsigned char* buffer);

// Forgets the default palette, which the next call builds again (Brin_Convert_Reset).
void TIFF_Image_Reset(void);
