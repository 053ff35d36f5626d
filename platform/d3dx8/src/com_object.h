// IUnknown for the utility layer's objects: each answers IUnknown and its
// one interface, and deletes itself when the last reference goes.
#ifndef TESSEL_D3DX8_COM_OBJECT_H
#define TESSEL_D3DX8_COM_OBJECT_H

#include <d3dx8.h>

#include <atomic>

template <class Interface, const GUID& kInterfaceId>
class ComObject : public Interface {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, kInterfaceId)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  // Past the interface's methods in the table, so callers never see it.
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

#endif
