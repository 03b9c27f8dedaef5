// The road by which Halcyra reads files, as one step that the harnesses of the reading road (the
// fuzz targets, tools/mutation_sweep.py's mutation_read, the benchmarks' speed_read and
// record_read, tools/real_file_check.py) take instead of copies of it: the file model's scan of a
// folder (detection, header with its dump, orientation, the kept record of each file,
// Browse_File_Read_Folder) or of one file (Browse_File_Read_Entry), then what the panes make of
// each kept record: the LIST pane's rows of the four sort trees, the INFO pane's lines, the pixels
// and the IMAGE pane's thumbnail.
#pragma once
#include <cstdint>

#include "browse_file_tree.h"

struct Brin_Image;

// The harnesses' start: Browser_Setup, then every message formed (tracing at level 5, as the
// programs' -v) and dropped instead of shown, so that a run measures the reading and every
// message text the readers build is still built. 1, or 0 when Browser_Setup failed.
int Browse_Road_Setup(void);

// Halcyra reads at trace mode 0 unless it is started with -v or -t: there the header read takes
// the format the file model's detection found. At the road's mode (-v) a detection that traces
// makes the header read detect the file again. Both roads are the program's: a harness runs read
// once at mode 0 and once at the mode it set up (once only when that is 0), which it is left at;
// the file model and the header read's state are reset after each read.
void Browse_Road_Each_Mode(void (*read)(void* context), void* context);

// What the panes make of a kept record: the INFO lines, and for a record with a size its
// thumbnail in a 160 x 160 box (Browse_Ima_Thumbnail), the pixels freed after.
void Browse_Road_Show(Brin_Image* record);

// The scan of folder (ending in "/") as Halcyra lists it, from a fresh file model, then the
// LIST rows of every sort tree and Browse_Road_Show of every kept record; the number of kept
// files. The model stays built until the next call (Browse_File_Reset frees it).
int32_t Browse_Road_Read_Folder(const char* folder);

// ---- the IMAGE pane's thumbnail ---------------------------------------------------------------

// The thumbnail byte of a grey value: its place between min and max on 0..255, values outside
// the range (padding) clamped to the ends.
uint8_t Browse_Ima_Grey(int32_t value, int32_t min, int32_t max);
// Fills a w x h buffer of 32-bit pixels (first row on top) from the first slice and frame of
// the record, starting at column and row `inset`, grey turned over for MONOCHROME1; the
// record's pixels are read, not freed.
void Browse_Ima_Fill(const Brin_Image* record, uint8_t* buffer, int32_t w, int32_t h, int32_t inset);

// How a thumbnail came out.
enum Browse_Thumbnail : uint8_t {
  BROWSE_THUMBNAIL_MADE = 0,
  BROWSE_THUMBNAIL_NO_PIXELS = 1,  // no pixels could be read
  BROWSE_THUMBNAIL_FLAT = 2,       // every pixel of one value: nothing to scale
};
// The IMAGE pane's step for a record with a size: reads its pixels (a warning pair when the read
// fails), scales them into the buffer (Browse_Ima_Fill) when they span a range, and frees them.
// NO_PIXELS and FLAT leave the buffer as it was, after their error-log pair.
Browse_Thumbnail Browse_Ima_Thumbnail(Brin_Image* record, uint8_t* buffer, int32_t w, int32_t h, int32_t inset);
