// The JPEG family of NEMA-family pixel data: where each frame of a joined chunk lies, and the
// calls of the JPEG codec, the lossless decoder and the JPEG-2000 adapter.
#include "NEMA_Compression_JPG.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "NEMA_Read_Image.h"
#include "NEMA_Transfer_Syntax.h"
#include "conv_header_copy.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "jpeg.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "local_JPEG_work.h"
#include "local_JPG2K_OpenJPEG.h"
#include "utility_message.h"

namespace {

bool Is_One_Of(Brin_Photometric code, std::initializer_list<Brin_Photometric> codes)
{
  for (Brin_Photometric one : codes)
    if (code == one)
      return true;
  return false;
}

// The codecs deliver RGB whatever the YCbCr model the header names; the JPEG-2000 decoder also
// undoes the colour transforms of its own models (YBR_ICT, YBR_RCT).
int Photometric_To_RGB(HWND ctx, Brin_Image* ima, bool jpeg_2000)
{
  const Brin_Photometric model = Brin_Image_Photometric(ima);
  if (!(Is_One_Of(model, {PHOTO_YBR_FULL, PHOTO_YBR_FULL_422, PHOTO_YBR_PARTIAL_422}) ||
        (jpeg_2000 && Is_One_Of(model, {PHOTO_YBR_ICT, PHOTO_YBR_RCT}))))
    return 1;
  char* rgb = strdup("RGB");
  if (rgb == nullptr) {
    BRIN_STRDUP_ERROR(ctx, "ima->g2.pix_photometric");
    return 0;
  }
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = rgb;
  ima->g2.pix_photometric_code = PHOTO_RGB;
  return 1;
}

uint32_t Little_U32(const unsigned char* p)
{
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Frame_Span {
  int64_t start;
  int64_t length;  // 0: the rest of the data
};

enum Frame_Found { FRAME_BAD = 0, FRAME_FOUND = 1, FRAME_UNLISTED = 2 };

// Where frame f lies in data: FRAME_BAD when not inside them, FRAME_UNLISTED when the frame
// table has no entry for it. An entry of the table is traced when `trace`.
Frame_Found Find_Frame(HWND ctx, const Brin_Image* ima, const unsigned char* data, size_t size,
                uint64_t f, uint64_t frames, Frame_Span* span, bool trace = true)
{
  const Storage_NEMA* table = NEMA_Image_Frame_Table(ima);
  span->start = 0;
  span->length = 0;
  if (JP2_Has_Signature(data, size) || data[0] == 0xFF) {
    // A JP2 file of several frames is as many files one after the other: each has its entry.
    if (table != nullptr && (data[0] == 0xFF || frames >= 2)) {
      if (f >= static_cast<uint64_t>(table->count < 0 ? 0 : table->count))
        return FRAME_UNLISTED;
      // An empty fragment is its frame: read as "the rest of the data", the frames after it
      // would take its place.
      if (frames >= 2 && table->image_size[f] <= 0)
        return FRAME_BAD;
      span->start = table->image_offset[f];
      span->length = frames >= 2 ? table->image_size[f] : 0;
      if (trace)
        Util_Message(ctx, MSG_TRACE_4, "--> size:%d start:%d", static_cast<int>(span->length),
                     static_cast<int>(span->start));
    }
  } else {
    // The offset table of the item values, whose item headers were removed.
    if (Image_Size_Product({frames, 4}) > size)
      return FRAME_BAD;
    int64_t T = Little_U32(data + 4 * f);
    span->start = T + 4 * static_cast<int64_t>(frames) - 8 * static_cast<int64_t>(f);
    if (f + 1 < frames) {
      span->length = static_cast<int64_t>(Little_U32(data + 4 * (f + 1))) - T - 8;
      if (span->length < 0)
        span->length = static_cast<int64_t>(size);
    }
  }
  if (span->start < 0 || static_cast<uint64_t>(span->start) >= size || span->length < 0)
    return FRAME_BAD;
  // A length of 0 is the rest of the data, and no frame is given more than remains.
  int64_t rest = static_cast<int64_t>(size) - span->start;
  if (span->length == 0 || span->length > rest)
    span->length = rest;
  return FRAME_FOUND;
}

void JPEG_Failed(HWND ctx)
{
  Util_Message(ctx, MSG_TRACE, "JPEG decompression failed !");
  Util_Message(ctx, MSG_TRACE, "File:%s, line:%d", Util_Source_Name(__FILE__), __LINE__);
}

// Limits the x * y samples of a 16-bit plane to what the stored bits can hold.
void Clamp_Samples(const Brin_Image* ima, unsigned char* buffer, size_t samples)
{
  const Brin_Image_G2& g2 = ima->g2;
  for (size_t i = 0; i < samples; ++i) {
    uint16_t raw;
    memcpy(&raw, buffer + 2 * i, 2);
    if (g2.pix_sign == 0) {
      uint32_t top = g2.pix_size >= 16 ? 0xFFFFu : (1u << g2.pix_size) - 1;
      if (raw > top)
        raw = static_cast<uint16_t>(top);
    } else {
      int high = g2.pix_high_bit > 15 ? 15 : g2.pix_high_bit;
      int32_t low = -(1 << high), top = (1 << high) - 1;
      int32_t v = static_cast<int16_t>(raw);
      v = v <= low ? low : (v > top ? top : v);
      raw = static_cast<uint16_t>(v);
    }
    memcpy(buffer + 2 * i, &raw, 2);
  }
}

const char* Codec_Name(const Brin_Image* ima)
{
  return NEMA_Compression_Decoder(ima->g2.compression & NEMA_COMPRESSION_CODE) == NEMA_DECODER_JPEG_2000
             ? "JPEG-2000"
             : "JPEG";
}

// A record's single frame whose stream holds a smaller image than the header says takes the
// stream's size and samples per pixel, so that its rows are shown as the stream lays them out.
void Take_Smaller_Image(HWND ctx, Brin_Image* ima, const NEMA_Frame_Layout& decoded)
{
  if (decoded.width != ima->x || decoded.height != ima->y) {
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "JPEG image has a different resolution (%dx%d) than the DICOM "
                                      "header (%dx%d) !",
                 decoded.width, decoded.height, ima->x, ima->y);
    ima->x = static_cast<uint16_t>(decoded.width);
    ima->y = static_cast<uint16_t>(decoded.height);
  }
  if (decoded.components != ima->g2.pix_plane) {
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "JPEG image has a different num. of image planes (%d) than "
                                      "the DICOM header (%d) !",
                 decoded.components, ima->g2.pix_plane);
    ima->g2.pix_plane = static_cast<uint8_t>(decoded.components);
  }
}

}  // namespace

