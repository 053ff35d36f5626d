/*
 * Records a host's drawing calls as a text script for replay, with the bitmaps and shader texts it
 * refers to saved beside it. StartTrace opens the script when TESSEL_TRACE names a path, and
 * StopTrace closes it. A traced call builds a cTraceCall: one method describes the call into a
 * line, then Result or Done hands that line to the single cTraceWriter. The writer buffers lines
 * until the screen flips and writes the frame as one block, while declarations go straight to the
 * file and so land ahead of it. Calls the script cannot express become comments.
 */
#include "capture/trace_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "capture/png_writer.h"

namespace {

// What the script calls a surface, and what the language lets it be used as.
enum cUse : unsigned {
  // Separate bits, so a caller of Name can allow several uses at once and a single & decides
  // whether the surface fits.
  kUseScreen = 1,
  kUseTexture = 2,
  kUseRenderTexture = 4,
  kUseBitmap = 8,
  kDrawnInto = kUseScreen | kUseRenderTexture,
  kDeviceSource = kUseScreen | kUseTexture | kUseRenderTexture,
};

// With use 0 no mask matches, so Name answers false, but the name can still stand in comments.
struct cSurfaceName {
  std::string name;
  unsigned use = 0;  // 0: a surface the language cannot replay (another screen)
};

const int kMaxSide = 4096;  // what a script's surfaces may measure

// How many traced calls are open on this thread. Only the outermost, at depth 1, is recorded, so
// calls made while serving it stay out of the script.
thread_local int tCallDepth = 0;

std::string Hex(unsigned long long v) {
  char text[24];
  snprintf(text, sizeof text, "0x%llX", v);
  return text;
}

// The language writes colours as #RRGGBB; a COLORREF holds 0x00BBGGRR.
std::string ColorOf(COLORREF c) {
  // Red is the low byte, so the bytes come out in reverse: 0x00112233 gives #332211.
  char text[16];
  snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(c & 0xFF),
           static_cast<unsigned>(c >> 8 & 0xFF), static_cast<unsigned>(c >> 16 & 0xFF));
  return text;
}

// A COLORREF as the #AARRGGBB the renderer turns back into the same value
// (its high byte included: a render texture's clear keeps it as alpha).
std::string ArgbOf(COLORREF c) {
  // Puts the high byte's two digits in front of what ColorOf gives without its #: 0x80112233
  // becomes #80332211.
  return "#" + std::string(ColorOf(c).substr(1)).insert(0, [&] {
    char high[4];
    snprintf(high, sizeof high, "%02X", static_cast<unsigned>(c >> 24 & 0xFF));
    return std::string(high);
  }());
}

// The value is already in AARRGGBB order, so unlike in ArgbOf nothing is swapped: 0x80112233 gives
// #80112233.
std::string Argb(DWORD argb) {
  char text[16];
  snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(argb));
  return text;
}

// Nine significant digits bring a float back exactly.
std::string FloatOf(float f) {
  char text[32];
  snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
  return text;
}

// A quoted text of the language; false for characters it cannot hold.
bool Quote(const std::string& text, std::string* out) {
  *out = "\"";
  for (char c : text) {
    // A raw line break would split a statement in two, so a newline is escaped below. A carriage
    // return or NUL has no escape here and makes the whole text unusable.
    if (c == '\r' || c == '\0') return false;
    if (c == '"' || c == '\\') *out += '\\';
    if (c == '\n') {
      *out += "\\n";
      continue;
    }
    if (c == '\t') {
      *out += "\\t";
      continue;
    }
    *out += c;
  }
  *out += '"';
  return true;
}

// UTF-16 as UTF-8, which the renderer widens again; false for a lone
// surrogate.
bool Utf8(const WCHAR* text, int count, std::string* out) {
  for (int i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    // A high surrogate needs the low one after it. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600, and the extra ++i skips the second unit.
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= count) return false;
      uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (low < 0xDC00 || low >= 0xE000) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | c >> 6);
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | c >> 12);
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | c >> 18);
      *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// h is the running state, so one call's result can seed the next and two buffers hash as if they
