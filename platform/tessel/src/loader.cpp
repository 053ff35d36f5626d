// Opening a back-end module the way the host does.
#include "tessel/loader.h"

#include <stdio.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

// A null buffer or a size of zero or less drops the message, so callers may pass no buffer. Longer
// text is cut to fit and still terminated.
void SetError(char* error, int errorSize, const char* text) {
  if (error != nullptr && errorSize > 0) snprintf(error, static_cast<size_t>(errorSize), "%s", text);
}

#if defined(_WIN32)
void* Open(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
void* Find(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void* FindOrdinal(void* handle, WORD ordinal) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), MAKEINTRESOURCEA(ordinal)));
}
#else
// RTLD_NOW resolves the module's undefined functions here, so a missing one fails the open rather
// than a later call. RTLD_LOCAL keeps its exports out of the lookups of modules loaded later,
// which matters because back-ends export the same names.
void* Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void Close(void* handle) { dlclose(handle); }
void* Find(void* handle, const char* name) { return dlsym(handle, name); }
#endif

}  // namespace

int WINAPI TesselLoadModule(const char* path, TesselModule* module, char* error, int errorSize) {
  if (path == nullptr || module == nullptr) {
    SetError(error, errorSize, "no module path");
    return 0;
  }
  *module = TesselModule{};
  // The record was cleared above, so every failure from here on leaves a null handle, which
  // TesselUnloadModule ignores.
  void* handle = Open(path);
  if (handle == nullptr) {
    SetError(error, errorSize, "the module could not be opened");
    return 0;
  }
  // The order of this table matters: the assignments at the end pick the addresses by index.
  struct Export {
    const char* name;
    WORD ordinal;
    void* address;
  } exports[3] = {{"SEInitialize", 2, nullptr}, {"SEFree", 3, nullptr}, {"SEGetSIPrototype", 4, nullptr}};
  for (Export& e : exports) {
    e.address = Find(handle, e.name);
    if (e.address == nullptr) {
      char text[96];
      snprintf(text, sizeof text, "the module does not export %s", e.name);
      SetError(error, errorSize, text);
      Close(handle);
      return 0;
    }
#if defined(_WIN32)
    // Name and ordinal must lead to the same address; an export present under its name but
    // numbered differently is refused.
    if (FindOrdinal(handle, e.ordinal) != e.address) {
      char text[96];
      snprintf(text, sizeof text, "%s is not at ordinal %u", e.name, e.ordinal);
      SetError(error, errorSize, text);
      Close(handle);
      return 0;
    }
#endif
  }
  module->handle = handle;
  module->initialize = reinterpret_cast<TesselInitializeFunction>(exports[0].address);
  module->free = reinterpret_cast<TesselFreeFunction>(exports[1].address);
  module->getPrototype = reinterpret_cast<TesselGetPrototypeFunction>(exports[2].address);
  return 1;
}

// Closes the module without calling its free export. Function pointers copied from the record are
// invalid afterwards; a second call finds a null handle and returns.
void WINAPI TesselUnloadModule(TesselModule* module) {
  if (module == nullptr || module->handle == nullptr) return;
  Close(module->handle);
  *module = TesselModule{};
}
