// The module's three exports and its static objects.
//
// The objects below are constructed at load in the order they are defined
// and destroyed at unload in the reverse order: the registry lock first and
// last, the two record lists inside it (the thread records' teardown
// registered first), the four prototype holders innermost.
#include <windows.h>
#include <d3d8.h>

#include <new>

#include "module/exports.h"
#include "module/registry.h"
#include "screen/screen_surface.h"
#include "tessel/services.h"
#include "texture/render_texture_surface.h"
#include "texture/texture_surface.h"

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

const UINT kFirstType = 4;  // screen; then render texture, unmanaged, managed
cPrototypeHolder sPrototypes[4];

cSurfaceImplementation* NewPrototype(UINT type) {
  switch (type) {
    case 4: return new (std::nothrow) cD3DScreenSurface;
    case 5: return new (std::nothrow) cD3DRenderTextureSurface;
    case 6: return new (std::nothrow) cD3DUnmanagedTextureSurface;
    case 7: return new (std::nothrow) cD3DManagedTextureSurface;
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

// Prototypes are made on first request. The host asks for them before it
// uses them from several threads, so no lock is taken here.
cSurfaceImplementation* WINAPI SEGetSIPrototype(UINT type) {
  if (type < kFirstType || type > kFirstType + 3) return nullptr;
  cPrototypeHolder& holder = sPrototypes[type - kFirstType];
  if (holder.IsSet()) return holder.Get();
  cSurfaceImplementation* prototype = NewPrototype(type);
  if (prototype == nullptr) return nullptr;
  prototype->SetDepth(32);
  holder.Set(prototype);
  return holder.Get();
}

}  // extern "C"

#if defined(_WIN32)
// The entry point does no work: every reason it is called for succeeds.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
