// The JPEG-2000 decode through OpenJPEG, from memory.
#include "local_JPG2K_OpenJPEG.h"

#include <openjpeg.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "local_JPEG_Brin.h"
#include "utility_byte_order.h"
#include "utility_message.h"

struct JPG2K_Image {
  opj_image_t* image;
  bool jp2;
  int family;
};

namespace {

// The caller's block, read by the library through the stream callbacks.
struct Memory_Source {
  const unsigned char* data;
  size_t size;
  size_t position;
};

OPJ_SIZE_T Source_Read(void* buffer, OPJ_SIZE_T n, void* user)
{
  Memory_Source* s = static_cast<Memory_Source*>(user);
  size_t left = s->size - s->position;
  if (left == 0)
    return static_cast<OPJ_SIZE_T>(-1);
  size_t take = n < left ? n : left;
  memcpy(buffer, s->data + s->position, take);
  s->position += take;
  return take;
}

OPJ_OFF_T Source_Skip(OPJ_OFF_T n, void* user)
{
  Memory_Source* s = static_cast<Memory_Source*>(user);
  if (n < 0) {
    size_t back = static_cast<size_t>(-n);
    if (back > s->position)
      return -1;
    s->position -= back;
    return n;
  }
  size_t left = s->size - s->position;
  size_t take = static_cast<uint64_t>(n) < left ? static_cast<size_t>(n) : left;
  s->position += take;
  return static_cast<OPJ_OFF_T>(take);
}

OPJ_BOOL Source_Seek(OPJ_OFF_T position, void* user)
{
  Memory_Source* s = static_cast<Memory_Source*>(user);
  if (position < 0 || static_cast<uint64_t>(position) > s->size)
    return OPJ_FALSE;
  s->position = static_cast<size_t>(position);
  return OPJ_TRUE;
}

// The library's own texts go to the trace.
void Library_Message(const char* text, void*)
{
  Util_Message(Main_Hwnd, MSG_TRACE, "OpenJPEG: %s", text);
}

int Family_Of(OPJ_COLOR_SPACE space)
{
  switch (space) {
    case OPJ_CLRSPC_GRAY: return JPG2K_FAMILY_GRAY;
    case OPJ_CLRSPC_SRGB: return JPG2K_FAMILY_RGB;
    case OPJ_CLRSPC_SYCC:
    case OPJ_CLRSPC_EYCC: return JPG2K_FAMILY_YCBCR;
    default: return JPG2K_FAMILY_UNKNOWN;
  }
}

bool Usable(const opj_image_t* image)
{
  if (image == nullptr || image->numcomps == 0 || image->comps == nullptr)
    return false;
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 ||
        comp.prec > 31)
      return false;
  }
  return true;
}

// YCbCr to RGB at the resolution of component 0, in place of the first three components.
bool Convert_YCbCr(JPG2K_Image* j)
{
  opj_image_t* image = j->image;
  if (image->numcomps < 3)
    return true;
  const opj_image_comp_t& y = image->comps[0];
  const size_t count = static_cast<size_t>(y.w) * y.h;
  OPJ_INT32* planes[3] = {};
  for (int c = 0; c < 3; ++c) {
    planes[c] = static_cast<OPJ_INT32*>(opj_image_data_alloc(count * sizeof(OPJ_INT32)));
    if (planes[c] == nullptr) {
      for (int k = 0; k < c; ++k)
        opj_image_data_free(planes[k]);
      return false;
    }
  }
  const int32_t top = static_cast<int32_t>((1u << y.prec) - 1);
  const double offset = y.sgnd ? 0.0 : static_cast<double>(1u << (y.prec - 1));
  for (OPJ_UINT32 r = 0; r < y.h; ++r)
    for (OPJ_UINT32 col = 0; col < y.w; ++col) {
      double Y = JPG2K_Sample(j, 0, static_cast<int>(col), static_cast<int>(r));
      double Cb = JPG2K_Sample(j, 1, static_cast<int>(col), static_cast<int>(r)) - offset;
      double Cr = JPG2K_Sample(j, 2, static_cast<int>(col), static_cast<int>(r)) - offset;
      double rgb[3] = {Y + 1.402 * Cr, Y - 0.344136 * Cb - 0.714136 * Cr, Y + 1.772 * Cb};
      for (int c = 0; c < 3; ++c) {
        // Clamped before the conversion: damaged samples can lie far outside any integer.
        const double v = rgb[c] + 0.5;
        planes[c][static_cast<size_t>(r) * y.w + col] =
            v < 0 ? 0 : (v > top ? top : static_cast<int32_t>(v));
      }
    }
  for (int c = 0; c < 3; ++c) {
    opj_image_comp_t& comp = image->comps[c];
    opj_image_data_free(comp.data);
    comp.data = planes[c];
    comp.w = y.w;
    comp.h = y.h;
    comp.dx = y.dx;
    comp.dy = y.dy;
    comp.x0 = y.x0;
    comp.y0 = y.y0;
    comp.prec = y.prec;
    comp.sgnd = 0;
  }
  image->color_space = OPJ_CLRSPC_SRGB;
  return true;
}