// were one.
uint64_t Fnv(uint64_t h, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

// Holds the whole state of the recording. Its methods do not take the lock themselves: the hooks
// hold it around them, and a method that locked it again would deadlock, since std::mutex is not
// recursive.
class cTraceWriter {
 public:
  std::mutex lock;

  bool Open(const char* path, const char* frames) {
    mPath = path;
    // No range, or an empty one, records everything. A malformed one returns before the file is
    // opened, so an earlier recording at the same path is not emptied.
    if (frames != nullptr && frames[0] != '\0' && !ParseRange(frames)) {
      Say(std::string("TESSEL_TRACE_FRAMES is '") + frames +
          "', not FIRST-LAST (frames counted from 0); nothing is recorded");
      return false;
    }
    // Either kind of slash ends the folder. For out/run.txt the folder is out/ and the stem run,
    // so files saved beside the script are named like out/run-b1.png and out/run-s1.fx.
    size_t slash = mPath.find_last_of("/\\");
    mFolder = slash == std::string::npos ? "" : mPath.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? mPath : mPath.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    // A dot in first place does not start an extension: .trace keeps .trace as its stem instead of
    // an empty one.
    mStem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    if (mStem.empty()) mStem = "trace";
    // Binary mode keeps each newline a single byte on Windows.
    mFile = fopen(mPath.c_str(), "wb");
    if (mFile == nullptr) {
      Say("cannot create " + mPath + ": " + strerror(errno));
      return false;
    }
    std::string head = "# Recorded by the Direct3D 8 module (TESSEL_TRACE";
    if (mHasRange) head += ", frames " + std::to_string(mFirst) + "-" + std::to_string(mLast);
    head += "). Calls the scene language cannot replay are comments.\n";
    return Put(head);
  }

  bool Running() const { return mFile != nullptr; }
  // Both ends are included. The index moves on at the flip, so with a range of 2-3 the calls made
  // after frame 1's flip already count as frame 2.
  bool InRange() const { return !mHasRange || (mFrameIndex >= mFirst && mFrameIndex <= mLast); }
  // Before a range: what textures hold is kept, to be set up when it starts.
  bool Carrying() const { return mHasRange && mFrameIndex < mFirst; }

  // A load starts a texture's content again; mirrors and opaque flags add
  // to it.
  void Carry(cSurfaceImplementation* surface, const std::string& line, bool load) {
    std::vector<std::string>& lines = mCarried[surface];
    // A load replaces the pixels, so earlier loads and mirrors no longer matter, but the opaque
    // flag is separate and survives. With "load m1 b1", "mirror m1 ..." and "opaque m1 1" held, a
    // new "load m1 b2" leaves the opaque line followed by the new load.
    if (load) {
      std::vector<std::string> kept;
      for (const std::string& l : lines)
        if (l.compare(0, 7, "opaque ") == 0) kept.push_back(l);
      lines.swap(kept);
    }
    lines.push_back(line);
  }

  void Close() {
    if (mFile == nullptr) return;
    // Calls still pending belong to no finished frame, so they are kept for the reader as comments
    // rather than as statements.
    if (mFrameBegun || !mPending.empty())
      Put("# the recording ends here; " +
          std::string(mFrameBegun ? "a frame was begun and not flipped" : "calls after the last frame") + ":\n" +
          Commented(mPending));
    mPending.clear();
    FILE* file = mFile;
    mFile = nullptr;
    if (fclose(file) != 0) Say("closing " + mPath + " failed: " + strerror(errno));
  }

  // ---- names ----

  void Made(cSurfaceImplementation* surface, cTraceKind kind, int width, int height) {
    cSurfaceName n;
    std::string declaration;
    // A texture or render texture outside 1 to kMaxSide is declared as a comment and gets use 0,
    // which turns the calls that need it into comments too.
    bool fits = width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
    switch (kind) {
      case cTraceKind::Screen:
        // Only the first screen that fits takes the plain name. Frames are counted by this one's
        // begin and flip, as it is the only surface with kUseScreen.
        if (!mHaveScreen && fits) {
          mHaveScreen = true;
          n.name = "screen";
          n.use = kUseScreen;
          declaration = "screen " + std::to_string(width) + " " + std::to_string(height);
        } else {
          // The increment comes before the addition, so the first other screen is screen2 and the
          // next screen3.
          n.name = "screen" + std::to_string(++mScreens + 1);
          declaration = "# " + n.name + ": another screen, " + std::to_string(width) + "x" +
                        std::to_string(height) + "; its calls are comments";
        }
        break;
      case cTraceKind::ManagedTexture:
      case cTraceKind::UnmanagedTexture: {
        bool managed = kind == cTraceKind::ManagedTexture;
        // Managed and unmanaged textures share one counter, so the numbers run on between them:
        // m1, u2, m3.
        n.name = (managed ? "m" : "u") + std::to_string(++mTextures);
        n.use = fits ? unsigned(kUseTexture) : 0u;
        declaration = std::string(fits ? "" : "# ") + "texture " + n.name +
                      (managed ? " managed " : " unmanaged ") + std::to_string(width) + " " +
                      std::to_string(height) + (surface->mOpaque ? " opaque" : "");
        break;
      }
      case cTraceKind::RenderTexture:
        n.name = "r" + std::to_string(++mRenderTextures);
        n.use = fits ? unsigned(kUseRenderTexture) : 0u;
        declaration = std::string(fits ? "" : "# ") + "rendertexture " + n.name + " " + std::to_string(width) +
                      " " + std::to_string(height);
        break;
    }
    // The key is the surface's address, and assigning replaces whatever an earlier surface at that
    // address left.
    mSurfaces[surface] = n;
    Declare(declaration);
  }

  // A later surface may get the same address, so both maps must forget this one. Names are not
  // used again, because the counters only rise. A surface that never went through Made, such as a
  // host bitmap, is ignored.
  void Gone(cSurfaceImplementation* surface) {
    auto found = mSurfaces.find(surface);
    if (found == mSurfaces.end()) return;
    if (InRange()) Add("# " + found->second.name + " deleted");
    mCarried.erase(surface);
    mSurfaces.erase(found);
  }

  // The name of a surface the host passed, as one of the uses allowed; a
  // host bitmap is saved (once per content) and declared. False when the
  // language has no name for it here.
  bool Name(cSurfaceImplementation* surface, unsigned allowed, std::string* name) {
    if (surface == nullptr) return false;
    // A surface known from Made is judged by its own use bits and is not saved as a bitmap. The
    // name is filled in even when the answer is false; Text uses that for its comment line.
    auto found = mSurfaces.find(surface);
    if (found != mSurfaces.end()) {
      *name = found->second.name;
      return (found->second.use & allowed) != 0;
    }
    // A surface Made never saw counts as a host bitmap. Unless the caller allows kUseBitmap, its
    // pixels are not read.
    if (!(allowed & kUseBitmap)) return false;
    return SaveBitmap(surface, name);
  }

  // Any surface, for comments.
  std::string Describe(cSurfaceImplementation* surface) {
    if (surface == nullptr) return "null";
    auto found = mSurfaces.find(surface);
    if (found != mSurfaces.end()) return found->second.name;
    return "host-surface-" + std::to_string(surface->mWidth) + "x" + std::to_string(surface->mHeight);
  }

  bool Font(HFONT font, std::string* name, std::string* note) {
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    if (font == nullptr || GetObjectA(font, sizeof lf, &lf) == 0) return false;
    lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
    // The raw LOGFONTA is the key, so fonts that differ in any field get separate names, even in
    // fields the script does not write. The structure is zeroed first so that no stack garbage
    // enters the key.
    std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
    auto found = mFonts.find(key);
    if (found != mFonts.end()) {
      *name = found->second;
      return true;
    }
    std::string face;
    // In a LOGFONT a negative height is a character height and a positive one a cell height. The
    // script gets the magnitude, so -16 becomes 16; a height of 0 fails the test below.
    int size = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    if (size < 1 || size > 512 || !Quote(lf.lfFaceName, &face)) return false;
    *name = "f" + std::to_string(mFonts.size() + 1);
    mFonts[key] = *name;
    std::string line = "font " + *name + " " + face + " " + std::to_string(size);
    if (lf.lfWeight >= 600) line += " bold";
    if (lf.lfItalic) line += " italic";
    // Set only by the call that declares the font. Later uses return from the lookup above, so the
    // note is given at most once per font.
    if (lf.lfHeight > 0) *note = "the host's font gives its cell height, the script a character height";
    Declare(line);
    return true;
  }

  bool Shader(cShaderObject* shader, std::string* name) {
    // Turns the parameters into text first, because they are part of the identity looked up below.
    // Any parameter the script cannot express refuses the shader before a file is written.
    if (shader == nullptr || shader->mEffectText == nullptr) return false;
    std::string text = shader->mEffectText;
    std::vector<std::string> params;
    const char* names = shader->mParameterNames;
    for (int i = 0; i < shader->mParameterCount; ++i) {
      if (names == nullptr || shader->mParameterValues == nullptr) return false;
      std::string pname = names;
      // The names lie one after another, each ended by a NUL, so stepping over the name and its
      // terminator reaches the next.
      names += pname.size() + 1;
      const TesselShaderParameter& p = shader->mParameterValues[i];
      std::string value;
      switch (p.type) {
        case kTesselParameterInteger: value = "int " + std::to_string(static_cast<int32_t>(p.value)); break;
        case kTesselParameterFloat: {
          // The low 32 bits are the float's bit pattern, not a number to convert: 0x3F800000
          // becomes "float 1".
          uint32_t bits = static_cast<uint32_t>(p.value);
          float f;
          memcpy(&f, &bits, sizeof f);
          value = "float " + FloatOf(f);
          break;
        }
        case kTesselParameterColor: value = "color " + Argb(static_cast<DWORD>(p.value)); break;
        case kTesselParameterImage: {
          std::string surface;
          // Values below 0x10000 cannot be valid pointers on Windows and are refused before Name
          // uses them. If the image is a host bitmap, Name declares it here, ahead of the shader
          // statement that refers to it.
          if (p.value < 0x10000 || !Name(reinterpret_cast<cSurfaceImplementation*>(p.value),
                                         kUseTexture | kUseRenderTexture | kUseBitmap, &surface))
            return false;
          value = "image " + surface;
          break;
        }
        default: return false;
      }
      // The name is written without quotes between blanks, so a blank, tab, quote or # in it would
      // break the param statement.
      if (pname.empty() || pname.find_first_of(" \t\"#") != std::string::npos) return false;
      params.push_back(pname + " " + value);
    }
    // The same text with another coefficient or other parameters is a separate shader with its own
    // file. The NULs keep neighbouring parts from running together into an equal key.
    std::string key = text + '\0' + Argb(shader->mColorCoefficient);
    for (const std::string& p : params) key += '\0' + p;
    auto found = mShaders.find(key);
    if (found != mShaders.end()) {
      *name = found->second;
      return true;
    }
    std::string n = "s" + std::to_string(mShaders.size() + 1);
    std::string file = mStem + "-" + n + ".fx";
    FILE* out = fopen((mFolder + file).c_str(), "wb");
    bool ok = out != nullptr && fwrite(text.data(), 1, text.size(), out) == text.size();
    // The file is closed even after a short write, and a failing fclose counts as well, since
    // buffered bytes may only be written then.
    if (out != nullptr) ok = fclose(out) == 0 && ok;
    std::string quoted;
    if (!ok || !Quote(file, &quoted)) {
      Fail("cannot write " + mFolder + file);
      return false;
    }
    // Entered only after the file was written, so a failed write leaves no name behind.
    mShaders[key] = n;
    std::string lines = "shader " + n + " " + quoted;
    for (const std::string& p : params) lines += "\nparam " + n + " " + p;
    if (shader->mColorCoefficient != 0xFFFFFFFFu)
      lines += "\ncoefficient " + n + " " + Argb(shader->mColorCoefficient);
    Declare(lines);
    *name = n;
    return true;
  }

  // ---- frames ----

  void Add(const std::string& line) {
    // Two spaces for the enclosing frame or between block, plus two for each open render block:
    // inside one render block a line starts with four.
    mPending.append(static_cast<size_t>(2 * (1 + mRenderBlocks.size())), ' ');
    mPending += line;
    mPending += '\n';
  }

  // What the host called since the last frame goes before this one.
  void FrameBegun(int clear, COLORREF color) {
    // Must come before the text is put together, so that the closing end lines fall inside the
    // between block.
    CloseRenderBlocks("the frame began");
    std::string carried;
    // Happens at the first frame begun in range. Nothing is carried from then on, and the map is
    // emptied, so the textures are set up once.
    if (InRange() && !mCarried.empty()) {
      carried = "  # what the textures hold from the frames before the range\n";
      for (const auto& texture : mCarried)
        for (const std::string& line : texture.second) carried += "  " + line + "\n";
      mCarried.clear();
    }
    if ((!mPending.empty() || !carried.empty()) && InRange()) Put("between\n" + carried + mPending + "end\n");
    mPending.clear();
    mFrameBegun = true;
    mFrameClear = clear;
    mFrameColor = color;
  }

  // The line is added before the push and so stands at the outer indent; RenderEnds pops before
  // adding its end, which lines the two up.
  void RenderBegun(cSurfaceImplementation* surface, const std::string& line) {
    Add(line);
    mRenderBlocks.push_back(surface);
  }

  // Only the innermost open block can end. For any other surface nothing changes and false lets
  // Result write the call as a comment.
  bool RenderEnds(cSurfaceImplementation* surface) {
    if (mRenderBlocks.empty() || mRenderBlocks.back() != surface) return false;
    mRenderBlocks.pop_back();
    Add("end");
    return true;
  }

  void Flipped(int result) {
    // A flip without a begun frame leaves mFrameIndex alone, so two flips in a row count as one
    // frame.
    if (!mFrameBegun) {
      if (InRange())
        Add("# Flip screen answered " + std::to_string(result) + " with no frame begun since the last");
      return;
    }
    CloseRenderBlocks("the flip");
    // The pending lines already carry their indent, so only the head and the closing end are
    // added, and Put writes the frame as a whole.
    if (InRange()) {
      std::string frame = "# frame " + std::to_string(mFrameIndex) + "\nframe clear " + ArgbOf(mFrameColor) + "\n";
      if (!mFrameClear) frame += "  # the host began this frame without clearing\n";
      frame += mPending;
      // 0 is a flip's usual answer; 1 says it reset the device first.
      if (result != 0) frame += "  # Flip answered " + std::to_string(result) + "\n";
      frame += "end\n";
      Put(frame);
    }
    mPending.clear();
    mFrameBegun = false;
    // Counts flipped frames outside the range too, since InRange and Carrying compare this index
    // with the range.
    ++mFrameIndex;
  }

  // A script's blocks close inside the frame or 'between' block they open in.
  void CloseRenderBlocks(const char* when) {
    while (!mRenderBlocks.empty()) {
      mRenderBlocks.pop_back();
      Add("end");
      Add(std::string("# a render texture's drawing was still open at ") + when);
    }
  }

  // Gives up the recording for good: with mFile null, Running is false and Put refuses. Pending
  // calls are not written. A second failure finds mFile null and reports nothing more.
  void Fail(const std::string& why) {
    if (mFile == nullptr) return;
    Say("recording to " + mPath + " stopped: " + why);
    fclose(mFile);
    mFile = nullptr;
  }

 private:
  // Accepts FIRST or FIRST-LAST: "5" means 5 to 5 and "3-10" means 3 to 10, while "3-", "-3",
  // "10-3" and "3-10x" are refused. The members are set only after all tests pass.
  bool ParseRange(const char* text) {
    char* end = nullptr;
    errno = 0;
    long long first = strtoll(text, &end, 10);
    if (end == text || first < 0 || errno != 0) return false;
    long long last = first;
    if (*end == '-') {
      const char* second = end + 1;
      last = strtoll(second, &end, 10);
      if (end == second || errno != 0) return false;
    }
    if (*end != '\0' || last < first) return false;
    mHasRange = true;
    mFirst = first;
    mLast = last;
    return true;
  }

  static void Say(const std::string& text) { OutputDebugStringA(("tessel_d3d8: " + text + "\n").c_str()); }

  static std::string Commented(const std::string& lines) {
    std::string out;
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      // The lines bring their own indent, so the # goes directly in front. A last line without a
      // newline gets one.
      out += "#" + lines.substr(start, end - start) + "\n";
      start = end + 1;
    }
    return out;
  }

  bool Put(const std::string& text) {
    if (mFile == nullptr) return false;
    // Flushing after each block hands finished frames to the system at once, so they are not lost
    // in the buffer if the process dies.
    if (fwrite(text.data(), 1, text.size(), mFile) != text.size() || fflush(mFile) != 0) {
      Fail(std::string("writing the script failed: ") + strerror(errno));
      return false;
    }
    return true;
  }

  // Declarations stand between frames, ahead of the frame that uses them.
  void Declare(const std::string& lines) { Put(lines + "\n"); }

  // Reads the surface pixel by pixel into RGBA, hashes that, and writes a PNG only for content not
  // met before. False means the surface has no usable name, and the caller turns its call into a
  // comment.
  bool SaveBitmap(cSurfaceImplementation* s, std::string* name) {
    const int w = s->mWidth, h = s->mHeight, depth = s->mDepth;
    if (s->mPixels == nullptr || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide ||
        (depth != 15 && depth != 16 && depth != 24 && depth != 32))
      return false;
    const bool alpha = s->mAlpha != nullptr;
    const bool keyed = s->HasTransparentColor() != 0;
    const COLORREF key = keyed ? s->GetTransparentColor() & 0xFFFFFF : 0;
    std::vector<uint8_t> rgba;
    // At 4096 by 4096 this asks for 64 MiB. Caught here, a failed allocation costs one call its
    // replay; passed on, it would reach the catch in Describe and stop the recording.
    try {
      rgba.resize(static_cast<size_t>(w) * h * 4);
    } catch (...) {
      return false;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        COLORREF c = s->GetPixel(x, y);
        uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        // A COLORREF has red lowest, which is already the byte order wanted: 0x00112233 gives 33
        // 22 11, then the alpha, or 255 for a surface without one.
        p[0] = static_cast<uint8_t>(c & 0xFF);
        p[1] = static_cast<uint8_t>(c >> 8 & 0xFF);
        p[2] = static_cast<uint8_t>(c >> 16 & 0xFF);
        p[3] = alpha ? static_cast<uint8_t>(s->GetAlpha(x, y)) : 255;
      }
    // Size, depth, alpha and key colour are hashed with the pixels because the declaration depends
    // on them: the same picture with another key colour needs its own name.
    int header[6] = {w, h, depth, alpha, keyed, static_cast<int>(key)};
    uint64_t hash = Fnv(Fnv(1469598103934665603ULL, header, sizeof header), rgba.data(), rgba.size());
    auto found = mBitmaps.find(hash);
    if (found != mBitmaps.end()) {
      *name = found->second;
      return true;
    }
    std::string n = "b" + std::to_string(mBitmaps.size() + 1);
    std::string file = mStem + "-" + n + ".png", quoted;
    if (!Quote(file, &quoted)) return false;
    if (!WriteRgbaPng(mFolder + file, w, h, rgba)) {
      Fail("cannot write " + mFolder + file);
      return false;
    }
    mBitmaps[hash] = n;
    Declare("bitmap " + n + " " + std::to_string(depth) + (alpha ? " alpha" : "") + " png " + quoted +
            (keyed ? " key " + ColorOf(key) : ""));
    *name = n;
    return true;
  }

  std::string mPath, mFolder, mStem;
  FILE* mFile = nullptr;
  bool mHasRange = false;
  long long mFirst = 0, mLast = 0;
  // Index of the frame being drawn or, after a flip, of the next one; starts at 0.
  long long mFrameIndex = 0;
  bool mHaveScreen = false;
  int mScreens = 0, mTextures = 0, mRenderTextures = 0;
  std::map<cSurfaceImplementation*, cSurfaceName> mSurfaces;
  // Lines stay in call order for each texture, since a mirror acts on what the load before it put
  // there.
  std::map<cSurfaceImplementation*, std::vector<std::string>> mCarried;
  std::map<uint64_t, std::string> mBitmaps;
  std::map<std::string, std::string> mFonts;
  std::map<std::string, std::string> mShaders;
  std::string mPending;  // the calls of the frame being drawn
  // Render textures being drawn into, innermost last. The depth also sets the indent in Add.
  std::vector<cSurfaceImplementation*> mRenderBlocks;
  bool mFrameBegun = false;
  int mFrameClear = 1;
  COLORREF mFrameColor = 0;
};

