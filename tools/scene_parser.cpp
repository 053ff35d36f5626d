// The scene-script parser: one statement a line, blocks closed by `end`,
// every error named with its line before anything is drawn.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "tessel/blit.h"
#include "file_io.h"
#include "pixel_font.h"
#include "png_file.h"
#include "scene.h"

namespace tools {

// Turns a script's text into a Scene or stops at the first error. ParseScene clears the results
// and runs Parser, which splits the text into lines and tokens and finds each statement's first
// word in one keyword table; the handler found there adds a declaration to the Scene or fills a
// Command. Blocks recurse through ParseBlock and share the line cursor, the name table and the
// skip depth, so a name must be declared above its use. A handler that fails records the error
// through Fail and returns false, which its callers pass on at once.
int Number::IntAt(int repeat, int repeats) const { return static_cast<int>(std::lround(At(repeat, repeats))); }

// Gives null when no surface has the name, which includes names declared in a skipped 'when' part,
// as Declare does not store those. The pointer goes into the vector and is lost when a surface is
// added.
const SurfaceDecl* Scene::FindSurface(const std::string& name) const {
  for (const SurfaceDecl& s : surfaces)
    if (s.name == name) return &s;
  return nullptr;
}

int Scene::FrameCount() const {
  int n = 0;
  // A 'between' block adds nothing: a frame with repeat 10, a 'between' and a plain frame make 11.
  for (const Frame& f : frames) n += f.cycle ? f.repeats : 0;
  return n;
}

std::string ParseError::Text(const std::string& path) const {
  return line > 0 ? path + ":" + std::to_string(line) + ": " + message : path + ": " + message;
}

std::vector<std::string> MissingCapabilities(const Scene& scene) {
  std::vector<std::string> missing;
  // Keeps the order of the script, and a name required twice is listed twice.
  for (const std::string& name : scene.needs) {
    const Capability* c = FindCapability(name);
    if (c != nullptr && !c->available) missing.push_back(name);
  }
  return missing;
}

namespace {

// The text has its quotes removed and its escapes resolved, so the flag is what still tells a
// quoted text from a bare word or number.
struct Token {
  std::string text;
  bool quoted = false;
};

// The type of the module's argument a number of the script becomes.
// Wide: a whole number that its statement checks against its own range.
enum class Arg { Int, Float, Wide };

// What a name stands for while parsing, including names declared inside
// blocks that are checked but not played.
struct NameInfo {
  SurfaceKind kind = SurfaceKind::Bitmap;
  // Decides whether the other fields mean something: for shaders and fonts the kind and the size
  // keep their defaults.
  enum { Surface, Shader, Font } what = Surface;
  // The size is kept here, not only in the Scene, so that a texture made from a bitmap, or a
  // blit's default source rectangle, can be checked in skipped parts too.
  int width = 0;
  int height = 0;
  // False for a name from a skipped part: it still takes up the name and serves other skipped
  // statements, but played ones may not use it.
  bool live = true;
};

const char* KindName(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::Screen: return "the screen";
    case SurfaceKind::Bitmap: return "a bitmap";
    case SurfaceKind::ManagedTexture: return "a managed texture";
    case SurfaceKind::UnmanagedTexture: return "an unmanaged texture";
    case SurfaceKind::RenderTexture: return "a render texture";
  }
  return "";
}

// Surface kinds an argument accepts, as a bit set.
enum : unsigned {
  // Bit n stands for the kind with enum value n: the screen is 1, a bitmap 2, the two texture
  // kinds 4 and 8, a render texture 16. So kDrawnInto is 17 and kDeviceSource 29. Reordering
  // SurfaceKind keeps this right, as the bits are derived from it.
  kScreen = 1u << static_cast<int>(SurfaceKind::Screen),
  kBitmap = 1u << static_cast<int>(SurfaceKind::Bitmap),
  kTexture =
      1u << static_cast<int>(SurfaceKind::ManagedTexture) | 1u << static_cast<int>(SurfaceKind::UnmanagedTexture),
  kRenderTexture = 1u << static_cast<int>(SurfaceKind::RenderTexture),
  kDrawnInto = kScreen | kRenderTexture,
  kDeviceSource = kScreen | kTexture | kRenderTexture,
};

struct EffectName {
  const char* name;
  uint32_t number;
};
// Names that 'effect' takes in place of a number. Choosing "shader" here sets only the effect
// number; BlitArguments still asks for the 'shader NAME' option that supplies the object.
const EffectName kEffectNames[] = {
    {"copy", kTesselEffectCopy},     {"semi", kTesselEffectSemiTransparent}, {"invert", kTesselEffectInvert},
    {"add", kTesselEffectAdditive},  {"mono", kTesselEffectMonochrome},      {"sub", kTesselEffectSubtractive},
    {"shader", kTesselEffectShader},
};

class Parser {
 public:
  // The scene and the error belong to the caller and are filled in place, so both must outlive the
  // parser.
  Parser(const std::string& path, Scene* scene, ParseError* error) : mPath(path), mScene(scene), mError(error) {}