// The image the header declares, as the library will allocate for it.
struct Declared {
  uint64_t samples;  // of every component
  uint64_t blocks;   // code blocks of every component, at their declared size
  uint64_t tiles;
  uint64_t packets;  // of a tile: a layer of every resolution of every component
};

// The image the library read the header of; `block_samples`: its smallest code block
// (Main_Header_Block_Samples).
Declared Declared_Image(opj_codec_t* codec, const opj_image_t* image, uint64_t block_samples)
{
  Declared d{0, 0, 1, image->numcomps};
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  const opj_tile_info_v2_t* tile = info != nullptr ? &info->m_default_tile_info : nullptr;
  if (info != nullptr)
    d.tiles = Image_Size_Product({info->tw, info->th});
  if (tile != nullptr && tile->tccp_info != nullptr && info->nbcomps == image->numcomps) {
    uint64_t resolutions = 0;
    for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c)
      resolutions += tile->tccp_info[c].numresolutions;
    d.packets = Image_Size_Product({tile->numlayers, resolutions});
  }
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    const uint64_t samples = Image_Size_Product({comp.w, comp.h});
    d.samples += samples;
    d.blocks += JPG2K_Least_Input(samples, block_samples);
  }
  if (info != nullptr)
    opj_destroy_cstr_info(&info);
  return d;
}

// What the library allocates to decode that image: every component's samples as 32-bit
// integers, in the image and again in the tile being decoded (a tile is never larger).
uint64_t Working_Bytes(const Declared& d)
{
  return Image_Size_Product({d.samples, 2 * sizeof(OPJ_INT32)});
}

// Every tile of a valid stream has a tile-part of at least 14 bytes (SOT and SOD) and its
// packets, of at least a byte each: one for every layer of every resolution of every component
// (so at least one a component).
uint64_t Least_Tile_Bytes(uint64_t tiles, uint64_t packets)
{
  return Image_Size_Product({tiles, 14 + packets});
}

// Whether the input can hold the tiles the header declares with their packets (the library
// keeps a record of every layer of every code block).
bool Packets_Fit(const Declared& d, size_t size)
{
  return Least_Tile_Bytes(d.tiles, d.packets) <= size;
}

// Whether the input can fill the samples the header declares, by the input bound of the limits.
bool Samples_Fit(const Declared& d, size_t size)
{
  return Image_Output_Fits(Working_Bytes(d), d.blocks, size);
}

// The code stream and the JP2 boxes are big-endian (byte-order mode 1).
uint32_t Big_U16(const unsigned char* p)
{
  return static_cast<uint16_t>(Util_Get_Short(1, p));
}

uint32_t Big_U32(const unsigned char* p)
{
  return static_cast<uint32_t>(Util_Get_Long(1, p));
}

