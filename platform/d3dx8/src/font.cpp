// ID3DXFont: glyphs rasterised once by GDI into atlas textures of the
// managed pool, drawn as textured quads under whatever blend state the
// caller has set. Lines, breaks and alignment come from the same layout the
// Linux GDI measures with.
#include <d3dx8.h>

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "com_object.h"
#include "text_layout.h"

namespace {

const UINT kAtlasSize = 256;
const UINT kGlyphPadding = 1;  // texels between glyphs, so that no glyph samples its neighbour

struct Vertex {
  FLOAT x, y, z, rhw;
  D3DCOLOR color;
  FLOAT u, v;
};
const DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Stage-0 state the font's draw needs: texture times diffuse, sampled
// texel for pixel. The caller's blend and pixel shader stay in force.
struct StageStateValue {
  D3DTEXTURESTAGESTATETYPE state;
  DWORD value;
};
const StageStateValue kDrawStageStates[] = {
    {D3DTSS_COLOROP, D3DTOP_MODULATE},    {D3DTSS_COLORARG1, D3DTA_TEXTURE},    {D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {D3DTSS_ALPHAOP, D3DTOP_MODULATE},    {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},    {D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {D3DTSS_MAGFILTER, D3DTEXF_POINT},    {D3DTSS_MINFILTER, D3DTEXF_POINT},    {D3DTSS_MIPFILTER, D3DTEXF_NONE},
    {D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP}, {D3DTSS_TEXCOORDINDEX, 0},
};
const size_t kStageStateCount = sizeof(kDrawStageStates) / sizeof(kDrawStageStates[0]);

// Atlas formats in order of preference, with how a coverage of 0..64
// becomes a white texel.
struct AtlasFormat {
  D3DFORMAT format;
  UINT bytes;
};
const AtlasFormat kAtlasFormats[] = {
    {D3DFMT_A8R8G8B8, 4},
    {D3DFMT_A4R4G4B4, 2},
    {D3DFMT_A1R5G5B5, 2},
};

DWORD WhiteTexel(D3DFORMAT format, UINT coverage) {
  const UINT alpha = std::min(coverage, 64u) * 255 / 64;
  switch (format) {
    case D3DFMT_A8R8G8B8: return (alpha << 24) | 0x00FFFFFF;
    case D3DFMT_A4R4G4B4: return ((alpha >> 4) << 12) | 0x0FFF;
    default: return (alpha >= 128 ? 0x8000u : 0u) | 0x7FFF;
  }
}

struct Glyph {
  int page = -1;  // -1: nothing to draw (a space, or a glyph GDI cannot give)
  RECT source{0, 0, 0, 0};
  int originX = 0;  // left of the black box from the pen
  int originY = 0;  // top of the black box above the baseline
  int advance = 0;
  // The glyph has ink but no place in the atlas could be had (a page could
  // not be made or locked): nothing is kept, so the next draw tries again.
  bool missing = false;
};

// The screen context with the font selected, taken on first use (a text
// whose glyphs are all in the atlas needs none) and given back when the
// context goes out of scope.
class FontContext {
 public:
  explicit FontContext(HFONT font) : font_(font) {}
  ~FontContext() {
    if (dc_ == nullptr) return;
    SelectObject(dc_, previous_);
    ReleaseDC(nullptr, dc_);
  }
  HDC dc() {
    if (!taken_) {
      taken_ = true;
      dc_ = GetDC(nullptr);
      if (dc_ != nullptr) previous_ = SelectObject(dc_, font_);
    }
    return dc_;
  }

 private:
  HFONT font_;
  bool taken_ = false;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

class Font final : public ComObject<ID3DXFont, IID_ID3DXFont> {
 public:
  Font(IDirect3DDevice8* device, const LOGFONT& logFont, HFONT font, const TEXTMETRICW& metrics,
       const AtlasFormat& format)
      : device_(device), logFont_(logFont), font_(font), metrics_(metrics), format_(format) {
    device_->AddRef();
  }

  STDMETHODIMP GetDevice(LPDIRECT3DDEVICE8* device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }
  STDMETHODIMP GetLogFont(LOGFONT* logFont) override {
    if (!logFont) return D3DERR_INVALIDCALL;
    *logFont = logFont_;
    return D3D_OK;
  }
  // Each draw sets and restores its own state; there is nothing to bracket.
  STDMETHODIMP Begin() override { return D3D_OK; }
  STDMETHODIMP End() override { return D3D_OK; }

  STDMETHODIMP_(INT) DrawTextA(LPCSTR text, INT count, LPRECT rect, DWORD format, D3DCOLOR color) override {
    if (text == nullptr || rect == nullptr) return 0;
    // A counted text is converted exactly as far as it is counted.
    int length = count < 0 ? MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0) - 1
                           : (count == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0));
    if (length <= 0) return 0;
    try {
      std::vector<WCHAR> wide(static_cast<size_t>(length) + 1, 0);
      if (MultiByteToWideChar(CP_ACP, 0, text, count < 0 ? -1 : count, wide.data(), length + 1) <= 0) return 0;
      return DrawTextW(wide.data(), length, rect, format, color);
    } catch (...) {
      return 0;
    }
  }

  STDMETHODIMP_(INT) DrawTextW(LPCWSTR text, INT count, LPRECT rect, DWORD format, D3DCOLOR color) override {
    if (text == nullptr || rect == nullptr) return 0;
    try {
      return Draw(text, count, rect, format, color);
    } catch (...) {
      return 0;
    }
  }

  // The atlas lives in the managed pool, which survives a reset.
  STDMETHODIMP OnLostDevice() override { return D3D_OK; }
  STDMETHODIMP OnResetDevice() override { return D3D_OK; }

 private:
  ~Font() override {
    for (IDirect3DTexture8* page : pages_) page->Release();
    DeleteObject(font_);
    device_->Release();
  }

  int Draw(LPCWSTR text, INT count, LPRECT rect, DWORD format, D3DCOLOR color) {
    textlayout::Request request;
    request.text = reinterpret_cast<const char16_t*>(text);
    request.count = count;
    request.box = {rect->left, rect->top, rect->right, rect->bottom};
    request.format = format;
    textlayout::FontMetrics metrics;
    metrics.height = metrics_.tmHeight;
    metrics.externalLeading = metrics_.tmExternalLeading;
    metrics.averageCharWidth = metrics_.tmAveCharWidth;
    FontContext context(font_);
    const textlayout::Result layout =
        textlayout::Layout(request, metrics, [&](char16_t c) { return Find(&context, c).advance; });
    if (format & DT_CALCRECT) {
      rect->right = layout.measured.right;
      rect->bottom = layout.measured.bottom;
      return layout.height;
    }

    // Quads per atlas page, clipped to the rectangle unless told not to.
    std::vector<std::vector<Vertex>> quads(pages_.size());
    const bool clip = !(format & DT_NOCLIP);
    // The layout holds coordinates to GDI's 27-bit range; the clip box is
    // held alike, so that no difference below can wrap.
    auto held = [](LONG v) { return std::max<LONG>(-(1 << 27), std::min<LONG>(1 << 27, v)); };
    const RECT box{held(rect->left), held(rect->top), held(rect->right), held(rect->bottom)};
    for (const textlayout::Line& line : layout.lines) {
      for (const textlayout::PlacedGlyph& placed : line.glyphs) {
        const Glyph& glyph = Find(&context, placed.character);
        // A glyph that could not be put in the atlas fails the whole draw:
        // text with holes is not reported as drawn.
        if (glyph.missing) return 0;
        if (glyph.page < 0) continue;
        if (quads.size() < pages_.size()) quads.resize(pages_.size());
        LONG left = placed.x + glyph.originX, top = line.y + metrics_.tmAscent - glyph.originY;
        RECT source = glyph.source;
        LONG right = left + (source.right - source.left), bottom = top + (source.bottom - source.top);
        if (clip) {
          if (left < box.left) {
            source.left += box.left - left;
            left = box.left;
          }
          if (top < box.top) {
            source.top += box.top - top;
            top = box.top;
          }
          if (right > box.right) {
            source.right -= right - box.right;
            right = box.right;
          }
          if (bottom > box.bottom) {
            source.bottom -= bottom - box.bottom;
            bottom = box.bottom;
          }
          if (left >= right || top >= bottom) continue;
        }
        AddQuad(&quads[static_cast<size_t>(glyph.page)], left, top, right, bottom, source, color);
      }
    }
    Submit(quads);
    return layout.height;
  }

  // Pixel (x, y) samples texel (u, v) at its centre: the quad moves half a
  // pixel up and left, as the sprite's do.
  void AddQuad(std::vector<Vertex>* out, LONG left, LONG top, LONG right, LONG bottom, const RECT& source,
               D3DCOLOR color) const {
    const FLOAT size = static_cast<FLOAT>(pageSize_);
    const FLOAT x0 = left - 0.5f, y0 = top - 0.5f, x1 = right - 0.5f, y1 = bottom - 0.5f;
    const FLOAT u0 = source.left / size, v0 = source.top / size, u1 = source.right / size,
                v1 = source.bottom / size;
    const Vertex tl{x0, y0, 0.0f, 1.0f, color, u0, v0}, tr{x1, y0, 0.0f, 1.0f, color, u1, v0};
    const Vertex bl{x0, y1, 0.0f, 1.0f, color, u0, v1}, br{x1, y1, 0.0f, 1.0f, color, u1, v1};
    out->insert(out->end(), {tl, tr, bl, tr, br, bl});
  }

  void Submit(const std::vector<std::vector<Vertex>>& quads) {
    bool any = false;
    for (const auto& page : quads) any = any || !page.empty();
    if (!any) return;
    DWORD saved[kStageStateCount];
    for (size_t i = 0; i < kStageStateCount; ++i)
      if (FAILED(device_->GetTextureStageState(0, kDrawStageStates[i].state, &saved[i]))) saved[i] = 0;
    DWORD shader = 0;
    if (FAILED(device_->GetVertexShader(&shader))) shader = 0;
    IDirect3DBaseTexture8* texture = nullptr;
    if (FAILED(device_->GetTexture(0, &texture))) texture = nullptr;

    for (const StageStateValue& s : kDrawStageStates) device_->SetTextureStageState(0, s.state, s.value);
    device_->SetVertexShader(kVertexFormat);
    for (size_t page = 0; page < quads.size(); ++page) {
      if (quads[page].empty()) continue;
      device_->SetTexture(0, pages_[page]);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads[page].size() / 3), quads[page].data(),
                               sizeof(Vertex));
    }

    for (size_t i = 0; i < kStageStateCount; ++i)
      device_->SetTextureStageState(0, kDrawStageStates[i].state, saved[i]);
    device_->SetVertexShader(shader);
    device_->SetTexture(0, texture);
    if (texture != nullptr) texture->Release();
  }

