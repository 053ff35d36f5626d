// ps.1.x text to Direct3D 8 tokens. One statement per line; comments are
// "//", ";" and "/* */". Registers per version, as documented: 1.0 to 1.3
// have r0-r1, t0-t3, c0-c7, v0-v1; 1.4 has r0-r5, t0-t5 and up to two
// phases. The syntax is checked here; the versions' rules (slots, read
// ports, initialisation, texture-register sequences, phase rules) run over
// the finished tokens in shader_rules, as in the runtime, and their message
// goes to the line of the instruction that breaks them.
#include "ps_assembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shader_rules.h"

namespace d3dx8 {

namespace {

// Token fields of the D3D8 shader format (numbers from the documentation, so
// that the assembler needs nothing beyond the public headers).
enum : DWORD {
  // Set in the parameter tokens for destinations and sources. Instruction tokens leave it clear,
  // and so may the raw float bits of a def.
  kParam = 0x80000000u,
  kCoissue = 0x40000000u,
  // The register type sits in bits 28-30. Temporary is the zero type, so a test for it has to mask
  // with 0x70000000 and compare, as looking for a set bit finds nothing.
  kRegTemp = 0u << 28,
  kRegInput = 1u << 28,
  kRegConst = 2u << 28,
  kRegTexture = 3u << 28,
  kMaskAll = 0xFu << 16,
  kSaturate = 1u << 20,
  // Two bits per component with x lowest: 0xE4 is 11 10 01 00, so each component reads itself.
  kNoSwizzle = 0xE4u << 16,
  kEnd = 0x0000FFFFu,
};
using namespace shader_rules::opcodes;
// Source modifiers, shifted into bits 24-27.
enum : DWORD {
  // Bias, sign and x2 each have a negated form one above the plain one. The field holds a single
  // value, so modifiers cannot be combined by OR-ing them.
  kModNeg = 1,
  kModBias = 2,
  kModBiasNeg = 3,
  kModSign = 4,
  kModSignNeg = 5,
  kModComp = 6,
  kModX2 = 7,
  kModX2Neg = 8,
  kModDz = 9,
  kModDw = 10
};

struct Mnemonic {
  const char* name;
  DWORD op;
  int sources;     // arithmetic sources; for 1.0-1.3 texture instructions, t# sources
  DWORD minMinor;  // first version that has it
  // Together with notV14 this lets two spellings share an opcode: tex and texld both give kTex,
  // texcoord and texcrd both give kTexcoord, and the version decides which name is accepted.
  bool onlyV14;
  bool notV14;
  bool texture;  // counts as a texture instruction
  DWORD maxMinor = 4;
};
const Mnemonic kMnemonics[] = {
    {"nop", kNop, 0, 0, false, false, false},
    {"mov", kMov, 1, 0, false, false, false},
    {"add", kAdd, 2, 0, false, false, false},
    {"sub", kSub, 2, 0, false, false, false},
    {"mul", kMul, 2, 0, false, false, false},
    {"mad", kMad, 3, 0, false, false, false},
    {"lrp", kLrp, 3, 0, false, false, false},
    {"dp3", kDp3, 2, 0, false, false, false},
    {"dp4", kDp4, 2, 2, false, false, false},
    {"cnd", kCnd, 3, 0, false, false, false},
    {"cmp", kCmp, 3, 2, false, false, false},
    {"tex", kTex, 0, 0, false, true, true},
    {"texcoord", kTexcoord, 0, 0, false, true, true},
    {"texld", kTex, 0, 4, true, false, true},
    {"texcrd", kTexcoord, 0, 4, true, false, true},
    {"texkill", kTexkill, 0, 0, false, false, true},
    {"texdepth", kTexdepth, 0, 4, true, false, true},
    {"bem", kBem, 2, 4, true, false, false},
    {"texbem", kTexbem, 1, 0, false, true, true},
    {"texbeml", kTexbeml, 1, 0, false, true, true},
    {"texreg2ar", kTexreg2ar, 1, 0, false, true, true},
    {"texreg2gb", kTexreg2gb, 1, 0, false, true, true},
    {"texreg2rgb", kTexreg2rgb, 1, 2, false, true, true},
    {"texm3x2pad", kTexm3x2pad, 1, 0, false, true, true},
    {"texm3x2tex", kTexm3x2tex, 1, 0, false, true, true},
    {"texm3x2depth", kTexm3x2depth, 1, 3, false, true, true},
    {"texm3x3pad", kTexm3x3pad, 1, 0, false, true, true},
    {"texm3x3tex", kTexm3x3tex, 1, 0, false, true, true},
    {"texm3x3spec", kTexm3x3spec, 2, 0, false, true, true},
    {"texm3x3vspec", kTexm3x3vspec, 1, 0, false, true, true},
    {"texm3x3", kTexm3x3, 1, 2, false, true, true},
    {"texdp3", kTexdp3, 1, 2, false, true, true},
    {"texdp3tex", kTexdp3tex, 1, 2, false, true, true},
};

// Translates one shader in a single pass. Run cuts the text into statements, Statement parses each
// one and appends its tokens, and the counters and flags below carry what later statements depend
// on. Nothing resets the whole state, so an object serves for one Run. The token vector and the
// error string belong to the caller and must outlive it.
class Assembler {
 public:
  Assembler(int firstLine, std::vector<DWORD>* tokens, std::string* error, bool checkRules)
      : line_(firstLine), tokens_(tokens), error_(error), checkRules_(checkRules) {}