// Made once at load when recording, never freed: surfaces the host lets go
// late in unload still find it (closed by then).
cTraceWriter* gWriter = nullptr;

}  // namespace

// gWriter is set only once Open has succeeded, so a non-null pointer means the script was opened.
// The hooks read that pointer without a lock, so this has to be done before other threads can
// reach them.
bool StartTrace() {
  const char* path = getenv("TESSEL_TRACE");
  if (path == nullptr || path[0] == '\0') return false;
  cTraceWriter* writer = new (std::nothrow) cTraceWriter;
  if (writer == nullptr) return false;
  try {
    if (!writer->Open(path, getenv("TESSEL_TRACE_FRAMES"))) {
      delete writer;
      return false;
    }
  } catch (...) {
    delete writer;
    return false;
  }
  gWriter = writer;
  return true;
}

void StopTrace() {
  if (gWriter == nullptr) return;
  // Waits for a description in progress on another thread. The writer object stays, and later
  // hooks find it no longer running.
  std::lock_guard<std::mutex> hold(gWriter->lock);
  try {
    gWriter->Close();
  } catch (...) {}
}

void TraceSurfaceMade(cSurfaceImplementation* surface, cTraceKind kind, int width, int height) {
  if (gWriter == nullptr || surface == nullptr) return;
  std::lock_guard<std::mutex> hold(gWriter->lock);
  if (!gWriter->Running()) return;
  try {
    gWriter->Made(surface, kind, width, height);
  } catch (...) {
    gWriter->Fail("out of memory");
  }
}