  const Glyph& Find(FontContext* context, char16_t character) {
    auto found = glyphs_.find(character);
    if (found != glyphs_.end()) return found->second;
    Glyph glyph = Rasterise(context->dc(), character);
    if (glyph.missing) {
      missing_ = glyph;
      return missing_;
    }
    return glyphs_.emplace(character, glyph).first->second;
  }

  Glyph Rasterise(HDC dc, char16_t character) {
    Glyph glyph;
    if (dc == nullptr) return glyph;
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm;
    memset(&gm, 0, sizeof gm);
    DWORD size = GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
    if (size == GDI_ERROR) {
      if (GetGlyphOutlineW(dc, character, GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR)
        glyph.advance = gm.gmCellIncX;
      return glyph;
    }
    glyph.advance = gm.gmCellIncX;
    glyph.originX = gm.gmptGlyphOrigin.x;
    glyph.originY = gm.gmptGlyphOrigin.y;
    if (size == 0) return glyph;
    std::vector<BYTE> bits(size);
    if (GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity) == GDI_ERROR)
      return glyph;
    const UINT width = gm.gmBlackBoxX, height = gm.gmBlackBoxY, pitch = (width + 3) & ~3u;
    if (static_cast<size_t>(pitch) * height > bits.size()) return glyph;
    RECT place;
    int page = Place(width, height, &place);
    if (page == kTooLarge) return glyph;  // drawn as nothing, as before
    D3DLOCKED_RECT locked;
    if (page < 0 || FAILED(pages_[static_cast<size_t>(page)]->LockRect(0, &locked, &place, 0))) {
      glyph.missing = true;
      return glyph;
    }
    for (UINT y = 0; y < height; ++y) {
      BYTE* row = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * static_cast<UINT>(locked.Pitch);
      for (UINT x = 0; x < width; ++x) {
        const DWORD texel = WhiteTexel(format_.format, bits[y * pitch + x]);
        if (format_.bytes == 4)
          memcpy(row + x * 4, &texel, 4);
        else {
          const WORD small = static_cast<WORD>(texel);
          memcpy(row + x * 2, &small, 2);
        }
      }
    }
    pages_[static_cast<size_t>(page)]->UnlockRect(0);
    glyph.page = page;
    glyph.source = place;
    return glyph;
  }

