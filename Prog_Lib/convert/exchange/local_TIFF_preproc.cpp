// The DEFF and DSR strip tables of the pre-processing step.
#include "local_TIFF_preproc.h"

#include <cstdlib>
#include <vector>

#include "local_TIFF_private.h"
#include "utility_message.h"

namespace {

// Works out, for each frame of an open DEFF or DSR file, where its strips lie and how long they
// are, and hangs the results on the file's private record. The entry point takes the handle from
// the image record and runs the builder of each private record present. The DEFF builder copies
// offset and count pairs from the field table; the DSR builder has offsets only, so it first
// derives the counts for the whole file and then deals them out frame by frame. Each builder does
// its work once, a table pointer already set serving as the mark.
Brin_TIFF* Handle_Of(const Brin_Image* ima)
{
  if (ima->g2.storage_kind != STORAGE_TIFF)
    return nullptr;
  return static_cast<Brin_TIFF*>(ima->g2.storage);
}

uint32_t Image_Length(TIFF* tif)
{
  // Stays 0 when the directory has no such tag, as the library then leaves the variable untouched.
  uint32_t length = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  return length;
}

// Byte count of the directory's first strip (0 when it has none).
uint64_t First_Strip_Bytes(TIFF* tif)
{
  uint64_t* counts = nullptr;
  if (TIFFNumberOfStrips(tif) == 0 || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      counts == nullptr)
    return 0;
  // The array belongs to the library and must not be freed here.
  return counts[0];
}

// A zero-filled array of n elements (at least one), or NULL after the calloc pair.
template <typename T>
T* Table(const char* var, uint64_t n)
{
  // Asking for at least one element keeps NULL as a sign of failure alone, even when n is 0.
  T* array = static_cast<T*>(calloc(n > 0 ? n : 1, sizeof(T)));
  if (array == nullptr)
    BRIN_CALLOC_ERROR(Main_Hwnd, var, n, sizeof(T));
  return array;
}

// Two zero-filled arrays of n elements each (the per-frame tables, or one frame's strips); false
// after the calloc pair, with neither kept.
template <typename T>
bool Table_Pair(T** counts, T** offsets, uint64_t n, const char* counts_var,
                const char* offsets_var)
{
  *counts = Table<T>(counts_var, n);
  *offsets = *counts != nullptr ? Table<T>(offsets_var, n) : nullptr;
  if (*offsets != nullptr)
    return true;
  // Reached when either allocation failed; freeing NULL is harmless, so both cases share this
  // path.
  free(*counts);
  *counts = nullptr;
  return false;
}

// The field offsets of a DSR frame table, in table order, with their byte counts.
struct DSR_Fields {
  // The two arrays run in parallel: counts[i] belongs to offsets[i].
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> counts;
};

// A count kept inside the file: none past its end.
uint32_t Inside_File(uint64_t count, uint32_t offset, uint64_t file_size)
{
  // In a file of 1000 bytes, a count of 300 at offset 900 becomes 100; an offset at or past the
  // end gives 0.
  uint64_t room = offset < file_size ? file_size - offset : 0;
  return static_cast<uint32_t>(count < room ? count : room);
}

// The walk takes even before odd in each frame and skips absent fields. TIFF_DSR_New_Strip_Setup
// consumes the result by running index, so both walks must keep the same order.
DSR_Fields DSR_Collect_Fields(const DSR_Record* dsr, uint64_t first_strip, uint64_t file_size)
{
  DSR_Fields fields;
  for (uint32_t f = 0; f < dsr->frame_table_length; ++f)
    for (uint32_t offset : {dsr->frame_table[f].even_offset, dsr->frame_table[f].odd_offset})
      if (offset != DSR_NO_FIELD)
        fields.offsets.push_back(offset);
  const std::vector<uint32_t>& o = fields.offsets;
  size_t n = o.size();
  // With offsets 100, 400 and 700 and a first strip of 900 bytes, the counts are 300, 300 and 900
  // - 600 = 300, the strip being taken to start at the first field.
  for (size_t i = 0; i < n; ++i) {
    uint64_t to_end = o[i] < file_size ? file_size - o[i] : 0;
    uint64_t count = to_end;
    if (i + 1 < n && o[i + 1] > o[i])
      count = o[i + 1] - o[i];
    else if (i + 1 == n && o[i] >= o[0] && first_strip >= o[i] - o[0])
      count = first_strip - (o[i] - o[0]);
    fields.counts.push_back(Inside_File(count, o[i], file_size));
  }
  return fields;
}

}  // namespace

int TIFF_New_Strip_Setup(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_4, "in TIFF_New_Strip_Setup()");
  Brin_TIFF* handle = Handle_Of(ima);
  if (handle == nullptr)
    return 1;
  int16_t frames = static_cast<int16_t>(ima->t);
  if (handle->tif_deff != nullptr)
    TIFF_DEFF_New_Strip_Setup(frames, ima);
  if (handle->tif_dsr != nullptr)
    TIFF_DSR_New_Strip_Setup(frames, ima);
  return 1;
}

