// The checks run in program order and stop at the first rule broken, so
// that a message names the instruction where the program stops being valid.
#include "shader_rules.h"

#include <vector>

namespace shader_rules {

namespace {

// Token fields of the D3D8 shader format, as documented; the opcodes are
// the header's.
constexpr uint32_t kParamBit = 0x80000000u, kCoissueBit = 0x40000000u;
// Compared as a whole token, before the low 16 bits are taken as an opcode.
constexpr uint32_t kEndToken = 0x0000FFFFu;
// The values serve as indices into RegName's letters and into the port counts and limits in
// Arithmetic, so the order of those arrays must match.
enum Type : uint32_t { kTemp = 0, kInput = 1, kConst = 2, kTexture = 3 };
using namespace opcodes;
enum Mod : uint32_t { kModNone = 0, kModNeg = 1, kModSign = 4, kModDz = 9, kModDw = 10 };
// A selector holds two bits per channel, red lowest. 0xE4 picks x, y, z, w in turn; 0xA4 picks x,
// y, z, z; 0xF4 picks x, y, w, w.
constexpr uint32_t kNoSwizzle = 0xE4, kSwizzleXyz = 0xA4, kSwizzleXyw = 0xF4, kReplicateAlpha = 0xFF,
                   kReplicateBlue = 0xAA;

// Decides which branch of Check handles the instruction, and with it which slots it uses.
enum class Kind { Arithmetic, Texture, Def, Phase };
struct OpInfo {
  uint32_t op;
  const char* name;      // as written in ps.1.0 to ps.1.3
  const char* name14;    // as written in ps.1.4, where it differs
  int params;            // parameter tokens, destination included
  // Both ends are inclusive: 2 and 3 mean ps.1.2 and ps.1.3.
  uint32_t first, last;  // minor versions that have it
  Kind kind;
};
// Split finds entries by opcode, so their order is free. The single parameter given for tex and
// texcoord holds before ps.1.4; Split raises it to two for 1.4.
const OpInfo kOps[] = {
    {kNop, "nop", nullptr, 0, 0, 4, Kind::Arithmetic},
    {kMov, "mov", nullptr, 2, 0, 4, Kind::Arithmetic},
    {kAdd, "add", nullptr, 3, 0, 4, Kind::Arithmetic},
    {kSub, "sub", nullptr, 3, 0, 4, Kind::Arithmetic},
    {kMul, "mul", nullptr, 3, 0, 4, Kind::Arithmetic},
    {kMad, "mad", nullptr, 4, 0, 4, Kind::Arithmetic},
    {kLrp, "lrp", nullptr, 4, 0, 4, Kind::Arithmetic},
    {kDp3, "dp3", nullptr, 3, 0, 4, Kind::Arithmetic},
    {kDp4, "dp4", nullptr, 3, 2, 4, Kind::Arithmetic},
    {kCnd, "cnd", nullptr, 4, 0, 4, Kind::Arithmetic},
    {kCmp, "cmp", nullptr, 4, 2, 4, Kind::Arithmetic},
    {kBem, "bem", nullptr, 3, 4, 4, Kind::Arithmetic},
    {kDef, "def", nullptr, 5, 0, 4, Kind::Def},
    {kPhase, "phase", nullptr, 0, 4, 4, Kind::Phase},
    {kTex, "tex", "texld", 1, 0, 4, Kind::Texture},
    {kTexcoord, "texcoord", "texcrd", 1, 0, 4, Kind::Texture},
    {kTexkill, "texkill", nullptr, 1, 0, 4, Kind::Texture},
    {kTexbem, "texbem", nullptr, 2, 0, 3, Kind::Texture},
    {kTexbeml, "texbeml", nullptr, 2, 0, 3, Kind::Texture},
    {kTexreg2ar, "texreg2ar", nullptr, 2, 0, 3, Kind::Texture},
    {kTexreg2gb, "texreg2gb", nullptr, 2, 0, 3, Kind::Texture},
    {kTexreg2rgb, "texreg2rgb", nullptr, 2, 2, 3, Kind::Texture},
    {kTexm3x2pad, "texm3x2pad", nullptr, 2, 0, 3, Kind::Texture},
    {kTexm3x2tex, "texm3x2tex", nullptr, 2, 0, 3, Kind::Texture},
    {kTexm3x2depth, "texm3x2depth", nullptr, 2, 3, 3, Kind::Texture},
    {kTexm3x3pad, "texm3x3pad", nullptr, 2, 0, 3, Kind::Texture},
    {kTexm3x3tex, "texm3x3tex", nullptr, 2, 0, 3, Kind::Texture},
    {kTexm3x3spec, "texm3x3spec", nullptr, 3, 0, 3, Kind::Texture},
    {kTexm3x3vspec, "texm3x3vspec", nullptr, 2, 0, 3, Kind::Texture},
    {kTexm3x3, "texm3x3", nullptr, 2, 2, 3, Kind::Texture},
    {kTexdp3, "texdp3", nullptr, 2, 2, 3, Kind::Texture},
    {kTexdp3tex, "texdp3tex", nullptr, 2, 2, 3, Kind::Texture},
    {kTexdepth, "texdepth", nullptr, 1, 4, 4, Kind::Texture},
};

struct Param {
  // Destination and source fields overlap in the token: mask and dstMod share bits with swizzle,
  // and shift is the same bits as mod. Read mask, dstMod and shift on destinations only, swizzle
  // and mod on sources only.
  uint32_t type, num, mask, swizzle, mod, dstMod, shift;
};
// For example, 0x800F0001 as a destination is r1 with mask 0xF, and 0xB0E40000 as a source is t0
// with selector 0xE4. The type can come out as high as 7, so InRange must run before it is used as
// an index.
Param Decode(uint32_t t) {
  Param p;
  p.type = (t >> 28) & 7;
  p.num = t & 0x7FF;
  p.mask = (t >> 16) & 0xF;
  p.swizzle = (t >> 16) & 0xFF;
  p.mod = (t >> 24) & 0xF;
  p.dstMod = (t >> 20) & 0xF;
  p.shift = (t >> 24) & 0xF;
  return p;
}

std::string RegName(uint32_t type, uint32_t num) {
  static const char kLetters[] = "rvct";
  return std::string(1, kLetters[type & 3]) + std::to_string(num);
}

// Each rule below stops the walk with `Fail`.
class Checker {
 public:
  // Keeps the pointers without copying the tokens. The problem pointer must not be null, because
  // Fail writes through it.
  Checker(const uint32_t* tokens, size_t count, Problem* problem)
      : tokens_(tokens), count_(count), problem_(problem) {}

