// The host's own memory surfaces: pixel buffers at depths 8, 15, 16, 24 and
// 32 with an optional alpha plane, drawn by the host in software.
#ifndef TESSEL_MEMORY_H
#define TESSEL_MEMORY_H

#include "tessel/surface.h"

extern "C" {
// A zero-filled memory surface; null for an unsupported depth or size.
// Rows are padded to 32 bits. Destroy it with Delete.
TESSEL_API cSurfaceImplementation* WINAPI TesselCreateMemorySurface(int width, int height, int depth,
                                                                    int alphaPlane);
// Makes NeedsExpansion answer the flag: a surface whose pixels the host must
// expand (copy out) before a back-end reads them.
TESSEL_API void WINAPI TesselSetNeedsExpansion(cSurfaceImplementation* surface, int flag);

// The slot of the last host default operation reached on this thread, or -1.
TESSEL_API int WINAPI TesselLastDefaultOperation(void);
TESSEL_API void WINAPI TesselResetLastDefaultOperation(void);
}

#endif
