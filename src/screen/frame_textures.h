// The textures a frame drew from, each held by one counted reference until
// the frame ends. A frame that changes texture at every blit asks "already
// kept?" once per change, so the set answers by hashing, and its table
// outlives the frame: a steady frame allocates nothing.
#ifndef TESSEL_D3D8_FRAME_TEXTURES_H
#define TESSEL_D3D8_FRAME_TEXTURES_H

#include <d3d8.h>

#include <cstdint>
#include <cstring>

#include "tessel/services.h"

class cFrameTextureSet {
 public:
  cFrameTextureSet() = default;
  cFrameTextureSet(const cFrameTextureSet&) = delete;
  cFrameTextureSet& operator=(const cFrameTextureSet&) = delete;
  ~cFrameTextureSet() { ReleaseStorage(); }

  // Adds a reference unless the texture is kept already. Answers false only
  // when the table could not grow; the texture is then not kept.
  bool Keep(IDirect3DTexture8* texture) {
    if (texture == nullptr || texture == mLast) return true;
    if (mSlotCount == 0 || *Find(texture) != texture) {
      if ((mCount + 1) * 2 > mSlotCount && !Rehash(mSlotCount == 0 ? kFirstSlots : mSlotCount * 2)) return false;
      *Find(texture) = texture;
      ++mCount;
      texture->AddRef();
    }
    mLast = texture;
    return true;
  }

  // Calls `release` on every kept texture and empties the set. The table is
  // kept for the next frame, unless this one used but a small part of it
  // (a passing peak is not held for ever).
  template <class Release>
  void ReleaseAll(Release release) {
    const int used = mCount;
    for (int i = 0; i < mSlotCount && mCount > 0; ++i) {
      if (mSlots[i] == nullptr) continue;
      IDirect3DTexture8* texture = mSlots[i];
      mSlots[i] = nullptr;
      --mCount;
      release(texture);
    }
    mCount = 0;
    mLast = nullptr;
    if (mSlotCount > kFirstSlots && used * 8 < mSlotCount) ReleaseStorage();
  }

 private:
  static constexpr int kFirstSlots = 64;
  static constexpr int kMostSlots = 1 << 26;

  // Fibonacci hashing of the address: its low bits are alignment.
  IDirect3DTexture8** Find(IDirect3DTexture8* texture) const {
    const uint32_t mask = static_cast<uint32_t>(mSlotCount - 1);
    const uint32_t key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texture) >> 4) ^
                         static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(texture)) >> 32);
    uint32_t i = (key * 2654435769u) >> (32 - mBits);
    while (mSlots[i] != nullptr && mSlots[i] != texture) i = (i + 1) & mask;
    return &mSlots[i];
  }

  bool Rehash(int slots) {
    if (slots > kMostSlots) return false;
    void** block = nullptr;
    int count = 0, capacity = 0;
    if (!TesselStorageGrow(&block, &count, &capacity, slots)) return false;
    std::memset(block, 0, static_cast<size_t>(slots) * sizeof(void*));
    IDirect3DTexture8** old = mSlots;
    const int oldSlots = mSlotCount;
    mSlots = reinterpret_cast<IDirect3DTexture8**>(block);
    mSlotCount = slots;
    mBits = 0;
    while ((1 << mBits) < slots) ++mBits;
    for (int i = 0; i < oldSlots; ++i)
      if (old[i] != nullptr) *Find(old[i]) = old[i];
    TesselStorageRelease(reinterpret_cast<void**>(old));
    return true;
  }

  void ReleaseStorage() {
    TesselStorageRelease(reinterpret_cast<void**>(mSlots));
    mSlots = nullptr;
    mSlotCount = 0;
    mBits = 0;
  }

  IDirect3DTexture8** mSlots = nullptr;
  int mSlotCount = 0;  // a power of two, at least twice the count
  int mBits = 0;
  int mCount = 0;
  IDirect3DTexture8* mLast = nullptr;  // the latest kept: runs of one texture skip the lookup
};

#endif
