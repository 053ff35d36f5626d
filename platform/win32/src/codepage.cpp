// Code-page conversion. The ANSI code page of the Linux build is
// Windows-1252, whose 0x80-0x9F row differs from Latin-1.
#include <windows.h>

namespace {

const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t FromCp1252(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
}

}  // namespace

// Only the ANSI code page is served; a count of -1 includes the terminator.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount) {
  if (multiByte == nullptr || multiByteCount == 0 || wideCount < 0) return 0;
  if (codePage != CP_ACP) return 0;
  int count = multiByteCount < 0 ? static_cast<int>(strlen(multiByte)) + 1 : multiByteCount;
  if (wideCount == 0) return count;
  if (wide == nullptr || wideCount < count) return 0;
  for (int i = 0; i < count; ++i) wide[i] = FromCp1252(static_cast<unsigned char>(multiByte[i]));
  return count;
}
