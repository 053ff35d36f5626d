// The host's operation table as the tests see it: every slot with its name
// and a way to call it through the raw table, the way the host calls it.
#ifndef TESSEL_TESTS_OPERATION_TABLE_H
#define TESSEL_TESTS_OPERATION_TABLE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tessel/surface.h"

namespace optable {

using Caller = void (*)(cSurfaceImplementation* surface, int slot);

struct Slot {
  int index;
  const char* name;
  int declaredIndex;  // where the member actually sits in the class
  Caller call;        // calls table[index] with zero / null arguments
};

// The slot a virtual member function occupies, from its pointer-to-member
// representation (address = 1 + byte offset in the table).
template <class R, class... A>
int DeclaredSlot(R (cSurfaceImplementation::*member)(A...)) {
  union {
    R (cSurfaceImplementation::*member)(A...);
    struct {
      uintptr_t pointer;
      ptrdiff_t adjustment;
    } raw;
  } u;
  u.member = member;
  return static_cast<int>((u.raw.pointer - 1) / sizeof(void*));
}

template <class R, class... A>
struct RawCall {
  static R Result(cSurfaceImplementation* surface, int slot) {
    using Function = R(TESSEL_THISCALL*)(cSurfaceImplementation*, A...);
    void** table = *reinterpret_cast<void***>(surface);
    return reinterpret_cast<Function>(table[slot])(surface, A{}...);
  }
  static void Call(cSurfaceImplementation* surface, int slot) { Result(surface, slot); }
};

template <class R, class... A>
Caller CallerFor(R (cSurfaceImplementation::*)(A...)) {
  return &RawCall<R, A...>::Call;
}

// All 112 slots in order.
const std::vector<Slot>& AllSlots();

// Slots named in a space-separated list of operation names.
std::vector<int> SlotsNamed(const std::string& names);

}  // namespace optable

#endif
