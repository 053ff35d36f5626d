// PNG reading and writing: zlib streams with fixed-code deflate (greedy LZ77
// over a hash chain) on the way out and a full inflate on the way in, and the
// five PNG row filters. Every length and index read from a file is checked
// before use: a damaged file is an error, never a read outside a buffer.
#include "png_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tools {

namespace {

// ---- checksums ----

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// ---- deflate tables (RFC 1951, 3.2.5) ----

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// ---- compression ----

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : mOut(out) {}
  void Put(uint32_t value, int bits) {
    mBuffer |= value << mCount;
    mCount += bits;
    while (mCount >= 8) {
      mOut->push_back(static_cast<uint8_t>(mBuffer));
      mBuffer >>= 8;
      mCount -= 8;
    }
  }
  // Huffman codes go most significant bit first.
  void PutCode(uint32_t code, int bits) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) reversed |= ((code >> i) & 1) << (bits - 1 - i);
    Put(reversed, bits);
  }
  void Flush() {
    if (mCount > 0) mOut->push_back(static_cast<uint8_t>(mBuffer));
    mBuffer = 0;
    mCount = 0;
  }

 private:
  std::vector<uint8_t>* mOut;
  uint32_t mBuffer = 0;
  int mCount = 0;
};

void PutFixedLiteral(BitWriter& w, int symbol) {
  if (symbol < 144)
    w.PutCode(0x30 + symbol, 8);
  else if (symbol < 256)
    w.PutCode(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    w.PutCode(symbol - 256, 7);
  else
    w.PutCode(0xC0 + symbol - 280, 8);
}

void PutMatch(BitWriter& w, int length, int distance) {
  int l = 28;
  while (kLengthBase[l] > length) --l;
  PutFixedLiteral(w, 257 + l);
  w.Put(length - kLengthBase[l], kLengthExtra[l]);
  int d = 29;
  while (kDistanceBase[d] > distance) --d;
  w.PutCode(d, 5);
  w.Put(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// ---- decompression ----

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  // -1 past the end.
  int Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (mPosition >= mSize) return -1;
      value |= static_cast<uint32_t>((mData[mPosition] >> mBit) & 1) << i;
      if (++mBit == 8) {
        mBit = 0;
        ++mPosition;
      }
    }
    return static_cast<int>(value);
  }
  void AlignToByte() {
    if (mBit != 0) {
      mBit = 0;
      ++mPosition;
    }
  }
  size_t position() const { return mPosition; }
  void Skip(size_t bytes) { mPosition += bytes; }
  const uint8_t* data() const { return mData; }
  size_t size() const { return mSize; }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPosition = 0;
  int mBit = 0;
};

