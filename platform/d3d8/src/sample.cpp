// Sample: texel centres at half texels; coordinates go to 16-bit sub-texel
// fixed point (rounded), bilinear weights are the top 8 bits of the
// fraction, and a filtered texel is rounded back to 8 bits per channel, as a
// conforming device quantises them. Anisotropic filtering is bilinear here.
#include <algorithm>
#include <cmath>

#include "pipeline.h"

namespace sw {

namespace {

// Reads filtered 32-bit ARGB texels from a stage's texture along two routes that meet in
// FilterFixed. Sample takes floating coordinates and may blend two mip levels, while SampleFixed
// takes fixed-point ones with a level and filter settled beforehand. MakeFixedCoords prepares the
// second route and refuses it when the level would have to vary or the numbers grow too large.
// SelectLevel decides for both whether one level and one filter are enough. A stage without a
// texture reads as this value, opaque black.
const uint32_t kEmptyStageTexel = 0xff000000u;

// A negative index from AddressTexel on either axis stands for the border colour; other indices
// are used directly as row and column.
uint32_t Texel(const Surface* s, const Sampler& sm, int64_t i, int64_t j) {
  const int x = AddressTexel(i, int(s->Width()), sm.addressU);
  const int y = AddressTexel(j, int(s->Height()), sm.addressV);
  if (x < 0 || y < 0) return sm.border;
  return ReadArgb(s->Format(), s->Row(UINT(y)) + size_t(x) * FindFormat(s->Format())->bytes);
}

uint32_t FilterFixed(const Surface* s, const Sampler& sm, DWORD filter, int64_t U, int64_t V) {
  if (filter == D3DTEXF_POINT || filter == D3DTEXF_NONE) return Texel(s, sm, U >> 16, V >> 16);
  const BilinearTap b = Bilinear(U, V);
  const uint32_t t00 = Texel(s, sm, b.i, b.j), t10 = Texel(s, sm, b.i + 1, b.j);
  const uint32_t t01 = Texel(s, sm, b.i, b.j + 1), t11 = Texel(s, sm, b.i + 1, b.j + 1);
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const uint32_t c = ((t00 >> sh) & 255) * b.w00 + ((t10 >> sh) & 255) * b.w10 + ((t01 >> sh) & 255) * b.w01 +
                       ((t11 >> sh) & 255) * b.w11;
    // The four weights add up to 65536, so adding 32768 before the shift rounds to nearest. Two
    // texels of 0 and 255 at equal weight give 8388608 >> 16 = 128.
    out |= ((c + 32768) >> 16) << sh;
  }
  return out;
}

uint32_t Filter(const Surface* s, const Sampler& sm, DWORD filter, double u, double v) {
  const double W = s->Width(), H = s->Height();
  return FilterFixed(s, sm, filter, RoundFixed(u * W * 65536.0), RoundFixed(v * H * 65536.0));
}

}  // namespace

uint32_t SampleFixed(const Sampler& sm, UINT level, DWORD filter, int64_t U, int64_t V) {
  if (sm.texture == nullptr) return kEmptyStageTexel;
  return FilterFixed(sm.texture->Level(level), sm, filter, U, V);
}

// Returns false when the caller has to use Sample instead; the coefficients in *out are then not
// written. The gradient order is u by x, u by y, v by x, v by y, as Lod expects.
bool MakeFixedCoords(const Sampler& sm, const Plane& pu, const Plane& pv, FixedCoords* out) {
  if (sm.texture == nullptr) return false;
  const float grad[4] = {float(pu.a), float(pu.b), float(pv.a), float(pv.b)};
  if (!SelectLevel(sm, grad, &out->level, &out->filter)) return false;
  const Surface* s = sm.texture->Level(out->level);
  // 2^32 per texel, 16 more fractional bits than FilterFixed takes, so that small steps keep their
  // precision.
  const double su = double(s->Width()) * 4294967296.0, sv = double(s->Height()) * 4294967296.0;
  // Steps must stay below 2^44, which is 4096 texels per pixel, and constants below 2^60. Over
  // 2^15 pixels each step adds less than 2^59, so the sum fits in 64 bits. The negated comparison
  // below also turns away NaN.
  const double v[6] = {pu.a * su, pu.b * su, pu.c * su, pv.a * sv, pv.b * sv, pv.c * sv};
  // Coefficients that could overflow over the guard band stay on the
  // floating path.
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(v[i]) < ((i % 3) == 2 ? 0x1p60 : 0x1p44))) return false;
  out->au = RoundHalfAway(v[0]);
  out->bu = RoundHalfAway(v[1]);
  out->cu = RoundHalfAway(v[2]);
  out->av = RoundHalfAway(v[3]);
  out->bv = RoundHalfAway(v[4]);
  out->cv = RoundHalfAway(v[5]);
  return true;
}

