// GDI fonts and text measuring: logical fonts matched to faces through
// fontconfig, metrics and glyph bitmaps from FreeType, and DrawTextExW
// through the layout the D3DX8 font draws with, so measured and drawn text
// agree. Metrics follow GDI's: the cell is the face's Windows ascent plus
// descent, and a positive height asks for that cell, a negative one for the
// em.
#include <windows.h>

#include "win32_controls.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>

#include "text_layout.h"

// Everything but logFont is derived from it on first use and then kept. The cached advances are
// valid for the one pixel size set on the face, so neither logFont nor that size may change once
// the font is realized.
struct HFONT__ {
  LOGFONTA logFont;
  FT_Face face = nullptr;  // opened on first use
  TEXTMETRICW metrics{};
  std::unordered_map<char16_t, int> advances;
};

// The context borrows its font and does not own it. DeleteObject therefore has to clear the
// pointer in each live context before it frees a font.
struct HDC__ {
  HFONT selected = nullptr;  // null: the stock font
};

namespace {

// SelectedFont copies this name, terminator included, into lfFaceName, so it must fit in
// LF_FACESIZE bytes.
const char kFallbackFamily[] = "DejaVu Sans";
// Opened directly when fontconfig finds nothing or its file cannot be loaded. If this fails as
// well, the font stays unrealized and the measuring calls report failure.
const char kFallbackFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType objects are not thread-safe; every call below holds this lock.
std::mutex gFontLock;
FT_Library gLibrary = nullptr;
// The registry of live fonts. Handles are looked up here by address before they are dereferenced,
// so an unregistered pointer ends in a failure result. The stock font is kept out, which hides it
// from the live count and makes DeleteObject refuse it.
std::set<HFONT> gFonts;
std::set<HDC> gDeviceContexts;
HFONT__* gStockFont = nullptr;
BOOL gFontSmoothing = TRUE;
LOGFONTA gLastCreated{};

bool IsLiveFont(HFONT font) { return font != nullptr && (gFonts.count(font) != 0 || font == gStockFont); }
bool IsLiveDc(HDC dc) { return dc != nullptr && gDeviceContexts.count(dc) != 0; }

// The face file fontconfig picks for a logical font, or empty.
std::string MatchFace(const LOGFONTA& logFont, int* index) {
  std::string file;
  if (!FcInit()) return file;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return file;
  char family[LF_FACESIZE + 1];
  // The name may occupy all 32 bytes without a terminator, so it is copied into a buffer one byte
  // longer and terminated there.
  memcpy(family, logFont.lfFaceName, LF_FACESIZE);
  family[LF_FACESIZE] = 0;
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(family[0] != 0 ? family : kFallbackFamily));
  // A second family is a weaker preference: it applies when the requested one is not installed.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFallbackFamily));
  // The weight is reduced to two classes split at 600, so 500 asks for a regular face and 700 for
  // a bold one.
  FcPatternAddInteger(pattern, FC_WEIGHT, logFont.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, logFont.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Fontconfig expects both substitutions before FcFontMatch; they apply the configured aliases
  // and fill in the properties left unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match != nullptr) {
    FcChar8* path = nullptr;
    // The path belongs to the match pattern, so it is copied into the string before that pattern
    // is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
      file = reinterpret_cast<const char*>(path);
    // A font collection holds several faces in one file, and the index tells FT_New_Face which one
    // was matched.
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

// Converts font design units to pixels, rounding to nearest: 1901 units at 16 pixels per em of
// 2048 units give 14.85, so 15.
long Scale(long fontUnits, int ppem, int unitsPerEm) {
  return std::lround(static_cast<double>(fontUnits) * ppem / unitsPerEm);
}

// Opens the face and fixes the metrics, once per font.
bool Realize(HFONT font) {
  // The face is stored as the last step below, so a non-null face means that the metrics are
  // complete too. After a failure it stays null and the next use tries again.
  if (font->face != nullptr) return true;
  if (gLibrary == nullptr && FT_Init_FreeType(&gLibrary) != 0) {
    gLibrary = nullptr;
    return false;
  }
  int index = 0;
  std::string file = MatchFace(font->logFont, &index);
  FT_Face face = nullptr;
  if (file.empty() || FT_New_Face(gLibrary, file.c_str(), index, &face) != 0) {
    face = nullptr;
    if (FT_New_Face(gLibrary, kFallbackFile, 0, &face) != 0) return false;
  }
  // FreeType reports 0 units per em for faces that are not scalable; the substitute keeps the
  // divisions below defined.
  const int unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // The OS/2 table stores the descent as a positive distance while FreeType's descender is
  // normally negative, hence the minus sign in the fallback.
  long winAscent = os2 ? os2->usWinAscent : face->ascender;
  long winDescent = os2 ? os2->usWinDescent : -face->descender;
  // The sum is a divisor below, so an empty cell is replaced by one exactly as tall as the em.
  if (winAscent + winDescent <= 0) {
    winAscent = unitsPerEm;
    winDescent = 0;
  }
  LONG height = font->logFont.lfHeight;
  if (height == 0) height = 16;
  int ppem;
  if (height < 0) {
    // In 64 bits: the most negative height has no positive LONG.
    ppem = static_cast<int>(std::min<long long>(-static_cast<long long>(height), 2048));
  } else {
    // Solves for the em size whose cell has the requested height. With 2048 units per em and a
    // cell of 1901 + 483 units, a height of 16 gives 13.7, so 14 pixels per em; ascent and descent
    // then scale to 13 and 3, which is 16 again.
    ppem = static_cast<int>(std::lround(static_cast<double>(height) * unitsPerEm / (winAscent + winDescent)));
  }
  if (ppem < 1) ppem = 1;
  if (ppem > 2048) ppem = 2048;
  // The font does not own the face yet, so a failure has to close it here.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) {
    FT_Done_Face(face);
    return false;
  }
  TEXTMETRICW& tm = font->metrics;
  tm.tmAscent = Scale(winAscent, ppem, unitsPerEm);
  tm.tmDescent = Scale(winDescent, ppem, unitsPerEm);
  // Summed from the rounded parts instead of scaled on its own, so that ascent and descent always
  // fill the cell exactly.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = tm.tmHeight - ppem;
  long lineGap = 0;
  // The Windows cell may already cover part of the line gap, so the amount by which it exceeds the
  // hhea cell is taken off. With a gap of 200, a Windows cell of 2400 and an hhea cell of 2300
  // units, 100 units remain; a negative rest becomes 0.
  if (hhea != nullptr) lineGap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
  tm.tmExternalLeading = lineGap > 0 ? Scale(lineGap, ppem, unitsPerEm) : 0;
  tm.tmAveCharWidth = os2 && os2->xAvgCharWidth > 0 ? Scale(os2->xAvgCharWidth, ppem, unitsPerEm) : (ppem + 1) / 2;
  if (tm.tmAveCharWidth < 1) tm.tmAveCharWidth = 1;
  tm.tmMaxCharWidth = Scale(face->bbox.xMax - face->bbox.xMin, ppem, unitsPerEm);
  // Weight, italic, underline, pitch and character set repeat the request and do not describe the
  // face that was matched.
  tm.tmWeight = font->logFont.lfWeight != 0 ? font->logFont.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font->logFont.lfItalic;
  tm.tmUnderlined = font->logFont.lfUnderline;
  tm.tmStruckOut = font->logFont.lfStrikeOut;
  tm.tmPitchAndFamily = font->logFont.lfPitchAndFamily;
  tm.tmCharSet = font->logFont.lfCharSet;
  font->face = face;
  return true;
}

// Hinted glyphs advance by whole pixels, as GDI's do.
bool LoadGlyph(HFONT font, char16_t character, FT_Int32 flags) {
  // The result lands in the face's single glyph slot and lasts until the next load, so callers
  // read it before loading another character.
  return FT_Load_Char(font->face, character, flags) == 0;
}

int Advance(HFONT font, char16_t character) {
  auto found = font->advances.find(character);
  if (found != font->advances.end()) return found->second;
  int advance = 0;
  if (LoadGlyph(font, character, FT_LOAD_DEFAULT))
    advance = static_cast<int>((font->face->glyph->advance.x + 32) >> 6);
  // A failed load is cached as 0 as well, so a bad character costs one attempt per font.
  font->advances.emplace(character, advance);
  return advance;
}

// The caller holds the lock and has checked dc. The answer is a realized font, or null when no
// face can be opened.
HFONT SelectedFont(HDC dc) {
  HFONT font = dc->selected;
  if (font == nullptr) {
    if (gStockFont == nullptr) {
      gStockFont = new (std::nothrow) HFONT__;
      if (gStockFont == nullptr) return nullptr;
      // logFont has no default initializer, so it must be cleared before the single fields are
      // set.
      memset(&gStockFont->logFont, 0, sizeof gStockFont->logFont);
      gStockFont->logFont.lfHeight = 16;
      gStockFont->logFont.lfWeight = FW_NORMAL;
      memcpy(gStockFont->logFont.lfFaceName, kFallbackFamily, sizeof kFallbackFamily);
    }
    font = gStockFont;
  }
  return Realize(font) ? font : nullptr;
}

}  // namespace

