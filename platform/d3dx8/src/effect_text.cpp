// Parser of effect text: "texture", "float", "dword", "vector" and "matrix"
// parameters with optional initial values, techniques of passes, and
// render, texture-stage, texture, pixel-shader and shader-constant
// assignments. Names of states and of their values are matched without
// regard to case, as the framework documents them (the D3DRS_/D3DTSS_ names
// without their prefix). The first error ends the parse.
#include "effect_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ps_assembler.h"

namespace d3dx8 {

namespace {

// What a state's literal value may be named as.
enum class Values {
  // A state in this group has no entries in kValueNames, so it takes a number or a dword parameter
  // but never a word: "AlphaRef = true" fails with "unknown value".
  Number,
  // This group also sets StateAssignment::isFloat, so a literal is stored as the bits of a float
  // and a reference must name a float parameter.
  Float,
  Bool,
  Blend,
  BlendOp,
  Cmp,
  Cull,
  Fill,
  Shade,
  // Kept apart from Bool because it accepts a third word, "usew", besides "true" and "false".
  ZBuffer,
  Fog,
  TexOp,
  TexArg,
  Address,
  Filter,
  TexTransform
};

// Ties a state's name to its number and to the group of words that its value may use. Assignment
// searches the render table first and the stage table second; the table that matches decides
// whether an index is forbidden or required.
struct StateName {
  // Must be lower case, since it is compared exactly with a key that has been through Lower.
  const char* name;
  DWORD state;
  Values values;
};

// Render states, D3DRS_* values.
const StateName kRenderStates[] = {
    {"zenable", 7, Values::ZBuffer},
    {"fillmode", 8, Values::Fill},
    {"shademode", 9, Values::Shade},
    {"linepattern", 10, Values::Number},
    {"zwriteenable", 14, Values::Bool},
    {"alphatestenable", 15, Values::Bool},
    {"lastpixel", 16, Values::Bool},
    {"srcblend", 19, Values::Blend},
    {"destblend", 20, Values::Blend},
    {"cullmode", 22, Values::Cull},
    {"zfunc", 23, Values::Cmp},
    {"alpharef", 24, Values::Number},
    {"alphafunc", 25, Values::Cmp},
    {"ditherenable", 26, Values::Bool},
    {"alphablendenable", 27, Values::Bool},
    {"fogenable", 28, Values::Bool},
    {"specularenable", 29, Values::Bool},
    {"zvisible", 30, Values::Bool},
    {"fogcolor", 34, Values::Number},
    {"fogtablemode", 35, Values::Fog},
    {"fogstart", 36, Values::Float},
    {"fogend", 37, Values::Float},
    {"fogdensity", 38, Values::Float},
    {"edgeantialias", 40, Values::Bool},
    {"zbias", 47, Values::Number},
    {"rangefogenable", 48, Values::Bool},
    {"stencilenable", 52, Values::Bool},
    {"stencilfail", 53, Values::Number},
    {"stencilzfail", 54, Values::Number},
    {"stencilpass", 55, Values::Number},
    {"stencilfunc", 56, Values::Cmp},
    {"stencilref", 57, Values::Number},
    {"stencilmask", 58, Values::Number},
    {"stencilwritemask", 59, Values::Number},
    {"texturefactor", 60, Values::Number},
    {"wrap0", 128, Values::Number},
    {"wrap1", 129, Values::Number},
    {"wrap2", 130, Values::Number},
    {"wrap3", 131, Values::Number},
    {"wrap4", 132, Values::Number},
    {"wrap5", 133, Values::Number},
    {"wrap6", 134, Values::Number},
    {"wrap7", 135, Values::Number},
    {"clipping", 136, Values::Bool},
    {"lighting", 137, Values::Bool},
    {"ambient", 139, Values::Number},
    {"fogvertexmode", 140, Values::Fog},
    {"colorvertex", 141, Values::Bool},
    {"localviewer", 142, Values::Bool},
    {"normalizenormals", 143, Values::Bool},
    {"diffusematerialsource", 145, Values::Number},
    {"specularmaterialsource", 146, Values::Number},
    {"ambientmaterialsource", 147, Values::Number},
    {"emissivematerialsource", 148, Values::Number},
    {"vertexblend", 151, Values::Number},
    {"clipplaneenable", 152, Values::Number},
    {"pointsize", 154, Values::Float},
    {"pointsize_min", 155, Values::Float},
    {"pointspriteenable", 156, Values::Bool},
    {"pointscaleenable", 157, Values::Bool},
    {"pointscale_a", 158, Values::Float},
    {"pointscale_b", 159, Values::Float},
    {"pointscale_c", 160, Values::Float},
    {"multisampleantialias", 161, Values::Bool},
    {"multisamplemask", 162, Values::Number},
    {"pointsize_max", 166, Values::Float},
    {"indexedvertexblendenable", 167, Values::Bool},
    {"colorwriteenable", 168, Values::Number},
    {"tweenfactor", 170, Values::Float},
    {"blendop", 171, Values::BlendOp},
};

// Texture-stage states, D3DTSS_* values.
const StateName kStageStates[] = {
    {"colorop", 1, Values::TexOp},
    {"colorarg1", 2, Values::TexArg},
    {"colorarg2", 3, Values::TexArg},
    {"alphaop", 4, Values::TexOp},
    {"alphaarg1", 5, Values::TexArg},
    {"alphaarg2", 6, Values::TexArg},
    {"bumpenvmat00", 7, Values::Float},
    {"bumpenvmat01", 8, Values::Float},
    {"bumpenvmat10", 9, Values::Float},
    {"bumpenvmat11", 10, Values::Float},
    {"texcoordindex", 11, Values::Number},
    {"addressu", 13, Values::Address},
    {"addressv", 14, Values::Address},
    {"bordercolor", 15, Values::Number},
    {"magfilter", 16, Values::Filter},
    {"minfilter", 17, Values::Filter},
    {"mipfilter", 18, Values::Filter},
    {"mipmaplodbias", 19, Values::Float},
    {"maxmiplevel", 20, Values::Number},
    {"maxanisotropy", 21, Values::Number},
    {"bumpenvlscale", 22, Values::Float},
    {"bumpenvloffset", 23, Values::Float},
    {"texturetransformflags", 24, Values::TexTransform},
    {"addressw", 25, Values::Address},
    {"colorarg0", 26, Values::TexArg},
    {"alphaarg0", 27, Values::TexArg},
    {"resultarg", 28, Values::TexArg},
};

// One word of one group. The group is part of the key because the same word means different
// numbers in different states: "none" is 1 for Cull but 0 for Fog and Filter, and "add" is 1 for
// BlendOp but 7 for TexOp.
struct ValueName {
  Values values;
  // Lower case for the same reason as StateName::name; an entry with a capital letter would never
  // match.
  const char* name;
  DWORD value;
};
const ValueName kValueNames[] = {
    {Values::Bool, "true", 1},
    {Values::Bool, "false", 0},
    {Values::Blend, "zero", 1},
    {Values::Blend, "one", 2},
    {Values::Blend, "srccolor", 3},
    {Values::Blend, "invsrccolor", 4},
    {Values::Blend, "srcalpha", 5},
    {Values::Blend, "invsrcalpha", 6},
    {Values::Blend, "destalpha", 7},
    {Values::Blend, "invdestalpha", 8},
    {Values::Blend, "destcolor", 9},
    {Values::Blend, "invdestcolor", 10},
    {Values::Blend, "srcalphasat", 11},
    {Values::Blend, "bothsrcalpha", 12},
    {Values::Blend, "bothinvsrcalpha", 13},
    {Values::BlendOp, "add", 1},
    {Values::BlendOp, "subtract", 2},
    {Values::BlendOp, "revsubtract", 3},
    {Values::BlendOp, "min", 4},
    {Values::BlendOp, "max", 5},
    {Values::Cmp, "never", 1},
    {Values::Cmp, "less", 2},
    {Values::Cmp, "equal", 3},
    {Values::Cmp, "lessequal", 4},
    {Values::Cmp, "greater", 5},
    {Values::Cmp, "notequal", 6},
    {Values::Cmp, "greaterequal", 7},
    {Values::Cmp, "always", 8},
    {Values::Cull, "none", 1},
    {Values::Cull, "cw", 2},
    {Values::Cull, "ccw", 3},
    {Values::Fill, "point", 1},
    {Values::Fill, "wireframe", 2},
    {Values::Fill, "solid", 3},
    {Values::Shade, "flat", 1},
    {Values::Shade, "gouraud", 2},
    {Values::Shade, "phong", 3},
    {Values::ZBuffer, "false", 0},
    {Values::ZBuffer, "true", 1},
    {Values::ZBuffer, "usew", 2},
    {Values::Fog, "none", 0},
    {Values::Fog, "exp", 1},
    {Values::Fog, "exp2", 2},
    {Values::Fog, "linear", 3},
    {Values::TexOp, "disable", 1},
    {Values::TexOp, "selectarg1", 2},
    {Values::TexOp, "selectarg2", 3},
    {Values::TexOp, "modulate", 4},
    {Values::TexOp, "modulate2x", 5},
    {Values::TexOp, "modulate4x", 6},
    {Values::TexOp, "add", 7},
    {Values::TexOp, "addsigned", 8},
    {Values::TexOp, "addsigned2x", 9},
    {Values::TexOp, "subtract", 10},
    {Values::TexOp, "addsmooth", 11},
    {Values::TexOp, "blenddiffusealpha", 12},
    {Values::TexOp, "blendtexturealpha", 13},
    {Values::TexOp, "blendfactoralpha", 14},
    {Values::TexOp, "blendtexturealphapm", 15},
    {Values::TexOp, "blendcurrentalpha", 16},
    {Values::TexOp, "premodulate", 17},
    {Values::TexOp, "modulatealpha_addcolor", 18},
    {Values::TexOp, "modulatecolor_addalpha", 19},
    {Values::TexOp, "modulateinvalpha_addcolor", 20},
    {Values::TexOp, "modulateinvcolor_addalpha", 21},
    {Values::TexOp, "bumpenvmap", 22},
    {Values::TexOp, "bumpenvmapluminance", 23},
    {Values::TexOp, "dotproduct3", 24},
    {Values::TexOp, "multiplyadd", 25},
    {Values::TexOp, "lerp", 26},
    {Values::TexArg, "diffuse", 0},
    {Values::TexArg, "current", 1},
    {Values::TexArg, "texture", 2},
    {Values::TexArg, "tfactor", 3},
    {Values::TexArg, "specular", 4},
    {Values::TexArg, "temp", 5},
    {Values::Address, "wrap", 1},
    {Values::Address, "mirror", 2},
    {Values::Address, "clamp", 3},
    {Values::Address, "border", 4},
    {Values::Address, "mirroronce", 5},
    {Values::Filter, "none", 0},
    {Values::Filter, "point", 1},
    {Values::Filter, "linear", 2},
    {Values::Filter, "anisotropic", 3},
    {Values::Filter, "flatcubic", 4},
    {Values::Filter, "gaussiancubic", 5},
    {Values::TexTransform, "disable", 0},
    {Values::TexTransform, "count1", 1},
    {Values::TexTransform, "count2", 2},
    {Values::TexTransform, "count3", 3},
    {Values::TexTransform, "count4", 4},
    {Values::TexTransform, "projected", 256},
};

// Effects are small; deeper or longer texts are refused rather than parsed
// for ever.
constexpr size_t kMaxTechniques = 64;
constexpr size_t kMaxPasses = 64;
// Counted for each pass on its own, as kMaxPasses is counted for each technique.
constexpr size_t kMaxStates = 256;
constexpr size_t kMaxParameters = 256;
// The first stage that is refused: stages 0 to 7 pass, for textures and for stage states alike.
constexpr DWORD kMaxStage = 8;
// Pixel shaders of the 1.x models have constant registers c0 to c7, so 8 is the first index
// refused.
constexpr DWORD kMaxConstant = 8;

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values other than EOF, and a plain
  // char above 0x7F may be negative.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// End doubles as the initial kind, so a Token that Next has not filled in reads as the end of the
// text.
enum class Tok { End, Ident, Number, Punct, String };

// The text keeps the spelling of the source, so that messages can quote it; code that compares
// words lowers a copy.
struct Token {
  Tok kind = Tok::End;
  std::string text;
  // The line the token starts on. It can lag behind the parser's line_, for instance after
  // AsmBlock has moved on through several lines.
  int line = 1;
};

// Recursive-descent parser with one token of lookahead. On entry to a grammar method token_ is the
// first token of its construct, and on success it is the first token after it. Every method
// returns false once Fail has stored the message, and callers must pass that false straight up
// without parsing further.
class Parser {
 public:
  Parser(const char* text, size_t length, EffectDescription* out, std::string* messages)
      : text_(text), length_(length), out_(out), messages_(messages) {}

