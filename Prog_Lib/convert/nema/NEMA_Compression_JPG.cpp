// The JPEG family of NEMA-family pixel data: where each frame of a joined chunk lies, and the
// calls of the JPEG codec, the lossless decoder and the JPEG-2000 adapter.
#include "NEMA_Compression_JPG.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "NEMA_Read_Image.h"
#include "NEMA_Transfer_Syntax.h"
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

// After a decode: the record takes a smaller size or fewer planes than it said, never more.
void Fit_Record(HWND ctx, Brin_Image* ima, int width, int height, int components)
{
  if (width != ima->x || height != ima->y) {
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "JPEG image has a different resolution (%dx%d) than the DICOM "
                                      "header (%dx%d) !",
                 width, height, ima->x, ima->y);
    if (width > 0 && height > 0 && width < ima->x && height < ima->y) {
      ima->x = static_cast<uint16_t>(width);
      ima->y = static_cast<uint16_t>(height);
    }
  }
  if (components != ima->g2.pix_plane) {
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "JPEG image has a different num. of image planes (%d) than "
                                      "the DICOM header (%d) !",
                 components, ima->g2.pix_plane);
    if (components > 0 && components < ima->g2.pix_plane)
      ima->g2.pix_plane = static_cast<uint8_t>(components);
  }
}

size_t Decoded_Size(int width, int height, int components, int bytes)
{
  if (width <= 0 || height <= 0 || components <= 0 || bytes <= 0)
    return 0;
  return static_cast<size_t>(width) * height * components * bytes;
}

}  // namespace

