// Text layout benchmark: word-broken layout of one paragraph of 2,000,
// 16,000 and 64,000 characters, side by side in one run with the same text
// laid out on a single line (one pass over the characters, no breaking: the
// floor a linear layout approaches). Both go through the layout itself and
// through the Linux GDI's DrawTextExW measuring (FreeType advances, cached
// per font). Reports milliseconds per call, microseconds per thousand
// characters and the ratio of the two; a linear layout keeps the ratio flat
// as the text grows, a quadratic one multiplies it.
//
//   text_layout_bench [--iterations N]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text_layout.h"

namespace {

// Words of 1 to 9 letters between single spaces, as prose is.
std::u16string Paragraph(size_t length) {
  std::u16string text;
  unsigned seed = 12345;
  while (text.size() < length) {
    seed = seed * 1103515245u + 12345u;
    const int letters = 1 + int((seed >> 16) % 9);
    for (int k = 0; k < letters && text.size() < length; ++k) text += char16_t(u'a' + (seed >> (k + 3)) % 26);
    if (text.size() < length) text += u' ';
  }
  return text;
}

int TableAdvance(char16_t c) { return c == u' ' ? 4 : 6 + (c % 5); }

// Best time of `iterations` rounds after one warm-up, in milliseconds. Each
// round runs every contender once, so that both meet the same conditions
// of a shared machine.
template <class A, class B>
void Best(int iterations, A&& a, B&& b, double* bestA, double* bestB) {
  a();
  b();
  *bestA = *bestB = 1e30;
  for (int i = 0; i < iterations; ++i) {
    auto time = [](auto& run) {
      const auto start = std::chrono::steady_clock::now();
      run();
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    *bestA = std::min(*bestA, time(a));
    *bestB = std::min(*bestB, time(b));
  }
}

void Row(const char* path, size_t length, double wordBreak, double singleLine, int lines) {
  const double k = double(length) / 1000.0;
  printf("%-10s %7zu %6d %12.3f %12.3f %10.1f %10.1f %8.2f\n", path, length, lines, wordBreak, singleLine,
         wordBreak * 1000.0 / k, singleLine * 1000.0 / k, wordBreak / singleLine);
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 5;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::max(1, atoi(argv[++i]));
    } else {
      fprintf(stderr, "usage: text_layout_bench [--iterations N]\n");
      return 1;
    }
  }
  HDC dc = GetDC(nullptr);
  LOGFONTA logFont;
  memset(&logFont, 0, sizeof logFont);
  logFont.lfHeight = -14;
  strcpy(logFont.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirectA(&logFont);
  if (dc == nullptr || font == nullptr) {
    fprintf(stderr, "text_layout_bench: no device context or font\n");
    return 1;
  }
  HGDIOBJ previous = SelectObject(dc, font);

  printf("%-10s %7s %6s %12s %12s %10s %10s %8s\n", "path", "chars", "lines", "wordbrk ms", "1-line ms",
         "wb us/kch", "1l us/kch", "ratio");
  for (size_t length : {2000u, 16000u, 64000u}) {
    const std::u16string text = Paragraph(length);
    textlayout::FontMetrics metrics;
    metrics.height = 16;
    metrics.averageCharWidth = 7;
    textlayout::Request request;
    request.text = text.c_str();
    request.count = int(text.size());
    request.box = {0, 0, 300, 100};
    int lines = 0;
    double wordBreak = 0, singleLine = 0;
    Best(
        iterations,
        [&] {
          request.format = textlayout::kWordBreak | textlayout::kCalcRect;
          lines = int(textlayout::Layout(request, metrics, TableAdvance).lines.size());
        },
        [&] {
          request.format = textlayout::kSingleLine | textlayout::kCalcRect;
          textlayout::Layout(request, metrics, TableAdvance);
        },
        &wordBreak, &singleLine);
    Row("layout", length, wordBreak, singleLine, lines);

    std::vector<WCHAR> wide(text.begin(), text.end());
    wide.push_back(0);
    int height = 0;
    Best(
        iterations,
        [&] {
          RECT rect = {0, 0, 300, 100};
          height = DrawTextExW(dc, wide.data(), -1, &rect, DT_WORDBREAK | DT_CALCRECT, nullptr);
        },
        [&] {
          RECT rect = {0, 0, 300, 100};
          DrawTextExW(dc, wide.data(), -1, &rect, DT_SINGLELINE | DT_CALCRECT, nullptr);
        },
        &wordBreak, &singleLine);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    Row("gdi", length, wordBreak, singleLine, tm.tmHeight > 0 ? height / tm.tmHeight : 0);
  }
  SelectObject(dc, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return 0;
}
