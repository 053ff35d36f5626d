// Surfaces, textures and buffers: storage, descriptions, locks, private data
// and the shared lifetime rules (see resources.h).
#include "resources.h"

#include <cstring>
#include <new>

#include "device.h"

namespace sw {

// ---- lifetime ----

Lifetime::Lifetime(Device* device, ObjectKind kind) : device_(device), kind_(kind) {
  // This runs before the derived part exists, so while Adopt has the pointer, virtual calls on it
  // still resolve to Lifetime's own versions. The same holds for Forget in the destructor, when
  // the derived part is already gone.
  Track(kind_, +1);
  if (device_) device_->Adopt(this);
}

Lifetime::~Lifetime() {
  if (device_) device_->Forget(this);
  // Each stored interface carries the one reference SetPrivate took on it. It is given back here
  // for entries the application did not free itself.
  for (auto& p : private_)
    if (p.second.object) p.second.object->Release();
  Track(kind_, -1);
}

// A texture level keeps no count of its own: the call lands on the texture. With a new texture at
// 1, fetching a level makes it 2, so releasing the texture first leaves 1 and both stay valid.
ULONG Lifetime::PublicAddRef() {
  if (container_) return container_->PublicAddRef();
  // The count can leave zero more than once: an object kept by a private hold may have lost its
  // last public reference and then gain a new one. Each such step takes the device reference that
  // the matching drop to zero gives back.
  if (++ref_ == 1 && device_) device_->AddRef();
  return static_cast<ULONG>(ref_);
}

ULONG Lifetime::PublicRelease() {
  if (container_) return container_->PublicRelease();
  if (ref_ <= 0) return 0;  // over-release: a defined answer, nothing freed twice
  LONG r = --ref_;
  if (r == 0) {
    // The device pointer is copied first because FreeIfUnused may delete this object. The device
    // is released last because the destructor still calls Forget on it. The result likewise comes
    // from the local r, not from ref_.
    Device* device = device_;
    FreeIfUnused();  // may delete this; touch no member below
    if (device) device->Release();
  }
  return static_cast<ULONG>(r);
}

// May delete this object, so a caller must not use the pointer afterwards unless it has another
// claim on it. A surplus call stops at zero rather than driving the count negative, which would
// keep FreeIfUnused from ever matching.
void Lifetime::Unhold() {
  if (holds_ > 0) --holds_;
  FreeIfUnused();
}

// Giving up ownership frees the object at once when no reference or hold is left. If the
// application still has a reference, the object lives on until that is released.
void Lifetime::SetOwnedByDevice(bool owned) {
  ownedByDevice_ = owned;
  if (!owned) FreeIfUnused();
}

// Every path that drops a claim ends here, and one remaining claim is enough to keep the object. A
// level with a container is excluded because its texture deletes it; deleting it here as well
// would free it twice.
void Lifetime::FreeIfUnused() {
  if (ref_ == 0 && holds_ == 0 && !ownedByDevice_ && container_ == nullptr) delete this;
}

namespace {
// GUID has no ordering of its own, so its raw bytes serve as the map key. Equal identifiers give
// equal bytes, and the order itself carries no meaning.
std::vector<uint8_t> GuidKey(REFGUID g) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&g);
  return std::vector<uint8_t>(p, p + sizeof(GUID));
}
}  // namespace

HRESULT Lifetime::SetPrivate(REFGUID guid, const void* data, DWORD size, DWORD flags) {
  // Null data with size 0 is accepted and stores an empty entry, which GetPrivate then finds and
  // reports with a size of 0.
  if (data == nullptr && size != 0) return D3DERR_INVALIDCALL;
  // The assignment at the end would overwrite an old interface pointer without releasing it, so
  // the earlier entry goes first. Finding none is normal, and the result is ignored.
  FreePrivate(guid);
  PrivateData entry;
  if (flags & D3DSPD_IUNKNOWN) {
    if (size != sizeof(IUnknown*) || data == nullptr) return D3DERR_INVALIDCALL;
    entry.object = *static_cast<IUnknown* const*>(data);
    if (entry.object) entry.object->AddRef();
  } else {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    entry.bytes.assign(p, p + size);
  }
  // Copying the entry copies the bare pointer without counting. The single AddRef above therefore
  // belongs to the map's copy and is undone by FreePrivate or the destructor.
  private_[GuidKey(guid)] = entry;
  return D3D_OK;
}

