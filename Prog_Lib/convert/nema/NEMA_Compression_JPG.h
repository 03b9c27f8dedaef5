// JPEG, lossless JPEG and JPEG-2000 pixel data of NEMA-family records: the split of a chunk that
// holds every frame, and the three per-frame decoders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "local_JPG2K_OpenJPEG.h"
#include "win_types.h"

// Decodes every frame of data (size bytes; taken over and freed) by the record's compression
// code into a new buffer of t * z frames (caller frees). Frames the record's frame table does
// not list stay zero. NULL after the reported failure.
void* NEMA_Decompress_JPG(HWND ctx, Brin_Image* ima, void* data, size_t size);

// The image a frame decoder found in a frame's stream, as its buffer lays it out: width x height
// pixels of `components` samples of `bytes` bytes each. A JPEG-2000 stream also tells its
// samples' precision and sign, which the record takes for the decoded pixels.
struct NEMA_Frame_Layout {
  int width = 0, height = 0, components = 0, bytes = 0;
  int stream_bits = 0;
  uint8_t stream_sign = 0;
  size_t Size() const;
};

// Decode one frame of data (size bytes, not freed) into a new buffer (caller frees), laid out as
// *decoded says. The record is only read: what the frame holds is checked against it and
// written into it by the caller (NEMA_JPG_Frame_Fits, NEMA_JPG_Record_Decoded), so that no frame
// changes what the next frame, or a later read of the record, is decoded and checked by. NULL
// after the reported failure.
void* NEMA_JPG_Codec_Frame(HWND ctx, const Brin_Image* ima, const void* data, size_t size,
                           NEMA_Frame_Layout* decoded);
void* NEMA_JPG_Lossless_Frame(HWND ctx, const Brin_Image* ima, const void* data, size_t size,
                              NEMA_Frame_Layout* decoded);
void* NEMA_JPG_JasPer_Frame(HWND ctx, const Brin_Image* ima, const void* data, size_t size,
                            NEMA_Frame_Layout* decoded);

// The report of frame (counted from 0) of a record of `frames` that its decoder could not decode,
// after the decoder's own message: the read then fails, whichever frame it is.
void NEMA_JPG_Frame_Failed(HWND ctx, uint64_t frame, uint64_t frames);

// Whether a frame decoded as `decoded` takes its slot in the record's frames (frame counted from
// 0 of `frames`). Every frame of a record of several is an image of the record's size and samples
// per pixel: another fails the read, naming the frame. A record's single frame may be smaller than
// its header says, which it then takes (the width, height and samples per pixel of the stream's
// image, with the warnings), never larger. No frame has more bytes a sample than the record
// allocates; fewer are widened into its words (NEMA_JPG_Put_Frame). False after the message.
bool NEMA_JPG_Frame_Fits(HWND ctx, Brin_Image* ima, const NEMA_Frame_Layout& decoded, uint64_t frame,
                         uint64_t frames);

// Lays a decoded frame that fits the record out in slot (room for the record's frame): its
// samples, widened to the record's bytes a sample where the decoder gave fewer, signed as the
// record's samples are.
void NEMA_JPG_Put_Frame(unsigned char* slot, const unsigned char* frame, const NEMA_Frame_Layout& decoded,
                        const Brin_Image* ima);

// Once every frame is decoded: the record describes the decoded pixels (RGB for the YCbCr models
// the decoders convert, interleaved samples, and a JPEG-2000 stream's precision and sign, of
// `first`, the first frame's layout). 1, or 0 after a memory failure.
int NEMA_JPG_Record_Decoded(HWND ctx, Brin_Image* ima, const NEMA_Frame_Layout& first);

// The per-frame decoder of a compression code (the code bits of g2.compression), or NULL when
// none decodes it.
typedef void* (*NEMA_JPG_Frame_Fct)(HWND ctx, const Brin_Image* ima, const void* data, size_t size,
                                    NEMA_Frame_Layout* decoded);
NEMA_JPG_Frame_Fct NEMA_JPG_Frame_Decoder(uint8_t code);

// The least input that can fill one frame of frame_size bytes of the record under its compression
// code (UINT64_MAX when the decoders could not fill such a frame at all), for the input bound of
// the frame loops. JPEG-2000 frames are counted by their code streams (NEMA_JPG2K_Frames).
uint64_t NEMA_JPG_Least_Frame_Input(const Brin_Image* ima, uint64_t frame_size);

// The JPEG-2000 frames of a record, counted as their code streams are found, for the input bound
// of the frame loops. A code stream decodes the image its headers declare whatever its size, held
// to its own bound (JPG2K_Decode): the input need hold only the streams. What they do not declare
// of the record's frames (frames the data lack, streams of smaller images) stays zero, and is held
// to the padding the limits grant the input. The fixed working memory that a stream decodes in
// whatever its size is granted once a record: the frames decode one at a time into the record's
// buffer of them all, and that buffer with the largest decode beside it is held to the fixed size,
// beyond it to the padding the limits grant the input, as a single larger frame's decode is.
// While the count lives, the frames' decodes take the packet walks their streams' grants made
// (JPG2K_Frame_Grants): a frame's stream is walked once.
struct NEMA_JPG2K_Frames {
  uint64_t declared = 0;  // bytes of the record's frames that their streams may decode
  uint64_t least = 0;     // what those streams spend at least
  uint64_t working = 0;   // the largest working memory of their decodes
  uint64_t fixed = 0;     // the largest part of one that is held to the fixed size
  JPG2K_Frame_Grants grants;
  // Counts the stream in stream[0 .. length) of a frame of frame_size bytes.
  void Add(const Brin_Image* ima, const unsigned char* stream, size_t length, uint64_t frame_size);
  // The least input of `frames` frames of frame_size bytes in `input` bytes, for
  // Image_Output_Allowed: the streams' when the padding covers the rest, else UINT64_MAX.
  uint64_t Least_Input(uint64_t frames, uint64_t frame_size, uint64_t input) const;
  // Whether the decode of `frames` frames of frame_size bytes into one buffer (a single frame
  // keeps its decoder's) may take its memory from `input` bytes; "Image too large to be read"
  // with those bytes when not.
  bool Record_Allowed(HWND ctx, uint64_t frames, uint64_t frame_size, uint64_t input) const;
};
