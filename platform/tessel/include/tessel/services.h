// Services the host exports to its back-ends as plain functions: base-part
// set-up, list storage, prototype holders, pixel access and the image lookup.
#ifndef TESSEL_SERVICES_H
#define TESSEL_SERVICES_H

#include "tessel/surface.h"

extern "C" {

// Base initialisation: the new surface takes the prototype's settings and the
// given size, and gets a zeroed pixel buffer of pitch x height bytes.
// Answers non-zero on success.
TESSEL_API int WINAPI TesselInitSurface(cSurfaceImplementation* surface, const cSurfaceImplementation* prototype,
                                        int width, int height, int pitch);
// Base depth setter: the depth field reads the value at once.
TESSEL_API void WINAPI TesselSetDepth(cSurfaceImplementation* surface, int bits);
// Base window attach. Answers non-zero on success (a null window fails).
TESSEL_API int WINAPI TesselAttachWindow(cSurfaceImplementation* surface, HWND window);
// Frees a colour-table block; the caller clears its reference.
TESSEL_API void WINAPI TesselReleaseBlock(void* block);

// List storage: a block of item pointers described by (items, count,
// capacity). Grow and shrink change the capacity to hold newSize items and
// leave the count alone; they answer non-zero on success.
TESSEL_API int WINAPI TesselStorageGrow(void*** items, int* count, int* capacity, int newSize);
TESSEL_API int WINAPI TesselStorageShrink(void*** items, int* count, int* capacity, int newSize);
// Later entries move down one and the count drops by one.
TESSEL_API void WINAPI TesselStorageRemoveAt(void*** items, int* count, int* capacity, int index);
// Frees the pointer block; the caller zeroes the fields.
TESSEL_API void WINAPI TesselStorageRelease(void** items);

// Pixel access on a surface that has a host pixel buffer: the first pixel,
// or null. Every begin that answered a buffer is paired with an end.
TESSEL_API void* WINAPI TesselBeginPixelAccess(cSurfaceImplementation* surface);
TESSEL_API void WINAPI TesselEndPixelAccess(cSurfaceImplementation* surface, void* pixels);

// The host surface that holds image `number` of an image context, or null.
TESSEL_API cSurfaceImplementation* WINAPI TesselLookupImage(void* imageContext, WORD number, int reserved);
}

// Keeps one prototype object. Once set it stays set; destroying the holder
// deletes the object it holds.
class TESSEL_API cPrototypeHolder {
 public:
  cPrototypeHolder();
  ~cPrototypeHolder();
  bool IsSet() const;
  cSurfaceImplementation* Get() const;
  void Set(cSurfaceImplementation* prototype);

 private:
  cSurfaceImplementation* mObject;
  cPrototypeHolder(const cPrototypeHolder&) = delete;
  cPrototypeHolder& operator=(const cPrototypeHolder&) = delete;
};

#endif