// Does not ask Running: a surface let go after the recording ended still has its entries removed
// from the maps.
void TraceSurfaceGone(cSurfaceImplementation* surface) {
  if (gWriter == nullptr) return;
  std::lock_guard<std::mutex> hold(gWriter->lock);
  try {
    gWriter->Gone(surface);
  } catch (...) {
    gWriter->Fail("out of memory");
  }
}

// ---- callbacks ----

namespace {
std::mutex gCallbackLock;
std::vector<cHostCallback*>* gCallbacks = nullptr;  // kept while the process runs: the module may hold any
}  // namespace

// Returns a record's address for use as the owner value with TraceCallbackTrampoline, which finds
// the host's own callback and owner through it. The same triple gets the same record, so repeated
// registration does not add more. 0 means out of memory.
DWORD_PTR TraceCallbackOwner(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) {
  std::lock_guard<std::mutex> hold(gCallbackLock);
  try {
    if (gCallbacks == nullptr) gCallbacks = new std::vector<cHostCallback*>;
    for (cHostCallback* c : *gCallbacks)
      if (c->callback == callback && c->owner == owner && c->value == value) return reinterpret_cast<DWORD_PTR>(c);
    cHostCallback* c = new cHostCallback{callback, owner, value};
    gCallbacks->push_back(c);
    return reinterpret_cast<DWORD_PTR>(c);
  } catch (...) {
    return 0;
  }
}

