// The JPEG-2000 library behind one small interface: decoding a JP2 file or a raw code stream
// held in memory, and reading its samples at the pixels of component 0. YCbCr images come back
// as RGB. Everything the library allocated is released by JPG2K_Free, on every path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Stages at which a decode can fail; each has its own message text.
enum JPG2K_Stage {
  JPG2K_OK = 0,
  JPG2K_FAILED_INIT,    // the decoder could not be created or set up
  JPG2K_FAILED_STREAM,  // the memory stream could not be opened
  JPG2K_FAILED_FORMAT,  // neither a JP2 signature nor a code stream, or an unreadable header
  JPG2K_FAILED_DECODE,  // the image data could not be decoded
  JPG2K_TOO_LARGE,      // the library would need more memory than an image may have
  JPG2K_RESTATED_CODING,  // a tile-part after a tile's first one states a coding (COD or COC)
  JPG2K_TOO_MANY_COMPONENTS,  // the image header names more than JPG2K_MAX_COMPONENTS
};

// The most components of a code stream that a decode takes: every reader of JPEG-2000 takes grey
// or colour samples, and the image header check of the marker analysis refuses more. The library
// keeps records of every component at every resolution for each of its packet iterators.
constexpr uint64_t JPG2K_MAX_COMPONENTS = 3;

// Colour-space families as the decode's trace prints them.
enum JPG2K_Colour_Family {
  JPG2K_FAMILY_UNKNOWN = 0,
  JPG2K_FAMILY_GRAY = 3,
  JPG2K_FAMILY_RGB = 4,
  JPG2K_FAMILY_YCBCR = 5,
};

struct JPG2K_Image;

// The working memory up to which a code stream decodes whatever the size of its input. JPEG 2000
// codes an image without coefficients (blank, constant, a few bright pixels) in a few hundred
// bytes at any size, so no least input holds such an image's size: as with a fixed largest image,
// the working memory (JPG2K_Decode) of 8192 x 8192 grey samples of 16 bits in the library's
// default code blocks (384 MiB in the programs, 395 MiB as the sanitizer builds spend it) decodes
// from any stream, as does that of 4096 x 4096 colour samples of 16 bits (240 and 248 MiB), and the
// fuzz build's reading road stays within its 512 MB doing it (507 MB resident). Beyond it, a
// stream must be large enough that the limits' padding allowance covers the working memory (a
// flat image has no least input), and past the image limit nothing is decoded.
constexpr uint64_t JPG2K_FIXED_WORKING_BYTES = uint64_t{396} << 20;

// The image a code stream's headers declare, as a decode gives it: component 0's size and the
// components; the least input of its coding (as JPG2K_Least_Input); and the working memory of its
// decode that JPG2K_Decode grants, of which `held_input` is what the library keeps of the input
// (which grows with the input alone: the rest is held to JPG2K_FIXED_WORKING_BYTES).
struct JPG2K_Declared_Image {
  uint64_t width, height, components;
  uint64_t least_input;
  uint64_t working, held_input;
};

// Whether data[0 .. size) is a code stream (or a JP2 file) whose headers JPG2K_Decode would take
// to the library, by its least input and its working memory; `image` gets what they declare.
// Where the working memory needs the packet walk (JPG2K_Decode), the library reads the header
// first, and a stream whose header it refuses is not granted.
bool JPG2K_Decode_Granted(const unsigned char* data, size_t size, JPG2K_Declared_Image* image);

// The frames of a DICOM record are granted their decodes (JPG2K_Decode_Granted) before the first
// is decoded (JPG2K_Decode), and both need what the packet walk finds. While a JPG2K_Frame_Grants
// lives, the walks of the grants its thread makes are kept, and a decode in that thread of the
// same bytes (at the same place, of the same size and digest) takes the walk from them: a frame's
// packet headers are read once. Made in a scope around the grants and the decodes; the one made
// before it, if any, is the thread's again when it ends.
class JPG2K_Frame_Grants {
 public:
  JPG2K_Frame_Grants();
  ~JPG2K_Frame_Grants();
  JPG2K_Frame_Grants(const JPG2K_Frame_Grants&) = delete;
  JPG2K_Frame_Grants& operator=(const JPG2K_Frame_Grants&) = delete;