  // Runs once per object, as the state is never reset. Split goes through the whole stream before
  // the first Check, so a malformed later instruction is reported ahead of a rule broken by an
  // earlier one.
  bool Run() {
    if (count_ < 2) return Fail(0, "the stream is empty");
    const uint32_t version = tokens_[0];
    if ((version & 0xFFFFFF00u) != 0xFFFF0100u || (version & 0xFF) > 4)
      return Fail(0, "not a ps.1.0 to ps.1.4 stream");
    minor_ = version & 0xFF;
    v14_ = minor_ == 4;
    if (!Split()) return false;
    // bem and reads of color registers depend on whether a phase comes later, so this must be
    // known before the walk starts.
    for (const Instruction& in : code_)
      if (in.info->op == kPhase) hasPhase_ = true;
    for (size_t k = 0; k < code_.size(); ++k)
      if (!Check(k)) return false;
    // A sequence still open at the end has no later instruction to reveal it, so it is reported
    // here, at the pad that opened it.
    if (pending_.active) return Fail(pending_.at, PendingMessage());
    return true;
  }

 private:
  struct Instruction {
    // Points into the static kOps table, so it stays valid as the vector grows.
    const OpInfo* info;
    bool coissue;
    // Five is the largest count in kOps: def's register and its four numbers. A larger entry there
    // needs larger arrays here.
    Param p[5];
    uint32_t raw[5];
  };
  struct Pending {  // an open texm3x2 or texm3x3 sequence
    bool active = false;
    int rows = 0, done = 0;
    // Despite its name, first is the register the next step must write; it moves up by one with
    // each pad. source is the register that every step must read.
    uint32_t first = 0, source = 0;
    size_t at = 0;
  };

  // Returns false so that a check can report and leave in one statement. Callers must stop at
  // once, or a later failure would overwrite the first.
  bool Fail(size_t instruction, const std::string& message) {
    problem_->instruction = instruction;
    problem_->message = message;
    return false;
  }

  const char* Name(const OpInfo& info) const { return v14_ && info.name14 ? info.name14 : info.name; }