  // Strips comments and hands over one statement per line. It returns false at the first error,
  // with the tokens cleared and the message set.
  bool Run(const char* text, size_t length) {
    std::string statement;
    bool inBlockComment = false;
    size_t i = 0;
    // Runs one step past the end, where a made-up newline flushes a last line that has no newline
    // of its own.
    while (i <= length) {
      const char c = i < length ? text[i] : '\n';
      if (inBlockComment) {
        if (c == '*' && i + 1 < length && text[i + 1] == '/') {
          inBlockComment = false;
          i += 2;
          continue;
        }
        // Lines inside a block comment still count, or later messages would name the wrong line.
        // The newline does not end the statement, so one that is broken by such a comment goes on
        // after it.
        if (c == '\n' && i < length) ++line_;
        ++i;
        continue;
      }
      // The comment is dropped without leaving a space, so the text on either side of it is
      // joined.
      if (c == '/' && i + 1 < length && text[i + 1] == '*') {
        inBlockComment = true;
        i += 2;
        continue;
      }
      if (c == ';' || (c == '/' && i + 1 < length && text[i + 1] == '/')) {
        while (i < length && text[i] != '\n') ++i;
        // The newline itself is left for the branch below, which ends the statement in front of
        // the comment.
        continue;
      }
      if (c == '\n') {
        // Called before the line number moves on, so that messages and the entries in lines_ carry
        // this statement's line.
        if (!Statement(statement)) return false;
        statement.clear();
        if (i < length) ++line_;
        ++i;
        continue;
      }
      if (c == '\0') return Fail("unexpected character in shader");
      statement += c;
      ++i;
    }
    // An open comment also swallows the made-up final newline, so a statement begun before it was
    // never parsed.
    if (inBlockComment) return Fail("comment not closed");
    if (!versionSeen_) return Fail("missing shader version (ps.1.0 to ps.1.4)");
    // The phase instruction resets this flag, so a ps.1.4 shader with two phases has to write r0
    // in the second one.
    if (!wroteR0_) return Fail("r0 is never written");
    // The end token goes in before the rules run, so they are given the complete stream.
    tokens_->push_back(kEnd);
    // The version's rules, shared with the runtime's own validation; the
    // message goes to the line of the instruction that breaks the rule.
    shader_rules::Problem problem;
    // DWORD and uint32_t may be different types of the same size. The cast below reads the tokens
    // in place and depends on that size.
    static_assert(sizeof(DWORD) == sizeof(uint32_t), "tokens are 32-bit");
    const uint32_t* stream = reinterpret_cast<const uint32_t*>(tokens_->data());
    if (checkRules_ && !shader_rules::CheckPixelShader(stream, tokens_->size(), &problem)) {
      // The index counts instruction tokens as Emit recorded them; the version and end tokens have
      // no entry. An index beyond the list leaves the last line reached in the message.
      if (problem.instruction < lines_.size()) line_ = lines_[problem.instruction];
      return Fail(problem.message);
    }
    return true;
  }

