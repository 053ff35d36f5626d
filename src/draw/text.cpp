// Text of the screen: D3DX fonts kept per logical font, drawn inside the
// sprite batch or, under a pixel-shader effect, through a temporary texture;
// GDI measures only when no scene is open.
#include "screen/screen_surface.h"

#include <cstddef>
#include <new>

#include "blit/blit_effect.h"
#include "module/rect_math.h"
#include "draw/primitive.h"
#include "texture/render_texture_surface.h"

namespace {

// The DT_ flags the font is given by the formatted operations: layout,
// clipping, measuring, prefixes and reading order. Ellipses and tab stops
// in the high byte are GDI's alone.
const DWORD kFontFormatMask = 0x20D7F;

// Alignment bits of the aligned operations and the flags each adds; every
// result is one word-broken, unprefixed line.
const DWORD kAlignedBaseFormat = DT_WORDBREAK | DT_SINGLELINE | DT_NOPREFIX;
const struct {
  DWORD bit;
  DWORD format;
} kAlignmentBits[] = {
    {0x2, DT_RIGHT | DT_CENTER},
    {0x4, DT_CENTER},
    {0x8, DT_BOTTOM},
};

DWORD AlignedFormat(DWORD bits) {
  DWORD format = kAlignedBaseFormat;
  for (const auto& entry : kAlignmentBits)
    if (bits & entry.bit) format |= entry.format;
  return format;
}

// Two logical fonts are one cache entry when their numeric fields agree and
// their face names differ at most in the case of ASCII letters.
const size_t kLogFontKeyBytes = offsetof(LOGFONTA, lfFaceName);
static_assert(kLogFontKeyBytes == 28, "the key's numeric part is the first 28 bytes");

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFont(const LOGFONTA& a, const LOGFONTA& b) {
  if (memcmp(&a, &b, kLogFontKeyBytes) != 0) return false;
  for (int i = 0; i < LF_FACESIZE; ++i) {
    if (FoldCase(a.lfFaceName[i]) != FoldCase(b.lfFaceName[i])) return false;
    if (a.lfFaceName[i] == 0) return true;
  }
  return true;
}

// The Windows colour in Direct3D order, tinted by the blit colour unless
// that is white, with the blit colour's alpha.
D3DCOLOR TextColor(COLORREF color, D3DCOLOR blitColor) {
  D3DCOLOR rgb = OpaqueD3DColor(color) & 0x00FFFFFFu;
  if ((blitColor & 0x00FFFFFFu) != 0x00FFFFFFu) {
    D3DCOLOR tinted = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const DWORD v = (rgb >> shift) & 0xFF, k = (blitColor >> shift) & 0xFF;
      tinted |= ((v * (k + 1)) >> 8) << shift;
    }
    rgb = tinted;
  }
  return (blitColor & 0xFF000000u) | rgb;
}

// Glyphs are always alpha-blended with the blit's factors and never
// filtered: they are drawn texel for pixel.
cBlendRequest TextBlend(const cBlitPlan& plan, bool restart) {
  cBlendRequest request;
  request.restart = restart;
  request.source = plan.blend.source;
  request.destination = plan.blend.destination;
  return request;
}

}  // namespace

ID3DXFont* cD3DScreenSurface::FindFont(HFONT handle) {
  LOGFONTA logFont;
  memset(&logFont, 0, sizeof logFont);
  if (GetObjectA(handle, static_cast<int>(sizeof logFont), &logFont) == 0) return nullptr;
  for (int i = 0; i < mFontCache.Count(); ++i) {
    cFontRecord* entry = mFontCache.At(i);
    if (SameFont(entry->logFont, logFont)) return entry->font;
  }
  // With font smoothing on, a font that leaves the quality to the system
  // is made smooth; the key keeps the quality the caller asked for.
  const BYTE quality = logFont.lfQuality;
  if (quality == DEFAULT_QUALITY) {
    BOOL smoothing = FALSE;
    if (SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &smoothing, 0) && smoothing)
      logFont.lfQuality = CLEARTYPE_QUALITY;
  }
  ID3DXFont* font = nullptr;
  HRESULT hr = mDevice != nullptr ? D3DXCreateFontIndirect(mDevice, &logFont, &font) : D3DERR_INVALIDCALL;
  logFont.lfQuality = quality;
  if (FAILED(hr) || font == nullptr) return nullptr;
  cFontRecord record;
  record.logFont = logFont;
  record.font = font;
  if (mFontCache.Append(record) == nullptr) {
    font->Release();
    return nullptr;
  }
  return font;
}

