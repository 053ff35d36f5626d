// The host's abstract surface: the operation table every display back-end
// presents, the base part every surface carries, and the records the host
// and its back-ends exchange.
//
// The host calls operations by their place in the table, so the order of the
// virtual functions below is the binary interface. Slot numbers are given in
// the comments; there are exactly 112. Slot 0 is the deleting destructor: one
// function taking the free flag, so that the table has the layout the host
// was compiled with (a C++ virtual destructor would occupy two slots here).
#ifndef TESSEL_SURFACE_H
#define TESSEL_SURFACE_H

#include "tessel/abi.h"

class cShaderObject;

// Surface type codes a back-end serves from its prototype export, one set
// for the module and the loader alike.
enum : UINT {
  kTesselScreenSurface = 4,
  kTesselRenderTextureSurface = 5,     // a texture that can be drawn into
  kTesselUnmanagedTextureSurface = 6,  // texture in the default pool
  kTesselManagedTextureSurface = 7,    // texture in the managed pool
  kTesselFirstSurfaceType = kTesselScreenSurface,
  kTesselLastSurfaceType = kTesselManagedTextureSurface,
};

// Record handed to an EnumDisplayModes callback.
struct TesselDisplayMode {
  int width;
  int height;
  int bits;
};
typedef int(WINAPI* TesselDisplayModeCallback)(const TesselDisplayMode* mode, DWORD_PTR userValue);

// A device callback is told that the objects it keeps on a device are about
// to be given up.
typedef void(WINAPI* TesselDeviceCallback)(DWORD_PTR owner, DWORD_PTR value);

// Driver information record (nine 32-bit fields in the product).
struct TesselDriverInfo {
  DWORD size;  // capacity on entry, bytes written on return
  DWORD version;
  void* direct3d;
  void* device;
  void* texture;
  DWORD pixelShaderVersion;
  DWORD reserved;
  DWORD maxTextureWidth;
  DWORD maxTextureHeight;
};

class TESSEL_API cSurfaceImplementation {
 public:
  cSurfaceImplementation();  // base construction

  // ---- slots 0-13: lifetime, display ----
  /* 0 */ virtual void DeletingDestructor(unsigned int flags);
  /* 1 */ virtual void Delete();
  /* 2 */ virtual cSurfaceImplementation* NewInstance(int width, int height);
  /* 3 */ virtual int SetClipRect(int left, int top, int right, int bottom);
  /* 4 */ virtual void SetTransparentColor(COLORREF color);
  /* 5 */ virtual void EnumDisplayModes(TesselDisplayModeCallback callback, DWORD_PTR userValue);
  /* 6 */ virtual int SetFullScreen(HWND window, int width, int height, int reserved);
  /* 7 */ virtual int SetWindowed(HWND window);
  /* 8 */ virtual void CopyDisplaySettings(cSurfaceImplementation* other);
  /* 9 */ virtual int WaitForVBlank();
  /* 10 */ virtual int GetScanLine();
  /* 11 */ virtual int SetPresentInterval(int interval);
  /* 12 */ virtual int GetDepth();
  /* 13 */ virtual int SetDisplayDepth(int bits);  // the depth operation NewInstance calls

  // ---- slots 14-31: identity, origin, pixels ----
  /* 14 */ virtual int SetDepth(int bits);
  /* 15 */ virtual int GetDriverType();
  /* 16 */ virtual int GetDriverInfo(TesselDriverInfo* info);
  /* 17 */ virtual void SetOrigin(int x, int y);
  /* 18 */ virtual DWORD GetOrigin();
  /* 19 */ virtual int IsAccelerated();
  /* 20 */ virtual int GetWidth();
  /* 21 */ virtual int GetHeight();
  /* 22 */ virtual int GetPitch();
  /* 23 */ virtual int HasPalette();
  /* 24 */ virtual void SetPalette(const PALETTEENTRY* entries);
  /* 25 */ virtual int GetClipRect(int* left, int* top, int* width, int* height);
  /* 26 */ virtual COLORREF GetPixel(int x, int y);
  /* 27 */ virtual int SetPixel(int x, int y, COLORREF color);
  /* 28 */ virtual int GetAlpha(int x, int y);
  /* 29 */ virtual int SetAlpha(int x, int y, int alpha);
  /* 30 */ virtual int HasAlphaPlane();
  /* 31 */ virtual int CreateAlphaPlane();

