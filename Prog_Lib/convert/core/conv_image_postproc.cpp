// Fill value, vendor pixel repairs, dimension correction, mirror, flip and rotation.
#include "conv_image_postproc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "NEMA_Tag_Attribute.h"
#include "conv_format.h"
#include "conv_image_coherence.h"
#include "conv_image_reformat.h"
#include "conv_pixel.h"
#include "utility_message.h"

namespace {
constexpr PostProc_Switches_Type Switches_At_Start = {1, 1, 1, 1, 1, 1};
}  // namespace

PostProc_Switches_Type PostProc_Switches = Switches_At_Start;
int (*Image_PostProc_Hook)(HWND owner, Brin_Image* ima) = nullptr;

void Image_PostProc_Reset(void)
{
  PostProc_Switches = Switches_At_Start;
  Image_PostProc_Hook = nullptr;
}

namespace {

bool Begins_With(const char* text, const char* prefix)
{
  return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

// The 16-bit samples of frame 0, which the repairs below work on. The repairs were made for
// 16-bit CT and MR data: a record of another kind, or one whose buffer is shorter than a frame,
// has no such frame and is left alone.
struct Frame_16 {
  unsigned char* bytes;
  uint64_t count;
  uint16_t columns;
  bool sign;

  bool present() const { return bytes != nullptr; }
  int32_t get(uint64_t i) const
  {
    uint16_t raw;
    memcpy(&raw, bytes + 2 * i, 2);
    return sign ? static_cast<int16_t>(raw) : raw;
  }
  void set(uint64_t i, int32_t value)
  {
    uint16_t raw = static_cast<uint16_t>(value);
    memcpy(bytes + 2 * i, &raw, 2);
  }
};

Frame_16 First_Frame(Brin_Image* ima)
{
  uint64_t count = static_cast<uint64_t>(ima->x) * ima->y;
  if (ima->data == nullptr || Brin_Image_Pixel_Element_Size(ima->g2.pix_type) != 2 ||
      ima->g2.pix_plane > 2 || count == 0 || ima->data_size / 2 < count)
    return {nullptr, 0, 0, false};
  return {static_cast<unsigned char*>(ima->data), count, ima->x, ima->g2.pix_type == PIX_S16};
}

// The first sample of the frame, unsigned or signed.
uint16_t First_Unsigned(const Frame_16& frame)
{
  return static_cast<uint16_t>(frame.get(0));
}
int16_t First_Signed(const Frame_16& frame)
{
  return static_cast<int16_t>(frame.get(0));
}

// Only a new fill value changes a range already computed: an unchanged one keeps it.
void Fill_Changed(HWND owner, Brin_Image* ima, int32_t fill_before)
{
  Util_Message(owner, MSG_TRACE_2, "--> change pix_fill to %d", ima->g2.pix_fill);
  if (ima->g2.pix_fill != fill_before)
    Image_Image_Range_Reset(owner, ima);
  else
    Image_Image_Min_Max(owner, ima);
}

// Fill values stated with the wrong sign for the data's sign.
void Settle_Fill(HWND owner, Brin_Image* ima, const Frame_16& frame)
{
  int32_t fill = ima->g2.pix_fill;
  if (fill < 0 && ima->g2.pix_sign == 0) {
    if (frame.present() && First_Unsigned(frame) == -static_cast<int64_t>(fill))
      ima->g2.pix_fill = -fill;
    Fill_Changed(owner, ima, fill);
  } else if (fill > 0 && ima->g2.pix_sign != 0) {
    if (frame.present() && First_Unsigned(frame) == fill)
      ima->g2.pix_fill = static_cast<int32_t>(static_cast<uint32_t>(fill) | 0xFFFF0000u);
    Fill_Changed(owner, ima, fill);
  }
}

double Centre_Distance(uint64_t i, uint64_t j, double centre)
{
  double di = static_cast<double>(i) - centre, dj = static_cast<double>(j) - centre;
  return di * di + dj * dj;
}

// GE images of the 0x30 variant carry an offset of 16384, or a uniform border value.
void GE_Offset_Fix(HWND owner, Brin_Image* ima, Frame_16& frame)
{
  int32_t corners[4] = {
      Brin_Image_Get_Pixel(owner, ima, 0, 0, 0, 0),
      Brin_Image_Get_Pixel(owner, ima, 0, ima->y - 1, 0, 0),
      Brin_Image_Get_Pixel(owner, ima, ima->x - 1, 0, 0, 0),
      Brin_Image_Get_Pixel(owner, ima, ima->x - 1, ima->y - 1, 0, 0),
  };
  bool uniform = corners[1] == corners[0] && corners[2] == corners[0] && corners[3] == corners[0];
  if (!uniform) {
    for (uint64_t i = 0; i < frame.count; ++i)
      frame.set(i, frame.get(i) - 16384);
    Image_Image_Range_Reset(owner, ima);
    return;
  }
  for (uint64_t i = 0; i < frame.count; ++i)
    frame.set(i, frame.get(i) - corners[0]);
  if (ima->dicom_list != nullptr) {
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Delete(owner, &root, &ima->dicom_list, 0x0028, 0x0120);
  }
  ima->g2.pix_fill = -1024;
  double centre = (ima->x >> 1) - 0.5;
  for (uint64_t i = 0; i < frame.count; ++i)
    if (frame.get(i) == 0 &&
        Centre_Distance(i % frame.columns, i / frame.columns, centre) > centre * centre)
      frame.set(i, -1024);
  Image_Image_Range_Reset(owner, ima);
}

// Toshiba scanners leave a ring of stray values on the edge of the reconstruction circle.
void Toshiba_Ring_Fix(HWND owner, Brin_Image* ima, Frame_16& frame)
{
  double centre = (ima->x >> 1) - 0.5;
  for (uint64_t i = 0; i < frame.count; ++i) {
    int32_t v = frame.get(i);
    if (v >= ima->g2.pix_fill && v < 3000)
      continue;
    double distance = std::sqrt(Centre_Distance(i % frame.columns, i / frame.columns, centre));
    if (std::fabs(distance - centre) < 1.0)
      frame.set(i, ima->g2.pix_fill);
  }
  Image_Image_Range_Reset(owner, ima);
}

void CT_Fixes(HWND owner, Brin_Image* ima, Frame_16& frame)
{
  const char* maker = ima->g4.manufacturer;
  if (PostProc_Switches.ge_ct_fill && Begins_With(maker, "GE") && ima->g2.pix_fill == 0) {
    int16_t first = First_Signed(frame);
    ima->g2.pix_fill = (first == -2000 || first == -1024 || first == 0) ? first : -32768;
    Fill_Changed(owner, ima, 0);
  }
  if (Begins_With(maker, "GE") && (ima->NEMA_transfert & 0xF0) == 0x30)
    GE_Offset_Fix(owner, ima, frame);
  if (PostProc_Switches.toshiba_fill && Begins_With(maker, "TOSHIB") &&
      ima->g2.pix_fill < -32768) {
    int16_t first = First_Signed(frame);
    if (first == -1024 || first == -2048)
      ima->g2.pix_fill = first;
    Image_Image_Range_Reset(owner, ima);
  }
  if (PostProc_Switches.toshiba_ring && Begins_With(maker, "TOSHIB") &&
      (ima->format == FORMAT_DICOM_FILE || ima->format == FORMAT_DICOM))
    Toshiba_Ring_Fix(owner, ima, frame);
  if (PostProc_Switches.yokogawa && Begins_With(maker, "YOKOGAWA") &&
      (Begins_With(ima->g4.model, "PROSPEED") || Begins_With(ima->g4.model, "ProSpeed") ||
       Begins_With(ima->g4.model, "Sytec SR"))) {
    for (uint64_t i = 0; i < frame.count; ++i) {
      int32_t v = frame.get(i);
      if (v >= -1600 && v <= -1300)
        frame.set(i, -1500);
    }
    Image_Image_Range_Reset(owner, ima);
  }
  if (PostProc_Switches.elscint && Begins_With(maker, "Elscin")) {
    if (First_Signed(frame) == -1000) {
      ima->g2.window_center += 1000;
      ima->g2.pix_offset = 0.0f;
      ima->g2.pix_sign = 1;
    } else {
      for (uint64_t i = 0; i < frame.count; ++i)
        if (frame.get(i) < 0)
          frame.set(i, 0);
    }
  }
}

// Some files of the 0x20 variant state half or twice the true row length: the row length under
// which consecutive rows agree best is the true one.
void Correct_Dimensions(HWND owner, Brin_Image* ima)
{
  float r1 = Image_Image_Line_Jump_Ratio(owner, 1.0f, ima);
  float r_half = Image_Image_Line_Jump_Ratio(owner, 0.5f, ima);
  float r2 = Image_Image_Line_Jump_Ratio(owner, 2.0f, ima);
  bool corrected = false;
  if (r_half < r1 && r_half < r2 && ima->y <= 0x7FFF) {
    ima->x = static_cast<uint16_t>(ima->x / 2);
    ima->y = static_cast<uint16_t>(2 * ima->y);
    corrected = true;
  } else if (r2 < r1 && r2 < r_half && ima->x <= 0x7FFF) {
    ima->y = static_cast<uint16_t>(ima->y / 2);
    ima->x = static_cast<uint16_t>(2 * ima->x);
    corrected = true;
  }
  if (corrected)
    Util_Message(owner, Msg_Level_Warning,
                 IMAGE_WARNING_INDENT "Correcting dimensions for better coherence!");
}

// One geometric step over every frame: target element (r, c) of a frame of out_rows rows of
// out_columns elements comes from the source element source(r, c).
template <typename Source>
unsigned char* Remap_Frames(const unsigned char* in, uint64_t frames, uint64_t frame_bytes,
                            size_t element, uint64_t out_rows, uint64_t out_columns,
                            Source source)
{
  unsigned char* out = static_cast<unsigned char*>(malloc(frames * frame_bytes));
  if (out == nullptr) {
    BRIN_MALLOC_ERROR(Main_Hwnd, "target", frames, frame_bytes);
    return nullptr;
  }
  for (uint64_t f = 0; f < frames; ++f) {
    const unsigned char* from = in + f * frame_bytes;
    unsigned char* to = out + f * frame_bytes;
    for (uint64_t r = 0; r < out_rows; ++r)
      for (uint64_t c = 0; c < out_columns; ++c)
        memcpy(to + (r * out_columns + c) * element, from + source(r, c) * element, element);
  }
  return out;
}

}  // namespace

float Image_Image_Line_Jump_Ratio(HWND owner, float factor, Brin_Image* ima)
{
  double wanted = static_cast<double>(factor) * ima->x;
  uint64_t n = wanted > 0.0 ? static_cast<uint64_t>(wanted) : 0;
  uint64_t pixels = static_cast<uint64_t>(ima->x) * ima->y;
  if (n == 0 || ima->x == 0)
    return std::nanf("");
  int32_t* values = static_cast<int32_t*>(malloc(n * sizeof(int32_t)));
  if (values == nullptr) {
    BRIN_MALLOC_ERROR(owner, "val_a", n, sizeof(int32_t));
    return 0.0f;
  }
  auto raster = [&](uint64_t position) {
    return Brin_Image_Get_Pixel(owner, ima, static_cast<int32_t>(position % ima->x),
                                static_cast<int32_t>(position / ima->x), 0, 0);
  };
  for (uint64_t k = 0; k < n; ++k)
    values[k] = raster(k);
  uint64_t total = 0, jumps = 0;
  // Only whole blocks inside the frame are compared: a block cut by the frame's end would read
  // the rows that follow it.
  for (uint64_t start = 2 * n; start + n <= pixels; start += n) {
    total += n;
    for (uint64_t k = 0; k < n; ++k) {
      int32_t v = raster(start + k);
      if (std::llabs(static_cast<long long>(v) - values[k]) > 10)
        ++jumps;
      values[k] = v;
    }
  }
  free(values);
  if (total == 0)
    return std::nanf("");
  return static_cast<float>(jumps) / static_cast<float>(total);
}

void* Image_Image_Flip(Brin_Image* ima, void* buffer, size_t* size, uint32_t* flags)
{
  size_t element = Brin_Image_Pixel_Element_Size(ima->g2.pix_type);
  if (element == 0 || buffer == nullptr)
    return buffer;  // no layout is known for this kind: there is nothing safe to move
  uint64_t frames = static_cast<uint64_t>(ima->z) * ima->t;
  if (frames == 0)
    frames = 1;
  uint64_t columns = ima->x, rows = ima->y;
  uint64_t frame_bytes = columns * rows * element;
  if (frame_bytes == 0 || *size / frame_bytes < frames) {
    Util_Message(Main_Hwnd, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "Pixel buffer too short to flip (%d frames)",
                 static_cast<int>(frames > 0x7FFFFFFF ? 0x7FFFFFFF : frames));
    free(buffer);
    return nullptr;
  }
  unsigned char* data = static_cast<unsigned char*>(buffer);
  struct Step {
    uint32_t flag;
    bool rotate;
  };
  const Step steps[] = {{FLAG_MIRROR, false}, {FLAG_FLIP, false}, {FLAG_ROTATE, true}};
  for (const Step& step : steps) {
    if (!(*flags & step.flag))
      continue;
    unsigned char* out;
    if (step.flag == FLAG_MIRROR)
      out = Remap_Frames(data, frames, frame_bytes, element, rows, columns,
                         [&](uint64_t r, uint64_t c) { return r * columns + (columns - 1 - c); });
    else if (step.flag == FLAG_FLIP)
      out = Remap_Frames(data, frames, frame_bytes, element, rows, columns,
                         [&](uint64_t r, uint64_t c) { return (rows - 1 - r) * columns + c; });
    else
      // New row c holds the old column c read from the bottom row up.
      out = Remap_Frames(data, frames, frame_bytes, element, columns, rows,
                         [&](uint64_t r, uint64_t c) { return (rows - 1 - c) * columns + r; });
    free(data);
    if (out == nullptr)
      return nullptr;
    data = out;
    if (step.rotate) {
      uint16_t old_x = ima->x;
      ima->x = ima->y;
      ima->y = old_x;
    }
  }
  *size = frames * frame_bytes;
  return data;
}

int Image_Image_PostProc(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Image_PostProc()");
  Frame_16 frame = First_Frame(ima);
  Settle_Fill(owner, ima, frame);
  if (frame.present() && ima->g4.manufacturer != nullptr &&
      ima->modality == BRIN_MODALITY('C', 'T'))
    CT_Fixes(owner, ima, frame);
  if (frame.present() && ima->modality == BRIN_MODALITY('M', 'R') &&
      Begins_With(ima->g4.manufacturer, "GE") && PostProc_Switches.ge_mr_fill &&
      ima->g2.pix_fill == 0) {
    ima->g2.pix_fill = -32768;
    Image_Image_Range_Reset(owner, ima);
  }
  if ((ima->NEMA_transfert & 0xF0) == 0x20)
    Correct_Dimensions(owner, ima);
  if (ima->flags & (FLAG_MIRROR | FLAG_FLIP | FLAG_ROTATE)) {
    size_t size = ima->data_size;
    void* pixels = ima->data;
    // The flip takes the buffer over: the record must not free it a second time.
    ima->data = nullptr;
    ima->data_size = 0;
    pixels = Image_Image_Flip(ima, pixels, &size, &ima->flags);
    if (pixels == nullptr)
      return 0;
    Brin_Image_Set_Data(ima, pixels, size);
  }
  return Image_PostProc_Hook != nullptr ? Image_PostProc_Hook(owner, ima) : 1;
}
