// The device profiles: each is a whole adapter, and the runtime obeys it in
// what it reports and in what it lets be created.
#include <windows.h>

#include <string>
#include <vector>

#include "d3d8_test.h"

namespace {

// A windowed device on the profile's desktop, its back buffer in the
// desktop's format.
class ProfileTest : public D3D8Test {
 protected:
  // Close runs first, so a test can call Open once per profile in a loop. A failed assertion
  // returns from Open alone, not from the test, so callers check HasFatalFailure before they touch
  // device_.
  void Open(const char* profile) {
    Close();
    d3d8ctl::ResetAll();
    ASSERT_TRUE(d3d8ctl::UseProfile(profile)) << profile;
    window_ = CreateWindowExA(0, "STATIC", "profile", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    // The mode is read after the profile is chosen, because the format differs between profiles:
    // "desktop16" answers R5G6B5. A windowed back buffer has to fit the desktop's format, so
    // CreateDevice gets the one read here.
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &desktop_), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = desktop_.Format;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
              D3D_OK)
        << profile;
  }
  void Close() {
    // The device goes before the interface that made it, since it holds a reference to that
    // interface. A count of 0 also proves that the test leaked nothing: an unreleased texture
    // would keep the device alive and fail here.
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
    if (d3d_) {
      EXPECT_EQ(d3d_->Release(), 0u);
    }
    if (window_) DestroyWindow(window_);
    // Clearing the members lets Close run again without harm, as it does when TearDown follows a
    // test that called Open, or when Open failed halfway.
    device_ = nullptr;
    d3d_ = nullptr;
    window_ = nullptr;
  }
  void TearDown() override {
    Close();
    D3D8Test::TearDown();
  }

  bool MakesTexture(UINT width, UINT height, DWORD usage, D3DFORMAT format) {
    IDirect3DTexture8* texture = nullptr;
    // Direct3D allows render targets in the default pool only, so a managed one would fail for a
    // reason that has nothing to do with the profile.
    const D3DPOOL pool = usage & D3DUSAGE_RENDERTARGET ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    // A refusal is an answer here, not a test failure. On success the texture is released at once,
    // so it can't disturb the device's reference count in Close.
    if (FAILED(device_->CreateTexture(width, height, 1, usage, format, pool, &texture))) return false;
    texture->Release();
    return true;
  }
  // Tries the smallest useful program of the given version. Its one instruction copies the diffuse
  // colour, which both 1.1 and 1.4 can express, so the version token alone decides the result.
  bool MakesShader(DWORD version) {
    // version; mov r0, v0; end
    const DWORD tokens[] = {version, D3DSIO_MOV, 0x80000000u | D3DSPR_TEMP | D3DSP_WRITEMASK_ALL,
                            0x80000000u | D3DSPR_INPUT | D3DSP_NOSWIZZLE, 0x0000FFFF};
    DWORD handle = 0;
    if (FAILED(device_->CreatePixelShader(tokens, &handle))) return false;
    device_->DeletePixelShader(handle);
    return true;
  }

  HWND window_ = nullptr;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
  D3DDISPLAYMODE desktop_{};
};

