// Loads the module the way the host does, once per test program.
#ifndef TESSEL_TESTS_MODULE_FIXTURE_H
#define TESSEL_TESTS_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include "tessel/loader.h"

// The module's file: a full path in the Linux build; on Windows the DLL's
// name, found beside the test program.
#ifndef TESSEL_MODULE_PATH
#error "TESSEL_MODULE_PATH must name the module"
#endif

inline TesselModule& LoadedModule() {
  static TesselModule module = [] {
    TesselModule m;
    char error[256] = "";
    if (!TesselLoadModule(TESSEL_MODULE_PATH, &m, error, sizeof error))
      ADD_FAILURE() << "cannot load " << TESSEL_MODULE_PATH << ": " << error;
    return m;
  }();
  return module;
}

inline cSurfaceImplementation* Prototype(UINT type) {
  TesselModule& module = LoadedModule();
  return module.getPrototype ? module.getPrototype(type) : nullptr;
}

#endif
