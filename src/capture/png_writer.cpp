/*
 * Builds a complete PNG in memory from RGBA pixels and then writes it in one go. The pixels are
 * checked and compressed before the file is opened, so a failure up to there leaves a file already
 * at that path untouched.
 */
#include "capture/png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace {

void PutBigEndian(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, but the CRC covers type and data, so start is taken after the
// length. An empty chunk such as IEND takes 12 bytes.
void PutChunk(std::vector<uint8_t>* out, const char type[4], const uint8_t* data, size_t size) {
  PutBigEndian(out, static_cast<uint32_t>(size));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  if (size > 0) out->insert(out->end(), data, data + size);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out->data() + start, static_cast<uInt>(out->size() - start));
  PutBigEndian(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return false;
  // Each row starts with filter type 0 (none).
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> raw;
  // For a 2 by 3 image a row is 8 bytes and raw holds 27.
  raw.reserve((row + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + y * row, rgba.begin() + (y + 1) * row);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // packedSize goes in as the buffer's capacity and comes out as the bytes used, which is why IDAT
  // takes it and not packed.size().
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(&header, static_cast<uint32_t>(width));
  PutBigEndian(&header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, not interlaced
  PutChunk(&file, "IHDR", header.data(), header.size());
  PutChunk(&file, "IDAT", packed.data(), packedSize);
  PutChunk(&file, "IEND", nullptr, 0);

  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = fwrite(file.data(), 1, file.size(), out) == file.size();
  // The call stands left of the && so that it runs after a failed write too; the same order below
  // closes the file in any case.
  ok = fflush(out) == 0 && ok;
  ok = fclose(out) == 0 && ok;
  if (!ok) remove(path.c_str());
  return ok;
}