  // Instructions and their parameters, up to the end token.
  bool Split() {
    // Starts past the version token. Failures use code_.size() as their index, which is the number
    // of the instruction being read, since comments are never stored.
    size_t i = 1;
    while (i < count_) {
      const uint32_t t = tokens_[i];
      if (t == kEndToken) return i + 1 == count_ || Fail(code_.size(), "tokens after the end token");
      const uint32_t op = t & 0xFFFF;
      if (op == kComment) {
        // Skips the comment's words unread, so a word in it equal to the end token does not end
        // the stream. A length that runs past the stream leaves the loop and is reported as a
        // missing end token.
        i += 1 + ((t >> 16) & 0x7FFF);
        continue;
      }
      if ((t & kParamBit) != 0) return Fail(code_.size(), "a parameter where an instruction belongs");
      const OpInfo* info = nullptr;
      for (const OpInfo& o : kOps)
        if (o.op == op) info = &o;
      if (info == nullptr) return Fail(code_.size(), "unknown instruction");
      Instruction in{};
      in.info = info;
      in.coissue = (t & kCoissueBit) != 0;
      int params = info->params;
      if (op == kTexcoord || op == kTex) params = v14_ ? 2 : 1;
      // The last parameter sits at i + params, so this bounds the reads in the loop below.
      if (i + params >= count_) return Fail(code_.size(), "the stream ends inside an instruction");
      for (int k = 0; k < params; ++k) {
        in.raw[k] = tokens_[i + 1 + k];
        in.p[k] = Decode(in.raw[k]);
        // def's four numbers are raw floats; everything else is a parameter.
        if ((op != kDef || k == 0) && (in.raw[k] & kParamBit) == 0)
          return Fail(code_.size(), std::string(Name(*info)) + " has too few parameters");
      }
      if (i + 1 + params < count_ && tokens_[i + 1 + params] != kEndToken &&
          (tokens_[i + 1 + params] & kParamBit) != 0)
        return Fail(code_.size(), std::string(Name(*info)) + " has too many parameters");
      // From here on, the position in code_ is the instruction number that a problem reports.
      code_.push_back(in);
      i += 1 + params;
    }
    return Fail(code_.size(), "the stream has no end token");
  }

  // No limit is above 8, the size of the per-register arrays. A higher limit needs larger arrays.
  int Limit(uint32_t type) const {
    switch (type) {
      case kTemp: return v14_ ? 6 : 2;
      case kTexture: return v14_ ? 6 : 4;
      case kConst: return 8;
      case kInput: return 2;
      default: return 0;
    }
  }
  // Must pass before a register number is used as an index, as Usable, Initialised and Wrote do
  // without checking it.
  bool InRange(size_t k, const Param& p) {
    if (p.type > kTexture || p.num >= uint32_t(Limit(p.type))) return Fail(k, "register out of range");
    return true;
  }

  std::string PendingMessage() const {
    return pending_.rows == 2 ? "texm3x2pad without the texm3x2tex or texm3x2depth that completes it"
                              : "texm3x3pad without the texm3x3tex, texm3x3spec, texm3x3vspec or texm3x3 "
                                "that completes it";
  }

  // The components of `p` that an instruction reads to produce the
  // channels of `mask`.
  static uint32_t ReadComponents(const Param& p, uint32_t channels) {
    // Maps each channel through its two selector bits. With 0xFF and channels 0x7, all three pick
    // component 3, so the result is 0x8: only alpha has to be written beforehand.
    uint32_t read = 0;
    for (int c = 0; c < 4; ++c)
      if (channels & (1u << c)) read |= 1u << ((p.swizzle >> (2 * c)) & 3);
    return read;
  }

  bool Initialised(size_t k, const Param& p, uint32_t components) {
    // Constants, color registers and ps.1.4 texture registers need no earlier write. The rest are
    // checked per component: if only r0.rgb (0x7) was written, a read of alpha (0x8) fails.
    if (p.type == kTemp || (p.type == kTexture && !v14_)) {
      const uint32_t have = written_[p.type == kTemp ? 0 : 1][p.num];
      if ((components & ~have) != 0) return Fail(k, "reads " + RegName(p.type, p.num) + " before it is written");
    }
    return true;
  }

