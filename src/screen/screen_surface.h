// The surface that stands for a window on the display. It owns the module's
// Direct3D device and everything made on it: the sprite that batches textured
// drawing, the built-in effects, the fonts and the host's compiled effects.
#ifndef TESSEL_D3D8_SCREEN_SURFACE_H
#define TESSEL_D3D8_SCREEN_SURFACE_H

#include <windows.h>
#include <d3d8.h>

#include "module/owned_list.h"
#include "tessel/shader.h"
#include "tessel/surface.h"

struct ID3DXSprite;
struct ID3DXEffect;
struct ID3DXFont;

struct cFontRecord {
  LOGFONTA logFont;
  ID3DXFont* font;  // owned
};

struct cDeviceCallbackRecord {
  TesselDeviceCallback callback;
  DWORD_PTR owner;
  DWORD_PTR value;
};

class cD3DScreenSurface final : public cSurfaceImplementation {
 public:
  cD3DScreenSurface();

  void DeletingDestructor(unsigned int flags) override;
  void Delete() override;
  int SetDepth(int bits) override;

  HWND Window() const { return mWindow; }

 private:
  ~cD3DScreenSurface();

  // ---- fields, in order, with their defaults ----
  IDirect3DDevice8* mDevice = nullptr;
  ID3DXSprite* mSprite = nullptr;
  ID3DXEffect* mMonochromeEffect = nullptr;
  ID3DXEffect* mInvertEffect = nullptr;
  int mRenderingDepth = 0;
  BYTE mSpriteBatchOpen = 0;
  BYTE mDepthBuffer = 0;
  BYTE mResetting = 0;
  BYTE mAlphaBlendState = 1;
  D3DTEXTUREFILTERTYPE mPreferredFilter = D3DTEXF_LINEAR;
  D3DTEXTUREFILTERTYPE mFilterState = D3DTEXF_LINEAR;
  D3DBLEND mSourceBlendState = D3DBLEND_SRCALPHA;
  D3DBLEND mDestinationBlendState = D3DBLEND_INVSRCALPHA;
  float mVertexDepth = 0.0f;
  HWND mWindow = nullptr;
  int mWindowWidth = 0;
  int mWindowHeight = 0;
  int mOriginX = 0;
  int mOriginY = 0;
  int mMaxTextureWidth = 1024;
  int mMaxTextureHeight = 1024;
  DWORD mPixelShaderVersion = 0;
  int mRenderTargetCount = 0;
  IDirect3DTexture8* mRenderTargets[4] = {nullptr, nullptr, nullptr, nullptr};  // not counted
  cOwnedList<cFontRecord> mFontCache;
  cOwnedList<IDirect3DTexture8*> mFrameTextures;  // counted
  cOwnedList<cShaderObject*> mEffects;
  cOwnedList<cDeviceCallbackRecord> mDeviceCallbacks;
  BYTE mResetPending = 0;
  BYTE mFullScreen = 0;
  HWND mFrameWindow = nullptr;
  RECT mSavedFrameRect{0, 0, 0, 0};
  LONG mSavedFrameStyle = 0;
  LONG mSavedWindowStyle = 0;
  int mFullScreenWidth = 640;
  int mFullScreenHeight = 480;
  D3DFORMAT mFullScreenFormat = D3DFMT_A8R8G8B8;
};

#endif
