// Our PNG layer over zlib: pictures survive the round trip, damaged and
// malformed files are errors and never reads outside a buffer, and (on
// Linux) libpng reads what we write and we read every form libpng writes as
// libpng reads it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "png_file.h"

#if defined(TESSEL_HAVE_LIBPNG)
#include <png.h>
#endif

namespace {

using tools::Image;

// Flat areas, gradients and noise, so that every filter and both literal
// and match codes are used.
Image TestPicture(int width, int height, bool alpha) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, as the generator needs. It steps for every pixel,
      // also where the noise is not used; the noise takes bits 8 to 31 because the lowest bits
      // repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      uint32_t p;
      if (x < width / 3)
        p = 0xFF204060u;
      else if (x < 2 * width / 3)
        p = 0xFF000000u | static_cast<uint32_t>(x * 255 / width) << 16 |
            static_cast<uint32_t>(y * 255 / height) << 8;
      else
        p = 0xFF000000u | (seed >> 8 & 0xFFFFFF);
      // Alpha replaces the top byte and leaves the colour alone. Pixel (0, 0) is therefore fully
      // transparent but still coloured, which catches a coder that drops or premultiplies such
      // colours.
      if (alpha) p = (p & 0xFFFFFF) | static_cast<uint32_t>((x + y) & 0xFF) << 24;
      image.At(x, y) = p;
    }
  return image;
}

TEST(PngFile, PicturesSurviveTheRoundTrip) {
  for (bool alpha : {false, true})
    for (auto size :
         {std::make_pair(1, 1), std::make_pair(7, 3), std::make_pair(640, 360), std::make_pair(3, 200)}) {
      Image in = TestPicture(size.first, size.second, alpha), out;
      std::string error;
      ASSERT_TRUE(tools::DecodePng(tools::EncodePng(in, alpha), &out, &error)) << error;
      EXPECT_EQ(out.width, in.width);
      EXPECT_EQ(out.height, in.height);
      // Written without alpha, a picture must come back opaque, so the expected pixels get alpha
      // 0xFF.
      if (!alpha)
        for (uint32_t& p : in.pixels) p |= 0xFF000000u;
      EXPECT_EQ(out.pixels, in.pixels) << size.first << "x" << size.second << " alpha " << alpha;
    }
}

// Long runs and repeats far apart, through the whole file path: written
// through a temporary file, read back the same.
TEST(PngFile, RunsAndRepeatsSurviveTheFileRoundTrip) {
  Image in;
  in.width = 700;
  in.height = 101;
  // Every 251 pixels start with a run of 200 equal ones, followed by 51 that vary. As 700 is no
  // multiple of 251, the runs start at another column in each row. The 70,700 pixels make over
  // 212,000 bytes as RGB, well past deflate's window of 32,768 bytes. The multiplication is
  // unsigned and wraps; the shift leaves 24 bits of colour.
  for (int i = 0; i < in.width * in.height; ++i)
    in.pixels.push_back(i % 251 < 200 ? 0xFF070707u : 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8));
  const std::string path = "png_file_test_runs.png";
  std::string error;
  // A second picture under the same name replaces the first.
  ASSERT_TRUE(tools::WritePng(path, TestPicture(3, 3, true), true, &error)) << error;
  ASSERT_TRUE(tools::WritePng(path, in, false, &error)) << error;
  Image out;
  ASSERT_TRUE(tools::ReadPng(path, &out, &error)) << error;
  EXPECT_EQ(out.pixels, in.pixels);
  remove(path.c_str());
}

TEST(PngFile, DamagedFilesAreErrors) {
  // Kept small because both loops below decode the file once for each of its bytes.
  std::vector<uint8_t> good = tools::EncodePng(TestPicture(20, 10, true), true);
  Image out;
  std::string error;
  // Every truncation, and every byte changed, fails cleanly or (where the
  // change lands in a byte no check covers) still decodes the right size.
  for (size_t n = 0; n < good.size(); ++n) {
    // Lengths run from 0, the empty file, to one byte short of the whole, so even a cut inside the
    // last checksum must be refused.
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(tools::DecodePng(cut, &out, &error)) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    // XOR with a value other than zero changes the byte whatever it was.
    bad[i] ^= 0x5A;
    if (tools::DecodePng(bad, &out, &error)) {
      EXPECT_EQ(out.width, 20);
      EXPECT_EQ(out.pixels.size(), 200u);
    }
  }
  EXPECT_FALSE(tools::ReadPng("no-such-file.png", &out, &error));
  EXPECT_NE(error.find("no-such-file.png"), std::string::npos);
}

