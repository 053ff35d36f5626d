// The operation table called through the raw table, as the host calls it,
// with random arguments on valid objects: a screen attached and current, a
// second screen without a window, texture surfaces of both kinds, a render
// texture and a memory surface. Pointer arguments are null or point at
// valid objects and records (a host never passes anything else); numbers
// are random. Every input starts from fresh objects; after it nothing may
// be left on the device.
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <type_traits>

#include "d3d8_controls.h"
#include "testkit/operation_table.h"
#include "testkit/frame_readback.h"
#include "testkit/module_fixture.h"
#include "tessel/loader.h"
#include "tessel/memory.h"
#include "tessel/shader.h"

namespace {

struct Objects {
  HWND window = nullptr, other = nullptr;
  cSurfaceImplementation* surfaces[7] = {};  // screen, second screen, managed, unmanaged, render, memory, bitmap
  cShaderObject* shader = nullptr;
  HFONT font = nullptr;
  alignas(16) unsigned char scratch[4096] = {};
};

void WINAPI DeviceCallback(DWORD_PTR, DWORD_PTR) {}
int WINAPI ModeCallback(const TesselDisplayMode*, DWORD_PTR value) { return static_cast<int>(value & 1); }

class Arguments {
 public:
  Arguments(FuzzedDataProvider& in, Objects& objects) : in_(in), objects_(objects) {}

  template <class T>
  T Make() {
    if constexpr (std::is_same_v<T, float>) {
      switch (in_.ConsumeIntegralInRange(0, 5)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return in_.ConsumeBool() ? INFINITY : -INFINITY;
        case 2: return static_cast<float>(in_.ConsumeIntegral<int>());
        default: return in_.ConsumeFloatingPointInRange(-400.0f, 400.0f);
      }
    } else if constexpr (std::is_same_v<T, HWND>) {
      switch (in_.ConsumeIntegralInRange(0, 3)) {
        case 0: return nullptr;
        case 1: return objects_.other;
        case 2: return reinterpret_cast<HWND>(static_cast<uintptr_t>(in_.ConsumeIntegral<uint16_t>()) << 4);
        default: return objects_.window;
      }
    } else if constexpr (std::is_same_v<T, cSurfaceImplementation*>) {
      const int pick = in_.ConsumeIntegralInRange(0, 7);
      return pick == 7 ? nullptr : objects_.surfaces[pick];
    } else if constexpr (std::is_same_v<T, cShaderObject*>) {
      return in_.ConsumeBool() ? objects_.shader : nullptr;
    } else if constexpr (std::is_same_v<T, HFONT>) {
      return in_.ConsumeBool() ? objects_.font : nullptr;
    } else if constexpr (std::is_same_v<T, TesselDeviceCallback>) {
      return in_.ConsumeBool() ? &DeviceCallback : nullptr;
    } else if constexpr (std::is_same_v<T, TesselDisplayModeCallback>) {
      return in_.ConsumeBool() ? &ModeCallback : nullptr;
    } else if constexpr (std::is_same_v<T, INT_PTR> || std::is_same_v<T, DWORD_PTR>) {
      // The effect parameter carries a shader object for effect number 13:
      // only values a host can pass there (none, or a shader object).
      return in_.ConsumeBool() ? T(0) : reinterpret_cast<T>(objects_.shader);
    } else if constexpr (std::is_pointer_v<T>) {
      // Records (rectangles, points, colours, driver information): zeroed
      // or random bytes in a buffer larger than any of them.
      if (in_.ConsumeIntegralInRange(0, 3) == 0) return nullptr;
      for (size_t i = 0; i < 64; ++i) objects_.scratch[i] = in_.ConsumeIntegral<unsigned char>();
      return reinterpret_cast<T>(objects_.scratch);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      switch (in_.ConsumeIntegralInRange(0, 7)) {
        case 0:
          return static_cast<T>(
              in_.ConsumeIntegral<std::make_unsigned_t<std::conditional_t<std::is_enum_v<T>, int, T>>>());
        case 1: return static_cast<T>(in_.ConsumeIntegralInRange(-3, 3));
        default: return static_cast<T>(in_.ConsumeIntegralInRange(-50, 700));
      }
    } else {
      static_assert(sizeof(T) == 0, "an argument type without a generator");
    }
  }

