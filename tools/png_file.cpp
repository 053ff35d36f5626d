// PNG over zlib. Reading streams the image data row by row out of the IDAT
// chunks straight into the picture, so a file costs its pixels and two rows;
// every length, index and size read from a file is checked before use, and
// the header's size against the limits before anything is allocated.
// Writing picks each row's filter by the smallest sum of signed bytes (the
// usual heuristic) and lets zlib compress.
#include "png_file.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "file_io.h"

namespace tools {

namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// zlib's level for writing, zlib's default as libpng's, with a shorter search
// of the match chains (bench/png_bench weighs time against size).
const int kCompressionLevel = 6;
const int kMatchChain = 64;

// Bytes are widened before the shift, because a byte of 128 or more moved up by 24 would not fit a
// signed int. The bytes 0, 0, 1, 0 give 256.
uint32_t BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

void PutBigEndian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void AppendBigEndian(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  PutBigEndian(b, v);
  out->insert(out->end(), b, b + 4);
}

uint32_t ChunkCrc(const uint8_t* typeAndData, size_t size) {
  return static_cast<uint32_t>(crc32(0, typeAndData, static_cast<uInt>(size)));
}

// The length field counts the data alone, while the checksum covers type and data. The start is
// kept as an offset, not a pointer, since the inserts may move the vector's storage. With a size
// of 0, `data` may be null.
void AppendChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t size) {
  AppendBigEndian(out, static_cast<uint32_t>(size));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  if (size > 0) out->insert(out->end(), data, data + size);
  AppendBigEndian(out, ChunkCrc(out->data() + start, out->size() - start));
}

inline int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// ---- reading ----

// The seven passes of Adam7 (the first alone for a plain image): where each
// starts and how far apart its pixels stand.
struct Pass {
  int x0, y0, dx, dy;
};
// Together the passes hit each pixel once: in an 8 x 8 tile they hold 1, 1, 2, 4, 8, 16 and 32
// pixels, which makes 64.
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass kWhole = {0, 0, 1, 1};

// What ConvertRow needs to know about the samples. DecodeChecked fills it from the header, palette
// and transparency chunks before the first row is converted.
struct Format {
  int colorType = 0;
  int depth = 0;
  int channels = 0;
  uint32_t palette[256] = {};  // ARGB, transparency applied
  // Zero also means that no palette chunk has been met yet.
  int paletteSize = 0;
  bool hasKey = false;
  uint16_t key[3] = {};  // grey, or red, green, blue, at the sample's depth
};

// One filtered row undone in place, against the previous row of its pass
// (zeros for the first). The pixel size is a constant in each instance, so
// that the loops over a row's bytes carry no variable stride.
template <size_t kBpp>
void UnfilterRow(int type, uint8_t* row, const uint8_t* prior, size_t size) {
  // The first pixel has no left neighbour, so its bytes get loops of their own in which the left
  // and upper-left values count as zero.
  const size_t first = kBpp < size ? kBpp : size;
  switch (type) {
    case 0: break;
    case 1:
      // Must run from left to right: the byte kBpp back has to be restored already, since the
      // filter was taken against original bytes.
      for (size_t i = kBpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - kBpp]);
      break;
    case 2:
      for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      break;
    case 3:
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
      // The sum is formed as int and so keeps its ninth bit: 200 and 100 average to 150, where a
      // sum cut to a byte would give 22.
      for (size_t i = kBpp; i < size; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - kBpp] + prior[i]) >> 1));
      break;
    case 4:
      // With left and upper left at zero the Paeth predictor always comes out as the byte above,
      // so plain addition is enough.
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      for (size_t i = kBpp; i < size; ++i) {
        // The Paeth predictor without branches: the distances of a + b - c
        // from a, b and c are |b - c|, |a - c| and |a + b - 2c|.
        int a = row[i - kBpp], b = prior[i], c = prior[i - kBpp];
        int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
        // Ties go to a, then b, then c, and the writer must break them the same way. For a = 10, b
        // = 20, c = 12 the distances are 8, 2 and 6, so b is predicted.
        int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = static_cast<uint8_t>(row[i] + predicted);
      }
      break;
  }
}