// Builds a PNG chunk by chunk, so that each malformed form is one line.
struct PngBuilder {
  std::vector<uint8_t> bytes;
  // Starts with the eight signature bytes, so a case fails for its chunks and not for its
  // signature.
  PngBuilder() {
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    bytes.assign(kSignature, kSignature + 8);
  }
  // Writes the length, the type, the data and the checksum, in the order given and without judging
  // them. Type must have at least four characters; exactly four are used.
  PngBuilder& Chunk(const char* type, std::vector<uint8_t> data) {
    // PNG numbers are stored high byte first: 258 is written as 0, 0, 1, 2.
    auto put = [&](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    };
    put(static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    // The checksum covers type and data but not the length. It is correct even in the malformed
    // cases, so the decoder gets past it to the fault under test.
    put(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return *this;
  }
  // The 13 bytes of IHDR: two 4-byte sizes, then depth, colour type, compression method 0, filter
  // method 0 and interlacing. Values are not checked, so a case can pass colour type 5 or width 0.
  PngBuilder& Header(uint32_t width, uint32_t height, int depth, int colorType, int interlace = 0) {
    std::vector<uint8_t> h;
    for (uint32_t v : {width, height})
      for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<uint8_t>(v >> shift));
    h.insert(h.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType), 0, 0,
                       static_cast<uint8_t>(interlace)});
    return Chunk("IHDR", h);
  }
  // Rows (each with its filter byte) compressed into one IDAT.
  PngBuilder& Data(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(raw.size())));
    // In and out: compress takes the room available here and leaves the bytes used, to which the
    // buffer is then cut. compressBound gives room enough for the worst case.
    uLongf size = static_cast<uLongf>(packed.size());
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    return Chunk("IDAT", packed);
  }
  PngBuilder& End() { return Chunk("IEND", {}); }
};

