// Render textures. Drawing into one redirects the current screen's device
// to the texture between the outermost BeginRendering and its EndRendering;
// each end puts back the target (and depth buffer) that its begin found, so
// render textures nest.
#include "texture/render_texture_surface.h"

#include <d3dx8.h>
#include <limits.h>

#include <new>

#include "module/com.h"
#include "module/display.h"
#include "module/prototypes.h"
#include "module/driver_info.h"
#include "module/registry.h"
#include "module/surface_lifetime.h"
#include "screen/screen_surface.h"
#include "tessel/services.h"

namespace {

IDirect3DDevice8* CurrentDevice() {
  cD3DScreenSurface* screen = GetCurrentScreen();
  return screen != nullptr ? screen->Device() : nullptr;
}

}  // namespace

// A render texture still being drawn into ends its rendering first, so the
// device is left drawing where it drew before and nothing stays held.
cD3DRenderTextureSurface::~cD3DRenderTextureSurface() {
  if (mRenderingDepth > 0) {
    mRenderingDepth = 1;
    EndRendering();
  }
  LetWrappersGo();
  if (mWrapped != nullptr) {
    for (cD3DRenderTextureSurface** link = &mWrapped->mFirstWrapper; *link != nullptr;
         link = &(*link)->mNextWrapper)
      if (*link == this) {
        *link = mNextWrapper;
        break;
      }
  }
  ReleaseGuarded(mTexture);
}

void cD3DRenderTextureSurface::LetWrappersGo() {
  while (cD3DRenderTextureSurface* wrapper = mFirstWrapper) {
    mFirstWrapper = wrapper->mNextWrapper;
    wrapper->Unwrap();
  }
}

void cD3DRenderTextureSurface::Unwrap() {
  if (mRenderingDepth > 0) {
    mRenderingDepth = 1;
    EndRendering();
  }
  LetWrappersGo();
  ReleaseGuarded(mTexture);
  mWrapped = nullptr;
  mNextWrapper = nullptr;
}

void cD3DRenderTextureSurface::DeletingDestructor(unsigned int flags) { DestroySurface(this, flags); }

void cD3DRenderTextureSurface::Delete() { DeletingDestructor(1); }

cD3DRenderTextureSurface* cD3DRenderTextureSurface::FromSurface(cSurfaceImplementation* surface) {
  if (surface == nullptr || surface->GetDriverType() != kRenderTextureDriverType) return nullptr;
  return static_cast<cD3DRenderTextureSurface*>(surface);
}

namespace {

// Beside a padded texture, the size it was made for: a surface that wraps
// the texture later (GetActiveTarget) takes that, not the padding.
const GUID kRequestedSize = {0x0ead7576, 0xf0a6, 0x4171, {0x9e, 0xa3, 0x44, 0xad, 0x72, 0xc8, 0x57, 0xbe}};
struct cRequestedSize {
  int width, height;
};

}  // namespace

// A device that refuses the size or the format gets one more try with what
// it asks for instead: power-of-two or square sizes (larger; callers draw
// into and from the top-left width x height only) or, when allowed, its
// nearest render-target format. Never a smaller texture: drawing would be
// cut off.
IDirect3DTexture8* CreateTargetTexture(IDirect3DDevice8* device, int width, int height, D3DFORMAT format,
                                       cTargetFormat rule) {
  if (device == nullptr || width <= 0 || height <= 0) return nullptr;
  IDirect3DTexture8* texture = nullptr;
  UINT w = static_cast<UINT>(width), h = static_cast<UINT>(height);
  if (SUCCEEDED(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture)) &&
      texture != nullptr)
    return texture;
  texture = nullptr;
  UINT levels = 1;
  D3DFORMAT required = format;
  if (FAILED(D3DXCheckTextureRequirements(device, &w, &h, &levels, D3DUSAGE_RENDERTARGET, &required,
                                          D3DPOOL_DEFAULT)) ||
      w < static_cast<UINT>(width) || h < static_cast<UINT>(height) ||
      (rule == cTargetFormat::kExact && required != format) ||
      (w == static_cast<UINT>(width) && h == static_cast<UINT>(height) && required == format) ||
      FAILED(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, required, D3DPOOL_DEFAULT, &texture)))
    return nullptr;
  const cRequestedSize requested{width, height};
  texture->SetPrivateData(kRequestedSize, &requested, sizeof requested, 0);
  return texture;
}

bool cD3DRenderTextureSurface::CreateTexture(IDirect3DDevice8* device, D3DFORMAT format) {
  // A render texture without alpha is still one to draw into: on a device
  // that renders in 16 bits only, that is what such hardware shows.
  IDirect3DTexture8* texture = CreateTargetTexture(device, mWidth, mHeight, format, cTargetFormat::kNearest);
  if (texture == nullptr) return false;
  mTexture = texture;
  mOwnsTexture = 1;
  return true;
}