// Passes on the value it is called with; the one stored in the record only tells registrations
// apart. It reads the record without gCallbackLock, which works because records are neither
// changed nor freed.
void WINAPI TraceCallbackTrampoline(DWORD_PTR owner, DWORD_PTR value) {
  const cHostCallback* c = reinterpret_cast<const cHostCallback*>(owner);
  if (c == nullptr || c->callback == nullptr) return;
  // What the host calls from its callback are outermost calls again. Run from a traced call at
  // depth 1, a drawing call would otherwise reach depth 2 and go unrecorded; reset to 0, it
  // reaches 1. Restoring keeps the outer destructor's decrement in step.
  const int depth = tCallDepth;
  tCallDepth = 0;
  c->callback(c->owner, value);
  tCallDepth = depth;
}

// ---- calls ----

cTraceCall::cTraceCall() { mActive = ++tCallDepth == 1 && gWriter != nullptr && gWriter->Running(); }

// Undoes the constructor's increment, which happens whether or not the call is recorded, so the
// count stays even.
cTraceCall::~cTraceCall() { --tCallDepth; }

namespace {

// Runs a description under the writer's lock; anything thrown (memory)
// stops the recording, never the call.
template <class F>
void Describe(F body) {
  // Needs a non-null gWriter, which an active cTraceCall implies. A body must not call anything
  // that comes back through this function, because the lock is not recursive.
  std::lock_guard<std::mutex> hold(gWriter->lock);
  // Asked again under the lock, as another thread may have ended the recording since the
  // constructor looked.
  if (!gWriter->Running()) return;
  try {
    body();
  } catch (...) {
    gWriter->Fail("out of memory");
  }
}

}  // namespace

