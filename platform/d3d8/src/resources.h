// Resources: surfaces, textures, vertex and index buffers, and the reference
// counting they share.
//
// Lifetime, as the real runtime keeps it: a public reference holds the device
// (the first AddRef takes one on it, the last Release gives it back). The
// device's own bindings (a texture on a stage, the render target) are
// private holds: they keep the memory, not the device. An object goes when it
// has neither. Surfaces that belong to a texture pass their public count to
// the texture; surfaces the device made itself (back buffers, the automatic
// depth buffer) are freed by the device.
#ifndef TESSEL_D3D8_RESOURCES_H
#define TESSEL_D3D8_RESOURCES_H

#include <cstdint>
#include <map>
#include <vector>

#include "format.h"
#include "runtime.h"

namespace sw {

class Device;

struct PrivateData {
  std::vector<uint8_t> bytes;
  IUnknown* object = nullptr;
};

class Lifetime {
 public:
  Lifetime(Device* device, ObjectKind kind);
  virtual ~Lifetime();
  ULONG PublicAddRef();
  ULONG PublicRelease();
  void Hold() { ++holds_; }
  void Unhold();
  LONG PublicCount() const { return ref_; }
  Device* OwnerDevice() const { return device_; }
  // Device-made objects are freed by the device, not by their last Release.
  void SetOwnedByDevice(bool owned);
  bool IsOwnedByDevice() const { return ownedByDevice_; }

  // Default-pool objects the application still holds block a Reset.
  virtual bool BlocksReset() const { return false; }

  HRESULT SetPrivate(REFGUID guid, const void* data, DWORD size, DWORD flags);
  HRESULT GetPrivate(REFGUID guid, void* data, DWORD* size);
  HRESULT FreePrivate(REFGUID guid);

 protected:
  Lifetime* container_ = nullptr;  // counts go to it when set

 private:
  void FreeIfUnused();
  Device* device_;
  ObjectKind kind_;
  LONG ref_ = 0;
  LONG holds_ = 0;
  bool ownedByDevice_ = false;
  std::map<std::vector<uint8_t>, PrivateData> private_;
};

// What each public interface of a resource is called in the call log, and
// which interface identifiers its QueryInterface answers.
template <class Iface>
struct InterfaceTraits;

// The IUnknown methods, GetDevice and the private data that every resource
// answers alike, written once: counts go through the shared lifetime,
// GetDevice answers the owning device, private data is the lifetime's.
template <class Iface>
class ResourceObject : public Iface, public Lifetime {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** device) override;
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override;
  HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override;

 protected:
  ResourceObject(Device* device, ObjectKind kind) : Lifetime(device, kind) {}
};

class Texture;

class Surface final : public ResourceObject<IDirect3DSurface8> {
 public:
  // Storage is allocated by Create; null when out of memory or when the
  // size cannot be stored.
  static Surface* Create(Device* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                         bool lockable);
  void SetContainer(Texture* texture);

  HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;
  // The same without the call hook, for the texture's level calls: a fault
  // asked for one method must not strike another.
  HRESULT Describe(D3DSURFACE_DESC* desc);
  HRESULT Lock(D3DLOCKED_RECT* locked, const RECT* rect);
  HRESULT Unlock();

  uint8_t* Row(UINT y) { return data_.data() + static_cast<size_t>(y) * pitch_; }
  const uint8_t* Row(UINT y) const { return data_.data() + static_cast<size_t>(y) * pitch_; }
  uint8_t* Bits() { return data_.data(); }
  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  UINT Pitch() const { return pitch_; }
  D3DFORMAT Format() const { return format_; }
  DWORD Usage() const { return usage_; }
  D3DPOOL Pool() const { return pool_; }
  bool Locked() const { return locked_; }
  Texture* ContainerTexture() const { return texture_; }
  // Holds pass to the texture too, so a bound level keeps its texture.
  void HoldAll();
  void UnholdAll();
  bool BlocksReset() const override {
    return pool_ == D3DPOOL_DEFAULT && texture_ == nullptr && !IsOwnedByDevice() && PublicCount() > 0;
  }

 private:
  Surface(Device* device, UINT width, UINT height, UINT pitch, D3DFORMAT format, DWORD usage, D3DPOOL pool,
          bool lockable);
  UINT width_, height_, pitch_;
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  bool lockable_;
  bool locked_ = false;
  Texture* texture_ = nullptr;
  std::vector<uint8_t> data_;
};

class Texture final : public ResourceObject<IDirect3DTexture8> {
 public:
  static HRESULT Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, Texture** out);

  DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override;
  DWORD STDMETHODCALLTYPE GetPriority() override;
  void STDMETHODCALLTYPE PreLoad() override;
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
  DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
  DWORD STDMETHODCALLTYPE GetLOD() override;
  DWORD STDMETHODCALLTYPE GetLevelCount() override;
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
  HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;
  HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* rect) override;

  UINT Levels() const { return static_cast<UINT>(levels_.size()); }
  Surface* Level(UINT i) const { return levels_[i]; }
  D3DPOOL Pool() const { return pool_; }
  DWORD Usage() const { return usage_; }
  D3DFORMAT Format() const { return format_; }
  bool BlocksReset() const override { return pool_ == D3DPOOL_DEFAULT && PublicCount() > 0; }
  ~Texture() override;

 private:
  Texture(Device* device, D3DFORMAT format, DWORD usage, D3DPOOL pool);
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  DWORD priority_ = 0;
  DWORD lod_ = 0;
  std::vector<Surface*> levels_;
};

// Both buffer kinds: bytes, a description and the lock rules.
template <class Iface, class Desc>
class Buffer final : public ResourceObject<Iface> {
 public:
  Buffer(Device* device, ObjectKind kind, const Desc& desc);
  DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override;
  DWORD STDMETHODCALLTYPE GetPriority() override;
  void STDMETHODCALLTYPE PreLoad() override;
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
  HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE GetDesc(Desc* desc) override;

  const uint8_t* Data() const { return data_.data(); }
  UINT Size() const { return static_cast<UINT>(data_.size()); }
  const Desc& Description() const { return desc_; }
  bool BlocksReset() const override { return desc_.Pool == D3DPOOL_DEFAULT && this->PublicCount() > 0; }
  std::vector<uint8_t> data_;

 private:
  Desc desc_;
  DWORD priority_ = 0;
  int locks_ = 0;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

// The runtime's own objects behind public pointers of this device (null when
// the pointer is not one of ours).
Surface* AsSurface(IDirect3DSurface8* s);
Texture* AsTexture(IDirect3DBaseTexture8* t);

}  // namespace sw

#endif
