// Line breaking and placement of DrawText-formatted text.
#include "text_layout.h"

#include <algorithm>
#include <cstdint>

namespace textlayout {

namespace {

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// Text with prefixes taken out: "&x" is x (underlined in GDI, which the
// layout does not draw), "&&" a single ampersand.
std::vector<char16_t> Visible(const char16_t* text, int count, bool prefixes) {
  std::vector<char16_t> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (prefixes && text[i] == u'&') {
      if (i + 1 < count && text[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

int Held(int64_t v) { return int(std::max<int64_t>(-(1 << 27), std::min<int64_t>(1 << 27, v))); }

class LineBuilder {
 public:
  LineBuilder(const std::function<int(char16_t)>& advance, int tabWidth, bool expandTabs)
      : advance_(advance), tabWidth_(tabWidth), expandTabs_(expandTabs) {}

  // The pen after character c, placed at `pen`. An expanded tab moves to the
  // next stop; a negative advance counts as none, so that the pen never
  // goes back and the first word end that passes the edge ends the search
  // for a break. The pen is held to GDI's 27-bit range.
  int Advance(int pen, char16_t c) const {
    if (c == u'\t' && expandTabs_) return tabWidth_ > 0 ? Held(int64_t(pen / tabWidth_ + 1) * tabWidth_) : pen;
    return Held(int64_t(pen) + std::max(0, advance_(c)));
  }

  // Pen positions of text[begin, end) laid out from 0; the width is where
  // the pen ends.
  int Place(const std::vector<char16_t>& text, size_t begin, size_t end, std::vector<PlacedGlyph>* out) const {
    int pen = 0;
    for (size_t i = begin; i < end; ++i) {
      const char16_t c = text[i];
      if (out && !(c == u'\t' && expandTabs_)) out->push_back({c, pen});
      pen = Advance(pen, c);
    }
    return pen;
  }

 private:
  const std::function<int(char16_t)>& advance_;
  int tabWidth_;
  bool expandTabs_;
};

}  // namespace

// GDI works in 27-bit coordinates; rectangles, margins and tab lengths are
// held to that range, so that no sum of them can overflow.
namespace {
const int kCoordinateLimit = 1 << 27;

int Clamped(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

Request WithinRange(const Request& in) {
  Request r = in;
  for (int* v : {&r.box.left, &r.box.top, &r.box.right, &r.box.bottom})
    *v = Clamped(*v, -kCoordinateLimit, kCoordinateLimit);
  r.leftMargin = Clamped(r.leftMargin, -kCoordinateLimit, kCoordinateLimit);
  r.rightMargin = Clamped(r.rightMargin, -kCoordinateLimit, kCoordinateLimit);
  r.tabLength = Clamped(r.tabLength, 0, 4096);
  return r;
}
}  // namespace

Result Layout(const Request& unbounded, const FontMetrics& metrics, const std::function<int(char16_t)>& advance) {
  const Request request = WithinRange(unbounded);
  Result result;
  result.measured = request.box;
  int count = request.count;
  if (request.text == nullptr) count = 0;
  if (count < 0) {
    count = 0;
    while (request.text[count] != 0) ++count;
  }
  const unsigned format = request.format;
  const std::vector<char16_t> text = Visible(request.text, count, !(format & kNoPrefix));

  // Tab stops are eight average characters apart unless DT_TABSTOP asks
  // for the caller's length.
  int tabLength = 8;
  if ((format & kTabStop) && request.tabLength > 0) tabLength = request.tabLength;
  const LineBuilder builder(advance, tabLength * metrics.averageCharWidth, (format & kExpandTabs) != 0);
  const int lineHeight = metrics.height + ((format & kExternalLeading) ? metrics.externalLeading : 0);
  const int left = request.box.left + request.leftMargin;
  const int right = request.box.right - request.rightMargin;
  const int available = right - left;

  // Split into lines: at line ends unless single-line, and between words
  // where a word would pass the right edge. A word wider than the whole
  // line stays whole.
  struct Span {
    size_t begin, end;
  };
  std::vector<Span> spans;
  size_t i = 0;
  const size_t n = text.size();
  do {
    size_t begin = i, end = i;
    if (format & kSingleLine) {
      end = n;
      i = n;
    } else {
      while (end < n && !IsLineEnd(text[end])) ++end;
      size_t next = end;
      if (next < n && text[next] == u'\r') ++next;
      if (next < n && text[next] == u'\n' && (next == end || text[end] == u'\r')) ++next;
      if (next == end && next < n) ++next;
      i = next;
    }
    if ((format & kWordBreak) && !(format & kSingleLine)) {
      // Break [begin, end) after the last word that fits. One pass from the
      // line's start finds it: the pen only moves on, so the search stops
      // at the first word end past the edge, and what it read beyond the
      // break is the one word that starts the next line (the whole layout
      // reads each character at most twice).
      size_t start = begin;
      while (true) {
        size_t best = start, firstWordEnd = end;
        bool overflow = false;
        int pen = 0;
        for (size_t k = start; k < end; ++k) {
          pen = builder.Advance(pen, text[k]);  // the pen after text[start, k]
          if (k == start || !IsSpace(text[k]) || IsSpace(text[k - 1])) continue;
          if (firstWordEnd == end) firstWordEnd = k;
          // The space that ends the word must fit too.
          if (pen > available) {
            overflow = true;
            break;
          }
          best = k;
        }
        // A line broken after a word that fits keeps the one space it broke
        // at, as GDI measures it; an overlong word stands alone.
        const size_t lineEnd = overflow || pen > available ? (best > start ? best + 1 : firstWordEnd) : end;
        spans.push_back({start, lineEnd});
        start = lineEnd;
        while (start < end && IsSpace(text[start])) ++start;
        if (start >= end) break;
      }
    } else {
      spans.push_back({begin, end});
    }
  } while (i < n);

  int y = request.box.top;
  const int blockHeight = static_cast<int>(spans.size()) * lineHeight;
  if (format & kSingleLine) {
    // Half the box less half the line, each halved on its own, as Wine's
    // GDI measures it: in a box of even height a line of odd height sits a
    // pixel lower than halving the difference would put it.
    if (format & kVCenter)
      y = request.box.top + (request.box.bottom - request.box.top) / 2 - blockHeight / 2;
    else if (format & kBottom)
      y = request.box.bottom - blockHeight;
  }
  int widest = 0;
  if (n == 0) spans.clear();
  for (const Span& span : spans) {
    Line line;
    line.width = builder.Place(text, span.begin, span.end, &line.glyphs);
    if (format & kCenter)
      line.x = left + (available - line.width) / 2;
    else if (format & kRight)
      line.x = right - line.width;
    else
      line.x = left;
    line.y = y;
    for (PlacedGlyph& g : line.glyphs) g.x += line.x;
    widest = std::max(widest, line.width);
    y += lineHeight;
    result.lines.push_back(std::move(line));
  }
  result.height = y - request.box.top;
  if (format & kCalcRect) {
    result.measured.right = request.box.left + request.leftMargin + widest + request.rightMargin;
    result.measured.bottom = y;
  }
  return result;
}

}  // namespace textlayout