void NEMA_JPG_Frame_Failed(HWND ctx, uint64_t frame, uint64_t frames)
{
  JPEG_Failed(ctx);
  NEMA_Frame_Failed(ctx, frame, frames);
}

size_t NEMA_Frame_Layout::Size() const
{
  if (width <= 0 || height <= 0 || components <= 0 || bytes <= 0)
    return 0;
  return static_cast<size_t>(width) * height * components * bytes;
}

bool NEMA_JPG_Frame_Fits(HWND ctx, Brin_Image* ima, const NEMA_Frame_Layout& decoded, uint64_t frame,
                         uint64_t frames)
{
  const int bits = decoded.bytes * 8, record_bits = ima->g2.pix_store / 8 * 8;
  const bool same_image =
      decoded.width == ima->x && decoded.height == ima->y && decoded.components == ima->g2.pix_plane;
  if (frames > 1 && (!same_image || bits > record_bits)) {
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "Frame " STYLE_BLUE "%d" STYLE_BLACK " of " STYLE_BLUE "%d" STYLE_BLACK
                                    " is a %s image of %dx%dx%d and %d bits, the DICOM header's frames "
                                    "%dx%dx%d and %d bits!",
                 Image_Message_Int(frame + 1), Image_Message_Int(frames), Codec_Name(ima), decoded.width,
                 decoded.height, decoded.components, bits, ima->x, ima->y, ima->g2.pix_plane, record_bits);
    return false;
  }
  if (decoded.width > ima->x || decoded.height > ima->y || decoded.components > ima->g2.pix_plane) {
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "%s image larger (%dx%dx%d) than the DICOM header (%dx%dx%d)",
                 Codec_Name(ima), decoded.width, decoded.height, decoded.components, ima->x, ima->y,
                 ima->g2.pix_plane);
    return false;
  }
  if (bits > record_bits) {
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "%s image of %d bits a sample larger than the DICOM header's %d bits "
                                    "allocated",
                 Codec_Name(ima), bits, record_bits);
    return false;
  }
  if (decoded.Size() == 0)
    return false;
  if (!same_image)
    Take_Smaller_Image(ctx, ima, decoded);
  return true;
}

