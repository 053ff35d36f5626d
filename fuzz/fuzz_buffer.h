// Buffers for the fuzz targets: exactly as large as a routine may touch, so
// the address sanitizer catches any read or write past them, with a canary
// in every row's padding that a writer must leave alone.
#ifndef TESSEL_FUZZ_BUFFER_H
#define TESSEL_FUZZ_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

namespace fuzzing {

const uint8_t kCanary = 0xA5;

// Rows of `rowBytes` used bytes, `pitch` apart; the last row ends the buffer.
struct Rows {
  Rows(int rowBytes, int pitch, int height, uint8_t fill)
      : rowBytes(rowBytes),
        pitch(pitch),
        height(height),
        bytes(static_cast<size_t>(height - 1) * pitch + rowBytes, kCanary) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < rowBytes; ++x) bytes[static_cast<size_t>(y) * pitch + x] = fill;
  }
  uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(y) * pitch; }
  // Aborts (a finding) when a byte between the rows was written.
  void CheckPadding() const {
    for (int y = 0; y + 1 < height; ++y)
      for (int x = rowBytes; x < pitch; ++x)
        if (bytes[static_cast<size_t>(y) * pitch + x] != kCanary) std::abort();
  }
  int rowBytes, pitch, height;
  std::vector<uint8_t> bytes;
};

}  // namespace fuzzing

#endif
