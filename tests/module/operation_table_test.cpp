// Every class presents the host's full table: each slot reaches the class's
// own operation or, where it has none, the host's default.
#include <gtest/gtest.h>

#include <set>

#include "testkit/module_fixture.h"
#include "testkit/operation_table.h"
#include "screen/screen_surface.h"
#include "tessel/loader.h"
#include "tessel/memory.h"
#include "texture/render_texture_surface.h"
#include "texture/texture_surface.h"

namespace {

// Operations each class answers itself.
const char* const kCommon = "DeletingDestructor Delete SetDepth";
// Names are split at spaces and adjacent literals are joined, so each piece but the last must end
// in a space. Without it two names fuse into one unknown name, which the test reports through slot
// -1.
const char* const kScreenOwn =
    "NewInstance EnumDisplayModes SetFullScreen SetWindowed CopyDisplaySettings WaitForVBlank "
    "GetScanLine SetPresentInterval GetDriverType GetDriverInfo SetOrigin GetOrigin IsAccelerated "
    "HasPalette SetPalette BlitVariant Blit BlitMasked StretchVariant Stretch FillGradient FillVariant Fill "
    "DrawTextAlignedW DrawTextAlignedA DrawTextFormattedW DrawTextFormattedA AttachWindow MakeCurrent "
    "BeginRendering EndRendering Flip "
    "GetRenderSurface ReleaseRenderSurface CheckWindowSize ResetDevice ReleaseDeviceResources "
    "GetActiveTarget FlushSpriteBatch EnableDepthBuffer CanDrawLine DrawLine CanBlitFromBitmap BlitFromBitmap "
    "CanStretchFromBitmap StretchFromBitmap BlitExFromBitmap "
    "AddEffect RemoveEffect CompileEffect SetEffectParameter AddDeviceCallback RemoveDeviceCallback";
const char* const kTextureOwn =
    "GetDriverInfo BlitVariant Blit BlitEx StretchVariant Stretch FlipHorizontal FlipVertical SetOpaque "
    "LoadFromBitmap AddDeviceCallback "
    "RemoveDeviceCallback";
// The bare texture class lacks these two, so its slots for them must still reach the host's
// default.
const char* const kConcreteTextureOwn = "NewInstance GetDriverType";  // on top of the texture base's
const char* const kRenderTextureOwn =
    "NewInstance GetDriverType GetDriverInfo BlitVariant Blit BlitEx StretchVariant Stretch FillGradient Fill "
    "DrawTextAlignedW DrawTextAlignedA DrawTextFormattedW "
    "DrawTextFormattedA SetOpaque BeginRendering EndRendering GetRenderSurface ReleaseRenderSurface "
    "ReleaseDeviceResources CanBlitFromBitmap BlitFromBitmap CanStretchFromBitmap StretchFromBitmap "
    "AddDeviceCallback RemoveDeviceCallback";

struct ClassCase {
  const char* name;
  UINT prototypeType;  // 0: not handed out by the module
  // Space-separated names of the slots that must not end in the host's default. Every other slot
  // from 2 up must end there, so a newly overridden operation has to be added here too.
  std::string overrides;
};

const ClassCase kClasses[] = {
    {"cD3DScreenSurface", kTesselScreenSurface, std::string(kCommon) + " " + kScreenOwn},
    {"cD3DRenderTextureSurface", kTesselRenderTextureSurface, std::string(kCommon) + " " + kRenderTextureOwn},
    {"cD3DUnmanagedTextureSurface", kTesselUnmanagedTextureSurface,
     std::string(kCommon) + " " + kTextureOwn + " " + kConcreteTextureOwn},
    {"cD3DManagedTextureSurface", kTesselManagedTextureSurface,
     std::string(kCommon) + " " + kTextureOwn + " " + kConcreteTextureOwn},
    {"cD3DTextureSurface", 0, std::string(kCommon) + " " + kTextureOwn},
};

// The abstract texture class is never handed out; an instance with no
// additions of its own has exactly its table.
struct cBareTextureSurface : cD3DTextureSurface {};

TEST(OperationTable, HasTheHostsSlotsInOrder) {
  const auto& slots = optable::AllSlots();
  // The size is asserted, not just expected, because the named places below index the vector
  // without a bounds check; the highest, 101, needs at least 102 slots.
  ASSERT_EQ(slots.size(), static_cast<size_t>(TESSEL_OPERATION_COUNT));
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].index, static_cast<int>(i));
    // A slot's position, its own index and its declared index must all agree, since the calls
    // below go by number while the class lists go by name.
    EXPECT_EQ(slots[i].declaredIndex, slots[i].index) << slots[i].name;
  }
  // Named places the host relies on.
  struct Fixed {
    int slot;
    const char* name;
  } fixed[] = {{1, "Delete"},
               {2, "NewInstance"},
               {5, "EnumDisplayModes"},
               {10, "GetScanLine"},
               {13, "SetDisplayDepth"},
               {14, "SetDepth"},
               {16, "GetDriverInfo"},
               {18, "GetOrigin"},
               {25, "GetClipRect"},
               {33, "Blit"},
               {34, "BlitEx"},
               {39, "Stretch"},
               {45, "Fill"},
               {51, "DrawTextFormattedA"},
               {66, "AttachWindow"},
               {67, "NeedsExpansion"},
               {71, "GetTransparentColor"},
               {73, "SetOpaque"},
               {78, "Flip"},
               {86, "EnableDepthBuffer"},
               {88, "DrawLine"},
               {95, "LoadFromBitmap"},
               {101, "RemoveDeviceCallback"}};
  for (const Fixed& f : fixed) EXPECT_STREQ(slots[f.slot].name, f.name);
}