// Canonical Huffman decoding by code counts per length.
struct Huffman {
  uint16_t count[16] = {};
  uint16_t symbol[320] = {};
  // False for an over-subscribed set of lengths.
  bool Build(const uint8_t* lengths, int n) {
    memset(count, 0, sizeof count);
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    int left = 1;
    for (int len = 1; len < 16; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    uint16_t offsets[16] = {};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = offsets[len] + count[len];
    for (int i = 0; i < n; ++i)
      if (lengths[i] != 0) symbol[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
  }
  int Decode(BitReader& r) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      int bit = r.Bits(1);
      if (bit < 0) return -1;
      code |= bit;
      int c = count[len];
      if (code - c < first) return symbol[index + (code - first)];
      index += c;
      first += c;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }
};

bool InflateCodes(BitReader& r, const Huffman& literals, const Huffman& distances, std::vector<uint8_t>* out,
                  size_t limit) {
  for (;;) {
    int symbol = literals.Decode(r);
    if (symbol < 0) return false;
    if (symbol < 256) {
      if (out->size() >= limit) return false;
      out->push_back(static_cast<uint8_t>(symbol));
    } else if (symbol == 256) {
      return true;
    } else {
      symbol -= 257;
      if (symbol >= 29) return false;
      int extra = r.Bits(kLengthExtra[symbol]);
      if (extra < 0) return false;
      size_t length = kLengthBase[symbol] + extra;
      int d = distances.Decode(r);
      if (d < 0 || d >= 30) return false;
      int dextra = r.Bits(kDistanceExtra[d]);
      if (dextra < 0) return false;
      size_t distance = kDistanceBase[d] + dextra;
      if (distance > out->size() || out->size() + length > limit) return false;
      size_t from = out->size() - distance;
      for (size_t i = 0; i < length; ++i) out->push_back((*out)[from + i]);
    }
  }
}

bool Inflate(BitReader& r, std::vector<uint8_t>* out, size_t limit) {
  int last = 0;
  do {
    last = r.Bits(1);
    int type = r.Bits(2);
    if (last < 0 || type < 0) return false;
    if (type == 0) {
      r.AlignToByte();
      size_t p = r.position();
      if (p + 4 > r.size()) return false;
      const uint8_t* d = r.data() + p;
      unsigned len = d[0] | d[1] << 8, nlen = d[2] | d[3] << 8;
      if ((len ^ 0xFFFF) != nlen || p + 4 + len > r.size() || out->size() + len > limit) return false;
      out->insert(out->end(), d + 4, d + 4 + len);
      r.Skip(4 + len);
    } else if (type == 1) {
      uint8_t lengths[288 + 30];
      int i = 0;
      for (; i < 144; ++i) lengths[i] = 8;
      for (; i < 256; ++i) lengths[i] = 9;
      for (; i < 280; ++i) lengths[i] = 7;
      for (; i < 288; ++i) lengths[i] = 8;
      for (i = 0; i < 30; ++i) lengths[288 + i] = 5;
      Huffman lit, dist;
      lit.Build(lengths, 288);
      dist.Build(lengths + 288, 30);
      if (!InflateCodes(r, lit, dist, out, limit)) return false;
    } else if (type == 2) {
      int nlen = r.Bits(5), ndist = r.Bits(5), ncode = r.Bits(4);
      if (nlen < 0 || ndist < 0 || ncode < 0) return false;
      nlen += 257;
      ndist += 1;
      ncode += 4;
      if (nlen > 286 || ndist > 30) return false;
      static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      uint8_t codeLengths[19] = {};
      for (int i = 0; i < ncode; ++i) {
        int v = r.Bits(3);
        if (v < 0) return false;
        codeLengths[kOrder[i]] = static_cast<uint8_t>(v);
      }
      Huffman lencode;
      if (!lencode.Build(codeLengths, 19)) return false;
      uint8_t lengths[286 + 30] = {};
      int index = 0;
      while (index < nlen + ndist) {
        int symbol = lencode.Decode(r);
        if (symbol < 0) return false;
        if (symbol < 16) {
          lengths[index++] = static_cast<uint8_t>(symbol);
          continue;
        }
        int value = 0, repeat = 0;
        if (symbol == 16) {
          if (index == 0) return false;
          value = lengths[index - 1];
          repeat = r.Bits(2) + 3;
        } else if (symbol == 17) {
          repeat = r.Bits(3) + 3;
        } else {
          repeat = r.Bits(7) + 11;
        }
        if (repeat < 3 || index + repeat > nlen + ndist) return false;
        while (repeat--) lengths[index++] = static_cast<uint8_t>(value);
      }
      if (lengths[256] == 0) return false;
      Huffman lit, dist;
      if (!lit.Build(lengths, nlen) || !dist.Build(lengths + nlen, ndist)) return false;
      if (!InflateCodes(r, lit, dist, out, limit)) return false;
    } else {
      return false;
    }
  } while (!last);
  return true;
}

// ---- PNG ----

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

void PutBigEndian(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out->data() + start, out->size() - start));
}

int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filter type 0 to 4 applied (forwards when `decode` is false) to one row,
// with `bpp` bytes per pixel and `prior` the previous raw row (or zeros).
uint8_t FilterByte(int type, int raw, int left, int up, int upLeft) {
  switch (type) {
    case 1: return static_cast<uint8_t>(raw - left);
    case 2: return static_cast<uint8_t>(raw - up);
    case 3: return static_cast<uint8_t>(raw - (left + up) / 2);
    case 4: return static_cast<uint8_t>(raw - Paeth(left, up, upLeft));
    default: return static_cast<uint8_t>(raw);
  }
}

