// Arbitrary bytes as a PNG file. A file read must hold the pixels its header
// promises, within the limits, and survive our own writing and reading
// again unchanged; a refused one leaves no picture.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "png_file.h"

namespace {

// Mutations rarely keep a chunk's checksum right, so inputs of even length
// have theirs put right first: the fuzzer then reaches the chunks, the
// inflation and the rows. Odd lengths keep theirs as they are.
std::vector<uint8_t> WithChecksumsRight(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  size_t p = 8;
  while (p + 12 <= file.size()) {
    uint32_t length = static_cast<uint32_t>(file[p]) << 24 | file[p + 1] << 16 | file[p + 2] << 8 | file[p + 3];
    if (length > file.size() - p - 12) break;
    uint32_t crc = static_cast<uint32_t>(crc32(0, &file[p + 4], length + 4));
    for (int i = 0; i < 4; ++i) file[p + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    p += 12 + static_cast<size_t>(length);
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> fixed;
  if (size % 2 == 0) {
    fixed = WithChecksumsRight(data, size);
    data = fixed.data();
  }
  tools::Image image;
  std::string error;
  if (!tools::DecodePng(data, size, &image, &error)) {
    if (error.empty() || image.width != 0 || image.height != 0 || !image.pixels.empty()) __builtin_trap();
    return 0;
  }
  if (image.width < 1 || image.height < 1 || image.width > tools::kPngMaxSide ||
      image.height > tools::kPngMaxSide ||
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