// Each malformed form is refused with its reason, and the image is left
// empty; the limits are checked on the header, before anything is made.
TEST(PngFile, MalformedFilesAreRefusedWithTheirReason) {
  // The leading 0 is the row filter "none".
  const std::vector<uint8_t> row2 = {0, 10, 20, 30, 40, 50, 60};  // one RGB row of 2 pixels
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  };
  // Each case departs from a valid file in one respect. For example, a palette of one entry allows
  // only index 0, so the row {0, 0, 1} fails at its second pixel; an RGB colour key needs six
  // bytes and gets two; and 8000 x 4000 passes the size limits but needs 128,000,000 bytes of RGBA
  // that seven bytes of rows cannot supply. The capital first letter of ABCD is what marks the
  // chunk as critical.
  const Case cases[] = {
      {"no header first", PngBuilder().Chunk("PLTE", {1, 2, 3}).Header(2, 1, 8, 2).Data(row2).End().bytes,
       "does not start with its header"},
      {"16-bit palette", PngBuilder().Header(2, 1, 16, 3).Chunk("PLTE", {1, 2, 3}).Data(row2).End().bytes,
       "bit depth 16 is not valid"},
      {"4-bit RGB", PngBuilder().Header(2, 1, 4, 2).Data(row2).End().bytes, "bit depth 4 is not valid"},
      {"colour type 5", PngBuilder().Header(2, 1, 8, 5).Data(row2).End().bytes, "unknown colour type 5"},
      {"interlace 2", PngBuilder().Header(2, 1, 8, 2, 2).Data(row2).End().bytes, "unknown interlace"},
      {"huge header", PngBuilder().Header(16384, 16384, 8, 6).Data(row2).End().bytes, "over the limit"},
      {"big picture, tiny data", PngBuilder().Header(8000, 4000, 8, 6).Data(row2).End().bytes,
       "too short for the picture"},
      {"over a side", PngBuilder().Header(16385, 1, 8, 2).Data(row2).End().bytes, "over the limit"},
      {"zero width", PngBuilder().Header(0, 1, 8, 2).Data(row2).End().bytes, "no valid size"},
      {"no palette", PngBuilder().Header(2, 1, 8, 3).Data({0, 0, 0}).End().bytes, "palette is missing"},
      {"index past palette", PngBuilder().Header(2, 1, 8, 3).Chunk("PLTE", {1, 2, 3}).Data({0, 0, 1}).End().bytes,
       "palette index is out of range"},
      {"long tRNS",
       PngBuilder().Header(2, 1, 8, 3).Chunk("PLTE", {1, 2, 3}).Chunk("tRNS", {1, 2}).Data({0, 0, 0}).End().bytes,
       "more entries than the palette"},
      {"short RGB key", PngBuilder().Header(2, 1, 8, 2).Chunk("tRNS", {0, 1}).Data(row2).End().bytes,
       "colour key has a wrong length"},
      {"row filter 5", PngBuilder().Header(2, 1, 8, 2).Data({5, 1, 2, 3, 4, 5, 6}).End().bytes,
       "unknown row filter 5"},
      {"rows missing", PngBuilder().Header(2, 2, 8, 2).Data(row2).End().bytes, "ends before the last row"},
      {"rows left over", PngBuilder().Header(2, 1, 8, 2).Data({0, 1, 2, 3, 4, 5, 6, 0, 1}).End().bytes,
       "more than the picture"},
      {"split data", PngBuilder().Header(2, 1, 8, 2).Data(row2).Chunk("tEXt", {65, 0, 66}).Data(row2).End().bytes,
       "split by another chunk"},
      {"no data", PngBuilder().Header(2, 1, 8, 2).End().bytes, "no image data"},
      {"no end", PngBuilder().Header(2, 1, 8, 2).Data(row2).bytes, "ends inside a chunk"},
      {"critical unknown", PngBuilder().Header(2, 1, 8, 2).Chunk("ABCD", {}).Data(row2).End().bytes,
       "unknown critical chunk 'ABCD'"},
  };
  for (const Case& c : cases) {
    Image out;
    // The image starts out filled, so the checks below prove that a failed decode empties it.
    out.width = 5;
    out.pixels.assign(5, 1);
    std::string error;
    EXPECT_FALSE(tools::DecodePng(c.file, &out, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(out.width, 0) << c.what;
    EXPECT_TRUE(out.pixels.empty()) << c.what;
  }
  // A caller's narrower side limit is a limit too, and ancillary chunks
  // are passed over.
  std::vector<uint8_t> wide = PngBuilder().Header(2, 1, 8, 2).Chunk("tEXt", {65, 0, 66}).Data(row2).End().bytes;
  Image out;
  std::string error;
  EXPECT_TRUE(tools::DecodePng(wide, &out, &error)) << error;
  // 10, 20, 30 is 0x0A141E and 40, 50, 60 is 0x28323C; RGB without a key reads as opaque.
  EXPECT_EQ(out.pixels, (std::vector<uint32_t>{0xFF0A141Eu, 0xFF28323Cu}));
  // The last argument is the longest side allowed: the same file, 2 pixels wide, fails with a
  // limit of 1.
  EXPECT_FALSE(tools::DecodePng(wide.data(), wide.size(), &out, &error, 1));
  EXPECT_NE(error.find("over the limit of 1 a side"), std::string::npos) << error;
}

#if defined(TESSEL_HAVE_LIBPNG)

TEST(PngFile, LibpngReadsWhatWeWrite) {
  for (bool alpha : {false, true}) {
    Image in = TestPicture(61, 17, alpha);
    std::vector<uint8_t> bytes = tools::EncodePng(in, alpha);
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
    // Set after the begin call, which fills in the format of the file itself.
    image.format = PNG_FORMAT_BGRA;  // little-endian words of 0xAARRGGBB
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    if (!alpha)
      for (uint32_t& p : in.pixels) p |= 0xFF000000u;
    EXPECT_EQ(pixels, in.pixels) << "alpha " << alpha;
  }
}

// One PNG of every form libpng writes: colour type, bit depth, interlacing
// and transparency, with samples of every value the depth has.
struct Form {
  // PNG's numbers: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha.
  int colorType;
  int depth;
  int interlace;
  bool transparency;  // palette alpha, or a grey or RGB colour key
};

// libpng's write callback. The pointer given to png_set_write_fn comes back through
// png_get_io_ptr; here it is the output vector.
void AppendBytes(png_structp p, png_bytep data, png_size_t size) {
  auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
  o->insert(o->end(), data, data + size);
}

// Packs pseudo-random samples into rows of the given form and has libpng encode them. An empty
// result means that libpng reported an error.
std::vector<uint8_t> LibpngWrite(const Form& f, int width, int height, uint32_t seed) {
  // Everything is made before libpng's error jump can land.
  const int channels = f.colorType == 2 ? 3 : f.colorType == 4 ? 2 : f.colorType == 6 ? 4 : 1;
  const int maxValue = (1 << f.depth) - 1;
  // At depth 8 the palette stops at 200 of 256 entries, at depth 1 it has 2. Samples are taken
  // modulo this count, so no index falls outside the palette.
  const int entries = f.colorType == 3 ? std::min(maxValue + 1, 200) : 0;
  std::vector<png_color> palette(entries);
  std::vector<png_byte> alpha(entries);
  for (int i = 0; i < entries; ++i) {
    palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 11)};
    alpha[i] = static_cast<png_byte>(i * 53);
  }
  // The key is a sample value that does occur: the first pixel's.
  std::vector<uint32_t> samples(static_cast<size_t>(width) * height * channels);
  for (uint32_t& v : samples) {
    seed = seed * 1103515245u + 12345u;
    v = (seed >> 8) % (f.colorType == 3 ? entries : maxValue + 1);
  }
  // Copies pixel 0 onto pixel 3, channel by channel. The size check skips pictures without a
  // fourth pixel, such as 1 x 1, where the copy would write past the end.
  for (int i = 0; i < channels && channels * 3 < static_cast<int>(samples.size()); ++i)
    samples[static_cast<size_t>(channels) * 3 + i] = samples[i];  // the key occurs twice
  png_color_16 key = {};
  // Grey pictures use the gray field and RGB pictures the other three, so both are filled from
  // pixel 0.
  key.gray = static_cast<png_uint_16>(samples[0]);
  key.red = static_cast<png_uint_16>(samples[0]);
  key.green = static_cast<png_uint_16>(f.colorType == 2 ? samples[1] : 0);
  key.blue = static_cast<png_uint_16>(f.colorType == 2 ? samples[2] : 0);
  // Rounded up to whole bytes: 37 samples of 4 bits are 148 bits, which take 19 bytes.
  const size_t rowBytes = (static_cast<size_t>(width) * channels * f.depth + 7) / 8;
  // Zeroed because samples below 8 bits are ORed into their byte.
  std::vector<png_byte> rows(rowBytes * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * channels; ++x) {
      uint32_t v = samples[static_cast<size_t>(y) * width * channels + x];
      png_byte* row = &rows[rowBytes * y];
      if (f.depth == 16) {
        // PNG stores 16-bit samples high byte first.
        row[2 * x] = static_cast<png_byte>(v >> 8);
        row[2 * x + 1] = static_cast<png_byte>(v);
      } else if (f.depth == 8) {
        row[x] = static_cast<png_byte>(v);
      } else {
        // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at bit 10: byte
        // 1, shifted left by 8 - 2 - 2 = 4.
        row[x * f.depth / 8] |= static_cast<png_byte>(v << (8 - f.depth - (x * f.depth) % 8));
      }
    }
  std::vector<png_bytep> pointers(height);
  // These point into rows, which must not be resized from here on.
  for (int y = 0; y < height; ++y) pointers[y] = &rows[rowBytes * y];
  std::vector<uint8_t> out;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; an error in a later libpng call jumps back here with another value.
  // The vectors above already exist by then, so the jump skips no constructor or destructor of
  // theirs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_IHDR(png, info, width, height, f.depth, f.colorType,
               f.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before the tRNS below, whose entries belong to it. Only the first
  // half of the alphas is written, so the reader must take the remaining entries as opaque.
  if (f.colorType == 3) png_set_PLTE(png, info, palette.data(), entries);
  if (f.transparency) {
    if (f.colorType == 3)
      png_set_tRNS(png, info, alpha.data(), entries / 2, nullptr);
    else
      png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the header chunks, so everything set on info has to be set before this call.
  png_write_info(png, info);
  // Also makes the Adam7 passes for an interlaced picture, from the same full rows.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's own reading as 8-bit RGBA: palettes and low depths expanded,
// colour keys and palette transparency turned into alpha, 16 bits scaled.
struct MemoryReader {
  const std::vector<uint8_t>* file;
  // Offset of the next byte to hand out.
  size_t at;
};

bool LibpngRead(const std::vector<uint8_t>& file, Image* image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The reader and both vectors are made before setjmp, so an error jump does not pass over their
  // construction.
  MemoryReader reader = {&file, 0};
  std::vector<png_byte> rgba;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t size) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
    // The callback must deliver all the bytes asked for or not return. png_error jumps to the
    // setjmp above, and LibpngRead answers false.
    if (r->at + size > r->file->size()) png_error(p, "read past the end");
    memcpy(data, r->file->data() + r->at, size);
    r->at += size;
  });
  png_read_info(png, info);
  // Turns palettes into RGB, low grey depths into 8 bits, and tRNS into an alpha channel.
  png_set_expand(png);
  // Scales with rounding; png_set_strip_16 would merely drop the low byte.
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque alpha to rows that have none; alpha from the file or from tRNS stays.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Makes the row size reported below that of the converted rows. The transformations have to be
  // requested before it.
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // The buffer is sized for four bytes a pixel, so any other row size must stop here, before rows
  // are written.
  if (png_get_rowbytes(png, info) != width * 4) png_error(png, "not RGBA");
  rgba.resize(static_cast<size_t>(width) * height * 4);
  // Taken after the resize, which may move the buffer.
  for (png_uint_32 y = 0; y < height; ++y) rows.push_back(&rgba[static_cast<size_t>(y) * width * 4]);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    const png_byte* p = &rgba[4 * i];
    // From bytes in the order R, G, B, A to a word 0xAARRGGBB, independent of the machine's byte
    // order.
    image->pixels[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                       static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  return true;
}