namespace {
// The longer of the two pixel steps, measured in texels of level 0, as a power of two: 4 texels
// per pixel give 2 before the bias. A zero gradient has no logarithm, and -100 makes it count as
// magnification.
double Lod(const Sampler& sm, const float grad[4]) {
  const Surface* top = sm.texture->Level(0);
  const double W = top->Width(), H = top->Height();
  const double lx = std::hypot(double(grad[0]) * W, double(grad[2]) * H);
  const double ly = std::hypot(double(grad[1]) * W, double(grad[3]) * H);
  const double m = std::max(lx, ly);
  return (m > 0 ? std::log2(m) : -100.0) + sm.lodBias;
}
}  // namespace

// The texture must not be null; both callers check first. On false, *level and *filter are not
// written.
bool SelectLevel(const Sampler& sm, const float grad[4], UINT* level, DWORD* filter) {
  const Texture* t = sm.texture;
  // One level and one filter either way: the level of detail decides nothing.
  if (t->Levels() == 1 && sm.magFilter == sm.minFilter) {
    *level = 0;
    *filter = sm.magFilter;
    return true;
  }
  const double lod = Lod(sm, grad);
  // Only minification through a mip chain needs a level of its own for the sample.
  if (!(lod <= 0 || sm.mipFilter == D3DTEXF_NONE || t->Levels() == 1)) return false;
  *level = std::min<UINT>(sm.maxMipLevel, t->Levels() - 1);
  *filter = lod <= 0 ? sm.magFilter : sm.minFilter;
  return true;
}

uint32_t Sample(const Sampler& sm, double u, double v, const float grad[4]) {
  const Texture* t = sm.texture;
  if (t == nullptr) return kEmptyStageTexel;
  UINT one;
  DWORD oneFilter;
  if (SelectLevel(sm, grad, &one, &oneFilter)) return Filter(t->Level(one), sm, oneFilter, u, v);
  const Surface* top = t->Level(0);
  const double W = top->Width(), H = top->Height();
  const double lx = std::hypot(double(grad[0]) * W, double(grad[2]) * H);
  const double ly = std::hypot(double(grad[1]) * W, double(grad[3]) * H);
  const double m = std::max(lx, ly);
  const double lod = (m > 0 ? std::log2(m) : -100.0) + sm.lodBias;
  const UINT base = std::min<UINT>(sm.maxMipLevel, t->Levels() - 1);
  if (lod <= 0 || sm.mipFilter == D3DTEXF_NONE || t->Levels() == 1)
    return Filter(t->Level(base), sm, lod <= 0 ? sm.magFilter : sm.minFilter, u, v);
  const double level = base + lod;
  const UINT last = t->Levels() - 1;
  // Rounds to the nearest level: 1.5 picks level 2, capped at the last one.
  if (sm.mipFilter == D3DTEXF_POINT) {
    const UINT l = UINT(std::min<double>(last, std::floor(level + 0.5)));
    return Filter(t->Level(l), sm, sm.minFilter, u, v);
  }
  const UINT l0 = UINT(std::min<double>(last, std::floor(level)));
  const UINT l1 = std::min(last, l0 + 1);
  const uint32_t a = Filter(t->Level(l0), sm, sm.minFilter, u, v);
  const uint32_t b = Filter(t->Level(l1), sm, sm.minFilter, u, v);
  // Eight bits of fraction between the levels. Level 1.25 gives f = 64, so channels of 100 and 200
  // mix to (100 * 192 + 200 * 64 + 128) >> 8 = 125. At the last level both reads are the same and
  // f is 0.
  const uint32_t f = l0 == l1 ? 0 : uint32_t((level - std::floor(level)) * 256.0) & 255;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const uint32_t c = ((a >> sh) & 255) * (256 - f) + ((b >> sh) & 255) * f;
    out |= ((c + 128) >> 8) << sh;
  }
  return out;
}

}  // namespace sw
