// Entry point of test programs that link the module's core directly. The
// module's exports normally set up the registry lock at load; here the
// program does it.
#include <gtest/gtest.h>

#include "module/registry.h"

int main(int argc, char** argv) {
  RegistryInitializeLock();
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  RegistryEmptyScreenRecords();
  RegistryEmptyThreadRecords();
  RegistryDeleteLock();
  return result;
}
