// A texture that can itself be drawn into: while its rendering is open the
// current screen's device renders into it.
#ifndef TESSEL_D3D8_RENDER_TEXTURE_SURFACE_H
#define TESSEL_D3D8_RENDER_TEXTURE_SURFACE_H

#include <windows.h>
#include <d3d8.h>

#include "tessel/surface.h"

class cD3DScreenSurface;

class cD3DRenderTextureSurface final : public cSurfaceImplementation {
 public:
  cD3DRenderTextureSurface() = default;

  // ---- operations, in table order ----
  void DeletingDestructor(unsigned int flags) override;
  void Delete() override;
  cSurfaceImplementation* NewInstance(int width, int height) override;
  int SetDepth(int bits) override;
  int GetDriverType() override;
  int GetDriverInfo(TesselDriverInfo* info) override;
  int BlitVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10) override;
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int BlitEx(cSurfaceImplementation* destination, float x, float y, float scaleX, float scaleY, int sourceX,
             int sourceY, int sourceWidth, int sourceHeight, POINT* hotSpot, float angle, int mode, DWORD effect,
             INT_PTR parameter, DWORD flags) override;
  int StretchVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                     int a12) override;
  int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX, int sourceY,
              int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int FillGradient(int x, int y, int width, int height, const COLORREF* colors, int reserved) override;
  int Fill(int x, int y, int width, int height, COLORREF color) override;
  int DrawTextAlignedW(LPCWSTR text, int count, int reserved1, int reserved2, DWORD alignment,
                       const RECT* rect, COLORREF color, HFONT font, int reserved3, int reserved4,
                       int reserved5, int reserved6) override;
  int DrawTextAlignedA(LPCSTR text, int count, int reserved1, int reserved2, DWORD alignment,
                       const RECT* rect, COLORREF color, HFONT font, int reserved3, int reserved4,
                       int reserved5, int reserved6) override;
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
  int BlitFromBitmap(cSurfaceImplementation* source, int x, int y, int sourceX, int sourceY, int width,
                     int height, int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int CanStretchFromBitmap() override;
  int StretchFromBitmap(cSurfaceImplementation* source, int x, int y, int width, int height, int sourceX,
                        int sourceY, int sourceWidth, int sourceHeight, int mode, DWORD effect,
                        INT_PTR parameter, DWORD flags) override;
  INT_PTR AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;
  void RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;

  // ---- for the screen ----
  // A surface standing for a texture that is being drawn into; it holds its
  // own reference to the texture. Null when it cannot be made.
  static cD3DRenderTextureSurface* WrapActiveTarget(IDirect3DTexture8* texture);
  IDirect3DTexture8* Texture() const { return mTexture; }
  static cD3DRenderTextureSurface* FromSurface(cSurfaceImplementation* surface);

 private:
  ~cD3DRenderTextureSurface();
  template <class T>
  friend void DestroySurface(T*, unsigned int);

  bool CreateTexture(IDirect3DDevice8* device, D3DFORMAT format);
  // Runs a screen operation with this texture as the device's target,
  // opening and closing the rendering around it when it is not open.
  template <class Operation>
  int Forward(Operation operation);
  // Fills draw into the texture with the screen's device, opening the
  // rendering around the draw when it is not open.
  int FillQuad(int x, int y, int width, int height, const D3DCOLOR colors[4], bool clip);

  // ---- fields, in order ----
  IDirect3DTexture8* mTexture = nullptr;
  BYTE mOwnsTexture = 0;  // 0 for a wrapper of another surface's texture
  cD3DScreenSurface* mScreen = nullptr;
  IDirect3DSurface8* mPreviousTarget = nullptr;  // counted
  IDirect3DSurface8* mTargetSurface = nullptr;   // counted
  int mRenderingDepth = 0;
  // The depth buffer bound with the previous target (counted), put back
  // with it: the texture is drawn without one.
  IDirect3DSurface8* mPreviousDepthStencil = nullptr;
};

// A render-target texture of at least width x height in the default pool,
// in `format` or, with kNearest where the device cannot render into it, its
// nearest render-target format; null when the device has none that large.
enum class cTargetFormat { kExact, kNearest };
IDirect3DTexture8* CreateTargetTexture(IDirect3DDevice8* device, int width, int height, D3DFORMAT format,
                                       cTargetFormat rule);

#endif