cSurfaceImplementation* cD3DRenderTextureSurface::NewInstance(int width, int height) {
  if (CurrentDevice() == nullptr) return nullptr;
  return SetUpInstance(new (std::nothrow) cD3DRenderTextureSurface, width, height);
}

// The body of NewInstance for a surface already allocated (null when that
// failed), of this class or of one deriving from it.
cSurfaceImplementation* cD3DRenderTextureSurface::SetUpInstance(cD3DRenderTextureSurface* surface, int width,
                                                                int height) {
  IDirect3DDevice8* device = CurrentDevice();
  if (surface == nullptr) return nullptr;
  if (device == nullptr) {
    surface->Delete();
    return nullptr;
  }
  int pitch = HostRowPitch(width, mDepth);
  if ((width > 0 && pitch == 0) || !TesselInitSurface(surface, this, width, height, pitch) ||
      !surface->CreateTexture(device, D3DFMT_A8R8G8B8)) {
    surface->Delete();
    return nullptr;
  }
  surface->SetDisplayDepth(32);
  if (surface->mDepth != 8 && surface->mColorTable != nullptr) {
    TesselReleaseBlock(surface->mColorTable);
    surface->mColorTable = nullptr;
  }
  return surface;
}

int cD3DRenderTextureSurface::SetDepth(int) {
  TesselSetDepth(this, 32);
  return 1;
}

int cD3DRenderTextureSurface::GetDriverType() { return kRenderTextureDriverType; }

// The old contents are lost. The choice is not remembered: a texture made
// again after ReleaseDeviceResources has alpha.
void cD3DRenderTextureSurface::SetOpaque(int opaque) {
  if (mIsWrapper) return;  // a wrapper makes no texture of its own
  LetWrappersGo();
  ReleaseGuarded(mTexture);
  mOwnsTexture = 0;
  CreateTexture(CurrentDevice(), opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
}

int cD3DRenderTextureSurface::BeginRendering(int clear, COLORREF color) {
  if (mRenderingDepth == INT_MAX) return mRenderingDepth;
  if (mRenderingDepth++ > 0) return mRenderingDepth;
  auto fail = [this] { return --mRenderingDepth; };

  cD3DScreenSurface* screen = GetCurrentScreen();
  IDirect3DDevice8* device = screen != nullptr ? screen->Device() : nullptr;
  if (device == nullptr) return fail();
  if (mTexture == nullptr && (mIsWrapper || !CreateTexture(device, D3DFMT_A8R8G8B8))) return fail();
  IDirect3DSurface8* target = nullptr;
  if (FAILED(mTexture->GetSurfaceLevel(0, &target)) || target == nullptr) return fail();
  // Without the target to go back to, the end could not put it back and
  // every later frame would draw into the texture.
  IDirect3DSurface8* previous = nullptr;
  if (FAILED(device->GetRenderTarget(&previous)) || previous == nullptr) {
    target->Release();
    return fail();
  }

  // Sprites queued for the old target must land there, inside a screen
  // frame or not.
  screen->EndSpriteBatch();
  mScreen = screen;
  mTargetSurface = target;
  mPreviousTarget = previous;
  if (FAILED(device->GetDepthStencilSurface(&mPreviousDepthStencil))) mPreviousDepthStencil = nullptr;
  device->SetRenderTarget(target, nullptr);
  if (clear) {
    // Only the colour: no depth buffer is bound to the texture, and a depth
    // clear without one fails the whole clear.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DColorFromWindows(color), 1.0f, 0);
  }
  screen->PushRenderTarget(mTexture, this);
  // Drawn into outside a screen frame, the texture opens the scene itself.
  if (screen->RenderingDepth() == 0) device->BeginScene();
  return mRenderingDepth;
}

// A destroyed screen has left the registry; the saved pointer is compared,
// never followed, until it is found there.
cD3DScreenSurface* cD3DRenderTextureSurface::SavedScreenIfAlive() const {
  if (mScreen == nullptr) return nullptr;
  IDirect3D8* direct3d = GetThreadDirect3D();
  if (direct3d == nullptr) return nullptr;
  return FindScreenRecord(
      direct3d, [](const cD3DScreenSurface* screen, const void* saved) { return screen == saved; }, mScreen);
}

int cD3DRenderTextureSurface::EndRendering() {
  if (mRenderingDepth == 0) return 0;
  if (--mRenderingDepth > 0) return mRenderingDepth;

  // The end belongs to the screen saved at the begin, whichever screen is
  // current now, as long as that screen still exists; the device is reached
  // through the texture's own surface either way.
  cD3DScreenSurface* screen = SavedScreenIfAlive();
  IDirect3DDevice8* device = nullptr;
  if (mTargetSurface != nullptr && FAILED(mTargetSurface->GetDevice(&device))) device = nullptr;
  if (device == nullptr && screen != nullptr && (device = screen->Device()) != nullptr) device->AddRef();
  if (screen != nullptr && screen->Device() != nullptr) {
    screen->EndSpriteBatch();
    if (screen->RenderingDepth() == 0) screen->Device()->EndScene();
    screen->PopRenderTarget();
  }
  if (device != nullptr) {
    // Left on the texture, every later frame would draw into it: a failed
    // switch back is tried once more.
    if (mPreviousTarget != nullptr && FAILED(device->SetRenderTarget(mPreviousTarget, mPreviousDepthStencil)))
      device->SetRenderTarget(mPreviousTarget, mPreviousDepthStencil);
    device->Release();
  }
  ReleaseGuarded(mTargetSurface);
  ReleaseGuarded(mPreviousTarget);
  ReleaseGuarded(mPreviousDepthStencil);
  mScreen = nullptr;
  return mRenderingDepth;
}

// When the texture cannot be made the target, nothing may draw: the screen
// would draw into whatever target the device has instead.
cSurfaceImplementation* cD3DRenderTextureSurface::GetRenderSurface() {
  if (BeginRendering(0, 0) == 0) return nullptr;
  return GetCurrentScreen();
}

void cD3DRenderTextureSurface::ReleaseRenderSurface() { EndRendering(); }

// Every texture reference a render texture keeps is its own (a wrapper's
// too), and a default-pool texture left alive makes the device's reset fail.
void cD3DRenderTextureSurface::ReleaseDeviceResources() {
  LetWrappersGo();
  ReleaseGuarded(mTexture);
  mOwnsTexture = 0;
}

int cD3DRenderTextureSurface::CanBlitFromBitmap() { return 1; }
int cD3DRenderTextureSurface::CanStretchFromBitmap() { return 1; }

// Device callbacks belong to the screen that drives the device.
INT_PTR cD3DRenderTextureSurface::AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner,
                                                    DWORD_PTR value) {
  cD3DScreenSurface* screen = GetCurrentScreen();
  return screen != nullptr ? screen->AddDeviceCallback(callback, owner, value) : 0;
}

