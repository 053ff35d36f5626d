// The ps.1.0 to ps.1.4 assembler of the effect framework: shader text in,
// a Direct3D 8 token stream out, within the limits each version documents.
#ifndef TESSEL_D3DX8_PS_ASSEMBLER_H
#define TESSEL_D3DX8_PS_ASSEMBLER_H

#include <windows.h>

#include <string>
#include <vector>

namespace d3dx8 {

// `firstLine` is the line of the effect text on which `text` starts, so
// that messages name lines of the whole effect. On failure `error` holds
// one message, "line N: ...", and `tokens` is empty. Without `checkRules`
// only the syntax is checked, which gives the tokens of programs that break
// a version's rules (for testing the runtime's own validation).
bool AssemblePixelShader(const char* text, size_t length, int firstLine, std::vector<DWORD>* tokens,
                         std::string* error, bool checkRules = true);

}  // namespace d3dx8

#endif
