// Arbitrary bytes as a PNG file. A file read must hold the pixels its header
// promises, within the limits, and survive our own writing and reading
// again unchanged; a refused one leaves no picture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "png_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tools::Image image;
  std::string error;
  if (!tools::DecodePng(data, size, &image, &error)) {
    if (error.empty() || image.width != 0 || image.height != 0 || !image.pixels.empty()) __builtin_trap();
    return 0;
  }
  if (image.width < 1 || image.height < 1 || image.width > tools::kPngMaxSide || image.height > tools::kPngMaxSide ||
      static_cast<long long>(image.width) * image.height > tools::kPngMaxPixels ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    __builtin_trap();
  if (image.pixels.size() <= 65536) {
    tools::Image again;
    if (!tools::DecodePng(tools::EncodePng(image, true), &again, &error) || again.pixels != image.pixels)
      __builtin_trap();
  }
  return 0;
}
