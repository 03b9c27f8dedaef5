// JPEG codec: markers, restart handling and marker segments.
#ifndef BRIN_JPEG_MARKER_H
#define BRIN_JPEG_MARKER_H

#include "jpeg_internal.h"

// Markers and segments (marker).
int ScreenMarker();
int DoMarker();
int ReadMarkers();
int ReadMarkersAfter();
int PeekMarker();
int ReadResync();
void Resync();
// A scan that ends while a resynchronisation skips its intervals leaves their data in the stream:
// passed over up to the marker after the scan, which the frame loop reads.
void PassSkippedData();
void MakeConsistentFrameSize();
void MakeScanSize();
// The input bound of the frame. Every valid stream spends, on each component the frame
// declares, 2 bits a DCT block or 1 bit a lossless sample: whether the input holds that for the
// frame's first `lines` lines (its Y, or the lines decoded while a DNL is awaited), beside what
// the stream's earlier frames spent, which becomes the bound of the buffers. False after the
// refusal "Image too large to be read" in routine.
bool FrameFitsInput(const char* routine, long long lines);

#endif
