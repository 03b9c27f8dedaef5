// The JPEG codec: decodes one complete JPEG interchange stream held in memory.
//
// Accepted: sequential DCT with Huffman coding (SOF0 baseline, SOF1 extended, 8 or 12 bits)
// and lossless with Huffman coding (SOF3, 2 to 16 bits), restart intervals and DNL.
// Progressive, hierarchical and arithmetic-coded streams are refused with a warning, DCT frames
// of another precision with an error.
//
// The codec never calls Util_Message: a caller installs its own error and warning callbacks
// before every decode (the slots keep their value between decodes) and usually leaves the trace
// callback empty. All state is process-wide: one decode at a time, and a callback must not start
// another decode.
//
// Typical call:
//   jpeg_set_error_fct(my_error);  jpeg_set_warning_fct(my_warning);  jpeg_set_trace_fct(NULL);
//   int w, h, comps, bps;
//   unsigned char* pixels = jpeg_decode(data, size, &w, &h, &comps, &bps, TRACE_MODE);
//   ... free(pixels);
#ifndef BRIN_JPEG_H
#define BRIN_JPEG_H

#include <cstdarg>
#include <cstddef>

// One message: a printf-style format and its arguments.
typedef void (*Jpeg_Message_Fct)(const char* format, va_list args);

void jpeg_set_error_fct(Jpeg_Message_Fct fn);
void jpeg_set_warning_fct(Jpeg_Message_Fct fn);
void jpeg_set_trace_fct(Jpeg_Message_Fct fn);

// A three-component DCT stream is converted from YCbCr unless it holds RGB: an Adobe segment
// with transform 0, or, with neither a JFIF nor an Adobe segment, components named 'R', 'G', 'B'
// or the caller's word, given here before the decode, that what the stream codes is stored as
// RGB (1; 0, the default, for YCbCr). The word does not hold for a stream whose second and third
// components have fewer samples than the first, which is YCbCr. It holds for the next decode only.
void jpeg_set_stored_rgb(int rgb);

// Releases whatever a decode left and empties the codec's state, message slots included (tests).
void jpeg_reset(void);

// Decodes the stream data[0 .. size). Returns a new malloc'd buffer (free it with free) or NULL;
// on NULL the four results may have been written.
//   width, height     the frame's X and Y;
//   components        1 (one or two components: the first component's plane alone),
//                     3 (R, G, B bytes per pixel; lossless frames and RGB streams give the
//                     three planes interleaved as they are) or 4 (bytes c0 c1 c2 c3 per pixel;
//                     a DCT stream with an Adobe segment holds CMYK or YCCK, and gives R, G, B
//                     and 255 per pixel);
//   bytes_per_sample  1 for precisions up to 8 bits, else 2 (most significant byte first,
//                     only with one component).
// Every component scanned in the frame is packed, whether the scans were interleaved or not.
// trace_level: its low byte, taken as a signed value, selects the trace detail (0 = none).
unsigned char* jpeg_decode(const unsigned char* data, size_t size, int* width, int* height,
                           int* components, int* bytes_per_sample, int trace_level);

#endif
