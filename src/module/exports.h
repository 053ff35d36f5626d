// The functions the host finds in the module by name (and, on Windows, at
// ordinals 2, 3 and 4).
#ifndef TESSEL_D3D8_EXPORTS_H
#define TESSEL_D3D8_EXPORTS_H

#include "tessel/abi.h"
#include "tessel/surface.h"

// On Windows the module-definition file alone names the exports (plain
// names at fixed ordinals); elsewhere they are the visible symbols.
#if defined(_WIN32)
#define TESSEL_MODULE_EXPORT
#else
#define TESSEL_MODULE_EXPORT TESSEL_EXPORT
#endif

extern "C" {
// 1 when Direct3D 8 can be used on this machine, else 0. Leaves nothing behind.
TESSEL_MODULE_EXPORT int SEInitialize(void);
// The host's teardown hook; everything is cleaned up at unload instead.
TESSEL_MODULE_EXPORT void SEFree(void);
// The prototype of surface type 4 (screen), 5 (render texture), 6 (default-
// pool texture) or 7 (managed texture), made on first request; null for any
// other code.
TESSEL_MODULE_EXPORT cSurfaceImplementation* WINAPI SEGetSIPrototype(UINT type);
}

#endif