void cTraceCall::Blit(cSurfaceImplementation* self, cSurfaceImplementation* other, const cTraceBlit& b) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    static const char* const kWords[] = {"blit",       "stretch",       "blitex",
                                         "blitbitmap", "stretchbitmap", "blitexbitmap"};
    // The bitmap forms are called on the destination and the others on the source, so self and
    // other swap roles here.
    const bool fromBitmap = b.form >= cTraceBlit::BlitFromBitmap;
    cSurfaceImplementation* source = fromBitmap ? other : self;
    cSurfaceImplementation* destination = fromBitmap ? self : other;
    unsigned sources = fromBitmap                     ? kUseBitmap
                       : b.form == cTraceBlit::BlitEx ? kUseTexture | kUseRenderTexture
                                                      : kDeviceSource;
    // Only the plain blit may also write to a texture or a host bitmap; the other forms need the
    // screen or a render texture.
    unsigned destinations = b.form == cTraceBlit::Blit ? kDrawnInto | kUseTexture | kUseBitmap : kDrawnInto;
    const bool rotated = b.form == cTraceBlit::BlitEx || b.form == cTraceBlit::BlitExFromBitmap;
    const bool stretch = b.form == cTraceBlit::Stretch || b.form == cTraceBlit::StretchFromBitmap;
    mWrite = true;
    mOperation = kWords[b.form];
    std::string sourceName, destinationName;
    bool named =
        gWriter->Name(source, sources, &sourceName) && gWriter->Name(destination, destinations, &destinationName);
    // Name may have filled in one side before the other failed, so both are described anew for the
    // comment.
    if (!named) {
      sourceName = gWriter->Describe(source);
      destinationName = gWriter->Describe(destination);
      mReplayable = false;
      mWhy = "a surface the language cannot use here";
    }
    std::string& l = mLine;
    l = mOperation + " " + sourceName + " " + destinationName + " ";
    if (rotated)
      l += FloatOf(b.x) + " " + FloatOf(b.y);
    else
      l += std::to_string(static_cast<int>(b.x)) + " " + std::to_string(static_cast<int>(b.y));
    if (stretch) l += " " + std::to_string(b.width) + " " + std::to_string(b.height);
    if (rotated) {
      l += " scale " + FloatOf(b.scaleX) + " " + FloatOf(b.scaleY) + " angle " + FloatOf(b.angle);
      POINT hot = b.hotSpot != nullptr ? *b.hotSpot : POINT{0, 0};
      l += " hotspot " + std::to_string(hot.x) + " " + std::to_string(hot.y);
    }
    l += " source " + std::to_string(b.sourceX) + " " + std::to_string(b.sourceY) + " " +
         std::to_string(b.sourceWidth) + " " + std::to_string(b.sourceHeight);
    // Mode, effect, parameter and flags are written only when they differ from 1, 0, 0 and 0,
    // which keeps ordinary lines short.
    if (b.mode != 1) {
      if (b.mode < 0) {
        mReplayable = false;
        mWhy = "a negative mode";
      }
      l += " mode " + std::to_string(b.mode);
    }
    // When the low twelve bits are 13, the parameter is the address of a shader object, so it is
    // declared and named instead of being written as a number.
    if ((b.effect & 0xFFF) == 13) {
      std::string shader;
      if (!gWriter->Shader(reinterpret_cast<cShaderObject*>(b.parameter), &shader)) {
        shader = Hex(static_cast<unsigned long long>(b.parameter));
        mReplayable = false;
        mWhy = "a shader object the language cannot declare";
      }
      l += " effect " + std::to_string(b.effect) + " shader " + shader;
    } else {
      if (b.effect != 0) l += " effect " + std::to_string(b.effect);
      long long p = static_cast<long long>(b.parameter);
      if (p != 0) {
        // Takes anything that fits 32 bits, signed or unsigned: both -1 and 4294967295 pass.
        if (p < -2147483648LL || p > 4294967295LL) {
          mReplayable = false;
          mWhy = "an effect parameter outside 32 bits";
        }
        l += " param " + std::to_string(p);
      }
    }
    if (b.flags != 0) l += " flags " + std::to_string(b.flags);
  });
}

void cTraceCall::Load(cSurfaceImplementation* self, cSurfaceImplementation* bitmap) {
  Describe([&] {
    // Before the range the line is still built but marked as carried, so Result keeps it for the
    // first recorded frame. After the range nothing is done. Naming the bitmap here also saves its
    // pixels as they are now.
    if (!gWriter->InRange() && !(mCarry = gWriter->Carrying())) return;
    mWrite = true;
    mSelf = self;
    mOperation = "LoadFromBitmap";
    std::string target, source;
    if (gWriter->Name(self, kUseTexture, &target) && gWriter->Name(bitmap, kUseBitmap, &source)) {
      mLine = "load " + target + " " + source;
    } else {
      mReplayable = false;
      mLine = "load " + gWriter->Describe(self) + " " + gWriter->Describe(bitmap);
      mWhy = "a surface the language cannot use here";
    }
  });
}

void cTraceCall::Mirror(cSurfaceImplementation* self, bool horizontal, int x, int y, int width, int height) {
  Describe([&] {
    if (!gWriter->InRange() && !(mCarry = gWriter->Carrying())) return;
    mWrite = true;
    mSelf = self;
    mOperation = horizontal ? "FlipHorizontal" : "FlipVertical";
    std::string target;
    if (!gWriter->Name(self, kUseTexture, &target)) {
      target = gWriter->Describe(self);
      mReplayable = false;
      mWhy = "only textures are mirrored by the language";
    }
    mLine = "mirror " + target + (horizontal ? " horizontal " : " vertical ") + std::to_string(x) + " " +
            std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height);
  });
}

void cTraceCall::Opaque(cSurfaceImplementation* self, int opaque) {
  Describe([&] {
    if (!gWriter->InRange() && !(mCarry = gWriter->Carrying())) return;
    mWrite = true;
    mSelf = self;
    mOperation = "SetOpaque";
    std::string target;
    // Render textures are allowed besides textures, and a value other than 0 or 1 leaves the call
    // as a comment.
    if (!gWriter->Name(self, kUseTexture | kUseRenderTexture, &target) || (opaque != 0 && opaque != 1)) {
      target = gWriter->Describe(self);
      mReplayable = false;
      mWhy = "the language sets 0 or 1 on textures";
    }
    mLine = "opaque " + target + " " + std::to_string(opaque);
  });
}