void NEMA_JPG_Frame_Failed(HWND ctx, uint64_t frame, uint64_t frames)
{
  JPEG_Failed(ctx);
  NEMA_Frame_Failed(ctx, frame, frames);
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

void* NEMA_JPG_Codec_Frame(HWND ctx, Brin_Image* ima, const void* data, size_t size,
                           size_t* out_size)
{
  *out_size = 0;
  jpeg_set_warning_fct(JPEG_Warning_Handler);
  jpeg_set_error_fct(JPEG_Error_Handler);
  jpeg_set_trace_fct(nullptr);
  // The record's word on what the stream codes, before the model becomes RGB.
  const bool stored_rgb = Brin_Image_Photometric(ima) == PHOTO_RGB;
  if (!Photometric_To_RGB(ctx, ima, false))
    return nullptr;
  jpeg_set_stored_rgb(stored_rgb);
  int width = 0, height = 0, components = 0, bytes = 0;
  unsigned char* buffer = jpeg_decode(static_cast<const unsigned char*>(data), size, &width,
                                      &height, &components, &bytes, TRACE_MODE);
  if (buffer == nullptr) {
    Util_Message(ctx, Msg_Level_Warning, IMAGE_WARNING_INDENT "Failed to uncompress JPEG stream !");
    return nullptr;
  }
  const size_t decoded = Decoded_Size(width, height, components, bytes);
  if (ima->g2.pix_swap == 0 && bytes > 1)
    Image_Reverse_Bytes(buffer, decoded, 2);
  Fit_Record(ctx, ima, width, height, components);
  Util_Message(ctx, MSG_TRACE_1, "--> header x:%d  jpeg x:%d", ima->x, width);
  Util_Message(ctx, MSG_TRACE_1, "--> header y:%d  jpeg y:%d", ima->y, height);
  Util_Message(ctx, MSG_TRACE_1, "--> plane d:%d  jpeg d:%d", ima->g2.pix_plane, components);
  Util_Message(ctx, MSG_TRACE_1, "--> store d:%d  jpeg d:%d", ima->g2.pix_store, bytes * 8);
  ima->g2.pix_store = static_cast<uint16_t>((bytes * 8 + 7) / 8 * 8);
  if (ima->g2.pix_plane == 1 && ima->g2.pix_store == 16) {
    // The record's x and y never exceed the decoded ones, so these samples are in the buffer.
    size_t samples = static_cast<size_t>(ima->x) * ima->y;
    if (2 * samples <= decoded)
      Clamp_Samples(ima, buffer, samples);
  }
  *out_size = decoded;
  return buffer;
}

void* NEMA_JPG_Lossless_Frame(HWND ctx, Brin_Image* ima, const void* data, size_t size,
                              size_t* out_size)
{
  ima->g2.pix_config = 0;
  unsigned char* buffer = JPEG_Lossless_Image(static_cast<const unsigned char*>(data), size);
  int x = 0, y = 0, planes = 0, bits = 0;
  JPEG_Lossless_Frame(&x, &y, &planes, &bits);
  *out_size = 0;
  if (buffer == nullptr)
    return nullptr;
  // The frame is laid out as the stream's image; the record never grows to it.
  Fit_Record(ctx, ima, x, y, planes);
  *out_size = Decoded_Size(x, y, planes, (bits + 7) / 8);
  return buffer;
}

void* NEMA_JPG_JasPer_Frame(HWND ctx, Brin_Image* ima, const void* data, size_t size,
                            size_t* out_size)
{
  *out_size = 0;
  if (!Photometric_To_RGB(ctx, ima, true))
    return nullptr;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  size_t skip = 0;
  if (JP2_Has_Signature(bytes, size)) {
    skip = JPG2K_Box(bytes, size, ima);
    Util_Message(ctx, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "Unexpected JP2 header in image!  Skipping %d bytes",
                 Image_Message_Int(static_cast<uint64_t>(skip)));
    if (skip >= size)
      return nullptr;
  }
  // The stream's image may be smaller than the record says (the frame is then padded), never
  // larger: the record's size is what the data were found to hold.
  const Brin_Image_G2 said = ima->g2;
  const uint16_t said_x = ima->x, said_y = ima->y;
  if (JPEG_Analyse_Header(bytes + skip, size - skip, ima) == 0)
    return nullptr;
  // The record goes back to what the data set said when the stream's image does not fit it.
  auto refuse_larger = [&](int width, int height, int planes) {
    Util_Message(ctx, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "JPEG-2000 image larger (%dx%dx%d) than the DICOM header "
                                    "(%dx%dx%d)",
                 width, height, planes, said_x, said_y, said.pix_plane);
    ima->x = said_x;
    ima->y = said_y;
    ima->g2.pix_plane = said.pix_plane;
    ima->g2.pix_size = said.pix_size;
    ima->g2.pix_store = said.pix_store;
    ima->g2.pix_high_bit = said.pix_high_bit;
    ima->g2.pix_sign = said.pix_sign;
    return nullptr;
  };
  if (ima->x > said_x || ima->y > said_y || ima->g2.pix_plane > said.pix_plane)
    return refuse_larger(ima->x, ima->y, ima->g2.pix_plane);
  // The decoder puts each sample in the low bits of its word, whatever Bits Stored and High Bit
  // of the data set say: with the stream's fewer bits (10 under 12 stored) the old high bit
  // would have every value read shifted down by the bits the stream does not use.
  ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_size - 1);
  // The stream's bits replaced the record's: colour is sized again as the decoder gives it.
  JPEG_JasPer_Colour_Layout(ima);
  const Storage_NEMA* table = NEMA_Image_Frame_Table(ima);
  const int stored_bits = table != nullptr ? table->stored_bits : 0;
  int width = 0, height = 0, components = 0, per_sample = 0;
  unsigned char* buffer = JPEG_JasPer_Decode(ctx, bytes, size, &width, &height, &components,
                                             &per_sample, stored_bits);
  // A JP2 palette's channels replace the stream's components: more of them than the data set's
  // samples would lay one frame's bytes over its pixels.
  if (buffer != nullptr && components > said.pix_plane) {
    free(buffer);
    return refuse_larger(width, height, components);
  }
  if (buffer != nullptr)
    *out_size = Decoded_Size(width, height, components, per_sample);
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

// A decoded frame of decoded bytes made frame_size long (cut, or padded with zero bytes), in a
// buffer that the input bound of the frame grants.
void* Frame_Of_Size(HWND ctx, unsigned char* frame, size_t decoded, size_t frame_size,
                    uint64_t least_input, size_t input)
{
  if (decoded == frame_size)
    return frame;
  unsigned char* sized = static_cast<unsigned char*>(
      Image_Output_Buffer(ctx, 1, frame_size, least_input, input, "ima_out"));
  if (sized != nullptr)
    memcpy(sized, frame, decoded < frame_size ? decoded : frame_size);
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
  for (uint64_t f = 0; f < frames; ++f) {
    Frame_Span span{0, 0};
    Frame_Found found = size > 0 ? Find_Frame(ctx, ima, in, size, f, frames, &span) : FRAME_BAD;
    // Frames the table does not list have no bytes: they stay zero.
    if (found == FRAME_UNLISTED && f > 0)
      break;
    size_t decoded = 0;
    void* frame = decode != nullptr && found == FRAME_FOUND
                      ? decode(ctx, ima, in + span.start, static_cast<size_t>(span.length), &decoded)
                      : nullptr;
    if (frame == nullptr) {
      free(data);
      free(out);
      NEMA_JPG_Frame_Failed(ctx, f, frames);
      return nullptr;
    }
    if (out == nullptr) {
      free(data);
      return Frame_Of_Size(ctx, static_cast<unsigned char*>(frame), decoded,
                           static_cast<size_t>(frame_size), least, size);
    }
    // A decoder that found a smaller image gave fewer bytes: the rest of the frame stays zero.
    memcpy(out + f * frame_size, frame, decoded < frame_size ? decoded : frame_size);
    free(frame);
  }
  free(data);
  return out;
}
