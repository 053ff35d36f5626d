// The effect framework's interface: techniques of passes over device state,
// compiled from effect text.
#ifndef TESSEL_D3DX8EFFECT_H
#define TESSEL_D3DX8EFFECT_H

#include <d3d8.h>
#include "d3dx8core.h"

// An effect is used in a fixed order: D3DXCreateEffect turns source text into an ID3DXEffect, the
// caller picks a technique and sets parameters by name, and drawing runs between Begin and End.
// Begin reports how many passes the current technique has, and Pass takes an index below that
// count. The description structs carry answers out of the Get calls; their strings belong to the
// effect, so callers neither free them nor use them after its last Release.
typedef enum _D3DXPARAMETERTYPE {
  D3DXPT_DWORD = 0,
  D3DXPT_FLOAT = 1,
  D3DXPT_VECTOR = 2,
  D3DXPT_MATRIX = 3,
  D3DXPT_TEXTURE = 4,
  D3DXPT_VERTEXSHADER = 5,
  D3DXPT_PIXELSHADER = 6,
  D3DXPT_CONSTANT = 7,
  D3DXPT_STRING = 8,
  D3DXPT_FORCE_DWORD = 0x7fffffff
} D3DXPARAMETERTYPE;

typedef struct _D3DXEFFECT_DESC {
  UINT Parameters;
  UINT Techniques;
} D3DXEFFECT_DESC;

// Type tells which Set and Get pair accepts the parameter, because the typed calls refuse a
// parameter of another type. The effect class fills Index with null.
typedef struct _D3DXPARAMETER_DESC {
  LPCSTR Name;
  LPCSTR Index;
  D3DXPARAMETERTYPE Type;
} D3DXPARAMETER_DESC;

typedef struct _D3DXTECHNIQUE_DESC {
  LPCSTR Name;
  LPCSTR Index;
  UINT Passes;
} D3DXTECHNIQUE_DESC;

typedef struct _D3DXPASS_DESC {
  LPCSTR Name;
  LPCSTR Index;
} D3DXPASS_DESC;

TESSEL_D3DX_EXTERN const GUID IID_ID3DXEffect;

struct ID3DXEffect;
typedef struct ID3DXEffect* LPD3DXEFFECT;

// The methods form a COM method table, so their order and signatures are part of the binary
// interface: moving one shifts the slots that built callers use.
struct ID3DXEffect : public IUnknown {
  STDMETHOD(GetDevice)(LPDIRECT3DDEVICE8* device) PURE;
  STDMETHOD(GetDesc)(D3DXEFFECT_DESC* desc) PURE;
  STDMETHOD(GetParameterDesc)(LPCSTR parameter, D3DXPARAMETER_DESC* desc) PURE;
  STDMETHOD(GetTechniqueDesc)(LPCSTR technique, D3DXTECHNIQUE_DESC* desc) PURE;
  STDMETHOD(GetPassDesc)(LPCSTR technique, LPCSTR pass, D3DXPASS_DESC* desc) PURE;
  STDMETHOD(FindNextValidTechnique)(LPCSTR technique, D3DXTECHNIQUE_DESC* desc) PURE;
  STDMETHOD(CloneEffect)(LPDIRECT3DDEVICE8 device, LPD3DXEFFECT* effect) PURE;
  STDMETHOD(GetCompiledEffect)(LPD3DXBUFFER* compiledEffect) PURE;

  STDMETHOD(SetTechnique)(LPCSTR technique) PURE;
  STDMETHOD(GetTechnique)(LPCSTR* technique) PURE;

  STDMETHOD(SetDword)(LPCSTR parameter, DWORD value) PURE;
  STDMETHOD(GetDword)(LPCSTR parameter, DWORD* value) PURE;
  STDMETHOD(SetFloat)(LPCSTR parameter, FLOAT value) PURE;
  STDMETHOD(GetFloat)(LPCSTR parameter, FLOAT* value) PURE;
  STDMETHOD(SetVector)(LPCSTR parameter, CONST D3DXVECTOR4* vector) PURE;
  STDMETHOD(GetVector)(LPCSTR parameter, D3DXVECTOR4* vector) PURE;
  STDMETHOD(SetMatrix)(LPCSTR parameter, CONST D3DXMATRIX* matrix) PURE;
  STDMETHOD(GetMatrix)(LPCSTR parameter, D3DXMATRIX* matrix) PURE;
  STDMETHOD(SetTexture)(LPCSTR parameter, LPDIRECT3DBASETEXTURE8 texture) PURE;
  STDMETHOD(GetTexture)(LPCSTR parameter, LPDIRECT3DBASETEXTURE8* texture) PURE;
  STDMETHOD(SetVertexShader)(LPCSTR parameter, DWORD handle) PURE;
  STDMETHOD(GetVertexShader)(LPCSTR parameter, DWORD* handle) PURE;
  STDMETHOD(SetPixelShader)(LPCSTR parameter, DWORD handle) PURE;
  STDMETHOD(GetPixelShader)(LPCSTR parameter, DWORD* handle) PURE;

  STDMETHOD(Validate)() PURE;
  STDMETHOD(Begin)(UINT* passes, DWORD flags) PURE;
  STDMETHOD(Pass)(UINT pass) PURE;
  STDMETHOD(End)() PURE;
  STDMETHOD(OnLostDevice)() PURE;
  STDMETHOD(OnResetDevice)() PURE;
};

// Both outputs are cleared first. compilationErrors may be null; when a buffer does come back, the
// caller releases it.
HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE8 device, LPCVOID srcData, UINT srcDataSize, LPD3DXEFFECT* effect,
                                LPD3DXBUFFER* compilationErrors);

#endif