  // Callers apply this to destinations as well as sources, so a taken register can be neither read
  // nor overwritten.
  bool Usable(size_t k, const Param& p) {
    if (p.type == kTexture && !v14_ && depthTaken_[p.num])
      return Fail(k, RegName(p.type, p.num) + " holds texm3x2depth's depth and cannot be used");
    if (p.type == kTemp && v14_ && p.num == 5 && r5Taken_) return Fail(k, "r5 cannot be used after texdepth");
    return true;
  }

  // Bits are only ever added, so partial writes build up: .rgb and then .a make the register
  // complete.
  void Wrote(const Param& p, uint32_t mask) {
    if (p.type == kTemp) written_[0][p.num] |= mask;
    if (p.type == kTexture) written_[1][p.num] |= mask;
  }

  // Must see the instructions in order, once each, as it updates the state that later ones are
  // judged by.
  bool Check(size_t k) {
    const Instruction& in = code_[k];
    const OpInfo& info = *in.info;
    const std::string name = Name(info);
    if (minor_ < info.first || minor_ > info.last)
      return Fail(k, name + " is not available in ps.1." + std::to_string(minor_));
    // The steps of a sequence must be adjacent; even a nop between them breaks it. The report
    // names the opening pad, not the instruction that intervened.
    if (pending_.active && k != pending_.at && !Continues(in)) return Fail(pending_.at, PendingMessage());
    if (info.kind == Kind::Def) {
      if (instructionSeen_) return Fail(k, "def must come before every instruction");
      if (in.coissue) return Fail(k, "def cannot be co-issued");
      if (in.p[0].type != kConst || in.p[0].num >= 8) return Fail(k, "def needs a constant register c0 to c7");
      return true;
    }
    // Set for nop and phase too, so a def after either is refused.
    instructionSeen_ = true;
    if (info.kind == Kind::Phase) {
      if (in.coissue) return Fail(k, "phase cannot be co-issued");
      if (phase_ > 0) return Fail(k, "only one phase instruction is allowed");
      ++phase_;
      // Each phase has its own slot budget. What was written, and the bem and _dz counts, carry
      // over.
      textureSlots_ = arithmeticSlots_ = totalSlots_ = 0;
      arithmeticSeen_ = false;
      // Keeps the first instruction after phase from pairing with the last one before it.
      lastArithmetic_ = false;
      return true;
    }
    if (info.kind == Kind::Texture) {
      if (in.coissue) return Fail(k, "texture instructions cannot be co-issued");
      if (arithmeticSeen_) return Fail(k, "texture instructions must come before arithmetic");
      // 1.0 counts texbem and texbeml as two texture instructions, and tex
      // toward the texture limit only; texbeml also takes an arithmetic
      // slot for its luminance.
      const bool bump = info.op == kTexbem || info.op == kTexbeml;
      // In 1.0, a tex and a texbem make 3 texture slots but only 2 of the total. A texbeml takes 2
      // texture slots and 1 arithmetic, so 3 of the total.
      const int slots = minor_ == 0 && bump ? 2 : 1;
      textureSlots_ += slots;
      if (!(minor_ == 0 && info.op == kTex)) totalSlots_ += slots;
      if (info.op == kTexbeml) {
        ++arithmeticSlots_;
        ++totalSlots_;
      }
      // Checked right after adding, so the instruction that goes over the limit is the one named.
      if (!Counts(k)) return false;
      lastArithmetic_ = false;
      return v14_ ? Texture14(k, in, name) : Texture1x(k, in, name);
    }
    return Arithmetic(k, in);
  }

  bool Counts(size_t k) {
    // From 1.1 on, the total is the sum of the other two counts, so its limit (12 or 14) follows
    // from theirs. Only in 1.0 is it stricter: 4 texture slots of texbem leave 4 for arithmetic.
    if (textureSlots_ > (v14_ ? 6 : 4)) return Fail(k, "too many texture instructions");
    if (arithmeticSlots_ > 8) return Fail(k, "too many arithmetic instructions");
    if (totalSlots_ > (v14_ ? 14 : minor_ == 0 ? 8 : 12)) return Fail(k, "too many instructions");
    return true;
  }

  // Whether `in` is the next step of the open matrix sequence.
  bool Continues(const Instruction& in) const {
    const uint32_t op = in.info->op;
    const uint32_t dst = in.p[0].num, src = in.p[1].num;
    const uint32_t row = pending_.first;
    // All steps share one source and climb one register at a time: with source t0, the pads write
    // t1 and t2 and the final instruction t3.
    if (in.p[0].type != kTexture || in.p[1].type != kTexture || dst != row || src != pending_.source) return false;
    if (pending_.rows == 2) return op == kTexm3x2tex || op == kTexm3x2depth;
    // One pad done means a second must follow; after two, only a completing instruction fits.
    if (pending_.done == 1) return op == kTexm3x3pad;
    return op == kTexm3x3tex || op == kTexm3x3spec || op == kTexm3x3vspec || op == kTexm3x3;
  }