// Just records the request. The face is opened by the first call that measures with the font, so a
// font that cannot be opened shows up there and not here.
HFONT WINAPI CreateFontIndirectA(CONST LOGFONTA* logFont) {
  if (logFont == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gFontLock);
  HFONT font = new (std::nothrow) HFONT__;
  if (font == nullptr) return nullptr;
  font->logFont = *logFont;
  gLastCreated = *logFont;
  // The insertion may run out of memory. The exception is turned into a null handle, since callers
  // of this C interface expect a result and not a throw.
  try {
    gFonts.insert(font);
  } catch (...) {
    delete font;
    return nullptr;
  }
  return font;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(gFontLock);
  HFONT font = static_cast<HFONT>(object);
  // Erasing doubles as the validity check and comes before the first dereference; a second delete
  // of the same handle finds nothing and answers FALSE.
  if (font == nullptr || gFonts.erase(font) == 0) return FALSE;
  // A font still selected into a context is given up there, as GDI would
  // refuse to use it further.
  for (HDC dc : gDeviceContexts)
    if (dc->selected == font) dc->selected = nullptr;
  if (font->face != nullptr) FT_Done_Face(font->face);
  delete font;
  return TRUE;
}

int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer) {
  std::lock_guard<std::mutex> lock(gFontLock);
  HFONT font = static_cast<HFONT>(object);
  if (!IsLiveFont(font)) return 0;
  if (buffer == nullptr) return static_cast<int>(sizeof(LOGFONTA));
  if (size <= 0) return 0;
  // A short buffer receives the leading bytes of the structure. What is copied is the logical font
  // as requested, not the face chosen for it.
  int copied = size < static_cast<int>(sizeof(LOGFONTA)) ? size : static_cast<int>(sizeof(LOGFONTA));
  memcpy(buffer, &font->logFont, static_cast<size_t>(copied));
  return copied;
}