  // Shelf packing: glyphs fill a row left to right, a new row starts below
  // the tallest of the last, and a new page when the page is full. Pages are
  // cleared to transparent when made.
  // -1 when no page could be made, kTooLarge for a glyph no page can hold.
  static constexpr int kTooLarge = -2;
  int Place(UINT width, UINT height, RECT* place) {
    if (width + kGlyphPadding > pageSize_ || height + kGlyphPadding > pageSize_) return kTooLarge;
    if (pages_.empty() || shelfX_ + width + kGlyphPadding > pageSize_) {
      shelfX_ = 0;
      shelfY_ += shelfHeight_;
      shelfHeight_ = 0;
    }
    if (pages_.empty() || shelfY_ + height + kGlyphPadding > pageSize_) {
      if (!AddPage()) return -1;
      shelfX_ = shelfY_ = shelfHeight_ = 0;
    }
    place->left = static_cast<LONG>(shelfX_);
    place->top = static_cast<LONG>(shelfY_);
    place->right = static_cast<LONG>(shelfX_ + width);
    place->bottom = static_cast<LONG>(shelfY_ + height);
    shelfX_ += width + kGlyphPadding;
    shelfHeight_ = std::max(shelfHeight_, height + kGlyphPadding);
    return static_cast<int>(pages_.size()) - 1;
  }