  bool Texture1x(size_t k, const Instruction& in, const std::string& name) {
    const uint32_t op = in.info->op;
    const Param& dst = in.p[0];
    if (!InRange(k, dst)) return false;
    if (dst.type != kTexture) return Fail(k, name + " writes a texture register");
    if (dst.mask != 0xF || dst.dstMod != 0 || dst.shift != 0)
      return Fail(k, "texture instructions take no write mask and no modifiers");
    if (!Usable(k, dst)) return false;
    // Returns before the loaded_ test, so texkill may name a register that is already loaded, and
    // it does not mark the register itself.
    if (op == kTexkill) return true;  // reads the coordinates, writes nothing
    if (loaded_[dst.num])
      return Fail(k, RegName(kTexture, dst.num) + " is already written by a texture instruction");
    // tex and texcoord have only a destination before 1.4, so they skip the source rules.
    if (in.info->params >= 2) {
      const Param& src = in.p[1];
      if (!InRange(k, src)) return false;
      if (src.type != kTexture) return Fail(k, name + " reads a texture register");
      // Refuses an equal number as well, so t0 can never be the destination of an instruction that
      // has a source.
      if (src.num >= dst.num)
        return Fail(k, name + " reads a lower texture register than it writes (t(m), t(n) with m > n)");
      if (src.swizzle != kNoSwizzle) return Fail(k, "texture instructions take no source selector");
      // _bx2: on texm* sources from 1.1, on every texture source from 1.2.
      const bool matrix = op >= kTexm3x2pad && op <= kTexm3x3vspec;
      // The opcode range leaves out texm3x2depth and texm3x3, but those exist only from 1.3 and
      // 1.2, where the modifier is allowed anyway.
      const bool signOk = minor_ >= 2 || (minor_ == 1 && matrix);
      if (src.mod != kModNone && !(src.mod == kModSign && signOk))
        return Fail(k, "source modifier not allowed on " + name + " in ps.1." + std::to_string(minor_));
      if (!Usable(k, src)) return false;
      if (!Initialised(k, src, 0xF)) return false;
      const bool bump = op == kTexbem || op == kTexbeml;
      // Works in one direction: an earlier read by another instruction does not stop a later
      // texbem, but a texbem stops other reads after it. Arithmetic makes the same test.
      if (bumpRead_[src.num] && !bump)
        return Fail(k, RegName(kTexture, src.num) + " was read by texbem or texbeml and can only be read by them");
      if (bump) bumpRead_[src.num] = true;
    }
    if (op == kTexm3x3spec) {
      const Param& eye = in.p[2];
      if (eye.type != kConst || eye.num >= 8 || eye.mod != kModNone || eye.swizzle != kNoSwizzle)
        return Fail(k, "texm3x3spec's eye vector is a constant register without modifiers");
    }
    // The matrix sequences: pads on consecutive registers, then the
    // instruction that completes them, all reading the same register.
    if (op == kTexm3x2pad || (op == kTexm3x3pad && !pending_.active)) {
      // rows picks between the two kinds of sequence, and at remembers this pad for the error
      // message.
      pending_.active = true;
      pending_.rows = op == kTexm3x2pad ? 2 : 3;
      pending_.done = 1;
      pending_.first = dst.num + 1;
      pending_.source = in.p[1].num;
      pending_.at = k;
    } else if (op == kTexm3x3pad) {
      ++pending_.done;
      ++pending_.first;
    } else if (op == kTexm3x2tex || op == kTexm3x2depth || op == kTexm3x3tex || op == kTexm3x3spec ||
               op == kTexm3x3vspec || op == kTexm3x3) {
      // If a sequence is open, Check has already confirmed through Continues that this instruction
      // fits it, so only the missing case is left to test.
      if (!pending_.active)
        return Fail(k, name + (op == kTexm3x2tex || op == kTexm3x2depth
                                   ? " needs texm3x2pad on the register before it"
                                   : " needs two texm3x3pad on the registers before it"));
      pending_.active = false;
    }
    loaded_[dst.num] = true;
    Wrote(dst, 0xF);
    // Set after this instruction's own checks, so it takes effect from the next one.
    if (op == kTexm3x2depth) depthTaken_[dst.num] = true;
    return true;
  }