HRESULT Lifetime::GetPrivate(REFGUID guid, void* data, DWORD* size) {
  if (size == nullptr) return D3DERR_INVALIDCALL;
  auto it = private_.find(GuidKey(guid));
  if (it == private_.end()) return D3DERR_NOTFOUND;
  // The size is settled before anything is copied. For a 12-byte entry, null data answers 12 with
  // success, a buffer of 8 answers 12 with D3DERR_MOREDATA and is left untouched, and a buffer of
  // 20 gets 12 bytes and the size set to 12.
  DWORD need = it->second.object ? DWORD(sizeof(IUnknown*)) : DWORD(it->second.bytes.size());
  if (data == nullptr) {
    *size = need;
    return D3D_OK;
  }
  if (*size < need) {
    *size = need;
    return D3DERR_MOREDATA;
  }
  if (it->second.object) {
    // The caller receives a reference of its own and must release it; the stored one stays with
    // the entry.
    it->second.object->AddRef();
    std::memcpy(data, &it->second.object, sizeof(IUnknown*));
  } else if (need) {
    std::memcpy(data, it->second.bytes.data(), need);
  }
  *size = need;
  return D3D_OK;
}

HRESULT Lifetime::FreePrivate(REFGUID guid) {
  auto it = private_.find(GuidKey(guid));
  if (it == private_.end()) return D3DERR_NOTFOUND;
  if (it->second.object) it->second.object->Release();
  private_.erase(it);
  return D3D_OK;
}

// ---- what every resource answers alike ----

template <>
struct InterfaceTraits<IDirect3DSurface8> {
  static constexpr const char* kName = "IDirect3DSurface8";
  // Unlike textures and buffers, a Direct3D 8 surface does not derive from IDirect3DResource8, so
  // that identifier is refused here.
  static bool Answers(REFIID riid) { return riid == IID_IUnknown || riid == IID_IDirect3DSurface8; }
};
template <>
struct InterfaceTraits<IDirect3DTexture8> {
  static constexpr const char* kName = "IDirect3DTexture8";
  static bool Answers(REFIID riid) {
    // These interfaces form a single inheritance chain, so the one IDirect3DTexture8 pointer
    // QueryInterface hands out serves for each of them.
    return riid == IID_IUnknown || riid == IID_IDirect3DResource8 || riid == IID_IDirect3DBaseTexture8 ||
           riid == IID_IDirect3DTexture8;
  }
};
template <>
struct InterfaceTraits<IDirect3DVertexBuffer8> {
  static constexpr const char* kName = "IDirect3DVertexBuffer8";
  static bool Answers(REFIID riid) {
    return riid == IID_IUnknown || riid == IID_IDirect3DResource8 || riid == IID_IDirect3DVertexBuffer8;
  }
};
template <>
struct InterfaceTraits<IDirect3DIndexBuffer8> {
  static constexpr const char* kName = "IDirect3DIndexBuffer8";
  static bool Answers(REFIID riid) {
    return riid == IID_IUnknown || riid == IID_IDirect3DResource8 || riid == IID_IDirect3DIndexBuffer8;
  }
};

namespace {
// "IDirect3DTexture8::GetDevice" and the like; built only while the call
// log or a fault is on.
template <class I>
std::string Method(const char* name) {
  return std::string(InterfaceTraits<I>::kName) + "::" + name;
}
}  // namespace

