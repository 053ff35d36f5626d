// Reading and writing single pixels of a host pixel buffer in the host's
// layouts, as Windows colour values (0x00BBGGRR).
#ifndef TESSEL_PIXELS_H
#define TESSEL_PIXELS_H

#include "tessel/surface.h"

namespace tessel {

// Layouts, little-endian:
//   15  word: blue bits 0-4, green 5-9, red 10-14, bit 15 unused
//   16  word: blue bits 0-4, green 5-10, red 11-15
//   24  bytes blue, green, red
//   32  bytes blue, green, red, unused
//    8  index into the 256-entry colour table
inline int BytesPerPixel(int depth) { return (depth + 7) / 8; }
bool IsSupportedDepth(int depth);
int MinimumPitch(int width, int depth);

COLORREF ReadPixel(const cSurfaceImplementation& surface, int x, int y);
void WritePixel(cSurfaceImplementation& surface, int x, int y, COLORREF color);

}  // namespace tessel

#endif