// The window is ignored and each call creates a new context with the stock font, so each needs its
// own ReleaseDC.
HDC WINAPI GetDC(HWND) {
  std::lock_guard<std::mutex> lock(gFontLock);
  HDC dc = new (std::nothrow) HDC__;
  if (dc == nullptr) return nullptr;
  try {
    gDeviceContexts.insert(dc);
  } catch (...) {
    delete dc;
    return nullptr;
  }
  return dc;
}

int WINAPI ReleaseDC(HWND, HDC dc) {
  std::lock_guard<std::mutex> lock(gFontLock);
  if (dc == nullptr || gDeviceContexts.erase(dc) == 0) return 0;
  // The selected font is left alone; it still has to be deleted by whoever created it.
  delete dc;
  return 1;
}

// Answers the previous font; selecting the stock font back (the null of the
// first answer included) restores the context's default.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(gFontLock);
  HFONT font = static_cast<HFONT>(object);
  if (!IsLiveDc(dc)) return nullptr;
  if (font != nullptr && !IsLiveFont(font)) return nullptr;
  HFONT previous = dc->selected;
  if (previous == nullptr) {
    // The returned font is ignored on purpose: even if no face can be opened, gStockFont now
    // exists and can be handed out as the previous object.
    SelectedFont(dc);  // makes the stock font exist
    previous = gStockFont;
  }
  // The stock font is stored as null, so the default has one representation. On a new context,
  // selecting font F answers the stock font, and selecting that back answers F and stores null.
  dc->selected = font == gStockFont ? nullptr : font;
  return previous;
}

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  std::lock_guard<std::mutex> lock(gFontLock);
  if (!IsLiveDc(dc) || metrics == nullptr) return FALSE;
  HFONT font = SelectedFont(dc);
  if (font == nullptr) return FALSE;
  *metrics = font->metrics;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  std::lock_guard<std::mutex> lock(gFontLock);
  if (!IsLiveDc(dc) || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  HFONT font = SelectedFont(dc);
  if (font == nullptr) return FALSE;
  long width = 0;
  // The width is the plain sum of the advances, without kerning or any treatment of tabs and line
  // breaks. DrawTextExW uses the same Advance, which keeps the two consistent.
  for (int i = 0; i < count; ++i) width += Advance(font, text[i]);
  size->cx = width;
  size->cy = font->metrics.tmHeight;
  return TRUE;
}

