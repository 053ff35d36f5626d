// Named device profiles: whole sets of adapter facts (desktop, modes, the
// formats offered) and capabilities, so that one runtime can stand in for
// the hardware players have. Each profile starts from the defaults and
// changes only what its summary names; the README lists their values.
#include <string>
#include <vector>

#include "format.h"
#include "runtime.h"

namespace sw {

namespace {

std::vector<D3DDISPLAYMODE> Modes(const std::vector<D3DFORMAT>& formats,
                                  const std::vector<std::pair<UINT, UINT>>& sizes) {
  std::vector<D3DDISPLAYMODE> modes;
  for (const auto& size : sizes)
    for (D3DFORMAT f : formats) modes.push_back({size.first, size.second, 0, f});
  return modes;
}

void Ps11(Settings* s) { s->caps.PixelShaderVersion = D3DPS_VERSION(1, 1); }

// A card of the fixed-function generation: no pixel shaders and no
// anisotropic filter.
void NoShaders(Settings* s) {
  s->caps.PixelShaderVersion = 0;
  s->caps.TextureFilterCaps &= ~DWORD(D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC);
  s->caps.RasterCaps &= ~DWORD(D3DPRASTERCAPS_ANISOTROPY);
  s->caps.MaxAnisotropy = 1;
}

// Power-of-two and square textures only, at most 1024 texels a side.
void Pow2(Settings* s) {
  s->caps.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
  s->caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  s->caps.MaxTextureWidth = s->caps.MaxTextureHeight = 1024;
  s->caps.MaxTextureAspectRatio = 1;
}

// An early card: 256 texels a side, no linear mip filter, no anisotropy,
// and an alpha test that only knows "always" and "never" (so the module
// leaves the test off).
void Small(Settings* s) {
  s->caps.MaxTextureWidth = s->caps.MaxTextureHeight = 256;
  s->caps.MaxTextureAspectRatio = 256;
  s->caps.TextureFilterCaps &=
      ~DWORD(D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC);
  s->caps.RasterCaps &= ~DWORD(D3DPRASTERCAPS_ANISOTROPY);
  s->caps.MaxAnisotropy = 1;
  s->caps.AlphaCmpCaps = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_ALWAYS;
}

// A 16-bit desktop on an adapter that shows 16-bit modes only and renders
// into 16-bit targets only; 32-bit textures can still be sampled.
void Desktop16(Settings* s) {
  s->desktop = {1024, 768, 0, D3DFMT_R5G6B5};
  s->modes = Modes({D3DFMT_R5G6B5}, {{640, 480}, {800, 600}, {1024, 768}});
  s->renderTargetFormats = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
}

// What Wine 8.0's runtime reports here (Xvfb at 1024x768x24, Mesa's
// software GL), read from its GetDeviceCaps, mode list and format checks.
// Left out: the cube, volume and vertex-shader capabilities it reports,
// which this runtime does not have.
void Wine(Settings* s) {
  s->desktop = {1024, 768, 0, D3DFMT_X8R8G8B8};
  s->modes = Modes({D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, {{1024, 768}});
  s->textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                       D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
  s->renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
  D3DCAPS8& c = s->caps;
  c.Caps = 0;
  c.Caps2 = 0x200a0000;
  c.Caps3 = 0x20;
  c.PresentationIntervals = 0x80000001;
  c.CursorCaps = 0x3;
  c.DevCaps = 0x19aff1;
  c.PrimitiveMiscCaps = 0xff2;
  c.RasterCaps = 0x336199;
  c.ZCmpCaps = 0xff;
  c.SrcBlendCaps = 0x1fff;
  c.DestBlendCaps = 0x7ff;
  c.AlphaCmpCaps = 0xff;
  c.ShadeCaps = 0xc528a;
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_ALPHAPALETTE |
                  D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_MIPMAP;
  c.TextureFilterCaps = 0x7030700;
  c.TextureAddressCaps = 0x3f;
  c.LineCaps = 0x1f;
  c.MaxTextureWidth = c.MaxTextureHeight = 16384;
  c.MaxTextureRepeat = 32768;
  c.MaxTextureAspectRatio = 16384;
  c.MaxAnisotropy = 16;
  c.TextureOpCaps = 0x3feffff;
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.PixelShaderVersion = D3DPS_VERSION(1, 4);
  c.MaxPixelShaderValue = 3.40282347e38f;
}

struct ProfileRow {
  const char* name;
  void (*apply)(Settings*);  // null: the defaults as they are
  const char* summary;
};

//                name          changes       summary
const ProfileRow kProfiles[] = {
    {"modern", nullptr, "the default: ps.1.4, textures of any size up to 16384, 32-bit desktop"},
    {"ps11", Ps11, "pixel shaders 1.1 at most"},
    {"no-shaders", NoShaders, "no pixel shaders, no anisotropic filter"},
    {"pow2", Pow2, "power-of-two and square textures, at most 1024"},
    {"small", Small, "textures of at most 256 x 256, no linear mip filter, no alpha test"},
    {"desktop16", Desktop16, "a 16-bit desktop, 16-bit modes and 16-bit render targets only"},
    {"wine", Wine, "what Wine's runtime reports here: two 1024x768 modes, no R8G8B8 textures"},
};

std::vector<Settings> MakeProfiles() {
  std::vector<Settings> all;
  for (const ProfileRow& row : kProfiles) {
    Settings s = DefaultSettings();
    if (row.apply) row.apply(&s);
    all.push_back(s);
  }
  return all;
}

}  // namespace

const Settings* FindProfile(const std::string& name) {
  static const std::vector<Settings> profiles = MakeProfiles();
  for (size_t i = 0; i < profiles.size(); ++i)
    if (name == kProfiles[i].name) return &profiles[i];
  return nullptr;
}

}  // namespace sw

namespace d3d8ctl {

std::vector<Profile> Profiles() {
  std::vector<Profile> list;
  for (const sw::ProfileRow& row : sw::kProfiles) list.push_back({row.name, row.summary});
  return list;
}

bool UseProfile(const std::string& name) {
  SW_LOCK;
  const sw::Settings* profile = sw::FindProfile(name);
  if (profile == nullptr) return false;
  sw::Settings& current = sw::Current();
  current.desktop = profile->desktop;
  current.modes = profile->modes;
  current.caps = profile->caps;
  current.textureFormats = profile->textureFormats;
  current.renderTargetFormats = profile->renderTargetFormats;
  return true;
}

void SetTextureFormats(const std::vector<D3DFORMAT>& formats) {
  SW_LOCK;
  sw::Current().textureFormats = formats;
}

void SetRenderTargetFormats(const std::vector<D3DFORMAT>& formats) {
  SW_LOCK;
  sw::Current().renderTargetFormats = formats;
}

}  // namespace d3d8ctl