void cTraceCall::Fill(cSurfaceImplementation* self, int x, int y, int width, int height, COLORREF color) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    mWrite = true;
    mOperation = "Fill";
    std::string target;
    if (!gWriter->Name(self, kDrawnInto, &target)) {
      target = gWriter->Describe(self);
      mReplayable = false;
      mWhy = "the language fills the screen and render textures";
    }
    mLine = "fill " + target + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) +
            " " + std::to_string(height) + " " + ColorOf(color);
  });
}

void cTraceCall::Gradient(cSurfaceImplementation* self, int x, int y, int width, int height,
                          const COLORREF* colors) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    mWrite = true;
    mOperation = "FillGradient";
    std::string target;
    if (!gWriter->Name(self, kDrawnInto, &target) || colors == nullptr) {
      target = gWriter->Describe(self);
      mReplayable = false;
      mWhy = colors == nullptr ? "no colours" : "the language fills the screen and render textures";
    }
    mLine = "gradient " + target + " " + std::to_string(x) + " " + std::to_string(y) + " " +
            std::to_string(width) + " " + std::to_string(height);
    // Without colours the line ends after the rectangle; it is a comment by then, so the missing
    // values break no statement.
    if (colors != nullptr)
      for (int i = 0; i < 4; ++i) mLine += " " + ColorOf(colors[i]);
  });
}

void cTraceCall::Line(cSurfaceImplementation* self, int x1, int y1, int x2, int y2, COLORREF color) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    mWrite = true;
    mOperation = "DrawLine";
    std::string target;
    if (!gWriter->Name(self, kDrawnInto, &target)) {
      target = gWriter->Describe(self);
      mReplayable = false;
      mWhy = "the language draws lines on the screen and render textures";
    }
    mLine = "line " + target + " " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) +
            " " + std::to_string(y2) + " " + ColorOf(color);
  });
}

void cTraceCall::Text(cSurfaceImplementation* self, bool aligned, bool wide, const void* text, int count,
                      const RECT* rect, DWORD format, COLORREF color, HFONT font, DWORD effect, INT_PTR parameter,
                      int leftMargin, int rightMargin, int tabLength) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    mWrite = true;
    mOperation = std::string(aligned ? "DrawTextAligned" : "DrawTextFormatted") + (wide ? "W" : "A");
    std::string utf8;
    // The checks run in order and stop at the first failure, so mWhy names that one, and a font is
    // not declared for a text already refused.
    bool ok = text != nullptr && rect != nullptr;
    if (ok && wide) {
      const WCHAR* w = static_cast<const WCHAR*>(text);
      int n = count;
      // A negative count means the text ends at its NUL; otherwise exactly count characters are
      // taken, and a NUL among them makes Quote refuse.
      if (n < 0)
        for (n = 0; w[n] != 0;) ++n;
      ok = Utf8(w, n, &utf8);
    } else if (ok) {
      const char* a = static_cast<const char*>(text);
      // Narrow text keeps the host's bytes unconverted, whatever the variable's name suggests; the
      // word "wide" in the statement marks text that was converted.
      utf8 = count < 0 ? std::string(a) : std::string(a, static_cast<size_t>(count));
    }
    std::string quoted, target, fontName, note;
    if (ok && !Quote(utf8, &quoted)) ok = false;
    if (!ok) mWhy = "a text or rectangle the language cannot hold";
    if (ok && !gWriter->Name(self, kDrawnInto, &target)) {
      ok = false;
      mWhy = "the language draws text on the screen and render textures";
    }
    if (ok && !gWriter->Font(font, &fontName, &note)) {
      ok = false;
      mWhy = "a font the language cannot declare";
    }
    if (ok && ((effect & 0xFFF) == 13 || leftMargin != 0 || rightMargin != 0 || tabLength != 0)) {
      ok = false;
      mWhy = "margins, tabs or a shader object the text statement does not take";
    }
    if (!ok) {
      mReplayable = false;
      // Empty when the failure came before Name was asked; otherwise Name has already supplied it
      // for a known surface.
      if (target.empty()) target = gWriter->Describe(self);
      if (quoted.empty()) quoted = "(text)";
    }
    mLine = std::string(aligned ? "textaligned " : "text ") + target + " " + (fontName.empty() ? "?" : fontName);
    // The script takes a size, not the right and bottom edges: 10, 20, 110, 60 becomes "10 20 100
    // 40".
    if (rect != nullptr)
      mLine += " " + std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
               std::to_string(rect->right - rect->left) + " " + std::to_string(rect->bottom - rect->top);
    mLine += " " + ColorOf(color);
    if (format != 0) mLine += (aligned ? " align " : " format ") + std::to_string(format);
    if (!aligned && effect != 0) mLine += " effect " + std::to_string(effect);
    if (!aligned && parameter != 0) mLine += " param " + std::to_string(static_cast<long long>(parameter));
    if (wide) mLine += " wide";
    mLine += " " + quoted;
    // Joined as a second line so that it travels with the statement; Result splits it off again.
    if (!note.empty() && mReplayable) mLine += "\n# " + note;
  });
}

void cTraceCall::Flush(cSurfaceImplementation* self, int close) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    mWrite = true;
    mOperation = "FlushSpriteBatch";
    std::string target;
    // Only a flush of the main screen with close 0 has a statement; anything else is written as a
    // comment with its arguments.
    if (!gWriter->Name(self, kUseScreen, &target) || close != 0) {
      mReplayable = false;
      mWhy = "the language flushes the screen's batch with 0";
      mLine = "FlushSpriteBatch " + gWriter->Describe(self) + " " + std::to_string(close);
      return;
    }
    mLine = "flush";
  });
}