namespace {

// The gray formats and the levels their coverage runs over (0 .. levels - 1).
int GrayLevels(UINT format) {
  // The counts are those of 2x2, 4x4 and 8x8 subpixels plus the empty state. 0 marks a format that
  // is not gray, which the caller refuses unless it is GGO_METRICS.
  switch (format) {
    case GGO_GRAY2_BITMAP: return 5;
    case GGO_GRAY4_BITMAP: return 17;
    case GGO_GRAY8_BITMAP: return 65;
    default: return 0;
  }
}

}  // namespace

// Only the unrotated forms: the metrics, and gray coverage with rows padded
// to 32 bits, as GDI returns them. As in Wine's GDI, the reference the
// pictures are compared with, a glyph's box is first cut to the font's
// ascent and descent (a mark above the ascent or a descender below the
// descent loses those rows), and FreeType's 256 levels become GDI's by
// truncation, v * levels / 256.
DWORD WINAPI GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferSize,
                              LPVOID buffer, CONST MAT2* matrix) {
  std::lock_guard<std::mutex> lock(gFontLock);
  if (!IsLiveDc(dc) || metrics == nullptr || matrix == nullptr || character > 0xFFFF) return GDI_ERROR;
  const int levels = GrayLevels(format);
  if (format != GGO_METRICS && levels == 0) return GDI_ERROR;
  HFONT font = SelectedFont(dc);
  if (font == nullptr) return GDI_ERROR;
  if (!LoadGlyph(font, static_cast<char16_t>(character), FT_LOAD_DEFAULT)) return GDI_ERROR;
  FT_GlyphSlot slot = font->face->glyph;
  const short advance = static_cast<short>((slot->advance.x + 32) >> 6);
  // Rendered even for GGO_METRICS, because the black box is taken from the finished bitmap.
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return GDI_ERROR;
  const FT_Bitmap& bitmap = slot->bitmap;
  const long ascent = font->metrics.tmAscent, descent = font->metrics.tmDescent;
  // Heights are measured upwards from the baseline. A bitmap with top 15 and 20 rows in a font of
  // ascent 13 and descent 3 is cut to top 13 and bottom -3: 16 rows remain and 2 are skipped.
  const long top = std::min<long>(slot->bitmap_top, ascent);
  const long bottom =
      std::max<long>(static_cast<long>(slot->bitmap_top) - static_cast<long>(bitmap.rows), -descent);
  const UINT skipped = static_cast<UINT>(slot->bitmap_top - top);  // rows cut above the ascent
  // A blank glyph, or one lying wholly outside the cell, gets width 0 here. That also keeps the
  // unsigned row count from being computed out of a negative difference.
  const UINT width = bitmap.width > 0 && top > bottom ? bitmap.width : 0;
  const UINT rows = width > 0 ? static_cast<UINT>(top - bottom) : 0;
  // An empty glyph such as a space reports a 1 x 1 box, yet the bitmap formats return 0 bytes for
  // it below.
  metrics->gmBlackBoxX = width > 0 ? width : 1;
  metrics->gmBlackBoxY = rows > 0 ? rows : 1;
  metrics->gmptGlyphOrigin.x = slot->bitmap_left;
  metrics->gmptGlyphOrigin.y = width > 0 ? top : 0;
  metrics->gmCellIncX = advance;
  metrics->gmCellIncY = 0;
  if (format == GGO_METRICS) return 1;
  if (width == 0 || rows == 0) return 0;
  // Rounds up to a multiple of four: a width of 10 gives a pitch of 12, and 16 such rows need 192
  // bytes.
  const DWORD pitch = (width + 3) & ~3u;
  const DWORD needed = pitch * rows;
  if (buffer == nullptr || bufferSize == 0) return needed;
  if (bufferSize < needed) return GDI_ERROR;
  BYTE* out = static_cast<BYTE*>(buffer);
  memset(out, 0, needed);
  for (UINT y = 0; y < rows; ++y) {
    // FreeType's pitch differs from the output's and may be negative, so the offset is computed in
    // signed arithmetic.
    const unsigned char* row = bitmap.buffer + static_cast<long>(y + skipped) * bitmap.pitch;
    // Full coverage reaches the top level without exceeding it: 255 * 65 / 256 is 64, and with 5
    // levels 255 * 5 / 256 is 4.
    for (UINT x = 0; x < width; ++x) out[y * pitch + x] = static_cast<BYTE>(row[x] * levels / 256);
  }
  return needed;
}