  // Reads the first token, then hands each top-level construct to Technique or Parameter until the
  // text ends. A word other than "technique" is taken as a parameter type, so a misspelt keyword
  // is reported as an unknown type.
  bool Run() {
    if (!Next()) return false;
    while (token_.kind != Tok::End) {
      if (token_.kind != Tok::Ident) return Fail(token_.line, "expected a declaration or a technique");
      const std::string word = Lower(token_.text);
      if (word == "technique") {
        if (!Technique()) return false;
      } else if (!Parameter()) {
        return false;
      }
    }
    // Parameters alone do not make an effect; an empty text ends here too.
    if (out_->techniques.empty()) return Fail(line_, "no technique");
    return true;
  }

 private:
  // Returns false in every case so that callers can write "return Fail(...)". The message is
  // assigned, not appended, which is enough because parsing stops at the first error.
  bool Fail(int line, const std::string& message) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "line %d: ", line);
    *messages_ = prefix + message;
    return false;
  }

  // ---- lexer ----

  bool SkipSpaceAndComments() {
    while (pos_ < length_) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '/') {
        while (pos_ < length_ && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '*') {
        // Remembered because line_ moves on inside the comment; an unclosed comment is reported
        // where it opens, not at the end of the text.
        const int start = line_;
        pos_ += 2;
        while (pos_ < length_ && !(text_[pos_] == '*' && pos_ + 1 < length_ && text_[pos_ + 1] == '/')) {
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        if (pos_ >= length_) return Fail(start, "comment not closed");
        pos_ += 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Replaces token_ with the next token and leaves pos_ just behind it. False means a lexical
  // error; the end of the text is a success with kind End, so each loop over tokens has to deal
  // with End itself.
  bool Next() {
    if (!SkipSpaceAndComments()) return false;
    token_ = Token();
    token_.line = line_;
    if (pos_ >= length_) return true;
    const char c = text_[pos_];
    const size_t start = pos_;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (pos_ < length_ && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      token_.kind = Tok::Ident;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && pos_ + 1 < length_ && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      // Takes letters as well as digits, so that "0xFF", "1.5f" and "12abc" each become one token
      // and NumberValue judges the whole. A sign belongs to the number only right after an 'e':
      // "1e-5" is one token, while "1-5" gives "1", "-" and "5".
      while (pos_ < length_ && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
                                ((text_[pos_] == '-' || text_[pos_] == '+') && pos_ > start &&
                                 (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E'))))
        ++pos_;
      token_.kind = Tok::Number;
    } else if (c == '"') {
      ++pos_;
      while (pos_ < length_ && text_[pos_] != '"' && text_[pos_] != '\n') ++pos_;
      // The search also stops at a line break, so a string must close on the line it opens on. The
      // token's text keeps both quotes.
      if (pos_ >= length_ || text_[pos_] != '"') return Fail(line_, "string not closed");
      ++pos_;
      token_.kind = Tok::String;
    } else if (std::strchr("{}[]<>();=,-+|", c) != nullptr && c != '\0') {
      ++pos_;
      token_.kind = Tok::Punct;
    } else {
      char message[48];
      std::snprintf(message, sizeof message, "unexpected character 0x%02X", static_cast<unsigned char>(c));
      return Fail(line_, message);
    }
    token_.text.assign(text_ + start, pos_ - start);
    return true;
  }

  bool Is(const char* punct) const { return token_.kind == Tok::Punct && token_.text == punct; }

  // Checks the current token and steps past it. Because it reads one token ahead, it can also fail
  // on a lexical error in whatever follows the punctuation.
  bool Expect(const char* punct) {
    if (!Is(punct)) return Fail(token_.line, std::string("expected '") + punct + "'" + Found());
    return Next();
  }

  std::string Found() const {
    if (token_.kind == Tok::End) return " at the end of the text";
    return " before '" + token_.text + "'";
  }

  bool Identifier(std::string* name) {
    if (token_.kind != Tok::Ident) return Fail(token_.line, "expected a name" + Found());
    *name = token_.text;
    return Next();
  }

  // A number with an optional sign and an optional 'f' suffix; hex for
  // whole numbers.
  bool NumberValue(double* value) {
    // The sign is a token of its own, so it is read here and applied at the end; spaces between it
    // and the digits are allowed.
    bool negative = false;
    if (Is("-") || Is("+")) {
      negative = Is("-");
      if (!Next()) return false;
    }
    if (token_.kind != Tok::Number) return Fail(token_.line, "expected a number" + Found());
    std::string t = token_.text;
    char* end = nullptr;
    double v;
    // Hex is handled before the suffix is looked at, because a final 'f' is a digit here: "0x1f"
    // is 31.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      v = static_cast<double>(std::strtoul(t.c_str() + 2, &end, 16));
      // Ten characters are "0x" and eight digits, the most that fit in 32 bits. The double holds
      // each such value exactly, so a colour such as 0xFFFF0000 survives unchanged.
      if (t.size() > 10) return Fail(token_.line, "number out of range '" + t + "'");
    } else {
      if (!t.empty() && (t.back() == 'f' || t.back() == 'F')) t.pop_back();
      v = std::strtod(t.c_str(), &end);
    }
    // The whole token must have been consumed, which refuses "12abc" and "1.2.3". The finite test
    // refuses literals too large for a double, such as 1e999.
    if (end == nullptr || *end != '\0' || t.empty() || !std::isfinite(v))
      return Fail(token_.line, "bad number '" + token_.text + "'");
    *value = negative ? -v : v;
    return Next();
  }

  // Whole numbers go in as integers (negative ones wrap as the API's
  // signed values do); fractions go in as the float's bits.
  static DWORD DwordOf(double v) {
    // -1 becomes 0xFFFFFFFF and 255 stays 255, while 0.5 becomes 0x3F000000, the bits of the
    // float. A whole number outside the range, such as 5000000000, also goes in as float bits. The
    // negative branch converts through int, since converting a negative double straight to an
    // unsigned type is undefined.
    if (v >= -2147483648.0 && v <= 4294967295.0 && v == std::floor(v))
      return v < 0 ? static_cast<DWORD>(static_cast<int>(v)) : static_cast<DWORD>(v);
    float f = static_cast<float>(v);
    DWORD bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  }

  // A list of up to `count` numbers in braces or parentheses (or a bare
  // number for count 1).
  bool NumberList(float* values, size_t count, size_t* got) {
    *got = 0;
    // A bare number sets only the first value, whatever count is; the caller's other values stay
    // as they were.
    const bool brace = Is("{"), paren = Is("(");
    if (!brace && !paren) {
      double v;
      if (!NumberValue(&v)) return false;
      values[0] = static_cast<float>(v);
      *got = 1;
      return true;
    }
    const char* close = brace ? "}" : ")";
    if (!Next()) return false;
    // A comma before the closing mark is accepted, and so is an empty list, which leaves got at 0.
    // At the end of the text NumberValue fails, so the loop cannot run on.
    while (!Is(close)) {
      if (Is("{") || Is("(")) {  // rows of a matrix
        size_t inner = 0;
        if (*got >= count) return Fail(token_.line, "too many values");
        // The inner list gets only the room that is left and writes straight after the values so
        // far. For a matrix of four rows, the third call starts at values + 8 with room for 8.
        // Values are packed in order, and row lengths are not compared.
        if (!NumberList(values + *got, count - *got, &inner)) return false;
        *got += inner;
      } else {
        if (*got >= count) return Fail(token_.line, "too many values");
        double v;
        if (!NumberValue(&v)) return false;
        values[(*got)++] = static_cast<float>(v);
      }
      if (Is(",")) {
        if (!Next()) return false;
      } else if (!Is(close)) {
        return Fail(token_.line, std::string("expected ',' or '") + close + "'" + Found());
      }
    }
    return Next();
  }

  // Parses "type name [= value];". The type is matched without regard to case, but the name is
  // kept as written and compared exactly, so "Tex" and "tex" are two parameters.
  bool Parameter() {
    const int line = token_.line;
    const std::string type = Lower(token_.text);
    EffectParameter p;
    if (type == "texture")
      p.type = D3DXPT_TEXTURE;
    else if (type == "float")
      p.type = D3DXPT_FLOAT;
    else if (type == "dword")
      p.type = D3DXPT_DWORD;
    else if (type == "vector")
      p.type = D3DXPT_VECTOR;
    else if (type == "matrix")
      p.type = D3DXPT_MATRIX;
    else
      return Fail(line, "unknown type '" + token_.text + "'");
    if (!Next() || !Identifier(&p.name)) return false;
    for (const EffectParameter& q : out_->parameters)
      if (q.name == p.name) return Fail(line, "parameter '" + p.name + "' declared twice");
    if (out_->parameters.size() >= kMaxParameters) return Fail(line, "too many parameters");
    if (Is("=")) {
      if (!Next()) return false;
      const int at = token_.line;
      size_t got = 0;
      switch (p.type) {
        case D3DXPT_TEXTURE: return Fail(at, "a texture has no initial value");
        case D3DXPT_DWORD: {
          double v;
          // The words true and false are accepted as 1 and 0; any other name falls through to
          // NumberValue and fails there.
          if (token_.kind == Tok::Ident && (Lower(token_.text) == "true" || Lower(token_.text) == "false")) {
            p.dword = Lower(token_.text) == "true" ? 1 : 0;
            if (!Next()) return false;
          } else {
            if (!NumberValue(&v)) return false;
            p.dword = DwordOf(v);
          }
          break;
        }
        case D3DXPT_FLOAT:
          if (!NumberList(p.values, 1, &got)) return false;
          break;
        case D3DXPT_VECTOR:
          if (!NumberList(p.values, 4, &got)) return false;
          break;
        // The matrix case. As in the vector case, fewer numbers than there is room for are
        // accepted, and the rest stay zero from EffectParameter's initialiser.
        default:
          if (!NumberList(p.values, 16, &got)) return false;
          break;
      }
    }
    // Parameters are only ever appended, so the indices that Reference stores stay valid while the
    // vector grows; pointers to its elements would not.
    out_->parameters.push_back(p);
    return Expect(";");
  }

  // Builds the technique in a local and moves it into the description only after its closing
  // brace. The name is optional, and techniques without one are not held to be duplicates of each
  // other.
  bool Technique() {
    EffectTechnique t;
    if (!Next()) return false;
    if (token_.kind == Tok::Ident && !Is("{")) {
      if (!Identifier(&t.name)) return false;
    }
    for (const EffectTechnique& other : out_->techniques)
      if (!t.name.empty() && other.name == t.name)
        return Fail(token_.line, "technique '" + t.name + "' declared twice");
    if (out_->techniques.size() >= kMaxTechniques) return Fail(token_.line, "too many techniques");
    if (!Expect("{")) return false;
    while (!Is("}")) {
      // The end of the text is caught here as well, since End is not an identifier, so the loop
      // needs no test of its own for it.
      if (token_.kind != Tok::Ident || Lower(token_.text) != "pass")
        return Fail(token_.line, "expected 'pass'" + Found());
      if (t.passes.size() >= kMaxPasses) return Fail(token_.line, "too many passes");
      EffectPass pass;
      if (!Next()) return false;
      if (token_.kind == Tok::Ident && !Identifier(&pass.name)) return false;
      if (!Expect("{")) return false;
      while (!Is("}")) {
        if (token_.kind == Tok::End) return Fail(token_.line, "expected '}' at the end of the text");
        if (pass.states.size() >= kMaxStates) return Fail(token_.line, "too many states in a pass");
        StateAssignment a;
        if (!Assignment(&a)) return false;
        pass.states.push_back(std::move(a));
      }
      if (!Next()) return false;
      t.passes.push_back(std::move(pass));
    }
    if (!Next()) return false;
    out_->techniques.push_back(std::move(t));
    return true;
  }

  // Sees only what has been parsed so far, so a parameter must be declared above the technique
  // that uses it. The comparison respects case.
  int FindParameter(const std::string& name) const {
    for (size_t i = 0; i < out_->parameters.size(); ++i)
      if (out_->parameters[i].name == name) return static_cast<int>(i);
    return -1;
  }

  // <name>, checked against the types the state accepts.
  bool Reference(StateAssignment* a, std::initializer_list<D3DXPARAMETERTYPE> types) {
    // Kept from the '<' so that errors about the parameter point at the reference, even if later
    // tokens are on another line.
    const int line = token_.line;
    std::string name;
    if (!Next() || !Identifier(&name)) return false;
    if (!Is(">")) return Fail(token_.line, "expected '>'" + Found());
    const int index = FindParameter(name);
    if (index < 0) return Fail(line, "unknown parameter '" + name + "'");
    bool fits = false;
    for (D3DXPARAMETERTYPE type : types) fits = fits || out_->parameters[static_cast<size_t>(index)].type == type;
    if (!fits) return Fail(line, "parameter '" + name + "' has the wrong type for this state");
    // Only the index is stored, not the parameter's current value, so the value can be looked up
    // later; -1 stays the mark of a literal.
    a->parameter = index;
    return Next();
  }

  // Parses "name[index] = value;". The three special names are handled first because each has its
  // own value syntax; everything else goes through the two state tables. The value part then takes
  // a parameter reference, a named value or a number, in that order.
  bool Assignment(StateAssignment* a) {
    a->line = token_.line;
    std::string name;
    if (!Identifier(&name)) return false;
    const std::string key = Lower(name);
    bool indexed = false;
    if (Is("[")) {
      double index;
      if (!Next() || !NumberValue(&index)) return false;
      // Checked while still a double, so that the cast below cannot lose a fraction or a sign:
      // [1.5] and [-1] are both refused. The tighter limits for stages and registers follow once
      // the kind of state is known.
      if (index < 0 || index > 255 || index != std::floor(index)) return Fail(a->line, "bad index");
      a->index = static_cast<DWORD>(index);
      indexed = true;
      if (!Expect("]")) return false;
    }
    if (!Expect("=")) return false;

    if (key == "pixelshader") {
      if (indexed) return Fail(a->line, "PixelShader takes no index");
      a->kind = StateKind::PixelShader;
      if (token_.kind == Tok::Ident && Lower(token_.text) == "asm") {
        // AsmBlock must be called while "asm" is still the current token. It reads raw text from
        // pos_, and a call to Next here would already have consumed the opening brace.
        if (!AsmBlock(a)) return false;
      } else if (token_.kind == Tok::Ident && Lower(token_.text) == "null") {
        if (!Next()) return false;
      } else {
        double v;
        if (!NumberValue(&v)) return false;
        // Zero counts as NULL. In both spellings a->shader stays empty, which means no shader.
        if (v != 0) return Fail(a->line, "PixelShader takes an asm block or NULL");
      }
      return Expect(";");
    }
    if (key == "texture") {
      if (!indexed) return Fail(a->line, "Texture needs a stage, as in Texture[0]");
      if (a->index >= kMaxStage) return Fail(a->line, "texture stage out of range");
      a->kind = StateKind::Texture;
      if (Is("<")) {
        if (!Reference(a, {D3DXPT_TEXTURE})) return false;
      } else if (token_.kind == Tok::Ident && Lower(token_.text) == "null") {
        if (!Next()) return false;
      } else {
        return Fail(token_.line, "Texture takes a texture parameter, as in <Tex0>");
      }
      return Expect(";");
    }
    if (key == "pixelshaderconstant") {
      if (!indexed) return Fail(a->line, "PixelShaderConstant needs a register, as in PixelShaderConstant[0]");
      if (a->index >= kMaxConstant) return Fail(a->line, "constant register out of range");
      a->kind = StateKind::PixelShaderConstant;
      if (Is("<")) {
        if (!Reference(a, {D3DXPT_FLOAT, D3DXPT_VECTOR, D3DXPT_MATRIX})) return false;
        // A matrix fills four registers from the index on, so 4 is the highest start: 4 + 4 is 8
        // and fits, while 5 + 4 is 9 and is refused.
        if (out_->parameters[static_cast<size_t>(a->parameter)].type == D3DXPT_MATRIX &&
            a->index + 4 > kMaxConstant)
          return Fail(a->line, "constant register out of range");
      } else {
        size_t got = 0;
        // Registers not given a number stay zero, so {1, 0.5} yields 1, 0.5, 0, 0.
        if (!NumberList(a->vector, 4, &got)) return false;
      }
      return Expect(";");
    }

    const StateName* found = nullptr;
    for (const StateName& s : kRenderStates)
      if (key == s.name) found = &s;
    if (found != nullptr) {
      if (indexed) return Fail(a->line, "render state '" + name + "' takes no index");
      a->kind = StateKind::Render;
    } else {
      for (const StateName& s : kStageStates)
        if (key == s.name) found = &s;
      if (found == nullptr) return Fail(a->line, "unknown state '" + name + "'");
      if (!indexed)
        return Fail(a->line, "texture-stage state '" + name + "' needs a stage, as in " + name + "[0]");
      if (a->index >= kMaxStage) return Fail(a->line, "texture stage out of range");
      a->kind = StateKind::Stage;
    }
    a->state = found->state;
    // Settled before the value is read, because both the type demanded of a reference and the
    // encoding of a literal depend on it.
    a->isFloat = found->values == Values::Float;
    if (Is("<")) {
      if (a->isFloat) {
        if (!Reference(a, {D3DXPT_FLOAT})) return false;
      } else if (!Reference(a, {D3DXPT_DWORD})) {
        return false;
      }
      return Expect(";");
    }
    if (token_.kind == Tok::Ident) {
      // A named value; stage arguments may carry "| Complement" and the like.
      DWORD value = 0;
      // Each round takes one word and ORs its value in; "Texture | Complement" gives 0x02 | 0x10 =
      // 0x12. Only texture arguments go round again on a '|'; in other groups the ';' check after
      // the loop refuses it.
      for (;;) {
        const std::string word = Lower(token_.text);
        bool known = false;
        for (const ValueName& v : kValueNames)
          if (v.values == found->values && word == v.name) {
            value |= v.value;
            known = true;
          }
        // These two are modifiers of an argument, D3DTA_COMPLEMENT and D3DTA_ALPHAREPLICATE, and
        // are therefore not listed among the argument sources in kValueNames.
        if (!known && found->values == Values::TexArg && (word == "complement" || word == "alphareplicate")) {
          value |= word == "complement" ? 0x10 : 0x20;
          known = true;
        }
        if (!known) return Fail(token_.line, "unknown value '" + token_.text + "' for '" + name + "'");
        if (!Next()) return false;
        if (!(found->values == Values::TexArg && token_.kind == Tok::Punct && token_.text == "|")) break;
        if (!Next()) return false;
      }
      a->value = value;
      return Expect(";");
    }
    // Numbers are accepted for states with named values too, so "CullMode = 1" equals "CullMode =
    // None". They are not checked against the group's list.
    double v;
    if (!NumberValue(&v)) return false;
    // A float state always gets float bits, even for a whole number: "FogEnd = 1" stores
    // 0x3F800000, where "AlphaRef = 1" stores 1 through DwordOf.
    if (a->isFloat) {
      float f = static_cast<float>(v);
      std::memcpy(&a->value, &f, 4);
    } else {
      a->value = DwordOf(v);
    }
    return Expect(";");
  }

  // asm { ... }: the shader text runs to the closing brace.
  bool AsmBlock(StateAssignment* a) {
    // Works on characters instead of tokens, because shader text holds characters that Next would
    // reject. It must keep line_ and pos_ correct itself, so that Next can carry on after the
    // brace.
    if (!SkipSpaceAndComments()) return false;
    if (pos_ >= length_ || text_[pos_] != '{') return Fail(line_, "expected '{' after asm");
    ++pos_;
    const size_t start = pos_;
    const int firstLine = line_;
    // The first '}' ends the block wherever it stands, even inside a shader comment.
    while (pos_ < length_ && text_[pos_] != '}') {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= length_) return Fail(firstLine, "asm block not closed");
    std::string error;
    // The assembler gets the line of the opening brace, as its text starts there. Its error is
    // passed on as it is, without going through Fail, so no second line prefix is added.
    if (!AssemblePixelShader(text_ + start, pos_ - start, firstLine, &a->shader, &error)) {
      *messages_ = error;
      return false;
    }
    ++pos_;
    return Next();
  }

  // Borrowed from the caller for the length of the parse. Every read is bounded by length_, so no
  // terminating zero is needed.
  const char* text_;
  size_t length_;
  // The first character that has not been read as part of token_.
  size_t pos_ = 0;
  int line_ = 1;
  Token token_;
  EffectDescription* out_;
  std::string* messages_;
};

}  // namespace

// Both outputs are cleared first and must not be null. A null text is an error of its own, whereas
// an empty one goes through the parser and fails for want of a technique.
bool ParseEffect(const char* text, size_t length, EffectDescription* out, std::string* messages) {
  *out = EffectDescription();
  messages->clear();
  if (text == nullptr) {
    *messages = "line 1: no effect text";
    return false;
  }
  Parser parser(text, length, out, messages);
  bool ok = parser.Run();
  // The parser fills the description as it goes, so a late error would leave the earlier
  // parameters and techniques in it. Resetting it means that a caller sees either a whole effect
  // or an empty one.
  if (!ok) *out = EffectDescription();
  return ok;
}

}  // namespace d3dx8
