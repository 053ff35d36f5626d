// A 5 x 7 pixel font for the labels of contact sheets. Labels are made by
// the renderer as host bitmaps and drawn by the module's blits, so they look
// the same in both builds whatever the text drawing of the runtime does.
#ifndef TESSEL_TOOLS_PIXEL_FONT_H
#define TESSEL_TOOLS_PIXEL_FONT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Size of a one-line label at `scale` pixels per font pixel, with a margin
// of one font pixel all round.
int LabelWidth(const std::string& text, int scale);
int LabelHeight(int scale);

// Coverage of the label, 1 where a glyph is, row by row, LabelWidth x
// LabelHeight. Lower case is drawn as upper case; unknown characters as a
// box.
std::vector<uint8_t> LabelMask(const std::string& text, int scale);

}  // namespace tools

#endif
