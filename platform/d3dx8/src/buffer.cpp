// ID3DXBuffer: a reference-counted block of bytes, zero-filled at creation.
#include <d3dx8.h>

#include <cstdlib>
#include <new>

#include "com_object.h"

namespace {

class Buffer final : public ComObject<ID3DXBuffer, IID_ID3DXBuffer> {
 public:
  Buffer(BYTE* bytes, DWORD size) : bytes_(bytes), size_(size) {}

  STDMETHODIMP_(LPVOID) GetBufferPointer() override { return bytes_; }
  STDMETHODIMP_(DWORD) GetBufferSize() override { return size_; }

 private:
  ~Buffer() override { std::free(bytes_); }

  BYTE* bytes_;
  DWORD size_;
};

}  // namespace

HRESULT WINAPI D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // A zero-length buffer still hands out a valid pointer. calloc, because a
  // large buffer's zeroes then cost nothing until its pages are touched.
  BYTE* bytes = static_cast<BYTE*>(std::calloc(numBytes ? numBytes : 1, 1));
  if (!bytes) return E_OUTOFMEMORY;
  Buffer* made = new (std::nothrow) Buffer(bytes, numBytes);
  if (!made) {
    std::free(bytes);
    return E_OUTOFMEMORY;
  }
  *buffer = made;
  return D3D_OK;
}
