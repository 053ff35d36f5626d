// The host's frame sequence replayed with one runtime call failing at a
// time, for every method the sequence calls and every index of its calls
// (Linux build only: the software runtime's fault control). Every run must
// end without a leak, every operation must answer what it answers without
// the fault or its documented failure, an operation that reports success
// where the fault struck must have drawn what it draws without it, and the
// next clean frame must come out right.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "d3d8_controls.h"
#include "reliability/host_scene.h"

namespace {

using reliability::HostScene;
using reliability::SequenceSteps;

// Runtime methods that answer no HRESULT: they cannot be failed.
const std::set<std::string> kCannotFail = {
    "IDirect3D8::GetAdapterCount",    "IDirect3D8::GetAdapterModeCount",
    "IDirect3D8::GetAdapterMonitor",  "IDirect3DDevice8::GetAvailableTextureMem",
    "IDirect3DDevice8::GetGammaRamp", "IDirect3DDevice8::SetCursorPosition",
    "IDirect3DDevice8::SetGammaRamp", "IDirect3DDevice8::ShowCursor",
    "IDirect3DTexture8::GetLOD",      "IDirect3DTexture8::GetLevelCount",
    "IDirect3DTexture8::GetPriority", "IDirect3DTexture8::GetType",
    "IDirect3DTexture8::PreLoad",     "IDirect3DTexture8::SetLOD",
    "IDirect3DTexture8::SetPriority",
};

// Calls whose results the module documents as not tested (state calls,
// scene brackets, clears, the sprite's state saving and its batched draws,
// the render texture's target switch, capabilities, the present): a
// failure there may leave pixels wrong while the operation reports
// success. Their runs are held to the leak, result and recovery rules only.
const std::set<std::string> kResultNotTested = {
    "IDirect3DDevice8::SetRenderState",  "IDirect3DDevice8::SetTextureStageState",
    "IDirect3DDevice8::GetRenderState",  "IDirect3DDevice8::GetTextureStageState",
    "IDirect3DDevice8::BeginScene",      "IDirect3DDevice8::EndScene",
    "IDirect3DDevice8::Clear",           "IDirect3DDevice8::DrawPrimitiveUP",
    "IDirect3DDevice8::SetTexture",      "IDirect3DDevice8::GetTexture",
    "IDirect3DDevice8::SetVertexShader", "IDirect3DDevice8::GetVertexShader",
    "IDirect3DDevice8::SetPixelShader",  "IDirect3DDevice8::GetPixelShader",
    "IDirect3DDevice8::SetStreamSource", "IDirect3DDevice8::GetStreamSource",
    "IDirect3DDevice8::SetRenderTarget", "IDirect3DDevice8::GetDeviceCaps",
    "IDirect3DDevice8::Present",
};

// The sprite's draw reads the level size of a texture it has not batched
// yet; a failure there drops that draw, whose result the blits ignore by
// design. Elsewhere (readback, flips, conversion) the same call is checked.
const std::set<std::string> kSpriteDrawCalls = {"IDirect3DTexture8::GetLevelDesc"};

// A failed format check makes the texture helpers take the nearest format
// the device offers (as documented for the requirements check): the pixels
// then differ by that format's precision, at most 4-bit channels.
const std::set<std::string> kNearestFormat = {"IDirect3D8::CheckDeviceFormat"};

// Draws with a documented fallback: an effect that cannot be compiled, or
// the temporary texture of effect text that cannot be made, gives the plain
// draw (or the text drawn straight through the passes), which succeeds with
// other pixels. Where the fault strikes in one of these, its pixels are
// not compared.
const std::set<std::string> kFallbackSteps = {"Blit (invert effect)", "Blit (monochrome effect)",
                                              "Blit (shader object)", "DrawTextFormattedA (through an effect)"};

bool SamePixels(const std::vector<DWORD>& a, const std::vector<DWORD>& b, int tolerance) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) return false;
    }
  return true;
}

HRESULT FailureFor(const std::string& method) {
  if (method.find("Create") != std::string::npos) return D3DERR_OUTOFVIDEOMEMORY;
  return D3DERR_INVALIDCALL;
}

struct SweepRun {
  std::vector<int> results;
  std::vector<std::vector<DWORD>> signatures;
  std::vector<size_t> callsAfterStep;   // of the failed method, after each step
  std::map<std::string, size_t> calls;  // counting run only
  bool cleanFrame = false;
  std::string message;
  int liveAfter = 0;
};