uint8_t UnfilterByte(int type, int filtered, int left, int up, int upLeft) {
  switch (type) {
    case 1: return static_cast<uint8_t>(filtered + left);
    case 2: return static_cast<uint8_t>(filtered + up);
    case 3: return static_cast<uint8_t>(filtered + (left + up) / 2);
    case 4: return static_cast<uint8_t>(filtered + Paeth(left, up, upLeft));
    default: return static_cast<uint8_t>(filtered);
  }
}

}  // namespace

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {0x78, 0x01};
  BitWriter w(&out);
  w.Put(1, 1);  // the one and last block
  w.Put(1, 2);  // fixed codes
  const int kWindow = 32768, kHashBits = 15, kMaxChain = 32;
  std::vector<int> head(1 << kHashBits, -1), previous(data.size(), -1);
  auto hash = [&](size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & ((1 << kHashBits) - 1);
  };
  auto insert = [&](size_t i) {
    if (i + 2 >= data.size()) return;
    int h = hash(i);
    previous[i] = head[h];
    head[h] = static_cast<int>(i);
  };
  size_t i = 0;
  while (i < data.size()) {
    int bestLength = 0, bestDistance = 0;
    if (i + 2 < data.size()) {
      int candidate = head[hash(i)];
      size_t maxLength = std::min<size_t>(258, data.size() - i);
      for (int chain = 0; candidate >= 0 && chain < kMaxChain; ++chain) {
        int distance = static_cast<int>(i) - candidate;
        if (distance > kWindow) break;
        int length = 0;
        while (static_cast<size_t>(length) < maxLength && data[candidate + length] == data[i + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
          if (static_cast<size_t>(length) == maxLength) break;
        }
        candidate = previous[candidate];
      }
    }
    if (bestLength >= 3) {
      PutMatch(w, bestLength, bestDistance);
      for (int k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      PutFixedLiteral(w, data[i]);
      insert(i);
      ++i;
    }
  }
  PutFixedLiteral(w, 256);
  w.Flush();
  PutBigEndian(&out, Adler32(data.data(), data.size()));
  return out;
}

bool ZlibDecompress(const std::vector<uint8_t>& stream, std::vector<uint8_t>* data, size_t expectedSize) {
  data->clear();
  if (stream.size() < 6) return false;
  int cmf = stream[0], flg = stream[1];
  if ((cmf & 0x0F) != 8 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20)) return false;
  BitReader r(stream.data() + 2, stream.size() - 2);
  data->reserve(expectedSize);
  if (!Inflate(r, data, expectedSize)) return false;
  r.AlignToByte();
  size_t p = 2 + r.position();
  if (p + 4 > stream.size()) return false;
  return BigEndian(stream.data() + p) == Adler32(data->data(), data->size());
}

std::vector<uint8_t> EncodePng(const Image& image, bool withAlpha) {
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutBigEndian(&header, static_cast<uint32_t>(image.width));
  PutBigEndian(&header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, static_cast<uint8_t>(withAlpha ? 6 : 2), 0, 0, 0});
  PutChunk(&out, "IHDR", header);

  const int bpp = withAlpha ? 4 : 3;
  const size_t rowBytes = static_cast<size_t>(image.width) * bpp;
  std::vector<uint8_t> raw(rowBytes), prior(rowBytes, 0), trial(rowBytes), best(rowBytes);
  std::vector<uint8_t> filtered;
  filtered.reserve((rowBytes + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.At(x, y);
      uint8_t* d = &raw[static_cast<size_t>(x) * bpp];
      d[0] = static_cast<uint8_t>(p >> 16);
      d[1] = static_cast<uint8_t>(p >> 8);
      d[2] = static_cast<uint8_t>(p);
      if (withAlpha) d[3] = static_cast<uint8_t>(p >> 24);
    }
    // The filter with the smallest sum of signed bytes tends to compress best.
    long bestScore = -1;
    int bestType = 0;
    for (int type = 0; type < 5; ++type) {
      long score = 0;
      for (size_t i = 0; i < rowBytes; ++i) {
        int left = i >= static_cast<size_t>(bpp) ? raw[i - bpp] : 0;
        int upLeft = i >= static_cast<size_t>(bpp) ? prior[i - bpp] : 0;
        trial[i] = FilterByte(type, raw[i], left, prior[i], upLeft);
        score += trial[i] < 128 ? trial[i] : 256 - trial[i];
      }
      if (bestScore < 0 || score < bestScore) {
        bestScore = score;
        bestType = type;
        best.swap(trial);
      }
    }
    filtered.push_back(static_cast<uint8_t>(bestType));
    filtered.insert(filtered.end(), best.begin(), best.end());
    prior.swap(raw);
  }
  PutChunk(&out, "IDAT", ZlibCompress(filtered));
  PutChunk(&out, "IEND", {});
  return out;
}