void cD3DRenderTextureSurface::RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner,
                                                    DWORD_PTR value) {
  if (cD3DScreenSurface* screen = GetCurrentScreen()) screen->RemoveDeviceCallback(callback, owner, value);
}

cD3DRenderTextureSurface* cD3DRenderTextureSurface::WrapActiveTarget(IDirect3DTexture8* texture,
                                                                     cSurfaceImplementation* owner) {
  cD3DRenderTextureSurface* wrapped = FromSurface(owner);
  if (texture == nullptr || wrapped == nullptr) return nullptr;
  cD3DRenderTextureSurface* surface = new (std::nothrow) cD3DRenderTextureSurface;
  if (surface == nullptr) return nullptr;
  D3DSURFACE_DESC desc;
  desc.Width = 1;
  desc.Height = 1;
  if (FAILED(texture->GetLevelDesc(0, &desc))) desc.Width = desc.Height = 1;
  TesselSetDepth(surface, 32);
  int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);
  cRequestedSize requested{};
  DWORD size = sizeof requested;
  if (SUCCEEDED(texture->GetPrivateData(kRequestedSize, &requested, &size)) && size == sizeof requested &&
      requested.width > 0 && requested.height > 0 && requested.width <= width && requested.height <= height) {
    width = requested.width;
    height = requested.height;
  }
  if (!TesselInitSurface(surface, surface, width, height, HostRowPitch(width, 32))) {
    surface->Delete();
    return nullptr;
  }
  texture->AddRef();
  surface->mTexture = texture;
  surface->mOwnsTexture = 0;
  surface->mIsWrapper = true;
  surface->mWrapped = wrapped;
  surface->mNextWrapper = wrapped->mFirstWrapper;
  wrapped->mFirstWrapper = surface;
  return surface;
}

// The screen's own operation, answered with the render texture's class: the
// surface drawing lands in is the screen, or the innermost render texture
// being drawn into, as a new object the host deletes.
cSurfaceImplementation* cD3DScreenSurface::GetActiveTarget() {
  IDirect3DTexture8* top = TopRenderTarget();
  if (top == nullptr) return this;
  return cD3DRenderTextureSurface::WrapActiveTarget(top, TopRenderTargetOwner());
}

cSurfaceImplementation* NewRenderTexturePrototype() { return new (std::nothrow) cD3DRenderTextureSurface; }