 private:
  // Always returns false, so that callers can return its result directly. Clearing the tokens
  // means that a half-written instruction never reaches the caller.
  bool Fail(const std::string& message) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "line %d: ", line_);
    *error_ = prefix + message;
    tokens_->clear();
    return false;
  }

  // An instruction token, remembered with its line.
  void Emit(DWORD opcode) {
    tokens_->push_back(opcode);
    // Only instruction tokens are recorded. Operand tokens are pushed straight onto tokens_, which
    // keeps the indices here equal to instruction numbers.
    lines_.push_back(line_);
  }

  static std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
  }
  static std::string Lower(std::string s) {
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // Parses one line: optional "+", name with modifiers, then operands separated by commas. def,
  // phase, nop and the texture instructions branch off early; what remains is arithmetic and is
  // encoded here as opcode, destination and sources.
  bool Statement(const std::string& raw) {
    std::string s = Trim(raw);
    if (s.empty()) return true;
    // The first statement that is not blank must be the version, since register limits and
    // permitted instructions all depend on minor_.
    if (!versionSeen_) return Version(Lower(s));
    bool coissue = false;
    if (s[0] == '+') {
      coissue = true;
      s = Trim(s.substr(1));
    }
    size_t nameEnd = 0;
    while (nameEnd < s.size() && !std::isspace(static_cast<unsigned char>(s[nameEnd]))) ++nameEnd;
    std::string name = Lower(s.substr(0, nameEnd));
    std::vector<std::string> operands;
    std::string rest = Trim(s.substr(nameEnd));
    if (!rest.empty()) {
      size_t start = 0;
      // The end of the string counts as a closing comma. For "r0," the comma at 2 yields "r0" and
      // the end at 3 yields an empty operand, so a trailing comma is an error.
      for (size_t k = 0; k <= rest.size(); ++k) {
        if (k == rest.size() || rest[k] == ',') {
          operands.push_back(Trim(rest.substr(start, k - start)));
          if (operands.back().empty()) return Fail("missing operand");
          start = k + 1;
        }
      }
    }
    if (name.rfind("ps", 0) == 0 && name.size() > 2 && (name[2] == '.' || name[2] == '_'))
      return Fail("shader version given twice");
    if (name == "def") {
      if (coissue) return Fail("def cannot be co-issued");
      return Def(operands);
    }
    if (name == "phase") {
      if (minor_ != 4) return Fail("phase needs ps.1.4");
      if (coissue || !operands.empty()) return Fail("phase takes no operands");
      if (phase_ > 0) return Fail("only one phase instruction is allowed");
      ++phase_;
      // The limits apply to each phase, so the second one again gets 6 texture and 8 arithmetic
      // instructions, and texture instructions may appear again.
      textureCount_ = arithmeticCount_ = 0;
      arithmeticSeen_ = false;
      wroteR0_ = false;
      Emit(kPhase);
      return true;
    }
    // Instruction modifiers follow the name: _x2 _x4 _x8 _d2 _d4 _d8 _sat.
    DWORD shift = 0;
    bool saturate = false;
    size_t underscore = name.find('_');
    std::string base = name.substr(0, underscore);
    // Takes one modifier per turn: mov_x2_sat gives "x2" and then "sat". A trailing underscore
    // gives an empty modifier, which is rejected as unknown.
    while (underscore != std::string::npos) {
      size_t next = name.find('_', underscore + 1);
      std::string mod =
          name.substr(underscore + 1, next == std::string::npos ? std::string::npos : next - underscore - 1);
      const bool isShift = mod == "x2" || mod == "x4" || mod == "x8" || mod == "d2" || mod == "d4" || mod == "d8";
      // The shift field holds one value, so a second scale could not be encoded. _sat has a bit of
      // its own and may accompany a scale.
      if (isShift && shift != 0) return Fail("only one of _x2, _x4, _x8, _d2, _d4 and _d8 per instruction");
      if (mod == "sat" && saturate) return Fail("_sat given twice");
      if (mod == "sat")
        saturate = true;
      else if (mod == "x2")
        shift = 1;
      else if (mod == "x4")
        shift = 2;
      else if (mod == "d2")
        shift = 15;
      else if ((mod == "x8" || mod == "d4" || mod == "d8") && minor_ == 4)
        shift = mod == "x8" ? 3 : mod == "d4" ? 14 : 13;
      else if (mod == "x8" || mod == "d4" || mod == "d8")
        return Fail("instruction modifier _" + mod + " needs ps.1.4");
      else
        return Fail("unknown instruction modifier _" + mod);
      underscore = next;
    }
    const Mnemonic* m = nullptr;
    for (const Mnemonic& candidate : kMnemonics)
      if (base == candidate.name) m = &candidate;
    if (m == nullptr) return Fail("unknown instruction '" + base + "'");
    if (m->onlyV14 && minor_ != 4) return Fail(base + " needs ps.1.4");
    if (m->notV14 && minor_ == 4) return Fail(base + " is not available in ps.1.4 (use texld or texcrd)");
    if (minor_ < m->minMinor) return Fail(base + " needs ps.1." + std::to_string(m->minMinor));
    if (m->op == kTexm3x2depth && minor_ != 3) return Fail(base + " is available in ps.1.3 only");
    if (m->texture) {
      if (coissue) return Fail("texture instructions cannot be co-issued");
      if (shift != 0 || saturate) return Fail("texture instructions take no modifiers");
      // The flag is cleared by phase, so this order is enforced within each phase separately.
      if (arithmeticSeen_) return Fail("texture instructions must come before arithmetic");
      if (++textureCount_ > (minor_ == 4 ? 6 : 4)) return Fail("too many texture instructions");
      return Texture(*m, operands);
    }
    // Returns before the arithmetic bookkeeping, so a nop takes none of the 8 slots and texture
    // instructions may still follow it.
    if (m->op == kNop) {
      if (!operands.empty()) return Fail("nop takes no operands");
      Emit(kNop);
      return true;
    }
    // The extra operand is the destination.
    if (operands.size() != static_cast<size_t>(m->sources) + 1)
      return Fail(base + " takes " + std::to_string(m->sources + 1) + " operands");
    arithmeticSeen_ = true;
    if (coissue) {
      // Checking lastCoissued_ limits a group to two: a third instruction with "+" would have a
      // co-issued one before it.
      if (!lastWasArithmetic_ || lastCoissued_) return Fail("co-issue needs an arithmetic instruction before it");
    } else if (++arithmeticCount_ > 8) {
      return Fail("too many arithmetic instructions");
    }
    DWORD dst = 0;
    if (!Destination(operands[0], &dst)) return false;
    // Bits 0 to 3 are r, g, b and a, so .rgb is 0x7 and .a is 0x8.
    const DWORD mask = (dst >> 16) & 0xF;
    if (coissue) {
      // A pair writes colour in one half and alpha in the other.
      const bool alphaOnly = mask == 0x8, colourOnly = mask == 0x7;
      const bool prevAlpha = lastMask_ == 0x8, prevColour = lastMask_ == 0x7;
      if (!((alphaOnly && prevColour) || (colourOnly && prevAlpha)) && minor_ != 4)
        return Fail("co-issued instructions must write .rgb and .a");
      // ps.1.4 accepts other splits, such as .rg with .b, as long as the two masks do not overlap.
      if ((mask & lastMask_) != 0 && minor_ == 4) return Fail("co-issued instructions write the same component");
    }
    if (saturate) dst |= kSaturate;
    // Bits 24-27 hold the scale as a signed four-bit power of two: _x4 is 2, _d2 is 15 for -1, _d8
    // is 13 for -3.
    dst |= shift << 24;
    // The co-issue flag goes on the second instruction of the pair, the one written with "+".
    Emit(static_cast<DWORD>(m->op) | (coissue ? static_cast<DWORD>(kCoissue) : 0u));
    tokens_->push_back(dst);
    for (int k = 0; k < m->sources; ++k) {
      DWORD src = 0;
      if (!Source(operands[1 + k], &src)) return false;
      tokens_->push_back(src);
    }
    // The temporary type and number 0 together mean r0. Any write mask counts, so writing r0.a
    // alone satisfies the check.
    if ((dst & 0x70000000u) == kRegTemp && (dst & 0x7FF) == 0) wroteR0_ = true;
    lastWasArithmetic_ = true;
    lastCoissued_ = coissue;
    lastMask_ = mask;
    return true;
  }

  // Expects lower-case text of exactly six characters. Both separators must be the same, so
  // "ps.1.1" and "ps_1_1" pass and "ps.1_1" does not.
  bool Version(const std::string& s) {
    // ps.1.N or ps_1_N
    if (s.size() != 6 || s[0] != 'p' || s[1] != 's' || s[3] != '1' || s[2] != s[4] ||
        (s[2] != '.' && s[2] != '_') || s[5] < '0' || s[5] > '4')
      return Fail("missing shader version (ps.1.0 to ps.1.4)");
    minor_ = static_cast<DWORD>(s[5] - '0');
    versionSeen_ = true;
    // ps.1.4 becomes 0xFFFF0104. It is pushed without Emit because it is not an instruction and
    // must not shift the indices in lines_.
    tokens_->push_back(0xFFFF0100u | minor_);
    return true;
  }

  // rN tN cN vN; `kind` receives the register type.
  bool Register(const std::string& s, DWORD* type, DWORD* number) {
    if (s.size() < 2) return Fail("bad register '" + s + "'");
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    for (size_t k = 1; k < s.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[k]))) return Fail("bad register '" + s + "'");
    // With at most two digits left, atoi below cannot overflow.
    if (s.size() > 3) return Fail("register number out of range in '" + s + "'");
    const DWORD n = static_cast<DWORD>(std::atoi(s.c_str() + 1));
    // Exclusive: a limit of 6 allows numbers 0 to 5.
    DWORD limit = 0;
    switch (c) {
      case 'r':
        *type = kRegTemp;
        limit = minor_ == 4 ? 6 : 2;
        break;
      case 't':
        *type = kRegTexture;
        limit = minor_ == 4 ? 6 : 4;
        break;
      case 'c':
        *type = kRegConst;
        limit = 8;
        break;
      case 'v':
        *type = kRegInput;
        limit = 2;
        break;
      default: return Fail("bad register '" + s + "'");
    }
    if (n >= limit) return Fail("register number out of range in '" + s + "'");
    *number = n;
    return true;
  }

  // Parses a register with an optional write mask into a destination token, to which the caller
  // adds saturation and scale. For example r1.rgb gives 0x80070001: parameter bit, temporary type
  // 0, mask 7, number 1.
  bool Destination(const std::string& operand, DWORD* out) {
    std::string reg = operand, mask;
    size_t dot = operand.find('.');
    if (dot != std::string::npos) {
      reg = operand.substr(0, dot);
      mask = Lower(operand.substr(dot + 1));
    }
    DWORD type, n;
    if (!Register(Trim(reg), &type, &n)) return false;
    if (type == kRegConst || type == kRegInput) return Fail("cannot write to '" + reg + "'");
    // texkill may name t# in ps.1.4, which is why Texture parses its operand with Register and not
    // with this method.
    if (type == kRegTexture && minor_ == 4) return Fail("ps.1.4 cannot write texture registers");
    DWORD bits = 0xF;
    if (dot != std::string::npos) {
      bits = 0;
      // Components must come in rising order without repeats: .rb passes, .br and .rr fail. The
      // two naming styles may be mixed, since both map to the same index.
      int last = -1;
      for (char c : mask) {
        int k = c == 'r' || c == 'x'   ? 0
                : c == 'g' || c == 'y' ? 1
                : c == 'b' || c == 'z' ? 2
                : c == 'a' || c == 'w' ? 3
                                       : -1;
        if (k < 0 || k <= last) return Fail("bad write mask '." + mask + "'");
        bits |= 1u << k;
        last = k;
      }
      // Catches a dot with nothing after it, as in "r0.".
      if (bits == 0) return Fail("bad write mask '." + mask + "'");
      if (minor_ != 4 && bits != 0xF && bits != 0x7 && bits != 0x8)
        return Fail("write mask '." + mask + "' needs ps.1.4 (use .rgb, .a or all)");
    }
    *out = kParam | type | n | bits << 16;
    return true;
  }

  // Peels the operand from the outside in: a leading "-" or "1-", then the selector, then the
  // modifier, until only the register is left. For example 1-r1.a gives 0x86FF0001: modifier 6,
  // selector 0xFF, register 1. For a texture source the selector is returned through
  // textureSelector_ instead.
  bool Source(const std::string& operand, DWORD* out, bool textureSource = false) {
    std::string s = operand;
    bool negate = false, complement = false;
    if (!s.empty() && s[0] == '-') {
      negate = true;
      s = Trim(s.substr(1));
    }
    // No register name starts with a digit, so a leading 1 can only begin a complement. Spaces
    // around the minus are allowed, as in "1 - r0".
    if (s.size() > 2 && s[0] == '1' && (s[1] == '-' || std::isspace(static_cast<unsigned char>(s[1])))) {
      size_t k = 1;
      while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
      if (k < s.size() && s[k] == '-') {
        complement = true;
        s = Trim(s.substr(k + 1));
      }
    }
    std::string swizzle, modifier;
    // Cutting at the dot first lets both orders through: r0_bias.a and r0.a_bias end up as the
    // same register, modifier and selector.
    size_t dot = s.find('.');
    if (dot != std::string::npos) {
      swizzle = Lower(s.substr(dot + 1));
      s = s.substr(0, dot);
      // A modifier may also follow the swizzle.
      size_t u = swizzle.find('_');
      if (u != std::string::npos) {
        modifier = swizzle.substr(u + 1);
        swizzle = swizzle.substr(0, u);
      }
    }
    size_t u = s.find('_');
    if (u != std::string::npos) {
      if (!modifier.empty()) return Fail("two source modifiers in '" + operand + "'");
      modifier = Lower(s.substr(u + 1));
      s = s.substr(0, u);
    }
    DWORD type, n;
    if (!Register(Trim(s), &type, &n)) return false;
    // A minus sign is folded into the modifier value, so -r0_bias becomes kModBiasNeg. _dz and _dw
    // have no negated value and are refused with a minus sign.
    DWORD mod = 0;
    if (modifier.empty())
      mod = negate ? static_cast<DWORD>(kModNeg) : 0u;
    else if (modifier == "bias")
      mod = negate ? kModBiasNeg : kModBias;
    else if (modifier == "bx2")
      mod = negate ? kModSignNeg : kModSign;
    else if (modifier == "x2" && minor_ == 4)
      mod = negate ? kModX2Neg : kModX2;
    else if ((modifier == "dz" || modifier == "db" || modifier == "dw" || modifier == "da") && textureSource &&
             !negate)
      mod = modifier == "dz" || modifier == "db" ? kModDz : kModDw;
    else
      return Fail("source modifier '_" + modifier + "' not allowed here");
    if (complement) {
      // This also rejects "-1-r0", where the minus sign has already set kModNeg.
      if (mod != 0) return Fail("'1-' cannot be combined with other source modifiers");
      mod = kModComp;
    }
    if (textureSource && mod != 0 && mod != kModDz && mod != kModDw)
      return Fail("texture sources take only _dz or _dw");
    DWORD sw = kNoSwizzle;
    // Reset on each texture source, or an instruction without a selector would take over the one
    // from an earlier instruction.
    if (textureSource) textureSelector_ = kNoSwizzle;
    if (!swizzle.empty()) {
      auto component = [](char c) {
        return c == 'r' || c == 'x'   ? 0
               : c == 'g' || c == 'y' ? 1
               : c == 'b' || c == 'z' ? 2
               : c == 'a' || c == 'w' ? 3
                                      : -1;
      };
      if (textureSource) {
        // texcrd/texld read .xyz or .xyw (the latter with _dw).
        if (swizzle == "xyz" || swizzle == "rgb")
          textureSelector_ = 0xA4u << 16;
        else if (swizzle == "xyw" || swizzle == "rga")
          textureSelector_ = 0xF4u << 16;
        else
          return Fail("bad texture source selector '." + swizzle + "'");
      } else if (swizzle.size() == 1) {
        int k = component(swizzle[0]);
        if (k < 0) return Fail("bad source selector '." + swizzle + "'");
        // Replicate: 1.0 has alpha, 1.1 to 1.3 alpha and blue, 1.4 all four.
        if (minor_ != 4 && !(k == 3 || (k == 2 && minor_ >= 1)))
          return Fail("source selector '." + swizzle + "' not available in this version");
        // Repeats the two-bit index in all four positions: .a is 3 and gives 0xFF, .b is 2 and
        // gives 0xAA.
        sw = static_cast<DWORD>(k | k << 2 | k << 4 | k << 6) << 16;
      } else if (swizzle.size() == 4) {
        DWORD bits = 0;
        for (int k = 0; k < 4; ++k) {
          int c = component(swizzle[static_cast<size_t>(k)]);
          // Only the identity order passes, so .rgba and .xyzw give the same bits as no swizzle at
          // all.
          if (c != k) return Fail("source swizzle '." + swizzle + "' not available");
          bits |= static_cast<DWORD>(c) << (2 * k);
        }
        sw = bits << 16;
      } else {
        return Fail("bad source selector '." + swizzle + "'");
      }
    }
    *out = static_cast<DWORD>(kParam) | type | n | sw | mod << 24;
    return true;
  }

  // Reads a decimal number with an optional single f suffix; nothing else may follow the digits.
  bool Number(const std::string& s, float* out) {
    std::string t = Trim(s);
    if (!t.empty() && (t.back() == 'f' || t.back() == 'F')) t.pop_back();
    if (t.empty()) return Fail("bad number '" + s + "'");
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // strtod also accepts hexadecimal, "inf" and "nan"; the character search keeps those out.
    if (end == t.c_str() || *end != '\0' || t.find_first_of("xXnNiI") != std::string::npos)
      return Fail("bad number '" + s + "'");
    *out = static_cast<float>(v);
    return true;
  }

  bool Def(const std::vector<std::string>& operands) {
    // The phase test is needed because phase clears the other two, which would otherwise let a def
    // through right after it.
    if (arithmeticSeen_ || textureCount_ > 0 || phase_ > 0) {
      // Constants are defined before the first instruction.
      return Fail("def must come before instructions");
    }
    if (operands.size() != 5) return Fail("def takes a constant register and four numbers");
    DWORD type, n;
    // The operand goes to Register whole, so a mask such as c0.rgb is refused as a bad register.
    if (!Register(operands[0], &type, &n)) return false;
    if (type != kRegConst) return Fail("def needs a constant register");
    Emit(kDef);
    // For c1 this is 0xA00F0001.
    tokens_->push_back(kParam | kRegConst | n | kMaskAll);
    for (int k = 1; k <= 4; ++k) {
      float f;
      if (!Number(operands[static_cast<size_t>(k)], &f)) return false;
      DWORD bits;
      // The token carries the float's bit pattern, not a converted integer: 1.0 becomes
      // 0x3F800000.
      std::memcpy(&bits, &f, 4);
      tokens_->push_back(bits);
    }
    return true;
  }

  // Encodes a texture instruction after Statement has checked its version, order and count. ps.1.0
  // to 1.3 share one form, a t# destination followed by the t# sources the table calls for; ps.1.4
  // has a form for each kind.
  bool Texture(const Mnemonic& m, const std::vector<std::string>& operands) {
    // A "+" on the next line is then refused, as it has no arithmetic instruction to pair with.
    lastWasArithmetic_ = false;
    if (minor_ != 4) {
      const size_t count = 1 + static_cast<size_t>(m.sources);
      if (operands.size() != count) {
        if (count == 1) return Fail(std::string(m.name) + " takes one texture register");
        return Fail(std::string(m.name) + " takes " + std::to_string(count) + " operands");
      }
      DWORD type, n;
      // Register accepts no mask, so a texture instruction here writes the full register, as the
      // token below states.
      if (!Register(operands[0], &type, &n)) return false;
      if (type != kRegTexture) return Fail(std::string(m.name) + " needs a texture register");
      Emit(m.op);
      tokens_->push_back(kParam | type | n | kMaskAll);
      // The sources are registers with the arithmetic syntax; which
      // modifiers each version allows on them is the rules' business.
      for (size_t k = 1; k < count; ++k) {
        DWORD src = 0;
        if (!Source(operands[k], &src)) return false;
        tokens_->push_back(src);
      }
      return true;
    }
    if (m.op == kTexdepth) {
      if (operands.size() != 1) return Fail("texdepth takes one register");
      DWORD dst = 0;
      if (!Destination(operands[0], &dst)) return false;
      Emit(kTexdepth);
      tokens_->push_back(dst);
      return true;
    }
    if (m.op == kTexkill) {
      if (operands.size() != 1) return Fail("texkill takes one register");
      DWORD type, n;
      if (!Register(operands[0], &type, &n)) return false;
      Emit(kTexkill);
      tokens_->push_back(kParam | type | n | kMaskAll);
      return true;
    }
    if (operands.size() != 2) return Fail(std::string(m.name) + " takes a destination and a source");
    DWORD dst = 0;
    if (!Destination(operands[0], &dst)) return false;
    if ((dst & 0x70000000u) != kRegTemp) return Fail(std::string(m.name) + " writes a temporary register");
    if (m.op == kTex && ((dst >> 16) & 0xF) != 0xF) return Fail("texld writes all components");
    DWORD src = 0;
    // With true, Source leaves the identity swizzle in src and puts the selector in
    // textureSelector_, which then replaces bits 16-23: 0xA4 for .xyz, 0xF4 for .xyw.
    if (!Source(operands[1], &src, true)) return false;
    const DWORD srcType = src & 0x70000000u;
    // Only texld may read r#, and only after phase, when the first phase can have computed the
    // coordinates.
    if (srcType != kRegTexture && !(srcType == kRegTemp && m.op == kTex && phase_ > 0))
      return Fail(std::string(m.name) + " reads a texture register" +
                  (m.op == kTex ? " (or, after phase, r#)" : ""));
    // The selector is encoded as the component it repeats: .xyz reads
    // x, y, z, z and .xyw reads x, y, w, w; none reads all four in order.
    src = (src & ~(0xFFu << 16)) | textureSelector_;
    Emit(m.op);
    tokens_->push_back(dst);
    tokens_->push_back(src);
    // A texld or texcrd into r0 counts as writing it, so such a shader needs no arithmetic
    // instruction for that check.
    if ((dst & 0x7FF) == 0) wroteR0_ = true;
    return true;
  }

  int line_;
  std::vector<DWORD>* tokens_;
  std::string* error_;
  bool checkRules_;
  bool versionSeen_ = false;
  DWORD minor_ = 0;
  // 0 before the phase instruction and 1 after it.
  int phase_ = 0;
  // This count, arithmeticCount_, arithmeticSeen_ and wroteR0_ describe the current phase only.
  int textureCount_ = 0;
  int arithmeticCount_ = 0;
  bool arithmeticSeen_ = false;
  bool wroteR0_ = false;
  bool lastWasArithmetic_ = false;
  bool lastCoissued_ = false;
  // Write mask of the last arithmetic instruction, against which a co-issued one is checked.
  DWORD lastMask_ = 0;
  // Second result of Source for texture operands; valid only until the next such call.
  DWORD textureSelector_ = kNoSwizzle;
  std::vector<int> lines_;  // the line of each instruction token
};

}  // namespace

// On success the vector holds version, instructions and end token. On failure it is empty and the
// error reads "line N: ...", with N counted from firstLine. The text is bounded by length and
// needs no terminator; tokens and error must not be null. Without checkRules only the assembler's
// own checks apply.
bool AssemblePixelShader(const char* text, size_t length, int firstLine, std::vector<DWORD>* tokens,
                         std::string* error, bool checkRules) {
  // Whatever the vector held before would otherwise stand ahead of the version token and be passed
  // to the rules as part of the shader.
  tokens->clear();
  error->clear();
  Assembler assembler(firstLine, tokens, error, checkRules);
  return assembler.Run(text, length);
}

}  // namespace d3dx8