// Turns the run-time pixel size into a template instance. The sizes DecodeChecked can pass are 1,
// 2, 3, 4, 6 and 8, so the default case stands for 8. The filter type has been checked to be at
// most 4 by then.
void Unfilter(int type, uint8_t* row, const uint8_t* prior, size_t size, size_t bpp) {
  switch (bpp) {
    case 1: UnfilterRow<1>(type, row, prior, size); break;
    case 2: UnfilterRow<2>(type, row, prior, size); break;
    case 3: UnfilterRow<3>(type, row, prior, size); break;
    case 4: UnfilterRow<4>(type, row, prior, size); break;
    case 6: UnfilterRow<6>(type, row, prior, size); break;
    default: UnfilterRow<8>(type, row, prior, size); break;
  }
}

// 16 bits to 8, rounded to nearest: v * 255 / 65535.
inline uint32_t To8(uint32_t v) { return (v * 255u + 32767u) / 65535u; }

// A row of `count` pixels into ARGB words `stride` apart.
void ConvertRow(const Format& f, const uint8_t* row, int count, uint32_t* out, int stride) {
  const int d = f.depth;
  if (d < 8) {
    // Scaling by 255 / mask spreads the samples over the full range exactly: at depth 2 the mask
    // is 3 and the scale 85, so the values 0 to 3 become 0, 85, 170 and 255.
    const int perByte = 8 / d, mask = (1 << d) - 1, scale = 255 / mask;
    for (int x = 0; x < count; ++x) {
      // The leftmost pixel sits in the highest bits. At depth 2, pixel 1 has shift 8 - 2 * 2 = 4.
      int shift = 8 - d * (x % perByte + 1);
      int v = row[x / perByte] >> shift & mask;
      uint32_t p;
      if (f.colorType == 3) {
        p = f.palette[v];
      } else {
        uint32_t g = static_cast<uint32_t>(v * scale);
        // The key is compared with the sample before scaling, as the file stores it at the
        // sample's own depth. A matching pixel gets alpha 0 but keeps its colour.
        p = (f.hasKey && v == f.key[0] ? 0u : 0xFF000000u) | g << 16 | g << 8 | g;
      }
      out[static_cast<size_t>(x) * stride] = p;
    }
    return;
  }
  if (d == 8) {
    switch (f.colorType) {
      case 0:
        for (int x = 0; x < count; ++x) {
          uint32_t g = row[x];
          out[static_cast<size_t>(x) * stride] =
              (f.hasKey && g == f.key[0] ? 0u : 0xFF000000u) | g << 16 | g << 8 | g;
        }
        break;
      case 2:
        for (int x = 0; x < count; ++x, row += 3) {
          uint32_t r = row[0], g = row[1], b = row[2];
          // A pixel is clear only when all three samples match; two out of three leave it opaque.
          bool clear = f.hasKey && r == f.key[0] && g == f.key[1] && b == f.key[2];
          out[static_cast<size_t>(x) * stride] = (clear ? 0u : 0xFF000000u) | r << 16 | g << 8 | b;
        }
        break;
      case 3:
        for (int x = 0; x < count; ++x) out[static_cast<size_t>(x) * stride] = f.palette[row[x]];
        break;
      case 4:
        for (int x = 0; x < count; ++x, row += 2) {
          uint32_t g = row[0];
          out[static_cast<size_t>(x) * stride] = static_cast<uint32_t>(row[1]) << 24 | g << 16 | g << 8 | g;
        }
        break;
      case 6:
        for (int x = 0; x < count; ++x, row += 4)
          out[static_cast<size_t>(x) * stride] = static_cast<uint32_t>(row[3]) << 24 |
                                                 static_cast<uint32_t>(row[0]) << 16 |
                                                 static_cast<uint32_t>(row[1]) << 8 | row[2];
        break;
    }
    return;
  }
  // 16 bits: the key compares the full samples, the colours are rounded.
  auto s = [&](int i) { return static_cast<uint32_t>(row[2 * i] << 8 | row[2 * i + 1]); };
  for (int x = 0; x < count; ++x) {
    uint32_t p = 0;
    switch (f.colorType) {
      case 0: {
        // The unrounded sample is kept beside the 8-bit one because neighbouring 16-bit values can
        // round to the same byte, and the key must match just one of them.
        uint32_t g = s(x), g8 = To8(g);
        p = (f.hasKey && g == f.key[0] ? 0u : 0xFF000000u) | g8 << 16 | g8 << 8 | g8;
        break;
      }
      case 2: {
        uint32_t r = s(3 * x), g = s(3 * x + 1), b = s(3 * x + 2);
        bool clear = f.hasKey && r == f.key[0] && g == f.key[1] && b == f.key[2];
        p = (clear ? 0u : 0xFF000000u) | To8(r) << 16 | To8(g) << 8 | To8(b);
        break;
      }
      case 4: {
        uint32_t g8 = To8(s(2 * x));
        p = To8(s(2 * x + 1)) << 24 | g8 << 16 | g8 << 8 | g8;
        break;
      }
      case 6:
        p = To8(s(4 * x + 3)) << 24 | To8(s(4 * x)) << 16 | To8(s(4 * x + 1)) << 8 | To8(s(4 * x + 2));
        break;
    }
    out[static_cast<size_t>(x) * stride] = p;
  }
}