  bool Run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // getline removes only the line feed; without this, a file with Windows line ends would
      // carry a carriage return in the last token of each line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      mLines.push_back(line);
    }
    mScene->path = mPath;
    if (!ParseTopLevel()) return false;
    // Width 0 means no screen was declared, since ScreenStatement takes nothing below 1.
    if (mScene->width == 0) return Fail(0, "the scene has no 'screen WIDTH HEIGHT' line");
    // 'between' blocks do not count, so a scene made of them alone is refused.
    if (mScene->FrameCount() == 0) return Fail(0, "the scene has no frame");
    return true;
  }

 private:
  // ---- lines and tokens ----

  bool Fail(int line, const std::string& message) {
    // Returns false so that a caller can write "return Fail(...)". The message must not be empty:
    // ParseTopLevel and ParseBlockBody tell an error from the end of the file by it.
    mError->line = line;
    mError->message = message;
    return false;
  }

  // The next statement's tokens; false at the end of the file. Blank lines
  // and lines starting with '#' are skipped.
  bool NextStatement(std::vector<Token>* tokens, int* lineNumber) {
    while (mNext < mLines.size()) {
      // The cursor moves on before the line number is taken from it, so the first line is number
      // 1.
      const std::string& line = mLines[mNext++];
      *lineNumber = static_cast<int>(mNext);
      size_t first = line.find_first_not_of(" \t");
      // A '#' starts a comment only as the first character after the blanks; further along the
      // line it begins a colour.
      if (first == std::string::npos || line[first] == '#') continue;
      // False here looks like the end of the file to the caller, which has to look at the error
      // message to tell them apart.
      if (!Tokenize(line, *lineNumber, tokens)) return false;
      return true;
    }
    return false;
  }

  // Splits at blanks and tabs, with quoted text as one token: label "two words" #FF0000 gives
  // three. A quote opens a text only at the start of a token; inside a bare word it is an ordinary
  // character. An empty pair of quotes still makes a token.
  bool Tokenize(const std::string& line, int lineNumber, std::vector<Token>* tokens) {
    tokens->clear();
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == ' ' || line[i] == '\t') {
        ++i;
        continue;
      }
      Token t;
      if (line[i] == '"') {
        t.quoted = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char c = line[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          if (c == '\\' && i < line.size()) {
            char e = line[i++];
            c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
          }
          t.text += c;
        }
        // A quoted text cannot run on to the next line, as each line is split on its own.
        if (!closed) return Fail(lineNumber, "a quoted text is not closed");
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text += line[i++];
      }
      tokens->push_back(t);
    }
    return true;
  }

  // ---- values ----

  // Decimal ([-+]digits[.digits][e[-+]digits]) or hexadecimal ([-]0xDIGITS);
  // no spaces, no "inf" or "nan", no hexadecimal fractions.
  static bool PlainNumber(const std::string& s, double* value) {
    size_t i = 0, n = s.size();
    bool negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // At least one digit must follow the prefix. A bare "0x" falls through to the decimal part,
    // which reads the 0 and then refuses the leftover x.
    if (n - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      if (s[0] == '+' || s.find_first_not_of("0123456789abcdefABCDEF", i + 2) != std::string::npos) return false;
      errno = 0;
      unsigned long long v = strtoull(s.c_str() + i + 2, nullptr, 16);
      // strtoull reports a value of more than 64 bits only through errno.
      if (errno != 0) return false;
      *value = negative ? -static_cast<double>(v) : static_cast<double>(v);
      return true;
    }
    size_t digits = 0;
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < n && s[i] == '.') {
      ++i;
      while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    // Digits may stand on either side of the point: ".5" and "5." are numbers, "." is not.
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
      size_t exponent = 0;
      while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exponent;
      if (exponent == 0) return false;
    }
    // Something is left over, as in "12px", so the text is not a number.
    if (i != n) return false;
    // Whole numbers are read digit by digit: the C library's strtod may
    // round them once a Direct3D device has put the x87 unit into single
    // precision (the Windows build, after CreateDevice).
    if (s.find_first_of(".eE") == std::string::npos && digits <= 18) {
      // Eighteen digits stay below 10^18, which a long long holds, so the sum cannot overflow.
      // Longer whole numbers go to strtod.
      long long whole = 0;
      for (size_t k = s[0] == '-' || s[0] == '+' ? 1 : 0; k < n; ++k) whole = whole * 10 + (s[k] - '0');
      *value = static_cast<double>(negative ? -whole : whole);
      return true;
    }
    *value = strtod(s.c_str(), nullptr);
    // Refuses a number too large for a double, such as 1e999, which strtod turns into infinity.
    return std::isfinite(*value);
  }

  // Whether a value fits the operation's argument: an int (after rounding)
  // or a float.
  static bool Fits(double v, Arg type) {
    if (type == Arg::Float) return std::fabs(v) <= static_cast<double>(FLT_MAX);
    // Up to 2^53 a double holds each whole number exactly, so GetInt can compare and convert
    // without a rounding error.
    if (type == Arg::Wide) return std::fabs(v) <= 9007199254740992.0;
    // Rounded first, as IntAt rounds when the scene plays: 2147483647.4 still fits an int,
    // 2147483647.5 does not.
    double rounded = std::round(v);
    return rounded >= static_cast<double>(INT_MIN) && rounded <= static_cast<double>(INT_MAX);
  }

  // Reads a plain number or a range into n. An index past the last token is reported as a missing
  // value, so callers need not test the token count before each argument. A quoted number is
  // refused.
  bool GetNumber(const std::vector<Token>& t, size_t i, int line, const char* what, Number* n,
                 bool allowRange = true, Arg type = Arg::Int) {
    if (i >= t.size() || t[i].quoted) return Fail(line, std::string("expected ") + what);
    const std::string& s = t[i].text;
    // "0..100" becomes from 0 and to 100; over five repeats Number::At then gives 0, 25, 50, 75
    // and 100.
    size_t dots = s.find("..");
    if (dots != std::string::npos && dots > 0) {
      // Declarations have no repeats to spread a range over, and GetInt forbids one even inside a
      // frame because it returns a single value.
      if (!allowRange || !mInFrame)
        return Fail(line, std::string(what) + ": a range 'from..to' belongs only to a frame's commands");
      if (!PlainNumber(s.substr(0, dots), &n->from) || !PlainNumber(s.substr(dots + 2), &n->to))
        return Fail(line, std::string(what) + ": '" + s + "' is not a range of numbers");
    } else {
      if (!PlainNumber(s, &n->from)) return Fail(line, std::string(what) + ": '" + s + "' is not a number");
      n->to = n->from;
    }
    // Testing both ends is enough, since the values of a linear range lie between them.
    if (!Fits(n->from, type) || !Fits(n->to, type))
      return Fail(line, std::string(what) + ": '" + s + "' is outside the range of " +
                            (type == Arg::Int     ? "an int (-2147483648 to 2147483647)"
                             : type == Arg::Float ? "a float"
                                                  : "an exact number"));
    return true;
  }
  bool GetFloat(const std::vector<Token>& t, size_t i, int line, const char* what, Number* n) {
    return GetNumber(t, i, line, what, n, true, Arg::Float);
  }

  bool GetInt(const std::vector<Token>& t, size_t i, int line, const char* what, long long lo, long long hi,
              long long* out) {
    Number n;
    // Read as Wide, not Int, because some callers accept values above an int, such as 4294967295
    // for flags; the caller's own limits decide below.
    if (!GetNumber(t, i, line, what, &n, false, Arg::Wide)) return false;
    // The value counts, not the spelling: "16.0" and "1e2" are whole numbers, "1.5" is not.
    if (n.from != std::floor(n.from) || n.from < lo || n.from > hi)
      return Fail(line, std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                            std::to_string(hi) + ", not '" + t[i].text + "'");
    *out = static_cast<long long>(n.from);
    return true;
  }

  // #RRGGBB (opaque) or #AARRGGBB, as ARGB.
  bool GetColor(const std::vector<Token>& t, size_t i, int line, const char* what, uint32_t* color) {
    if (i >= t.size()) return Fail(line, std::string("expected ") + what + " (#RRGGBB or #AARRGGBB)");
    const std::string& s = t[i].text;
    bool hex =
        s.size() >= 2 && s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    // Seven characters are the sign and six digits, nine the sign and eight. #FF8000 becomes
    // 0xFFFF8000 and #80FF8000 stays 0x80FF8000.
    if (t[i].quoted || !hex || (s.size() != 7 && s.size() != 9))
      return Fail(line, std::string(what) + ": '" + s + "' is not a colour (#RRGGBB or #AARRGGBB)");
    uint32_t v = static_cast<uint32_t>(strtoul(s.c_str() + 1, nullptr, 16));
    *color = s.size() == 7 ? 0xFF000000u | v : v;
    return true;
  }

  bool GetName(const std::vector<Token>& t, size_t i, int line, const char* what, std::string* name) {
    if (i >= t.size() || t[i].quoted) return Fail(line, std::string("expected ") + what);
    *name = t[i].text;
    return true;
  }

  // Surfaces, shaders and fonts share one name space, and names from skipped parts count too, so
  // both parts of a 'when' cannot declare the same name. A leading digit is refused because
  // TextureStatement tells a size from a bitmap's name by it.
  bool NewName(const std::string& name, int line, const NameInfo& info) {
    if (name.empty() || name.find_first_of("#\"") != std::string::npos ||
        isdigit(static_cast<unsigned char>(name[0])))
      return Fail(line, "'" + name + "' cannot be a name");
    if (mNames.count(name)) return Fail(line, "'" + name + "' is already declared");
    NameInfo copy = info;
    // Set here from the current block, whatever the caller put into info.
    copy.live = !Skipping();
    mNames[name] = copy;
    return true;
  }

  // A surface name of one of the accepted kinds.
  bool UseSurface(const std::vector<Token>& t, size_t i, int line, const char* role, unsigned accepted,
                  std::string* name, const NameInfo** info = nullptr) {
    if (!GetName(t, i, line, role, name)) return false;
    // One search covers the kinds of names; a shader or font of this name is answered as if no
    // surface had it.
    auto found = mNames.find(*name);
    if (found == mNames.end() || found->second.what != NameInfo::Surface)
      return Fail(line, std::string(role) + ": no surface is named '" + *name + "'");
    // The shift binds tighter than the &, so this tests the bit of the surface's kind. A bitmap is
    // bit 2, which kDrawnInto (17) lacks, so it is refused as a drawing target.
    if (!(accepted & 1u << static_cast<int>(found->second.kind)))
      return Fail(line, std::string(role) + ": '" + *name + "' is " + KindName(found->second.kind) +
                            ", which cannot be used here");
    // A skipped statement may use a skipped name, which lets the unplayed part of a scene be
    // checked in full.
    if (!found->second.live && !Skipping())
      return Fail(line, "'" + *name + "' is declared inside a 'when' block that is not played");
    // Points into the map, whose entries stay in place when more names are added.
    if (info) *info = &found->second;
    return true;
  }

  // ---- capabilities ----

  bool Skipping() const { return mSkipDepth > 0; }

  // True when the statement may stand: the module has the capability, the part is skipped, or the
  // scene has required it.
  bool Needs(const char* capability, int line, const std::string& what) {
    const Capability* c = FindCapability(capability);
    if (c == nullptr || c->available || Skipping()) return true;
    // The list is filled as lines are read, so a 'requires' line has to stand above the first
    // statement that relies on it.
    for (const std::string& n : mScene->needs)
      if (n == capability) return true;
    return Fail(line, what + " needs " + c->what + ", which the module does not have yet; put it inside 'when " +
                          capability + "' ... 'end' or mark the scene 'requires " + capability + "'");
  }

  // ---- statements ----

  bool ParseTopLevel() {
    std::vector<Token> t;
    int line = 0;
    while (NextStatement(&t, &line)) {
      if (!Statement(t, line, nullptr)) return false;
    }
    // NextStatement also returns false for a line it could not split, and then the message is set.
    return mError->message.empty();
  }

  // Every word a statement can start with, where it may stand and what
  // parses it: one table for parsing and for the messages about misplaced
  // or malformed statements.
  enum class Place { Outside, Inside, Anywhere, Closing };
  // The signatures differ by what a handler produces. A declaration writes to the Scene itself, a
  // drawing word fills one Command that Statement appends, and a block gets the whole list because
  // it may add many commands or none.
  typedef bool (Parser::*Declaration)(const std::vector<Token>& t, int line);
  typedef bool (Parser::*Drawing)(const std::vector<Token>& t, int line, Command* c);
  typedef bool (Parser::*Block)(const std::vector<Token>& t, int line, std::vector<Command>* commands);
  struct Keyword {
    const char* word;
    Place place;
    const char* usage;
    Declaration declare = nullptr;  // exactly one of these three, none for
    Drawing draw = nullptr;         // the words that close blocks
    Block block = nullptr;
    // Set before the handler runs; BlitCommand, BitmapBlitCommand, FillCommand and TextCommand
    // each serve several words and branch on it.
    Op op = Op::Blit;                 // what a drawing word makes
    const char* misplaced = nullptr;  // the message where it does not belong, if not the usual one
  };

  static const std::vector<Keyword>& Keywords() {
    typedef Parser P;
    // Built on the first call and kept. A new statement needs a row here and its handler;
    // Statement and Usage pick it up from the table.
    static const std::vector<Keyword> table = {
        // word            place            usage
        {"screen", Place::Outside, "screen WIDTH HEIGHT", &P::ScreenStatement},
        {"tolerance", Place::Outside, "tolerance CHANNEL [allow PIXELS]", &P::ToleranceStatement},
        {"requires", Place::Outside, "requires CAPABILITY...", &P::RequiresStatement},
        {"bitmap", Place::Outside,
         "bitmap NAME DEPTH [alpha] solid|gradient|checker|ramp|sprite|blank|png|label ARGUMENTS [key #COLOR]",
         &P::BitmapStatement},
        {"texture", Place::Outside, "texture NAME managed|unmanaged BITMAP|WIDTH HEIGHT [opaque]",
         &P::TextureStatement},
        {"rendertexture", Place::Outside, "rendertexture NAME WIDTH HEIGHT", &P::RenderTextureStatement},
        {"shader", Place::Outside, "shader NAME FILE", &P::ShaderStatement},
        {"param", Place::Outside, "param SHADER NAME int|float|color|image VALUE", &P::ParamStatement},
        {"coefficient", Place::Outside, "coefficient SHADER #AARRGGBB", &P::CoefficientStatement},
        {"font", Place::Outside, "font NAME \"FACE\" SIZE [bold] [italic]", &P::FontStatement},
        {"frame", Place::Outside, "frame [clear #AARRGGBB] [repeat N]", &P::FrameStatement, nullptr, nullptr,
         Op::Blit, "frames do not nest: close the frame above with 'end' first"},
        {"between", Place::Outside, "between", &P::BetweenStatement, nullptr, nullptr, Op::Blit,
         "'between' stands outside the frames: close the frame above with 'end' first"},
        {"when", Place::Anywhere, "when CAPABILITY", nullptr, nullptr, &P::WhenBlock},
        {"end", Place::Closing, "end"},
        {"otherwise", Place::Closing, "otherwise", nullptr, nullptr, nullptr, Op::Blit,
         "'otherwise' belongs only to a 'when' block"},
        {"blit", Place::Inside, "blit SOURCE DEST X Y [OPTIONS]", nullptr, &P::BlitCommand, nullptr, Op::Blit},
        {"stretch", Place::Inside, "stretch SOURCE TARGET X Y W H [OPTIONS]", nullptr, &P::BlitCommand, nullptr,
         Op::Stretch},
        {"blitex", Place::Inside,
         "blitex SOURCE TARGET X Y [scale SX SY] [angle DEGREES] [hotspot HX HY] [OPTIONS]", nullptr,
         &P::BlitCommand, nullptr, Op::BlitEx},
        {"blitbitmap", Place::Inside, "blitbitmap BITMAP TARGET X Y [OPTIONS]", nullptr, &P::BitmapBlitCommand,
         nullptr, Op::BlitFromBitmap},
        {"stretchbitmap", Place::Inside, "stretchbitmap BITMAP TARGET X Y W H [OPTIONS]", nullptr,
         &P::BitmapBlitCommand, nullptr, Op::StretchFromBitmap},
        {"blitexbitmap", Place::Inside,
         "blitexbitmap BITMAP TARGET X Y [scale SX SY] [angle DEGREES] [hotspot HX HY] [OPTIONS]", nullptr,
         &P::BitmapBlitCommand, nullptr, Op::BlitExFromBitmap},
        {"load", Place::Inside, "load TEXTURE BITMAP", nullptr, &P::LoadCommand, nullptr, Op::Load},
        {"mirror", Place::Inside, "mirror TEXTURE horizontal|vertical X Y WIDTH HEIGHT", nullptr,
         &P::MirrorCommand, nullptr, Op::MirrorHorizontal},
        {"opaque", Place::Inside, "opaque SURFACE 0|1", nullptr, &P::OpaqueCommand, nullptr, Op::SetOpaque},
        {"render", Place::Inside, "render RENDERTEXTURE [clear #AARRGGBB]", nullptr, &P::RenderCommand, nullptr,
         Op::Render},
        {"fill", Place::Inside, "fill TARGET X Y WIDTH HEIGHT #RRGGBB", nullptr, &P::FillCommand, nullptr,
         Op::Fill},
        {"gradient", Place::Inside, "gradient TARGET X Y WIDTH HEIGHT #TOPLEFT #TOPRIGHT #BOTTOMRIGHT #BOTTOMLEFT",
         nullptr, &P::FillCommand, nullptr, Op::Gradient},
        {"line", Place::Inside, "line TARGET X1 Y1 X2 Y2 #RRGGBB", nullptr, &P::LineCommand, nullptr, Op::Line},
        {"text", Place::Inside,
         "text TARGET FONT X Y WIDTH HEIGHT #RRGGBB [format N] [effect E] [param P] [wide] \"TEXT\"", nullptr,
         &P::TextCommand, nullptr, Op::Text},
        {"textaligned", Place::Inside,
         "textaligned TARGET FONT X Y WIDTH HEIGHT #RRGGBB [align N] [wide] \"TEXT\"", nullptr, &P::TextCommand,
         nullptr, Op::TextAligned},
        {"flush", Place::Inside, "flush", nullptr, &P::FlushCommand, nullptr, Op::Flush},
        {"release", Place::Inside, "release RENDERTEXTURE", nullptr, &P::ReleaseCommand, nullptr, Op::Release},
    };
    return table;
  }

  static const Keyword* FindKeyword(const std::string& word) {
    for (const Keyword& k : Keywords())
      if (word == k.word) return &k;
    return nullptr;
  }

  // "usage: ..." for the statement `t` starts.
  bool Usage(const std::vector<Token>& t, int line) {
    const Keyword* k = FindKeyword(t[0].text);
    return Fail(line, std::string("usage: ") + (k ? k->usage : t[0].text.c_str()));
  }

  // One statement, at the top level (`commands` null) or inside a frame.
  bool Statement(const std::vector<Token>& t, int line, std::vector<Command>* commands) {
    // There is at least one token, because NextStatement passes over blank lines.
    const std::string& word = t[0].text;
    const bool inside = commands != nullptr;
    const Keyword* k = FindKeyword(word);
    if (k == nullptr) return Fail(line, (inside ? "unknown command '" : "unknown statement '") + word + "'");
    switch (k->place) {
      case Place::Closing:
        // ParseBlockBody takes the closing words it expects before they get here, so one that
        // arrives closes nothing.
        return Fail(line, k->misplaced ? k->misplaced : "'" + word + "' without a block to close");
      case Place::Outside:
        if (inside)
          return Fail(line,
                      k->misplaced ? k->misplaced : "'" + word + "' declares, so it belongs outside the frames");
        return (this->*k->declare)(t, line);
      case Place::Inside:
        if (!inside) return Fail(line, "'" + word + "' draws, so it belongs inside a 'frame' ... 'end' block");
        break;
      // The list goes on as it is, null at the top level, so a 'when' there holds declarations or
      // frames and one in a frame holds drawing commands.
      case Place::Anywhere: return (this->*k->block)(t, line, commands);
    }
    Command c;
    c.line = line;
    c.op = k->op;
    if (!(this->*k->draw)(t, line, &c)) return false;
    // Added only after the handler has succeeded, so a 'render' block enters the list with its
    // body complete.
    commands->push_back(std::move(c));
    return true;
  }

  bool ExpectCount(const std::vector<Token>& t, int line, size_t count) {
    // The count includes the statement's own word: 'screen 640 480' has 3.
    return t.size() == count || Usage(t, line);
  }

  bool ScreenStatement(const std::vector<Token>& t, int line) {
    if (!ExpectCount(t, line, 3)) return false;
    if (mScene->width != 0) return Fail(line, "the screen is already declared");
    // Declare is not used below, so the skipped case has to be refused here.
    if (Skipping()) return Fail(line, "the screen cannot be declared inside a 'when' block");
    long long w, h;
    if (!GetInt(t, 1, line, "screen width", 1, kMaxSurfaceSide, &w) ||
        !GetInt(t, 2, line, "screen height", 1, kMaxSurfaceSide, &h))
      return false;
    if (!CountPixels(w, h, line)) return false;
    mScene->width = static_cast<int>(w);
    mScene->height = static_cast<int>(h);
    SurfaceDecl s;
    s.name = "screen";
    s.kind = SurfaceKind::Screen;
    s.line = line;
    s.width = mScene->width;
    s.height = mScene->height;
    // Put at the front because Scene promises the screen first, while bitmaps may be declared
    // above it in the script.
    mScene->surfaces.insert(mScene->surfaces.begin(), s);
    NameInfo info;
    info.kind = SurfaceKind::Screen;
    info.width = s.width;
    info.height = s.height;
    mNames["screen"] = info;
    return true;
  }

  bool ToleranceStatement(const std::vector<Token>& t, int line) {
    if (t.size() != 2 && !(t.size() == 4 && t[2].text == "allow")) return Usage(t, line);
    long long channel, allowed = 0;
    if (!GetInt(t, 1, line, "channel tolerance", 0, 255, &channel)) return false;
    // Without 'allow' the count stays 0, so no pixel may differ by more than the channel
    // tolerance.
    if (t.size() == 4 && !GetInt(t, 3, line, "allowed pixels", 0, 1LL << 30, &allowed)) return false;
    mScene->tolerance = static_cast<int>(channel);
    mScene->allowed = allowed;
    return true;
  }

  bool RequiresStatement(const std::vector<Token>& t, int line) {
    if (t.size() < 2) return Usage(t, line);
    for (size_t i = 1; i < t.size(); ++i) {
      // Only known names get into the list, so later lookups of a required capability find an
      // entry.
      if (FindCapability(t[i].text) == nullptr)
        return Fail(line, "unknown capability '" + t[i].text + "'" + CapabilityList());
      mScene->needs.push_back(t[i].text);
    }
    return true;
  }

  static std::string CapabilityList() {
    std::string s = " (known:";
    for (const Capability& c : Capabilities()) s += std::string(" ") + c.name;
    return s + ")";
  }

  // The index i walks the tokens: each kind takes its own arguments, then an optional 'key', and
  // nothing may be left. Pictures and labels get their size only after that, and Declare comes
  // last because it counts the pixels.
  bool BitmapStatement(const std::vector<Token>& t, int line) {
    SurfaceDecl s;
    s.line = line;
    s.kind = SurfaceKind::Bitmap;
    if (t.size() < 4) return Usage(t, line);
    s.name = t[1].text;
    long long depth;
    if (!GetInt(t, 2, line, "bitmap depth", 0, 32, &depth)) return false;
    // GetInt has only narrowed the depth to 0 to 32; the four valid depths are picked out here.
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
      return Fail(line, "bitmap depth must be 15, 16, 24 or 32, not " + std::to_string(depth));
    s.depth = static_cast<int>(depth);
    size_t i = 3;
    if (t[i].text == "alpha") {
      s.alphaPlane = true;
      ++i;
    }
    if (i >= t.size()) return Usage(t, line);
    const std::string kind = t[i++].text;
    // Reads the two sizes at i and moves past them, for the kinds that state their size.
    auto size = [&]() {
      long long w, h;
      if (!GetInt(t, i, line, "bitmap width", 1, kMaxSurfaceSide, &w) ||
          !GetInt(t, i + 1, line, "bitmap height", 1, kMaxSurfaceSide, &h))
        return false;
      s.width = static_cast<int>(w);
      s.height = static_cast<int>(h);
      i += 2;
      return true;
    };
    if (kind == "blank") {
      s.fill = BitmapFill::Blank;
      if (!size()) return false;
    } else if (kind == "solid") {
      s.fill = BitmapFill::Solid;
      if (!size() || !GetColor(t, i++, line, "colour", &s.colors[0])) return false;
    } else if (kind == "gradient") {
      s.fill = BitmapFill::Gradient;
      if (!size() || !GetColor(t, i, line, "first colour", &s.colors[0]) ||
          !GetColor(t, i + 1, line, "last colour", &s.colors[1]))
        return false;
      i += 2;
      // The direction may be left out; the gradient is then horizontal.
      if (i < t.size() && (t[i].text == "horizontal" || t[i].text == "vertical"))
        s.vertical = t[i++].text == "vertical";
    } else if (kind == "checker") {
      s.fill = BitmapFill::Checker;
      long long cell;
      if (!size() || !GetInt(t, i, line, "checker cell", 1, kMaxSurfaceSide, &cell) ||
          !GetColor(t, i + 1, line, "first colour", &s.colors[0]) ||
          !GetColor(t, i + 2, line, "second colour", &s.colors[1]))
        return false;
      s.cell = static_cast<int>(cell);
      i += 3;
    } else if (kind == "ramp") {
      s.fill = BitmapFill::AlphaRamp;
      // A ramp has an alpha plane whether or not the word 'alpha' was written; a label is treated
      // the same way.
      s.alphaPlane = true;
      if (!size() || !GetColor(t, i++, line, "colour", &s.colors[0])) return false;
    } else if (kind == "sprite") {
      s.fill = BitmapFill::Sprite;
      if (!size() || !GetColor(t, i, line, "sprite colour", &s.colors[0]) ||
          !GetColor(t, i + 1, line, "key colour", &s.key))
        return false;
      s.hasKey = true;
      // The key serves both as the transparent colour and as the sprite's second fill colour.
      s.colors[1] = s.key;
      i += 2;
    } else if (kind == "png") {
      s.fill = BitmapFill::Png;
      if (i >= t.size()) return Fail(line, "usage: bitmap NAME DEPTH [alpha] png FILE");
      s.text = Resolve(t[i++].text);
    } else if (kind == "label") {
      s.fill = BitmapFill::Label;
      s.alphaPlane = true;
      // For a label this field is the scale, so the checker's default of 8 must not remain.
      s.cell = 1;
      if (i >= t.size() || !t[i].quoted)
        return Fail(line, "usage: bitmap NAME DEPTH label \"TEXT\" #COLOR [scale N]");
      s.text = t[i++].text;
      if (!GetColor(t, i++, line, "label colour", &s.colors[0])) return false;
      if (i < t.size() && t[i].text == "scale") {
        long long scale;
        if (!GetInt(t, i + 1, line, "label scale", 1, 16, &scale)) return false;
        s.cell = static_cast<int>(scale);
        i += 2;
      }
    } else {
      return Fail(line, "unknown bitmap kind '" + kind + "'; usage: " + FindKeyword("bitmap")->usage);
    }
    if (i < t.size() && t[i].text == "key") {
      if (!GetColor(t, i + 1, line, "key colour", &s.key)) return false;
      s.hasKey = true;
      i += 2;
    }
    if (i != t.size()) return Fail(line, "unexpected '" + t[i].text + "' after the bitmap");
    // Both calls run in skipped parts as well, so a picture that cannot be read is an error even
    // where it would not be drawn.
    if (s.fill == BitmapFill::Png && !LoadPng(&s, line)) return false;
    if (s.fill == BitmapFill::Label && !LabelSize(&s, line)) return false;
    return Declare(s, line);
  }

  bool LoadPng(SurfaceDecl* s, int line);
  bool LabelSize(SurfaceDecl* s, int line);

  // Every surface the scene makes counts against one budget, checked before
  // anything is allocated.
  bool CountPixels(long long width, long long height, int line) {
    // A surface has at most 4096 by 4096 pixels, half the budget of 2^25. Two of that size fill it
    // exactly and pass; one more pixel is refused.
    mPixels += width * height;
    if (mPixels > kMaxScenePixels)
      return Fail(line,
                  "the scene's surfaces would hold more than " + std::to_string(kMaxScenePixels) + " pixels");
    return true;
  }

  // The name is entered in either case, so that skipped statements can refer to it; only a played
  // surface is stored and charged to the pixel budget.
  bool Declare(const SurfaceDecl& s, int line) {
    NameInfo info;
    info.kind = s.kind;
    info.width = s.width;
    info.height = s.height;
    if (!NewName(s.name, line, info)) return false;
    if (!Skipping()) {
      if (!CountPixels(s.width, s.height, line)) return false;
      mScene->surfaces.push_back(s);
    }
    return true;
  }

  bool TextureStatement(const std::vector<Token>& t, int line) {
    // A size instead of a bitmap: an empty texture, as a recording declares
    // one when the host makes it.
    const bool sized =
        t.size() >= 4 && !t[3].quoted && !t[3].text.empty() && isdigit(static_cast<unsigned char>(t[3].text[0]));
    // Counts the tokens without the optional word: 'texture T managed 64 32' has 5 and 'texture T
    // managed PIC' has 4. One token more is accepted only if it is 'opaque'.
    const size_t count = sized ? 5 : 4;
    if (t.size() != count && !(t.size() == count + 1 && t[count].text == "opaque")) return Usage(t, line);
    SurfaceDecl s;
    s.line = line;
    s.name = t[1].text;
    if (t[2].text == "managed")
      s.kind = SurfaceKind::ManagedTexture;
    else if (t[2].text == "unmanaged")
      s.kind = SurfaceKind::UnmanagedTexture;
    else
      return Fail(line, "texture pool must be 'managed' or 'unmanaged', not '" + t[2].text + "'");
    if (sized) {
      long long w, h;
      if (!GetInt(t, 3, line, "texture width", 1, kMaxSurfaceSide, &w) ||
          !GetInt(t, 4, line, "texture height", 1, kMaxSurfaceSide, &h))
        return false;
      s.width = static_cast<int>(w);
      s.height = static_cast<int>(h);
    } else {
      const NameInfo* bitmap = nullptr;
      // The texture takes the bitmap's size from the name table, so the bitmap has to be declared
      // above it.
      if (!UseSurface(t, 3, line, "texture bitmap", kBitmap, &s.bitmap, &bitmap)) return false;
      s.width = bitmap->width;
      s.height = bitmap->height;
    }
    s.opaque = t.size() == count + 1;
    return Declare(s, line);
  }

  bool RenderTextureStatement(const std::vector<Token>& t, int line) {
    if (!ExpectCount(t, line, 4)) return false;
    SurfaceDecl s;
    s.line = line;
    s.kind = SurfaceKind::RenderTexture;
    s.name = t[1].text;
    long long w, h;
    if (!GetInt(t, 2, line, "render texture width", 1, kMaxSurfaceSide, &w) ||
        !GetInt(t, 3, line, "render texture height", 1, kMaxSurfaceSide, &h))
      return false;
    s.width = static_cast<int>(w);
    s.height = static_cast<int>(h);
    return Declare(s, line);
  }

  ShaderDecl* FindShader(const std::string& name) {
    // The pointer goes into a vector that grows with each 'shader' line, so it is good only within
    // the statement that asked for it.
    for (ShaderDecl& s : mScene->shaders)
      if (s.name == name) return &s;
    return nullptr;
  }

  // Shader statements name a shader; inside skipped blocks they only check.
  bool UseShader(const std::vector<Token>& t, size_t i, int line, ShaderDecl** shader) {
    std::string name;
    if (!GetName(t, i, line, "shader name", &name)) return false;
    auto found = mNames.find(name);
    if (found == mNames.end() || found->second.what != NameInfo::Shader)
      return Fail(line, "no shader is named '" + name + "'");
    // Past this test, a shader from a skipped part gives a null pointer, as the Scene has no entry
    // for it. Callers then check their arguments and store nothing.
    if (!found->second.live && !Skipping())
      return Fail(line, "'" + name + "' is declared inside a 'when' block that is not played");
    *shader = found->second.live ? FindShader(name) : nullptr;
    return true;
  }

  bool ShaderStatement(const std::vector<Token>& t, int line) {
    if (!ExpectCount(t, line, 3)) return false;
    // Asked before the file is opened, so a lacking capability is reported rather than a trouble
    // with the file.
    if (!Needs("effects", line, "'shader'")) return false;
    ShaderDecl s;
    s.name = t[1].text;
    s.line = line;
    std::string file = Resolve(t[2].text), error;
    // Read in skipped parts too, and kept as text; nothing here looks at what the effect says.
    if (!ReadTextFileLimited(file, kMaxEffectBytes, &s.effectText, &error))
      return Fail(line, "the effect file: " + error);
    NameInfo info;
    info.what = NameInfo::Shader;
    if (!NewName(s.name, line, info)) return false;
    if (!Skipping()) mScene->shaders.push_back(s);
    return true;
  }

  bool ParamStatement(const std::vector<Token>& t, int line) {
    if (t.size() != 5) return Usage(t, line);
    if (!Needs("effects", line, "'param'")) return false;
    ShaderDecl* shader = nullptr;
    if (!UseShader(t, 1, line, &shader)) return false;
    // Only the field belonging to the kind is filled: number for int and float, color for a
    // colour, surface for an image.
    ShaderParameter p;
    p.name = t[2].text;
    const std::string& kind = t[3].text;
    Number n;
    if (kind == "int") {
      long long v;
      if (!GetInt(t, 4, line, "integer parameter", -2147483647LL - 1, 2147483647LL, &v)) return false;
      p.kind = ParameterKind::Integer;
      p.number = static_cast<double>(v);
    } else if (kind == "float") {
      if (!GetNumber(t, 4, line, "float parameter", &n, false, Arg::Float)) return false;
      p.kind = ParameterKind::Float;
      p.number = n.from;
    } else if (kind == "color") {
      p.kind = ParameterKind::Color;
      if (!GetColor(t, 4, line, "colour parameter", &p.color)) return false;
    } else if (kind == "image") {
      p.kind = ParameterKind::Image;
      // A shader can read a bitmap, a texture or a render texture, but not the screen.
      if (!UseSurface(t, 4, line, "image parameter", kBitmap | kTexture | kRenderTexture, &p.surface))
        return false;
    } else {
      return Fail(line, "parameter type must be int, float, color or image, not '" + kind + "'");
    }
    if (shader != nullptr) shader->parameters.push_back(p);
    return true;
  }

  bool CoefficientStatement(const std::vector<Token>& t, int line) {
    if (!ExpectCount(t, line, 3)) return false;
    if (!Needs("effects", line, "'coefficient'")) return false;
    ShaderDecl* shader = nullptr;
    uint32_t color;
    if (!UseShader(t, 1, line, &shader) || !GetColor(t, 2, line, "colour coefficient", &color)) return false;
    if (shader != nullptr) shader->coefficient = color;
    return true;
  }

  bool FontStatement(const std::vector<Token>& t, int line) {
    // The face must be quoted, which also lets it contain spaces.
    if (t.size() < 4 || !t[2].quoted) return Usage(t, line);
    if (!Needs("text", line, "'font'")) return false;
    FontDecl f;
    f.name = t[1].text;
    f.line = line;
    f.face = t[2].text;
    long long size;
    if (!GetInt(t, 3, line, "font size", 1, 512, &size)) return false;
    f.size = static_cast<int>(size);
    for (size_t i = 4; i < t.size(); ++i) {
      if (t[i].text == "bold")
        f.bold = true;
      else if (t[i].text == "italic")
        f.italic = true;
      else
        return Fail(line, "unexpected '" + t[i].text + "'; usage: " + FindKeyword("font")->usage);
    }
    NameInfo info;
    info.what = NameInfo::Font;
    if (!NewName(f.name, line, info)) return false;
    if (!Skipping()) mScene->fonts.push_back(f);
    return true;
  }

  bool FrameStatement(const std::vector<Token>& t, int line) {
    if (mScene->width == 0) return Fail(line, "declare the screen ('screen WIDTH HEIGHT') before the first frame");
    if (Skipping())
      return Fail(line, "a frame cannot stand inside a 'when' block; put the block inside the frame");
    Frame f;
    f.line = line;
    // Options come in pairs of word and value. If the value is missing, the getters report it, as
    // the index then lies past the last token.
    for (size_t i = 1; i < t.size(); i += 2) {
      if (t[i].text == "clear") {
        if (!GetColor(t, i + 1, line, "clear colour", &f.clear)) return false;
      } else if (t[i].text == "repeat") {
        long long n;
        if (!GetInt(t, i + 1, line, "repeat count", 1, kMaxRepeats, &n)) return false;
        f.repeats = static_cast<int>(n);
      } else {
        return Fail(line, "unexpected '" + t[i].text + "'; usage: " + FindKeyword("frame")->usage);
      }
    }
    // Counted before the body is parsed. Ten frames of 100000 repeats reach the limit exactly and
    // pass; a further frame is refused.
    if (mFrames + f.repeats > kMaxFrames)
      return Fail(line, "a scene plays at most " + std::to_string(kMaxFrames) + " frames");
    mFrames += f.repeats;
    // Lets GetNumber accept ranges until the block ends. A failure leaves it set, which does not
    // matter because parsing stops there.
    mInFrame = true;
    if (!ParseBlock(&f.commands, line, false)) return false;
    mInFrame = false;
    mScene->frames.push_back(std::move(f));
    return true;
  }

  // `between` ... `end`: what a host calls between two frames (a recording
  // writes them so), played once and in order, outside the frame cycle.
  bool BetweenStatement(const std::vector<Token>& t, int line) {
    if (!ExpectCount(t, line, 1)) return false;
    if (mScene->width == 0)
      return Fail(line, "declare the screen ('screen WIDTH HEIGHT') before the first 'between' block");
    if (Skipping()) return Fail(line, "a 'between' block cannot stand inside a 'when' block");
    Frame f;
    f.line = line;
    // The repeats stay 1, so a range written inside the block gives its 'from' value through
    // Number::At.
    f.cycle = false;
    mInFrame = true;
    if (!ParseBlock(&f.commands, line, false)) return false;
    mInFrame = false;
    mScene->frames.push_back(std::move(f));
    return true;
  }

  // Parses statements up to the block's 'end' (or 'otherwise' when allowed,
  // left in mClosing) into `commands` (null: top level).
  bool ParseBlock(std::vector<Command>* commands, int openLine, bool allowOtherwise) {
    // Blocks are parsed (and played) by recursion: the depth is bounded so
    // that neither runs out of stack.
    if (mDepth >= kMaxBlockDepth)
      return Fail(openLine, "blocks nest at most " + std::to_string(kMaxBlockDepth) + " deep");
    // Thirty-two blocks may be open at once; opening one more is refused and reported at the line
    // that opens it.
    ++mDepth;
    bool ok = ParseBlockBody(commands, openLine, allowOtherwise);
    --mDepth;
    return ok;
  }

  bool ParseBlockBody(std::vector<Command>* commands, int openLine, bool allowOtherwise) {
    std::vector<Token> t;
    int line = 0;
    bool closed = false;
    while (NextStatement(&t, &line)) {
      const std::string& word = t[0].text;
      // Where 'otherwise' is not allowed it goes on to Statement, which answers with the message
      // from the keyword table.
      if (word == "end" || (word == "otherwise" && allowOtherwise)) {
        if (t.size() != 1) return Fail(line, "'" + word + "' stands alone on its line");
        mClosing = word;
        closed = true;
        break;
      }
      if (!Statement(t, line, commands)) return false;
    }
    // Must come before the next test, or a line that could not be split would be reported as an
    // unclosed block.
    if (!mError->message.empty()) return false;
    // Names the line that opened the block, since the end of the file would not show which one is
    // meant.
    if (!closed) return Fail(openLine, "this block is not closed with 'end'");
    return true;
  }

  // `when CAP` ... [`otherwise` ...] `end`: one part is played, the other
  // only checked.
  bool WhenBlock(const std::vector<Token>& t, int line, std::vector<Command>* commands) {
    // The skipped part goes through the same handlers as the played one, so its mistakes are
    // errors too. What differs is the skip depth, which keeps declarations out of the Scene, and
    // the list that receives the commands.
    if (!ExpectCount(t, line, 2)) return false;
    const Capability* c = FindCapability(t[1].text);
    if (c == nullptr) return Fail(line, "unknown capability '" + t[1].text + "'" + CapabilityList());
    bool play = c->available;
    for (int part = 0; part < 2; ++part) {
      // If the module has the capability, part 0 is played and part 1 skipped; otherwise the other
      // way round.
      bool skip = part == 0 ? !play : play;
      // A count, not a flag: a 'when' inside a skipped part stays skipped even if its own
      // capability is available.
      if (skip) ++mSkipDepth;
      std::vector<Command> discarded;
      // Commands of a skipped part go to a local list that is dropped. At the top level there is
      // no list, and null keeps drawing words refused.
      std::vector<Command>* target = commands == nullptr ? nullptr : (skip ? &discarded : commands);
      mClosing.clear();
      bool ok = ParseBlock(target, line, part == 0);
      if (skip) --mSkipDepth;
      if (!ok) return false;
      // Inner blocks write mClosing as well, but this block's own closing word is read last and is
      // the one seen here. The second part does not allow another 'otherwise', so the loop ends
      // with it.
      if (mClosing != "otherwise") break;
    }
    return true;
  }

  // ---- drawing commands ----

  bool BlitCommand(const std::vector<Token>& t, int line, Command* c) {
    const NameInfo* source = nullptr;
    const NameInfo* destination = nullptr;
    // A plain blit may also draw into textures and bitmaps; stretched and rotated ones reach only
    // the screen and render textures.
    unsigned destinations = c->op == Op::Blit ? kDrawnInto | kTexture | kBitmap : kDrawnInto;
    // A rotated blit cannot read from the screen, the other two can.
    unsigned sources = c->op == Op::BlitEx ? kTexture | kRenderTexture : kDeviceSource;
    if (!UseSurface(t, 1, line, "source", sources, &c->source, &source) ||
        !UseSurface(t, 2, line, "destination", destinations, &c->destination, &destination))
      return false;
    // Drawing onto a bitmap is the one case here that asks for a capability of its own.
    if (destination->kind == SurfaceKind::Bitmap && !Needs("readback", line, "a blit onto a bitmap")) return false;
    return BlitArguments(t, 3, line, c, *source);
  }

  bool BitmapBlitCommand(const std::vector<Token>& t, int line, Command* c) {
    const NameInfo* source = nullptr;
    if (!UseSurface(t, 1, line, "bitmap", kBitmap, &c->source, &source) ||
        !UseSurface(t, 2, line, "destination", kDrawnInto, &c->destination))
      return false;
    return BlitArguments(t, 3, line, c, *source);
  }

  bool LoadCommand(const std::vector<Token>& t, int line, Command* c) {
    // The script names the texture first, yet it is the destination and the bitmap the source.
    return ExpectCount(t, line, 3) && UseSurface(t, 1, line, "texture", kTexture, &c->destination) &&
           UseSurface(t, 2, line, "bitmap", kBitmap, &c->source);
  }

  bool MirrorCommand(const std::vector<Token>& t, int line, Command* c) {
    if (!ExpectCount(t, line, 7) || !UseSurface(t, 1, line, "texture", kTexture, &c->destination)) return false;
    if (t[2].text != "horizontal" && t[2].text != "vertical")
      return Fail(line, "mirror direction must be 'horizontal' or 'vertical'");
    // The keyword table can give only one Op for 'mirror', so the direction settles it here.
    c->op = t[2].text == "horizontal" ? Op::MirrorHorizontal : Op::MirrorVertical;
    return Rectangle(t, 3, line, c);
  }

  bool OpaqueCommand(const std::vector<Token>& t, int line, Command* c) {
    long long flag;
    if (!ExpectCount(t, line, 3) ||
        !UseSurface(t, 1, line, "surface", kTexture | kRenderTexture, &c->destination) ||
        !GetInt(t, 2, line, "opaque flag", 0, 1, &flag))
      return false;
    // The flag travels in the mode field; SetOpaque has no field of its own.
    c->mode = static_cast<int>(flag);
    return true;
  }

  bool RenderCommand(const std::vector<Token>& t, int line, Command* c) {
    if (!UseSurface(t, 1, line, "render texture", kRenderTexture, &c->destination)) return false;
    if (t.size() == 4 && t[2].text == "clear") {
      c->clear = true;
      if (!GetColor(t, 3, line, "clear colour", &c->colors[0])) return false;
    } else if (t.size() != 2) {
      return Usage(t, line);
    }
    // The body goes into this command, not into the frame's list. Ranges stay allowed in it, since
    // the enclosing frame is still open.
    return ParseBlock(&c->body, line, false);
  }

  bool FillCommand(const std::vector<Token>& t, int line, Command* c) {
    // A fill has one colour, a gradient four, clockwise from the top left. They follow the six
    // tokens of word, target and rectangle.
    size_t colors = c->op == Op::Fill ? 1 : 4;
    if (!Needs("fill", line, "'" + t[0].text + "'")) return false;
    if (t.size() != 6 + colors) return Usage(t, line);
    if (!UseSurface(t, 1, line, "target", kDrawnInto, &c->destination) || !Rectangle(t, 2, line, c)) return false;
    for (size_t i = 0; i < colors; ++i)
      if (!GetColor(t, 6 + i, line, "colour", &c->colors[i])) return false;
    return true;
  }

  bool LineCommand(const std::vector<Token>& t, int line, Command* c) {
    // The chain stops at the first test that fails, so one message is recorded. The start point
    // goes to x and y, the end point to x2 and y2.
    return Needs("line", line, "'line'") && ExpectCount(t, line, 7) &&
           UseSurface(t, 1, line, "target", kDrawnInto, &c->destination) && GetNumber(t, 2, line, "x1", &c->x) &&
           GetNumber(t, 3, line, "y1", &c->y) && GetNumber(t, 4, line, "x2", &c->x2) &&
           GetNumber(t, 5, line, "y2", &c->y2) && GetColor(t, 6, line, "colour", &c->colors[0]);
  }

  bool TextCommand(const std::vector<Token>& t, int line, Command* c) {
    return Needs("text", line, "'" + t[0].text + "'") && TextArguments(t, line, c);
  }

  bool FlushCommand(const std::vector<Token>& t, int line, Command* c) {
    // The script names no target, so the screen is filled in for it.
    c->destination = "screen";
    return ExpectCount(t, line, 1);
  }

  bool ReleaseCommand(const std::vector<Token>& t, int line, Command* c) {
    return ExpectCount(t, line, 2) && UseSurface(t, 1, line, "render texture", kRenderTexture, &c->destination);
  }

  static bool SumFits(const Number& a, const Number& b) {
    // Each part is rounded before adding, as the player's integers are. With x 2147483600 and
    // width 100 both fit an int, but their sum of 2147483700 does not.
    return Fits(std::round(a.from) + std::round(b.from), Arg::Int) &&
           Fits(std::round(a.to) + std::round(b.to), Arg::Int);
  }

  bool Rectangle(const std::vector<Token>& t, size_t i, int line, Command* c) {
    // Marks the size as given, for rectangles that always carry one. Negative sizes are not
    // refused here.
    c->hasSize = true;
    return GetNumber(t, i, line, "x", &c->x) && GetNumber(t, i + 1, line, "y", &c->y) &&
           GetNumber(t, i + 2, line, "width", &c->width) && GetNumber(t, i + 3, line, "height", &c->height);
  }

  // X Y [WIDTH HEIGHT] followed by options.
  bool BlitArguments(const std::vector<Token>& t, size_t i, int line, Command* c, const NameInfo& source) {
    bool stretch = c->op == Op::Stretch || c->op == Op::StretchFromBitmap;
    bool rotated = c->op == Op::BlitEx || c->op == Op::BlitExFromBitmap;
    // Only rotated blits take a position as floats; the others must fit an int.
    Arg position = rotated ? Arg::Float : Arg::Int;
    if (!GetNumber(t, i, line, "x", &c->x, true, position) ||
        !GetNumber(t, i + 1, line, "y", &c->y, true, position))
      return false;
    i += 2;
    if (stretch) {
      if (!GetNumber(t, i, line, "width", &c->width) || !GetNumber(t, i + 1, line, "height", &c->height))
        return false;
      c->hasSize = true;
      i += 2;
    }
    // Without a 'source' option the rectangle covers the whole source. Setting it before the
    // options are read lets that option replace it.
    c->sourceWidth.from = c->sourceWidth.to = source.width;
    c->sourceHeight.from = c->sourceHeight.to = source.height;
    // Options may come in any order, and each branch moves i past its word and values. A repeated
    // option overwrites the earlier value, while the flags add up.
    while (i < t.size()) {
      const std::string& o = t[i].text;
      if (o == "source") {
        c->hasSource = true;
        if (!GetNumber(t, i + 1, line, "source x", &c->sourceX) ||
            !GetNumber(t, i + 2, line, "source y", &c->sourceY) ||
            !GetNumber(t, i + 3, line, "source width", &c->sourceWidth) ||
            !GetNumber(t, i + 4, line, "source height", &c->sourceHeight))
          return false;
        i += 5;
      } else if (rotated && o == "scale") {
        // Scale, angle and hotspot are known only for rotated blits; on the others they end in the
        // unknown-option message.
        if (!GetFloat(t, i + 1, line, "scale x", &c->scaleX) || !GetFloat(t, i + 2, line, "scale y", &c->scaleY))
          return false;
        i += 3;
      } else if (rotated && o == "angle") {
        if (!GetFloat(t, i + 1, line, "angle", &c->angle)) return false;
        i += 2;
      } else if (rotated && o == "hotspot") {
        if (!GetNumber(t, i + 1, line, "hot spot x", &c->hotX) ||
            !GetNumber(t, i + 2, line, "hot spot y", &c->hotY))
          return false;
        i += 3;
      } else if (o == "mode") {
        long long mode;
        if (!GetInt(t, i + 1, line, "mode", 0, 2147483647LL, &mode)) return false;
        c->mode = static_cast<int>(mode);
        i += 2;
      } else if (o == "opaque") {
        // Short for 'mode 0'; without either option the mode is 1.
        c->mode = 0;
        i += 1;
      } else if (o == "effect") {
        if (!EffectArgument(t, i + 1, line, c)) return false;
        i += 2;
      } else if (o == "param") {
        long long p;
        // The limits take a 32-bit value in signed or unsigned spelling, so both -1 and 4294967295
        // pass. The field is 64 bits wide and keeps the value as written.
        if (!GetInt(t, i + 1, line, "effect parameter", -2147483647LL - 1, 4294967295LL, &p)) return false;
        c->parameter = p;
        i += 2;
      } else if (o == "color") {
        uint32_t color;
        if (!GetColor(t, i + 1, line, "blit colour", &color)) return false;
        // The colour uses the same field as 'param', and this bit marks it as a colour; of the two
        // options, the later one sets the value.
        c->effect |= kTesselEffectExplicitColor;
        c->parameter = color;
        i += 2;
      } else if (o == "shader") {
        ShaderDecl* shader = nullptr;
        if (!Needs("effects", line, "a shader blit") || !UseShader(t, i + 1, line, &shader)) return false;
        // Kept by name, because the declaration may move when more shaders are added.
        c->shader = t[i + 1].text;
        // Replaces the effect number alone, so an explicit colour set earlier in the line
        // survives.
        c->effect = (c->effect & ~kTesselEffectNumberMask) | kTesselEffectShader;
        i += 2;
      } else if (o == "flags") {
        long long f;
        if (!GetInt(t, i + 1, line, "flags", 0, 4294967295LL, &f)) return false;
        c->flags |= static_cast<uint32_t>(f);
        i += 2;
      } else if (o == "smooth") {
        c->flags |= kTesselStretchSmooth;
        i += 1;
      } else if (o == "tile") {
        c->flags |= kTesselBlitTile;  // the same bit in every blit's flags
        i += 1;
      } else if (o == "nokeep") {
        c->flags |= kTesselBlitDoNotKeep;
        i += 1;
      } else {
        return Fail(line, "unknown option '" + o + "' for '" + t[0].text + "'");
      }
    }
    // Tested after the loop because 'effect 13' may stand before the 'shader' option that
    // completes it.
    if ((c->effect & kTesselEffectNumberMask) == kTesselEffectShader && c->shader.empty())
      return Fail(line, "effect 13 takes its shader object from 'shader NAME'");
    return true;
  }

  bool EffectArgument(const std::vector<Token>& t, size_t i, int line, Command* c) {
    if (i >= t.size()) return Fail(line, "expected an effect number or name");
    uint32_t number = 0;
    bool named = false;
    for (const EffectName& e : kEffectNames)
      if (t[i].text == e.name) {
        number = e.number;
        named = true;
      }
    if (!named) {
      long long n;
      if (!GetInt(t, i, line, "effect", 0, 4294967295LL, &n)) return false;
      number = static_cast<uint32_t>(n);
    }
    // A number from the script may carry further bits; only the part under the mask says which
    // effect it is. The three effects tested below need the 'effects' capability.
    uint32_t effectNumber = number & kTesselEffectNumberMask;
    if ((effectNumber == kTesselEffectInvert || effectNumber == kTesselEffectMonochrome ||
         effectNumber == kTesselEffectShader) &&
        !Needs("effects", line, "effect " + std::to_string(effectNumber)))
      return false;
    // Keeps the explicit-colour bit of an earlier 'color', so 'color C effect add' and 'effect add
    // color C' end with the same effect value.
    c->effect = (c->effect & kTesselEffectExplicitColor) | number;
    return true;
  }

  // TARGET FONT X Y WIDTH HEIGHT #COLOR [format N | align N] [effect E] [param P] [color C] [wide] "TEXT"
  bool TextArguments(const std::vector<Token>& t, int line, Command* c) {
    const char* usage = FindKeyword(t[0].text)->usage;
    // Nine tokens are the shortest form: word, target, font, four numbers, colour and the text,
    // which has to come last.
    if (t.size() < 9 || !t.back().quoted) return Usage(t, line);
    if (!UseSurface(t, 1, line, "target", kDrawnInto, &c->destination)) return false;
    // Looked up here because UseSurface accepts surfaces only; the tests for kind and skipped
    // parts are the same.
    auto font = mNames.find(t[2].text);
    if (font == mNames.end() || font->second.what != NameInfo::Font)
      return Fail(line, "no font is named '" + t[2].text + "'");
    if (!font->second.live && !Skipping())
      return Fail(line, "'" + t[2].text + "' is declared inside a 'when' block that is not played");
    c->font = t[2].text;
    if (!Rectangle(t, 3, line, c) || !GetColor(t, 7, line, "text colour", &c->colors[0])) return false;
    // The rectangle's right and bottom edges are ints too.
    if (!SumFits(c->x, c->width) || !SumFits(c->y, c->height))
      return Fail(line, "the text rectangle reaches outside the range of an int");
    c->text = t.back().text;
    // Options lie between the colour at index 7 and the closing text. An option lacking its value
    // would read that text, which GetInt and GetNumber refuse because it is quoted.
    for (size_t i = 8; i + 1 < t.size();) {
      const std::string& o = t[i].text;
      long long v;
      if ((o == "format" && c->op == Op::Text) || (o == "align" && c->op == Op::TextAligned)) {
        if (!GetInt(t, i + 1, line, o.c_str(), 0, 4294967295LL, &v)) return false;
        c->format = static_cast<uint32_t>(v);
        i += 2;
      } else if (o == "effect" && c->op == Op::Text) {
        if (!EffectArgument(t, i + 1, line, c)) return false;
        i += 2;
      } else if (o == "param" && c->op == Op::Text) {
        if (!GetInt(t, i + 1, line, "effect parameter", -2147483647LL - 1, 4294967295LL, &v)) return false;
        c->parameter = v;
        i += 2;
      } else if (o == "wide") {
        c->wide = true;
        i += 1;
      } else {
        return Fail(line, "unexpected '" + o + "'; usage: " + usage);
      }
    }
    return true;
  }

  std::string Resolve(const std::string& file) const {
    // A leading slash or a drive letter such as C: marks a full path, which is kept. Others start
    // at the script's folder: pic.png in scenes/a.txt becomes scenes/pic.png.
    if (!file.empty() && (file[0] == '/' || (file.size() > 1 && file[1] == ':'))) return file;
    size_t slash = mPath.find_last_of("/\\");
    return slash == std::string::npos ? file : mPath.substr(0, slash + 1) + file;
  }

  std::string mPath;
  Scene* mScene;
  ParseError* mError;
  std::vector<std::string> mLines;
  // Index of the next unread line, shared by the nested blocks: when an inner block returns, the
  // outer one goes on right after its 'end'.
  size_t mNext = 0;
  std::map<std::string, NameInfo> mNames;
  // Number of skipped 'when' parts around the statement; above 0, statements are checked without
  // being stored.
  int mSkipDepth = 0;
  int mDepth = 0;         // blocks open around the statement being parsed
  long long mPixels = 0;  // of every surface made so far
  long long mFrames = 0;  // frames played, counting repeats
  bool mInFrame = false;
  std::string mClosing;  // the word that closed the last block: "end" or "otherwise"
};

