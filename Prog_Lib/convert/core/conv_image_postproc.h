// The last step of every pixel read: the fill value, the pixel repairs known for some CT and MR
// equipment, the dimensions of one vendor variant, and the mirror, flip and rotation that
// readers ask for through flag bits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// One switch per vendor repair, each 1 (on).
struct PostProc_Switches_Type {
  uint8_t elscint;
  uint8_t ge_ct_fill;
  uint8_t ge_mr_fill;
  uint8_t yokogawa;
  uint8_t toshiba_fill;
  uint8_t toshiba_ring;
};
extern PostProc_Switches_Type PostProc_Switches;

// Optional process-wide hook, NULL unless set: its result replaces the post-processing's 1.
extern int (*Image_PostProc_Hook)(HWND owner, Brin_Image* ima);

// Every switch on again and no hook (Brin_Convert_Reset).
void Image_PostProc_Reset(void);

// 1 (or the hook's result); 0 when the mirror, flip or rotation could not get its buffer.
int Image_Image_PostProc(HWND owner, Brin_Image* ima);

// How badly rows of factor * x pixels disagree with the rows before them in frame 0: the share
// of compared pixels that differ by more than 10. NaN when no row could be compared; 0.0 when
// the working buffer cannot be had.
float Image_Image_Line_Jump_Ratio(HWND owner, float factor, Brin_Image* ima);

// Applies the mirror (0x1000), flip (0x2000) and rotation (0x4000) of *flags, in that order, to
// buffer, which holds *size bytes and is taken over; the rotation exchanges x and y. Returns the
// buffer that replaces it with *size updated, or NULL after the allocation-failure pair (the
// buffer is then released). Pixels of a kind without a known element size are left as they are.
void* Image_Image_Flip(Brin_Image* ima, void* buffer, size_t* size, uint32_t* flags);
