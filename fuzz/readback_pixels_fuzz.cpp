// The readback's pixel core with random formats, depths, sizes, pitches,
// planes and texels, checked pixel for pixel against the reference worked
// out channel by channel, and for writes outside the rectangle.
#include <fuzzer/FuzzedDataProvider.h>

#include "blit/readback_pixels.h"
#include "testkit/readback_reference.h"
#include "fuzz_buffer.h"

namespace {

// Depth 0 has no pixel size to look up, so the target gives it one byte per pixel and the buffer
// still has rows to check.
const int kDepths[] = {15, 16, 24, 32, 8, 0};
const D3DFORMAT kFormats[] = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,
                              D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ref = readback_reference;
  FuzzedDataProvider in(data, size);
  const D3DFORMAT format = in.PickValueInArray(kFormats);
  const int depth = in.PickValueInArray(kDepths);
  const bool plane = in.ConsumeBool();
  const int width = in.ConsumeIntegralInRange(1, 300);
  const int height = in.ConsumeIntegralInRange(1, 40);
  const int texelBytes = ref::TexelBytes(format);
  const int pixelBytes = depth > 0 ? ref::PixelBytes(depth) : 1;
  // The slack of 0 to 9 bytes need not be a multiple of the texel size, so rows can start
  // unaligned: width 3 with 2-byte texels and slack 5 gives pitch 11, and row 1 starts at byte 11.
  fuzzing::Rows texels(width * texelBytes, width * texelBytes + in.ConsumeIntegralInRange(0, 9), height, 0);
  // The fill 0x3C marks pixels nobody wrote; the comparison below expects it back wherever no
  // conversion applies.
  fuzzing::Rows pixels(width * pixelBytes, width * pixelBytes + in.ConsumeIntegralInRange(0, 9), height, 0x3C);
  fuzzing::Rows alpha(width, width + in.ConsumeIntegralInRange(0, 9), height, 0x77);
  const COLORREF transparent = in.ConsumeIntegral<uint32_t>() & 0x00FFFFFF;
  // This takes all that is left of the input, so every other choice has to be drawn before it.
  const std::vector<uint8_t> fill = in.ConsumeRemainingBytes<uint8_t>();
  // The bytes repeat to cover the whole buffer, padding included. That overwrites the canary in
  // the texel rows, so only the two written buffers have their padding checked.
  for (size_t i = 0; i < texels.bytes.size(); ++i) texels.bytes[i] = fill.empty() ? 0 : fill[i % fill.size()];

  cReadBackRect rect;
  rect.texels = texels.bytes.data();
  rect.texelPitch = texels.pitch;
  rect.pixels = pixels.bytes.data();
  rect.pixelPitch = pixels.pitch;
  // Without a plane the routine gets null, while the alpha buffer still exists for the padding
  // check.
  rect.alpha = plane ? alpha.bytes.data() : nullptr;
  rect.alphaPitch = alpha.pitch;
  rect.width = width;
  rect.height = height;
  ReadBackPixels(format, depth, rect, MakeTransparentForms(transparent));
  pixels.CheckPadding();
  alpha.CheckPadding();

  // Formats and depths without converters leave the pixels alone.
  const bool converts = ref::Converts(format) && ref::ConvertsDepth(depth);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t texel = ref::Load(texels.Row(y) + x * texelBytes, texelBytes);
      const uint32_t pixel = ref::Load(pixels.Row(y) + x * pixelBytes, pixelBytes);
      const uint32_t expected = converts ? ref::ExpectedPixel(format, depth, texel, plane, transparent)
                                         : ref::Load(std::vector<uint8_t>(4, 0x3C).data(), pixelBytes);
      // The expected value is cut to the pixel's width: 2 bytes keep 0xFFFF. Four bytes need their
      // own mask, since shifting a 32-bit one by 32 is undefined.
      if (pixel != (expected & (pixelBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * pixelBytes)) - 1))) std::abort();
      // The plane is filled for formats without alpha whatever the depth.
      if (plane && ref::Converts(format) && (converts || !ref::HasAlpha(format))) {
        // A format with alpha gets here only at a depth that converts; at other depths its plane
        // is not compared.
        const uint32_t a = ref::Decode(format, texel).a;
        if (alpha.Row(y)[x] != a) std::abort();
      }
    }
  return 0;
}