int TIFF_DEFF_New_Strip_Setup(int16_t frames, Brin_Image* ima)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "TIFF_DEFF_New_Strip_Setup for %d frames ", frames);
  Brin_TIFF* handle = Handle_Of(ima);
  DEFF_Record* deff = handle != nullptr ? handle->tif_deff : nullptr;
  // A later call with another frame count keeps the tables of the first.
  if (deff == nullptr || deff->counts != nullptr)
    return 1;
  deff->saved_length = Image_Length(handle->tif);
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(handle->tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(handle->tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  uint32_t fields = deff->interlaced != 0 ? 2 : 1;
  // With separate planes every sample has its own strip, so an interlaced file of 3 samples has 2
  // * 3 = 6 strips per frame.
  uint32_t planes = planar == PLANARCONFIG_CONTIG ? 1 : samples;
  uint16_t n = frames > 0 ? static_cast<uint16_t>(frames) : 0;
  if (!Table_Pair(&deff->counts, &deff->offsets, n, "deff->counts", "deff->offsets"))
    return 0;
  // Set before the inner arrays are made, because TIFF_Free_DEFF frees that many; the zero-filled
  // outer tables let it pass over frames not reached.
  deff->nb_strip_frames = n;
  deff->strips_per_frame = fields * planes;
  // The pairs the table holds: the count the file states, never beyond the values read.
  uint64_t values = deff->nb_field_values < deff->field_table_length ? deff->nb_field_values
                                                                     : deff->field_table_length;
  uint64_t j = 0;
  for (uint16_t f = 0; f < n; ++f) {
    uint64_t strips = deff->strips_per_frame;
    // A frame is taken whole or not at all: at 6 strips it needs 12 values, so 30 values cover two
    // frames and the third stops here.
    if (j + 2 * strips > values)
      break;  // the frames from here on have no table
    if (!Table_Pair(&deff->counts[f], &deff->offsets[f], strips, "deff->counts", "deff->offsets"))
      return 0;
    for (uint64_t s = 0; s < strips; ++s, j += 2) {
      deff->offsets[f][s] = deff->field_table[j];
      deff->counts[f][s] = deff->field_table[j + 1];
    }
  }
  return 1;
}

int TIFF_DSR_New_Strip_Setup(int16_t frames, Brin_Image* ima)
{
  Util_Message(Main_Hwnd, MSG_TRACE_3, "TIFF_DSR_New_Strip_Setup for %d frames ", frames);
  Brin_TIFF* handle = Handle_Of(ima);
  DSR_Record* dsr = handle != nullptr ? handle->tif_dsr : nullptr;
  if (dsr == nullptr || dsr->nb_field != nullptr)
    return 1;
  DSR_Fields fields = DSR_Collect_Fields(dsr, First_Strip_Bytes(handle->tif), handle->file_size);
  dsr->saved_length = Image_Length(handle->tif);
  // Sized for the larger count; entries past the requested frames stay zero.
  int16_t larger = dsr->nb_frames > frames ? dsr->nb_frames : frames;
  uint16_t m = larger > 0 ? static_cast<uint16_t>(larger) : 0;
  dsr->nb_field = Table<uint32_t>("dsr->nb_field", m);
  if (dsr->nb_field == nullptr ||
      !Table_Pair(&dsr->counts, &dsr->offsets, m, "dsr->counts", "dsr->offsets")) {
    free(dsr->nb_field);
    // Clearing the mark lets a later call try again.
    dsr->nb_field = nullptr;
    return 0;
  }
  dsr->nb_strip_frames = m;
  size_t next = 0;  // the next field of the working arrays
  for (int16_t f = 0; f < frames; ++f) {
    // A frame beyond the frame table has no field.
    DSR_Frame_Entry entry = {0, 0, DSR_NO_FIELD, DSR_NO_FIELD};
    if (static_cast<uint32_t>(f) < dsr->frame_table_length)
      entry = dsr->frame_table[f];
    uint32_t n = (entry.even_offset != DSR_NO_FIELD) + (entry.odd_offset != DSR_NO_FIELD);
    dsr->nb_field[f] = n;
    Util_Message(Main_Hwnd, MSG_TRACE_3, "frame[%d] -> %d strips (%08x %08x)", f,
                 static_cast<int>(n), entry.even_offset, entry.odd_offset);
    // A frame without fields still gets non-NULL arrays, unlike an uncovered DEFF frame.
    if (!Table_Pair(&dsr->counts[f], &dsr->offsets[f], n, "dsr->counts", "dsr->offsets"))
      return 0;
    const struct {
      uint32_t offset;
      const char* letter;
    } sides[] = {{entry.even_offset, "E"}, {entry.odd_offset, "O"}};
    uint32_t s = 0;
    for (const auto& side : sides) {
      // An absent field takes no slot: a frame with only an odd field has it at index 0.
      if (side.offset == DSR_NO_FIELD || next >= fields.offsets.size())
        continue;
      dsr->offsets[f][s] = fields.offsets[next];
      dsr->counts[f][s] = fields.counts[next];
      Util_Message(Main_Hwnd, MSG_TRACE_3, "%s[%d][%d] offset:%8d  count:%8d", side.letter, f,
                   static_cast<int>(s), static_cast<int>(dsr->offsets[f][s]),
                   static_cast<int>(dsr->counts[f][s]));
      ++s;
      ++next;
    }
  }
  return 1;
}
