// Fills and text of the render texture, drawn into the texture itself with
// the current screen's device. There is no clear here: the texture may hold
// a scene of the screen's, and a clear ignores the scene.
#include "texture/render_texture_surface.h"

#include "draw/primitive.h"
#include "module/registry.h"
#include "screen/screen_surface.h"

// Shared by Fill and FillGradient. Colours run top-left, top-right, bottom-right, bottom-left, as
// BuildQuad expects. Returns 0 when rendering cannot begin or there is no screen device, otherwise
// 1, even if clipping leaves nothing.
int cD3DRenderTextureSurface::FillQuad(int x, int y, int width, int height, const D3DCOLOR colors[4], bool clip) {
  // A render texture that cannot become the target (no texture can be
  // made) draws nothing: the device's target is someone else's.
  const bool began = mRenderingDepth == 0;
  // Returns directly, not through finish: a begin that failed has no EndRendering to pair with.
  if (began && BeginRendering(0, 0) == 0) return 0;
  // Every return from here on goes through this, so a rendering opened here is closed once, while
  // one the caller had already opened stays open.
  auto finish = [this, began](int result) {
    if (began) EndRendering();
    return result;
  };
  cD3DScreenSurface* screen = GetCurrentScreen();
  if (screen == nullptr || screen->Device() == nullptr) return finish(0);
  // With a clip starting at x 0, a fill at x -10 of width 30 becomes x 0, width 20. Clipping comes
  // before the restart, so an empty fill leaves the sprite batch alone.
  if (clip && !ClipFillRect(mClip, &x, &y, &width, &height)) return finish(1);
  // DrawUntextured draws at once, so sprites still queued would otherwise land on top of the quad.
  screen->RestartSpriteBatch();
  cPrimitiveVertex quad[4];
  BuildQuad(quad, x, y, width, height, colors, screen->VertexDepth());
  screen->DrawUntextured(D3DPT_TRIANGLEFAN, 2, quad);
  return finish(1);
}

int cD3DRenderTextureSurface::Fill(int x, int y, int width, int height, COLORREF color) {
  // The top byte is forced to 0xFF: red, 0x000000FF as a COLORREF, becomes 0xFFFF0000.
  const D3DCOLOR opaque = OpaqueD3DColor(color);
  const D3DCOLOR colors[4] = {opaque, opaque, opaque, opaque};
  return FillQuad(x, y, width, height, colors, true);
}

int cD3DRenderTextureSurface::FillGradient(int x, int y, int width, int height, const COLORREF* colors, int) {
  // Tested before FillQuad, so null opens no rendering; otherwise four entries are read.
  if (colors == nullptr) return 0;
  const D3DCOLOR corners[4] = {OpaqueD3DColor(colors[0]), OpaqueD3DColor(colors[1]), OpaqueD3DColor(colors[2]),
                               OpaqueD3DColor(colors[3])};
  // Not clipped: cutting the quad would keep the corner colours and squeeze the ramp, so a width
  // of 100 cut to 50 would show the whole gradient in 50 pixels.
  return FillQuad(x, y, width, height, corners, false);
}

// Text is the screen's, drawn while the texture is the device's target.
int cD3DRenderTextureSurface::DrawTextAlignedW(LPCWSTR text, int count, int reserved1, int reserved2,
                                               DWORD alignment, const RECT* rect, COLORREF color, HFONT font,
                                               int reserved3, int reserved4, int reserved5, int reserved6) {
  // The lambda captures the parameters by reference, so it is valid only until this method
  // returns.
  return Forward([&](cD3DScreenSurface* screen) {
    return screen->DrawTextAlignedW(text, count, reserved1, reserved2, alignment, rect, color, font, reserved3,
                                    reserved4, reserved5, reserved6);
  });
}

int cD3DRenderTextureSurface::DrawTextAlignedA(LPCSTR text, int count, int reserved1, int reserved2,
                                               DWORD alignment, const RECT* rect, COLORREF color, HFONT font,
                                               int reserved3, int reserved4, int reserved5, int reserved6) {
  // The bytes reach the font's DrawTextA without conversion, unlike the formatted ANSI form.
  return Forward([&](cD3DScreenSurface* screen) {
    return screen->DrawTextAlignedA(text, count, reserved1, reserved2, alignment, rect, color, font, reserved3,
                                    reserved4, reserved5, reserved6);
  });
}

int cD3DRenderTextureSurface::DrawTextFormattedW(LPCWSTR text, int count, RECT* rect, DWORD format, COLORREF color,
                                                 HFONT font, int reserved1, DWORD effect, INT_PTR parameter,
                                                 int reserved2, int leftMargin, int rightMargin, int tabLength) {
  // The screen moves the top and bottom of the caller's rect by whatever the layout changed, so
  // rect is not const here.
  return Forward([&](cD3DScreenSurface* screen) {
    return screen->DrawTextFormattedW(text, count, rect, format, color, font, reserved1, effect, parameter,
                                      reserved2, leftMargin, rightMargin, tabLength);
  });
}

int cD3DRenderTextureSurface::DrawTextFormattedA(LPCSTR text, int count, RECT* rect, DWORD format, COLORREF color,
                                                 HFONT font, int reserved1, DWORD effect, INT_PTR parameter,
                                                 int reserved2, int leftMargin, int rightMargin, int tabLength) {
  // The screen widens the text and continues in its own DrawTextFormattedW; a negative count means
  // terminated text, and null or empty text gives 0.
  return Forward([&](cD3DScreenSurface* screen) {
    return screen->DrawTextFormattedA(text, count, rect, format, color, font, reserved1, effect, parameter,
                                      reserved2, leftMargin, rightMargin, tabLength);
  });
}
