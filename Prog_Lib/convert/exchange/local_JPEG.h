// JPEG files, JP2 files and raw JPEG-2000 code streams: their header reader, the pixel reader
// that also serves ATL files and JPEG-coded NEMA-family records, the JPEG-2000 decode, and the
// JPEG codec's message callbacks.
#pragma once
#include <cstdarg>
#include <cstddef>

#include "conv_image.h"
#include "win_types.h"

// Header reader of formats 123, 124 and 125: 1 or 0.
int JPEG_Read_Header(HWND owner, Brin_Image* ima);

// Pixel reader of formats 7, 123, 124, 125 and of JPEG-coded NEMA-family records: decodes the
// stream at file_offset by g2.compression into data. 1 or 0.
int JPEG_Read_Image(HWND owner, Brin_Image* ima);

// The one checked decode of a stream held in memory by the record's kind (g2.compression:
// lossless, DCT or JPEG-2000): the decoded bytes per pixel must be the record's, and the decoded
// size is brought to the record's by Fit_To_Record. The pixels in a new buffer (caller frees)
// with their byte count in bytes; NULL when nothing was decoded or after the reported refusal.
unsigned char* Decode_Stream(HWND owner, Brin_Image* ima, const unsigned char* stream, size_t size,
                             size_t* bytes);

// Hands the pixels a reader decoded (bytes of them) to the record: through Image_Read_Process
// into data. Without pixels (NULL), failure is reported as an error at Msg_Level_Error. 1 or 0.
int JPEG_Take_Pixels(HWND owner, Brin_Image* ima, unsigned char* pixels, size_t bytes, const char* failure);

// The same for a stream of size bytes at offset in a buffer the reader read (freed here), decoded
// only when decodable (a stream of a kind the reader can decode): 1 or 0.
int JPEG_Take_Stream(HWND owner, Brin_Image* ima, unsigned char* buffer, size_t offset, size_t size,
                     bool decodable, const char* failure);

// Brings a decoded image of width by height pixels of bpp bytes, from a stream of input bytes,
// to the record's size. A NEMA record's frame takes a different image padded with zeros or cut
// (its header may disagree with its stream), in a buffer held to what the stream can fill; for a
// file it is a refusal, since the header came from the same stream. NULL after the message
// (buffer is then freed).
unsigned char* Fit_To_Record(HWND owner, Brin_Image* ima, unsigned char* buffer, int width, int height,
                             size_t bpp, size_t input);

// Decodes a JPEG-2000 stream (JP2 file or code stream) held in memory into a new buffer (caller
// frees): one component as 1 (precision up to 8) or 2 bytes per sample, several as one byte per
// component interleaved per pixel. ima is not used. NULL after the reported failure.
unsigned char* JPEG_JasPer_Image(HWND owner, Brin_Image* ima, const unsigned char* data, size_t size);
// The same, telling the decoded width, height, components and bytes per sample. Colour keeps the
// 8 most significant of the stream's precision, or of stored_bits where fewer (a data set's Bits
// Stored; 0: the precision).
unsigned char* JPEG_JasPer_Decode(HWND owner, const unsigned char* data, size_t size, int* width,
                                  int* height, int* components, int* bytes_per_sample,
                                  int stored_bits = 0);

// The record of a JPEG-2000 image as JPEG_JasPer_Decode gives it: colour of more than 8 bits a
// sample becomes 8 bits stored, its high bit 7. Readers call it once they know the samples per
// pixel and bits, before anything sizes a buffer or picks the pixel type by them.
void JPEG_JasPer_Colour_Layout(Brin_Image* ima);

// The JPEG codec's warning and error callbacks: the text (cut to 511 characters) as a warning
// at Msg_Level_Warning or an error at Msg_Level_Error, to Main_Hwnd.
void JPEG_Warning_Handler(const char* format, va_list args);
void JPEG_Error_Handler(const char* format, va_list args);

// Puts the readers of formats 123, 124 and 125 into the format table.
void JPEG_Register_Formats(void);
