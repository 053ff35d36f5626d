// ID3DXBuffer: size, zeroed and writable contents, references, bad arguments.
#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BufferTest, HoldsZeroedWritableBytesOfTheAskedSize) {
  const DWORD sizes[] = {1, 7, 4096, 1 << 20};
  for (DWORD size : sizes) {
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(size, &buffer), D3D_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBufferSize(), size);
    BYTE* bytes = static_cast<BYTE*>(buffer->GetBufferPointer());
    ASSERT_NE(bytes, nullptr);
    // Counting the non-zero bytes gives one check per size, where a check per byte could report up
    // to 1048576 failures.
    DWORD nonZero = 0;
    for (DWORD i = 0; i < size; ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u) << size;
    std::memset(bytes, 0xA5, size);
    // Indexing size - 1 needs a size of at least 1, so size 0 has its own test below.
    EXPECT_EQ(bytes[size - 1], 0xA5);
    EXPECT_EQ(buffer->GetBufferPointer(), bytes) << "the pointer is stable";
    EXPECT_EQ(buffer->Release(), 0u);
  }
}

TEST(BufferTest, EmptyBufferStillHasAPointer) {
  ID3DXBuffer* buffer = nullptr;
  ASSERT_EQ(D3DXCreateBuffer(0, &buffer), D3D_OK);
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
  // The pointer is only compared with null, never read through, as a buffer of size 0 has no bytes
  // to read.
  EXPECT_NE(buffer->GetBufferPointer(), nullptr);
  EXPECT_EQ(buffer->Release(), 0u);
}

TEST(BufferTest, ReferencesAndInterfaces) {
  ID3DXBuffer* buffer = nullptr;
  ASSERT_EQ(D3DXCreateBuffer(16, &buffer), D3D_OK);
  EXPECT_EQ(buffer->AddRef(), 2u);
  void* object = nullptr;
  EXPECT_EQ(buffer->QueryInterface(IID_ID3DXBuffer, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(buffer));
  EXPECT_EQ(buffer->QueryInterface(IID_IUnknown, &object), S_OK);
  // Sets a known non-null value, so the null check below proves that the failed query itself
  // cleared the output.
  object = buffer;
  EXPECT_EQ(buffer->QueryInterface(IID_ID3DXSprite, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(buffer->QueryInterface(IID_ID3DXBuffer, nullptr), E_POINTER);
  // Creation, AddRef and the two successful queries make 4 references; the two failed queries must
  // add none, so the releases count 3, 2, 1, 0.
  EXPECT_EQ(buffer->Release(), 3u);
  EXPECT_EQ(buffer->Release(), 2u);
  EXPECT_EQ(buffer->Release(), 1u);
  EXPECT_EQ(buffer->Release(), 0u);
}

TEST(BufferTest, NullOutputIsInvalidCall) { EXPECT_EQ(D3DXCreateBuffer(8, nullptr), D3DERR_INVALIDCALL); }

}  // namespace