bool WritePng(const std::string& path, const Image& image, bool withAlpha, std::string* error) {
  std::vector<uint8_t> bytes = EncodePng(image, withAlpha);
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "wb"), fclose);
  if (!file) {
    *error = "cannot create " + path;
    return false;
  }
  if (fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool DecodePng(const std::vector<uint8_t>& file, Image* image, std::string* error) {
  auto fail = [&](const char* why) {
    *error = why;
    return false;
  };
  if (file.size() < 8 || memcmp(file.data(), kSignature, 8) != 0) return fail("not a PNG file");
  uint32_t width = 0, height = 0;
  int depth = 0, colorType = -1;
  std::vector<uint8_t> idat, palette, paletteAlpha;
  size_t p = 8;
  bool ended = false;
  while (!ended) {
    if (p + 12 > file.size()) return fail("the file ends inside a chunk");
    uint32_t length = BigEndian(&file[p]);
    if (length > file.size() - p - 12) return fail("a chunk runs past the end of the file");
    const uint8_t* type = &file[p + 4];
    const uint8_t* data = &file[p + 8];
    if (BigEndian(data + length) != Crc32(type, length + 4)) return fail("a chunk's checksum is wrong");
    if (memcmp(type, "IHDR", 4) == 0) {
      if (length != 13) return fail("bad header");
      width = BigEndian(data);
      height = BigEndian(data + 4);
      depth = data[8];
      colorType = data[9];
      if (data[10] != 0 || data[11] != 0) return fail("unknown compression or filter method");
      if (data[12] != 0) return fail("interlaced PNG files are not supported");
    } else if (memcmp(type, "PLTE", 4) == 0) {
      palette.assign(data, data + length);
    } else if (memcmp(type, "tRNS", 4) == 0) {
      paletteAlpha.assign(data, data + length);
    } else if (memcmp(type, "IDAT", 4) == 0) {
      idat.insert(idat.end(), data, data + length);
    } else if (memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (!(type[0] & 0x20)) {
      return fail("unknown critical chunk");
    }
    p += 12 + length;
  }
  if (colorType < 0) return fail("no header");
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return fail("unsupported image size");
  int channels = 0;
  switch (colorType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return fail("unknown colour type");
  }
  if (depth != 8 && !(depth == 16 && colorType != 3)) return fail("only bit depths 8 and 16 are supported");
  if (colorType == 3 && (palette.empty() || palette.size() % 3 != 0)) return fail("palette missing");
  const int bytesPerSample = depth / 8;
  const int bpp = channels * bytesPerSample;
  const size_t rowBytes = static_cast<size_t>(width) * bpp;
  std::vector<uint8_t> raw;
  if (!ZlibDecompress(idat, &raw, (rowBytes + 1) * height) || raw.size() != (rowBytes + 1) * height)
    return fail("the image data is damaged");
  std::vector<uint8_t> prior(rowBytes, 0), row(rowBytes);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.assign(static_cast<size_t>(width) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = &raw[y * (rowBytes + 1)];
    int filter = src[0];
    if (filter > 4) return fail("unknown row filter");
    for (size_t i = 0; i < rowBytes; ++i) {
      int left = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
      int upLeft = i >= static_cast<size_t>(bpp) ? prior[i - bpp] : 0;
      row[i] = UnfilterByte(filter, src[1 + i], left, prior[i], upLeft);
    }
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* s = &row[static_cast<size_t>(x) * bpp];
      auto sample = [&](int c) { return s[c * bytesPerSample]; };
      uint32_t r, g, b, a = 255;
      switch (colorType) {
        case 0: r = g = b = sample(0); break;
        case 4: r = g = b = sample(0); a = sample(1); break;
        case 2: r = sample(0); g = sample(1); b = sample(2); break;
        case 6: r = sample(0); g = sample(1); b = sample(2); a = sample(3); break;
        default: {
          size_t index = s[0];
          if (index * 3 + 2 >= palette.size()) return fail("a palette index is out of range");
          r = palette[index * 3];
          g = palette[index * 3 + 1];
          b = palette[index * 3 + 2];
          if (index < paletteAlpha.size()) a = paletteAlpha[index];
        }
      }
      image->At(static_cast<int>(x), static_cast<int>(y)) = a << 24 | r << 16 | g << 8 | b;
    }
    prior.swap(row);
  }
  return true;
}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  if (!DecodePng(bytes, image, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace tools
