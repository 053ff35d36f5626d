// A list of separately allocated elements, each owned by the list, stored
// through the host's list storage so the host can inspect it.
#ifndef TESSEL_D3D8_OWNED_LIST_H
#define TESSEL_D3D8_OWNED_LIST_H

#include <new>

#include "tessel/services.h"

template <class T>
class cOwnedList {
 public:
  cOwnedList() = default;
  cOwnedList(const cOwnedList&) = delete;
  cOwnedList& operator=(const cOwnedList&) = delete;

  int Count() const { return mCount; }
  T* At(int index) const { return mItems[index]; }

  // Grows with zero-filled elements or shrinks from the end. On failure the
  // list is as it was.
  bool Resize(int size) {
    if (size < 0) return false;
    if (size == mCount) return true;
    if (size == 0) {
      Clear();
      return true;
    }
    if (size > mCount) {
      if (!TesselStorageGrow(Storage(), &mCount, &mCapacity, size)) return false;
      for (int i = mCount; i < size; ++i) {
        mItems[i] = new (std::nothrow) T();
        if (mItems[i] == nullptr) {
          while (i-- > mCount) delete mItems[i];
          return false;
        }
      }
    } else {
      for (int i = size; i < mCount; ++i) delete mItems[i];
      TesselStorageShrink(Storage(), &mCount, &mCapacity, size);
    }
    mCount = size;
    return true;
  }

  // Answers the new last element, or null when the list could not grow.
  T* Append(const T& value) {
    if (!Resize(mCount + 1)) return nullptr;
    *mItems[mCount - 1] = value;
    return mItems[mCount - 1];
  }

  void RemoveAt(int index) {
    if (index < 0 || index >= mCount) return;
    delete mItems[index];
    TesselStorageRemoveAt(Storage(), &mCount, &mCapacity, index);
    if (mCount == 0) ReleaseStorage();
  }

  // Frees every element and the storage.
  void Clear() {
    for (int i = 0; i < mCount; ++i) delete mItems[i];
    mCount = 0;
    ReleaseStorage();
  }

 private:
  void*** Storage() { return reinterpret_cast<void***>(&mItems); }
  void ReleaseStorage() {
    TesselStorageRelease(reinterpret_cast<void**>(mItems));
    mItems = nullptr;
    mCapacity = 0;
  }

  T** mItems = nullptr;
  int mCount = 0;
  int mCapacity = 0;
};

#endif
