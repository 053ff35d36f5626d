// Comparing two pictures under a tolerance, with a diff picture that shows
// where they part.
#ifndef TESSEL_TOOLS_IMAGE_COMPARE_H
#define TESSEL_TOOLS_IMAGE_COMPARE_H

#include <string>

#include "png_file.h"

namespace tools {

struct Comparison {
  bool sameSize = true;
  long differing = 0;  // pixels with a channel difference above the tolerance
  int largest = 0;     // the largest channel difference anywhere (0 to 255)
  int firstX = -1;     // the first differing pixel, row by row; -1 when none
  int firstY = -1;
  uint32_t firstA = 0;  // its colours in the two pictures
  uint32_t firstB = 0;

  // The pictures agree when at most `allowed` pixels differ.
  bool Agrees(long allowed) const { return sameSize && differing <= allowed; }
  // One line: "N pixels differ (largest channel difference D), first at (x, y): #.. against #..".
  std::string Summary() const;
};

// Compares colour and alpha channels. `diff`, when given, receives a picture
// of the first's size: agreeing pixels as a dim grey copy of the first,
// pixels that differ within the tolerance in blue, beyond it in red (brighter
// for larger differences).
Comparison CompareImages(const Image& a, const Image& b, int tolerance, Image* diff);

}  // namespace tools

#endif