template <class I>
HRESULT ResourceObject<I>::QueryInterface(REFIID riid, void** object) {
  SW_LOCK;
  if (object == nullptr) return E_POINTER;
  if (InterfaceTraits<I>::Answers(riid)) {
    // The reference belongs to the caller. For a texture level it is counted on the texture, as
    // with a direct AddRef.
    AddRef();
    *object = static_cast<I*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

template <class I>
ULONG ResourceObject<I>::AddRef() {
  SW_LOCK;
  return PublicAddRef();
}

template <class I>
ULONG ResourceObject<I>::Release() {
  SW_LOCK;
  return PublicRelease();
}

template <class I>
HRESULT ResourceObject<I>::GetDevice(IDirect3DDevice8** device) {
  SW_ENTER(Method<I>("GetDevice").c_str(), device);
  if (device == nullptr) return D3DERR_INVALIDCALL;
  *device = OwnerDevice();
  (*device)->AddRef();
  return D3D_OK;
}

template <class I>
HRESULT ResourceObject<I>::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) {
  SW_ENTER(Method<I>("SetPrivateData").c_str(), data, size, flags);
  return SetPrivate(guid, data, size, flags);
}

template <class I>
HRESULT ResourceObject<I>::GetPrivateData(REFGUID guid, void* data, DWORD* size) {
  SW_ENTER(Method<I>("GetPrivateData").c_str(), data, size);
  return GetPrivate(guid, data, size);
}

template <class I>
HRESULT ResourceObject<I>::FreePrivateData(REFGUID guid) {
  SW_ENTER(Method<I>("FreePrivateData").c_str());
  return FreePrivate(guid);
}

// The member definitions live in this source file, so other files can link against them only for
// the interfaces instantiated here. A new resource kind needs its InterfaceTraits and a line in
// this list.
template class ResourceObject<IDirect3DSurface8>;
template class ResourceObject<IDirect3DTexture8>;
template class ResourceObject<IDirect3DVertexBuffer8>;
template class ResourceObject<IDirect3DIndexBuffer8>;

// ---- surface ----

Surface::Surface(Device* device, UINT width, UINT height, UINT pitch, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                 bool lockable)
    : ResourceObject(device, ObjectKind::Surface),
      width_(width),
      height_(height),
      pitch_(pitch),
      format_(format),
      usage_(usage),
      pool_(pool),
      lockable_(lockable) {}

namespace {
// The largest surface there is: the largest texture the capabilities allow
// (16384 x 16384 at four bytes a texel).
const uint64_t kMaxSurfaceBytes = 1ull << 30;
}  // namespace

Surface* Surface::Create(Device* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                         bool lockable) {
  // Sizes whose row pitch would wrap the 32-bit pitch, or whose bytes no
  // surface may hold, make no surface: drawing into a wrapped pitch would
  // write outside the storage.
  const FormatInfo* info = FindFormat(format);
  // Rows are padded to a multiple of four bytes: width 3 at two bytes a texel is 6, plus 3 is 9,
  // masked to 8. An unknown format counts as four bytes a texel.
  const uint64_t pitch = (uint64_t(width) * (info ? info->bytes : 4) + 3) & ~uint64_t(3);
  // The pitch test comes first so that the product cannot wrap: two factors below 2^32 always fit
  // in 64 bits.
  if (pitch > UINT32_MAX || pitch * height > kMaxSurfaceBytes) return nullptr;
  Surface* s = new (std::nothrow) Surface(device, width, height, UINT(pitch), format, usage, pool, lockable);
  if (s == nullptr) return nullptr;
  // The nothrow new covers just the object; the vector still reports a failed allocation by
  // throwing. Deleting the surface then runs the Lifetime destructor, so the device forgets it and
  // the tracking count is balanced.
  try {
    s->data_.assign(static_cast<size_t>(pitch) * height, 0);
  } catch (const std::bad_alloc&) {
    delete s;
    return nullptr;
  }
  return s;
}

// The two pointers must change together: container_ redirects public counts, while texture_
// redirects holds and answers GetContainer. Null detaches the surface from both.
void Surface::SetContainer(Texture* texture) {
  texture_ = texture;
  container_ = texture;
}

void Surface::HoldAll() {
  if (texture_)
    texture_->Hold();
  else
    Hold();
}

// Must pair with an earlier HoldAll made under the same container, or the count comes off the
// wrong object. It may free the surface, or the texture together with its levels.
void Surface::UnholdAll() {
  if (texture_)
    texture_->Unhold();
  else
    Unhold();
}

HRESULT Surface::GetContainer(REFIID riid, void** container) {
  SW_ENTER("IDirect3DSurface8::GetContainer", container);
  if (container == nullptr) return D3DERR_INVALIDCALL;
  *container = nullptr;
  // A texture's level answers its texture; any other surface its device.
  if (texture_) return texture_->QueryInterface(riid, container);
  return OwnerDevice()->QueryInterface(riid, container);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  SW_ENTER("IDirect3DSurface8::GetDesc", desc);
  return Describe(desc);
}

HRESULT Surface::Describe(D3DSURFACE_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage_;
  desc->Pool = pool_;
  // This is pitch times height, so row padding is included. Create's limit of 2^30 bytes keeps it
  // within a UINT.
  desc->Size = static_cast<UINT>(data_.size());
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->Width = width_;
  desc->Height = height_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  SW_ENTER("IDirect3DSurface8::LockRect", locked, rect, flags);
  return Lock(locked, rect);
}

HRESULT Surface::Lock(D3DLOCKED_RECT* locked, const RECT* rect) {
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  // The outputs are cleared before the remaining checks, so a refused lock leaves a null pointer
  // rather than a stale one.
  locked->pBits = nullptr;
  locked->Pitch = 0;
  // A surface takes one lock at a time, even for rectangles that do not overlap.
  if (!lockable_ || locked_) return D3DERR_INVALIDCALL;
  RECT r = {0, 0, LONG(width_), LONG(height_)};
  if (rect) {
    // Right and bottom are exclusive. On a 64 x 64 surface {0, 0, 64, 64} is the whole of it,
    // while {10, 0, 10, 64} is empty and refused.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > LONG(width_) || rect->bottom > LONG(height_))
      return D3DERR_INVALIDCALL;
    r = *rect;
  }
  const FormatInfo* info = FindFormat(format_);
  // The pointer addresses the rectangle's top left texel, while the pitch stays that of the full
  // surface. With pitch 256 and four bytes a texel, left 8 and top 2 give offset 2 * 256 + 8 * 4 =
  // 544.
  locked->pBits = Row(UINT(r.top)) + static_cast<size_t>(r.left) * info->bytes;
  locked->Pitch = INT(pitch_);
  locked_ = true;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  SW_ENTER("IDirect3DSurface8::UnlockRect");
  return Unlock();
}

HRESULT Surface::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

// ---- texture ----

Texture::Texture(Device* device, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : ResourceObject(device, ObjectKind::Texture), format_(format), usage_(usage), pool_(pool) {}

Texture::~Texture() {
  // The texture is the sole owner of its levels. Their references and holds are counted on the
  // texture, so none is outstanding when it is freed by count. Each is detached first so that it
  // does not point at a texture being torn down.
  for (Surface* s : levels_) {
    s->SetContainer(nullptr);
    delete s;
  }
}

HRESULT Texture::Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, Texture** out) {
  UINT full = 1;
  // Counts the full mip chain by halving each side until both reach 1. For 16 x 4 the levels are
  // 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so full is 5.
  for (UINT w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++full;
  // Zero asks for the whole chain, and a larger request is cut to it. At least one level always
  // results, which SetLOD relies on.
  if (levels == 0 || levels > full) levels = full;
  Texture* t = new (std::nothrow) Texture(device, format, usage, pool);
  if (t == nullptr) return E_OUTOFMEMORY;
  // Default-pool textures are the device's own memory: no CPU lock, except
  // the dynamic ones.
  bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  UINT w = width, h = height;
  for (UINT i = 0; i < levels; ++i) {
    Surface* s = Surface::Create(device, w, h, format, usage, pool, lockable);
    if (s == nullptr) {
      // No public reference exists yet, so the texture is deleted directly; its destructor frees
      // the levels already added. The out pointer is written on success alone.
      delete t;
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    s->SetContainer(t);
    t->levels_.push_back(s);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  // The caller's first reference, which also takes the one on the device. It waits until every
  // level exists so that the failure path has nothing to give back.
  t->PublicAddRef();
  *out = t;
  return D3D_OK;
}

DWORD Texture::SetPriority(DWORD priority) {
  SW_ENTER_NORESULT("IDirect3DTexture8::SetPriority", priority);
  // Priority and LOD take effect for managed textures alone; in other pools both setters answer 0
  // and change nothing.
  if (pool_ != D3DPOOL_MANAGED) return 0;
  DWORD old = priority_;
  priority_ = priority;
  return old;
}

DWORD Texture::GetPriority() {
  SW_ENTER_NORESULT("IDirect3DTexture8::GetPriority");
  return priority_;
}

void Texture::PreLoad() { SW_ENTER_NORESULT("IDirect3DTexture8::PreLoad"); }

D3DRESOURCETYPE Texture::GetType() {
  SW_ENTER_NORESULT("IDirect3DTexture8::GetType");
  return D3DRTYPE_TEXTURE;
}

DWORD Texture::SetLOD(DWORD lod) {
  SW_ENTER_NORESULT("IDirect3DTexture8::SetLOD", lod);
  if (pool_ != D3DPOOL_MANAGED) return 0;
  DWORD old = lod_;
  // Clamped to the smallest level: with 5 levels, a request for 9 stores 4.
  lod_ = lod < Levels() ? lod : Levels() - 1;
  return old;
}

DWORD Texture::GetLOD() {
  SW_ENTER_NORESULT("IDirect3DTexture8::GetLOD");
  return lod_;
}

DWORD Texture::GetLevelCount() {
  SW_ENTER_NORESULT("IDirect3DTexture8::GetLevelCount");
  return Levels();
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  SW_ENTER("IDirect3DTexture8::GetLevelDesc", level, desc);
  if (level >= Levels() || desc == nullptr) return D3DERR_INVALIDCALL;
  return levels_[level]->Describe(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
  SW_ENTER("IDirect3DTexture8::GetSurfaceLevel", level, surface);
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= Levels()) return D3DERR_INVALIDCALL;
  // This counts on the texture, so the application may release the texture and go on using the
  // level.
  levels_[level]->AddRef();
  *surface = levels_[level];
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  SW_ENTER("IDirect3DTexture8::LockRect", level, locked, rect, flags);
  if (level >= Levels() || locked == nullptr) return D3DERR_INVALIDCALL;
  // The locked state belongs to the level, so different levels of one texture can be locked at the
  // same time.
  return levels_[level]->Lock(locked, rect);
}

HRESULT Texture::UnlockRect(UINT level) {
  SW_ENTER("IDirect3DTexture8::UnlockRect", level);
  if (level >= Levels()) return D3DERR_INVALIDCALL;
  return levels_[level]->Unlock();
}

HRESULT Texture::AddDirtyRect(const RECT* rect) {
  SW_ENTER("IDirect3DTexture8::AddDirtyRect", rect);
  return D3D_OK;
}

// ---- buffers ----

template <class I, class D>
Buffer<I, D>::Buffer(Device* device, ObjectKind kind, const D& desc)
    : ResourceObject<I>(device, kind), desc_(desc) {}

template <class I, class D>
DWORD Buffer<I, D>::SetPriority(DWORD priority) {
  // Buffers store a priority whatever their pool, unlike textures.
  SW_LOCK;
  DWORD old = priority_;
  priority_ = priority;
  return old;
}

template <class I, class D>
DWORD Buffer<I, D>::GetPriority() {
  return priority_;
}

template <class I, class D>
void Buffer<I, D>::PreLoad() {}

template <class I, class D>
D3DRESOURCETYPE Buffer<I, D>::GetType() {
  return desc_.Type;
}

template <class I, class D>
HRESULT Buffer<I, D>::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
  constexpr bool vertex = std::is_same_v<I, IDirect3DVertexBuffer8>;
  const char* method = vertex ? "IDirect3DVertexBuffer8::Lock" : "IDirect3DIndexBuffer8::Lock";
  SW_ENTER(method, offset, size, data, flags);
  if (data == nullptr) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // Testing the offset first keeps the subtraction from wrapping. In a buffer of 100 bytes, offset
  // 90 allows size 10 but not 11. Size 0 skips the length test, and offset 100 with size 0 passes,
  // giving a pointer just past the end.
  if (offset > data_.size() || (size != 0 && size > data_.size() - offset)) return D3DERR_INVALIDCALL;
  // Locks are counted, so a buffer may be locked again before it is unlocked. Each successful Lock
  // needs its own Unlock, and one too many is refused.
  ++locks_;
  *data = data_.data() + offset;
  return D3D_OK;
}

template <class I, class D>
HRESULT Buffer<I, D>::Unlock() {
  SW_LOCK;
  if (locks_ == 0) return D3DERR_INVALIDCALL;
  --locks_;
  return D3D_OK;
}

template <class I, class D>
HRESULT Buffer<I, D>::GetDesc(D* desc) {
  SW_LOCK;
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

// As with ResourceObject, the definitions are in this file, so both buffer kinds have to be
// instantiated here for other files to link.
template class Buffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

// The cast is settled at compile time and checks nothing at run time, so the pointer must be null
// or a Surface made by this runtime.
Surface* AsSurface(IDirect3DSurface8* s) { return static_cast<Surface*>(s); }
// Goes down the interface chain one step at a time. The pointer must be null or a Texture, since
// other kinds of base texture are not told apart here.
Texture* AsTexture(IDirect3DBaseTexture8* t) {
  return t ? static_cast<Texture*>(static_cast<IDirect3DTexture8*>(t)) : nullptr;
}

}  // namespace sw