  bool Texture14(size_t k, const Instruction& in, const std::string& name) {
    const uint32_t op = in.info->op;
    const Param& dst = in.p[0];
    if (!InRange(k, dst)) return false;
    // texkill's single operand is read, not written, so it is handled before the destination
    // rules. It needs the first three components; for t# the initialisation test passes by itself.
    if (op == kTexkill) {
      if (dst.type != kTemp && dst.type != kTexture) return Fail(k, "texkill reads r# or t#");
      if (!Usable(k, dst)) return false;
      return Initialised(k, dst, 0x7);
    }
    if (dst.type != kTemp) return Fail(k, name + " writes a temporary register");
    if (dst.dstMod != 0 || dst.shift != 0) return Fail(k, "texture instructions take no modifiers");
    if (op == kTexdepth) {
      if (dst.num != 5 || dst.mask != 0xF) return Fail(k, "texdepth writes r5 only");
      if (phase_ == 0) return Fail(k, "texdepth must come after phase");
      // Reads r5's first two components, so these must be written already. The flag set next makes
      // Usable refuse r5 from then on, a second texdepth included.
      if (!Usable(k, dst) || !Initialised(k, dst, 0x3)) return false;
      r5Taken_ = true;
      return true;
    }
    if (!Usable(k, dst)) return false;
    const Param& src = in.p[1];
    if (!InRange(k, src)) return false;
    if (op == kTex) {
      if (dst.mask != 0xF) return Fail(k, "texld writes all components");
      if (src.type != kTexture && !(src.type == kTemp && phase_ > 0))
        return Fail(k, "texld reads a texture register (or, after phase, r#)");
    } else {
      if (dst.mask != 0xF && dst.mask != 0x7 && dst.mask != 0x3) return Fail(k, "texcrd writes .rgb or .rg");
      if (src.type != kTexture) return Fail(k, "texcrd reads a texture register");
    }
    if (src.mod != kModNone && src.mod != kModDz && src.mod != kModDw)
      return Fail(k, "texture sources take only _dz or _dw");
    if (src.mod == kModDz) {
      if (op != kTex || src.type != kTemp) return Fail(k, "_dz needs texld with an r# source (after phase)");
      // Counted over the whole program; phase does not restart it.
      if (++dzCount_ > 2) return Fail(k, "_dz may be used at most twice");
    }
    if (src.type == kTemp) {
      if (src.swizzle != kNoSwizzle && src.swizzle != kSwizzleXyz)
        return Fail(k, "an r# texture source reads .xyz");
      // Three components must be written. An unswizzled source is treated as .xyz, so alpha is not
      // required.
      if (!Usable(k, src) || !Initialised(k, src, 0x7)) return false;
    } else {
      if (src.swizzle != kNoSwizzle && src.swizzle != kSwizzleXyz && src.swizzle != kSwizzleXyw)
        return Fail(k, "texture sources read .xyz or .xyw");
      // A plain read counts as .xyz: t0 and t0.xyz may be mixed, but a later t0.xyw is refused.
      // Zero means not read yet, and the choice holds across phase.
      const int selector = src.swizzle == kSwizzleXyw ? 2 : 1;
      int& seen = selector_[src.num];
      if (seen != 0 && seen != selector)
        return Fail(k, "every read of " + RegName(kTexture, src.num) + " uses the same .xyz or .xyw selector");
      seen = selector;
    }
    // texcrd leaves the fourth channel undefined, and the third with _dw.
    uint32_t wrote = dst.mask;
    // A texcrd with a full mask and _dw records 0xF & 0x3 = 0x3, so a later read of that
    // register's blue fails in Initialised unless something else writes it first.
    if (op == kTexcoord) wrote &= src.mod == kModDw ? 0x3 : 0x7;
    Wrote(dst, wrote);
    return true;
  }

