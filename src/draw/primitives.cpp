// Fills, gradients and lines of the screen: untextured vertices straight to
// the device, after whatever the sprite batch holds so far has landed.
#include "screen/screen_surface.h"

#include "draw/primitive.h"

void cD3DScreenSurface::DrawUntextured(D3DPRIMITIVETYPE type, UINT count, const cPrimitiveVertex* vertices) {
  if (mDevice == nullptr) return;
  mSpriteBatch.UseSpriteBlendFactors();
  DWORD shader = 0;
  if (FAILED(mDevice->GetVertexShader(&shader))) shader = 0;
  mDevice->SetVertexShader(kPrimitiveVertexFormat);
  // The second arguments of stage 0 are the diffuse colour in the default
  // state, so any bound texture is ignored.
  mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  mDevice->DrawPrimitiveUP(type, count, vertices, sizeof(cPrimitiveVertex));
  mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  mDevice->SetVertexShader(shader);
}

int cD3DScreenSurface::FillGradient(int x, int y, int width, int height, const COLORREF* colors, int) {
  if (mDevice == nullptr || mRenderingDepth == 0 || colors == nullptr) return 0;
  RestartSpriteBatch();
  const D3DCOLOR corners[4] = {OpaqueD3DColor(colors[0]), OpaqueD3DColor(colors[1]), OpaqueD3DColor(colors[2]),
                               OpaqueD3DColor(colors[3])};
  cPrimitiveVertex quad[4];
  BuildQuad(quad, x, y, width, height, corners, mVertexDepth);
  DrawUntextured(D3DPT_TRIANGLEFAN, 2, quad);
  return 1;
}

int cD3DScreenSurface::FillVariant(int, int, int, int, int) { return 0; }

int cD3DScreenSurface::Fill(int x, int y, int width, int height, COLORREF color) {
  if (mDevice == nullptr) return 0;
  // Full screen covers the whole target: the module does not clip there.
  if (!mFullScreen && !ClipFillRect(mClip, &x, &y, &width, &height)) return 1;
  RestartSpriteBatch();
  const D3DCOLOR opaque = OpaqueD3DColor(color);
  if (mRenderingDepth == 0 && TopRenderTarget() == nullptr) {
    // No scene is open, so a quad would not be drawn; a clear needs none.
    // Edges held to what an int holds: a far or inverted rectangle reaches
    // the device as the rectangle it is, which the device clips.
    const D3DRECT rect{x, y, SaturatedMove(x, width), SaturatedMove(y, height)};
    const DWORD flags = D3DCLEAR_TARGET | (mDepthBuffer ? D3DCLEAR_ZBUFFER : 0);
    mDevice->Clear(1, &rect, flags, opaque, mVertexDepth, 0);
    return 1;
  }
  const D3DCOLOR colors[4] = {opaque, opaque, opaque, opaque};
  cPrimitiveVertex quad[4];
  BuildQuad(quad, x, y, width, height, colors, mVertexDepth);
  DrawUntextured(D3DPT_TRIANGLEFAN, 2, quad);
  return 1;
}

// Drawn only inside a frame, yet reported as drawn either way.
int cD3DScreenSurface::DrawLine(int x1, int y1, int x2, int y2, int, COLORREF color) {
  if (mDevice == nullptr || mRenderingDepth == 0) return 1;
  const D3DCOLOR opaque = OpaqueD3DColor(color);
  const cPrimitiveVertex line[2] = {
      {static_cast<float>(static_cast<long long>(x1) - mOriginX),
       static_cast<float>(static_cast<long long>(y1) - mOriginY), mVertexDepth, 1.0f, opaque, 0.0f, 0.0f},
      {static_cast<float>(static_cast<long long>(x2) - mOriginX),
       static_cast<float>(static_cast<long long>(y2) - mOriginY), mVertexDepth, 1.0f, opaque, 0.0f, 0.0f},
  };
  RestartSpriteBatch();
  DrawUntextured(D3DPT_LINESTRIP, 1, line);
  return 1;
}