// The IDAT chunks' contents as one zlib stream, inflated on demand.
class ImageData {
 public:
  // Holds pointers into the file's bytes, not copies, so those bytes must outlive this object.
  // Zeroing the stream selects zlib's own allocator and leaves avail_in at 0, which makes the
  // first Read fetch a part.
  explicit ImageData(std::vector<std::pair<const uint8_t*, uint32_t>> parts) : mParts(std::move(parts)) {
    memset(&mStream, 0, sizeof mStream);
    mReady = inflateInit(&mStream) == Z_OK;
  }
  ~ImageData() {
    // A stream whose inflateInit failed has nothing to release.
    if (mReady) inflateEnd(&mStream);
  }
  bool ready() const { return mReady; }

  // Exactly `size` bytes, or false with the reason.
  bool Read(uint8_t* out, size_t size, const char** why) {
    // Chunk borders may fall anywhere, even inside a row, so the loop goes on over as many parts
    // as it takes to fill `out`. The inflate state carries over from one call to the next.
    mStream.next_out = out;
    mStream.avail_out = static_cast<uInt>(size);
    while (mStream.avail_out > 0) {
      if (mStream.avail_in == 0 && !Refill()) return Fail(why, "the image data ends before the last row");
      int result = inflate(&mStream, Z_NO_FLUSH);
      if (result == Z_STREAM_END) mEnded = true;
      // A stream that ends exactly with the requested bytes is fine, as the output is then full;
      // ending with room left over means rows are missing.
      if (mEnded && mStream.avail_out > 0) return Fail(why, "the image data ends before the last row");
      // Z_BUF_ERROR only says that no progress was possible with the input at hand. The next turn
      // refills it, or fails if no part is left.
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        return Fail(why, "the image data is damaged");
    }
    return true;
  }

  // After the last row the stream must end there, its checksum right.
  bool Finish(const char** why) {
    uint8_t extra;
    // The last Read may already have met the end of the stream, and inflate must not be asked for
    // more after that.
    if (mEnded) return true;
    for (;;) {
      // Offers room for a single byte. The rows can be complete while the end marker and checksum
      // are still unread, so inflate has to run on; if the byte gets filled, the stream holds
      // surplus data.
      mStream.next_out = &extra;
      mStream.avail_out = 1;
      if (mStream.avail_in == 0 && !Refill()) return Fail(why, "the image data is not complete");
      int result = inflate(&mStream, Z_NO_FLUSH);
      if (mStream.avail_out == 0) return Fail(why, "the image data holds more than the picture");
      if (result == Z_STREAM_END) return true;
      if (result != Z_OK && result != Z_BUF_ERROR) return Fail(why, "the image data is damaged");
    }
  }

 private:
  // Hands the next part to zlib. Call it only when avail_in is 0, as it overwrites whatever input
  // is pending.
  bool Refill() {
    while (mNext < mParts.size()) {
      const auto& part = mParts[mNext++];
      // An empty part would leave avail_in at 0 and give inflate nothing to work on.
      if (part.second == 0) continue;
      mStream.next_in = const_cast<Bytef*>(part.first);
      mStream.avail_in = part.second;
      return true;
    }
    return false;
  }
  static bool Fail(const char** why, const char* text) {
    *why = text;
    return false;
  }

