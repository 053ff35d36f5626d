// ID3DXSprite: textured quads in render-target pixels, batched per texture
// between Begin and End, drawn with pre-transformed vertices.
#include <d3dx8.h>

#include <cmath>
#include <new>
#include <vector>

#include "com_object.h"

namespace {

struct Vertex {
  FLOAT x, y, z, rhw;
  D3DCOLOR color;
  FLOAT u, v;
};
const DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Quads per DrawPrimitiveUP; a full batch is sent before the next quad joins.
const size_t kBatchQuads = 256;

// Device state that Begin establishes. Blending and filters are the
// documented sprite state; the rest keeps a 2D draw from being culled
// (mirroring flips the winding), depth-tested or fogged, and keeps texture
// coordinates as given.
struct RenderStateValue {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
const RenderStateValue kBeginRenderStates[] = {
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FOGENABLE, FALSE},
};

struct StageStateValue {
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE state;
  DWORD value;
};
const StageStateValue kBeginStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
    {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
    {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},
    {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
    {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {0, D3DTSS_TEXCOORDINDEX, 0},
    {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

const size_t kRenderStateCount = sizeof(kBeginRenderStates) / sizeof(kBeginRenderStates[0]);
const size_t kStageStateCount = sizeof(kBeginStageStates) / sizeof(kBeginStageStates[0]);

bool Finite(FLOAT f) { return std::isfinite(f); }

// A rotation by a multiple of a right angle must stay exact, so that turned
// images land on whole pixels on every runtime alike.
FLOAT Snap(FLOAT f) {
  if (std::fabs(f) < 1e-6f) return 0.0f;
  if (std::fabs(f - 1.0f) < 1e-6f) return 1.0f;
  if (std::fabs(f + 1.0f) < 1e-6f) return -1.0f;
  return f;
}

class Sprite final : public ComObject<ID3DXSprite, IID_ID3DXSprite> {
 public:
  explicit Sprite(IDirect3DDevice8* device) : device_(device) {
    device_->AddRef();
    batch_.reserve(kBatchQuads * 6);
  }

  STDMETHODIMP GetDevice(LPDIRECT3DDEVICE8* device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }

  STDMETHODIMP Begin() override {
    if (begun_) return D3DERR_INVALIDCALL;
    HRESULT hr = SaveState();
    if (FAILED(hr)) return hr;
    for (const RenderStateValue& s : kBeginRenderStates) device_->SetRenderState(s.state, s.value);
    for (const StageStateValue& s : kBeginStageStates)
      device_->SetTextureStageState(s.stage, s.state, s.value);
    device_->SetPixelShader(0);
    begun_ = true;
    return D3D_OK;
  }

  STDMETHODIMP Draw(LPDIRECT3DTEXTURE8 texture, CONST RECT* srcRect, CONST D3DXVECTOR2* scaling,
                    CONST D3DXVECTOR2* rotationCenter, FLOAT rotation,
                    CONST D3DXVECTOR2* translation, D3DCOLOR color) override {
    FLOAT sx = scaling ? scaling->x : 1.0f, sy = scaling ? scaling->y : 1.0f;
    FLOAT cx = rotationCenter ? rotationCenter->x : 0.0f;
    FLOAT cy = rotationCenter ? rotationCenter->y : 0.0f;
    FLOAT tx = translation ? translation->x : 0.0f, ty = translation ? translation->y : 0.0f;
    if (!Finite(sx) || !Finite(sy) || !Finite(cx) || !Finite(cy) || !Finite(rotation) ||
        !Finite(tx) || !Finite(ty))
      return D3DERR_INVALIDCALL;

    // Scale about the top-left corner, turn about the centre (counter-
    // clockwise on screen, where y grows downward), then place. As a row-
    // vector matrix: p' = p * S * T(-c) * R * T(c + t).
    const bool turned = rotation != 0.0f;
    FLOAT c = turned ? Snap(std::cos(rotation)) : 1.0f, s = turned ? Snap(std::sin(rotation)) : 0.0f;
    D3DXMATRIX m;
    m._11 = sx * c;  m._12 = -sx * s; m._13 = 0; m._14 = 0;
    m._21 = sy * s;  m._22 = sy * c;  m._23 = 0; m._24 = 0;
    m._31 = 0;       m._32 = 0;       m._33 = 1; m._34 = 0;
    m._41 = cx - (cx * c + cy * s) + tx;
    m._42 = cy - (-cx * s + cy * c) + ty;
    m._43 = 0;       m._44 = 1;
    return DrawTransform(texture, srcRect, &m, color);
  }

  STDMETHODIMP DrawTransform(LPDIRECT3DTEXTURE8 texture, CONST RECT* srcRect,
                             CONST D3DXMATRIX* transform, D3DCOLOR color) override {
    if (!texture || !transform) return D3DERR_INVALIDCALL;
    for (int i = 0; i < 16; ++i)
      if (!Finite(static_cast<const FLOAT*>(*transform)[i])) return D3DERR_INVALIDCALL;
    // A level's size never changes: the batched texture's is read once.
    D3DSURFACE_DESC desc;
    if (texture == texture_ && begun_) {
      desc.Width = textureWidth_;
      desc.Height = textureHeight_;
    } else if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) {
      return D3DERR_INVALIDCALL;
    }
    RECT r = {0, 0, (LONG)desc.Width, (LONG)desc.Height};
    if (srcRect) r = *srcRect;
    if (r.right < r.left || r.bottom < r.top) return D3DERR_INVALIDCALL;
    if (r.right == r.left || r.bottom == r.top) return D3D_OK;

    if (!begun_) {
      // A draw outside Begin and End is a batch of its own.
      HRESULT hr = Begin();
      if (FAILED(hr)) return hr;
      hr = DrawTransform(texture, &r, transform, color);
      HRESULT end = End();
      return FAILED(hr) ? hr : end;
    }

    HRESULT hr = D3D_OK;
    if (texture != texture_ || batch_.size() + 6 > kBatchQuads * 6) {
      hr = Flush();
      if (texture != texture_) {
        if (texture_) texture_->Release();
        texture_ = texture;
        texture_->AddRef();
        textureWidth_ = desc.Width;
        textureHeight_ = desc.Height;
      }
    }

    const FLOAT w = FLOAT(r.right - r.left), h = FLOAT(r.bottom - r.top);
    const FLOAT u0 = FLOAT(r.left) / desc.Width, u1 = FLOAT(r.right) / desc.Width;
    const FLOAT v0 = FLOAT(r.top) / desc.Height, v1 = FLOAT(r.bottom) / desc.Height;
    const D3DXMATRIX& m = *transform;
    // Direct3D 8 samples a pixel at its integer coordinate, while texel
    // centres sit at half texels: moving the quad up and left by half a
    // pixel makes pixel (x+i, y+j) sample texel (sx+i, sy+j) at its centre.
    auto corner = [&](FLOAT px, FLOAT py, FLOAT u, FLOAT v) {
      Vertex out;
      out.x = px * m._11 + py * m._21 + m._41 - 0.5f;
      out.y = px * m._12 + py * m._22 + m._42 - 0.5f;
      out.z = 0.0f;
      out.rhw = 1.0f;
      out.color = color;
      out.u = u;
      out.v = v;
      return out;
    };
    Vertex tl = corner(0, 0, u0, v0), tr = corner(w, 0, u1, v0);
    Vertex bl = corner(0, h, u0, v1), br = corner(w, h, u1, v1);
    batch_.push_back(tl);
    batch_.push_back(tr);
    batch_.push_back(bl);
    batch_.push_back(tr);
    batch_.push_back(br);
    batch_.push_back(bl);
    return hr;
  }

  STDMETHODIMP End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    HRESULT hr = Flush();
    if (texture_) {
      texture_->Release();
      texture_ = nullptr;
    }
    RestoreState();
    begun_ = false;
    return hr;
  }

  STDMETHODIMP OnLostDevice() override {
    // Nothing is held in video memory; an open batch is closed so that no
    // reference outlives the device's reset.
    if (begun_) End();
    return D3D_OK;
  }
  STDMETHODIMP OnResetDevice() override { return D3D_OK; }

 private:
  ~Sprite() override {
    if (begun_) End();
    device_->Release();
  }

  HRESULT Flush() {
    if (batch_.empty()) return D3D_OK;
    HRESULT hr = device_->SetVertexShader(kVertexFormat);
    if (SUCCEEDED(hr)) hr = device_->SetTexture(0, texture_);
    if (SUCCEEDED(hr))
      hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(batch_.size() / 3), batch_.data(),
                                    sizeof(Vertex));
    // A failed batch is dropped, not retried: its draws are lost either way.
    batch_.clear();
    return hr;
  }

  HRESULT SaveState() {
    HRESULT hr = D3D_OK;
    for (size_t i = 0; i < kRenderStateCount && SUCCEEDED(hr); ++i)
      hr = device_->GetRenderState(kBeginRenderStates[i].state, &savedRender_[i]);
    for (size_t i = 0; i < kStageStateCount && SUCCEEDED(hr); ++i)
      hr = device_->GetTextureStageState(kBeginStageStates[i].stage, kBeginStageStates[i].state,
                                         &savedStage_[i]);
    if (SUCCEEDED(hr)) hr = device_->GetVertexShader(&savedVertexShader_);
    if (SUCCEEDED(hr)) hr = device_->GetPixelShader(&savedPixelShader_);
    if (SUCCEEDED(hr)) hr = device_->GetTexture(0, &savedTexture_);
    if (SUCCEEDED(hr)) hr = device_->GetStreamSource(0, &savedStream_, &savedStride_);
    if (FAILED(hr)) ReleaseSaved();
    return hr;
  }

  void RestoreState() {
    for (size_t i = 0; i < kRenderStateCount; ++i)
      device_->SetRenderState(kBeginRenderStates[i].state, savedRender_[i]);
    for (size_t i = 0; i < kStageStateCount; ++i)
      device_->SetTextureStageState(kBeginStageStates[i].stage, kBeginStageStates[i].state,
                                    savedStage_[i]);
    device_->SetVertexShader(savedVertexShader_);
    device_->SetPixelShader(savedPixelShader_);
    device_->SetTexture(0, savedTexture_);
    device_->SetStreamSource(0, savedStream_, savedStride_);
    ReleaseSaved();
  }

  void ReleaseSaved() {
    if (savedTexture_) savedTexture_->Release();
    if (savedStream_) savedStream_->Release();
    savedTexture_ = nullptr;
    savedStream_ = nullptr;
  }

  IDirect3DDevice8* device_;
  bool begun_ = false;
  IDirect3DTexture8* texture_ = nullptr;  // the batch's texture, one reference
  UINT textureWidth_ = 0, textureHeight_ = 0;  // its level 0
  std::vector<Vertex> batch_;

  DWORD savedRender_[kRenderStateCount] = {};
  DWORD savedStage_[kStageStateCount] = {};
  DWORD savedVertexShader_ = 0;
  DWORD savedPixelShader_ = 0;
  IDirect3DBaseTexture8* savedTexture_ = nullptr;
  IDirect3DVertexBuffer8* savedStream_ = nullptr;
  UINT savedStride_ = 0;
};

}  // namespace

HRESULT WINAPI D3DXCreateSprite(LPDIRECT3DDEVICE8 device, LPD3DXSPRITE* sprite) {
  if (!sprite) return D3DERR_INVALIDCALL;
  *sprite = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  try {
    *sprite = new Sprite(device);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}
