// Under the address sanitizer its allocator reports every allocation to an
// installed hook; otherwise the program's own malloc family counts and
// hands over to the C library's.
#include "allocation_counter.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<long> gAllocations{0};
}

long HeapAllocations() { return gAllocations.load(); }

#if defined(__SANITIZE_ADDRESS__)

// The sanitizer runtime's hook installer (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void CountAllocation(const volatile void*, size_t) { gAllocations.fetch_add(1); }
void CountNothing(const volatile void*) {}
[[maybe_unused]] const int kInstalled = __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountNothing);
}  // namespace

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
}

#endif