// Where the code stream of a JP2 file begins: the contents of its first code-stream box (jp2c)
// among the top-level boxes, as the library walks them; size when there is none.
size_t JP2_Code_Stream(const unsigned char* data, size_t size)
{
  size_t at = 0;
  while (at + 8 <= size) {
    uint64_t length = Big_U32(data + at);
    size_t header = 8;
    if (length == 1) {
      if (at + 16 > size)
        break;
      length = static_cast<uint64_t>(Big_U32(data + at + 8)) << 32 | Big_U32(data + at + 12);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (Big_U32(data + at + 4) == 0x6A703263)  // "jp2c"
      return at + header;
    if (length < header || length > size - at)
      break;
    at += static_cast<size_t>(length);
  }
  return size;
}

// Where the image header (SIZ) lies that the library reads: the code stream begins with its start
// (SOC), and the library takes the first SIZ marker it meets after it in steps of two bytes (it
// passes over words it does not know in such steps); size when there is none.
size_t Find_SIZ(const unsigned char* data, size_t size, bool jp2)
{
  const size_t start = jp2 ? JP2_Code_Stream(data, size) : 0;
  if (start + 2 > size || data[start] != 0xFF || data[start + 1] != 0x4F)
    return size;
  for (size_t at = start + 2; at + 2 + 38 <= size; at += 2)
    if (data[at] == 0xFF && data[at + 1] == 0x51)
      return at;
  return size;
}

// The tiles across an image extent, counted as the library counts them: it divides the extent by
// the tile size as signed 32-bit numbers, rounding up, so that an extent and a tile size of 2^31
// or more, both negative to it, give as many tiles as their quotient (a tile height of
// 0xFFFF6000 counts as -40960, and an image of 2.6e9 rows as one of -1.7e9: 41577 rows of tiles
// where the unsigned sizes make one).
uint32_t Library_Tiles(uint32_t extent, uint32_t tile)
{
  const int64_t a = static_cast<int32_t>(extent), b = static_cast<int32_t>(tile);
  return static_cast<uint32_t>((a + b - 1) / b);
}

// The library makes a record for every tile and component the image header names as soon as it
// reads the header: false when the input cannot hold the tiles its header names (as
// Least_Tile_Bytes counts them).
bool Tiles_Fit_Input(const unsigned char* data, size_t size, bool jp2)
{
  const size_t at = Find_SIZ(data, size, jp2);
  if (at == size)
    return true;
  const unsigned char* siz = data + at + 2;
  const uint32_t X = Big_U32(siz + 4), Y = Big_U32(siz + 8);
  const uint32_t XT = Big_U32(siz + 20), YT = Big_U32(siz + 24);
  const uint32_t XTO = Big_U32(siz + 28), YTO = Big_U32(siz + 32);
  const uint64_t components = Big_U16(siz + 36);
  if (XT == 0 || YT == 0 || XTO > X || YTO > Y)
    return true;  // the library refuses such a header itself
  const uint64_t tiles = uint64_t{Library_Tiles(X - XTO, XT)} * Library_Tiles(Y - YTO, YT);
  return Least_Tile_Bytes(tiles, components) <= size;
}

// The log2 size of a code block side at resolution r: the declared one within the precinct,
// which past the lowest resolution is split among its sub-bands at half its size.
uint32_t Block_Log2(uint32_t block, uint32_t precinct, uint32_t r)
{
  const uint32_t room = r == 0 || precinct == 0 ? precinct : precinct - 1;
  return block < room ? block : room;
}

// The log2 samples of the smallest code block of a coding style (the SPcod or SPcoc bytes of
// `n`, the precinct sizes with them when `precincts`).
uint32_t Style_Block_Log2(const unsigned char* style, size_t n, bool precincts)
{
  if (n < 5)
    return 12;
  const uint32_t levels = style[0], width = style[1] + 2u, height = style[2] + 2u;
  uint32_t least = width + height;
  for (uint32_t r = 0; r <= levels; ++r) {
    const uint32_t size = precincts && 5 + r < n ? style[5 + r] : 0xFF;
    const uint32_t log2 = Block_Log2(width, size & 0x0F, r) + Block_Log2(height, size >> 4, r);
    if (log2 < least)
      least = log2;
  }
  return least;
}

// The samples of the smallest code block the main header's coding styles (COD, COC) declare, at
// most JPG2K_MAX_BLOCK_SAMPLES: the library makes a record of about a kilobyte for every block
// and precinct, so that a header of small blocks or precincts costs far more than its samples.
uint64_t Main_Header_Block_Samples(const unsigned char* data, size_t size, bool jp2)
{
  size_t at = Find_SIZ(data, size, jp2);
  if (at == size)
    return JPG2K_MAX_BLOCK_SAMPLES;
  const uint32_t components = Big_U16(data + at + 2 + 36);
  uint32_t least = 12;
  // The marker segments up to the first tile part, each of its stated length.
  while (at + 4 <= size && data[at] == 0xFF && data[at + 1] != 0x90) {
    const size_t length = Big_U16(data + at + 2);
    if (length < 2 || at + 2 + length > size)
      break;
    const unsigned char* value = data + at + 4;
    const size_t n = length - 2;
    if (data[at + 1] == 0x52 && n >= 5) {
      // Scod, then the progression, layers and transform (4 bytes) before the style.
      const uint32_t log2 = Style_Block_Log2(value + 5, n - 5, (value[0] & 1) != 0);
      least = log2 < least ? log2 : least;
    } else if (data[at + 1] == 0x53) {
      const size_t index = components < 257 ? 1 : 2;
      if (n > index) {
        const uint32_t log2 =
            Style_Block_Log2(value + index + 1, n - index - 1, (value[index] & 1) != 0);
        least = log2 < least ? log2 : least;
      }
    }
    at += 2 + length;
  }
  return uint64_t{1} << (least < 12 ? least : 12);
}

// The code blocks of a tile decode on every processor; the samples are the same. The fuzz build
// (BRIN_JPG2K_ONE_THREAD) decodes in the calling thread, with no pool: starting a pool of threads
// for every input would take most of a fuzz run's time.
int Decode_Threads()
{
#ifdef BRIN_JPG2K_ONE_THREAD
  return 0;
#else
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return processors > 1 ? static_cast<int>(processors) : 1;
#endif
}

}  // namespace