int cD3DScreenSurface::MeasureWithGdi(LPCWSTR text, int count, RECT* rect, DWORD format, HFONT font,
                                      int leftMargin, int rightMargin, int tabLength) {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return 0;
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  DRAWTEXTPARAMS params;
  params.cbSize = sizeof params;
  params.iTabLength = tabLength;
  params.iLeftMargin = leftMargin;
  params.iRightMargin = rightMargin;
  params.uiLengthDrawn = 0;
  // The caller's text is read-only: GDI must not write an ellipsis into it.
  const int height = DrawTextExW(dc, const_cast<LPWSTR>(text), count, rect,
                                 format & ~static_cast<DWORD>(DT_MODIFYSTRING), &params);
  if (font != nullptr) SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return height;
}

int cD3DScreenSurface::DrawThroughEffect(ID3DXEffect* effect, const cBlitPlan& plan, const RECT& box,
                                         const std::function<int()>& drawPass) {
  int result = 0;
  RunPasses(effect, plan, box, RectSpan(box.left, box.right), RectSpan(box.top, box.bottom),
            [&] { result = drawPass(); });
  return result;
}

// The text goes into a cleared texture of the rectangle's size first, so
// that the effect sees it as one image, then the texture through the effect.
// 0 with nothing drawn when the texture cannot be had.
int cD3DScreenSurface::DrawTextThroughTexture(ID3DXFont* font, LPCWSTR text, int count, const RECT& rect,
                                              DWORD format, D3DCOLOR color, const cBlitPlan& plan,
                                              ID3DXEffect* effect) {
  const long long width = static_cast<long long>(rect.right) - rect.left;
  const long long height = static_cast<long long>(rect.bottom) - rect.top;
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return -1;
  // Padded where the device requires it; only the rectangle's size is drawn.
  IDirect3DTexture8* texture = CreateTargetTexture(mDevice, static_cast<int>(width), static_cast<int>(height),
                                                   D3DFMT_A8R8G8B8, cTargetFormat::kExact);
  if (texture == nullptr) return -1;
  IDirect3DSurface8* level = nullptr;
  IDirect3DSurface8* previous = nullptr;
  IDirect3DSurface8* previousDepth = nullptr;
  if (FAILED(texture->GetSurfaceLevel(0, &level)) || level == nullptr ||
      FAILED(mDevice->GetRenderTarget(&previous)) || previous == nullptr) {
    if (level != nullptr) level->Release();
    texture->Release();
    return -1;
  }
  if (FAILED(mDevice->GetDepthStencilSurface(&previousDepth))) previousDepth = nullptr;

  EndSpriteBatch();
  mDevice->SetRenderTarget(level, nullptr);
  mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  mSpriteBatch.SetBlendState(TextBlend(plan, true));
  RECT local{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  const int result = font->DrawTextW(text, count, &local, format, color);
  EndSpriteBatch();
  // The target's depth buffer goes back with it, as after a render texture.
  mDevice->SetRenderTarget(previous, previousDepth);
  level->Release();
  previous->Release();
  if (previousDepth != nullptr) previousDepth->Release();

  const RECT source{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  DrawThroughEffect(effect, plan, rect, [&] {
    D3DXVECTOR2 centre(0.0f, 0.0f);
    D3DXVECTOR2 position(static_cast<float>(rect.left), static_cast<float>(rect.top));
    if (mSprite != nullptr) mSprite->Draw(texture, &source, nullptr, &centre, 0.0f, &position, 0xFFFFFFFF);
    return result;
  });
  // A sprite batch holds its own reference to a texture it has queued.
  texture->Release();
  return result;
}

int cD3DScreenSurface::DrawTextFormattedW(LPCWSTR text, int count, RECT* rect, DWORD format, COLORREF color,
                                          HFONT fontHandle, int, DWORD effect, INT_PTR parameter, int,
                                          int leftMargin, int rightMargin, int tabLength) {
  if (rect == nullptr) return 0;
  // The origin moves the rectangle; far rectangles are held to what an int
  // holds, and what the layout changes is handed back as a change.
  const RECT moved = MovedRect(*rect, -static_cast<long long>(mOriginX), -static_cast<long long>(mOriginY));
  RECT shifted = moved;
  const bool measuring = (format & DT_CALCRECT) != 0;

  if (mRenderingDepth == 0 && TopRenderTarget() == nullptr) {
    // No scene: only measuring is possible, by GDI, in the caller's own
    // coordinates.
    if (!measuring) return 0;
    return MeasureWithGdi(text, count, rect, format, fontHandle, leftMargin, rightMargin, tabLength);
  }
  if (mDevice == nullptr) return 0;

  cBlitPlan plan = PlanBlit(effect, parameter, 1, 0, false, mSpriteBatch.PreferredFilter());
  const bool fullyTransparent = SemiTransparentDrawsNothing(effect & kBlitEffectNumberMask, parameter);
  if (fullyTransparent) {
    if (!measuring) return 1;
    plan = cBlitPlan();
  } else if ((plan.color >> 24) == 0 && !measuring) {
    return 0;
  }
  // An effect that cannot be had leaves plain text.
  ID3DXEffect* shaderEffect = ObtainEffect(&plan);
  const bool throughEffect = shaderEffect != nullptr;

  ID3DXFont* font = FindFont(fontHandle);
  if (font == nullptr) return 0;
  const D3DCOLOR textColor = TextColor(color, plan.color);
  const DWORD fontFormat = format & kFontFormatMask;

  int result = 0;
  if (!throughEffect) {
    // The font draws at once: blits queued before it must land first.
    mSpriteBatch.SetBlendState(TextBlend(plan, true));
    result = font->DrawTextW(text, count, &shifted, fontFormat, textColor);
  } else {
    result = textColor != 0xFFFFFFFF
                 ? DrawTextThroughTexture(font, text, count, shifted, fontFormat, textColor, plan, shaderEffect)
                 : -1;
    if (result < 0) {
      // White text, or no texture: every pass draws the text itself.
      result = DrawThroughEffect(shaderEffect, plan, shifted,
                                 [&] { return font->DrawTextW(text, count, &shifted, fontFormat, textColor); });
    }
  }

  rect->top = SaturatedMove(rect->top, static_cast<long long>(shifted.top) - moved.top);
  rect->bottom = SaturatedMove(rect->bottom, static_cast<long long>(shifted.bottom) - moved.bottom);
  return result;
}

int cD3DScreenSurface::DrawTextFormattedA(LPCSTR text, int count, RECT* rect, DWORD format, COLORREF color,
                                          HFONT font, int reserved1, DWORD effect, INT_PTR parameter,
                                          int reserved2, int leftMargin, int rightMargin, int tabLength) {
  if (text == nullptr) return 0;
  // A counted text may have no terminator: exactly `count` bytes are read.
  int length = 0;
  if (count < 0)
    length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0) - 1;
  else if (count > 0)
    length = MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0);
  if (length <= 0) return 0;
  WCHAR* wide = new (std::nothrow) WCHAR[static_cast<size_t>(length) + 1]();
  if (wide == nullptr) return 0;
  int result = 0;
  if (MultiByteToWideChar(CP_ACP, 0, text, count < 0 ? -1 : count, wide, length + 1) > 0)
    result = DrawTextFormattedW(wide, count < 0 ? -1 : length, rect, format, color, font, reserved1, effect,
                                parameter, reserved2, leftMargin, rightMargin, tabLength);
  delete[] wide;
  return result;
}

