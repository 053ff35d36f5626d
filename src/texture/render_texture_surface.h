// A texture that can itself be drawn into: while its rendering is open the
// current screen's device renders into it.
#ifndef TESSEL_D3D8_RENDER_TEXTURE_SURFACE_H
#define TESSEL_D3D8_RENDER_TEXTURE_SURFACE_H

#include <windows.h>
#include <d3d8.h>

#include "module/registry.h"
#include "texture/texture_backed_surface.h"

class cD3DScreenSurface;

class cD3DRenderTextureSurface : public cD3DTextureBackedSurface {
 public:
  cD3DRenderTextureSurface() = default;

  // ---- operations, in table order ----
  void DeletingDestructor(unsigned int flags) override;
  void Delete() override;
  cSurfaceImplementation* NewInstance(int width, int height) override;
  int SetDepth(int bits) override;
  int GetDriverType() override;
  int FillGradient(int x, int y, int width, int height, const COLORREF* colors, int reserved) override;
  int Fill(int x, int y, int width, int height, COLORREF color) override;
  int DrawTextAlignedW(LPCWSTR text, int count, int reserved1, int reserved2, DWORD alignment, const RECT* rect,
                       COLORREF color, HFONT font, int reserved3, int reserved4, int reserved5,
                       int reserved6) override;
  int DrawTextAlignedA(LPCSTR text, int count, int reserved1, int reserved2, DWORD alignment, const RECT* rect,
                       COLORREF color, HFONT font, int reserved3, int reserved4, int reserved5,
                       int reserved6) override;
  int DrawTextFormattedW(LPCWSTR text, int count, RECT* rect, DWORD format, COLORREF color, HFONT font,
                         int reserved1, DWORD effect, INT_PTR parameter, int reserved2, int leftMargin,
                         int rightMargin, int tabLength) override;
  int DrawTextFormattedA(LPCSTR text, int count, RECT* rect, DWORD format, COLORREF color, HFONT font,
                         int reserved1, DWORD effect, INT_PTR parameter, int reserved2, int leftMargin,
                         int rightMargin, int tabLength) override;
  void SetOpaque(int opaque) override;
  int BeginRendering(int clear, COLORREF color) override;
  int EndRendering() override;
  cSurfaceImplementation* GetRenderSurface() override;
  void ReleaseRenderSurface() override;
  void ReleaseDeviceResources() override;
  int CanBlitFromBitmap() override;
  int BlitFromBitmap(cSurfaceImplementation* source, int x, int y, int sourceX, int sourceY, int width, int height,
                     int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int CanStretchFromBitmap() override;
  int StretchFromBitmap(cSurfaceImplementation* source, int x, int y, int width, int height, int sourceX,
                        int sourceY, int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter,
                        DWORD flags) override;
  INT_PTR AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;
  void RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;

  // ---- for the screen ----
  // A surface standing for a texture that `owner` is drawing into; it holds
  // its own reference to the texture until the owner gives the texture up,
  // and is empty from then on. Null when it cannot be made.
  static cD3DRenderTextureSurface* WrapActiveTarget(IDirect3DTexture8* texture, cSurfaceImplementation* owner);
  static cD3DRenderTextureSurface* FromSurface(cSurfaceImplementation* surface);

 protected:
  ~cD3DRenderTextureSurface();
  cSurfaceImplementation* SetUpInstance(cD3DRenderTextureSurface* surface, int width, int height);

 private:
  template <class T>
  friend void DestroySurface(T*, unsigned int);
  friend struct cRenderTextureTestAccess;  // tests reach the fields the table cannot

  bool CreateTexture(IDirect3DDevice8* device, D3DFORMAT format);
  // Runs a screen operation with this texture as the device's target,
  // opening and closing the rendering around it when it is not open. The
  // text forwards (src/draw) and the bitmap blits (src/blit) share it.
  template <class Operation>
  int Forward(Operation operation) {
    bool began = mRenderingDepth == 0;
    if (began && BeginRendering(0, 0) == 0) return 0;
    cD3DScreenSurface* screen = GetCurrentScreen();
    int result = screen != nullptr ? operation(screen) : 0;
    if (began) EndRendering();
    return result;
  }
  // Fills draw into the texture with the screen's device, opening the
  // rendering around the draw when it is not open.
  int FillQuad(int x, int y, int width, int height, const D3DCOLOR colors[4], bool clip);
  // The screen the outermost begin drew with, when it still exists.
  cD3DScreenSurface* SavedScreenIfAlive() const;
  // Before this surface gives its texture up: every wrapper made of it
  // ends its drawing, lets its reference go and is empty from then on.
  void LetWrappersGo();
  void Unwrap();

  // ---- fields, in order, after the texture ----
  BYTE mOwnsTexture = 0;  // 0 for a wrapper of another surface's texture
  cD3DScreenSurface* mScreen = nullptr;
  IDirect3DSurface8* mPreviousTarget = nullptr;  // counted
  IDirect3DSurface8* mTargetSurface = nullptr;   // counted
  int mRenderingDepth = 0;
  // The depth buffer bound with the previous target (counted), put back
  // with it: the texture is drawn without one.
  IDirect3DSurface8* mPreviousDepthStencil = nullptr;
  // Wrappers made by GetActiveTarget: each knows the surface it wraps and
  // is on that surface's list, so that either may go first.
  bool mIsWrapper = false;
  cD3DRenderTextureSurface* mWrapped = nullptr;
  cD3DRenderTextureSurface* mFirstWrapper = nullptr;
  cD3DRenderTextureSurface* mNextWrapper = nullptr;
};

// A render-target texture of at least width x height in the default pool,
// in `format` or, with kNearest where the device cannot render into it, its
// nearest render-target format; null when the device has none that large.
enum class cTargetFormat { kExact, kNearest };
IDirect3DTexture8* CreateTargetTexture(IDirect3DDevice8* device, int width, int height, D3DFORMAT format,
                                       cTargetFormat rule);

#endif
