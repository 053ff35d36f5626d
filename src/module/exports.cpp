// The module's three exports and its static objects.
//
// The objects below are constructed at load in the order they are defined
// and destroyed at unload in the reverse order: the registry lock first and
// last, the two record lists inside it (the thread records' teardown
// registered first), the four prototype holders innermost.
#include <windows.h>
#include <d3d8.h>

#include <mutex>
#include <new>

#include "module/exports.h"
#include "module/prototypes.h"
#include "module/registry.h"
#include "tessel/services.h"

// Defined with the recording variants, the one area above every other.
bool StartTrace();
void StopTrace();

namespace {

struct cRegistryLockLifetime {
  cRegistryLockLifetime() { RegistryInitializeLock(); }
  ~cRegistryLockLifetime() { RegistryDeleteLock(); }
} sRegistryLock;

// The record lists themselves are constant-initialised; only emptying them
// at unload is registered here. Their Direct3D objects are not released:
// they belong to threads that may be gone.
struct cThreadRecordsTeardown {
  ~cThreadRecordsTeardown() { RegistryEmptyThreadRecords(); }
} sThreadRecords;

struct cScreenRecordsTeardown {
  ~cScreenRecordsTeardown() { RegistryEmptyScreenRecords(); }
} sScreenRecords;

// Whether the prototypes record, decided once at load from the environment;
// the script is closed after the prototypes (defined below) are gone.
bool sRecording = false;
struct cRecordingLifetime {
  cRecordingLifetime() { sRecording = StartTrace(); }
  ~cRecordingLifetime() { StopTrace(); }
} sRecordingLifetime;

// Makes each holder's test and set one step, so that threads asking for a
// type's first prototype at the same moment share one object. Constant-
// initialised, so it exists before any export can be called.
std::mutex sPrototypeLock;
cPrototypeHolder sPrototypes[4];

cSurfaceImplementation* NewPrototype(UINT type) {
  if (sRecording) return NewRecordingPrototype(type);
  switch (type) {
    case kTesselScreenSurface: return NewScreenPrototype();
    case kTesselRenderTextureSurface: return NewRenderTexturePrototype();
    case kTesselUnmanagedTextureSurface: return NewUnmanagedTexturePrototype();
    case kTesselManagedTextureSurface: return NewManagedTexturePrototype();
  }
  return nullptr;
}

}  // namespace

extern "C" {

int SEInitialize(void) {
  IDirect3D8* direct3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (direct3d == nullptr) return 0;
  direct3d->Release();
  return 1;
}

// Prototypes, registry records and surfaces all stay until unload.
void SEFree(void) {}

// Prototypes are made on first request, once per type whichever threads
// ask. A failed allocation leaves the holder empty for a later try.
cSurfaceImplementation* WINAPI SEGetSIPrototype(UINT type) {
  if (type < kTesselFirstSurfaceType || type > kTesselLastSurfaceType) return nullptr;
  cPrototypeHolder& holder = sPrototypes[type - kTesselFirstSurfaceType];
  try {
    std::lock_guard<std::mutex> lock(sPrototypeLock);
    if (!holder.IsSet()) {
      cSurfaceImplementation* prototype = NewPrototype(type);
      if (prototype == nullptr) return nullptr;
      prototype->SetDepth(32);
      holder.Set(prototype);
    }
    return holder.Get();
  } catch (...) {
    return nullptr;  // the lock could not be taken
  }
}

}  // extern "C"

#if defined(_WIN32)
// The entry point does no work: every reason it is called for succeeds.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
