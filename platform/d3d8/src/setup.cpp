// Setup: vertices from memory in their flexible format, the fixed-function
// transform for untransformed positions, and the per-draw context.
#include <algorithm>
#include <cstring>

#include "pipeline.h"

namespace sw {

namespace {

// Turns device state and raw vertex memory into the values a draw works with. DrawContext copies
// the render and stage states once per draw, and VertexFetcher uses it with the vertex format to
// prepare a combined matrix and byte offsets. Fetch then decodes one vertex at a time, and
// FetchSprite is a shorter route for pretransformed ones. Both classes keep a pointer to the
// device state, so that state has to outlive them.
void Mul(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
      // Written while a and b are still being read, so r must be a different matrix from both.
      r.m[i][j] = v;
    }
}

// A transform that was not set counts as identity.
D3DMATRIX Get(const DeviceState& s, DWORD which) {
  auto it = s.transforms.find(which);
  if (it != s.transforms.end()) return it->second;
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.f;
  return m;
}

// Each set has two bits, starting at bit 16, so set 1 uses bits 18 and 19. The codes are not the
// sizes: the default case, code 0, means two floats.
int TexCoordSize(DWORD fvf, int set) {
  switch ((fvf >> (16 + 2 * set)) & 3) {
    case D3DFVF_TEXTUREFORMAT1: return 1;
    case D3DFVF_TEXTUREFORMAT3: return 3;
    case D3DFVF_TEXTUREFORMAT4: return 4;
    default: return 2;
  }
}

// v / 255 for every byte v, so that unpacking costs no division.
struct ByteScale {
  float v[256];
  ByteScale() {
    for (int i = 0; i < 256; ++i) v[i] = float(i) / 255.f;
  }
};
const ByteScale kByteScale;

// Input is packed ARGB, output is red, green, blue, alpha: 0xff800000 becomes about 0.502, 0, 0,
// 1.
void Unpack(uint32_t c, float out[4]) {
  out[0] = kByteScale.v[(c >> 16) & 255];
  out[1] = kByteScale.v[(c >> 8) & 255];
  out[2] = kByteScale.v[c & 255];
  out[3] = kByteScale.v[c >> 24];
}

}  // namespace

// Bytes of one vertex, or 0 for a position type it does not know. A pretransformed position with
// diffuse and one two-float coordinate set gives 16 + 4 + 8 = 28.
UINT FvfSize(DWORD fvf) {
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: return 0;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  const int sets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  for (int i = 0; i < sets && i < 8; ++i) size += 4 * UINT(TexCoordSize(fvf, i));
  return size;
}

