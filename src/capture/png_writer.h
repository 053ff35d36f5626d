// Host bitmaps a recording reads, written beside the script as PNG files.
#ifndef TESSEL_D3D8_PNG_WRITER_H
#define TESSEL_D3D8_PNG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGBA, rows top first, four bytes a pixel. False when the file cannot
// be made or written completely (a part written is removed).
bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

#endif
