// Lays out text the way DrawText formats it: lines split at line ends or
// broken between words, tabs expanded, prefixes removed, each line placed
// by the horizontal alignment and the block by the vertical one. Knows
// nothing of fonts beyond what the caller passes.
#ifndef TESSEL_TEXT_LAYOUT_H
#define TESSEL_TEXT_LAYOUT_H

#include <functional>
#include <vector>

namespace textlayout {

// The DT_ flags the layout reads, with their Win32 values.
enum : unsigned {
  kCenter = 0x1,
  kRight = 0x2,
  kVCenter = 0x4,
  kBottom = 0x8,
  kWordBreak = 0x10,
  kSingleLine = 0x20,
  kExpandTabs = 0x40,
  kTabStop = 0x80,
  kNoClip = 0x100,
  kExternalLeading = 0x200,
  kCalcRect = 0x400,
  kNoPrefix = 0x800,
};

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct FontMetrics {
  int height = 0;            // one line, ascent plus descent
  int externalLeading = 0;   // added per line with kExternalLeading
  int averageCharWidth = 0;  // the unit of tab lengths
};

struct Request {
  const char16_t* text = nullptr;
  int count = -1;  // -1: up to the terminator
  Box box;
  unsigned format = 0;
  int tabLength = 0;  // in average character widths, read with kTabStop; 0 for the default 8
  int leftMargin = 0;
  int rightMargin = 0;
};

struct PlacedGlyph {
  char16_t character;
  int x;  // pen position in the box's coordinates
};

struct Line {
  std::vector<PlacedGlyph> glyphs;
  int x = 0, y = 0;  // top-left of the line
  int width = 0;
};

struct Result {
  std::vector<Line> lines;
  int height = 0;  // what DrawText answers
  Box measured;    // the box DT_CALCRECT writes back
};

// `advance` gives the pen advance of one character in pixels.
Result Layout(const Request& request, const FontMetrics& metrics, const std::function<int(char16_t)>& advance);

}  // namespace textlayout

#endif