uint64_t JPG2K_Least_Input(uint64_t samples, uint64_t block_samples)
{
  return samples / block_samples + (samples % block_samples != 0 ? 1 : 0);
}

JPG2K_Image* JPG2K_Decode(const unsigned char* data, size_t size, JPG2K_Stage* stage,
                          uint64_t* working)
{
  *stage = JPG2K_FAILED_FORMAT;
  bool jp2 = JP2_Has_Signature(data, size) != 0;
  if (!jp2 && (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0x4F))
    return nullptr;
  if (!Tiles_Fit_Input(data, size, jp2)) {
    *stage = JPG2K_TOO_LARGE;
    if (working != nullptr)
      *working = UINT64_MAX;
    return nullptr;
  }
  *stage = JPG2K_FAILED_INIT;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (codec == nullptr)
    return nullptr;
  opj_set_error_handler(codec, Library_Message, nullptr);
  opj_set_warning_handler(codec, Library_Message, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  JPG2K_Image* result = nullptr;
  opj_image_t* image = nullptr;
  Memory_Source source{data, size, 0};
  opj_stream_t* stream = nullptr;
  if (opj_setup_decoder(codec, &parameters)) {
    opj_codec_set_threads(codec, Decode_Threads());
    *stage = JPG2K_FAILED_STREAM;
    stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  }
  if (stream != nullptr) {
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, size);
    opj_stream_set_read_function(stream, Source_Read);
    opj_stream_set_skip_function(stream, Source_Skip);
    opj_stream_set_seek_function(stream, Source_Seek);
    *stage = JPG2K_FAILED_FORMAT;
    if (opj_read_header(stream, codec, &image)) {
      const Declared declared = Declared_Image(codec, image, Main_Header_Block_Samples(data, size, jp2));
      const bool packets = Packets_Fit(declared, size);
      *stage = packets && Samples_Fit(declared, size) ? JPG2K_FAILED_DECODE : JPG2K_TOO_LARGE;
      if (working != nullptr)
        *working = packets ? Working_Bytes(declared) : UINT64_MAX;
      if (*stage == JPG2K_FAILED_DECODE && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream) && Usable(image)) {
        result = static_cast<JPG2K_Image*>(calloc(1, sizeof(JPG2K_Image)));
        if (result != nullptr) {
          result->image = image;
          result->jp2 = jp2;
          result->family = Family_Of(image->color_space);
          image = nullptr;
          if (result->family == JPG2K_FAMILY_YCBCR && !Convert_YCbCr(result)) {
            JPG2K_Free(result);
            result = nullptr;
          } else {
            *stage = JPG2K_OK;
          }
        }
      }
    }
    opj_stream_destroy(stream);
  }
  if (image != nullptr)
    opj_image_destroy(image);
  opj_destroy_codec(codec);
  return result;
}

