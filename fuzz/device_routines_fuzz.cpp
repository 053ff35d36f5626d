// Conversion and readback through a device, as the host reaches them: host
// bitmaps of random sizes, depths and planes loaded into texture surfaces
// and blitted from with random rectangles, and textures read back into
// memory surfaces of random depths, planes and clipping rectangles. Nothing
// may crash or read outside a buffer, and every texture made on the way is
// gone when the frame ends.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "d3d8_controls.h"
#include "testkit/frame_readback.h"
#include "testkit/module_fixture.h"
#include "tessel/loader.h"
#include "tessel/memory.h"

namespace {

const int kDepths[] = {8, 15, 16, 24, 32};

struct Device {
  Device() {
    window = testing_support::CreateTestWindow(128, 96);
    screen = Prototype(kTesselScreenSurface)->NewInstance(128, 96);
    if (screen == nullptr || screen->AttachWindow(window) != 1) std::abort();
    screen->MakeCurrent();
  }
  HWND window;
  cSurfaceImplementation* screen;
};

int Coordinate(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return in.ConsumeIntegral<int>();
    case 1: return in.ConsumeIntegralInRange(-4, 4);
    default: return in.ConsumeIntegralInRange(-40, 140);
  }
}

cSurfaceImplementation* Bitmap(FuzzedDataProvider& in) {
  cSurfaceImplementation* bitmap =
      TesselCreateMemorySurface(in.ConsumeIntegralInRange(1, 70), in.ConsumeIntegralInRange(1, 70),
                                in.PickValueInArray(kDepths), in.ConsumeBool() ? 1 : 0);
  if (bitmap == nullptr) return nullptr;
  const uint32_t seed = in.ConsumeIntegral<uint32_t>();
  for (int y = 0; y < bitmap->mHeight; ++y)
    for (int x = 0; x < bitmap->mWidth; ++x) {
      const uint32_t v = (seed ^ (x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
      bitmap->SetPixel(x, y, v % 7 == 0 ? (seed & 0xFFFFFF) : v);
      if (bitmap->HasAlphaPlane()) bitmap->SetAlpha(x, y, (v >> 3) & 1 ? 0 : v & 0xFF);
    }
  if (in.ConsumeBool()) bitmap->SetTransparentColor(seed & 0xFFFFFF);
  if (in.ConsumeBool()) bitmap->SetClipRect(Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in));
  return bitmap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Device device;
  FuzzedDataProvider in(data, size);
  const int texturesBefore = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture);
  cSurfaceImplementation* source = Bitmap(in);
  cSurfaceImplementation* target = Bitmap(in);
  const UINT type = in.ConsumeBool() ? kTesselManagedTextureSurface : kTesselUnmanagedTextureSurface;
  cSurfaceImplementation* texture =
      Prototype(type)->NewInstance(in.ConsumeIntegralInRange(1, 70), in.ConsumeIntegralInRange(1, 70));
  if (source == nullptr || target == nullptr || texture == nullptr) std::abort();
  texture->SetOpaque(in.ConsumeBool() ? 1 : 0);
  texture->LoadFromBitmap(source);

  device.screen->BeginRendering(1, 0);
  while (in.remaining_bytes() > 0) {
    const int mode = in.ConsumeIntegralInRange(0, 1);
    // Effect number 13 takes a shader object in its parameter; random
    // values there are no shader object a host could pass.
    DWORD effect = in.ConsumeIntegralInRange(0, 0x1FFF);
    if ((effect & 0xFFF) == 13) effect &= ~DWORD(0xFFF);
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0:
        device.screen->BlitFromBitmap(source, Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in),
                                      Coordinate(in), Coordinate(in), mode, effect, 64,
                                      in.ConsumeIntegral<DWORD>());
        break;
      case 1:
        device.screen->StretchFromBitmap(source, Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in),
                                         Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in), mode,
                                         effect, 64, in.ConsumeIntegral<DWORD>());
        break;
      case 2:  // readback into a memory surface
        texture->Blit(target, Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in),
                      Coordinate(in), mode, 0, 0, 0);
        break;
      case 3:  // the back buffer into the texture surface
        device.screen->Blit(texture, Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in),
                            Coordinate(in), Coordinate(in), 0, 0, 0, 0);
        break;
      default:
        texture->FlipHorizontal(Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in));
        texture->FlipVertical(Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in));
        break;
    }
  }
  device.screen->EndRendering();
  texture->Delete();
  source->Delete();
  target->Delete();
  if (d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture) != texturesBefore) std::abort();
  return 0;
}