class EveryClass : public ::testing::TestWithParam<ClassCase> {};

// Calls every slot with zero and null arguments, on a working instance where
// the class makes one (so the prototype is left alone), else on the prototype.
TEST_P(EveryClass, EachSlotReachesItsOwnOperationOrTheHostDefault) {
  const ClassCase& c = GetParam();
  cBareTextureSurface bare;
  // Type 0 has no prototype to ask for, so the local object stands in. It lives on the stack and
  // must not be deleted.
  cSurfaceImplementation* prototype = c.prototypeType ? Prototype(c.prototypeType) : &bare;
  ASSERT_NE(prototype, nullptr);
  cSurfaceImplementation* instance = c.prototypeType ? prototype->NewInstance(4, 4) : nullptr;
  // Falls back to the prototype when NewInstance answers null, and for the bare class, where it is
  // not tried.
  cSurfaceImplementation* surface = instance ? instance : prototype;
  std::vector<int> own = optable::SlotsNamed(c.overrides);
  std::set<int> overridden(own.begin(), own.end());
  // SlotsNamed gives -1 for a name it does not know. Stopping here keeps a misspelt name from
  // showing up later as a wrong slot.
  ASSERT_EQ(overridden.count(-1), 0u) << "unknown operation name in " << c.overrides;

  for (const optable::Slot& slot : optable::AllSlots()) {
    if (slot.index <= 1) continue;  // destroying the surface; covered below
    // Cleared before each call, so a match below can only come from this slot and not from an
    // earlier one.
    TesselResetLastDefaultOperation();
    if (slot.index == 2) {
      using NewInstanceCall = optable::RawCall<cSurfaceImplementation*, int, int>;
      // Slot 2 returns a surface that the caller has to delete, so it is called with its real
      // result type instead of through the generic call, which would lose the pointer.
      if (cSurfaceImplementation* made = NewInstanceCall::Result(surface, 2)) made->Delete();
    } else {
      slot.call(surface, slot.index);
    }
    // Blit, slot 33, is in the screen's list, so after its call the record must not be 33.
    // SetDisplayDepth, slot 13, is in no list, so the record must be 13. An override that finishes
    // by calling the host's version of the same slot would count as the default.
    bool reachedDefault = TesselLastDefaultOperation() == slot.index;
    EXPECT_EQ(reachedDefault, overridden.count(slot.index) == 0)
        << c.name << " slot " << slot.index << " (" << slot.name << ")";
  }
  if (instance != nullptr) instance->Delete();
  // When no instance was made, the loop has called SetDepth with zero on the prototype itself.
  // Prototypes are kept and shared, and other tests expect 32.
  prototype->SetDepth(32);
}

INSTANTIATE_TEST_SUITE_P(Classes, EveryClass, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ClassCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Slots 0 and 1 destroy their object, so they are called on objects of the
// module's classes made for the purpose.
TEST(OperationTable, DestructionSlotsAreTheClassesOwn) {
  // The plus turns each captureless lambda into a plain function pointer. Lambdas have distinct
  // types, and the list needs one common type.
  auto makers = {
      +[]() -> cSurfaceImplementation* { return new cD3DScreenSurface; },
      +[]() -> cSurfaceImplementation* { return new cD3DRenderTextureSurface; },
      +[]() -> cSurfaceImplementation* { return new cD3DManagedTextureSurface; },
      +[]() -> cSurfaceImplementation* { return new cD3DUnmanagedTextureSurface; },
  };
  for (auto make : makers) {
    for (int slot : {0, 1}) {
      // A fresh object for each slot, because either call ends its life.
      cSurfaceImplementation* surface = make();
      TesselResetLastDefaultOperation();
      if (slot == 0)
        optable::RawCall<void, unsigned int>::Call(surface, 0);  // flag 0: destroy, keep memory
      else
        optable::AllSlots()[1].call(surface, 1);
      // -1 is the value left by the reset: no host default was reached.
      EXPECT_EQ(TesselLastDefaultOperation(), -1) << "slot " << slot;
      // Flag 0 has already run the destructor, so only the raw memory is given back. A delete
      // expression would destroy the object twice, and after slot 1 there is nothing left to free.
      if (slot == 0) ::operator delete(surface);
    }
  }
}

}  // namespace
