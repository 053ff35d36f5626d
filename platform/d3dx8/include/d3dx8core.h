// Core objects of the utility library: buffers, fonts and sprites.
#ifndef TESSEL_D3DX8CORE_H
#define TESSEL_D3DX8CORE_H

#include <d3d8.h>
#include "d3dx8math.h"

#ifdef __cplusplus
#define TESSEL_D3DX_EXTERN extern "C"
#else
#define TESSEL_D3DX_EXTERN extern
#endif

TESSEL_D3DX_EXTERN const GUID IID_ID3DXBuffer;
TESSEL_D3DX_EXTERN const GUID IID_ID3DXFont;
TESSEL_D3DX_EXTERN const GUID IID_ID3DXSprite;

// A block of bytes handed out by the library (messages, compiled code).
struct ID3DXBuffer : public IUnknown {
  STDMETHOD_(LPVOID, GetBufferPointer)() PURE;
  STDMETHOD_(DWORD, GetBufferSize)() PURE;
};
typedef struct ID3DXBuffer* LPD3DXBUFFER;

struct ID3DXFont : public IUnknown {
  STDMETHOD(GetDevice)(LPDIRECT3DDEVICE8* device) PURE;
  STDMETHOD(GetLogFont)(LOGFONT* logFont) PURE;
  STDMETHOD(Begin)() PURE;
  STDMETHOD_(INT, DrawTextA)(LPCSTR text, INT count, LPRECT rect, DWORD format, D3DCOLOR color) PURE;
  STDMETHOD_(INT, DrawTextW)(LPCWSTR text, INT count, LPRECT rect, DWORD format, D3DCOLOR color) PURE;
  STDMETHOD(End)() PURE;
  STDMETHOD(OnLostDevice)() PURE;
  STDMETHOD(OnResetDevice)() PURE;
};
typedef struct ID3DXFont* LPD3DXFONT;

// Draws textured quads in pixels of the device's current render target.
// Begin sets alpha blending (source alpha, inverse source alpha), linear
// filtering and texture times diffuse on stage 0, and no culling, depth
// test or fog; End restores every state Begin set, plus the stage-0
// texture, the shaders and stream 0. State set between Begin and End applies
// to the draws of that batch. Draw answers D3DERR_INVALIDCALL for a null
// texture, an inverted rectangle or a non-finite number, draws nothing for
// an empty rectangle, and outside Begin and End runs as a batch of its own.
// Releasing a sprite inside a batch ends the batch first.
struct ID3DXSprite : public IUnknown {
  STDMETHOD(GetDevice)(LPDIRECT3DDEVICE8* device) PURE;
  STDMETHOD(Begin)() PURE;
  STDMETHOD(Draw)
  (LPDIRECT3DTEXTURE8 srcTexture, CONST RECT* srcRect, CONST D3DXVECTOR2* scaling,
   CONST D3DXVECTOR2* rotationCenter, FLOAT rotation, CONST D3DXVECTOR2* translation, D3DCOLOR color) PURE;
  STDMETHOD(DrawTransform)
  (LPDIRECT3DTEXTURE8 srcTexture, CONST RECT* srcRect, CONST D3DXMATRIX* transform, D3DCOLOR color) PURE;
  STDMETHOD(End)() PURE;
  STDMETHOD(OnLostDevice)() PURE;
  STDMETHOD(OnResetDevice)() PURE;
};
typedef struct ID3DXSprite* LPD3DXSPRITE;

// The buffer's bytes are zero; a zero-size buffer still has a valid pointer.
HRESULT WINAPI D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer);
HRESULT WINAPI D3DXCreateFont(LPDIRECT3DDEVICE8 device, HFONT font, LPD3DXFONT* result);
HRESULT WINAPI D3DXCreateFontIndirect(LPDIRECT3DDEVICE8 device, CONST LOGFONT* logFont, LPD3DXFONT* result);
HRESULT WINAPI D3DXCreateSprite(LPDIRECT3DDEVICE8 device, LPD3DXSPRITE* sprite);

#endif
