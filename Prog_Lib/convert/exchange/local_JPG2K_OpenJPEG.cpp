// The JPEG-2000 decode through OpenJPEG, from memory.
#include "local_JPG2K_OpenJPEG.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "local_JPEG_Brin.h"
#include "local_JPG2K_Packets.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_sanitizer.h"

struct JPG2K_Image {
  opj_image_t* image;
  bool jp2;
  int family;
  uint64_t least_input;  // of its stream's coding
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

// The code stream and the JP2 boxes are big-endian (byte-order mode 1).
uint32_t Big_U16(const unsigned char* p)
{
  return static_cast<uint16_t>(Util_Get_Short(1, p));
}

uint32_t Big_U32(const unsigned char* p)
{
  return static_cast<uint32_t>(Util_Get_Long(1, p));
}

// ---- the boxes of a JP2 file, walked as the library walks them ------------------------------

constexpr uint32_t BOX_HEADER = 0x6A703268, BOX_CODE_STREAM = 0x6A703263;   // "jp2h", "jp2c"
constexpr uint32_t BOX_PALETTE = 0x70636C72, BOX_MAPPING = 0x636D6170;      // "pclr", "cmap"

// The boxes the library reads inside a header box (jp2h), and also at the top level once it has
// read one ("misplaced ... read anyway"); before it has, it passes over them.
bool Image_Header_Box(uint32_t type)
{
  switch (type) {
    case 0x69686472: case 0x636F6C72: case 0x62706363:  // "ihdr", "colr", "bpcc"
    case BOX_PALETTE: case BOX_MAPPING: case 0x63646566:  // "cdef"
      return true;
    default:
      return false;
  }
}

// The palette the library applies: it replaces the code stream's components by the channels of
// the first palette box (pclr) it reads once a mapping box (cmap) is read after it, each a new
// plane of the component a channel maps. A second pclr or cmap fails its header read.
struct JP2_Palette {
  uint32_t channels = 0;   // of the pclr
  uint32_t precision = 0;  // of channel 0
  bool mapped = false;     // a cmap was read after the pclr
  uint32_t Applied() const { return mapped ? channels : 0; }
};

// What the walk of a JP2 file's boxes finds: where the library's code-stream reader starts, and
// the palette it will apply.
struct JP2_Walk {
  size_t code_stream;
  JP2_Palette palette;
};

// An image header box of `type` with contents data[at .. end), read as its handler reads it.
void Read_Image_Header_Box(const unsigned char* data, size_t at, size_t end, uint32_t type, JP2_Palette* palette)
{
  if (type == BOX_PALETTE && palette->channels == 0 && end - at >= 3 && end - at >= 3u + data[at + 2]) {
    palette->channels = data[at + 2];
    palette->precision = palette->channels != 0 ? (data[at + 3] & 0x7Fu) + 1 : 0;
  } else if (type == BOX_MAPPING && palette->channels != 0) {
    palette->mapped = true;
  }
}

// The header of the box at data[at .. end): its type, its length (0: up to the end of what holds
// it) and its own bytes, 16 where a length of 1 is followed by one of 64 bits. The library reads
// only lengths below 2^32 of those.
struct Box_Head {
  uint32_t type;
  uint64_t length;
  size_t bytes;
};
enum Box_Head_Read { BOX_HEAD_READ, BOX_HEAD_CUT, BOX_HEAD_TOO_LONG };

Box_Head_Read Read_Box_Head(const unsigned char* data, size_t at, size_t end, Box_Head* head)
{
  if (end - at < 8)
    return BOX_HEAD_CUT;
  *head = Box_Head{Big_U32(data + at + 4), Big_U32(data + at), 8};
  if (head->length != 1)
    return BOX_HEAD_READ;
  if (end - at < 16)
    return BOX_HEAD_CUT;
  if (Big_U32(data + at + 8) != 0)
    return BOX_HEAD_TOO_LONG;
  *head = Box_Head{head->type, Big_U32(data + at + 12), 16};
  return BOX_HEAD_READ;
}

// The boxes inside a header box's contents data[at .. end), as the library reads them from its
// copy of the box: every box whole within the contents and of a stated length at least its own
// header, or the header read fails.
void Read_Header_Box(const unsigned char* data, size_t at, size_t end, JP2_Palette* palette)
{
  Box_Head box;
  while (at < end && Read_Box_Head(data, at, end, &box) == BOX_HEAD_READ && box.length >= box.bytes &&
         box.length <= end - at) {
    Read_Image_Header_Box(data, at + box.bytes, at + static_cast<size_t>(box.length), box.type, palette);
    at += static_cast<size_t>(box.length);
  }
}

// The top-level boxes of data[0 .. size) in the library's order, up to its code stream: the first
// code-stream box (jp2c) once a header box was read, the code stream beginning after the box's
// header whatever length it states. The library stops at a box header it cannot read (fewer than
// 8 bytes, or a length of 2^32 or more) and then reads a code stream from where that header ended;
// its header read fails on a box running past the input, which the walk does not follow further
// (code_stream is then `size`).
JP2_Walk Walk_JP2_Boxes(const unsigned char* data, size_t size)
{
  JP2_Walk walk{size, JP2_Palette{}};
  bool header_read = false;
  Box_Head box;
  for (size_t at = 0;;) {
    const Box_Head_Read read = Read_Box_Head(data, at, size, &box);
    if (read == BOX_HEAD_TOO_LONG)
      walk.code_stream = at + 16;
    if (read != BOX_HEAD_READ)
      return walk;
    if (box.type == BOX_CODE_STREAM) {
      if (header_read)
        walk.code_stream = at + box.bytes;
      return walk;
    }
    const uint64_t length = box.length != 0 ? box.length : size - at;  // 0: the last box
    if (length < box.bytes || length > size - at)
      return walk;
    const size_t contents = at + box.bytes, end = at + static_cast<size_t>(length);
    if (box.type == BOX_HEADER) {
      Read_Header_Box(data, contents, end, &walk.palette);
      header_read = true;
    } else if (header_read && Image_Header_Box(box.type)) {
      Read_Image_Header_Box(data, contents, end, box.type, &walk.palette);
    }
    at = end;
  }
}

// Where the image header (SIZ) lies that the library reads: the code stream begins with its start
// (SOC), and the library takes the first SIZ marker it meets after it in steps of two bytes (it
// passes over words it does not know in such steps); size when there is none.
size_t Find_SIZ(const unsigned char* data, size_t size, bool jp2)
{
  const size_t start = jp2 ? Walk_JP2_Boxes(data, size).code_stream : 0;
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

// Every tile of a valid stream has a tile-part of at least 14 bytes (SOT and SOD) and its
// packets, of at least a byte each (at least one a component, of its lowest resolution).
uint64_t Least_Tile_Bytes(uint64_t tiles, uint64_t packets)
{
  return Image_Size_Product({tiles, 14 + packets});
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

// ---- what the headers declare, read as the library reads them --------------------------------

constexpr uint32_t MARKER_COD = 0xFF52, MARKER_COC = 0xFF53, MARKER_POC = 0xFF5F;
constexpr uint32_t MARKER_PPM = 0xFF60, MARKER_PPT = 0xFF61;
constexpr uint32_t MARKER_SOT = 0xFF90, MARKER_SOD = 0xFF93;

// The markers whose segments the library reads by their length. It passes over any other word in
// steps of two bytes until it meets one of them (a start of data among them not).
bool Library_Marker(uint32_t marker)
{
  switch (marker) {
    case 0xFF50: case 0xFF51: case 0xFF52: case 0xFF53: case 0xFF55: case 0xFF57: case 0xFF58:
    case 0xFF59: case 0xFF5C: case 0xFF5D: case 0xFF5E: case 0xFF5F: case 0xFF60: case 0xFF61:
    case 0xFF63: case 0xFF64: case 0xFF74: case 0xFF75: case 0xFF77: case 0xFF78: case 0xFF90:
    case 0xFF91:
      return true;
    default:
      return false;
  }
}

// Where the library takes the marker that it expects at `at` to be: there, or after a marker it
// does not know, at the next one it knows; `end` where it stops (a word that is no marker, or
// the end of the input).
size_t Next_Marker(const unsigned char* data, size_t end, size_t at)
{
  if (at + 2 > end || Big_U16(data + at) < 0xFF00)
    return end;
  const uint32_t marker = Big_U16(data + at);
  if (Library_Marker(marker) || marker == MARKER_SOD)
    return at;
  for (at += 2; at + 2 <= end; at += 2)
    if (Library_Marker(Big_U16(data + at)))
      return at;
  return end;
}

// The coding of the SPcod or SPcoc bytes style[0 .. n), with precinct sizes after them when
// `precincts`, as the library reads them: false where it refuses them (more than 33 resolutions,
// code blocks beyond its sides, mixed high-throughput blocks, an unknown transform, a precinct
// side of 1 past the lowest resolution) or where bytes are left after them, as it then refuses
// the header.
bool Read_Coding(const unsigned char* style, size_t n, bool precincts, JPG2K_Coding* coding)
{
  if (n < 5)
    return false;
  const uint32_t levels = style[0], width = style[1] + 2u, height = style[2] + 2u;
  if (levels > JPG2K_MAX_LEVELS || width > 10 || height > 10 || width + height > 12)
    return false;
  if ((style[3] & JPG2K_STYLE_MIXED_HIGH_THROUGHPUT) != 0 || style[4] > 1)
    return false;
  if (n != 5 + (precincts ? levels + 1 : 0))
    return false;
  JPG2K_Coding read;
  read.levels = levels;
  read.block_width = width;
  read.block_height = height;
  read.style = style[3];
  for (uint32_t r = 0; r <= levels; ++r) {
    const uint8_t size = precincts ? style[5 + r] : 0xFF;
    if (r > 0 && ((size & 0x0F) == 0 || (size >> 4) == 0))
      return false;
    read.precincts[r] = size;
  }
  *coding = read;
  return true;
}

// The coding of every component of a tile, with its layers, progression order, packet markers
// (SOP and EPH, Scod's bits 1 and 2) and progression order changes.
struct Tile_Coding {
  uint32_t layers = 1;
  bool coded = false;  // a COD segment was read
  uint32_t order = 0, markers = 0;
  std::vector<JPG2K_Coding> components;
  std::vector<JPG2K_Order_Change> changes;
};

// The entries of a POC segment's value v[0 .. n), appended as the library appends them: their
// last layer held to the layers known by then, their last component to the components; false
// where the library refuses the segment (a broken length, or 32 entries in all).
bool Read_Order_Changes(const unsigned char* v, size_t n, Tile_Coding* tile)
{
  const size_t components = tile->components.size();
  const size_t room = components <= 256 ? 1 : 2, entry = 5 + 2 * room;
  if (n == 0 || n % entry != 0 || tile->changes.size() + n / entry >= 32)
    return false;
  auto component = [&](const unsigned char* p) { return room == 1 ? uint32_t{p[0]} : Big_U16(p); };
  for (const unsigned char* e = v; e < v + n; e += entry) {
    const uint32_t layers = tile->coded ? tile->layers : 0;
    tile->changes.push_back(JPG2K_Order_Change{
        e[0], component(e + 1), std::min(Big_U16(e + 1 + room), layers), e[3 + room],
        std::min<uint32_t>(component(e + 4 + room), static_cast<uint32_t>(components)), e[4 + 2 * room]});
  }
  return true;
}

// A COD segment's value v[0 .. n) sets the layers and the coding of every component, a COC
// segment's the coding of one, a POC segment's adds order changes: in the order the library meets
// them, as it applies them. False where the library refuses the segment, which then changes
// nothing.
bool Apply_Segment(uint32_t marker, const unsigned char* v, size_t n, Tile_Coding* tile)
{
  const size_t components = tile->components.size();
  JPG2K_Coding coding;
  if (marker == MARKER_COD) {
    // Scod names only precincts, SOP and EPH markers; at least a layer; a colour transform or none.
    if (n < 5 || (v[0] & ~0x07u) != 0 || Big_U16(v + 2) == 0 || v[4] > 1 ||
        !Read_Coding(v + 5, n - 5, (v[0] & 1) != 0, &coding))
      return false;
    tile->layers = Big_U16(v + 2);
    tile->coded = true;
    tile->order = v[1];
    tile->markers = v[0];
    tile->components.assign(components, coding);
    return true;
  }
  if (marker == MARKER_POC)
    return Read_Order_Changes(v, n, tile);
  if (marker == MARKER_COC) {
    const size_t room = components <= 256 ? 1 : 2;
    if (n < room + 1)
      return false;
    const size_t c = room == 1 ? v[0] : Big_U16(v);
    if (c >= components || !Read_Coding(v + room + 1, n - room - 1, (v[room] & 1) != 0, &coding))
      return false;
    tile->components[c] = coding;
  }
  return true;
}

// The image area, tiles and component sampling of an image header (SIZ).
struct Image_Grid {
  uint64_t x0, y0, x1, y1;              // the image on the reference grid
  uint64_t tile_x0, tile_y0, tile_width, tile_height;
  uint64_t tiles_across, tiles_down;
  std::vector<uint32_t> dx, dy;         // each component's sampling
  uint32_t precision = 0;               // bits of component 0
};

uint64_t Tile_Count(const Image_Grid& grid)
{
  return Image_Size_Product({grid.tiles_across, grid.tiles_down});
}

// The grid of the SIZ segment at `at`; false where the library refuses it.
bool Read_Grid(const unsigned char* data, size_t size, size_t at, Image_Grid* grid)
{
  const unsigned char* siz = data + at + 2;
  const size_t length = Big_U16(siz);
  const uint32_t components = Big_U16(siz + 36);
  if (components == 0 || length < 38 + 3 * size_t{components} || at + 2 + length > size)
    return false;
  grid->x1 = Big_U32(siz + 4);
  grid->y1 = Big_U32(siz + 8);
  grid->x0 = Big_U32(siz + 12);
  grid->y0 = Big_U32(siz + 16);
  grid->tile_width = Big_U32(siz + 20);
  grid->tile_height = Big_U32(siz + 24);
  grid->tile_x0 = Big_U32(siz + 28);
  grid->tile_y0 = Big_U32(siz + 32);
  if (grid->x0 >= grid->x1 || grid->y0 >= grid->y1 || grid->tile_width == 0 || grid->tile_height == 0 ||
      grid->tile_x0 > grid->x0 || grid->tile_y0 > grid->y0 || grid->tile_x0 + grid->tile_width <= grid->x0 ||
      grid->tile_y0 + grid->tile_height <= grid->y0)
    return false;
  grid->tiles_across = (grid->x1 - grid->tile_x0 + grid->tile_width - 1) / grid->tile_width;
  grid->tiles_down = (grid->y1 - grid->tile_y0 + grid->tile_height - 1) / grid->tile_height;
  grid->precision = (siz[38] & 0x7Fu) + 1;
  for (uint32_t c = 0; c < components; ++c) {
    const unsigned char* sampling = siz + 38 + 3 * c;
    if (sampling[1] == 0 || sampling[2] == 0)
      return false;
    grid->dx.push_back(sampling[1]);
    grid->dy.push_back(sampling[2]);
  }
  return true;
}

// a / 2^shift rounded up.
uint64_t Ceil_Shift(uint64_t a, uint32_t shift)
{
  return (a + (uint64_t{1} << shift) - 1) >> shift;
}

// The extent [low, high) on one axis of a tile-component, a resolution or a sub-band.
struct Span {
  uint64_t low, high;
  uint64_t Cells(uint32_t log2) const  // of a grid of 2^log2 anchored at 0 that it meets
  {
    return high > low ? Ceil_Shift(high, log2) - (low >> log2) : 0;
  }
};

// A sub-band's span on one axis: of a tile-component's span, `level` decompositions down, on the
// high-pass side when `high_pass`.
Span Band_Span(Span component, uint32_t level, bool high_pass)
{
  const uint64_t offset = high_pass ? uint64_t{1} << (level - 1) : 0;
  auto down = [&](uint64_t a) { return a >= offset ? Ceil_Shift(a - offset, level) : 0; };
  return Span{down(component.low), down(component.high)};
}

// How the build that runs spends the library's memory, as measured with OpenJPEG 2.5: the bytes of
// its records of a code block and of a precinct of a sub-band (the resident size that a decode of
// blank images adds beyond its samples), of a chunk of a code block's data, and whether what it
// frees leaves the resident size before the decode's end. The sanitizers pad every allocation and
// hold freed blocks back in quarantine: a code block took 627 to 702 bytes there and a precinct
// band 290 to 460 (blocks of 4 x 4 to 16 x 16 at 2048 x 2048 and 4096 x 4096, precincts of 16 and
// 32 at 2048 x 2048), and the library's records stay resident beside the caller's copy. In the
// programs a code block took 407 to 410 bytes and a precinct band 164 to 170 (blocks of 4 x 4 to
// 32 x 32 at 2048 x 2048 to 8192 x 8192, precincts of 32 at 3000 x 3000 and 4096 x 4096, 1 and 3
// components), a chunk 16 bytes, and the records go back to the system (Release_Library_Memory)
// before the copy is made (tools/j2k_memory_check.py holds the count to what the decode spends).
// Beside a chunk array the allocator keeps a word (the sanitizers their padding). The library
// holds the coding of every tile of the image from the header on, and an index of its markers: a
// tile took 8.9 KB and a component of a tile 1.1 KB more in the programs (65280 tiles of 16 x 16
// and of 8 x 8, 16384 of 32 x 32, 1 and 3 components), 13.4 KB with one component in the
// sanitizer build (16384 tiles of 32 x 32), where each tile's iterators and buffers stay too.
struct Build_Spending {
  uint64_t block_bytes, band_bytes, chunk_bytes, allocation_bytes;
  uint64_t tile_bytes, tile_component_bytes;
  bool freed_stays;
};
#ifdef BRIN_ADDRESS_SANITIZED
constexpr Build_Spending Spending = {704, 448, 48, 64, 12200, 1200, true};
#else
constexpr Build_Spending Spending = {416, 176, 16, 16, 8900, 1100, false};
#endif
// The library's record of a segment of a code block's passes, and of a piece of its data.
constexpr uint64_t SEGMENT_RECORD_BYTES = 24, CHUNK_RECORD_BYTES = 16;

// The code blocks of a tile decode on every processor; the samples are the same. The fuzz build
// (BRIN_JPG2K_ONE_THREAD) decodes in the calling thread, with no pool: starting a pool of threads
// for every input would take most of a fuzz run's time. So do the sanitizer builds, where what
// each thread's jobs free stays (the wavelet transform gives every thread a buffer of its own at
// every level, 42 MB for 8192 x 8192 samples on 16 processors): what they hold is then the same on
// every machine.
int Decode_Threads()
{
#if defined(BRIN_JPG2K_ONE_THREAD) || defined(BRIN_ADDRESS_SANITIZED)
  return 0;
#else
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return processors > 1 ? static_cast<int>(processors) : 1;
#endif
}

// The buffer a job of the wavelet transform of a tile-component of spans x, y takes: 8 rows of the
// tile-component's longer side in 4-byte samples. Every thread's job has one while the image and
// the tile's data are held (16 of 131 KB for 4096 x 4096 samples on 16 processors); the library
// frees them before the next component.
uint64_t Transform_Bytes(Span x, Span y)
{
  return Image_Size_Product({std::max(x.high - x.low, y.high - y.low), 8, sizeof(OPJ_INT32)});
}

// What a tile asks of the input and of the library: its samples, its packets (a byte each in
// every valid stream), the library's records of its code blocks and of its precincts in each
// sub-band, and the include marks of its packet iterators (a mark of 2 bytes for every layer and
// one more, every resolution and component, and as many precincts as the most any resolution of
// any component has).
struct Tile_Cost {
  uint64_t samples = 0, packets = 0, blocks = 0, bands = 0;
  uint64_t most_precincts = 0, most_resolutions = 0, include_marks = 0;
  uint64_t transform = 0;          // Transform_Bytes of its components
  uint64_t largest_transform = 0;  // the largest of them
  uint64_t largest_block = 0;  // samples of its largest code block
};

// Adds the cost of a tile-component of spans x, y coded by `coding` in `layers` layers.
void Add_Component_Cost(Span x, Span y, const JPG2K_Coding& coding, uint32_t layers, Tile_Cost* cost)
{
  cost->samples = Image_Size_Sum({cost->samples, Image_Size_Product({x.high - x.low, y.high - y.low})});
  cost->most_resolutions = std::max<uint64_t>(cost->most_resolutions, coding.levels + 1);
  cost->transform = Image_Size_Sum({cost->transform, Transform_Bytes(x, y)});
  cost->largest_transform = std::max(cost->largest_transform, Transform_Bytes(x, y));
  for (uint32_t r = 0; r <= coding.levels; ++r) {
    const uint32_t down = coding.levels - r;
    const Span rx{Ceil_Shift(x.low, down), Ceil_Shift(x.high, down)};
    const Span ry{Ceil_Shift(y.low, down), Ceil_Shift(y.high, down)};
    const uint32_t px = coding.precincts[r] & 0x0F, py = coding.precincts[r] >> 4;
    const uint64_t precincts = Image_Size_Product({rx.Cells(px), ry.Cells(py)});
    cost->most_precincts = std::max(cost->most_precincts, precincts);
    cost->packets = Image_Size_Sum({cost->packets, Image_Size_Product({precincts, layers})});
    // A code block lies within its precinct, which past the lowest resolution is split among
    // three sub-bands of half its size.
    const uint32_t room_x = r == 0 ? px : px - 1, room_y = r == 0 ? py : py - 1;
    const uint32_t bw = coding.block_width < room_x ? coding.block_width : room_x;
    const uint32_t bh = coding.block_height < room_y ? coding.block_height : room_y;
    cost->largest_block = std::max(cost->largest_block, uint64_t{1} << (bw + bh));
    if (r == 0) {
      cost->bands = Image_Size_Sum({cost->bands, precincts});
      cost->blocks = Image_Size_Sum({cost->blocks, Image_Size_Product({rx.Cells(bw), ry.Cells(bh)})});
      continue;
    }
    cost->bands = Image_Size_Sum({cost->bands, Image_Size_Product({precincts, 3})});
    const uint32_t level = down + 1;
    for (int band = 1; band <= 3; ++band) {
      const Span bx = Band_Span(x, level, (band & 1) != 0), by = Band_Span(y, level, (band & 2) != 0);
      cost->blocks = Image_Size_Sum({cost->blocks, Image_Size_Product({bx.Cells(bw), by.Cells(bh)})});
    }
  }
}

// The span of component c on the reference grid's [low, high).
Span Component_Span(uint64_t low, uint64_t high, uint32_t sampling)
{
  return Span{(low + sampling - 1) / sampling, (high + sampling - 1) / sampling};
}

// The area of tile t of the grid on the reference grid: [x.low, x.high) x [y.low, y.high).
struct Tile_Area {
  Span x, y;
};

Tile_Area Area_Of_Tile(const Image_Grid& g, uint64_t t)
{
  const uint64_t p = t % g.tiles_across, q = t / g.tiles_across;
  const uint64_t x0 = g.tile_x0 + p * g.tile_width, y0 = g.tile_y0 + q * g.tile_height;
  return Tile_Area{Span{std::max(x0, g.x0), std::min(x0 + g.tile_width, g.x1)},
                   Span{std::max(y0, g.y0), std::min(y0 + g.tile_height, g.y1)}};
}

// The cost of tile t of the grid coded by `coding`.
Tile_Cost Cost_Of_Tile(const Image_Grid& g, uint64_t t, const Tile_Coding& coding)
{
  const Tile_Area area = Area_Of_Tile(g, t);
  Tile_Cost cost;
  for (size_t c = 0; c < g.dx.size(); ++c) {
    Add_Component_Cost(Component_Span(area.x.low, area.x.high, g.dx[c]),
                       Component_Span(area.y.low, area.y.high, g.dy[c]), coding.components[c], coding.layers,
                       &cost);
  }
  cost.include_marks = Image_Size_Product(
      {uint64_t{coding.layers} + 1, cost.most_resolutions, g.dx.size(), cost.most_precincts, sizeof(int16_t)});
  return cost;
}

// A COD, COC or POC segment of a tile-part header: its tile, its marker and its value.
struct Tile_Segment {
  uint64_t tile;
  uint32_t marker;
  const unsigned char* value;
  size_t length;
};

// The data of a tile-part: data[begin .. end).
struct Data_Span {
  size_t begin, end;
};

// The headers of a code stream as the library reads them.
struct Stream_Headers {
  Image_Grid grid;
  Tile_Coding main;                    // the main header's coding
  size_t main_end = 0;                 // where the first tile-part begins
  std::vector<Tile_Segment> segments;  // of the tile-part headers, in the stream's order
  std::vector<uint64_t> tile_bytes;    // of each tile's tile-parts
  std::vector<std::vector<Data_Span>> tile_data;  // of each tile's tile-parts, in turn
  bool restated = false;               // a COD or COC after its tile's first tile-part
  bool packed = false;                 // packet headers apart from their data (PPM, PPT)
};

// The segments of the main header after the SIZ at `at`, up to the first tile-part (SOT); false
// where the library stops before it, or refuses one of its codings.
bool Read_Main_Header(const unsigned char* data, size_t size, size_t at, Stream_Headers* h)
{
  at += 2 + Big_U16(data + at + 2);
  for (;;) {
    at = Next_Marker(data, size, at);
    if (at + 4 > size)
      return false;
    const uint32_t marker = Big_U16(data + at);
    if (marker == MARKER_SOT) {
      h->main_end = at;
      return true;
    }
    const size_t length = Big_U16(data + at + 2);
    if (length < 2 || at + 2 + length > size)
      return false;
    if (!Apply_Segment(marker, data + at + 4, length - 2, &h->main))
      return false;
    h->packed |= marker == MARKER_PPM;
    at += 2 + length;
  }
}

// The COD, COC and POC segments and the data of every tile-part, from the first tile-part to where
// the library stops: a tile-part (SOT) of Psot bytes is followed by the next, the last (Psot 0)
// runs to the end, less the two bytes the library leaves to its end marker (EOC). A tile's coding
// belongs in the header of its first tile-part: the library decodes a tile with the coding it
// holds once the tile-parts its first one announces are read, so that a segment of a later (or a
// repeated) tile-part of the tile may or may not be the one it decodes by. Such a stream is marked
// `restated`.
void Read_Tile_Parts(const unsigned char* data, size_t size, Stream_Headers* h)
{
  const uint64_t tiles = Tile_Count(h->grid);
  // The tile count is held to the input before the walk (Least_Tile_Bytes).
  h->tile_bytes.assign(static_cast<size_t>(tiles), 0);
  h->tile_data.assign(static_cast<size_t>(tiles), {});
  size_t at = h->main_end;
  while (at + 12 <= size && Big_U16(data + at) == MARKER_SOT && Big_U16(data + at + 2) == 10) {
    const uint64_t tile = Big_U16(data + at + 4);
    const uint32_t length = Big_U32(data + at + 6);
    // A tile-part of 12 bytes is its SOT alone; one longer than the input runs to its end.
    if (tile >= tiles || (length != 0 && length < 14 && length != 12))
      return;
    const size_t end = length != 0 && length <= size - at ? at + length : size;
    const bool begun = h->tile_bytes[tile] > 0;
    h->tile_bytes[tile] += end - at;
    for (size_t m = at + 12; m < end;) {
      m = Next_Marker(data, end, m);
      if (m + 2 > end)
        return;
      if (Big_U16(data + m) == MARKER_SOD) {
        const size_t begin = m + 2, last = length != 0 ? end : (size - begin >= 2 ? size - 2 : begin);
        h->tile_data[tile].push_back(Data_Span{begin, last});
        break;
      }
      const size_t n = m + 4 <= end ? Big_U16(data + m + 2) : 0;
      if (Big_U16(data + m) == MARKER_SOT || n < 2 || m + 2 + n > end)
        return;
      const uint32_t marker = Big_U16(data + m);
      if ((marker == MARKER_COD || marker == MARKER_COC) && begun)
        h->restated = true;
      if (marker == MARKER_COD || marker == MARKER_COC || marker == MARKER_POC)
        h->segments.push_back(Tile_Segment{tile, marker, data + m + 4, n - 2});
      h->packed |= marker == MARKER_PPT;
      m += 2 + n;
    }
    if (length == 0)
      return;
    at += length;
  }
}

// What a decode of a stream takes, from its headers.
struct Stream_Cost {
  uint64_t width = 0, height = 0, components = 0;  // as JPG2K_Declared_Image
  uint32_t precision = 0;     // of component 0
  bool restated = false;      // as Stream_Headers
  bool refused_coding = false;  // a tile-part header states a coding the library refuses
  uint64_t samples = 0;       // of every component
  uint64_t first_three = 0;   // of components 0 to 2, which a YCbCr conversion replaces
  uint64_t largest = 0;       // of the largest component
  JP2_Palette palette;        // of a JP2 file
  uint64_t tile_samples = 0;  // of the largest tile when there are several, else 0
  uint64_t records = 0;       // bytes of the library's records for the costliest tile
  uint64_t held_input = 0;    // bytes of what it keeps of the input for the costliest tile
  uint64_t transform = 0;     // bytes of the wavelet transform's buffers held at once
  uint64_t library = 0;       // bytes of the library's coding of every tile and its own records
  uint64_t least_input = 0;   // the main header, and 14 bytes and a byte a packet a tile
};

// The chunks a code block's array holds for its data in `layers` layers: the library grows it from
// one chunk to twice as many and one more when it is full.
uint64_t Chunks_Of_Layers(uint32_t layers)
{
  uint64_t room = 1;
  while (room < layers)
    room = 2 * room + 1;
  return room;
}

// The bytes of the library's records of a tile. The library keeps one tile's records at a time.
uint64_t Record_Bytes(const Tile_Cost& cost)
{
  return Image_Size_Sum({Image_Size_Product({cost.blocks, Spending.block_bytes}),
                         Image_Size_Product({cost.bands, Spending.band_bytes}), cost.include_marks});
}

// What the library keeps of a tile's `data` bytes, coded in `layers` layers, beside its records:
// it reads them into one buffer, and a code block that has data in a layer takes a chunk of it
// (with the allocator's word beside its array), no more chunks than the tile's bytes, as a layer
// gives a code block at least one of them.
uint64_t Held_Input_Bytes(const Tile_Cost& cost, uint32_t layers, uint64_t data)
{
  const uint64_t array = Image_Size_Product({Chunks_Of_Layers(layers) + 1, Spending.chunk_bytes});
  const uint64_t chunks = std::min(Image_Size_Product({cost.blocks, array}),
                                   Image_Size_Product({data, 3, Spending.chunk_bytes}));
  return Image_Size_Sum({data, chunks});
}

// The library's records and tile buffers, freed with its codec, leave the resident size at once:
// many of them are small blocks of the heap, which the allocator would otherwise keep for later
// allocations (but for the caller's copy, too large for the heap), so that the copy's pages came
// on top of them.
void Release_Library_Memory()
{
  malloc_trim(0);
}

// Hands `tile` every tile's index and coding: the main header's coding with the tile-part
// headers' segments applied in the order the library applies them. False where the library
// refuses one of those segments (its decode fails there); the tile has its coding without it.
template <typename Tile>
bool For_Each_Tile(const Stream_Headers& h, Tile&& tile)
{
  std::vector<Tile_Segment> segments = h.segments;
  std::stable_sort(segments.begin(), segments.end(),
                   [](const Tile_Segment& a, const Tile_Segment& b) { return a.tile < b.tile; });
  const uint64_t tiles = Tile_Count(h.grid);
  bool taken = true;
  size_t next = 0;
  for (uint64_t t = 0; t < tiles; ++t) {
    Tile_Coding coding = h.main;
    for (; next < segments.size() && segments[next].tile == t; ++next)
      taken &= Apply_Segment(segments[next].marker, segments[next].value, segments[next].length, &coding);
    tile(t, coding);
  }
  return taken;
}

// What the library takes whatever the image: the stream's buffer of 64 KB, the codec's records
// (64 KB), and for each thread a code-block decoder, of 8 bytes a sample of the largest block.
uint64_t Library_Fixed_Bytes(uint64_t largest_block)
{
  const uint64_t threads = static_cast<uint64_t>(std::max(Decode_Threads(), 1));
  return Image_Size_Sum({uint64_t{128} << 10, Image_Size_Product({threads, largest_block, 8})});
}

// Of a tile's bytes that the library frees before the next tile, the most (or where what it
// frees stays, all) together.
uint64_t Tiles_Together(uint64_t tiles, uint64_t tile)
{
  return Spending.freed_stays ? Image_Size_Sum({tiles, tile}) : std::max(tiles, tile);
}

// The library's job of decoding a code block of a tile: the records of a tile hold those of its
// blocks, and where what the library frees stays, those of every tile stay.
constexpr uint64_t BLOCK_JOB_BYTES = 80;

// Every tile's cost.
void Add_Tile_Costs(const Stream_Headers& h, Stream_Cost* cost)
{
  const uint64_t tiles = Tile_Count(h.grid);
  uint64_t least = h.main_end, largest = 0, records = 0, held = 0, transform = 0, jobs = 0, costliest_jobs = 0;
  uint64_t largest_block = 0, largest_transform = 0;
  cost->refused_coding = !For_Each_Tile(h, [&](uint64_t t, const Tile_Coding& coding) {
    const Tile_Cost tile = Cost_Of_Tile(h.grid, t, coding);
    least = Image_Size_Sum({least, 14, tile.packets});
    largest = std::max(largest, tile.samples);
    const uint64_t tile_jobs = Image_Size_Product({tile.blocks, BLOCK_JOB_BYTES});
    if (Record_Bytes(tile) > records) {
      records = Record_Bytes(tile);
      costliest_jobs = tile_jobs;
    }
    jobs = Image_Size_Sum({jobs, tile_jobs});
    held = Tiles_Together(held, Held_Input_Bytes(tile, coding.layers, h.tile_bytes[t]));
    transform = Image_Size_Sum({transform, tile.transform});
    largest_transform = std::max(largest_transform, tile.largest_transform);
    largest_block = std::max(largest_block, tile.largest_block);
  });
  cost->least_input = least;
  cost->tile_samples = tiles > 1 ? largest : 0;
  cost->records = Spending.freed_stays ? Image_Size_Sum({records, jobs - costliest_jobs}) : records;
  cost->held_input = held;
  // Where what the library frees stays, every transform buffer of every tile stays (in one
  // thread); else each thread's job of the largest tile-component holds one at once.
  const uint64_t threads = static_cast<uint64_t>(std::max(Decode_Threads(), 1));
  cost->transform = Spending.freed_stays ? transform : Image_Size_Product({threads, largest_transform});
  const uint64_t tile_coding =
      Image_Size_Sum({Spending.tile_bytes, Image_Size_Product({h.grid.dx.size(), Spending.tile_component_bytes})});
  cost->library = Image_Size_Sum({Library_Fixed_Bytes(largest_block), Image_Size_Product({tiles, tile_coding})});
}

// The cost of the stream in data[0 .. size) and its headers; false when the library would not
// read its main header. A header of more tiles than the input can hold (each with a packet a component) has
// no tile counted and an unbounded least input.
bool Read_Stream_Cost(const unsigned char* data, size_t size, bool jp2, Stream_Headers* headers, Stream_Cost* cost)
{
  Stream_Headers& h = *headers;
  const size_t siz = Find_SIZ(data, size, jp2);
  if (siz == size || !Read_Grid(data, size, siz, &h.grid))
    return false;
  const Image_Grid& g = h.grid;
  h.main.components.resize(g.dx.size());
  if (!Read_Main_Header(data, size, siz, &h))
    return false;
  cost->components = g.dx.size();
  cost->precision = g.precision;
  for (size_t c = 0; c < g.dx.size(); ++c) {
    const Span x = Component_Span(g.x0, g.x1, g.dx[c]), y = Component_Span(g.y0, g.y1, g.dy[c]);
    if (c == 0) {
      cost->width = x.high - x.low;
      cost->height = y.high - y.low;
    }
    const uint64_t samples = Image_Size_Product({x.high - x.low, y.high - y.low});
    cost->samples = Image_Size_Sum({cost->samples, samples});
    if (c < 3)
      cost->first_three = Image_Size_Sum({cost->first_three, samples});
    cost->largest = std::max(cost->largest, samples);
  }
  if (jp2)
    cost->palette = Walk_JP2_Boxes(data, size).palette;
  if (Least_Tile_Bytes(Tile_Count(g), cost->components) > size) {
    cost->least_input = UINT64_MAX;
    return true;
  }
  Read_Tile_Parts(data, size, &h);
  cost->restated = h.restated;
  Add_Tile_Costs(h, cost);
  return true;
}

// Whether a component of the tile has its coding passes in segments of their own.
bool Segmented(const Tile_Coding& coding)
{
  for (const JPG2K_Coding& c : coding.components)
    if ((c.style & (JPG2K_STYLE_RAW_PASSES | JPG2K_STYLE_TERMINATED_PASSES)) != 0)
      return true;
  return false;
}

// Tile t of the headers as the packet walk reads it, with its data in `joined` when it comes in
// several tile-parts (the library reads them into one buffer).
JPG2K_Packet_Tile Packet_Tile(const unsigned char* data, const Stream_Headers& h, uint64_t t,
                              const Tile_Coding& coding, std::vector<unsigned char>* joined)
{
  const Tile_Area area = Area_Of_Tile(h.grid, t);
  JPG2K_Packet_Tile tile;
  tile.x0 = static_cast<uint32_t>(area.x.low);
  tile.x1 = static_cast<uint32_t>(area.x.high);
  tile.y0 = static_cast<uint32_t>(area.y.low);
  tile.y1 = static_cast<uint32_t>(area.y.high);
  tile.dx = h.grid.dx;
  tile.dy = h.grid.dy;
  tile.coding = coding.components;
  tile.layers = coding.layers;
  tile.order = coding.order;
  tile.sop = (coding.markers & 0x02) != 0;
  tile.eph = (coding.markers & 0x04) != 0;
  tile.changes = coding.changes;
  const std::vector<Data_Span>& parts = h.tile_data[t];
  if (parts.size() == 1) {
    tile.data = data + parts[0].begin;
    tile.size = parts[0].end - parts[0].begin;
    return tile;
  }
  joined->clear();
  for (const Data_Span& part : parts)
    joined->insert(joined->end(), data + part.begin, data + part.end);
  tile.data = joined->data();
  tile.size = joined->size();
  return tile;
}

// The bytes of the code blocks' segment and chunk arrays as the build spends them: the arrays the
// library holds at the end, or where what it frees stays, every array it had and the walk's own
// records beside them.
uint64_t Segment_Record_Bytes(const JPG2K_Segment_Count& count)
{
  const JPG2K_Block_Arrays& arrays = Spending.freed_stays ? count.All() : count.Now();
  return Image_Size_Sum({Image_Size_Product({arrays.segments, SEGMENT_RECORD_BYTES}),
                         Image_Size_Product({arrays.chunks, CHUNK_RECORD_BYTES}),
                         Image_Size_Product({arrays.allocations, Spending.allocation_bytes}),
                         Spending.freed_stays ? count.Walk_Bytes() : 0});
}

// The most the segment and chunk arrays can take where the walk cannot follow the library's
// reading of the packet headers (those of PPM and PPT segments, and codings the library fails
// on): every segment of a code block, and every piece of its data a packet gives it, takes at
// least 3 bits of a header in the stream's `size` bytes. A block's segment array holds fewer
// entries beyond its first ten than it has segments, its chunk array fewer than twice its chunks;
// where what the library frees stays, a block's arrays as they grew, at most the square of its
// segments over 20 and twice its chunks' arrays.
uint64_t Segment_Record_Bound(size_t size)
{
  const uint64_t pieces = Image_Size_Product({size, 8}) / 3;
  const uint64_t segments = Spending.freed_stays ? Image_Size_Product({pieces, pieces}) / 20 + pieces : pieces;
  return Image_Size_Sum({Image_Size_Product({segments, SEGMENT_RECORD_BYTES}),
                         Image_Size_Product({pieces, 4, CHUNK_RECORD_BYTES}),
                         Image_Size_Product({pieces, 2, Spending.allocation_bytes})});
}

// Whether a tile's passes come in segments of their own, so that the library's records of them
// are read from the packet headers.
bool Walks_Packets(const Stream_Headers& h)
{
  bool segmented = false;
  For_Each_Tile(h, [&](uint64_t, const Tile_Coding& coding) { segmented |= Segmented(coding); });
  return segmented;
}

// What the library keeps of the input where a tile's passes come in segments of their own: the
// largest tile's data, and for every segment of a code block and every piece of its data a packet
// gives it, the library's records of them, read from the packet headers of every tile as the
// library reads them (it keeps a block's records for the next tile in its place).
uint64_t Segment_Held_Input(const unsigned char* data, size_t size, const Stream_Headers& h)
{
  JPG2K_Segment_Count count;
  bool followed = !h.packed;
  std::vector<unsigned char> joined;
  uint64_t largest = 0;
  For_Each_Tile(h, [&](uint64_t t, const Tile_Coding& coding) {
    largest = Tiles_Together(largest, h.tile_bytes[t]);
    if (followed)
      followed = count.Add_Tile(Packet_Tile(data, h, t, coding, &joined));
  });
  return Image_Size_Sum({largest, followed ? Segment_Record_Bytes(count) : Segment_Record_Bound(size)});
}

// ---- a record's frames, their packet headers read once ------------------------------------------

// A digest of data[0 .. size): the same bytes give the same, other bytes as good as never.
uint64_t Digest(const unsigned char* data, size_t size)
{
  uint64_t h = 0x9E3779B97F4A7C15u ^ size;
  size_t at = 0;
  for (; size - at >= 8; at += 8) {
    uint64_t word;
    memcpy(&word, data + at, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  memcpy(&tail, data + at, size - at);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 29);
}

thread_local JPG2K_Frame_Grants* Thread_Grants = nullptr;

// A stream of the thread's frames, and the walk its grant made when there was one: its digest is
// taken only where a grant of the same place and size could have walked it, or one keeps it.
struct Frame_Stream {
  const unsigned char* data;
  size_t size;
  uint64_t digest = 0;
  const JPG2K_Frame_Grants::Grant* grant = nullptr;

  Frame_Stream(const unsigned char* d, size_t n, bool keep) : data(d), size(n)
  {
    bool placed = keep;
    for (const JPG2K_Frame_Grants* grants = Thread_Grants; grants != nullptr; grants = grants->previous)
      for (const JPG2K_Frame_Grants::Grant& g : grants->grants)
        placed |= g.data == data && g.size == size;
    if (!placed)
      return;
    digest = Digest(data, size);
    for (const JPG2K_Frame_Grants* grants = Thread_Grants; grants != nullptr && grant == nullptr;
         grants = grants->previous)
      for (const JPG2K_Frame_Grants::Grant& g : grants->grants)
        if (g.data == data && g.size == size && g.digest == digest)
          grant = &g;
  }
};

// Where a tile's passes come in segments of their own, what the library keeps of the input with
// its records of them (Segment_Held_Input) replaces the cost's: from a walk of the same bytes by
// a grant of the thread's frames, else from a walk now, which the thread's frames keep when `keep`.
void Add_Segment_Records(const unsigned char* data, size_t size, const Stream_Headers& h, bool keep, Stream_Cost* cost)
{
  if (!Walks_Packets(h))
    return;
  keep &= Thread_Grants != nullptr;
  const Frame_Stream stream(data, size, keep);
  if (stream.grant != nullptr) {
    cost->held_input = stream.grant->held_input;
    return;
  }
  cost->held_input = Segment_Held_Input(data, size, h);
  if (keep)
    Thread_Grants->grants.push_back(JPG2K_Frame_Grants::Grant{data, size, stream.digest, cost->held_input});
}

// The working memory of a decode, as measured with OpenJPEG 2.5 (the resident size it adds). It
// goes in steps: the library's decode into its image, of 4 bytes a sample of every component
// (2048 x 2048 in one tile took 17.3 MiB, 4096 x 4096 66.2 MiB), into which a single tile decodes
// but several through a buffer of 4 bytes a sample of the largest tile (2048 x 2048 in four tiles
// took 20.7 MiB, 4096 x 4096 81.5 MiB), with that tile's records, the wavelet transform's
// buffers and, when `held`, what it keeps of the tile's data; a JP2 palette, whose channels the
// library makes as new planes of 4 bytes a sample beside the image and which then replace its
// components; the YCbCr conversion, when
// `ycbcr`, into new planes of 4 bytes a sample of component 0's size for the first three
// components, which then replace theirs; and the caller's copy of the samples
// (JPEG_JasPer_Decode: 2 bytes a sample of one component of more than 8 bits, else a byte a
// sample of every component, at component 0's size). Where what the library frees leaves the
// resident size, the decode takes the largest of the steps; in the sanitizer builds it takes them
// all together (8192 x 8192 grey samples of 16 bits, one tile, took 507 MB resident on the reading
// road of the fuzz build, 443 MB beyond the road's own).
uint64_t Working_Bytes(const Stream_Cost& cost, bool ycbcr, bool held)
{
  const uint64_t image = Image_Size_Product({cost.samples, sizeof(OPJ_INT32)});
  const uint64_t tile = Image_Size_Product({cost.tile_samples, sizeof(OPJ_INT32)});
  const uint64_t records = Image_Size_Sum({cost.records, held ? cost.held_input : 0});
  // A palette's channels each map a component, no larger than the largest.
  const uint64_t channels = cost.palette.Applied();
  const uint64_t palette = Image_Size_Product({channels, cost.largest, sizeof(OPJ_INT32)});
  const uint64_t components = channels != 0 ? channels : cost.components;
  const uint32_t precision = channels != 0 ? cost.palette.precision : cost.precision;
  const uint64_t plane = channels != 0 ? cost.largest : Image_Size_Product({cost.width, cost.height});
  const uint64_t conversion = ycbcr ? Image_Size_Product({plane, 3 * sizeof(OPJ_INT32)}) : 0;
  const uint64_t copy = Image_Size_Product({plane, components, components == 1 && precision > 8 ? 2u : 1u});
  if (Spending.freed_stays)
    return Image_Size_Sum({image, tile, records, palette, conversion, copy, cost.transform, cost.library});
  const uint64_t decoded = Image_Size_Sum({image, tile, records, cost.transform, cost.library});
  const uint64_t paletted = channels != 0 ? Image_Size_Sum({image, palette, cost.library}) : 0;
  const uint64_t shown = channels != 0 ? palette : image;
  const uint64_t converting = Image_Size_Sum({shown, conversion});
  // The conversion's planes replace those of the first three components.
  const uint64_t first_three = channels != 0 ? Image_Size_Product({std::min<uint64_t>(channels, 3), cost.largest})
                                             : cost.first_three;
  const uint64_t replaced = std::min(shown, Image_Size_Product({first_three, sizeof(OPJ_INT32)}));
  const uint64_t converted = ycbcr ? Image_Size_Sum({shown - replaced, conversion}) : shown;
  return std::max({decoded, paletted, converting, Image_Size_Sum({converted, copy})});
}

// The working memory of the stream's decode (*working) and whether a stream of `size` bytes may take
// it: what it takes without what the library keeps of the input up to the fixed size whatever its
// size (what it keeps of the input grows with the input alone), beyond as far as the padding the
// limits grant it (there is no least input by which a flat image could fill more), and never past
// the image limit.
bool Working_Fits(const Stream_Cost& cost, bool ycbcr, size_t size, uint64_t* working)
{
  *working = Working_Bytes(cost, ycbcr, true);
  return *working <= Image_Max_Bytes() && (Working_Bytes(cost, ycbcr, false) <= JPG2K_FIXED_WORKING_BYTES ||
                                           Image_Output_Fits(*working, UINT64_MAX, size));
}

// Why a stream is not given to the library, before it reads the header: JPG2K_OK when it may be,
// with its headers and their cost (but for the records of segments of passes, which the packet
// walk counts once the library has read the header); else the stage and the working bytes of the
// refusal.
JPG2K_Stage Check_Headers(const unsigned char* data, size_t size, bool jp2, Stream_Headers* headers,
                          Stream_Cost* cost, uint64_t* working)
{
  *working = UINT64_MAX;
  if (!Tiles_Fit_Input(data, size, jp2))
    return JPG2K_TOO_LARGE;
  if (!Read_Stream_Cost(data, size, jp2, headers, cost))
    return JPG2K_FAILED_FORMAT;
  if (cost->components > JPG2K_MAX_COMPONENTS)
    return JPG2K_TOO_MANY_COMPONENTS;
  if (cost->restated)
    return JPG2K_RESTATED_CODING;
  if (cost->least_input > size)
    return JPG2K_TOO_LARGE;
  // The packet walk's own records are a small share of the library's code block records: it
  // starts once those are granted.
  return Working_Fits(*cost, false, size, working) ? JPG2K_OK : JPG2K_TOO_LARGE;
}

// Why a stream whose header the library has read is not decoded: a tile-part's coding that the
// library refuses fails its decode, which is refused first; then the working memory with what the
// packet walk finds (Add_Segment_Records, kept for the thread's frames when `keep`).
JPG2K_Stage Check_Packets(const unsigned char* data, size_t size, const Stream_Headers& headers, bool keep,
                          Stream_Cost* cost, uint64_t* working)
{
  if (cost->refused_coding)
    return JPG2K_FAILED_DECODE;
  Add_Segment_Records(data, size, headers, keep, cost);
  return Working_Fits(*cost, false, size, working) ? JPG2K_OK : JPG2K_TOO_LARGE;
}

// Whether data begin a JP2 file (`jp2`, its signature found) or a code stream (SOC).
bool Is_Code_Stream(const unsigned char* data, size_t size, bool jp2)
{
  return jp2 || (data != nullptr && size >= 2 && data[0] == 0xFF && data[1] == 0x4F);
}

// The library reading a stream in memory, up to its header: `stage` is JPG2K_OK once the header
// is read, else where it stopped. Its codec, stream and image go back when it ends, but for an
// image taken from it. A reading `to_decode` has the decode's threads (Decode_Threads); the
// header alone is read in the calling thread, whose start of a pool of threads would take most of
// its time.
class Library_Reading {
 public:
  Library_Reading(const unsigned char* data, size_t size, bool jp2, bool to_decode) : source_{data, size, 0}
  {
    codec_ = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (codec_ == nullptr)
      return;
    opj_set_error_handler(codec_, Library_Message, nullptr);
    opj_set_warning_handler(codec_, Library_Message, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec_, &parameters))
      return;
    if (to_decode)
      opj_codec_set_threads(codec_, Decode_Threads());
    stage = JPG2K_FAILED_STREAM;
    stream_ = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (stream_ == nullptr)
      return;
    opj_stream_set_user_data(stream_, &source_, nullptr);
    opj_stream_set_user_data_length(stream_, size);
    opj_stream_set_read_function(stream_, Source_Read);
    opj_stream_set_skip_function(stream_, Source_Skip);
    opj_stream_set_seek_function(stream_, Source_Seek);
    stage = JPG2K_FAILED_FORMAT;
    if (opj_read_header(stream_, codec_, &image_))
      stage = JPG2K_OK;
  }
  Library_Reading(const Library_Reading&) = delete;
  Library_Reading& operator=(const Library_Reading&) = delete;
  // The library's records and tile buffers leave the resident size with it.
  ~Library_Reading()
  {
    if (stream_ != nullptr)
      opj_stream_destroy(stream_);
    if (codec_ != nullptr)
      opj_destroy_codec(codec_);
    if (image_ != nullptr)
      opj_image_destroy(image_);
    Release_Library_Memory();
  }

  // The colour space is known once a JP2 file's header boxes are read.
  bool YCbCr() const { return Family_Of(image_->color_space) == JPG2K_FAMILY_YCBCR && image_->numcomps >= 3; }
  // The decode of the image whose header was read: JPG2K_OK with its samples, else
  // JPG2K_FAILED_DECODE.
  JPG2K_Stage Decode()
  {
    return opj_decode(codec_, stream_, image_) && opj_end_decompress(codec_, stream_) && Usable(image_)
               ? JPG2K_OK
               : JPG2K_FAILED_DECODE;
  }
  opj_image_t* Take_Image() { return std::exchange(image_, nullptr); }

  JPG2K_Stage stage = JPG2K_FAILED_INIT;

 private:
  Memory_Source source_;
  opj_codec_t* codec_ = nullptr;
  opj_stream_t* stream_ = nullptr;
  opj_image_t* image_ = nullptr;
};

// The library's image of the stream, read and decoded once its header, its packets and the working
// memory of its colour space pass (*working takes those bytes); NULL with the stage where it
// stopped.
opj_image_t* Library_Decode(const unsigned char* data, size_t size, bool jp2, const Stream_Headers& headers,
                            Stream_Cost* cost, JPG2K_Stage* stage, uint64_t* working)
{
  Library_Reading reading(data, size, jp2, true);
  *stage = reading.stage;
  if (*stage == JPG2K_OK)
    *stage = Check_Packets(data, size, headers, false, cost, working);
  if (*stage == JPG2K_OK)
    *stage = Working_Fits(*cost, reading.YCbCr(), size, working) ? reading.Decode() : JPG2K_TOO_LARGE;
  return *stage == JPG2K_OK ? reading.Take_Image() : nullptr;
}

}  // namespace

JPG2K_Frame_Grants::JPG2K_Frame_Grants() : previous(Thread_Grants)
{
  Thread_Grants = this;
}

JPG2K_Frame_Grants::~JPG2K_Frame_Grants()
{
  Thread_Grants = previous;
}

bool JPG2K_Decode_Granted(const unsigned char* data, size_t size, JPG2K_Declared_Image* image)
{
  const bool jp2 = JP2_Has_Signature(data, size) != 0;
  if (!Is_Code_Stream(data, size, jp2))
    return false;
  Stream_Headers headers;
  Stream_Cost cost;
  uint64_t working = 0;
  if (Check_Headers(data, size, jp2, &headers, &cost, &working) != JPG2K_OK)
    return false;
  // The packet walk reads only a stream whose header the library takes.
  if (Walks_Packets(headers) && Library_Reading(data, size, jp2, false).stage != JPG2K_OK)
    return false;
  if (Check_Packets(data, size, headers, true, &cost, &working) != JPG2K_OK)
    return false;
  *image = JPG2K_Declared_Image{cost.width, cost.height, cost.components, cost.least_input, working,
                                working - Working_Bytes(cost, false, false)};
  return true;
}

JPG2K_Image* JPG2K_Decode(const unsigned char* data, size_t size, JPG2K_Stage* stage,
                          uint64_t* working)
{
  uint64_t bytes = 0;
  if (working == nullptr)
    working = &bytes;
  *stage = JPG2K_FAILED_FORMAT;
  const bool jp2 = JP2_Has_Signature(data, size) != 0;
  if (!Is_Code_Stream(data, size, jp2))
    return nullptr;
  Stream_Headers headers;
  Stream_Cost cost;
  *stage = Check_Headers(data, size, jp2, &headers, &cost, working);
  if (*stage != JPG2K_OK)
    return nullptr;
  opj_image_t* image = Library_Decode(data, size, jp2, headers, &cost, stage, working);
  if (image == nullptr)
    return nullptr;
  JPG2K_Image* result = static_cast<JPG2K_Image*>(calloc(1, sizeof(JPG2K_Image)));
  if (result == nullptr) {
    opj_image_destroy(image);
    *stage = JPG2K_FAILED_DECODE;
    return nullptr;
  }
  result->image = image;
  result->jp2 = jp2;
  result->family = Family_Of(image->color_space);
  result->least_input = cost.least_input;
  // The library is done: its records and tile buffers are gone before the conversion's planes.
  if (result->family == JPG2K_FAMILY_YCBCR && !Convert_YCbCr(result)) {
    JPG2K_Free(result);
    *stage = JPG2K_FAILED_DECODE;
    return nullptr;
  }
  return result;
}

uint64_t JPG2K_Least_Input(const JPG2K_Image* image)
{
  return image->least_input;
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