DrawContext::DrawContext(Device* d) : device(d), st(&d->State()) {
  const DeviceState& s = *st;
  // The render target must exist, as its size is read below; the depth surface may be null.
  target = d->RenderTarget();
  depth = d->DepthStencil();
  const D3DVIEWPORT8& vp = s.viewport;
  clipX0 = int(vp.X);
  clipY0 = int(vp.Y);
  // Added in 64 bits because X + Width could wrap in 32. The right and bottom edges are cut to the
  // target: X 600 with Width 100 on a 640-wide target ends at 640.
  clipX1 = int(std::min<uint64_t>(uint64_t(vp.X) + vp.Width, target->Width()));
  clipY1 = int(std::min<uint64_t>(uint64_t(vp.Y) + vp.Height, target->Height()));
  ps = d->CurrentPixelShader();
  for (int i = 0; i < kStages; ++i) {
    Sampler& sm = samplers[i];
    sm.texture = s.textures[i];
    sm.addressU = s.tss[i][D3DTSS_ADDRESSU];
    sm.addressV = s.tss[i][D3DTSS_ADDRESSV];
    sm.magFilter = s.tss[i][D3DTSS_MAGFILTER];
    sm.minFilter = s.tss[i][D3DTSS_MINFILTER];
    sm.mipFilter = s.tss[i][D3DTSS_MIPFILTER];
    sm.border = s.tss[i][D3DTSS_BORDERCOLOR];
    sm.maxMipLevel = s.tss[i][D3DTSS_MAXMIPLEVEL];
    // The state array stores this float as raw bits in a DWORD, so the bits are copied rather than
    // converted.
    std::memcpy(&sm.lodBias, &s.tss[i][D3DTSS_MIPMAPLODBIAS], 4);
  }
  depthTest = depth != nullptr && s.rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  // Depth writes depend on the test being on, so switching off D3DRS_ZENABLE stops both.
  depthWrite = depthTest && s.rs[D3DRS_ZWRITEENABLE];
  zfunc = s.rs[D3DRS_ZFUNC];
  alphaTest = s.rs[D3DRS_ALPHATESTENABLE] != 0;
  alphaFunc = s.rs[D3DRS_ALPHAFUNC];
  alphaRef = s.rs[D3DRS_ALPHAREF] & 0xff;
  blend = s.rs[D3DRS_ALPHABLENDENABLE] != 0;
  srcBlend = s.rs[D3DRS_SRCBLEND];
  dstBlend = s.rs[D3DRS_DESTBLEND];
  blendOp = s.rs[D3DRS_BLENDOP];
  // The two combined factors stand for a pair of plain ones.
  if (srcBlend == D3DBLEND_BOTHSRCALPHA) {
    // The destination factor the application set is overridden here.
    srcBlend = D3DBLEND_SRCALPHA;
    dstBlend = D3DBLEND_INVSRCALPHA;
  } else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
    srcBlend = D3DBLEND_INVSRCALPHA;
    dstBlend = D3DBLEND_SRCALPHA;
  }
  writeMask = s.rs[D3DRS_COLORWRITEENABLE] & 0xf;
  flat = s.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  specularAdd = s.rs[D3DRS_SPECULARENABLE] != 0;
  tfactor = s.rs[D3DRS_TEXTUREFACTOR];
  // Without vertex shaders, the shader handle in the state is the vertex format code, hence the
  // format masks.
  texSets = int((s.vertexShader & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
}

VertexFetcher::VertexFetcher(const DrawContext& ctx, DWORD fvf) : st_(ctx.st), fvf_(fvf) {
  const DeviceState& s = *ctx.st;
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  transformed_ = pos == D3DFVF_XYZRHW;
  if (!transformed_) {
    D3DMATRIX wv;
    // Positions are row vectors, so the matrices multiply in the order world, view, projection.
    Mul(Get(s, D3DTS_WORLD), Get(s, D3DTS_VIEW), wv);
    Mul(wv, Get(s, D3DTS_PROJECTION), wvp_);
  }
  lighting_ = !transformed_ && s.rs[D3DRS_LIGHTING];
  sets_ = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // Where a pretransformed vertex keeps its colour and first coordinates.
  UINT at = 16;
  if (fvf & D3DFVF_NORMAL) at += 12;
  if (fvf & D3DFVF_PSIZE) at += 4;
  // 0 can mean "no diffuse" because the first 16 bytes belong to the position.
  diffuseAt_ = (fvf & D3DFVF_DIFFUSE) ? at : 0;
  if (fvf & D3DFVF_DIFFUSE) at += 4;
  if (fvf & D3DFVF_SPECULAR) at += 4;
  tex0At_ = at;
  tex0Size_ = sets_ > 0 ? UINT(TexCoordSize(fvf, 0)) : 0;
}

// Only for pretransformed formats: it reads 16 bytes of position unconditionally. It fills the
// packed diffuse and the first two coordinates, and leaves the specular, the float colours and the
// other sets as they were.
void VertexFetcher::FetchSprite(const uint8_t* p, Vertex& v) const {
  float f[4];
  std::memcpy(f, p, 16);
  v.x = f[0];
  v.y = f[1];
  v.z = f[2];
  v.rhw = f[3];
  v.culled = false;
  v.diffuse8 = 0xffffffffu;
  if (diffuseAt_ != 0) std::memcpy(&v.diffuse8, p + diffuseAt_, 4);
  v.tex[0][0] = v.tex[0][1] = 0.f;
  if (tex0Size_ != 0) std::memcpy(v.tex[0], p + tex0At_, std::min<UINT>(tex0Size_, 2) * 4);
}

// p moves through the elements in the order the format lays them out, so an element that is not
// used still has to be skipped.
void VertexFetcher::Fetch(const uint8_t* p, Vertex& v) const {
  const DeviceState& s = *st_;
  const DWORD fvf = fvf_;
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  const D3DVIEWPORT8& vp = s.viewport;
  const D3DMATRIX& wvp = wvp_;
  float f[4];
  v.culled = false;
  if (transformed_) {
    std::memcpy(f, p, 16);
    v.x = f[0];
    v.y = f[1];
    v.z = f[2];
    v.rhw = f[3];
    p += 16;
  } else {
    std::memcpy(f, p, 12);
    float c[4];
    for (int j = 0; j < 4; ++j) c[j] = f[0] * wvp.m[0][j] + f[1] * wvp.m[1][j] + f[2] * wvp.m[2][j] + wvp.m[3][j];
    // No near-plane clipping: primitives reaching behind the eye are dropped.
    if (!(c[3] > 1e-6f)) {
      v.culled = true;
      // Keeps the division below finite; the culled flag is what drops the primitive.
      c[3] = 1.f;
    }
    const double w = 1.0 / c[3];
    // Maps -1..1 to the viewport: 0.5 on a 640-wide viewport at X 0 lands at 480. The next line
    // flips y, since screen rows grow downwards.
    v.x = vp.X + (1.0 + c[0] * w) * vp.Width * 0.5;
    v.y = vp.Y + (1.0 - c[1] * w) * vp.Height * 0.5;
    v.z = vp.MinZ + c[2] * w * (vp.MaxZ - vp.MinZ);
    v.rhw = w;
    p += 12;
    // Skips the blending weights, 4 bytes each. The position codes go up in twos, so XYZB3 gives 4
    // / 2 + 1 = 3 weights.
    if (pos >= D3DFVF_XYZB1) p += 4 * ((pos - D3DFVF_XYZB1) / 2 + 1);
  }
  if (fvf & D3DFVF_NORMAL) p += 12;
  if (fvf & D3DFVF_PSIZE) p += 4;
  uint32_t diffuse = 0xffffffffu, specular = 0;
  if (fvf & D3DFVF_DIFFUSE) {
    std::memcpy(&diffuse, p, 4);
    p += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    std::memcpy(&specular, p, 4);
    p += 4;
  }
  if (lighting_) {
    // No lights are computed: what remains is the ambient and emissive
    // part with the material's alpha.
    const D3DMATERIAL8& m = s.material;
    const DWORD amb = s.rs[D3DRS_AMBIENT];
    // Clamps before scaling so that a sum above 1 cannot spill into the next channel: 1.2 gives
    // 255 and 0.5 rounds to 128.
    auto ch = [](float x) { return uint32_t(std::lround(std::min(1.f, std::max(0.f, x)) * 255.f)); };
    const float ar = float((amb >> 16) & 255) / 255.f, ag = float((amb >> 8) & 255) / 255.f,
                ab = float(amb & 255) / 255.f;
    diffuse = (ch(m.Diffuse.a) << 24) | (ch(ar * m.Ambient.r + m.Emissive.r) << 16) |
              (ch(ag * m.Ambient.g + m.Emissive.g) << 8) | ch(ab * m.Ambient.b + m.Emissive.b);
    specular = 0;
  }
  v.diffuse8 = diffuse;
  v.specular8 = specular;
  Unpack(diffuse, v.diffuse);
  Unpack(specular, v.specular);
  // Clears all eight sets, so absent sets and components read as 0 rather than left-over values.
  for (int t = 0; t < 8; ++t) v.tex[t][0] = v.tex[t][1] = v.tex[t][2] = v.tex[t][3] = 0.f;
  for (int t = 0; t < sets_ && t < 8; ++t) {
    const int n = TexCoordSize(fvf, t);
    std::memcpy(v.tex[t], p, size_t(n) * 4);
    p += 4 * n;
  }
}

// The fetcher is built once for the whole batch, and out must have room for count vertices.
void FetchVertices(const DrawContext& ctx, DWORD fvf, const uint8_t* data, UINT stride, UINT count, Vertex* out) {
  const VertexFetcher fetch(ctx, fvf);
  for (UINT i = 0; i < count; ++i) fetch.Fetch(data + size_t(i) * stride, out[i]);
}

}  // namespace sw