void NEMA_JPG_Put_Frame(unsigned char* slot, const unsigned char* frame, const NEMA_Frame_Layout& decoded,
                        const Brin_Image* ima)
{
  const size_t record_bytes = ima->g2.pix_store / 8;
  if (static_cast<size_t>(decoded.bytes) == record_bytes) {
    memcpy(slot, frame, decoded.Size());
    return;
  }
  // One-byte samples in the record's 16-bit words, in the byte order the record reads them in.
  const size_t samples = decoded.Size();
  const bool big_endian = ima->g2.pix_swap != 0;
  for (size_t i = 0; i < samples; ++i) {
    const uint16_t word = ima->g2.pix_sign != 0 ? static_cast<uint16_t>(static_cast<int8_t>(frame[i])) : frame[i];
    slot[2 * i + (big_endian ? 1 : 0)] = static_cast<unsigned char>(word & 0xFF);
    slot[2 * i + (big_endian ? 0 : 1)] = static_cast<unsigned char>(word >> 8);
  }
}

int NEMA_JPG_Record_Decoded(HWND ctx, Brin_Image* ima, const NEMA_Frame_Layout& first)
{
  const NEMA_Decoder decoder = NEMA_Compression_Decoder(ima->g2.compression & NEMA_COMPRESSION_CODE);
  if (decoder == NEMA_DECODER_LOSSLESS)
    ima->g2.pix_config = 0;
  if (decoder == NEMA_DECODER_JPEG_2000 && first.stream_bits > 0) {
    // The decoder puts each sample in the low bits of its word, whatever Bits Stored and High Bit
    // of the data set say: with the stream's fewer bits (10 under 12 stored) the data set's high
    // bit would have every value read shifted down by the bits the stream does not use.
    // Colour keeps 8 of them, and no sample has more bits than its word.
    const int word_bits = first.components > 1 ? 8 : first.bytes * 8;
    const int bits = first.stream_bits < word_bits ? first.stream_bits : word_bits;
    ima->g2.pix_size = static_cast<uint16_t>(bits);
    ima->g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
    ima->g2.pix_sign = first.stream_sign;
  }
  return Photometric_To_RGB(ctx, ima, decoder == NEMA_DECODER_JPEG_2000);
}

NEMA_JPG_Frame_Fct NEMA_JPG_Frame_Decoder(uint8_t code)
{
  switch (NEMA_Compression_Decoder(code)) {
    case NEMA_DECODER_JPEG:
      return NEMA_JPG_Codec_Frame;
    case NEMA_DECODER_LOSSLESS:
      return NEMA_JPG_Lossless_Frame;
    case NEMA_DECODER_JPEG_2000:
      return NEMA_JPG_JasPer_Frame;
    default:
      return nullptr;
  }
}

// The least input that fills one frame of the record, by the code's coding: a DCT scan needs at
// least 2 bits per 8 x 8 block (a 1-bit DC code and a 1-bit end of block) of its full-resolution
// component; a lossless scan at least 1 bit per sample of that component.
// The codecs give at most 2 bytes a sample: a frame larger than that cannot be filled at all.
uint64_t NEMA_JPG_Least_Frame_Input(const Brin_Image* ima, uint64_t frame_size)
{
  const NEMA_Decoder decoder =
      NEMA_Compression_Decoder(ima->g2.compression & NEMA_COMPRESSION_CODE);
  const uint64_t pixels = static_cast<uint64_t>(ima->x) * ima->y;
  if (frame_size > Image_Size_Product({pixels, ima->g2.pix_plane, 2}))
    return UINT64_MAX;
  if (decoder == NEMA_DECODER_JPEG)
    return Image_Least_Bytes(static_cast<uint64_t>((ima->x + 7) / 8) * ((ima->y + 7) / 8), 2);
  return Image_Least_Bytes(pixels, 1);
}