  std::vector<std::pair<const uint8_t*, uint32_t>> mParts;
  size_t mNext = 0;
  z_stream mStream;
  bool mReady = false;
  bool mEnded = false;  // the zlib stream's end (its checksum checked) was reached
};

// Works in two stages. The first walks the chunks, checks their order and checksums, fills the
// Format and collects where the image data lies. The second inflates one filtered row at a time,
// undoes its filter against the row before and converts it into the picture. A failure in the
// second stage leaves the picture partly filled; DecodePng clears it.
bool DecodeChecked(const uint8_t* file, size_t size, Image* image, std::string* error, int maxSide) {
  auto fail = [&](const std::string& why) {
    *error = why;
    return false;
  };
  if (size < 8 || memcmp(file, kSignature, 8) != 0) return fail("not a PNG file");
  Format f;
  uint32_t width = 0, height = 0;
  int interlace = 0;
  bool header = false, ended = false, idatDone = false;
  std::vector<std::pair<const uint8_t*, uint32_t>> idat;
  uint8_t alpha[256];
  // Palette entries beyond the end of a shorter transparency chunk stay opaque.
  memset(alpha, 255, sizeof alpha);
  size_t p = 8;
  while (!ended) {
    // 12 bytes are the least a chunk takes: length, type and checksum. Since `p` never passes
    // `size`, the subtraction cannot wrap, and this test in turn protects the one in the length
    // check below.
    if (size - p < 12) return fail("the file ends inside a chunk");
    uint32_t length = BigEndian(file + p);
    if (length > 0x7FFFFFFFu || length > size - p - 12) return fail("a chunk runs past the end of the file");
    const uint8_t* type = file + p + 4;
    const uint8_t* data = file + p + 8;
    if (BigEndian(data + length) != ChunkCrc(type, length + 4)) return fail("a chunk's checksum is wrong");
    bool isIdat = memcmp(type, "IDAT", 4) == 0;
    if (!header && memcmp(type, "IHDR", 4) != 0) return fail("the file does not start with its header");
    // Any other chunk after the first IDAT closes the run, so a later IDAT is refused: the parts
    // are joined into one stream and must stand together.
    if (!idat.empty() && !isIdat) idatDone = true;
    if (memcmp(type, "IHDR", 4) == 0) {
      if (header) return fail("the file has two headers");
      if (length != 13) return fail("the header has the wrong length");
      header = true;
      width = BigEndian(data);
      height = BigEndian(data + 4);
      f.depth = data[8];
      f.colorType = data[9];
      interlace = data[12];
      if (data[10] != 0 || data[11] != 0) return fail("unknown compression or filter method");
      if (interlace > 1) return fail("unknown interlace method");
      bool depthOk = false;
      switch (f.colorType) {
        case 0:
          f.channels = 1;
          depthOk = f.depth == 1 || f.depth == 2 || f.depth == 4 || f.depth == 8 || f.depth == 16;
          break;
        case 2:
          f.channels = 3;
          depthOk = f.depth == 8 || f.depth == 16;
          break;
        // A palette pixel is one sample, the index, though it stands for three colours.
        case 3:
          f.channels = 1;
          depthOk = f.depth == 1 || f.depth == 2 || f.depth == 4 || f.depth == 8;
          break;
        case 4:
          f.channels = 2;
          depthOk = f.depth == 8 || f.depth == 16;
          break;
        case 6:
          f.channels = 4;
          depthOk = f.depth == 8 || f.depth == 16;
          break;
        default: return fail("unknown colour type " + std::to_string(f.colorType));
      }
      if (!depthOk)
        return fail("bit depth " + std::to_string(f.depth) + " is not valid for colour type " +
                    std::to_string(f.colorType));
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return fail("the picture has no valid size");
      // The caller can lower the limit but not raise it above kPngMaxSide.
      int side = maxSide < kPngMaxSide ? maxSide : kPngMaxSide;
      if (width > static_cast<uint32_t>(side) || height > static_cast<uint32_t>(side) ||
          static_cast<unsigned long long>(width) * height > static_cast<unsigned long long>(kPngMaxPixels))
        return fail("the picture is " + std::to_string(width) + "x" + std::to_string(height) +
                    ", over the limit of " + std::to_string(side) + " a side and " +
                    std::to_string(kPngMaxPixels) + " pixels");
    } else if (memcmp(type, "PLTE", 4) == 0) {
      if (!idat.empty()) return fail("the palette comes after the image data");
      if (f.paletteSize != 0) return fail("the file has two palettes");
      // 768 bytes are 256 entries of three bytes, as many as the palette array holds.
      if (length == 0 || length % 3 != 0 || length > 768) return fail("the palette has a wrong length");
      f.paletteSize = static_cast<int>(length / 3);
      // The alpha byte stays 0 for now, because the transparency chunk comes after the palette;
      // the two are merged once all chunks are read.
      for (int i = 0; i < f.paletteSize; ++i)
        f.palette[i] = static_cast<uint32_t>(data[3 * i]) << 16 | static_cast<uint32_t>(data[3 * i + 1]) << 8 |
                       data[3 * i + 2];
    } else if (memcmp(type, "tRNS", 4) == 0) {
      if (!idat.empty()) return fail("the transparency comes after the image data");
      if (f.colorType == 3) {
        if (f.paletteSize == 0) return fail("the transparency comes before the palette");
        // This also bounds the copy into `alpha`, since a palette has at most 256 entries.
        if (length > static_cast<uint32_t>(f.paletteSize))
          return fail("the transparency has more entries than the palette");
        memcpy(alpha, data, length);
      } else if (f.colorType == 0 || f.colorType == 2) {
        // Key samples take two bytes each whatever the picture's depth: one sample for grey, three
        // for red, green and blue.
        if (length != (f.colorType == 0 ? 2u : 6u)) return fail("the colour key has a wrong length");
        f.hasKey = true;
        for (uint32_t i = 0; i < length / 2; ++i)
          f.key[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
      }
      // With an alpha channel of its own a picture's tRNS means nothing.
    } else if (isIdat) {
      if (idatDone) return fail("the image data is split by another chunk");
      idat.emplace_back(data, length);
    } else if (memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (!(type[0] & 0x20)) {
      return fail("unknown critical chunk '" + std::string(reinterpret_cast<const char*>(type), 4) + "'");
    }
    p += 12 + static_cast<size_t>(length);
  }
  if (idat.empty()) return fail("the file has no image data");
  if (f.colorType == 3 && f.paletteSize == 0) return fail("the palette is missing");
  // Slots past the palette's end become opaque black here, but the index check in the row loop
  // keeps them from being drawn.
  for (int i = 0; i < 256; ++i) f.palette[i] = (f.palette[i] & 0xFFFFFF) | static_cast<uint32_t>(alpha[i]) << 24;
  const int paletteSize = f.paletteSize;

  // Deflate expands at most 1032 to 1: image data too short to hold every
  // row is refused before the picture is allocated.
  {
    const size_t bits = static_cast<size_t>(f.channels) * f.depth;
    unsigned long long raw = 0, compressed = 0;
    for (int pass = 0; pass < (interlace ? 7 : 1); ++pass) {
      const Pass& ps = interlace ? kAdam7[pass] : kWhole;
      // A pass that starts beyond a small picture's edge has no bytes in the stream, not even
      // filter bytes. Skipping it also keeps the unsigned subtractions below from wrapping.
      if (width <= static_cast<uint32_t>(ps.x0) || height <= static_cast<uint32_t>(ps.y0)) continue;
      // Rounds up, so a started step counts. At width 10 the sixth pass (x0 = 1, dx = 2) has (10 -
      // 1 + 1) / 2 = 5 pixels: 1, 3, 5, 7 and 9.
      unsigned long long w = (width - ps.x0 + ps.dx - 1) / ps.dx, h = (height - ps.y0 + ps.dy - 1) / ps.dy;
      // Rows are padded to whole bytes and led by a filter byte: 10 pixels of 1 bit take 2 + 1
      // bytes.
      raw += ((w * bits + 7) / 8 + 1) * h;
    }
    for (const auto& part : idat) compressed += part.second;
    // For 100 x 100 pixels of 8-bit RGB, raw is 301 * 100 = 30100, so anything under 30 compressed
    // bytes is refused.
    if (compressed * 1032 + 64 < raw) return fail("the image data is too short for the picture");
  }
  // The list is moved away here, so its sizes had to be summed before.
  ImageData stream(std::move(idat));
  if (!stream.ready()) return fail("zlib cannot start");
  const size_t bitsPerPixel = static_cast<size_t>(f.channels) * f.depth;
  // Filters work on bytes, not pixels: when several pixels share a byte, the left neighbour is
  // simply the byte before.
  const size_t bpp = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
  const size_t maxRow = (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.assign(static_cast<size_t>(width) * height, 0);
  // Two rows with their filter bytes, sized for the full width. No interlace pass has a longer
  // row, so the same buffer serves them all.
  std::vector<uint8_t> rows(2 * (maxRow + 1));
  uint8_t* current = rows.data();
  uint8_t* prior = rows.data() + maxRow + 1;
  const char* why = nullptr;
  const Pass* passes = interlace ? kAdam7 : &kWhole;
  for (int pass = 0; pass < (interlace ? 7 : 1); ++pass) {
    const Pass& ps = passes[pass];
    if (width <= static_cast<uint32_t>(ps.x0) || height <= static_cast<uint32_t>(ps.y0)) continue;
    int passWidth = static_cast<int>((width - ps.x0 + ps.dx - 1) / ps.dx);
    int passHeight = static_cast<int>((height - ps.y0 + ps.dy - 1) / ps.dy);
    size_t rowBytes = (static_cast<size_t>(passWidth) * bitsPerPixel + 7) / 8;
    // Every pass is filtered as a picture of its own, so its first row must see zeros and not the
    // last row of the pass before.
    memset(prior, 0, rowBytes + 1);
    for (int y = 0; y < passHeight; ++y) {
      if (!stream.Read(current, rowBytes + 1, &why)) return fail(why);
      int filter = current[0];
      if (filter > 4) return fail("unknown row filter " + std::to_string(filter));
      Unfilter(filter, current + 1, prior + 1, rowBytes, bpp);
      if (f.colorType == 3) {
        // Every index must name a palette entry.
        for (int x = 0; x < passWidth; ++x) {
          // The same bit arithmetic as in ConvertRow, which looks colours up without checking. At
          // depth 4, pixel 1 lies in byte 0 with shift 8 - 4 * 2 = 0, the low half.
          int index = f.depth == 8 ? current[1 + x]
                                   : current[1 + x * f.depth / 8] >> (8 - f.depth * (x % (8 / f.depth) + 1)) &
                                         ((1 << f.depth) - 1);
          if (index >= paletteSize) return fail("a palette index is out of range");
        }
      }
      // Points at the pass row's first pixel in the full picture. For the sixth pass at width 10,
      // row 1 starts at (0 + 1 * 2) * 10 + 1 = 21, and ConvertRow then steps by dx = 2.
      uint32_t* out =
          &image->pixels[(static_cast<size_t>(ps.y0) + static_cast<size_t>(y) * ps.dy) * width + ps.x0];
      ConvertRow(f, current + 1, passWidth, out, ps.dx);
      // The restored row becomes the reference for the next one. ConvertRow has only read it, so
      // swapping pointers is enough.
      uint8_t* t = prior;
      prior = current;
      current = t;
    }
  }
  // The zlib checksum is verified only at the stream's end, so the picture does not count as
  // decoded before this succeeds.
  if (!stream.Finish(&why)) return fail(why);
  return true;
}

// ---- writing ----

// Each filter of a row in its own loop (plain loops the compiler turns into
// vector code), scored by the sum of |signed byte|; a filter whose running
// sum passes the best so far is abandoned. The smallest sum goes out.
inline unsigned Cost(uint8_t v) { return v < 128 ? v : 256u - v; }

// Returns the chosen filter type and leaves the filtered row in candidates[type]. The other
// candidates may be half filled or stale. Filtering reads `raw` and writes elsewhere, so unlike
// undoing a filter it does not depend on bytes computed earlier in the row.
template <size_t kBpp>
int ChooseFilterFor(const uint8_t* raw, const uint8_t* prior, size_t size, uint8_t* candidates[5]) {
  unsigned long best = 0;
  // The unfiltered row sets the mark to beat. Cost takes a byte as signed, so 255 counts as 1 and
  // 200 as 56.
  for (size_t i = 0; i < size; ++i) best += Cost(raw[i]);
  int bestType = 0;
  const size_t first = kBpp < size ? kBpp : size;
  for (int type = 1; type < 5; ++type) {
    uint8_t* out = candidates[type];
    for (size_t i = 0; i < first; ++i)
      out[i] = static_cast<uint8_t>(type == 1 ? raw[i] : type == 3 ? raw[i] - (prior[i] >> 1) : raw[i] - prior[i]);
    unsigned long sum = 0;
    for (size_t i = 0; i < first; ++i) sum += Cost(out[i]);
    // Rows are scored in blocks so that a hopeless filter stops early.
    for (size_t start = first; start < size && sum < best; start += 1024) {
      size_t end = start + 1024 < size ? start + 1024 : size;
      switch (type) {
        case 1:
          for (size_t i = start; i < end; ++i) out[i] = static_cast<uint8_t>(raw[i] - raw[i - kBpp]);
          break;
        case 2:
          for (size_t i = start; i < end; ++i) out[i] = static_cast<uint8_t>(raw[i] - prior[i]);
          break;
        case 3:
          for (size_t i = start; i < end; ++i)
            out[i] = static_cast<uint8_t>(raw[i] - ((raw[i - kBpp] + prior[i]) >> 1));
          break;
        default:
          for (size_t i = start; i < end; ++i) {
            int a = raw[i - kBpp], b = prior[i], c = prior[i - kBpp];
            int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
            out[i] = static_cast<uint8_t>(raw[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
          }
          break;
      }
      for (size_t i = start; i < end; ++i) sum += Cost(out[i]);
    }
    // Strictly smaller, so on a tie the lower filter type stays.
    if (sum < best) {
      best = sum;
      bestType = type;
    }
  }
  // Candidate 0 is filled only when it wins, which saves the copy for the other rows.
  if (bestType == 0) memcpy(candidates[0], raw, size);
  return bestType;
}

// EncodePng writes 8-bit RGB or RGBA, so 3 and 4 are the only pixel sizes here.
int ChooseFilter(const uint8_t* raw, const uint8_t* prior, size_t size, size_t bpp, uint8_t* candidates[5]) {
  return bpp == 4 ? ChooseFilterFor<4>(raw, prior, size, candidates)
                  : ChooseFilterFor<3>(raw, prior, size, candidates);
}

}  // namespace

// On failure the picture is reset, so callers do not see the rows decoded before the error.
bool DecodePng(const uint8_t* data, size_t size, Image* image, std::string* error, int maxSide) {
  bool ok = DecodeChecked(data, size, image, error, maxSide);
  if (!ok) *image = Image();
  return ok;
}

// Builds the whole file in memory with a single IDAT chunk, always 8 bits a channel and not
// interlaced. Without `withAlpha` the alpha byte is dropped, not blended. `pixels` must hold width
// * height words. zlib failures are thrown as bad_alloc, not returned.
std::vector<uint8_t> EncodePng(const Image& image, bool withAlpha) {
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  uint8_t header[13];
  PutBigEndian(header, static_cast<uint32_t>(image.width));
  PutBigEndian(header + 4, static_cast<uint32_t>(image.height));
  header[8] = 8;
  header[9] = static_cast<uint8_t>(withAlpha ? 6 : 2);
  header[10] = header[11] = header[12] = 0;
  AppendChunk(&out, "IHDR", header, sizeof header);

  const size_t bpp = withAlpha ? 4 : 3;
  const size_t rowBytes = static_cast<size_t>(image.width) * bpp;
  const size_t rawSize = (rowBytes + 1) * static_cast<size_t>(image.height);
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) throw std::bad_alloc();
  // Releases zlib's state on each way out, also when an allocation below throws.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
  // Level 6 searching half as far along its match chains: drawn frames come
  // out about 2 % larger and a tenth sooner than at the plain level.
  deflateTune(&z, 8, 16, 128, kMatchChain);
  // The IDAT chunk is compressed in place: length, type, data, checksum.
  size_t chunkStart = out.size();
  // The bound covers the whole input, filter bytes included, in the worst case. Hence the deflate
  // calls in the row loop need no handling for a full output buffer.
  size_t bound = deflateBound(&z, static_cast<uLong>(rawSize));
  // Room for length and type in front and the checksum behind. zlib keeps a pointer into `out`, so
  // the vector must not grow again until the stream is finished.
  out.resize(chunkStart + 8 + bound + 4);
  memcpy(&out[chunkStart + 4], "IDAT", 4);
  z.next_out = &out[chunkStart + 8];
  z.avail_out = static_cast<uInt>(bound);

  // Seven rows in one block: the raw row, the one before it and five filter candidates. The extra
  // byte keeps the block from being empty at zero width.
  std::vector<uint8_t> buffer(rowBytes * 7 + 1);
  uint8_t* raw = buffer.data();
  uint8_t* prior = raw + rowBytes;
  uint8_t* candidates[5];
  // Taken from `raw` before the loop starts; the later swaps exchange only the first two slots, so
  // the candidates stay where they are.
  for (int t = 0; t < 5; ++t) candidates[t] = raw + rowBytes * (2 + t);
  memset(prior, 0, rowBytes);
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* src = &image.pixels[static_cast<size_t>(y) * image.width];
    uint8_t* d = raw;
    if (withAlpha) {
      for (int x = 0; x < image.width; ++x, d += 4) {
        uint32_t p = src[x];
        // PNG wants red, green, blue, alpha, while the words hold alpha on top, so the shifts run
        // 16, 8, 0 and then 24.
        d[0] = static_cast<uint8_t>(p >> 16);
        d[1] = static_cast<uint8_t>(p >> 8);
        d[2] = static_cast<uint8_t>(p);
        d[3] = static_cast<uint8_t>(p >> 24);
      }
    } else {
      for (int x = 0; x < image.width; ++x, d += 3) {
        uint32_t p = src[x];
        d[0] = static_cast<uint8_t>(p >> 16);
        d[1] = static_cast<uint8_t>(p >> 8);
        d[2] = static_cast<uint8_t>(p);
      }
    }
    uint8_t type = static_cast<uint8_t>(ChooseFilter(raw, prior, rowBytes, bpp, candidates));
    // The filter byte goes in by a call of its own because it does not lie next to the candidate
    // row in memory.
    z.next_in = &type;
    z.avail_in = 1;
    deflate(&z, Z_NO_FLUSH);
    z.next_in = candidates[type];
    z.avail_in = static_cast<uInt>(rowBytes);
    deflate(&z, Z_NO_FLUSH);
    // The next row is predicted from this one's unfiltered bytes, which is what a reader will have
    // restored by then.
    std::swap(raw, prior);
  }
  z.next_in = nullptr;
  z.avail_in = 0;
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();  // the bound was not enough: cannot happen
  size_t compressed = bound - z.avail_out;
  // Length and checksum can be filled in only now that the compressed size is known. The 4 added
  // for the checksum is the type in front of the data.
  PutBigEndian(&out[chunkStart], static_cast<uint32_t>(compressed));
  PutBigEndian(&out[chunkStart + 8 + compressed], ChunkCrc(&out[chunkStart + 4], compressed + 4));
  // Cuts off the unused part of the bound, so that IEND follows directly.
  out.resize(chunkStart + 8 + compressed + 4);
  AppendChunk(&out, "IEND", nullptr, 0);
  return out;
}

bool WritePng(const std::string& path, const Image& image, bool withAlpha, std::string* error) {
  std::vector<uint8_t> bytes = EncodePng(image, withAlpha);
  return WriteFileSafely(path, bytes.data(), bytes.size(), error);
}

bool ReadPng(const std::string& path, Image* image, std::string* error, int maxSide) {
  *image = Image();
  std::vector<uint8_t> bytes;
  // Passing the signature lets a file of another kind be refused without reading it to the end.
  // Errors from here already name the file; those from DecodePng do not, so the path is put in
  // front of them below.
  if (!ReadFileLimited(path, kPngMaxFileBytes, &bytes, error, kSignature, sizeof kSignature, "a PNG file"))
    return false;
  if (!DecodePng(bytes.data(), bytes.size(), image, error, maxSide)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace tools
