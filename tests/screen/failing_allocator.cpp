// The program's operator new and delete, over malloc and free, with a switch
// that makes every allocation fail. In a file of its own, so that no caller
// sees the pairing inlined.
#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gFail{false};
// Allocations still allowed before gFail takes over; negative: no limit.
std::atomic<long> gAllowed{-1};
std::atomic<long> gCount{0};

void* Allocate(std::size_t size) {
  gCount.fetch_add(1);
  if (gFail.load()) return nullptr;
  if (gAllowed.load() >= 0 && gAllowed.fetch_sub(1) <= 0) {
    gFail.store(true);
    return nullptr;
  }
  return std::malloc(size != 0 ? size : 1);
}
}  // namespace

void FailAllocations(bool fail) {
  gAllowed.store(-1);
  gFail.store(fail);
}

void FailAllocationsAfter(long allowed) {
  gFail.store(false);
  gAllowed.store(allowed < 0 ? 0 : allowed);
}

long AllocationCount() { return gCount.load(); }

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
