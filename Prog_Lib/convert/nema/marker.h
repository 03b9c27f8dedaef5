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
void MakeConsistentFrameSize();
void MakeScanSize();

#endif
