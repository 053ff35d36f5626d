// Pixel-shader effects on the screen: the host's shader objects compiled
// into effects and kept in the effect list, the built-in invert and
// monochrome effects, and the pass sequence that draws a blit once per pass,
// with the copies of the background and of the tinted source it may need.
#include <algorithm>
#include <cstring>

#include "blit/blit_effect.h"
#include "module/com.h"
#include "module/rect_math.h"
#include "screen/screen_surface.h"
#include "tessel/services.h"
#include "tessel/shader.h"
#include "texture/render_texture_surface.h"
#include "texture/texture_surface.h"

namespace {

// The built-in texts, compiled with exactly these bytes.
const char kInvertEffectText[] =
    "\ntexture Tex0;\ntechnique tech_main\n{\n    pass P0\n    {\n\t\tTexture[0] = <Tex0>;\n        PixelShader = "
    "asm {\n\t\t  ps.1.0\n\t\t  def c0,1,1,1,0\n\t\t  tex t0\n\t\t  sub r0,c0,t0\n\t\t  mov r0.a,t0.a\n\t\t}; \n  "
    " "
    " }\n}";
const char kMonochromeEffectText[] =
    "\ntexture Tex0;\ntechnique tech_main\n{\n    pass P0\n    {\n\t\tTexture[0] = <Tex0>;\n        PixelShader = "
    "asm {\n\t\t  ps.1.0\n\t\t  def c0,0.299f,0.587f,0.114f,0\n\t\t  tex t0\n\t\t  dp3 r0.rgb,c0,t0\n\t\t  mov "
    "r0.a,t0.a\n\t\t};\n    }\n}";
static_assert(sizeof kInvertEffectText - 1 == 195, "the invert text is 195 bytes");
static_assert(sizeof kMonochromeEffectText - 1 == 213, "the monochrome text is 213 bytes");

const char kTechnique[] = "tech_main";
const char kPixelWidth[] = "fPixelWidth";
const char kPixelHeight[] = "fPixelHeight";

const int kRenderTextureDriverType = 14;

// Copies at most size - 1 characters and a NUL; a buffer of no size gets
// nothing (size - 1 would wrap).
void CopyMessage(char* buffer, int size, const char* text, size_t length) {
  if (buffer == nullptr || size <= 0) return;
  const size_t n = std::min(length, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}
void CopyMessage(char* buffer, int size, const char* text) { CopyMessage(buffer, size, text, std::strlen(text)); }

// The framework's messages, NUL-terminated within the buffer it made.
void CopyMessage(char* buffer, int size, ID3DXBuffer* messages) {
  const char* text = static_cast<const char*>(messages->GetBufferPointer());
  const DWORD bytes = messages->GetBufferSize();
  size_t length = 0;
  while (text != nullptr && length < bytes && text[length] != '\0') ++length;
  CopyMessage(buffer, size, text != nullptr ? text : "", length);
}

// One parameter into the effect by its host type; results are ignored, so
// names the effect does not declare are harmless.
void PushParameter(ID3DXEffect* effect, const char* name, const TesselShaderParameter& parameter) {
  const DWORD bits = static_cast<DWORD>(parameter.value);
  switch (parameter.type) {
    case kTesselParameterFloat: {
      float value;
      std::memcpy(&value, &bits, sizeof value);
      effect->SetFloat(name, value);
      break;
    }
    case kTesselParameterColor: {
      const D3DXVECTOR4 vector(
          static_cast<float>(bits & 0xFF) / 255.0f, static_cast<float>((bits >> 8) & 0xFF) / 255.0f,
          static_cast<float>((bits >> 16) & 0xFF) / 255.0f, static_cast<float>((bits >> 24) & 0xFF) / 255.0f);
      effect->SetVector(name, &vector);
      break;
    }
    case kTesselParameterImage: break;  // bound as a texture at draw time
    default: effect->SetDword(name, bits); break;
  }
}

IDirect3DTexture8* TextureOfSurface(cSurfaceImplementation* surface) {
  if (surface == nullptr) return nullptr;
  if (surface->GetDriverType() == kRenderTextureDriverType) {
    cD3DRenderTextureSurface* target = cD3DRenderTextureSurface::FromSurface(surface);
    return target != nullptr ? target->Texture() : nullptr;
  }
  cD3DTextureSurface* texture = cD3DTextureSurface::FromSurface(surface);
  return texture != nullptr ? texture->CurrentTexture() : nullptr;
}

}  // namespace

// ---- shader objects ----

ID3DXEffect* cD3DScreenSurface::CompileShaderObject(cShaderObject* shader) {
  if (shader->mEffectText == nullptr || mDevice == nullptr) return nullptr;
  ID3DXEffect* effect = nullptr;
  try {
    if (FAILED(D3DXCreateEffect(mDevice, shader->mEffectText, static_cast<UINT>(std::strlen(shader->mEffectText)),
                                &effect, nullptr)) ||
        effect == nullptr)
      return nullptr;
    shader->mCompiledEffect = effect;
    effect->SetTechnique(kTechnique);
    const char* name = shader->mParameterNames;
    for (int i = 0; i < shader->mParameterCount && name != nullptr && shader->mParameterValues != nullptr; ++i) {
      PushParameter(effect, name, shader->mParameterValues[i]);
      name += std::strlen(name) + 1;
    }
    float value;
    if (SUCCEEDED(effect->GetFloat(kPixelWidth, &value)) || SUCCEEDED(effect->GetFloat(kPixelHeight, &value)))
      shader->SetFlags(shader->GetFlags() | kTesselShaderUsesPixelSize);
    return effect;
  } catch (...) {
    shader->mCompiledEffect = nullptr;
    ReleaseGuarded(effect);
    return nullptr;
  }
}

// An object holds one compiled effect, made on one screen's device and
// listed there. Asked for on another screen, it is given up by the screen
// that holds it and compiled here.
void cD3DScreenSurface::AddEffect(cShaderObject* shader) {
  if (shader == nullptr) return;
  if (shader->mCompiledEffect != nullptr) {
    if (shader->mOwnerScreen == this || shader->mOwnerScreen == nullptr) return;
    RemoveEffect(shader);
    if (shader->mCompiledEffect != nullptr) return;
  }
  ID3DXEffect* effect = CompileShaderObject(shader);
  shader->mCompiledEffect = effect;
  if (effect == nullptr) return;
  // An effect that cannot be listed would never be released with the
  // device's objects: it is not kept.
  if (mEffects.Append(shader) == nullptr) {
    ReleaseGuarded(effect);
    shader->mCompiledEffect = nullptr;
    return;
  }
  shader->mOwnerScreen = this;
}

int cD3DScreenSurface::CompileEffect(cShaderObject* shader, char* messages, int messagesSize) {
  if (shader == nullptr || shader->mEffectText == nullptr) {
    CopyMessage(messages, messagesSize, "No .FX data\n");
    return 0;
  }
  if (mDevice == nullptr) {
    CopyMessage(messages, messagesSize, "No D3D device\n");
    return 0;
  }
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  int compiled = 0;
  try {
    HRESULT result = D3DXCreateEffect(mDevice, shader->mEffectText,
                                      static_cast<UINT>(std::strlen(shader->mEffectText)), &effect, &errors);
    if (FAILED(result) || effect == nullptr) {
      if (errors != nullptr)
        CopyMessage(messages, messagesSize, errors);
      else
        CopyMessage(messages, messagesSize, "Cannot compile effect");
    } else {
      CopyMessage(messages, messagesSize, "");
      if (errors != nullptr) CopyMessage(messages, messagesSize, errors);  // warnings
      compiled = 1;
    }
  } catch (...) {
    compiled = 0;
  }
  ReleaseGuarded(errors);
  ReleaseGuarded(effect);
  return compiled;
}

int cD3DScreenSurface::SetEffectParameter(cShaderObject* shader, int index) {
  if (shader == nullptr || shader->mCompiledEffect == nullptr || index < 0 || index >= shader->mParameterCount ||
      shader->mParameterNames == nullptr || shader->mParameterValues == nullptr)
    return 0;
  const char* name = shader->mParameterNames;
  for (int i = 0; i < index; ++i) name += std::strlen(name) + 1;
  PushParameter(static_cast<ID3DXEffect*>(shader->mCompiledEffect), name, shader->mParameterValues[index]);
  return 1;
}

// ---- the effect of a blit ----

ID3DXEffect* cD3DScreenSurface::BuiltInEffect(ID3DXEffect** field, const char* text, UINT length) {
  if (*field == nullptr && mDevice != nullptr) {
    ID3DXEffect* effect = nullptr;
    if (SUCCEEDED(D3DXCreateEffect(mDevice, text, length, &effect, nullptr)) && effect != nullptr) {
      *field = effect;
      effect->SetTechnique(kTechnique);
    }
  }
  return *field;
}

ID3DXEffect* cD3DScreenSurface::ObtainEffect(cBlitPlan* plan) {
  ID3DXEffect* effect = nullptr;
  switch (plan->shader) {
    case cBlitShader::None: return nullptr;
    case cBlitShader::Invert:
      effect = BuiltInEffect(&mInvertEffect, kInvertEffectText, sizeof kInvertEffectText - 1);
      break;
    case cBlitShader::Monochrome:
      effect = BuiltInEffect(&mMonochromeEffect, kMonochromeEffectText, sizeof kMonochromeEffectText - 1);
      break;
    case cBlitShader::ShaderObject:
      // An effect compiled for another screen's device would run its passes
      // there, not here.
      if (plan->shaderObject->mCompiledEffect == nullptr || plan->shaderObject->mOwnerScreen != this)
        AddEffect(plan->shaderObject);
      if (plan->shaderObject->mOwnerScreen == this)
        effect = static_cast<ID3DXEffect*>(plan->shaderObject->mCompiledEffect);
      break;
  }
  if (effect == nullptr) FallBackToPlainDraw(plan);
  return effect;
}

// ---- the pass sequence ----

// A new render-target texture holding `source` of `texture` times `color`,
// alpha included, at (0, 0); null when it cannot be made. Leaves the sprite
// batch closed.
IDirect3DTexture8* cD3DScreenSurface::DrawIntoNewTarget(IDirect3DTexture8* texture, const RECT& source, int width,
                                                        int height, D3DCOLOR color) {
  if (width <= 0 || height <= 0) return nullptr;
  // Padded where the device requires it; the passes read the top-left
  // width x height. A copy without alpha would turn transparency opaque, so
  // no other format: without the copy the effect degrades instead.
  IDirect3DTexture8* copy = CreateTargetTexture(mDevice, width, height, D3DFMT_A8R8G8B8, cTargetFormat::kExact);
  if (copy == nullptr) return nullptr;
  IDirect3DSurface8* level = nullptr;
  if (FAILED(copy->GetSurfaceLevel(0, &level)) || level == nullptr) {
    ReleaseGuarded(copy);
    return nullptr;
  }
  mSpriteBatch.End();
  IDirect3DSurface8* previous = nullptr;
  IDirect3DSurface8* depth = nullptr;
  if (FAILED(mDevice->GetRenderTarget(&previous))) previous = nullptr;
  // The depth buffer in use comes back with the target, so that a screen
  // drawing with depth keeps it after an effect.
  if (FAILED(mDevice->GetDepthStencilSurface(&depth))) depth = nullptr;
  mDevice->SetRenderTarget(level, nullptr);
  mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  // The copy replaces what the new target holds, alpha included.
  cBlendRequest replace;
  replace.source = D3DBLEND_ONE;
  replace.destination = D3DBLEND_ZERO;
  mSpriteBatch.SetBlendState(replace);
  D3DXVECTOR2 origin(0.0f, 0.0f);
  mSprite->Draw(texture, &source, nullptr, &origin, 0.0f, &origin, color);
  mSpriteBatch.End();
  if (previous != nullptr) mDevice->SetRenderTarget(previous, depth);
  ReleaseGuarded(level);
  ReleaseGuarded(depth);
  ReleaseGuarded(previous);
  return copy;
}

// The pixels under the blit's destination, from the render texture being
// drawn into; none when the blit goes straight to the back buffer.
IDirect3DTexture8* cD3DScreenSurface::CopyBackground(int x, int y, int width, int height) {
  IDirect3DTexture8* top = TopRenderTarget();
  if (top == nullptr) return nullptr;
  const RECT box{x, y, static_cast<LONG>(static_cast<long long>(x) + width),
                 static_cast<LONG>(static_cast<long long>(y) + height)};
  return DrawIntoNewTarget(top, box, width, height, 0xFFFFFFFF);
}

// Past the texture's far edges every texel the passes read is the edge's,
// which the copy's own edge gives back when they read past it: the copy
// ends there (one texel at least), so a source far larger than its texture
// costs no more than the texture. Not with a background stage, whose
// coordinates follow the drawn texture's size.
IDirect3DTexture8* cD3DScreenSurface::MakeTintedCopy(IDirect3DTexture8* texture, const RECT& source,
                                                     D3DCOLOR color, bool endAtTheTexture) {
  int width = RectSpan(source.left, source.right), height = RectSpan(source.top, source.bottom);
  D3DSURFACE_DESC level;
  if (endAtTheTexture && SUCCEEDED(texture->GetLevelDesc(0, &level))) {
    auto ending = [](LONG start, int span, UINT size) {
      if (start < 0) return span;
      const long long inside = static_cast<long long>(size) - start;
      return static_cast<int>(std::max<long long>(1, std::min<long long>(span, inside)));
    };
    width = ending(source.left, width, level.Width);
    height = ending(source.top, height, level.Height);
  }
  const RECT kept{source.left, source.top, static_cast<LONG>(source.left + width),
                  static_cast<LONG>(source.top + height)};
  return DrawIntoNewTarget(texture, kept, width, height, color);
}

int cD3DScreenSurface::BindEffectTextures(cShaderObject* shader, int stage, int skippedStage) {
  const int count = shader->GetParameterCount();
  for (int i = 0; i < count; ++i) {
    if (shader->GetParameterType(i) != kTesselParameterImage) continue;
    stage = stage + 1 == skippedStage ? stage + 2 : stage + 1;
    DWORD_PTR value = shader->GetParameterValue(i);
    cSurfaceImplementation* surface = reinterpret_cast<cSurfaceImplementation*>(value);
    if (value != 0 && value < 0x10000)
      surface = TesselLookupImage(shader->GetImageContext(-2), static_cast<WORD>(value), 1);
    mDevice->SetTexture(static_cast<DWORD>(stage), TextureOfSurface(surface));
  }
  return stage;
}

void cD3DScreenSurface::SetPixelSizeParameters(cShaderObject* shader, int width, int height) {
  ID3DXEffect* effect = static_cast<ID3DXEffect*>(shader->mCompiledEffect);
  if (effect == nullptr || width == 0 || height == 0) return;
  effect->SetFloat(kPixelWidth, 1.0f / static_cast<float>(width));
  effect->SetFloat(kPixelHeight, 1.0f / static_cast<float>(height));
}

void cD3DScreenSurface::RunEffectPasses(ID3DXEffect* effect, const cBlitPlan& plan, const RECT& background,
                                        IDirect3DTexture8* texture, const RECT& source,
                                        const std::function<void(IDirect3DTexture8*, const RECT&)>& body) {
  const int sw = RectSpan(source.left, source.right), sh = RectSpan(source.top, source.bottom);
  const bool readsBackground =
      plan.shader == cBlitShader::ShaderObject && plan.shaderObject->GetBackgroundStage() != 0;
  IDirect3DTexture8* tinted =
      plan.color != 0xFFFFFFFF ? MakeTintedCopy(texture, source, plan.color, !readsBackground) : nullptr;
  IDirect3DTexture8* passTexture = tinted != nullptr ? tinted : texture;
  const RECT passSource = tinted != nullptr ? RECT{0, 0, sw, sh} : source;
  RunPasses(effect, plan, background, sw, sh, [&] { body(passTexture, passSource); });
  ReleaseGuarded(tinted);
}

void cD3DScreenSurface::RunPasses(ID3DXEffect* effect, const cBlitPlan& plan, const RECT& background,
                                  int pixelWidth, int pixelHeight, const std::function<void()>& body) {
  cShaderObject* shader = plan.shader == cBlitShader::ShaderObject ? plan.shaderObject : nullptr;
  const int stage = shader != nullptr ? shader->GetBackgroundStage() : 0;
  IDirect3DTexture8* backgroundCopy =
      stage != 0 ? CopyBackground(background.left, background.top, RectSpan(background.left, background.right),
                                  RectSpan(background.top, background.bottom))
                 : nullptr;

  mSpriteBatch.SetBlendState(plan.blend);
  if (backgroundCopy != nullptr) mDevice->SetTexture(static_cast<DWORD>(stage), backgroundCopy);
  int lastStage = 0;
  if (shader != nullptr) {
    const DWORD flags = shader->GetFlags();
    if (flags & kTesselShaderHasTextureParameters) lastStage = BindEffectTextures(shader, 0, stage);
    if (flags & kTesselShaderUsesPixelSize) SetPixelSizeParameters(shader, pixelWidth, pixelHeight);
  }

  UINT passes = 0;
  if (SUCCEEDED(effect->Begin(&passes, 0))) {
    for (UINT i = 0; i < passes; ++i) {
      effect->Pass(i);
      body();
      mSpriteBatch.Restart();
    }
    effect->End();
    mSpriteBatch.EffectPassesEnded();
  }

  // Every stage bound above is unbound: a default-pool texture left bound
  // stays alive on the device and makes every later Reset fail.
  for (int k = lastStage; k >= 1; --k) mDevice->SetTexture(static_cast<DWORD>(k), nullptr);
  if (backgroundCopy != nullptr && (stage > lastStage || stage < 1))
    mDevice->SetTexture(static_cast<DWORD>(stage), nullptr);
  ReleaseGuarded(backgroundCopy);
}
