// The word-break layout against a plain statement of its rule, over many
// generated texts, and the number of advances it asks for, which must grow
// with the text's length, not with its square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text_layout.h"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// Advances of a small proportional font: narrow spaces and punctuation,
// wide capitals, a tab of its own width when not expanded.
int Advance(char16_t c) {
  if (c == u' ') return 3;
  if (c == u'\t') return 5;
  if (c == u'.' || c == u',') return 2;
  if (c >= u'A' && c <= u'Z') return 9;
  return 4 + (c % 4);
}

struct Line {
  size_t begin, end;
};

// The break rule read straight: a paragraph's line is everything left when
// it fits; otherwise it ends after the last word whose closing space still
// fits (keeping that space), or, when not even the first word fits, after
// that word. Spaces after a break are skipped. Widths are measured from the
// line's start each time, as the rule says.
std::vector<Line> ReferenceBreaks(const std::u16string& text, int available, int tabWidth, bool expandTabs) {
  auto width = [&](size_t begin, size_t end) {
    int pen = 0;
    for (size_t i = begin; i < end; ++i) {
      if (text[i] == u'\t' && expandTabs)
        pen = tabWidth > 0 ? (pen / tabWidth + 1) * tabWidth : pen;
      else
        pen += Advance(text[i]);
    }
    return pen;
  };
  std::vector<Line> lines;
  size_t i = 0;
  const size_t n = text.size();
  do {
    size_t end = i;
    while (end < n && text[end] != u'\r' && text[end] != u'\n') ++end;
    size_t next = end;
    if (next < n && text[next] == u'\r') ++next;
    if (next < n && text[next] == u'\n' && (next == end || text[end] == u'\r')) ++next;
    if (next == end && next < n) ++next;
    size_t start = i;
    i = next;
    while (true) {
      size_t lineEnd = end;
      if (width(start, end) > available) {
        size_t best = start, firstWordEnd = end;
        for (size_t k = start + 1; k < end; ++k) {
          if (!IsSpace(text[k]) || IsSpace(text[k - 1])) continue;
          if (firstWordEnd == end) firstWordEnd = k;
          if (width(start, k + 1) > available) break;
          best = k;
        }
        lineEnd = best > start ? best + 1 : firstWordEnd;
      }
      lines.push_back({start, lineEnd});
      start = lineEnd;
      while (start < end && IsSpace(text[start])) ++start;
      if (start >= end) break;
    }
  } while (i < n);
  if (n == 0) lines.clear();
  return lines;
}

// Texts of words, runs of spaces, tabs and (when asked for) line ends, now
// and then a word longer than any line.
std::u16string MakeText(std::mt19937* random, size_t length, bool lineEnds = true) {
  std::u16string text;
  std::uniform_int_distribution<int> pick(0, 99);
  while (text.size() < length) {
    const int kind = pick(*random);
    if (kind < 60) {
      const int letters = 1 + pick(*random) % (kind < 3 ? 40 : 9);
      for (int k = 0; k < letters; ++k)
        text += char16_t((pick(*random) % 7 == 0 ? u'A' : u'a') + pick(*random) % 26);
    } else if (kind < 85) {
      text += u' ';
    } else if (kind < 90) {
      text += u"  ";
    } else if (kind < 94) {
      text += u'\t';
    } else if (kind < 96) {
      text += lineEnds ? u"\n" : u" ";
    } else if (kind < 97) {
      text += lineEnds ? u"\r\n" : u" ";
    } else {
      text += u'.';
    }
  }
  return text;
}

TEST(TextLayout, WordBreaksFollowTheRule) {
  std::mt19937 random(20261225);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    const std::u16string text = MakeText(&random, 1 + random() % 300);
    const int width = 1 + int(random() % 160);
    const bool expandTabs = random() % 2 == 0;
    textlayout::Request request;
    request.text = text.c_str();
    request.count = int(text.size());
    request.box = {10, 20, 10 + width, 400};
    request.format = textlayout::kWordBreak | textlayout::kNoPrefix | (expandTabs ? textlayout::kExpandTabs : 0u);
    textlayout::FontMetrics metrics;
    metrics.height = 12;
    metrics.averageCharWidth = 5;
    const textlayout::Result result = textlayout::Layout(request, metrics, Advance);
    const std::vector<Line> expected = ReferenceBreaks(text, width, 8 * metrics.averageCharWidth, expandTabs);
    ASSERT_EQ(result.lines.size(), expected.size()) << "round " << round << " width " << width;
    for (size_t l = 0; l < expected.size(); ++l) {
      // The line's glyphs are its characters, tabs taken out when expanded.
      std::u16string want;
      for (size_t k = expected[l].begin; k < expected[l].end; ++k)
        if (!(expandTabs && text[k] == u'\t')) want += text[k];
      std::u16string got;
      for (const textlayout::PlacedGlyph& g : result.lines[l].glyphs) got += g.character;
      ASSERT_EQ(got, want) << "round " << round << " width " << width << " line " << l;
      EXPECT_EQ(result.lines[l].y, 20 + 12 * int(l));
      ++checked;
    }
  }
  EXPECT_GT(checked, 2000);
}

TEST(TextLayout, AdvancesAskedGrowWithTheLength) {
  std::mt19937 random(7);
  for (size_t length : {2000u, 16000u, 64000u}) {
    // One paragraph: breaking is where the work is.
    const std::u16string text = MakeText(&random, length, false);
    for (int width : {40, 300, 5000}) {
      textlayout::Request request;
      request.text = text.c_str();
      request.count = int(text.size());
      request.box = {0, 0, width, 100};
      request.format = textlayout::kWordBreak;
      textlayout::FontMetrics metrics;
      metrics.height = 12;
      metrics.averageCharWidth = 5;
      size_t asked = 0;
      textlayout::Layout(request, metrics, [&](char16_t c) {
        ++asked;
        return Advance(c);
      });
      // Breaking reads each character at most twice, placing once more.
      EXPECT_LE(asked, 3 * text.size()) << length << " characters, width " << width;
    }
  }
}

TEST(TextLayout, NegativeAdvancesCountAsNone) {
  const std::u16string text = u"ab cd";
  textlayout::Request request;
  request.text = text.c_str();
  request.count = int(text.size());
  request.box = {0, 0, 100, 100};
  request.format = textlayout::kWordBreak | textlayout::kCalcRect;
  textlayout::FontMetrics metrics;
  metrics.height = 10;
  const textlayout::Result result =
      textlayout::Layout(request, metrics, [](char16_t c) { return c == u'b' ? -50 : 6; });
  ASSERT_EQ(result.lines.size(), 1u);
  const std::vector<int> pens = {0, 6, 6, 12, 18};
  ASSERT_EQ(result.lines[0].glyphs.size(), pens.size());
  for (size_t i = 0; i < pens.size(); ++i) EXPECT_EQ(result.lines[0].glyphs[i].x, pens[i]) << i;
  EXPECT_EQ(result.measured.right, 24);
}

}  // namespace