// The aligned forms share everything but the font call: the shifted
// rectangle, the font and the sprite state for plain text.
ID3DXFont* cD3DScreenSurface::PrepareAlignedText(const RECT* rect, HFONT fontHandle, RECT* shifted) {
  if (rect == nullptr) return nullptr;
  *shifted = MovedRect(*rect, -static_cast<long long>(mOriginX), -static_cast<long long>(mOriginY));
  ID3DXFont* font = FindFont(fontHandle);
  if (font != nullptr) {
    // Plain alpha blending; the font draws at once, so blits queued before
    // it land first.
    cBlendRequest request;
    request.restart = true;
    mSpriteBatch.SetBlendState(request);
  }
  return font;
}

int cD3DScreenSurface::DrawTextAlignedW(LPCWSTR text, int count, int, int, DWORD alignment, const RECT* rect,
                                        COLORREF color, HFONT fontHandle, int, int, int, int) {
  RECT shifted;
  ID3DXFont* font = PrepareAlignedText(rect, fontHandle, &shifted);
  return font != nullptr ? font->DrawTextW(text, count, &shifted, AlignedFormat(alignment), OpaqueD3DColor(color))
                         : 0;
}

int cD3DScreenSurface::DrawTextAlignedA(LPCSTR text, int count, int, int, DWORD alignment, const RECT* rect,
                                        COLORREF color, HFONT fontHandle, int, int, int, int) {
  RECT shifted;
  ID3DXFont* font = PrepareAlignedText(rect, fontHandle, &shifted);
  return font != nullptr ? font->DrawTextA(text, count, &shifted, AlignedFormat(alignment), OpaqueD3DColor(color))
                         : 0;
}