void cTraceCall::Release(cSurfaceImplementation* self) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    mWrite = true;
    mOperation = "ReleaseDeviceResources";
    std::string target;
    if (gWriter->Name(self, kUseRenderTexture, &target)) {
      mLine = "release " + target;
      return;
    }
    mReplayable = false;
    mLine = "ReleaseDeviceResources " + gWriter->Describe(self);
  });
}

void cTraceCall::BeginRendering(cSurfaceImplementation* self, int clear, COLORREF color) {
  Describe([&] {
    mSelf = self;
    mClear = clear;
    mColor = color;
    mOperation = "BeginRendering";
    std::string name;
    // Asked before InRange, because frames must be counted outside the range as well. The frame
    // itself starts in Result, once the answer is known.
    if (gWriter->Name(self, kUseScreen, &name)) {
      mSpecial = Special::FrameBegin;
      return;
    }
    if (!gWriter->InRange()) return;
    mWrite = true;
    if (gWriter->Name(self, kUseRenderTexture, &name)) {
      mSpecial = Special::RenderBegin;
      // The clear colour keeps its high byte through ArgbOf; without a clear no colour is written.
      mLine = "render " + name + (clear ? " clear " + ArgbOf(color) : "");
      return;
    }
    mReplayable = false;
    mLine = "BeginRendering " + gWriter->Describe(self) + " " + std::to_string(clear) + " " + ColorOf(color);
  });
}

void cTraceCall::EndRendering(cSurfaceImplementation* self) {
  Describe([&] {
    mSelf = self;
    mOperation = "EndRendering";
    std::string name;
    // Leaves mWrite and mSpecial untouched, so Result writes nothing for the screen.
    if (gWriter->Name(self, kUseScreen, &name)) return;  // the frame statement ends it
    if (!gWriter->InRange()) return;
    mWrite = true;
    mReplayable = false;
    // The line is prepared as a comment in case it is needed: Result drops it when RenderEnds
    // finds the matching block and writes "end" instead.
    mSpecial = Special::RenderEnd;
    mLine = "EndRendering " + gWriter->Describe(self);
  });
}

void cTraceCall::Flip(cSurfaceImplementation* self) {
  Describe([&] {
    mSelf = self;
    mOperation = "Flip";
    std::string name;
    // Like the begin, the flip is noted outside the range too, or the frame index would stand
    // still and the range would never start.
    if (gWriter->Name(self, kUseScreen, &name)) {
      mSpecial = Special::FrameFlip;
      return;
    }
    if (!gWriter->InRange()) return;
    mWrite = true;
    mReplayable = false;
    mLine = "Flip " + gWriter->Describe(self);
  });
}

// For operations that have no statement: the line is a comment whatever the call answers.
void cTraceCall::Comment(cSurfaceImplementation* self, const char* operation, const std::string& arguments) {
  Describe([&] {
    if (!gWriter->InRange()) return;
    mWrite = true;
    mReplayable = false;
    mOperation = operation;
    mLine = std::string(operation) + " " + gWriter->Describe(self) + (arguments.empty() ? "" : " " + arguments);
  });
}

// Gives a name for use in another call's arguments. It takes the writer's lock itself, so it must
// not be used inside a Describe body. The default remains when the recording has stopped.
std::string cTraceCall::Shader(cShaderObject* shader) {
  std::string name = "shader-object";
  Describe([&] {
    if (!gWriter->Shader(shader, &name)) name = shader == nullptr ? "null" : "shader-object";
  });
  return name;
}

// Finishes a description once the real call has answered, and passes the answer through unchanged.
// Lines therefore enter the frame in the order calls finish, not the order they begin. The returns
// inside the body leave only the lambda.
int cTraceCall::Result(int result) {
  if (!mActive) return result;
  Describe([&] {
    switch (mSpecial) {
      case Special::FrameBegin:
        if (result != 0) {
          gWriter->FrameBegun(mClear, mColor);
        } else if (gWriter->InRange()) {
          gWriter->Add("# BeginRendering screen " + std::to_string(mClear) + " " + ColorOf(mColor) +
                       " answered 0");
        }
        return;
      case Special::FrameFlip: gWriter->Flipped(result); return;
      case Special::RenderBegin:
        if (result != 0) {
          gWriter->RenderBegun(mSelf, mLine);
          return;
        }
        // A render block that did not open must not be pushed, or later lines would be nested in
        // it; the call becomes a comment with its answer.
        mReplayable = false;
        break;
      case Special::RenderEnd:
        if (gWriter->RenderEnds(mSelf)) return;
        break;
      case Special::None: break;
    }
    if (!mWrite) return;
    if (mCarry) {
      // Only a load drops the texture's earlier lines. Calls that cannot be replayed are not
      // carried.
      if (mReplayable) gWriter->Carry(mSelf, mLine, mOperation == "LoadFromBitmap");
      return;
    }
    if (mReplayable) {
      // Quote escapes newlines, so a raw one in a replayable line can only be the start of Text's
      // note. Adding the two parts separately gives each its own indent.
      size_t note = mLine.find("\n# ");
      gWriter->Add(note == std::string::npos ? mLine : mLine.substr(0, note));
      if (note != std::string::npos) gWriter->Add(mLine.substr(note + 1));
      // The statement is still replayed; the comment tells the reader that the host got 0 for it.
      if (result == 0) gWriter->Add("# " + mOperation + " answered " + std::to_string(result));
    } else {
      gWriter->Add("# " + mLine + " -> " + std::to_string(result) + (mWhy.empty() ? "" : " (" + mWhy + ")"));
    }
  });
  return result;
}

// The counterpart of Result for calls without an answer. It does not look at mSpecial, so frame
// begins, flips and render blocks take effect only through Result, and a carried load must end
// there too.
void cTraceCall::Done() {
  if (!mActive) return;
  Describe([&] {
    if (!mWrite) return;
    if (mCarry) {
      if (mReplayable) gWriter->Carry(mSelf, mLine, false);
      return;
    }
    if (mReplayable)
      gWriter->Add(mLine);
    else
      gWriter->Add("# " + mLine + (mWhy.empty() ? "" : " (" + mWhy + ")"));
  });
}
