// The surface that stands for a window on the display. It owns the module's
// Direct3D device and everything made on it: the sprite that batches textured
// drawing, the built-in effects, the fonts and the host's compiled effects.
#ifndef TESSEL_D3D8_SCREEN_SURFACE_H
#define TESSEL_D3D8_SCREEN_SURFACE_H

#include <windows.h>
#include <d3d8.h>
#include <d3dx8.h>

#include <functional>

#include "module/owned_list.h"
#include "screen/frame_textures.h"
#include "screen/sprite_batch.h"
#include "tessel/shader.h"
#include "tessel/surface.h"

struct cBlitPlan;
struct cPrimitiveVertex;

struct cFontRecord {
  LOGFONTA logFont;
  ID3DXFont* font;  // owned
};

struct cDeviceCallbackRecord {
  TesselDeviceCallback callback;
  DWORD_PTR owner;
  DWORD_PTR value;
  // Set on every record before the callbacks run and cleared as each is
  // called, so a record added by a callback is not called in that run.
  BYTE pending;
};

class cD3DScreenSurface : public cSurfaceImplementation {
 public:
  cD3DScreenSurface();

  // ---- operations, in table order ----
  void DeletingDestructor(unsigned int flags) override;
  void Delete() override;
  cSurfaceImplementation* NewInstance(int width, int height) override;
  void EnumDisplayModes(TesselDisplayModeCallback callback, DWORD_PTR userValue) override;
  int SetFullScreen(HWND window, int width, int height, int reserved) override;
  int SetWindowed(HWND window) override;
  void CopyDisplaySettings(cSurfaceImplementation* other) override;
  int WaitForVBlank() override;
  int GetScanLine() override;
  int SetPresentInterval(int interval) override;
  int SetDepth(int bits) override;
  int GetDriverType() override;
  int GetDriverInfo(TesselDriverInfo* info) override;
  void SetOrigin(int x, int y) override;
  DWORD GetOrigin() override;
  int IsAccelerated() override;
  int HasPalette() override;
  void SetPalette(const PALETTEENTRY* entries) override;
  int BlitVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10) override;
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int BlitMasked(cSurfaceImplementation* destination, int x, int y, cSurfaceImplementation* mask, int maskX,
                 int maskY) override;
  int StretchVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                     int a12) override;
  int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX, int sourceY,
              int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int FillGradient(int x, int y, int width, int height, const COLORREF* colors, int reserved) override;
  int FillVariant(int a1, int a2, int a3, int a4, int a5) override;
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
  int AttachWindow(HWND window) override;
  void MakeCurrent() override;
  int BeginRendering(int clear, COLORREF color) override;
  int EndRendering() override;
  int Flip() override;
  cSurfaceImplementation* GetRenderSurface() override;
  void ReleaseRenderSurface() override;
  void CheckWindowSize() override;
  int ResetDevice() override;
  void ReleaseDeviceResources() override;
  cSurfaceImplementation* GetActiveTarget() override;
  void FlushSpriteBatch(int close) override;
  void EnableDepthBuffer(int reserved) override;
  int CanDrawLine() override;
  int DrawLine(int x1, int y1, int x2, int y2, int reserved, COLORREF color) override;
  int CanBlitFromBitmap() override;
  int BlitFromBitmap(cSurfaceImplementation* source, int x, int y, int sourceX, int sourceY, int width, int height,
                     int mode, DWORD effect, INT_PTR parameter, DWORD flags) override;
  int CanStretchFromBitmap() override;
  int StretchFromBitmap(cSurfaceImplementation* source, int x, int y, int width, int height, int sourceX,
                        int sourceY, int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter,
                        DWORD flags) override;
  int BlitExFromBitmap(cSurfaceImplementation* source, float x, float y, float scaleX, float scaleY, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, POINT* hotSpot, float angle, int mode,
                       DWORD effect, INT_PTR parameter, DWORD flags) override;
  void AddEffect(cShaderObject* shader) override;
  void RemoveEffect(cShaderObject* shader) override;
  int CompileEffect(cShaderObject* shader, char* messages, int messagesSize) override;
  int SetEffectParameter(cShaderObject* shader, int index) override;
  INT_PTR AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;
  void RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override;

  // ---- for the module's other classes ----
  HWND Window() const { return mWindow; }
  IDirect3DDevice8* Device() const { return mDevice; }
  static cD3DScreenSurface* FromSurface(cSurfaceImplementation* surface);
  int MaxTextureWidth() const { return mMaxTextureWidth; }
  int MaxTextureHeight() const { return mMaxTextureHeight; }
  DWORD PixelShaderVersion() const { return mPixelShaderVersion; }
  bool DepthBufferEnabled() const { return mDepthBuffer != 0; }
  int RenderingDepth() const { return mRenderingDepth; }

  // The render-target stack: render textures being drawn into, innermost
  // on top, each with the surface that pushed it. Entries are not counted
  // references; beyond four nothing is recorded, while every pop still
  // removes one.
  void PushRenderTarget(IDirect3DTexture8* texture, cSurfaceImplementation* owner);
  void PopRenderTarget();
  IDirect3DTexture8* TopRenderTarget() const {
    return mRenderTargetCount > 0 ? mRenderTargets[mRenderTargetCount - 1] : nullptr;
  }
  cSurfaceImplementation* TopRenderTargetOwner() const {
    return mRenderTargetCount > 0 ? mRenderTargetOwners[mRenderTargetCount - 1] : nullptr;
  }

  // Keeps a counted reference to a texture drawn from until the outermost
  // EndRendering, so it outlives its surface until the scene is submitted.
  // One reference per texture and frame, however often the frame comes back
  // to it.
  void KeepUntilFrameEnds(IDirect3DTexture8* texture) { mFrameTextures.Keep(texture); }

  // The render-state cache and the sprite batch (screen/sprite_batch.h):
  // every textured draw states what it needs here, and only differences
  // reach the device.
  void SetBlendState(const cBlendRequest& request) { mSpriteBatch.SetBlendState(request); }
  void EndSpriteBatch() { mSpriteBatch.End(); }
  void RestartSpriteBatch() { mSpriteBatch.Restart(); }
  bool SpriteBatchOpen() const { return mSpriteBatch.Open(); }

  // Untextured vertices onto the device's current render target, opaque,
  // leaving the stage-0 operations and the vertex shader as they were.
  void DrawUntextured(D3DPRIMITIVETYPE type, UINT count, const cPrimitiveVertex* vertices);
  float VertexDepth() const { return mVertexDepth; }

  // Draw a rectangle of a texture onto the device's current render target:
  // stretched or tiled, or turned and scaled about a hot spot, under a
  // blit effect. 1 when drawn or nothing to draw, 0 when the screen cannot
  // draw now (no device or sprite, or neither a frame nor a render texture
  // open).
  int BlitTexture(int x, int y, int width, int height, IDirect3DTexture8* texture, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter, DWORD flags);
  int BlitTextureEx(float x, float y, float scaleX, float scaleY, IDirect3DTexture8* texture, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, const POINT* hotSpot, float angle, int mode,
                    DWORD effect, INT_PTR parameter, DWORD flags);

 protected:
  ~cD3DScreenSurface();
  cSurfaceImplementation* SetUpInstance(cD3DScreenSurface* screen, int width, int height);

 private:
  template <class T>
  friend void DestroySurface(T*, unsigned int);
  friend struct cScreenSurfaceTestAccess;  // tests reach the fields the table cannot

  // Device creation and reset.
  int CreateOrResetDevice(IDirect3D8* direct3d, HWND window);
  void ReleaseDeviceObjects(bool withSprite);
  void ApplyDefaultDeviceState(const D3DCAPS8& caps);
  void ReleaseSprite();
  void ReleaseDevice();
  void CallDeviceCallbacks();

  // Window attachment.
  int TakeOverDevice(IDirect3D8* direct3d, cD3DScreenSurface* other, HWND window);
  // What CopyDisplaySettings copies, and what a failed SetFullScreen puts back.
  struct cDisplaySettings {
    HWND frameWindow;
    BYTE fullScreen;
    RECT savedFrameRect;
    LONG savedFrameStyle;
    int fullScreenWidth;
    int fullScreenHeight;
    D3DFORMAT fullScreenFormat;
  };
  cDisplaySettings DisplaySettings() const;
  void RestoreDisplaySettings(const cDisplaySettings& settings);
  bool WindowSizeChanged() const;
  void RememberWindowSize();

  // Blits.
  bool CanDrawTexture() const;
  bool RenderTargetSize(UINT* width, UINT* height) const;
  bool CopyTextureRect(IDirect3DTexture8* texture, const RECT& source, int x, int y);
  // The effect a plan asks for, made on first use; null (and the plan
  // changed to its plain draw) when it cannot be had.
  ID3DXEffect* ObtainEffect(cBlitPlan* plan);
  void DrawTiles(IDirect3DTexture8* texture, const RECT& source, int x, int y, long long columns, long long rows,
                 D3DCOLOR color);
  int CopyFrameInto(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width,
                    int height);
  IDirect3DTexture8* ConvertBitmapRect(cSurfaceImplementation* source, int* sourceX, int* sourceY, int* width,
                                       int* height, int mode, int* movedX, int* movedY);

  // Text.
  ID3DXFont* FindFont(HFONT handle);
  ID3DXFont* PrepareAlignedText(const RECT* rect, HFONT font, RECT* shifted);
  int MeasureWithGdi(LPCWSTR text, int count, RECT* rect, DWORD format, HFONT font, int leftMargin,
                     int rightMargin, int tabLength);
  int DrawTextThroughTexture(ID3DXFont* font, LPCWSTR text, int count, const RECT& rect, DWORD format,
                             D3DCOLOR color, const cBlitPlan& plan, ID3DXEffect* effect);
  // Runs `drawPass` once per pass of the blit's pixel-shader effect over
  // `box` (pixels of the current target), restarting the sprite batch after
  // each; answers the last pass's result (0 when the effect has none).
  int DrawThroughEffect(ID3DXEffect* effect, const cBlitPlan& plan, const RECT& box,
                        const std::function<int()>& drawPass);
  // Pixel-shader effects. The pass sequence runs `body` once per pass with
  // the pass texture and rectangle; `background` is the blit's box on the
  // current render target, copied for a shader object's background stage.
  void RunEffectPasses(ID3DXEffect* effect, const cBlitPlan& plan, const RECT& background,
                       IDirect3DTexture8* texture, const RECT& source,
                       const std::function<void(IDirect3DTexture8*, const RECT&)>& body);
  // The part of the sequence that blits and text share: background copy,
  // bound textures and pixel-size parameters around Begin, passes and End.
  void RunPasses(ID3DXEffect* effect, const cBlitPlan& plan, const RECT& background, int pixelWidth,
                 int pixelHeight, const std::function<void()>& body);
  ID3DXEffect* CompileShaderObject(cShaderObject* shader);
  ID3DXEffect* BuiltInEffect(ID3DXEffect** field, const char* text, UINT length);
  IDirect3DTexture8* CopyBackground(int x, int y, int width, int height);
  IDirect3DTexture8* MakeTintedCopy(IDirect3DTexture8* texture, const RECT& source, D3DCOLOR color,
                                    bool endAtTheTexture);
  IDirect3DTexture8* DrawIntoNewTarget(IDirect3DTexture8* texture, const RECT& source, int width, int height,
                                       D3DCOLOR color);
  int BindEffectTextures(cShaderObject* shader, int stage, int skippedStage);
  void SetPixelSizeParameters(cShaderObject* shader, int width, int height);

  // Frame cycle.
  void ReleaseFrameTextures();
  bool ReadRasterStatus(D3DRASTER_STATUS* status) const;
  DWORD VBlankWaitLimitMilliseconds() const;

  // ---- fields, in order, with their defaults ----
  IDirect3DDevice8* mDevice = nullptr;
  ID3DXSprite* mSprite = nullptr;
  ID3DXEffect* mMonochromeEffect = nullptr;
  ID3DXEffect* mInvertEffect = nullptr;
  int mRenderingDepth = 0;
  cSpriteBatch mSpriteBatch{mSprite, mDevice};  // with the render-state cache
  BYTE mDepthBuffer = 0;
  BYTE mResetting = 0;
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
  cSurfaceImplementation* mRenderTargetOwners[4] = {nullptr, nullptr, nullptr, nullptr};
  cOwnedList<cFontRecord> mFontCache;
  cFrameTextureSet mFrameTextures;  // counted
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

// The first recorded screen of that Direct3D object driving the window.
cD3DScreenSurface* FindScreenForWindow(IDirect3D8* direct3d, HWND window);

#endif
