// Process-wide state of the software runtime: the API lock, the settings the
// controls change, object bookkeeping, and the call hook (log and faults)
// that every entry point passes through.
#ifndef TESSEL_D3D8_RUNTIME_H
#define TESSEL_D3D8_RUNTIME_H

#include <d3d8.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "d3d8_controls.h"

namespace sw {

using d3d8ctl::ObjectKind;

// One lock for the whole runtime: calls are short next to drawing, and the
// module may drive a device from several threads.
std::recursive_mutex& ApiLock();

struct Settings {
  D3DDISPLAYMODE desktop{};
  std::vector<D3DDISPLAYMODE> modes;
  bool createFails = false;
  D3DCAPS8 caps{};
  // What the adapter offers, a subset of what the runtime stores (format.cpp).
  std::vector<D3DFORMAT> textureFormats;
  std::vector<D3DFORMAT> renderTargetFormats;
  // While set, every device's raster status stays at frozenRaster.
  bool rasterFrozen = false;
  D3DRASTER_STATUS frozenRaster{};
};
Settings& Current();  // under ApiLock
// The settings of a runtime nobody changed: the "modern" profile.
Settings DefaultSettings();
// Null for a name no profile has (profiles.cpp).
const Settings* FindProfile(const std::string& name);

void Track(ObjectKind kind, int delta);

// ---- call hook ----
extern std::atomic<bool> gHooksActive;  // log on or a fault armed
// Logs the call; true when a fault is due, with its result in *injected.
bool Hook(const char* method, const std::string& args, HRESULT* injected);

// ---- argument text for the log ----
const char* RenderStateName(DWORD state);
const char* StageStateName(DWORD state);
const char* FormatName(D3DFORMAT format);

inline std::string ArgText(const char* s) { return s ? std::string("\"") + s + "\"" : "NULL"; }
inline std::string ArgText(D3DRENDERSTATETYPE s) {
  const char* n = RenderStateName(s);
  return n ? n : std::to_string(static_cast<long>(s));
}
inline std::string ArgText(D3DTEXTURESTAGESTATETYPE s) {
  const char* n = StageStateName(s);
  return n ? n : std::to_string(static_cast<long>(s));
}
inline std::string ArgText(D3DFORMAT f) {
  const char* n = FormatName(f);
  return n ? n : std::to_string(static_cast<long>(f));
}
inline std::string ArgText(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
template <class T>
std::string ArgText(const T& v) {
  if constexpr (std::is_pointer_v<T>) {
    if (v == nullptr) return "NULL";
    char b[32];
    std::snprintf(b, sizeof b, "%p", static_cast<const void*>(v));
    return b;
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<long long>(v));
  } else {
    return std::to_string(v);
  }
}
inline std::string FormatArgs() { return std::string(); }
template <class A, class... R>
std::string FormatArgs(const A& a, const R&... r) {
  std::string s = ArgText(a);
  if constexpr (sizeof...(r) > 0) s += ", " + FormatArgs(r...);
  return s;
}

// ---- window pixels ----
void StorePresentedPixels(HWND window, UINT width, UINT height, const DWORD* pixels);

// ---- devices, for the loss controls ----
class Device;
void RegisterDevice(Device* device, bool live);
void ForEachDevice(IDirect3DDevice8* only, void (*fn)(Device*));

}  // namespace sw

#define SW_LOCK std::lock_guard<std::recursive_mutex> swLock_(sw::ApiLock())

// Every HRESULT entry point starts with this: lock, log, injected fault.
#define SW_ENTER(method, ...)                                                              \
  SW_LOCK;                                                                                 \
  do {                                                                                     \
    if (sw::gHooksActive.load(std::memory_order_relaxed)) {                                \
      HRESULT swInjected_;                                                                 \
      if (sw::Hook(method, sw::FormatArgs(__VA_ARGS__), &swInjected_)) return swInjected_; \
    }                                                                                      \
  } while (0)

// For the few methods that answer no HRESULT: lock and log only.
#define SW_ENTER_NORESULT(method, ...)                                   \
  SW_LOCK;                                                               \
  do {                                                                   \
    if (sw::gHooksActive.load(std::memory_order_relaxed)) {              \
      HRESULT swInjected_;                                               \
      (void)sw::Hook(method, sw::FormatArgs(__VA_ARGS__), &swInjected_); \
    }                                                                    \
  } while (0)

#endif