void NEMA_JPG2K_Frames::Add(const Brin_Image* ima, const unsigned char* stream, size_t length,
                            uint64_t frame_size)
{
  JPG2K_Declared_Image image;
  if (stream == nullptr || !JPG2K_Decode_Granted(stream, length, &image))
    return;
  // The frame decoder gives 2 bytes a grey sample of more than 8 bits, 1 else.
  const uint64_t planes = image.components < ima->g2.pix_plane ? image.components : ima->g2.pix_plane;
  const uint64_t decoded = Image_Size_Product({image.width, image.height, planes, planes == 1 ? 2u : 1u});
  declared += decoded < frame_size ? decoded : frame_size;
  least += image.least_input;
  working = working > image.working ? working : image.working;
  const uint64_t held_fixed = image.working - image.held_input;
  fixed = fixed > held_fixed ? fixed : held_fixed;
}

// As a stream's own decode (JPG2K_Decode): what the library keeps of the input comes on top of
// the fixed size.
bool NEMA_JPG2K_Frames::Record_Allowed(HWND ctx, uint64_t frames, uint64_t frame_size, uint64_t input) const
{
  const uint64_t buffer = frames > 1 ? Image_Size_Product({frames, frame_size}) : 0;
  const uint64_t bytes = Image_Size_Sum({buffer, working});
  if (Image_Size_Sum({buffer, fixed}) <= JPG2K_FIXED_WORKING_BYTES || Image_Output_Fits(bytes, UINT64_MAX, input))
    return true;
  Image_Too_Large(ctx, bytes);
  return false;
}

uint64_t NEMA_JPG2K_Frames::Least_Input(uint64_t frames, uint64_t frame_size, uint64_t input) const
{
  const uint64_t wanted = Image_Size_Product({frames, frame_size});
  const uint64_t lacking = declared < wanted ? wanted - declared : 0;
  return Image_Output_Fits(lacking, UINT64_MAX, input) ? least : UINT64_MAX;
}

void* NEMA_JPG_Codec_Frame(HWND ctx, const Brin_Image* ima, const void* data, size_t size,
                           NEMA_Frame_Layout* decoded)
{
  *decoded = {};
  jpeg_set_warning_fct(JPEG_Warning_Handler);
  jpeg_set_error_fct(JPEG_Error_Handler);
  jpeg_set_trace_fct(nullptr);
  // The data set's word on what the stream codes (the pixel entry decoded the model before the
  // frames): the codec delivers RGB whatever the model.
  jpeg_set_stored_rgb(ima->g2.pix_photometric_code == PHOTO_RGB);
  int width = 0, height = 0, components = 0, bytes = 0;
  unsigned char* buffer = jpeg_decode(static_cast<const unsigned char*>(data), size, &width,
                                      &height, &components, &bytes, TRACE_MODE);
  if (buffer == nullptr) {
    Util_Message(ctx, Msg_Level_Warning, IMAGE_WARNING_INDENT "Failed to uncompress JPEG stream !");
    return nullptr;
  }
  *decoded = {width, height, components, bytes};
  if (ima->g2.pix_swap == 0 && bytes > 1)
    Image_Reverse_Bytes(buffer, decoded->Size(), 2);
  Util_Message(ctx, MSG_TRACE_1, "--> header x:%d  jpeg x:%d", ima->x, width);
  Util_Message(ctx, MSG_TRACE_1, "--> header y:%d  jpeg y:%d", ima->y, height);
  Util_Message(ctx, MSG_TRACE_1, "--> plane d:%d  jpeg d:%d", ima->g2.pix_plane, components);
  Util_Message(ctx, MSG_TRACE_1, "--> store d:%d  jpeg d:%d", ima->g2.pix_store, bytes * 8);
  if (components == 1 && bytes == 2)
    Clamp_Samples(ima, buffer, static_cast<size_t>(width) * height);
  return buffer;
}