int WINAPI DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  std::lock_guard<std::mutex> lock(gFontLock);
  if (!IsLiveDc(dc) || rect == nullptr || (text == nullptr && count != 0)) return 0;
  if (params != nullptr && params->cbSize != sizeof(DRAWTEXTPARAMS)) return 0;
  HFONT font = SelectedFont(dc);
  if (font == nullptr) return 0;
  textlayout::Request request;
  request.text = text;
  request.count = count;
  request.box = {rect->left, rect->top, rect->right, rect->bottom};
  request.format = format;
  if (params != nullptr) {
    request.tabLength = params->iTabLength;
    request.leftMargin = params->iLeftMargin;
    request.rightMargin = params->iRightMargin;
  }
  textlayout::FontMetrics metrics;
  metrics.height = font->metrics.tmHeight;
  metrics.externalLeading = font->metrics.tmExternalLeading;
  metrics.averageCharWidth = font->metrics.tmAveCharWidth;
  textlayout::Result result;
  try {
    // The lock is already held and is not recursive, so the callback uses the internal Advance;
    // calling an exported measuring function from here would deadlock.
    result = textlayout::Layout(request, metrics, [font](char16_t c) { return Advance(font, c); });
  } catch (...) {
    return 0;
  }
  if (params != nullptr) {
    // Reports the whole input, counted up to the terminator when count is negative, whatever the
    // rectangle could hold.
    int visible = count;
    if (count < 0) {
      visible = 0;
      while (text[visible] != 0) ++visible;
    }
    params->uiLengthDrawn = static_cast<UINT>(visible);
  }
  if (format & DT_CALCRECT) {
    // Left and top stay as the caller set them; the rectangle grows or shrinks from that corner.
    rect->right = result.measured.right;
    rect->bottom = result.measured.bottom;
  }
  return result.height;
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT, PVOID pvParam, UINT) {
  // The one supported query writes a BOOL, so pvParam must point to a full int.
  if (action != SPI_GETFONTSMOOTHING || pvParam == nullptr) return FALSE;
  *static_cast<BOOL*>(pvParam) = gFontSmoothing;
  return TRUE;
}

void Win32SetFontSmoothing(BOOL enabled) { gFontSmoothing = enabled ? TRUE : FALSE; }

int Win32LiveFontCount(void) {
  std::lock_guard<std::mutex> lock(gFontLock);
  return static_cast<int>(gFonts.size());
}

int Win32LiveDeviceContextCount(void) {
  std::lock_guard<std::mutex> lock(gFontLock);
  return static_cast<int>(gDeviceContexts.size());
}

void Win32LastCreatedFont(LOGFONTA* logFont) {
  std::lock_guard<std::mutex> lock(gFontLock);
  if (logFont != nullptr) *logFont = gLastCreated;
}