  bool AddPage() {
    IDirect3DTexture8* page = nullptr;
    if (FAILED(device_->CreateTexture(pageSize_, pageSize_, 1, 0, format_.format, D3DPOOL_MANAGED, &page)) ||
        page == nullptr)
      return false;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(page->LockRect(0, &locked, nullptr, 0))) {
      for (UINT y = 0; y < pageSize_; ++y)
        memset(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * static_cast<UINT>(locked.Pitch), 0,
               static_cast<size_t>(pageSize_) * format_.bytes);
      page->UnlockRect(0);
    }
    try {
      pages_.push_back(page);
    } catch (...) {
      page->Release();
      return false;
    }
    return true;
  }

  IDirect3DDevice8* device_;
  LOGFONT logFont_;
  HFONT font_;  // owned
  TEXTMETRICW metrics_;
  AtlasFormat format_;
  UINT pageSize_ = kAtlasSize;
  std::unordered_map<char16_t, Glyph> glyphs_;
  Glyph missing_;                          // the last glyph that found no place, not kept
  std::vector<IDirect3DTexture8*> pages_;  // one reference each
  UINT shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
};

// The first atlas format the device offers as a texture.
bool ChooseAtlasFormat(IDirect3DDevice8* device, AtlasFormat* chosen) {
  IDirect3D8* direct3d = nullptr;
  if (FAILED(device->GetDirect3D(&direct3d)) || direct3d == nullptr) return false;
  D3DDEVICE_CREATION_PARAMETERS creation;
  D3DDISPLAYMODE mode;
  bool found = false;
  if (SUCCEEDED(device->GetCreationParameters(&creation)) &&
      SUCCEEDED(direct3d->GetAdapterDisplayMode(creation.AdapterOrdinal, &mode))) {
    for (const AtlasFormat& format : kAtlasFormats) {
      if (SUCCEEDED(direct3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format, 0,
                                                D3DRTYPE_TEXTURE, format.format))) {
        *chosen = format;
        found = true;
        break;
      }
    }
  }
  direct3d->Release();
  return found;
}

}  // namespace

HRESULT WINAPI D3DXCreateFontIndirect(LPDIRECT3DDEVICE8 device, CONST LOGFONT* logFont, LPD3DXFONT* result) {
  if (!result) return D3DERR_INVALIDCALL;
  *result = nullptr;
  if (!device || !logFont) return D3DERR_INVALIDCALL;
  AtlasFormat format;
  if (!ChooseAtlasFormat(device, &format)) return D3DERR_NOTAVAILABLE;
  HFONT font = CreateFontIndirectA(logFont);
  if (font == nullptr) return E_FAIL;
  TEXTMETRICW metrics;
  bool measured = false;
  {
    FontContext context(font);
    measured = context.dc() != nullptr && GetTextMetricsW(context.dc(), &metrics);
  }
  if (!measured) {
    DeleteObject(font);
    return E_FAIL;
  }
  Font* object = new (std::nothrow) Font(device, *logFont, font, metrics, format);
  if (object == nullptr) {
    DeleteObject(font);
    return E_OUTOFMEMORY;
  }
  *result = object;
  return D3D_OK;
}

HRESULT WINAPI D3DXCreateFont(LPDIRECT3DDEVICE8 device, HFONT font, LPD3DXFONT* result) {
  if (!result) return D3DERR_INVALIDCALL;
  *result = nullptr;
  LOGFONT logFont;
  if (!device || font == nullptr || GetObjectA(font, sizeof logFont, &logFont) != static_cast<int>(sizeof logFont))
    return D3DERR_INVALIDCALL;
  return D3DXCreateFontIndirect(device, &logFont, result);
}