  // A walk of the stream data[0 .. size) with that digest: what the library keeps of its input.
  struct Grant {
    const unsigned char* data;
    size_t size;
    uint64_t digest;
    uint64_t held_input;
  };
  std::vector<Grant> grants;
  JPG2K_Frame_Grants* const previous;
};

// Decodes data[0 .. size): the codec is chosen by the signature (JP2 box or FF 4F). NULL on
// failure, with *stage telling where (no message is sent). An image header of more than
// JPG2K_MAX_COMPONENTS components is refused with JPG2K_TOO_MANY_COMPONENTS.
// Before the library reads a header, its marker segments are read as the library will read them:
// the main header and every tile-part header, whose COD and COC segments set each tile's code
// blocks, precincts and layers (a coding or order change that the library refuses fails the
// decode where it does: JPG2K_FAILED_FORMAT in the main header, JPG2K_FAILED_DECODE in a
// tile-part header, once the library has read the main header). Those of a tile belong in its first tile-part's header: a stream
// with one in a later or repeated tile-part of the tile is refused with JPG2K_RESTATED_CODING, as
// the coding the library decodes the tile by is then not known before it does. A valid stream
// holds its main header and, for every tile, a tile-part of at least 14 bytes with a packet of at
// least a byte for every layer of every precinct of every resolution of every component: a header
// naming more than the input holds is refused with JPG2K_TOO_LARGE (*working is then UINT64_MAX).
// Then the working memory the decode takes, as the build that runs spends it (the library's image,
// its coding of every tile and its records of every code block and precinct, what it keeps of the
// input with its records of every segment of a code block's passes, read from the packet headers
// where a coding has passes in segments of their own (once the library has read the main header,
// in its order and within its bounds, up to where each tile's data end), and the caller's copy of the samples: 2
// bytes a sample of one component of more than 8 bits, else a byte a sample of every component at
// component 0's size), is held to JPG2K_FIXED_WORKING_BYTES, what it keeps of the input on top,
// or else to the limits' padding allowance: beyond, JPG2K_TOO_LARGE and those bytes in *working
// (when not NULL). A JP2 file's palette counts wherever the library reads it (in
// any header box, or beside one at the top level): its channels replace the components.
JPG2K_Image* JPG2K_Decode(const unsigned char* data, size_t size, JPG2K_Stage* stage,
                          uint64_t* working = nullptr);
// The least input of a decoded stream's coding (no more than the stream's size): its main header,
// and its tile-parts with a byte a packet.
uint64_t JPG2K_Least_Input(const JPG2K_Image* image);
void JPG2K_Free(JPG2K_Image* image);

// The call of the library that failed at a stage, for messages ("opj_decode()").
const char* JPG2K_Stage_Call(JPG2K_Stage stage);
// "jp2" or "j2k".
const char* JPG2K_Format_Name(const JPG2K_Image* image);

int JPG2K_Components(const JPG2K_Image* image);
// Size, precision and signedness of component 0.
int JPG2K_Width(const JPG2K_Image* image);
int JPG2K_Height(const JPG2K_Image* image);
int JPG2K_Precision(const JPG2K_Image* image);
int JPG2K_Signed(const JPG2K_Image* image);
// The colour family the stream declared (YCbCr even after its conversion to RGB).
int JPG2K_Colour_Family(const JPG2K_Image* image);
// Bytes of the decoded samples at their own precision (rounded up to whole bytes).
uint64_t JPG2K_Raw_Size(const JPG2K_Image* image);

// The sample of component c at pixel (column, row) of component 0, through the component's own
// subsampling; 0 for a component or position outside the image.
int32_t JPG2K_Sample(const JPG2K_Image* image, int c, int column, int row);
// Row row of component c, whose first JPG2K_Width samples are JPG2K_Sample of the row's pixels,
// when the component has component 0's sampling; NULL otherwise.
const int32_t* JPG2K_Row(const JPG2K_Image* image, int c, int row);