void JPG2K_Free(JPG2K_Image* image)
{
  if (image == nullptr)
    return;
  opj_image_destroy(image->image);
  free(image);
}

const char* JPG2K_Stage_Call(JPG2K_Stage stage)
{
  switch (stage) {
    case JPG2K_FAILED_INIT: return "opj_create_decompress()";
    case JPG2K_FAILED_STREAM: return "opj_stream_create()";
    case JPG2K_FAILED_FORMAT: return "opj_read_header()";
    case JPG2K_FAILED_DECODE: return "opj_decode()";
    default: return "";
  }
}

const char* JPG2K_Format_Name(const JPG2K_Image* image)
{
  return image->jp2 ? "jp2" : "j2k";
}

int JPG2K_Components(const JPG2K_Image* image)
{
  return static_cast<int>(image->image->numcomps);
}

int JPG2K_Width(const JPG2K_Image* image)
{
  return static_cast<int>(image->image->comps[0].w);
}

int JPG2K_Height(const JPG2K_Image* image)
{
  return static_cast<int>(image->image->comps[0].h);
}

int JPG2K_Precision(const JPG2K_Image* image)
{
  return static_cast<int>(image->image->comps[0].prec);
}

int JPG2K_Signed(const JPG2K_Image* image)
{
  return image->image->comps[0].sgnd != 0;
}

int JPG2K_Colour_Family(const JPG2K_Image* image)
{
  return image->family;
}

uint64_t JPG2K_Raw_Size(const JPG2K_Image* image)
{
  uint64_t bytes = 0;
  for (OPJ_UINT32 c = 0; c < image->image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->image->comps[c];
    bytes += static_cast<uint64_t>(comp.w) * comp.h * ((comp.prec + 7) / 8);
  }
  return bytes;
}

const int32_t* JPG2K_Row(const JPG2K_Image* image, int c, int row)
{
  const opj_image_t* img = image->image;
  if (c < 0 || static_cast<OPJ_UINT32>(c) >= img->numcomps || row < 0)
    return nullptr;
  const opj_image_comp_t& first = img->comps[0];
  const opj_image_comp_t& comp = img->comps[c];
  if (comp.dx != first.dx || comp.dy != first.dy || comp.w < first.w || static_cast<OPJ_UINT32>(row) >= comp.h)
    return nullptr;
  return comp.data + static_cast<size_t>(row) * comp.w;
}

int32_t JPG2K_Sample(const JPG2K_Image* image, int c, int column, int row)
{
  const opj_image_t* img = image->image;
  if (c < 0 || static_cast<OPJ_UINT32>(c) >= img->numcomps || column < 0 || row < 0)
    return 0;
  const opj_image_comp_t& first = img->comps[0];
  const opj_image_comp_t& comp = img->comps[c];
  // Component-0 pixel to the image grid, then to the component's own grid.
  uint64_t cx = static_cast<uint64_t>(column) * first.dx / comp.dx;
  uint64_t cy = static_cast<uint64_t>(row) * first.dy / comp.dy;
  if (cx >= comp.w || cy >= comp.h)
    return 0;
  return comp.data[cy * comp.w + cx];
}
