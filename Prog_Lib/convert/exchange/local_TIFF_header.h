// The TIFF family's tag reader: the tags of the first image directory into the record, their
// dump, and the hand-over of the DEFF and DSR private records to their mappings.
#pragma once
#include "conv_image.h"
#include "local_TIFF_private.h"
#include "win_types.h"

// Reads the tags of the open TIFF file hung on ima->g2.storage (a Brin_TIFF of kind
// STORAGE_TIFF): size, pixel description, position and spacing in millimetres, patient name,
// first comment, maker, model, image date and time; prints every tag the directory holds at
// Header_Dump_Level; runs the DSR mapping, then the DEFF mapping; lets the tags decide the
// pixel description last. descriptor is not used. 1, or 0 after an allocation failure (or
// when ima holds no TIFF handle).
int TIFF_Read_Header_2(HWND owner, int descriptor, Brin_Image* ima);

// The mappings of the private records onto the record. 1.
int TIFF_Read_DSR(HWND owner, Brin_Image* ima, DSR_Record* dsr);
int TIFF_Read_DEFF(HWND owner, Brin_Image* ima, DEFF_Record* deff);
