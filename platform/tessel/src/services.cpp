// Plain-function services of the host: base-part set-up, list storage,
// prototype holders, pixel access and the image lookup.
#include "tessel/services.h"

#include <stdint.h>
#include <stdlib.h>

#include "pixels.h"

namespace {
// Largest pixel buffer the host hands out; beyond it initialisation fails
// rather than overflow a size computation.
const long long kMaxBufferBytes = 1LL << 30;
}  // namespace

// Sets up a surface's pixel buffer, taking depth and colour settings from the prototype when there
// is one and otherwise keeping the surface's own. Everything new is allocated before anything old
// is released, so a failure answers 0 and leaves the surface as it was.
int WINAPI TesselInitSurface(cSurfaceImplementation* surface, const cSurfaceImplementation* prototype, int width,
                             int height, int pitch) {
  if (surface == nullptr || width < 0 || height < 0 || pitch < 0) return 0;
  int depth = prototype ? prototype->mDepth : surface->mDepth;
  // A row must hold all its pixels: width 10 at depth 24 needs a pitch of at least 30.
  if (pitch < static_cast<long long>(width) * ((depth + 7) / 8)) return 0;
  long long bytes = static_cast<long long>(pitch) * height;
  if (bytes > kMaxBufferBytes) return 0;
  BYTE* pixels = nullptr;
  // An empty surface is valid: with a zero height or pitch the pixels stay null and the call still
  // succeeds.
  if (bytes > 0) {
    pixels = static_cast<BYTE*>(calloc(static_cast<size_t>(bytes), 1));
    if (pixels == nullptr) return 0;
  }
  void* table = nullptr;
  if (prototype != nullptr && prototype->mColorTable != nullptr) {
    table = malloc(256 * sizeof(PALETTEENTRY));
    if (table == nullptr) {
      free(pixels);
      return 0;
    }
    // The table is a copy, so each surface can change and free its own.
    memcpy(table, prototype->mColorTable, 256 * sizeof(PALETTEENTRY));
  }
  // Pointers handed out earlier by TesselBeginPixelAccess dangle from here on.
  free(surface->mPixels);
  free(surface->mAlpha);
  TesselReleaseBlock(surface->mColorTable);
  surface->mPixels = pixels;
  surface->mColorTable = table;
  surface->mAlpha = nullptr;
  surface->mAlphaPitch = 0;
  surface->mWidth = width;
  surface->mHeight = height;
  surface->mPitch = pitch;
  surface->mClip = {0, 0, width, height};
  if (prototype != nullptr) {
    surface->mDepth = prototype->mDepth;
    surface->mTransparentColor = prototype->mTransparentColor;
    surface->mHasTransparentColor = prototype->mHasTransparentColor;
    surface->mOpaque = prototype->mOpaque;
  }
  return 1;
}

// Records the depth only; the pixel buffer is not rebuilt. Without a prototype TesselInitSurface
// sizes rows from this field, so set it first.
void WINAPI TesselSetDepth(cSurfaceImplementation* surface, int bits) {
  if (surface != nullptr) surface->mDepth = bits;
}

int WINAPI TesselAttachWindow(cSurfaceImplementation* surface, HWND window) {
  if (surface == nullptr || window == nullptr) return 0;
  surface->mHostWindow = window;
  return 1;
}

void WINAPI TesselReleaseBlock(void* block) { free(block); }

// Raises the capacity, never the count, which stays the caller's to update. Capacity 4 asked for 5
// becomes 8; capacity 0 asked for 1 becomes 1, because doubling zero gives nothing.
int WINAPI TesselStorageGrow(void*** items, int* count, int* capacity, int newSize) {
  if (items == nullptr || count == nullptr || capacity == nullptr || newSize < 0) return 0;
  if (newSize <= *capacity) return 1;
  // The block's byte count must not wrap: on a 32-bit host 2^30 pointers
  // already come to 0 bytes.
  const unsigned long long kMaxItems = SIZE_MAX / sizeof(void*);
  if (static_cast<unsigned long long>(newSize) > kMaxItems) return 0;
  // Geometric growth keeps repeated appends linear overall.
  long long wanted = *capacity * 2LL;
  if (wanted < newSize) wanted = newSize;
  // Past 2^28 items doubling stops and the list gets exactly what was asked for.
  if (wanted > (1 << 28) || static_cast<unsigned long long>(wanted) > kMaxItems) wanted = newSize;
  void** grown = static_cast<void**>(realloc(*items, static_cast<size_t>(wanted) * sizeof(void*)));
  // A failed realloc leaves the old block valid, so the list is still usable.
  if (grown == nullptr) return 0;
  *items = grown;
  *capacity = static_cast<int>(wanted);
  return 1;
}

int WINAPI TesselStorageShrink(void*** items, int* count, int* capacity, int newSize) {
  if (items == nullptr || count == nullptr || capacity == nullptr || newSize < 0) return 0;
  if (newSize >= *capacity) return 1;
  // Zero is handled apart because realloc to size 0 may answer null, which below would read as a
  // failure.
  if (newSize == 0) {
    free(*items);
    *items = nullptr;
    *capacity = 0;
    return 1;
  }
  void** shrunk = static_cast<void**>(realloc(*items, static_cast<size_t>(newSize) * sizeof(void*)));
  if (shrunk == nullptr) return 1;  // the larger block still serves
  *items = shrunk;
  *capacity = newSize;
  return 1;
}

void WINAPI TesselStorageRemoveAt(void*** items, int* count, int*, int index) {
  if (items == nullptr || *items == nullptr || count == nullptr || index < 0 || index >= *count) return;
  // Closes the gap: with 5 items, removing index 1 moves 3 pointers down. The removed object
  // itself is not freed.
  memmove(*items + index, *items + index + 1, static_cast<size_t>(*count - index - 1) * sizeof(void*));
  --*count;
}

void WINAPI TesselStorageRelease(void** items) { free(items); }

void* WINAPI TesselBeginPixelAccess(cSurfaceImplementation* surface) {
  if (surface == nullptr || surface->mPixels == nullptr) return nullptr;
  // Counted only when a pointer is handed out; TesselEndPixelAccess ignores a null pointer to
  // match.
  ++surface->mLockCount;
  return surface->mPixels;
}

void WINAPI TesselEndPixelAccess(cSurfaceImplementation* surface, void* pixels) {
  if (surface == nullptr || pixels == nullptr || surface->mLockCount <= 0) return;
  --surface->mLockCount;
}

cPrototypeHolder::cPrototypeHolder() : mObject(nullptr) {}

// The holder owns its prototype and ends it through Delete, not a plain delete expression.
cPrototypeHolder::~cPrototypeHolder() {
  if (mObject != nullptr) mObject->Delete();
  mObject = nullptr;
}

bool cPrototypeHolder::IsSet() const { return mObject != nullptr; }
cSurfaceImplementation* cPrototypeHolder::Get() const { return mObject; }

void cPrototypeHolder::Set(cSurfaceImplementation* prototype) {
  // The first prototype stays. A later one is ignored and not taken over.
  if (mObject == nullptr) mObject = prototype;
}
