// ID3DXSprite: textured quads in render-target pixels, batched per texture
// between Begin and End, drawn with pre-transformed vertices.
#include <d3dx8.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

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
    {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZENABLE, D3DZB_FALSE},        {D3DRS_FOGENABLE, FALSE},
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
  explicit Sprite(IDirect3DDevice8* device) : device_(device) { device_->AddRef(); }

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
    for (const StageStateValue& s : kBeginStageStates) device_->SetTextureStageState(s.stage, s.state, s.value);
    device_->SetPixelShader(0);
    begun_ = true;
    vertexShaderSet_ = false;
    boundTexture_ = nullptr;
    return D3D_OK;
  }

  STDMETHODIMP Draw(LPDIRECT3DTEXTURE8 texture, CONST RECT* srcRect, CONST D3DXVECTOR2* scaling,
                    CONST D3DXVECTOR2* rotationCenter, FLOAT rotation, CONST D3DXVECTOR2* translation,
                    D3DCOLOR color) override {
    FLOAT sx = scaling ? scaling->x : 1.0f, sy = scaling ? scaling->y : 1.0f;
    FLOAT cx = rotationCenter ? rotationCenter->x : 0.0f;
    FLOAT cy = rotationCenter ? rotationCenter->y : 0.0f;
    FLOAT tx = translation ? translation->x : 0.0f, ty = translation ? translation->y : 0.0f;
    if (!Finite(sx, sy, cx, cy, rotation, tx, ty)) return D3DERR_INVALIDCALL;

    // Scale about the top-left corner, turn about the centre (counter-
    // clockwise on screen, where y grows downward), then place. As a row-
    // vector matrix: p' = p * S * T(-c) * R * T(c + t).
    const bool turned = rotation != 0.0f;
    FLOAT c = turned ? Snap(std::cos(rotation)) : 1.0f, s = turned ? Snap(std::sin(rotation)) : 0.0f;
    Placement m;
    m._11 = sx * c;
    m._12 = -sx * s;
    m._21 = sy * s;
    m._22 = sy * c;
    m._41 = cx - (cx * c + cy * s) + tx;
    m._42 = cy - (-cx * s + cy * c) + ty;
    // Finite inputs can still overflow.
    if (!Finite(m._11, m._12, m._21, m._22, m._41, m._42, 0.0f)) return D3DERR_INVALIDCALL;
    return Queue(texture, srcRect, m, color);
  }

  STDMETHODIMP DrawTransform(LPDIRECT3DTEXTURE8 texture, CONST RECT* srcRect, CONST D3DXMATRIX* transform,
                             D3DCOLOR color) override {
    if (!transform) return D3DERR_INVALIDCALL;
    if (!AllFinite(static_cast<const FLOAT*>(*transform), 16)) return D3DERR_INVALIDCALL;
    const D3DXMATRIX& t = *transform;
    Placement m;
    m._11 = t._11;
    m._12 = t._12;
    m._21 = t._21;
    m._22 = t._22;
    m._41 = t._41;
    m._42 = t._42;
    return Queue(texture, srcRect, m, color);
  }

  STDMETHODIMP End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    HRESULT hr = Flush();
    ForgetTextures();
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
    if (known_ != inlineKnown_) delete[] known_;
    device_->Release();
  }

  // The part of a row-vector transform that places a 2D quad.
  struct Placement {
    FLOAT _11, _12, _21, _22, _41, _42;
  };

  // x - x is 0 for every finite x and NaN for an infinity or a NaN, and a
  // NaN carries through every sum: one comparison answers for all seven,
  // computed in registers.
  static bool Finite(FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f, FLOAT g) {
    return ((a - a) + (b - b)) + ((c - c) + (d - d)) + ((e - e) + (f - f) + (g - g)) == 0.0f;
  }

  // An infinity or NaN has every exponent bit set. Testing the bits of all
  // values at once spares a branch per value.
  static bool AllFinite(const FLOAT* f, int n) {
    uint32_t bad = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &f[i], sizeof bits);
      bad |= uint32_t((bits & 0x7F800000u) == 0x7F800000u);
    }
    return bad == 0;
  }

  HRESULT Queue(LPDIRECT3DTEXTURE8 texture, CONST RECT* srcRect, const Placement& m, D3DCOLOR color) {
    if (!texture) return D3DERR_INVALIDCALL;
    // A level's size never changes: each texture's is read once per Begin.
    D3DSURFACE_DESC desc;
    if (texture == texture_ && begun_) {
      desc.Width = textureWidth_;
      desc.Height = textureHeight_;
    } else if (const Known* known = begun_ ? FindKnown(texture) : nullptr) {
      desc.Width = known->width;
      desc.Height = known->height;
    } else if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) {
      return D3DERR_INVALIDCALL;
    } else if (begun_) {
      AddKnown(texture, desc.Width, desc.Height);
    }
    RECT r = {0, 0, (LONG)desc.Width, (LONG)desc.Height};
    if (srcRect) r = *srcRect;
    if (r.right < r.left || r.bottom < r.top) return D3DERR_INVALIDCALL;
    if (r.right == r.left || r.bottom == r.top) return D3D_OK;

    if (!begun_) {
      // A draw outside Begin and End is a batch of its own.
      HRESULT hr = Begin();
      if (FAILED(hr)) return hr;
      hr = Queue(texture, &r, m, color);
      HRESULT end = End();
      return FAILED(hr) ? hr : end;
    }

    HRESULT hr = D3D_OK;
    if (texture != texture_ || queued_ == kBatchQuads * 6) {
      hr = Flush();
      if (texture != texture_) {
        texture_ = texture;  // held by the table of known textures
        textureWidth_ = desc.Width;
        textureHeight_ = desc.Height;
      }
    }

    // Blits of one image repeat their rectangle: its texture coordinates
    // are divided out once.
    if (coordinatesTexture_ != texture || r.left != coordinatesRect_.left || r.top != coordinatesRect_.top ||
        r.right != coordinatesRect_.right || r.bottom != coordinatesRect_.bottom) {
      coordinatesTexture_ = texture;
      coordinatesRect_ = r;
      coordinates_[0] = FLOAT(r.left) / desc.Width;
      coordinates_[1] = FLOAT(r.right) / desc.Width;
      coordinates_[2] = FLOAT(r.top) / desc.Height;
      coordinates_[3] = FLOAT(r.bottom) / desc.Height;
    }
    const FLOAT w = FLOAT(r.right - r.left), h = FLOAT(r.bottom - r.top);
    const FLOAT u0 = coordinates_[0], u1 = coordinates_[1];
    const FLOAT v0 = coordinates_[2], v1 = coordinates_[3];
    // Direct3D 8 samples a pixel at its integer coordinate, while texel
    // centres sit at half texels: moving the quad up and left by half a
    // pixel makes pixel (x+i, y+j) sample texel (sx+i, sy+j) at its centre.
    // Two triangles sharing the diagonal from top right to bottom left. Each
    // vertex is written from registers: copying one just written would wait
    // for its stores. A zero term adds nothing, so a corner on an axis
    // leaves it out, with the same rounding.
    const FLOAT x0 = m._41 - 0.5f, y0 = m._42 - 0.5f;
    const FLOAT xr = (w * m._11 + m._41) - 0.5f, yr = (w * m._12 + m._42) - 0.5f;  // top right
    const FLOAT xb = (h * m._21 + m._41) - 0.5f, yb = (h * m._22 + m._42) - 0.5f;  // bottom left
    const FLOAT xc = (w * m._11 + h * m._21 + m._41) - 0.5f, yc = (w * m._12 + h * m._22 + m._42) - 0.5f;
    Vertex* out = batch_ + queued_;
    auto put = [color](Vertex* v, FLOAT x, FLOAT y, FLOAT u, FLOAT tv) {
      v->x = x;
      v->y = y;
      v->z = 0.0f;
      v->rhw = 1.0f;
      v->color = color;
      v->u = u;
      v->v = tv;
    };
    put(&out[0], x0, y0, u0, v0);
    put(&out[1], xr, yr, u1, v0);
    put(&out[2], xb, yb, u0, v1);
    put(&out[3], xr, yr, u1, v0);
    put(&out[4], xc, yc, u1, v1);
    put(&out[5], xb, yb, u0, v1);
    queued_ += 6;
    return hr;
  }

  // The textures drawn since Begin, each with one reference, so that a
  // texture's queued quads outlive its caller's last Release and a texture
  // drawn again costs no size query. An open-addressed table, kept from
  // Begin to Begin; it grows up to kMostKnownSlots, and beyond that the
  // batch is sent and the table starts again empty.
  struct Known {
    IDirect3DTexture8* texture;
    UINT width, height;
  };
  static const size_t kInlineKnownSlots = 16;
  static const size_t kMostKnownSlots = 4096;

  size_t KnownSlot(IDirect3DTexture8* texture) const {
    const uint64_t address = reinterpret_cast<uintptr_t>(texture);
    const uint32_t key = uint32_t(address >> 4) ^ uint32_t(address >> 32);
    return size_t((key * 2654435769u) >> 8) & (knownSlots_ - 1);
  }

  const Known* FindKnown(IDirect3DTexture8* texture) const {
    for (size_t i = KnownSlot(texture);; i = (i + 1) & (knownSlots_ - 1)) {
      if (known_[i].texture == texture) return &known_[i];
      if (known_[i].texture == nullptr) return nullptr;
    }
  }

  void AddKnown(IDirect3DTexture8* texture, UINT width, UINT height) {
    if ((knownCount_ + 1) * 2 > knownSlots_ && !GrowKnown()) {
      // Nothing queued may lose its texture's reference.
      Flush();
      ForgetTextures();
    }
    size_t i = KnownSlot(texture);
    while (known_[i].texture != nullptr) i = (i + 1) & (knownSlots_ - 1);
    known_[i] = {texture, width, height};
    ++knownCount_;
    texture->AddRef();
  }

  bool GrowKnown() {
    const size_t slots = knownSlots_ * 2;
    if (slots > kMostKnownSlots) return false;
    Known* grown = new (std::nothrow) Known[slots];
    if (grown == nullptr) return false;
    for (size_t i = 0; i < slots; ++i) grown[i] = {nullptr, 0, 0};
    Known* old = known_;
    const size_t oldSlots = knownSlots_;
    known_ = grown;
    knownSlots_ = slots;
    for (size_t i = 0; i < oldSlots; ++i) {
      if (old[i].texture == nullptr) continue;
      size_t k = KnownSlot(old[i].texture);
      while (known_[k].texture != nullptr) k = (k + 1) & (knownSlots_ - 1);
      known_[k] = old[i];
    }
    if (old != inlineKnown_) delete[] old;
    return true;
  }

  // Releases every known texture; nothing may be queued.
  void ForgetTextures() {
    for (size_t i = 0; i < knownSlots_ && knownCount_ > 0; ++i) {
      if (known_[i].texture == nullptr) continue;
      IDirect3DTexture8* texture = known_[i].texture;
      known_[i].texture = nullptr;
      --knownCount_;
      texture->Release();
    }
    knownCount_ = 0;
    texture_ = nullptr;
    coordinatesTexture_ = nullptr;
  }

  // Within one Begin and End the sprite alone sets the vertex format and
  // the stage-0 texture, so each is set once and again only when it
  // changes: a change of texture costs its SetTexture and the draw.
  HRESULT Flush() {
    if (queued_ == 0) return D3D_OK;
    HRESULT hr = D3D_OK;
    if (!vertexShaderSet_) {
      hr = device_->SetVertexShader(kVertexFormat);
      vertexShaderSet_ = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr) && boundTexture_ != texture_) {
      hr = device_->SetTexture(0, texture_);
      boundTexture_ = SUCCEEDED(hr) ? texture_ : nullptr;
    }
    if (SUCCEEDED(hr))
      hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(queued_ / 3), batch_, sizeof(Vertex));
    // A failed batch is dropped, not retried: its draws are lost either way.
    queued_ = 0;
    return hr;
  }

  HRESULT SaveState() {
    HRESULT hr = D3D_OK;
    for (size_t i = 0; i < kRenderStateCount && SUCCEEDED(hr); ++i)
      hr = device_->GetRenderState(kBeginRenderStates[i].state, &savedRender_[i]);
    for (size_t i = 0; i < kStageStateCount && SUCCEEDED(hr); ++i)
      hr = device_->GetTextureStageState(kBeginStageStates[i].stage, kBeginStageStates[i].state, &savedStage_[i]);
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
      device_->SetTextureStageState(kBeginStageStates[i].stage, kBeginStageStates[i].state, savedStage_[i]);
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
  IDirect3DTexture8* texture_ = nullptr;  // the batch's texture, a known one
  // The latest rectangle's texture coordinates, with its texture: a known
  // one, forgotten with them.
  IDirect3DTexture8* coordinatesTexture_ = nullptr;
  RECT coordinatesRect_ = {0, 0, 0, 0};
  FLOAT coordinates_[4] = {0, 0, 0, 0};
  Known inlineKnown_[kInlineKnownSlots] = {};
  Known* known_ = inlineKnown_;
  size_t knownSlots_ = kInlineKnownSlots;  // a power of two
  size_t knownCount_ = 0;
  // What this Begin set on the device: the bound texture is held by the
  // device, and compared by address only.
  bool vertexShaderSet_ = false;
  IDirect3DTexture8* boundTexture_ = nullptr;
  UINT textureWidth_ = 0, textureHeight_ = 0;  // its level 0
  Vertex batch_[kBatchQuads * 6];
  size_t queued_ = 0;  // vertices in batch_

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