// The picture is read here, once: the player draws exactly what was checked.
bool Parser::LoadPng(SurfaceDecl* s, int line) {
  // Shared, so copying the SurfaceDecl into the Scene copies a pointer and not the pixels.
  auto image = std::make_shared<Image>();
  std::string error;
  // The limit passed in is that of a scene's surfaces, which is narrower than what the PNG reader
  // takes by default.
  if (!ReadPng(s->text, image.get(), &error, kMaxSurfaceSide)) return Fail(line, error);
  s->width = image->width;
  s->height = image->height;
  s->picture = std::move(image);
  return true;
}

bool Parser::LabelSize(SurfaceDecl* s, int line) {
  // Checked before the label is measured, so the width is computed from a bounded length.
  if (s->text.size() > kMaxLabelLength)
    return Fail(line, "a label holds at most " + std::to_string(kMaxLabelLength) + " characters, not " +
                          std::to_string(s->text.size()));
  // The size follows from the text and the scale, and Declare needs it for the pixel count.
  s->width = LabelWidth(s->text, s->cell);
  s->height = LabelHeight(s->cell);
  if (s->width > kMaxSurfaceSide)
    return Fail(line, "the label is " + std::to_string(s->width) + " pixels wide; a bitmap is at most " +
                          std::to_string(kMaxSurfaceSide));
  return true;
}

}  // namespace

// Both results are cleared first: a message left from an earlier parse would be taken for an error
// at the end of this one. After a failure the scene holds what was read up to the error.
bool ParseScene(const std::string& text, const std::string& path, Scene* scene, ParseError* error) {
  *scene = Scene();
  *error = ParseError();
  Parser parser(path, scene, error);
  return parser.Run(text);
}

bool ParseSceneFile(const std::string& path, Scene* scene, ParseError* error) {
  std::string text, why;
  if (!ReadTextFileLimited(path, kMaxScriptBytes, &text, &why)) {
    *scene = Scene();
    // The trouble is with the file as a whole, so ParseError::Text prints no line number.
    error->line = 0;
    // The message names the file already.
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why = why.substr(path.size() + 2);
    error->message = why;
    return false;
  }
  return ParseScene(text, path, scene, error);
}

}  // namespace tools
