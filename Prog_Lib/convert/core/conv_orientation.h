// Orientation of an image record in the patient coordinate system: the row and column
// directions and the slice normal, and the finishing of the record's geometry (axis flips,
// origin at the first pixel, pixel-to-patient matrix and its inverse, scan type).
#pragma once
#include "conv_image.h"
#include "win_types.h"

// The axis codes of g1.orient_row and g1.orient_col: the six unit directions.
enum Axis_Code : uint8_t {
  AXIS_MINUS_X = 1,
  AXIS_PLUS_X = 2,
  AXIS_MINUS_Y = 3,
  AXIS_PLUS_Y = 4,
  AXIS_MINUS_Z = 5,
  AXIS_PLUS_Z = 6,
};

// Result of Image_Orientation.
enum Image_Orientation_Result : int {
  ORIENTATION_GIVEN = 1,    // from the file's vectors or axis codes
  ORIENTATION_GUESSED = 2,  // from the scan type, the normal and the patient's position
};

// Fills the row direction h, the column direction v and the normal d (the record's own
// g1.dir_h, g1.dir_v, g1.dir_d or copies of them). The decisions read the record's fields,
// including its g1.dir_d, whatever vectors are passed. A gantry tilt turns the three about h.
int Image_Orientation(HWND owner, Brin_Image* ima, Vect4* h, Vect4* v, Vect4* d);

// Finishes a record whose header is complete; applied once per record (the axis system and the
// flip flags stay set, so a second call would flip back). Returns 1.
int Image_Header_Orient(HWND owner, Brin_Image* ima);
