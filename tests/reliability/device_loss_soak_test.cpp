// A long run of frames with the device lost and restored at random frames
// (fixed seed), drawn by a host that gives up its default-pool objects in
// its device callback and makes them again when it next draws (Linux build
// only: the software runtime's device-loss control). Every frame that
// reaches the window must show the right pixels, the first one after each
// recovery included, and nothing may be left when the host is gone.
//
// TESSEL_SOAK_FRAMES sets the number of frames (10,000 unless told; the
// test command runs those, longer runs are for a hand).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "d3d8_controls.h"
#include "reliability/host_scene.h"
#include "testkit/module_fixture.h"
#include "tessel/loader.h"

namespace {

using reliability::HostScene;

int SoakFrames() {
  const char* text = getenv("TESSEL_SOAK_FRAMES");
  const int frames = text != nullptr ? atoi(text) : 0;
  return frames > 0 ? frames : 10000;
}

// One frame as the game draws it: the render texture refilled (its
// contents are undefined after every re-creation), then every class of
// source onto the screen, side by side.
bool DrawFrame(HostScene& scene) {
  bool ok = scene.RestoreObjects() == 1;
  ok &= scene.renderTexture->BeginRendering(1, RGB(255, 0, 0)) == 1;
  ok &= scene.managed->Blit(scene.renderTexture, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0) == 1;
  scene.renderTexture->EndRendering();
  ok &= scene.screen->BeginRendering(1, RGB(0, 0, 0)) == 1;
  ok &= scene.managed->Blit(scene.screen, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0) == 1;
  ok &= scene.unmanaged->Blit(scene.screen, 16, 0, 0, 0, 16, 16, 0, 0, 0, 0) == 1;
  ok &= scene.renderTexture->Blit(scene.screen, 32, 0, 0, 0, 16, 16, 1, 0, 0, 0) == 1;
  ok &= scene.screen->BlitFromBitmap(scene.bitmap32, 48, 0, 0, 0, 16, 16, 1, 0, 0, 0) == 1;
  scene.screen->EndRendering();
  return ok;
}

TEST(DeviceLossSoak, EveryFrameAfterEveryRecoveryIsRight) {
  d3d8ctl::ResetAll();
  d3d8ctl::ForgetPresentedPixels();
  const int frames = SoakFrames();
  const auto started = std::chrono::steady_clock::now();
  int losses = 0, recoveries = 0, checked = 0, checkedAfterRecovery = 0;
  {
    HostScene scene;
    ASSERT_EQ(scene.Attach(), 1);
    scene.renderTexture = Prototype(kTesselRenderTextureSurface)->NewInstance(32, 32);
    ASSERT_NE(scene.renderTexture, nullptr);

    std::mt19937 random(13);
    int lostFor = 0;  // frames left before the device can be reset
    bool recovered = false;
    UINT presents = 0;
    d3d8ctl::WindowPixels reference;
    for (int frame = 0; frame < frames; ++frame) {
      // No loss in the first frame (the reference), in the frame right after
      // a recovery (it is the one checked) or in the last few, so that every
      // loss is recovered and checked.
      if (frame > 0 && frame < frames - 8 && lostFor == 0 && !recovered && random() % 40 == 0) {
        d3d8ctl::LoseDevice();
        lostFor = 1 + static_cast<int>(random() % 4);
        ++losses;
      }
      ASSERT_TRUE(DrawFrame(scene)) << "frame " << frame;
      if (lostFor > 0 && --lostFor == 0) d3d8ctl::MakeDeviceResettable();
      const int releasesBefore = scene.releases;
      const int flipped = scene.screen->Flip();
      if (flipped == 1) {
        ASSERT_EQ(scene.releases, releasesBefore + 1) << "frame " << frame << ": the host was not told";
        ++recoveries;
        recovered = true;
        continue;
      }
      d3d8ctl::WindowPixels shown;
      if (!d3d8ctl::PresentedPixels(scene.window, &shown) || shown.presents == presents) continue;
      presents = shown.presents;
      std::string message;
      // The first frame, drawn before any loss, is the reference: its cells
      // of 32-bit sources show the pattern exactly (the 16-bit one is held
      // to itself from then on).
      if (reference.pixels.empty()) {
        ASSERT_TRUE(reliability::FrameMatches(
            shown, 64, 16,
            [](int x, int y) -> long long {
              return x >= 16 && x < 32 ? -1LL : static_cast<long long>(HostScene::Pattern(x % 16, y) & 0x00FFFFFF);
            },
            &message))
            << message;
        reference = shown;
      }
      ASSERT_TRUE(reliability::FrameMatches(
          shown, 64, 16, [&](int x, int y) -> long long { return reference.At(x, y) & 0x00FFFFFF; }, &message))
          << "frame " << frame << (recovered ? " (the first after a recovery)" : "") << ": " << message;
      ++checked;
      if (recovered) ++checkedAfterRecovery;
      recovered = false;
    }
  }
  EXPECT_EQ(d3d8ctl::LiveObjects() - d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D), 0);
  EXPECT_EQ(recoveries, losses);
  EXPECT_EQ(checkedAfterRecovery, recoveries);
  d3d8ctl::ResetAll();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printf(
      "device-loss soak: %d frames, %d losses, %d recoveries, %d frames checked (%d right after a "
      "recovery), %.1f s\n",
      frames, losses, recoveries, checked, checkedAfterRecovery, seconds);
}

}  // namespace