TEST(PngFile, WeReadEveryFormAsLibpngDoes) {
  std::vector<Form> forms;
  // Rows 0, 2 and 3 belong to the colour types of those numbers, row 1 is a filler as there is no
  // type 1, and row 4 serves types 4 and 6. The zeros that pad short rows are skipped below.
  const int depths[5][5] = {{1, 2, 4, 8, 16}, {0}, {8, 16}, {1, 2, 4, 8}, {8, 16}};
  // Gives 52 forms: 20 grey, 8 RGB, 16 palette and 4 for each type with alpha. Those two get no
  // tRNS, which PNG forbids beside an alpha channel.
  for (int type : {0, 2, 3, 4, 6})
    for (int depth : depths[type == 6 ? 4 : type == 4 ? 4 : type])
      if (depth != 0)
        for (int interlace : {0, 1})
          for (bool transparency : {false, true})
            if (!transparency || type == 0 || type == 2 || type == 3)
              forms.push_back({type, depth, interlace, transparency});
  // 37 samples below 8 bits end a row inside a byte, and 1 x 1 leaves all Adam7 passes but the
  // first empty.
  const std::pair<int, int> sizes[] = {{37, 23}, {1, 1}, {5, 3}, {9, 1}};
  int checked = 0;
  for (const Form& f : forms)
    for (auto size : sizes) {
      std::string name = "type " + std::to_string(f.colorType) + ", depth " + std::to_string(f.depth) +
                         (f.interlace ? ", interlaced" : "") + (f.transparency ? ", tRNS" : "") + ", " +
                         std::to_string(size.first) + "x" + std::to_string(size.second);
      // The seed changes with each picture but not from run to run, so a failing name always
      // stands for the same file.
      std::vector<uint8_t> file = LibpngWrite(f, size.first, size.second, 7u + checked);
      ASSERT_FALSE(file.empty()) << name;
      Image expected, ours;
      ASSERT_TRUE(LibpngRead(file, &expected)) << name;
      std::string error;
      ASSERT_TRUE(tools::DecodePng(file, &ours, &error)) << name << ": " << error;
      ASSERT_EQ(ours.width, expected.width) << name;
      ASSERT_EQ(ours.height, expected.height) << name;
      for (size_t i = 0; i < ours.pixels.size(); ++i)
        ASSERT_EQ(ours.pixels[i], expected.pixels[i]) << name << " at pixel " << i;
      ++checked;
    }
  // 52 forms in four sizes make 208 pictures; a smaller count would mean that some were passed
  // over.
  EXPECT_EQ(checked, static_cast<int>(forms.size() * 4));
}