 private:
  FuzzedDataProvider& in_;
  Objects& objects_;
};

using Caller = void (*)(cSurfaceImplementation*, int slot, Arguments&, Objects&);

template <class R, class... A>
struct RawCall {
  static void Call(cSurfaceImplementation* surface, int slot, Arguments& make, Objects& objects) {
    using Function = R(TESSEL_THISCALL*)(cSurfaceImplementation*, A...);
    void** table = *reinterpret_cast<void***>(surface);
    std::tuple<A...> args{make.template Make<A>()...};
    // A counted text is never longer than the buffer it is in (the scratch
    // buffer, NUL-terminated past its random start): a host cannot count
    // past its own text.
    if constexpr (sizeof...(A) >= 2) {
      using First = std::tuple_element_t<0, std::tuple<A...>>;
      if constexpr (std::is_same_v<First, LPCSTR> || std::is_same_v<First, LPCWSTR>) {
        int& count = std::get<1>(args);
        if (count < -1 || count > 1000) count = -1;
      }
    }
    auto call = [&](A... a) { return reinterpret_cast<Function>(table[slot])(surface, a...); };
    if constexpr (std::is_same_v<R, cSurfaceImplementation*>) {
      cSurfaceImplementation* made = std::apply(call, args);
      // A new surface (an instance, the active target's wrapper) is the
      // caller's; the objects themselves stay.
      for (cSurfaceImplementation* s : objects.surfaces)
        if (s == made) made = nullptr;
      if (made != nullptr) made->Delete();
    } else {
      std::apply(call, args);
    }
  }
};

template <class R, class... A>
Caller CallerFor(R (cSurfaceImplementation::*)(A...)) {
  return &RawCall<R, A...>::Call;
}

struct Operation {
  int slot;
  Caller call;
};

#define OPERATION(name) \
  Operation { optable::DeclaredSlot(&cSurfaceImplementation::name), CallerFor(&cSurfaceImplementation::name) }

// The operations the module's classes override, in table order.
// WaitForVBlank is left out: each call
// may wait a tenth of a second for a blank the software beam times.
const Operation kOperations[] = {
    OPERATION(NewInstance),
    OPERATION(EnumDisplayModes),
    OPERATION(SetFullScreen),
    OPERATION(SetWindowed),
    OPERATION(CopyDisplaySettings),
    OPERATION(GetScanLine),
    OPERATION(SetPresentInterval),
    OPERATION(SetDepth),
    OPERATION(GetDriverType),
    OPERATION(GetDriverInfo),
    OPERATION(SetOrigin),
    OPERATION(GetOrigin),
    OPERATION(IsAccelerated),
    OPERATION(HasPalette),
    OPERATION(SetPalette),
    OPERATION(BlitVariant),
    OPERATION(Blit),
    OPERATION(BlitEx),
    OPERATION(BlitMasked),
    OPERATION(StretchVariant),
    OPERATION(Stretch),
    OPERATION(FlipHorizontal),
    OPERATION(FlipVertical),
    OPERATION(FillGradient),
    OPERATION(FillVariant),
    OPERATION(Fill),
    OPERATION(DrawTextAlignedW),
    OPERATION(DrawTextAlignedA),
    OPERATION(DrawTextFormattedW),
    OPERATION(DrawTextFormattedA),
    OPERATION(AttachWindow),
    OPERATION(SetOpaque),
    OPERATION(MakeCurrent),
    OPERATION(BeginRendering),
    OPERATION(EndRendering),
    OPERATION(Flip),
    OPERATION(GetRenderSurface),
    OPERATION(ReleaseRenderSurface),
    OPERATION(CheckWindowSize),
    OPERATION(ResetDevice),
    OPERATION(ReleaseDeviceResources),
    OPERATION(GetActiveTarget),
    OPERATION(FlushSpriteBatch),
    OPERATION(EnableDepthBuffer),
    OPERATION(CanDrawLine),
    OPERATION(DrawLine),
    OPERATION(CanBlitFromBitmap),
    OPERATION(BlitFromBitmap),
    OPERATION(CanStretchFromBitmap),
    OPERATION(StretchFromBitmap),
    OPERATION(BlitExFromBitmap),
    OPERATION(LoadFromBitmap),
    OPERATION(AddEffect),
    OPERATION(RemoveEffect),
    OPERATION(CompileEffect),
    OPERATION(SetEffectParameter),
    OPERATION(AddDeviceCallback),
    OPERATION(RemoveDeviceCallback),
};

void Make(Objects& o) {
  o.window = testing_support::CreateTestWindow(96, 64);
  o.other = testing_support::CreateTestWindow(48, 32);
  cSurfaceImplementation* screen = Prototype(kTesselScreenSurface)->NewInstance(96, 64);
  if (screen == nullptr || screen->AttachWindow(o.window) != 1) std::abort();
  screen->MakeCurrent();
  o.surfaces[0] = screen;
  o.surfaces[1] = Prototype(kTesselScreenSurface)->NewInstance(48, 32);
  o.surfaces[6] = TesselCreateMemorySurface(24, 20, 16, 1);
  o.surfaces[2] = Prototype(kTesselManagedTextureSurface)->NewInstance(24, 20);
  o.surfaces[2]->LoadFromBitmap(o.surfaces[6]);
  o.surfaces[3] = Prototype(kTesselUnmanagedTextureSurface)->NewInstance(16, 16);
  o.surfaces[3]->LoadFromBitmap(o.surfaces[6]);
  o.surfaces[4] = Prototype(kTesselRenderTextureSurface)->NewInstance(32, 32);
  o.surfaces[5] = TesselCreateMemorySurface(20, 12, 32, 0);
  o.shader = new cShaderObject(
      "float fPixelWidth; texture image;\n"
      "technique tech_main { pass p { PixelShader = asm { ps.1.1\n tex t0\n mov r0, t0 }; } }\n");
  o.shader->AddParameter("fPixelWidth", kTesselParameterFloat, 0);
  LOGFONTA logFont{};
  logFont.lfHeight = -11;
  strcpy(logFont.lfFaceName, "DejaVu Sans");
  o.font = CreateFontIndirectA(&logFont);
  o.shader->SetColorCoefficient(0x80FFFFFF);
  for (cSurfaceImplementation* s : o.surfaces)
    if (s == nullptr) std::abort();
}

// Whatever the calls left open is closed the way a host closes it, then
// everything goes: the texture-backed surfaces before the screens.
void Destroy(Objects& o) {
  for (cSurfaceImplementation* s : {o.surfaces[4], o.surfaces[0], o.surfaces[1]})
    for (int i = 0; i < 64 && s->EndRendering() > 0; ++i) {}
  for (int i : {2, 3, 4, 5, 6, 1, 0}) o.surfaces[i]->Delete();
  o.shader->Destroy();
  DeleteObject(o.font);
  DestroyWindow(o.window);
  DestroyWindow(o.other);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Objects objects;
  Make(objects);
  Arguments make(in, objects);
  for (int calls = 0; calls < 64 && in.remaining_bytes() > 0; ++calls) {
    // The module's objects: the memory surfaces keep the host's own operations.
    cSurfaceImplementation* surface = objects.surfaces[in.ConsumeIntegralInRange(0, 4)];
    const Operation& operation = in.PickValueInArray(kOperations);
    operation.call(surface, operation.slot, make, objects);
  }
  Destroy(objects);
  if (d3d8ctl::LiveObjects() != d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D)) std::abort();
  return 0;
}