SweepRun RunSequence(const std::string& failing, UINT nth) {
  SweepRun run;
  d3d8ctl::ResetAll();
  d3d8ctl::ForgetPresentedPixels();
  const bool counting = failing.empty();
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  {
    HostScene scene;
    const std::vector<reliability::Step>& steps = SequenceSteps();
    scene.StartSequence(steps.size());
    if (!counting) d3d8ctl::FailCall(failing.c_str(), nth, FailureFor(failing));
    for (size_t i = 0; i < steps.size(); ++i) {
      scene.currentStep = i;
      if (steps[i].cell >= 0) scene.RecordCell(i, steps[i].cell);
      run.results.push_back(steps[i].run(scene));
      if (!counting) run.callsAfterStep.push_back(d3d8ctl::CountCalls(failing.c_str()));
    }
    if (counting)
      for (const d3d8ctl::Call& call : d3d8ctl::CallLog()) ++run.calls[call.method];
    d3d8ctl::ClearFaults();
    d3d8ctl::EnableCallLog(false);
    run.cleanFrame = scene.DrawsCleanFrame(&run.message);
    run.signatures = scene.signatures;
  }
  // The thread's Direct3D object is the registry's and stays by design.
  run.liveAfter = d3d8ctl::LiveObjects() - d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D);
  d3d8ctl::ResetAll();
  return run;
}

TEST(FaultSweep, EveryFailingCallAtEveryIndex) {
  const std::vector<reliability::Step>& steps = SequenceSteps();
  const auto started = std::chrono::steady_clock::now();
  const SweepRun clean = RunSequence("", 0);
  ASSERT_TRUE(clean.cleanFrame) << clean.message;
  ASSERT_EQ(clean.liveAfter, 0);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(clean.results[i], 1) << steps[i].name;
    if (steps[i].cell >= 0) {
      EXPECT_EQ(clean.signatures[i].size(), 256u) << steps[i].name;
    }
  }

  size_t methods = 0, runs = 0;
  for (const auto& [method, count] : clean.calls) {
    if (kCannotFail.count(method) || method == "Direct3DCreate8") continue;
    ++methods;
    const bool checked = kResultNotTested.count(method) == 0;
    const int tolerance = kNearestFormat.count(method) ? 16 : 0;
    for (UINT nth = 1; nth <= count; ++nth) {
      ++runs;
      const SweepRun run = RunSequence(method, static_cast<UINT>(nth));
      std::string where = method + " failing at call " + std::to_string(nth);
      EXPECT_EQ(run.liveAfter, 0) << where << ": objects left after teardown";
      EXPECT_TRUE(run.cleanFrame) << where << ": " << run.message;
      // The step the fault struck in: the first whose calls reach nth.
      size_t struck = steps.size();
      for (size_t i = 0; i < steps.size() && struck == steps.size(); ++i)
        if (run.callsAfterStep[i] >= nth) struck = i;
      ASSERT_LT(struck, steps.size()) << where << ": the fault never struck";
      where += " (in " + std::string(steps[struck].name) + ")";
      const bool pixelsChecked = checked && !(kSpriteDrawCalls.count(method) && steps[struck].cell >= 0);
      for (size_t i = 0; i < steps.size(); ++i) {
        const int r = run.results[i];
        if (i < struck) {
          EXPECT_EQ(r, clean.results[i]) << where << ": " << steps[i].name << " before the fault";
        } else if (r != clean.results[i]) {
          EXPECT_TRUE(r == 0 || r == reliability::kSkipped) << where << ": " << steps[i].name << " answered " << r;
        }
      }
      // Until the fault and where it struck, success means the pixels of
      // the run without the fault.
      if (pixelsChecked) {
        for (size_t i = 0; i <= struck; ++i) {
          if (run.results[i] != 1 || clean.signatures[i].empty()) continue;
          if (i == struck && kFallbackSteps.count(steps[i].name)) continue;
          EXPECT_TRUE(SamePixels(run.signatures[i], clean.signatures[i], tolerance))
              << where << ": " << steps[i].name << " reported success with other pixels"
              << ::testing::PrintToString(run.signatures[i]) << " instead of "
              << ::testing::PrintToString(clean.signatures[i]);
        }
      }
      if (::testing::Test::HasFailure()) return;  // the first failing run tells enough
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printf("fault sweep: %zu methods, %zu runs (method x call index), %.1f s\n", methods, runs, seconds);
  for (const auto& [method, count] : clean.calls)
    if (!kCannotFail.count(method)) printf("  %-44s %zu\n", method.c_str(), count);
}

}  // namespace
