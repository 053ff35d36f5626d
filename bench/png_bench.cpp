// Writing and reading a 1920x1080 frame as PNG: ours (zlib under our chunk
// and filter layer) beside libpng at its default settings, interleaved in one
// run. The frame is the showcase scene as the renderer draws it, tiled to
// full-HD, so the pictures are those the renderer writes. Both writers'
// files are read by both readers, and every decode must give the same
// pixels.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png_file.h"
#include "scene.h"
#include "scene_player.h"

namespace {

using Clock = std::chrono::steady_clock;

// libpng calls this for each piece of output. The pointer registered with png_set_write_fn comes
// back through png_get_io_ptr, and the pieces arrive in file order, so appending them builds the
// whole PNG in memory.
void Append(png_structp p, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + size);
}

// libpng with every default: zlib's default level, the adaptive filter.
std::vector<uint8_t> LibpngEncode(const tools::Image& image) {
  // Three bytes a pixel with no padding between rows. The cast comes first so that the product is
  // computed in size_t rather than int.
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
  // Each word is split by shifts into R, G, B byte order and its top byte is dropped: 0xFF102030
  // becomes 10 20 30.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(image.pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(image.pixels[i]);
  }
  // The row pointers point into rgb, so rgb must stay alive and keep its size until
  // png_write_image returns.
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y) rows[y] = &rgb[static_cast<size_t>(y) * image.width * 3];
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns nonzero. This must be
  // set before the calls below that can fail.
  if (setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "png_bench: libpng cannot write\n");
    exit(1);
  }
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A read position in an encoded file held in memory. It borrows the vector, and `at` is the offset
// of the next unread byte.
struct Reader {
  const std::vector<uint8_t>* file;
  size_t at;
};

// libpng into the same 0xAARRGGBB words ours gives.
tools::Image LibpngDecode(const std::vector<uint8_t>& file) {
  tools::Image image;
  // libpng keeps the address of this object, so it has to outlive every read call below.
  Reader reader = {&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "png_bench: libpng cannot read\n");
    exit(1);
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t size) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // png_error does not return: it jumps to the setjmp above, so the copy is not reached when too
    // few bytes are left.
    if (r->at + size > r->file->size()) png_error(p, "short file");
    memcpy(data, r->file->data() + r->at, size);
    r->at += size;
  });
  png_read_info(png, info);
  // Blue first and a filler byte last give the bytes 30 20 10 FF for the RGB pixel 10 20 30, which
  // a little-endian machine reads as the word 0xFF102030.
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Must follow the transformations and precede the reading of rows, so that libpng lays out four
  // bytes a pixel instead of the file's three.
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  // Sized before the row pointers are taken, since a later resize could move the pixels from under
  // them.
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    rows.push_back(reinterpret_cast<png_bytep>(&image.pixels[static_cast<size_t>(y) * image.width]));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

tools::Image ShowcaseFrame() {
  tools::Scene scene;
  tools::ParseError error;
  std::string path = TESSEL_SCENES_DIR "/showcase.tsc";
  if (!tools::ParseSceneFile(path, &scene, &error)) {
    fprintf(stderr, "%s\n", error.Text(path).c_str());
    exit(1);
  }
  tools::Image frame;
  tools::PlayOptions options;
  options.modulePath = TESSEL_MODULE_PATH;
  // Every call overwrites the copy, so the last frame delivered is the one that gets tiled.
  options.onFrame = [&](const tools::Image& image, int, int) {
    frame = image;
    return true;
  };
  tools::PlayReport report;
  std::string why;
  // A zero width has to stop here as well, because the tiling below takes x modulo the frame's
  // width.
  if (!tools::PlayScene(scene, options, &report, &why) || frame.width == 0) {
    fprintf(stderr, "png_bench: %s\n", why.c_str());
    exit(1);
  }
  tools::Image big;
  big.width = 1920;
  big.height = 1080;
  big.pixels.resize(1920 * 1080);
  // The modulo repeats the frame from the top left corner: with a frame 640 wide, column 700 shows
  // column 60.
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) big.At(x, y) = frame.At(x % frame.width, y % frame.height);
  return big;
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty, and an
// even count gives the upper of the two middle values: index 2 of 4.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double Time(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number. The lower bound of 1 ensures Median has a
      // sample.
      rounds = std::max(1, atoi(argv[++i]));
    } else {
      fprintf(stderr, "usage: png_bench [--rounds N]\n");
      return 1;
    }
  }
  const tools::Image frame = ShowcaseFrame();
  std::vector<uint8_t> ours = tools::EncodePng(frame, false), theirs = LibpngEncode(frame);

  // The same picture whoever wrote it and whoever reads it.
  std::string error;
  tools::Image check;
  // Whole words are compared, top byte included. An RGB file decoded by libpng has 0xFF there, so
  // the frame must be opaque throughout to pass.
  for (const std::vector<uint8_t>* file : {&ours, &theirs}) {
    if (!tools::DecodePng(*file, &check, &error) || check.pixels != frame.pixels ||
        LibpngDecode(*file).pixels != frame.pixels) {
      fprintf(stderr, "png_bench: the decoded pictures differ from the frame\n");
      return 1;
    }
  }

  // In the decode arrays, index 0 is for the file we wrote and index 1 for libpng's.
  std::vector<double> encodeOurs, encodeLibpng, decodeOurs[2], decodeLibpng[2];
  // Collects something from every result and is tested in the printf below, so the compiler cannot
  // discard the timed work as unused.
  size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    encodeOurs.push_back(Time([&] { sink += tools::EncodePng(frame, false).size(); }));
    encodeLibpng.push_back(Time([&] { sink += LibpngEncode(frame).size(); }));
    for (int f = 0; f < 2; ++f) {
      const std::vector<uint8_t>& file = f == 0 ? ours : theirs;
      decodeOurs[f].push_back(Time([&] {
        tools::DecodePng(file, &check, &error);
        sink += check.pixels[0];
      }));
      decodeLibpng[f].push_back(Time([&] { sink += LibpngDecode(file).pixels[0]; }));
    }
  }
  printf("PNG of a 1920x1080 RGB frame (the showcase tiled), median of %d interleaved rounds%s\n", rounds,
         sink == 0 ? " " : "");
  printf("%-34s %10s %12s\n", "", "ms", "bytes");
  printf("%-34s %10.2f %12zu\n", "write: ours", Median(encodeOurs), ours.size());
  printf("%-34s %10.2f %12zu\n", "write: libpng (default settings)", Median(encodeLibpng), theirs.size());
  printf("%-34s %10.2f\n", "read ours' file: ours", Median(decodeOurs[0]));
  printf("%-34s %10.2f\n", "read ours' file: libpng", Median(decodeLibpng[0]));
  printf("%-34s %10.2f\n", "read libpng's file: ours", Median(decodeOurs[1]));
  printf("%-34s %10.2f\n", "read libpng's file: libpng", Median(decodeLibpng[1]));
  return 0;
}
