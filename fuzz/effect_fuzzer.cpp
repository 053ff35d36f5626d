// Feeds arbitrary effect text to the effect framework, and arbitrary ps.1.x
// token streams to the software runtime's validator, and draws with what
// they accept. The first byte chooses: 't' for a token stream, anything
// else for effect text (the rest of the input).
#include <windows.h>
#include <d3d8.h>
#include <d3dx8.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

IDirect3DDevice8* device = nullptr;

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
const DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

void DrawQuad() {
  const Vertex quad[4] = {{0, 0, 0.5f, 1, 0xFF808080, 0, 0},
                          {4, 0, 0.5f, 1, 0xFF808080, 1, 0},
                          {0, 4, 0.5f, 1, 0xFF808080, 0, 1},
                          {4, 4, 0.5f, 1, 0xFF808080, 1, 1}};
  device->SetVertexShader(kFvf);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
}

void RunEffect(const uint8_t* data, size_t size) {
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXCreateEffect(device, data, static_cast<UINT>(size), &effect, &errors);
  if (errors != nullptr) {
    // The messages are one NUL-terminated text within the buffer.
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    if (errors->GetBufferSize() == 0 || text[errors->GetBufferSize() - 1] != '\0') __builtin_trap();
    errors->Release();
  }
  if (FAILED(hr)) {
    if (effect != nullptr) __builtin_trap();
    return;
  }
  D3DXTECHNIQUE_DESC technique;
  const char* name = nullptr;
  while (SUCCEEDED(effect->FindNextValidTechnique(name, &technique))) {
    name = technique.Name;
    effect->SetTechnique(name);
    UINT passes = 0;
    if (FAILED(effect->Begin(&passes, 0))) break;
    for (UINT i = 0; i < passes; ++i) {
      effect->Pass(i);
      DrawQuad();
    }
    effect->End();
  }
  effect->Release();
}

// The API takes a stream without a length and reads to its end token; the
// runtime reads at most 4096 tokens and a few operands past them, so the
// stream is padded with end tokens beyond that.
void RunTokens(const uint8_t* data, size_t size) {
  const size_t count = std::min<size_t>(size / 4, 4096);
  std::vector<DWORD> tokens(4096 + 16, D3DPS_END());
  if (count > 0) std::memcpy(tokens.data(), data, count * 4);
  DWORD handle = 0;
  if (FAILED(device->CreatePixelShader(tokens.data(), &handle))) return;
  device->SetPixelShader(handle);
  DrawQuad();
  device->SetPixelShader(0);
  device->DeletePixelShader(handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HWND window = CreateWindowExA(0, "STATIC", "fuzz", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (window == nullptr || d3d == nullptr) __builtin_trap();
  D3DDISPLAYMODE mode;
  d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = 8;
  pp.BackBufferHeight = 8;
  pp.BackBufferFormat = mode.Format;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                               &pp, &device)))
    __builtin_trap();
  // Textures on the stages the shaders may sample.
  for (DWORD stage = 0; stage < 6; ++stage) {
    IDirect3DTexture8* texture = nullptr;
    if (FAILED(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture))) __builtin_trap();
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
              0x80402010u * (stage + 1) + static_cast<DWORD>(x * 16 + y);
      texture->UnlockRect(0);
    }
    device->SetTexture(stage, texture);
    texture->Release();  // the binding keeps it for the run
  }
  device->BeginScene();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] == 't')
    RunTokens(data + 1, size - 1);
  else
    RunEffect(data + 1, size - 1);
  return 0;
}
