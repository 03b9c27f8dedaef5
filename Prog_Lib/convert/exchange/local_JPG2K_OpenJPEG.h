// The JPEG-2000 library behind one small interface: decoding a JP2 file or a raw code stream
// held in memory, and reading its samples at the pixels of component 0. YCbCr images come back
// as RGB. Everything the library allocated is released by JPG2K_Free, on every path.
#pragma once
#include <cstddef>
#include <cstdint>

// Stages at which a decode can fail; each has its own message text.
enum JPG2K_Stage {
  JPG2K_OK = 0,
  JPG2K_FAILED_INIT,    // the decoder could not be created or set up
  JPG2K_FAILED_STREAM,  // the memory stream could not be opened
  JPG2K_FAILED_FORMAT,  // neither a JP2 signature nor a code stream, or an unreadable header
  JPG2K_FAILED_DECODE,  // the image data could not be decoded
  JPG2K_TOO_LARGE,      // the library would need more memory than an image may have
};

// Colour-space families as the decode's trace prints them.
enum JPG2K_Colour_Family {
  JPG2K_FAMILY_UNKNOWN = 0,
  JPG2K_FAMILY_GRAY = 3,
  JPG2K_FAMILY_RGB = 4,
  JPG2K_FAMILY_YCBCR = 5,
};

struct JPG2K_Image;

// The largest code block a code stream may declare, in samples.
constexpr uint64_t JPG2K_MAX_BLOCK_SAMPLES = 4096;

// The least input a valid code stream spends on `samples` samples cut into code blocks of
// `block_samples`: a code block that carries any coefficient takes at least a byte of code. A
// stream may leave code blocks empty (a flat field), so it can be shorter: such an image is still
// decoded while it is no larger than the padding the limits grant a file of its size.
uint64_t JPG2K_Least_Input(uint64_t samples, uint64_t block_samples = JPG2K_MAX_BLOCK_SAMPLES);

// Decodes data[0 .. size): the codec is chosen by the signature (JP2 box or FF 4F). NULL on
// failure, with *stage telling where (no message is sent).
// Before the library decodes, the memory it will take for the image the header describes (its
// samples as 32-bit integers, once for the image and once for the tile being decoded) is held to
// the input bound of the limits (Image_Output_Fits with JPG2K_Least_Input of the declared
// samples and code blocks): beyond, JPG2K_TOO_LARGE and those bytes in *working (when not NULL). So is a header
// naming more tiles, or tiles of more packets (layers of resolutions of components), than the
// input can hold (*working is then UINT64_MAX).
JPG2K_Image* JPG2K_Decode(const unsigned char* data, size_t size, JPG2K_Stage* stage,
                          uint64_t* working = nullptr);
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