void* NEMA_JPG_Lossless_Frame(HWND, const Brin_Image*, const void* data, size_t size,
                              NEMA_Frame_Layout* decoded)
{
  *decoded = {};
  unsigned char* buffer = JPEG_Lossless_Image(static_cast<const unsigned char*>(data), size);
  if (buffer == nullptr)
    return nullptr;
  int x = 0, y = 0, planes = 0, bits = 0;
  JPEG_Lossless_Frame(&x, &y, &planes, &bits);
  *decoded = {x, y, planes, (bits + 7) / 8};
  return buffer;
}

void* NEMA_JPG_JasPer_Frame(HWND ctx, const Brin_Image* ima, const void* data, size_t size,
                            NEMA_Frame_Layout* decoded)
{
  *decoded = {};
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // The stream's own headers are read into a record of their own: the record keeps the data
  // set's word.
  Brin_Image* stream = Brin_Image_New(ctx, "stream");
  if (stream == nullptr)
    return nullptr;
  size_t skip = 0;
  if (JP2_Has_Signature(bytes, size)) {
    skip = JPG2K_Box(bytes, size, stream);
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "Unexpected JP2 header in image!  Skipping %d bytes",
                 Image_Message_Int(static_cast<uint64_t>(skip)));
  }
  const uint8_t kind = skip < size ? JPEG_Analyse_Header(bytes + skip, size - skip, stream) : 0;
  const int stream_x = stream->x, stream_y = stream->y, stream_planes = stream->g2.pix_plane;
  const int stream_bits = stream->g2.pix_size;
  const uint8_t stream_sign = stream->g2.pix_sign;
  Brin_Image_Free_Header(ctx, stream);
  if (kind == 0)
    return nullptr;
  // A code stream of a larger image than the record's is refused before it is decoded.
  if (stream_x > ima->x || stream_y > ima->y || stream_planes > ima->g2.pix_plane) {
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "JPEG-2000 image larger (%dx%dx%d) than the DICOM header (%dx%dx%d)",
                 stream_x, stream_y, stream_planes, ima->x, ima->y, ima->g2.pix_plane);
    return nullptr;
  }
  // Colour keeps the top 8 of the data set's bits stored. A stream of one component decodes to
  // colour only through a JP2 palette, whose channels have a precision of their own, not the
  // data set's bits: it keeps their top 8 bits (opj_decompress's colours).
  const Storage_NEMA* table = NEMA_Image_Frame_Table(ima);
  const int stored_bits = table != nullptr && stream_planes > 1 ? table->stored_bits : 0;
  int width = 0, height = 0, components = 0, per_sample = 0;
  unsigned char* buffer = JPEG_JasPer_Decode(ctx, bytes, size, &width, &height, &components,
                                             &per_sample, stored_bits);
  if (buffer == nullptr)
    return nullptr;
  *decoded = {width, height, components, per_sample, stream_bits, stream_sign};
  return buffer;
}

namespace {

// The least input of the record's frames in data[0 .. size), for the bound of the frame loop, in
// *least; false after the refusal of a record whose JPEG-2000 frames would take more memory than
// their input grants (NEMA_JPG2K_Frames::Record_Allowed). A JPEG-2000 frame counts by its code
// stream where the frames before it end: frames after one that is not there, or whose entry points
// into an earlier frame's stream, add no stream. `streams` counts them, and lives on for their
// decodes.
bool Least_Frames_Input(HWND ctx, const Brin_Image* ima, const unsigned char* data, size_t size,
                        uint64_t frames, uint64_t frame_size, NEMA_JPG2K_Frames* streams, uint64_t* least)
{
  if (NEMA_Compression_Decoder(ima->g2.compression & NEMA_COMPRESSION_CODE) != NEMA_DECODER_JPEG_2000) {
    *least = Image_Size_Product({frames, NEMA_JPG_Least_Frame_Input(ima, frame_size)});
    return true;
  }
  int64_t end = 0;
  for (uint64_t f = 0; f < frames && size > 0; ++f) {
    Frame_Span span{0, 0};
    if (Find_Frame(ctx, ima, data, size, f, frames, &span, false) != FRAME_FOUND || span.start < end)
      break;
    streams->Add(ima, data + span.start, static_cast<size_t>(span.length), frame_size);
    end = span.start + span.length;
  }
  *least = streams->Least_Input(frames, frame_size, size);
  return streams->Record_Allowed(ctx, frames, frame_size, size);
}

// A record's single decoded frame in a buffer of its frame_size bytes, which the input bound of
// the frame grants: the decoder's own where it has the record's layout, else a copy of it with
// the rest zero (a smaller image) and its samples widened to the record's words.
void* Frame_Of_Size(HWND ctx, const Brin_Image* ima, unsigned char* frame, const NEMA_Frame_Layout& decoded,
                    size_t frame_size, uint64_t least_input, size_t input)
{
  if (decoded.Size() == frame_size && static_cast<unsigned>(decoded.bytes) == ima->g2.pix_store / 8u)
    return frame;
  unsigned char* sized = static_cast<unsigned char*>(
      Image_Output_Buffer(ctx, 1, frame_size, least_input, input, "ima_out"));
  if (sized != nullptr)
    NEMA_JPG_Put_Frame(sized, frame, decoded, ima);
  free(frame);
  return sized;
}

}  // namespace