  // ---- slots 32-47: blits and fills ----
  /* 32 */ virtual int BlitVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                                   int a10);
  /* 33 */ virtual int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width,
                            int height, int mode, DWORD effect, INT_PTR parameter, DWORD flags);
  /* 34 */ virtual int BlitEx(cSurfaceImplementation* destination, float x, float y, float scaleX, float scaleY,
                              int sourceX, int sourceY, int sourceWidth, int sourceHeight, POINT* hotSpot,
                              float angle, int mode, DWORD effect, INT_PTR parameter, DWORD flags);
  /* 35 */ virtual int BlitMasked(cSurfaceImplementation* destination, int x, int y, cSurfaceImplementation* mask,
                                  int maskX, int maskY);
  /* 36 */ virtual int Scroll(int dx, int dy);
  /* 37 */ virtual int Fade(int amount);
  /* 38 */ virtual int StretchVariant(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                                      int a10, int a11, int a12);
  /* 39 */ virtual int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height,
                               int sourceX, int sourceY, int sourceWidth, int sourceHeight, int mode, DWORD effect,
                               INT_PTR parameter, DWORD flags);
  /* 40 */ virtual int FlipHorizontal(int x, int y, int width, int height);
  /* 41 */ virtual int FlipVertical(int x, int y, int width, int height);
  /* 42 */ virtual int Transpose(int x, int y, int width, int height);
  /* 43 */ virtual int FillGradient(int x, int y, int width, int height, const COLORREF* colors, int reserved);
  /* 44 */ virtual int FillVariant(int a1, int a2, int a3, int a4, int a5);
  /* 45 */ virtual int Fill(int x, int y, int width, int height, COLORREF color);
  /* 46 */ virtual int FillEllipse(int x, int y, int width, int height, COLORREF color);
  /* 47 */ virtual int DrawRect(int x, int y, int width, int height, COLORREF color);

  // ---- slots 48-65: text and host services ----
  /* 48 */ virtual int DrawTextAlignedW(LPCWSTR text, int count, int reserved1, int reserved2, DWORD alignment,
                                        const RECT* rect, COLORREF color, HFONT font, int reserved3, int reserved4,
                                        int reserved5, int reserved6);
  /* 49 */ virtual int DrawTextAlignedA(LPCSTR text, int count, int reserved1, int reserved2, DWORD alignment,
                                        const RECT* rect, COLORREF color, HFONT font, int reserved3, int reserved4,
                                        int reserved5, int reserved6);
  /* 50 */ virtual int DrawTextFormattedW(LPCWSTR text, int count, RECT* rect, DWORD format, COLORREF color,
                                          HFONT font, int reserved1, DWORD effect, INT_PTR parameter,
                                          int reserved2, int leftMargin, int rightMargin, int tabLength);
  /* 51 */ virtual int DrawTextFormattedA(LPCSTR text, int count, RECT* rect, DWORD format, COLORREF color,
                                          HFONT font, int reserved1, DWORD effect, INT_PTR parameter,
                                          int reserved2, int leftMargin, int rightMargin, int tabLength);
  /* 52 */ virtual int MeasureTextW(LPCWSTR text, int count, HFONT font, SIZE* size);
  /* 53 */ virtual int MeasureTextA(LPCSTR text, int count, HFONT font, SIZE* size);
  /* 54 */ virtual int DrawPolygon(const POINT* points, int count, COLORREF color);
  /* 55 */ virtual int FloodFill(int x, int y, COLORREF color);
  /* 56 */ virtual int GetPaletteEntries(int first, int count, PALETTEENTRY* entries);
  /* 57 */ virtual int SetPaletteEntries(int first, int count, const PALETTEENTRY* entries);
  /* 58 */ virtual int GetColorCount();
  /* 59 */ virtual int MatchColor(COLORREF color);
  /* 60 */ virtual int Lock();
  /* 61 */ virtual void Unlock();
  /* 62 */ virtual int IsLocked();
  /* 63 */ virtual DWORD GetSurfaceFlags();
  /* 64 */ virtual DWORD_PTR GetUserData();
  /* 65 */ virtual void SetUserData(DWORD_PTR data);

  // ---- slots 66-89: window, transparency, frame cycle, device ----
  /* 66 */ virtual int AttachWindow(HWND window);
  /* 67 */ virtual int NeedsExpansion();
  /* 68 */ virtual HWND GetWindow();
  /* 69 */ virtual void DetachWindow();
  /* 70 */ virtual int HasTransparentColor();
  /* 71 */ virtual COLORREF GetTransparentColor();
  /* 72 */ virtual void ClearTransparentColor();
  /* 73 */ virtual void SetOpaque(int opaque);
  /* 74 */ virtual int IsOpaque();
  /* 75 */ virtual void MakeCurrent();
  /* 76 */ virtual int BeginRendering(int clear, COLORREF color);
  /* 77 */ virtual int EndRendering();
  /* 78 */ virtual int Flip();
  /* 79 */ virtual cSurfaceImplementation* GetRenderSurface();
  /* 80 */ virtual void ReleaseRenderSurface();
  /* 81 */ virtual void CheckWindowSize();
  /* 82 */ virtual int ResetDevice();
  /* 83 */ virtual void ReleaseDeviceResources();
  /* 84 */ virtual cSurfaceImplementation* GetActiveTarget();
  /* 85 */ virtual void FlushSpriteBatch(int close);
  /* 86 */ virtual void EnableDepthBuffer(int reserved);
  /* 87 */ virtual int CanDrawLine();
  /* 88 */ virtual int DrawLine(int x1, int y1, int x2, int y2, int reserved, COLORREF color);
  /* 89 */ virtual int CanBlitFromBitmap();

  // ---- slots 90-101: bitmaps, effects, callbacks ----
  /* 90 */ virtual int BlitFromBitmap(cSurfaceImplementation* source, int x, int y, int sourceX, int sourceY,
                                      int width, int height, int mode, DWORD effect, INT_PTR parameter,
                                      DWORD flags);
  /* 91 */ virtual int CanStretchFromBitmap();
  /* 92 */ virtual int StretchFromBitmap(cSurfaceImplementation* source, int x, int y, int width, int height,
                                         int sourceX, int sourceY, int sourceWidth, int sourceHeight, int mode,
                                         DWORD effect, INT_PTR parameter, DWORD flags);
  /* 93 */ virtual int BlitExFromBitmap(cSurfaceImplementation* source, float x, float y, float scaleX,
                                        float scaleY, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                        POINT* hotSpot, float angle, int mode, DWORD effect, INT_PTR parameter,
                                        DWORD flags);
  /* 94 */ virtual int CanLoadFromBitmap();
  /* 95 */ virtual int LoadFromBitmap(cSurfaceImplementation* source);
  /* 96 */ virtual void AddEffect(cShaderObject* shader);
  /* 97 */ virtual void RemoveEffect(cShaderObject* shader);
  /* 98 */ virtual int CompileEffect(cShaderObject* shader, char* messages, int messagesSize);
  /* 99 */ virtual int SetEffectParameter(cShaderObject* shader, int index);
  /* 100 */ virtual INT_PTR AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value);
  /* 101 */ virtual void RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value);

  // ---- slots 102-111: host bookkeeping ----
  /* 102 */ virtual int GetFrameCount();
  /* 103 */ virtual void SetFrameCount(int count);
  /* 104 */ virtual int GetHotSpotX();
  /* 105 */ virtual int GetHotSpotY();
  /* 106 */ virtual void SetHotSpot(int x, int y);
  /* 107 */ virtual int GetImageNumber();
  /* 108 */ virtual void SetImageNumber(int number);
  /* 109 */ virtual int Validate();
  /* 110 */ virtual int Invalidate();
  /* 111 */ virtual int GetRevision();

  // ---- the base part (fields a back-end may read) ----
  int mWidth = 0;
  int mHeight = 0;
  RECT mClip{0, 0, 0, 0};       // right and bottom exclusive
  int mDepth = 0;               // bits per pixel
  void* mColorTable = nullptr;  // block of 256 PALETTEENTRY, used only at depth 8
  BYTE* mPixels = nullptr;
  int mPitch = 0;
  BYTE* mAlpha = nullptr;  // one byte per pixel, 0 transparent, 255 opaque
  int mAlphaPitch = 0;

  // Host-private fields.
  HWND mHostWindow = nullptr;
  COLORREF mTransparentColor = 0;
  int mHasTransparentColor = 0;
  int mOpaque = 0;
  int mLockCount = 0;
  DWORD_PTR mUserData = 0;
  int mFrameCount = 0;
  POINT mHotSpot{0, 0};
  int mImageNumber = 0;
  int mRevision = 0;
  int mNeedsExpansion = 0;

 protected:
  ~cSurfaceImplementation();  // base destruction; only slot 0 reaches it

 private:
  cSurfaceImplementation(const cSurfaceImplementation&) = delete;
  cSurfaceImplementation& operator=(const cSurfaceImplementation&) = delete;
};

#define TESSEL_OPERATION_COUNT 112

#endif