  bool Arithmetic(size_t k, const Instruction& in) {
    const uint32_t op = in.info->op;
    // nop takes no slot and does not end the texture part, but it does separate a co-issue pair.
    if (op == kNop) {
      if (in.coissue) return Fail(k, "nop cannot be co-issued");
      lastArithmetic_ = false;
      return true;
    }
    arithmeticSeen_ = true;
    const Param& dst = in.p[0];
    if (!InRange(k, dst)) return false;
    if (dst.type == kConst || dst.type == kInput) return Fail(k, "cannot write to " + RegName(dst.type, dst.num));
    if (v14_ && dst.type == kTexture) return Fail(k, "ps.1.4 cannot write texture registers");
    if (dst.mask == 0) return Fail(k, "empty write mask");
    // Bit 0, saturate, is the only result modifier accepted.
    if (dst.dstMod & ~1u) return Fail(k, "unknown result modifier");
    // A signed power of two in four bits: 1 doubles, and 15 stands for -1 and halves.
    const uint32_t shift = dst.shift;
    if (!(shift <= 2 || shift == 15 || shift == 14 || (v14_ && (shift == 3 || shift == 13))))
      return Fail(k, "instruction modifier not available in ps.1." + std::to_string(minor_));
    if (!v14_ && dst.mask != 0xF && dst.mask != 0x7 && dst.mask != 0x8)
      return Fail(k, "write mask needs ps.1.4 (use .rgb, .a or all)");
    if (!Usable(k, dst)) return false;
    // Slots: cmp and dp4 take two in 1.2 and 1.3, bem two; a co-issued
    // instruction shares its partner's.
    if (in.coissue) {
      // Needs an arithmetic instruction directly before, itself not co-issued, so pairs never grow
      // into triples.
      if (!lastArithmetic_ || lastCoissued_) return Fail(k, "co-issue needs an arithmetic instruction before it");
      if (op == kBem) return Fail(k, "bem cannot be co-issued");
      const uint32_t prev = lastMask_;
      if (!v14_ && !((dst.mask == 0x8 && prev == 0x7) || (dst.mask == 0x7 && prev == 0x8)))
        return Fail(k, "co-issued instructions must write .rgb and .a");
      // ps.1.4 allows any split without overlap, such as 0x3 with 0xC.
      if (v14_ && (dst.mask & prev) != 0) return Fail(k, "co-issued instructions write the same component");
    } else {
      // Three cmp instructions in 1.2 take 6 of the 8 arithmetic slots. This branch is skipped for
      // a co-issued instruction, which adds nothing.
      const int slots = ((op == kCmp || op == kDp4) && (minor_ == 2 || minor_ == 3)) || op == kBem ? 2 : 1;
      arithmeticSlots_ += slots;
      totalSlots_ += slots;
      if (!Counts(k)) return false;
    }
    const int sources = in.info->params - 1;
    if (op == kDp3 && !v14_ && dst.mask == 0x8) return Fail(k, "dp3 cannot write alpha alone before ps.1.4");
    if (op == kBem) {
      if (dst.mask != 0x3) return Fail(k, "bem writes .rg");
      // A program without a phase instruction is all second phase.
      if (phase_ > 0 || !hasPhase_) return Fail(k, "bem must come before phase");
      if (++bemCount_ > 1) return Fail(k, "bem may be used once");
      if (dst.num >= 6) return Fail(k, "register out of range");
    }
    if (op == kCmp && !v14_) {
      if (++cmpCount_ > 3) return Fail(k, "at most three cmp instructions before ps.1.4");
      // Compares type and number only, so a shared register is refused even when different
      // components are used.
      for (int s = 0; s < sources; ++s)
        if (in.p[1 + s].type == dst.type && in.p[1 + s].num == dst.num)
          return Fail(k, "cmp's destination cannot be one of its sources before ps.1.4");
    }
    if (op == kCnd && !v14_) {
      const Param& c = in.p[1];
      if (c.type != kTemp || c.num != 0 || c.swizzle != kReplicateAlpha || c.mod != kModNone)
        return Fail(k, "cnd's condition is r0.a before ps.1.4");
    }
    // Ports count distinct registers, not reads: mad r0, c0, c0, c1 uses two constant ports. seen
    // is indexed by type and number, which is why InRange comes first.
    int ports[4] = {};
    bool seen[4][8] = {};
    for (int s = 0; s < sources; ++s) {
      const Param& src = in.p[1 + s];
      if (!InRange(k, src)) return false;
      if (src.mod > 8) return Fail(k, "_dz and _dw are for texld and texcrd");
      if ((src.mod == 7 || src.mod == 8) && !v14_) return Fail(k, "source modifier _x2 needs ps.1.4");
      if (v14_ && src.type == kConst && src.mod != kModNone)
        return Fail(k, "source modifiers on constants are not allowed in ps.1.4");
      if (v14_ && src.type == kTexture)
        return Fail(k, "arithmetic instructions cannot read texture registers in ps.1.4");
      // With no phase in the program, color registers can be read throughout; hasPhase_ tells the
      // two cases apart.
      if (v14_ && src.type == kInput && hasPhase_ && phase_ == 0)
        return Fail(k, "color registers can be read only after phase");
      if (!v14_) {
        // Selectors: 1.0 replicates alpha, 1.1 to 1.3 alpha and blue (blue
        // only when writing alpha alone).
        if (src.swizzle != kNoSwizzle && src.swizzle != kReplicateAlpha &&
            !(src.swizzle == kReplicateBlue && minor_ >= 1))
          return Fail(k, "source selector not available in ps.1." + std::to_string(minor_));
        if (src.swizzle == kReplicateBlue && dst.mask != 0x8)
          return Fail(k, "the .b selector needs the .a write mask");
        if (src.type == kTexture && bumpRead_[src.num])
          return Fail(k,
                      RegName(kTexture, src.num) + " was read by texbem or texbeml and can only be read by them");
      }
      if (!Usable(k, src)) return false;
      // Most instructions read only the channels they write. The dot products, bem and the old cnd
      // condition read a fixed set: dp3 with a full mask still needs only three components of each
      // source.
      uint32_t channels = dst.mask;
      if (op == kDp3) channels = 0x7;
      if (op == kDp4) channels = 0xF;
      if (op == kCnd && s == 0 && !v14_) channels = 0x8;
      if (op == kBem) channels = 0x3;
      if (!Initialised(k, src, ReadComponents(src, channels))) return false;
      if (!seen[src.type][src.num]) {
        seen[src.type][src.num] = true;
        ++ports[src.type];
      }
    }
    // Indexed by Type. The texture limit matters only before 1.4, as 1.4 has already refused such
    // sources above.
    const int limits[4] = {v14_ ? 3 : 2, 2, 2, minor_ <= 1 ? 2 : 3};
    static const char* const kKinds[4] = {"temporary", "color", "constant", "texture"};
    for (int t = 0; t < 4; ++t)
      if (ports[t] > limits[t])
        return Fail(k, "reads more than " + std::to_string(limits[t]) + " " + kKinds[t] + " registers");
    // Comes after the source checks, so add r0, r0, c0 cannot count as r0's first write.
    Wrote(dst, dst.mask);
    // Leaves what the next instruction's co-issue test needs: that this one was arithmetic,
    // whether it was already paired, and which channels it wrote.
    lastArithmetic_ = true;
    lastCoissued_ = in.coissue;
    lastMask_ = dst.mask;
    return true;
  }