void* NEMA_Decompress_JPG(HWND ctx, Brin_Image* ima, void* data, size_t size)
{
  Util_Message(ctx, MSG_TRACE_3, "in NEMA_Decompress_JPG()");
  const uint64_t frame_size = static_cast<uint64_t>(ima->g2.pix_store / 8) * ima->g2.pix_plane *
                              ima->y * ima->x;
  const uint64_t frames = static_cast<uint64_t>(ima->t) * ima->z;
  const uint8_t code = ima->g2.compression & 0x7F;
  uint64_t least = 0;
  NEMA_JPG2K_Frames streams;
  const bool allowed = Least_Frames_Input(ctx, ima, static_cast<const unsigned char*>(data), size, frames,
                                          frame_size, &streams, &least);
  // A single frame keeps the decoder's buffer; several are copied into one. Nothing is decoded
  // for frames the data cannot fill.
  unsigned char* out = nullptr;
  if (allowed && frames != 1)
    out = static_cast<unsigned char*>(
        Image_Output_Buffer(ctx, frames, frame_size, least, size, "ima_out"));
  if (!allowed || (frames != 1 ? out == nullptr : !Image_Output_Allowed(ctx, frame_size, least, size))) {
    free(data);
    JPEG_Failed(ctx);
    return nullptr;
  }
  const unsigned char* in = static_cast<const unsigned char*>(data);
  NEMA_JPG_Frame_Fct decode = NEMA_JPG_Frame_Decoder(code);
  NEMA_Frame_Layout first;
  for (uint64_t f = 0; f < frames; ++f) {
    Frame_Span span{0, 0};
    Frame_Found found = size > 0 ? Find_Frame(ctx, ima, in, size, f, frames, &span) : FRAME_BAD;
    // Frames the table does not list have no bytes: they stay zero.
    if (found == FRAME_UNLISTED && f > 0)
      break;
    NEMA_Frame_Layout decoded;
    unsigned char* frame = static_cast<unsigned char*>(
        decode != nullptr && found == FRAME_FOUND
            ? decode(ctx, ima, in + span.start, static_cast<size_t>(span.length), &decoded)
            : nullptr);
    if (frame != nullptr && !NEMA_JPG_Frame_Fits(ctx, ima, decoded, f, frames)) {
      free(frame);
      frame = nullptr;
    }
    if (frame == nullptr) {
      free(data);
      free(out);
      NEMA_JPG_Frame_Failed(ctx, f, frames);
      return nullptr;
    }
    if (f == 0)
      first = decoded;
    if (out == nullptr) {
      free(data);
      out = static_cast<unsigned char*>(
          Frame_Of_Size(ctx, ima, frame, decoded, static_cast<size_t>(frame_size), least, size));
      break;
    }
    NEMA_JPG_Put_Frame(out + f * frame_size, frame, decoded, ima);
    free(frame);
  }
  if (frames != 1)
    free(data);
  if (out != nullptr && !NEMA_JPG_Record_Decoded(ctx, ima, first)) {
    free(out);
    return nullptr;
  }
  return out;
}
