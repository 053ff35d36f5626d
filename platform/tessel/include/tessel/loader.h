// Opens a display back-end module and finds its three exports.
#ifndef TESSEL_LOADER_H
#define TESSEL_LOADER_H

#include "tessel/surface.h"

typedef int (*TesselInitializeFunction)(void);
typedef void (*TesselFreeFunction)(void);
typedef cSurfaceImplementation*(WINAPI* TesselGetPrototypeFunction)(UINT type);

struct TesselModule {
  void* handle = nullptr;
  TesselInitializeFunction initialize = nullptr;
  TesselFreeFunction free = nullptr;
  TesselGetPrototypeFunction getPrototype = nullptr;
};

extern "C" {
// Answers non-zero when the module opened and exports all three functions
// (on Windows also at their ordinals 2, 3 and 4). On failure the module is
// closed again and `error` says why.
TESSEL_API int WINAPI TesselLoadModule(const char* path, TesselModule* module, char* error, int errorSize);
TESSEL_API void WINAPI TesselUnloadModule(TesselModule* module);
}

#endif