  const uint32_t* tokens_;
  size_t count_;
  Problem* problem_;
  std::vector<Instruction> code_;
  uint32_t minor_ = 0;
  bool v14_ = false;
  bool hasPhase_ = false;
  // 0 before the phase instruction, 1 after it; it stays 0 in a program without one.
  int phase_ = 0;
  bool instructionSeen_ = false;
  bool arithmeticSeen_ = false;
  int textureSlots_ = 0, arithmeticSlots_ = 0, totalSlots_ = 0;
  // Limits for the whole program, unlike the slot counts, which restart at phase.
  int cmpCount_ = 0, bemCount_ = 0, dzCount_ = 0;
  // One bit per component, red lowest. The t# row is consulted only before ps.1.4.
  uint32_t written_[2][8] = {};  // components written: r#, t#
  bool loaded_[8] = {};          // t# written by a texture instruction (1.0 to 1.3)
  bool bumpRead_[8] = {};        // t# read by texbem or texbeml
  bool depthTaken_[8] = {};      // t# written by texm3x2depth
  bool r5Taken_ = false;
  int selector_[8] = {};  // 1.4: 1 for .xyz reads of t#, 2 for .xyw
  bool lastArithmetic_ = false, lastCoissued_ = false;
  uint32_t lastMask_ = 0;
  Pending pending_;
};

}  // namespace

bool CheckPixelShader(const uint32_t* tokens, size_t count, Problem* problem) {
  Problem ignored;
  Checker checker(tokens, count, problem != nullptr ? problem : &ignored);
  return checker.Run();
}

}  // namespace shader_rules
