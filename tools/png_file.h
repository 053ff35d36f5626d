// PNG files as 8-bit ARGB images: zlib compresses and inflates (the same
// library in both builds), a small layer of ours handles the chunks, the row
// filters, interlacing and the conversion of every colour type and bit depth.
#ifndef TESSEL_TOOLS_PNG_FILE_H
#define TESSEL_TOOLS_PNG_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Pixels as 0xAARRGGBB words, row by row from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What a PNG read may take: a file of at most kPngMaxFileBytes, a picture of
// at most kPngMaxSide pixels a side and kPngMaxPixels in all (128 MiB of
// pixels). A header over them is refused before anything is allocated.
constexpr int kPngMaxSide = 16384;
constexpr long long kPngMaxPixels = 1LL << 25;
constexpr size_t kPngMaxFileBytes = size_t(128) << 20;

// Writes an 8-bit RGB file, or RGBA when `withAlpha` is set, through a
// temporary file renamed over `path` when complete. False with "PATH:
// reason" when it cannot be written; no partial file stands under `path`.
bool WritePng(const std::string& path, const Image& image, bool withAlpha, std::string* error);

// Encodes into memory; the file writer is this plus a safe write.
std::vector<uint8_t> EncodePng(const Image& image, bool withAlpha);

// Reads any valid PNG: grey, grey with alpha, RGB, RGBA and palette images,
// bit depths 1, 2, 4, 8 and 16 (16-bit samples rounded to 8 bits),
// interlaced or not, with palette transparency or a grey or RGB colour key.
// Pixels without alpha are opaque. False with a reason in `error` for a
// damaged file or one over the limits (`maxSide`, at most kPngMaxSide, may
// narrow them); `image` is left empty then.
bool ReadPng(const std::string& path, Image* image, std::string* error, int maxSide = kPngMaxSide);
bool DecodePng(const uint8_t* data, size_t size, Image* image, std::string* error, int maxSide = kPngMaxSide);
inline bool DecodePng(const std::vector<uint8_t>& file, Image* image, std::string* error) {
  return DecodePng(file.data(), file.size(), image, error);
}

}  // namespace tools

#endif
