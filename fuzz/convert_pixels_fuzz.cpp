// The conversion's pixel core with random sizes, depths, formats, alpha
// modes, pitches and contents: no read or write outside the rectangle's
// rows, and every row of the target written within its width.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_buffer.h"
#include "testkit/frame_readback.h"
#include "texture/convert_pixels.h"

namespace {

const int kDepths[] = {8, 15, 16, 24, 32, 1, 0};
const D3DFORMAT kFormats[] = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,
                              D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_P8};

// A format the conversion refuses (P8) still gets a buffer of two bytes a
// texel, so a conversion that wrote anyway would be caught inside it.
int TexelBytes(D3DFORMAT format) {
  const int bytes = testing_support::TexelBytes(format);
  return bytes > 0 ? bytes : 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int depth = in.PickValueInArray(kDepths);
  const D3DFORMAT format = in.PickValueInArray(kFormats);
  const auto mode = static_cast<texture_convert::AlphaMode>(in.ConsumeIntegralInRange(0, 2));
  const int width = in.ConsumeIntegralInRange(1, 300);
  const int height = in.ConsumeIntegralInRange(1, 40);
  const int pixelBytes = texture_convert::SourceBytesPerPixel(depth);
  const int sourceRow = width * (pixelBytes > 0 ? pixelBytes : 1);
  fuzzing::Rows source(sourceRow, sourceRow + in.ConsumeIntegralInRange(0, 9), height, 0);
  fuzzing::Rows alpha(width, width + in.ConsumeIntegralInRange(0, 9), height, 0);
  const int texelRow = width * TexelBytes(format);
  fuzzing::Rows texels(texelRow, texelRow + in.ConsumeIntegralInRange(0, 9), height, 0x5A);
  std::vector<PALETTEENTRY> table(256);

  const COLORREF transparent = in.ConsumeIntegral<uint32_t>();
  // The pixels: the input's bytes, repeated, with the transparent colour's
  // bytes sprinkled in so that matches happen.
  const std::vector<uint8_t> fill = in.ConsumeRemainingBytes<uint8_t>();
  size_t k = 0;
  auto next = [&] { return fill.empty() ? uint8_t(0) : fill[k++ % fill.size()]; };
  for (uint8_t& b : source.bytes) b = next();
  for (uint8_t& b : alpha.bytes) b = next() & 1 ? 0 : next();
  for (PALETTEENTRY& e : table) e = {next(), next(), next(), next()};

  texture_convert::PixelSource from;
  from.pixels = source.bytes.data();
  from.pitch = source.pitch;
  from.depth = depth;
  from.transparentColor = transparent;
  from.alpha = mode == texture_convert::AlphaMode::kAlphaPlane ? alpha.bytes.data() : nullptr;
  from.alphaPitch = alpha.pitch;
  from.colorTable = depth == 8 ? table.data() : nullptr;
  texture_convert::TexelTarget to;
  to.texels = texels.bytes.data();
  to.pitch = texels.pitch;
  to.format = format;

  const bool converted = texture_convert::ConvertPixelRows(from, mode, to, width, height);
  if (converted != (texture_convert::CanConvert(depth, format) &&
                    (mode != texture_convert::AlphaMode::kAlphaPlane || from.alpha != nullptr)))
    std::abort();
  texels.CheckPadding();
  return 0;
}
