/*
 * Compares two pictures pixel by pixel and keeps a running tally: how many pixels exceed the
 * tolerance, the largest channel gap, and where and in what colours the first one occurred. A
 * caller runs CompareImages, then asks the returned Comparison for its one-line Summary. The
 * optional diff picture is painted in the same pass and is reset before the inputs are read, so it
 * must be a separate object.
 */
#include "image_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tools {

namespace {

std::string Hex(uint32_t argb) {
  char text[16];
  snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(argb));
  return text;
}

}  // namespace

std::string Comparison::Summary() const {
  if (!sameSize) return "the pictures differ in size";
  std::string s = std::to_string(differing) + (differing == 1 ? " pixel differs" : " pixels differ") +
                  " (largest channel difference " + std::to_string(largest) + ")";
  if (firstX >= 0)
    s += ", first at (" + std::to_string(firstX) + ", " + std::to_string(firstY) + "): " + Hex(firstA) +
         " against " + Hex(firstB);
  return s;
}

Comparison CompareImages(const Image& a, const Image& b, int tolerance, Image* diff) {
  Comparison result;
  if (diff != nullptr) {
    diff->width = a.width;
    diff->height = a.height;
    diff->pixels.assign(a.pixels.size(), 0xFF000000u);
  }
  // A size mismatch ends here with the counts still at zero and the diff left opaque black.
  if (a.width != b.width || a.height != b.height) {
    result.sameSize = false;
    return result;
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      uint32_t pa = a.At(x, y), pb = b.At(x, y);
      int worst = 0;
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, abs(static_cast<int>(pa >> shift & 0xFF) - static_cast<int>(pb >> shift & 0xFF)));
      result.largest = std::max(result.largest, worst);
      if (worst > tolerance) {
        if (result.differing++ == 0) {
          result.firstX = x;
          result.firstY = y;
          result.firstA = pa;
          result.firstB = pb;
        }
      }
      if (diff == nullptr) continue;
      uint32_t out;
      if (worst == 0) {
        // The weights add up to 256, so shifting by 8 would keep full brightness; shifting by 10
        // leaves a quarter, and white becomes 63.
        uint32_t grey = ((pa >> 16 & 0xFF) * 77 + (pa >> 8 & 0xFF) * 150 + (pa & 0xFF) * 29) >> 10;
        out = 0xFF000000u | grey << 16 | grey << 8 | grey;
      } else if (worst <= tolerance) {
        out = 0xFF0060FFu;
      } else {
        uint32_t red = static_cast<uint32_t>(std::min(255, 128 + worst));
        out = 0xFF000000u | red << 16;
      }
      diff->At(x, y) = out;
    }
  }
  return result;
}

}  // namespace tools
