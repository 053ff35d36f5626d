// Validation of ps.1.0 to ps.1.4 token streams against each version's
// documented rules: instruction availability, slot counts per phase, read
// ports, register initialisation, the texture-register sequences of 1.0 to
// 1.3, the phase rules of 1.4, and modifier and selector use.
#ifndef TESSEL_SHADER_RULES_H
#define TESSEL_SHADER_RULES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace shader_rules {

struct Problem {
  // Which instruction breaks the rule: 0 is the first after the version
  // token; def and phase count, comments do not. The end token counts as
  // the instruction after the last.
  size_t instruction = 0;
  std::string message;
};

// `tokens` holds `count` tokens from the version token up to and including
// the end token. Streams that are not ps.1.x, or whose parameters do not
// fit their instructions, are refused too. True when the stream keeps every
// rule; otherwise *problem names the first rule broken.
bool CheckPixelShader(const uint32_t* tokens, size_t count, Problem* problem);

}  // namespace shader_rules

#endif