// Each row lists what one adapter must allow and what it must refuse. The plain 64 x 64 texture
// and the 16-bit target have to work on every profile, so a refusal elsewhere comes from the size,
// format or version being probed.
TEST_F(ProfileTest, EachProfileIsTheAdapterItDescribes) {
  struct Case {
    const char* profile;
    D3DFORMAT desktop;
    UINT modes;
    // The two size flags are sampled, not measured: over256 is probed at 512 and over1024 at 2048.
    // "small" refuses both, while "pow2" takes 512 and refuses 2048.
    bool npot, nonSquare, over256, over1024, rgb24, rt32, ps11, ps14;
  };
  //                     profile       desktop           modes npot  rect   >256   >1024  R8G8B8 32-bit RT ps.1.1
  //                     ps.1.4
  const Case cases[] = {{"modern", D3DFMT_X8R8G8B8, 6, true, true, true, true, true, true, true, true},
                        {"ps11", D3DFMT_X8R8G8B8, 6, true, true, true, true, true, true, true, false},
                        {"no-shaders", D3DFMT_X8R8G8B8, 6, true, true, true, true, true, true, false, false},
                        {"pow2", D3DFMT_X8R8G8B8, 6, false, false, true, false, true, true, true, true},
                        {"small", D3DFMT_X8R8G8B8, 6, true, true, false, false, true, true, true, true},
                        {"desktop16", D3DFMT_R5G6B5, 3, true, true, true, true, true, false, true, true},
                        {"wine", D3DFMT_X8R8G8B8, 2, true, true, true, true, false, true, true, true}};
  for (const Case& c : cases) {
    Open(c.profile);
    if (HasFatalFailure()) return;
    const std::string p = c.profile;
    EXPECT_EQ(desktop_.Format, c.desktop) << p;
    EXPECT_EQ(d3d_->GetAdapterModeCount(0), c.modes) << p;
    EXPECT_TRUE(MakesTexture(64, 64, 0, D3DFMT_A8R8G8B8)) << p;
    // The next probes separate two rules. 100 x 100 is square, so only a power-of-two rule can
    // refuse it; 128 x 64 has power-of-two sides, so only a square rule can. "pow2" refuses both.
    EXPECT_EQ(MakesTexture(100, 100, 0, D3DFMT_A8R8G8B8), c.npot) << p << ": 100 x 100";
    EXPECT_EQ(MakesTexture(128, 64, 0, D3DFMT_A8R8G8B8), c.nonSquare) << p << ": 128 x 64";
    EXPECT_EQ(MakesTexture(512, 512, 0, D3DFMT_A8R8G8B8), c.over256) << p << ": 512 x 512";
    EXPECT_EQ(MakesTexture(2048, 2048, 0, D3DFMT_A8R8G8B8), c.over1024) << p << ": 2048 x 2048";
    EXPECT_EQ(MakesTexture(64, 64, 0, D3DFMT_R8G8B8), c.rgb24) << p << ": R8G8B8";
    EXPECT_EQ(MakesTexture(64, 64, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8), c.rt32) << p << ": 32-bit target";
    EXPECT_TRUE(MakesTexture(64, 64, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5)) << p << ": 16-bit target";
    EXPECT_EQ(MakesShader(D3DPS_VERSION(1, 1)), c.ps11) << p;
    EXPECT_EQ(MakesShader(D3DPS_VERSION(1, 4)), c.ps14) << p;
  }
}

// What CheckDeviceFormat answers is what creation does, format by format,
// for textures and render-target textures, on every profile.
TEST_F(ProfileTest, FormatChecksAgreeWithCreation) {
  const D3DFORMAT formats[] = {D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                               D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_P8};
  for (const d3d8ctl::Profile& profile : d3d8ctl::Profiles()) {
    Open(profile.name.c_str());
    if (HasFatalFailure()) return;
    int offered = 0;
    for (D3DFORMAT f : formats)
      for (DWORD usage : {DWORD(0), DWORD(D3DUSAGE_RENDERTARGET)}) {
        // Only D3D_OK counts as offered, so any other success code would read as a refusal.
        const bool checked =
            d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desktop_.Format, usage, D3DRTYPE_TEXTURE, f) == D3D_OK;
        EXPECT_EQ(checked, MakesTexture(64, 64, usage, f))
            << profile.name << ", format " << f << ", usage " << usage;
        // Adds one for each combination offered, out of 16 per profile: eight formats, each as a
        // plain texture and as a render target.
        offered += checked;
      }
    // Agreement alone would also hold if both sides refused everything. The lower bound keeps the
    // test from passing that way.
    EXPECT_GE(offered, 6) << profile.name;
  }
}