// Every 16-bit value rounds to 8 bits as libpng's scaling does.
TEST(PngFile, SixteenBitSamplesRoundAsLibpngScales) {
  Form f = {0, 16, 0, false};
  std::vector<uint8_t> file;
  {
    // A 256x256 grey picture holding each 16-bit value once.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in libpng jumps back here with a value other than 0 and fails the test.
    ASSERT_FALSE(setjmp(png_jmpbuf(png)));
    png_set_write_fn(png, &file, AppendBytes, nullptr);
    png_set_IHDR(png, info, 256, 256, f.depth, f.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // 256 samples of two bytes.
    std::vector<png_byte> row(512);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        // The sample is y * 256 + x, the same as the pixel's index: row 1, column 2 holds 258. The
        // index in the last loop is therefore the 16-bit value itself.
        row[2 * x] = static_cast<png_byte>(y);
        row[2 * x + 1] = static_cast<png_byte>(x);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
  }
  Image expected, ours;
  ASSERT_TRUE(LibpngRead(file, &expected));
  std::string error;
  ASSERT_TRUE(tools::DecodePng(file, &ours, &error)) << error;
  // Tells rounding from cutting off the low byte: 128 * 255 / 65535 is just under a half and gives
  // 0, while 129 is just over and gives 1, though both have a high byte of 0.
  for (size_t v = 0; v < 65536; ++v) ASSERT_EQ(ours.pixels[v], expected.pixels[v]) << "value " << v;
}

#endif

}  // namespace