// ValidateDevice holds the current states against the profile's blend,
// alpha-test, filter and stage-operation capabilities.
TEST_F(ProfileTest, ValidateDeviceChecksTheStatesAgainstTheCapabilities) {
  struct State {
    bool stage;  // a stage-0 state, else a render state
    DWORD type, value;
  };
  struct Case {
    const char* profile;
    std::vector<State> states;
    HRESULT expected;
  };
  // An empty state list checks the device's defaults. Most refusals are paired with a neighbouring
  // value that passes: "small" rejects linear mip filtering but takes point, and rejects
  // GREATEREQUAL but takes ALWAYS. "wine" rejects BOTHSRCALPHA as the destination factor yet
  // accepts it as the source factor.
  const Case cases[] = {
      {"modern", {}, D3D_OK},
      {"modern",
       {{true, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC}, {true, D3DTSS_MIPFILTER, D3DTEXF_LINEAR}},
       D3D_OK},
      {"no-shaders", {{true, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC}}, D3DERR_UNSUPPORTEDTEXTUREFILTER},
      {"no-shaders", {{true, D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC}}, D3DERR_UNSUPPORTEDTEXTUREFILTER},
      {"small", {{true, D3DTSS_MIPFILTER, D3DTEXF_LINEAR}}, D3DERR_UNSUPPORTEDTEXTUREFILTER},
      {"small", {{true, D3DTSS_MIPFILTER, D3DTEXF_POINT}}, D3D_OK},
      {"modern", {{true, D3DTSS_MAGFILTER, D3DTEXF_GAUSSIANCUBIC}}, D3DERR_UNSUPPORTEDTEXTUREFILTER},
      {"small",
       {{false, D3DRS_ALPHATESTENABLE, TRUE}, {false, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL}},
       D3DERR_CONFLICTINGRENDERSTATE},
      {"small", {{false, D3DRS_ALPHATESTENABLE, TRUE}, {false, D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}}, D3D_OK},
      {"wine",
       {{false, D3DRS_ALPHABLENDENABLE, TRUE}, {false, D3DRS_DESTBLEND, D3DBLEND_BOTHSRCALPHA}},
       D3DERR_CONFLICTINGRENDERSTATE},
      {"wine", {{false, D3DRS_ALPHABLENDENABLE, TRUE}, {false, D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA}}, D3D_OK},
      {"modern", {{true, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP}}, D3DERR_UNSUPPORTEDCOLOROPERATION},
  };
  for (const Case& c : cases) {
    // Every row gets a new device, so states set by the row before can't change this row's answer.
    Open(c.profile);
    if (HasFatalFailure()) return;
    for (const State& s : c.states) {
      if (s.stage)
        device_->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(s.type), s.value);
      else
        device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.type), s.value);
    }
    // 99 is neither of the expected results, so the check below also proves that ValidateDevice
    // wrote the count: 1 on success and 0 on failure.
    DWORD passes = 99;
    EXPECT_EQ(device_->ValidateDevice(&passes), c.expected) << c.profile << ", " << c.states.size() << " states";
    EXPECT_EQ(passes, c.expected == D3D_OK ? 1u : 0u) << c.profile;
  }
}

// Wine's adapter lists 1024x768 only: a full-screen device of another size
// is not available there, as on Wine.
TEST_F(ProfileTest, WineFullScreenOnlyAtTheDesktopSize) {
  Open("wine");
  if (HasFatalFailure()) return;
  for (UINT width : {640u, 1024u}) {
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = FALSE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = width;
    // Gives 640 x 480 and 1024 x 768, so both requests have the same shape and only the size
    // differs.
    pp.BackBufferHeight = width * 3 / 4;
    pp.hDeviceWindow = window_;
    IDirect3DDevice8* full = nullptr;
    HRESULT hr = d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &full);
    if (width == 1024) {
      EXPECT_EQ(hr, D3D_OK);
    } else {
      EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
    }
    // The pointer stays null for the refused size. The accepted device must go before Close
    // expects the interface's count to reach 0.
    if (full) full->Release();
  }
}

}  // namespace
