// The ps.1.x assembler on its own: every documented instruction in every
// version that has it, to the documented tokens; every version rule broken
// once, refused on the line that breaks it. In the Windows build the valid
// programs are also assembled by Wine's D3DXAssembleShader (d3dx9_36.dll,
// loaded at run time) and must give the same tokens; in the Linux build the
// software runtime's CreatePixelShader must agree with the assembler on
// every program.
#include "d3dx8_fixture.h"

#include <cstdio>
#include <cstring>

#include "ps_assembler.h"

namespace d3dx8_test {
namespace {

struct ValidCase {
  // Each digit makes a separate program: "0123" assembles the same body as ps.1.0, ps.1.1, ps.1.2
  // and ps.1.3. The tokens of a row must therefore be the same in all its versions, and a body
  // whose encoding differs needs a row of its own.
  const char* versions;       // the minor versions to assemble it in, as digits
  const char* body;           // the program after its version line
  // The version token depends on the digit being tried, so the test adds it, together with the end
  // token, rather than storing it here.
  std::vector<DWORD> tokens;  // between the version and the end token
  // Wine's assembler knows _dz and _dw but not their documented aliases _db
  // and _da: an alias is compared with Wine through this spelling.
  const char* referenceBody = nullptr;
};

// Texture-register tokens: t# as destination (all components) and source.
constexpr DWORD TD(DWORD n) { return 0xB00F0000u | n; }
// The register number is in the low bits of both forms, so TD(1) is 0xB00F0001 and TS(1) is
// 0xB0E40001. TS is the plain source without selector or modifier; rows that use one, such as
// t0_bx2, spell the token out.
constexpr DWORD TS(DWORD n) { return 0xB0E40000u | n; }
// Despite its name, kMovR0 is just the mov instruction token and says nothing of the register:
// rows that write r1 or r0.rgb use it too, followed by another destination token. kR0 is r0 as a
// destination with all components written.
constexpr DWORD kMovR0 = 0x00000001u, kR0 = 0x800F0000u;

// A row lists an instruction token, then its destination, then its sources in written order. "add
// r0, c0, c1" is 0x02, kR0, 0xA0E40000, 0xA0E40001. def is followed by its register and four
// floats as their bit patterns, 0x3F800000 being 1.0. A leading + sets a high bit in the
// instruction token, turning mov's 1 into 0x40000001, and phase is the single token 0xFFFD with no
// operands. Since the tokens are compared in full, a new row must be a complete program that
// breaks no rule of the versions it names.
const ValidCase kValid[] = {
    // Arithmetic, with modifiers, selectors and co-issue.
    {"01234",
     "def c0, 1, 0.5, 0, -1\nmov r0, c0",
     {0x51, 0xA00F0000u, 0x3F800000u, 0x3F000000u, 0, 0xBF800000u, kMovR0, kR0, 0xA0E40000u}},
    {"01234", "add r0, c0, c1", {0x02, kR0, 0xA0E40000u, 0xA0E40001u}},
    {"01234", "sub r0, c0, c1", {0x03, kR0, 0xA0E40000u, 0xA0E40001u}},
    {"0123", "mul r0, v0, v1", {0x05, kR0, 0x90E40000u, 0x90E40001u}},
    {"01234", "mad r0, c0, c1, c0", {0x04, kR0, 0xA0E40000u, 0xA0E40001u, 0xA0E40000u}},
    {"01234", "lrp r0, c0, c1, c0", {0x12, kR0, 0xA0E40000u, 0xA0E40001u, 0xA0E40000u}},
    {"01234",
     "dp3 r0.rgb, c0, c1\nmov r0.a, c1",
     {0x08, 0x80070000u, 0xA0E40000u, 0xA0E40001u, kMovR0, 0x80080000u, 0xA0E40001u}},
    {"234", "dp4 r0, c0, c1", {0x09, kR0, 0xA0E40000u, 0xA0E40001u}},
    {"0123",
     "mov r0, c0\ncnd r0, r0.a, c1, c2",
     {kMovR0, kR0, 0xA0E40000u, 0x50, kR0, 0x80FF0000u, 0xA0E40001u, 0xA0E40002u}},
    {"4",
     "mov r1, c0\ncnd r0, r1, c1, c2",
     {kMovR0, 0x800F0001u, 0xA0E40000u, 0x50, kR0, 0x80E40001u, 0xA0E40001u, 0xA0E40002u}},
    {"234",
     "mov r1, c0\ncmp r0, r1, c1, c2",
     {kMovR0, 0x800F0001u, 0xA0E40000u, 0x58, kR0, 0x80E40001u, 0xA0E40001u, 0xA0E40002u}},
    {"01234", "nop\nmov r0, c0", {0x00, kMovR0, kR0, 0xA0E40000u}},
    {"01234",
     "mov r0.rgb, c0\n+mov r0.a, c1",
     {kMovR0, 0x80070000u, 0xA0E40000u, 0x40000001u, 0x80080000u, 0xA0E40001u}},
    {"0123", "mul_x2_sat r0, c0_bias, 1-c1", {0x05, 0x811F0000u, 0xA2E40000u, 0xA6E40001u}},
    {"123", "mov r0, c0\nmov r0.a, c0.b", {kMovR0, kR0, 0xA0E40000u, kMovR0, 0x80080000u, 0xA0AA0000u}},
    {"0123", "mov_d2 r0, -c0_bx2", {kMovR0, 0x8F0F0000u, 0xA5E40000u}},
    {"4",
     "mov_x8 r0, c0.g\nmul_d8 r0.rb, r0_x2, -r0_bx2",
     {kMovR0, 0x830F0000u, 0xA0550000u, 0x05, 0x8D050000u, 0x87E40000u, 0x85E40000u}},
    // Texture instructions.
    {"0123", "tex t0\ntexbem t1, t0\nmov r0, t1", {0x42, TD(0), 0x43, TD(1), TS(0), kMovR0, kR0, TS(1)}},
    {"0123", "tex t0\ntexbeml t1, t0\nmov r0, t1", {0x42, TD(0), 0x44, TD(1), TS(0), kMovR0, kR0, TS(1)}},
    {"23", "tex t0\ntexbem t1, t0_bx2\nmov r0, t1", {0x42, TD(0), 0x43, TD(1), 0xB4E40000u, kMovR0, kR0, TS(1)}},
    {"0123", "tex t1\ntexreg2ar t2, t1\nmov r0, t2", {0x42, TD(1), 0x45, TD(2), TS(1), kMovR0, kR0, TS(2)}},
    {"0123", "tex t1\ntexreg2gb t3, t1\nmov r0, t3", {0x42, TD(1), 0x46, TD(3), TS(1), kMovR0, kR0, TS(3)}},
    {"23", "tex t0\ntexreg2rgb t1, t0\nmov r0, t1", {0x42, TD(0), 0x52, TD(1), TS(0), kMovR0, kR0, TS(1)}},
    {"0123",
     "tex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
     {0x42, TD(0), 0x47, TD(1), TS(0), 0x48, TD(2), TS(0), kMovR0, kR0, TS(2)}},
    {"123",
     "tex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2",
     {0x42, TD(0), 0x47, TD(1), 0xB4E40000u, 0x48, TD(2), 0xB4E40000u, kMovR0, kR0, TS(2)}},
    {"3",
     "tex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0",
     {0x42, TD(0), 0x47, TD(1), TS(0), 0x54, TD(2), TS(0), kMovR0, kR0, TS(0)}},
    {"0123",
     "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3",
     {0x42, TD(0), 0x49, TD(1), TS(0), 0x49, TD(2), TS(0), 0x4A, TD(3), TS(0), kMovR0, kR0, TS(3)}},
    {"0123",
     "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3",
     {0x42, TD(0), 0x49, TD(1), TS(0), 0x49, TD(2), TS(0), 0x4C, TD(3), TS(0), 0xA0E40000u, kMovR0, kR0, TS(3)}},
    {"0123",
     "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3",
     {0x42, TD(0), 0x49, TD(1), TS(0), 0x49, TD(2), TS(0), 0x4D, TD(3), TS(0), kMovR0, kR0, TS(3)}},
    {"23",
     "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3",
     {0x42, TD(0), 0x49, TD(1), TS(0), 0x49, TD(2), TS(0), 0x56, TD(3), TS(0), kMovR0, kR0, TS(3)}},
    {"23", "tex t0\ntexdp3tex t1, t0\nmov r0, t1", {0x42, TD(0), 0x53, TD(1), TS(0), kMovR0, kR0, TS(1)}},
    {"23", "tex t0\ntexdp3 t1, t0\nmov r0, t1", {0x42, TD(0), 0x55, TD(1), TS(0), kMovR0, kR0, TS(1)}},
    {"23",
     "tex t0\ntex t1\ntex t2\nmad r0, t0, t1, t2",
     {0x42, TD(0), 0x42, TD(1), 0x42, TD(2), 0x04, kR0, TS(0), TS(1), TS(2)}},
    // tex does not count toward 1.0's total of eight.
    {"0",
     "tex t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0",
     {0x42,  TD(0),  kMovR0, kR0,   TS(0),  kMovR0, kR0,   TS(0),  kMovR0, kR0,   TS(0),  kMovR0, kR0,
      TS(0), kMovR0, kR0,    TS(0), kMovR0, kR0,    TS(0), kMovR0, kR0,    TS(0), kMovR0, kR0,    TS(0)}},
    {"0123", "texcoord t0\ntexkill t1\nmov r0, t0", {0x40, TD(0), 0x41, TD(1), kMovR0, kR0, TS(0)}},
    // 1.4: texture sources carry their selector as the component repeated
    // into the fourth place (.xyz: x y z z, .xyw: x y w w).
    {"4", "texcrd r0.rgb, t0.xyw", {0x40, 0x80070000u, 0xB0F40000u}},
    {"4", "texcrd r0.rgb, t0.xyz", {0x40, 0x80070000u, 0xB0A40000u}},
    {"4", "texcrd r0.rg, t2_dw.xyw", {0x40, 0x80030000u, 0xBAF40002u}},
    {"4", "texld r0, t1_da.xyw", {0x42, 0x800F0000u, 0xBAF40001u}, "texld r0, t1_dw.xyw"},
    {"4", "texld r0, t1", {0x42, 0x800F0000u, 0xB0E40001u}},
    {"4",
     "texcrd r1.rgb, t1\nphase\ntexld r0, r1_db",
     {0x40, 0x80070001u, 0xB0E40001u, 0xFFFD, 0x42, 0x800F0000u, 0x89E40001u},
     "texcrd r1.rgb, t1\nphase\ntexld r0, r1_dz"},
    {"4",
     "texld r1, t1\ntexcrd r0.rgb, t0\nbem r0.rg, r0, r1\nphase\ntexld r0, r0",
     {0x42, 0x800F0001u, 0xB0E40001u, 0x40, 0x80070000u, 0xB0E40000u, 0x59, 0x80030000u, 0x80E40000u, 0x80E40001u,
      0xFFFD, 0x42, 0x800F0000u, 0x80E40000u}},
    {"4",
     "texcrd r5.rgb, t0\nphase\ntexdepth r5\ntexld r0, t1",
     {0x40, 0x80070005u, 0xB0E40000u, 0xFFFD, 0x57, 0x800F0005u, 0x42, 0x800F0000u, 0xB0E40001u}},
    {"4", "texkill t0\ntexld r0, t0", {0x41, 0xB00F0000u, 0x42, 0x800F0000u, 0xB0E40000u}},
};

// A program with one broken rule and the complaint expected for it. The assembler's error must
// start with the line number and contain the message somewhere after it.
struct InvalidCase {
  // Names the case in failure output, and in the Windows build in the printed comparison with
  // Wine.
  const char* what;
  const char* text;  // the version is line 1
  // The line the error must name, counted from 1 with the version line included. It is not always
  // the last line: a texm3x2pad without its partner is reported at the pad, though only the
  // following instruction shows that the partner is missing.
  int line;
  // A fragment of the error, long enough to tell the rule apart from others while leaving the rest
  // of the wording free.
  const char* message;
};

const InvalidCase kInvalid[] = {
    // Instruction modifiers.
    {"two shifts", "ps.1.1\nmul_x2_x4 r0, c0, c1", 2, "only one of"},
    {"shift and divide", "ps.1.4\nmov r1, c0\nmul_x2_d2 r0, r1, r1", 3, "only one of"},
    // Availability.
    {"texbem in 1.4", "ps.1.4\ntexbem r1, t0", 2, "not available in ps.1.4"},
    {"texdp3 in 1.1", "ps.1.1\ntex t0\ntexdp3 t1, t0\nmov r0, t1", 3, "needs ps.1.2"},
    {"texm3x2depth in 1.2", "ps.1.2\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0", 4, "ps.1.3"},
    {"bem in 1.3", "ps.1.3\nbem r0.rg, c0, c1", 2, "needs ps.1.4"},
    // Arithmetic rules of 1.0 to 1.3.
    {"cnd on r1.a", "ps.1.1\nmov r1, c0\ncnd r0, r1.a, c0, c1", 3, "r0.a"},
    {"blue selector with a colour mask", "ps.1.1\nmov r0, c0.b", 2, ".b selector"},
    {"dp3 to alpha", "ps.1.3\nmov r0, c0\ndp3 r0.a, c0, c1", 3, "dp3"},
    {"three constants", "ps.1.1\nmad r0, c0, c1, c2", 2, "more than 2 constant"},
    {"three texture registers in 1.1", "ps.1.1\ntex t0\ntex t1\ntex t2\nmad r0, t0, t1, t2", 5,
     "more than 2 texture"},
    {"uninitialised temporary", "ps.1.1\nmov r0, c0\nadd r0, r0, r1", 3, "before it is written"},
    {"uninitialised alpha", "ps.1.1\nmov r1.rgb, c0\nmov r0, r1", 3, "before it is written"},
    {"texture register never loaded", "ps.1.1\nmov r0, t2", 2, "before it is written"},
    {"dp4 takes two slots in 1.2",
     "ps.1.2\ndp4 r0, c0, c1\ndp4 r0, c0, c1\ndp4 r0, c0, c1\ndp4 r0, c0, c1\nmov r0, c0", 6,
     "too many arithmetic"},
    {"four cmp", "ps.1.3\ncmp r0, c0, c1, c0\ncmp r0, c0, c1, c0\ncmp r0, c0, c1, c0\ncmp r0, c0, c1, c0", 5,
     "three cmp"},
    {"cmp writes a source", "ps.1.2\nmov r0, c0\ncmp r0, r0, c0, c1", 3, "destination"},
    {"texbem takes two texture slots in 1.0", "ps.1.0\ntex t0\ntexbem t1, t0\ntexbem t2, t0\nmov r0, t2", 4,
     "too many texture"},
    {"eight in all in 1.0",
     "ps.1.0\ntexcoord t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\n"
     "mov r0, t0",
     10, "too many instructions"},
    {"bem without a phase", "ps.1.4\ntexld r1, t1\ntexcrd r0.rgb, t0\nbem r0.rg, r0, r1\nmov r0, r0", 4,
     "before phase"},
    {"texbeml takes an arithmetic slot",
     "ps.1.1\ntex t0\ntexbeml t1, t0\nmov r0, t1\nmov r0, t1\nmov r0, t1\nmov r0, t1\nmov r0, t1\nmov r0, t1\n"
     "mov r0, t1\nmov r0, t1",
     11, "too many arithmetic"},
    // Texture registers of 1.0 to 1.3.
    {"source above the destination", "ps.1.1\ntex t1\ntexbem t0, t1\nmov r0, t0", 3, "m > n"},
    {"register loaded twice", "ps.1.1\ntex t0\ntexcoord t0\nmov r0, t0", 3, "already written"},
    {"pad without its pair", "ps.1.1\ntex t0\ntexm3x2pad t1, t0\nmov r0, t1", 3, "texm3x2pad without"},
    {"texm3x2tex without a pad", "ps.1.1\ntex t0\ntexm3x2tex t1, t0\nmov r0, t1", 3, "needs texm3x2pad"},
    {"pads not consecutive", "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t3, t0\nmov r0, t0", 3,
     "texm3x3pad without"},
    {"one texm3x3pad", "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3tex t2, t0\nmov r0, t2", 3,
     "texm3x3pad without"},
    {"bump source read again", "ps.1.1\ntex t0\ntexbem t1, t0\nadd r0, t1, t0", 4, "texbem"},
    {"_bx2 on texbem in 1.1", "ps.1.1\ntex t0\ntexbem t1, t0_bx2\nmov r0, t1", 3, "source modifier"},
    {"_bx2 on texm3x2pad in 1.0", "ps.1.0\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2", 3,
     "source modifier"},
    {"selector on a texture source", "ps.1.2\ntex t0\ntexreg2ar t1, t0.a\nmov r0, t1", 3, "selector"},
    {"modifier on a texture instruction", "ps.1.1\ntex_x2 t0\nmov r0, t0", 2, "modifiers"},
    {"eye vector not a constant",
     "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, t1\n"
     "mov r0, t3",
     5, "eye vector"},
    {"depth register read", "ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t2", 5, "depth"},
    {"def after nop", "ps.1.1\nnop\ndef c0, 0, 0, 0, 0\nmov r0, c0", 3, "def must come before"},
    // 1.4.
    {"constant with a modifier", "ps.1.4\nmov r0.ba, c0_x2", 2, "constants"},
    {"negated constant", "ps.1.4\nmov r0, -c0", 2, "constants"},
    {"arithmetic reads t0", "ps.1.4\ntexld r0, t0\nadd r0, r0, t0", 3, "texture registers"},
    {"colour before phase", "ps.1.4\ntexld r0, t0\nmov r1, v0\nphase\ntexld r2, t1\nmov r0, r1", 3, "after phase"},
    {"_dz in the first phase", "ps.1.4\ntexld r0, t0_dz", 2, "_dz"},
    {"_dz three times",
     "ps.1.4\ntexcrd r1.rgb, t1\ntexcrd r2.rgb, t2\ntexcrd r3.rgb, t3\nphase\ntexld r1, r1_dz\ntexld r2, r2_dz\n"
     "texld r3, r3_dz\nmov r0, r1",
     8, "twice"},
    {"mixed selectors on t0", "ps.1.4\ntexcrd r0.rgb, t0.xyz\ntexcrd r1.rgb, t0.xyw", 3, "same .xyz or .xyw"},
    {"bem after phase", "ps.1.4\ntexld r1, t1\nphase\ntexcrd r0.rgb, t0\nbem r0.rg, r0, r1", 5, "before phase"},
    {"bem twice", "ps.1.4\ntexld r1, t1\nbem r0.rg, r1, r1\nbem r2.rg, r1, r1\nphase\nmov r0, r1", 4, "once"},
    {"bem writes .rgb", "ps.1.4\ntexld r1, t1\nbem r0.rgb, r1, r1", 3, ".rg"},
    {"bem co-issued", "ps.1.4\ntexld r1, t1\nmov r0.b, r1\n+bem r0.rg, r1, r1", 4, "co-issued"},
    {"bem takes two slots",
     "ps.1.4\ntexld r1, t1\nmov r0, r1\nmov r0, r1\nmov r0, r1\nmov r0, r1\nmov r0, r1\nmov r0, r1\nmov r0, r1\n"
     "bem r2.rg, r1, r1\nphase\nmov r0, r1",
     10, "too many arithmetic"},
    {"texdepth on r4", "ps.1.4\ntexcrd r4.rgb, t0\nphase\ntexdepth r4\ntexld r0, t0", 4, "r5"},
    {"texdepth before phase", "ps.1.4\ntexcrd r5.rgb, t0\ntexdepth r5\ntexld r0, t0", 3, "after phase"},
    {"r5 after texdepth", "ps.1.4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\nmov r0, r5", 5, "r5"},
    {"seven texld",
     "ps.1.4\ntexld r0, t0\ntexld r1, t1\ntexld r2, t2\ntexld r3, t3\ntexld r4, t4\ntexld r5, t5\n"
     "texld r0, t0",
     8, "too many texture"},
};

std::string Program(char minor, const char* body) { return std::string("ps.1.") + minor + "\n" + body + "\n"; }

#if defined(_WIN32)
// Wine's assembler, the reference for the tokens.
struct WineAssembler {
  // The function is looked up by name at run time, so the compiler cannot check this signature:
  // the parameters and the WINAPI calling convention must match the library's export exactly, or
  // the call corrupts the stack or its arguments.
  typedef HRESULT(WINAPI* Assemble)(const char*, UINT, const void*, void*, DWORD, ID3DXBuffer**, ID3DXBuffer**);
  // The members are initialised in the order they are declared, so the module must stay above the
  // function pointer that is looked up in it.
  HMODULE module = LoadLibraryA("d3dx9_36.dll");
  // Null when the library or the export is missing. Run calls the pointer without testing it, so a
  // test has to assert that it is set before the first Run.
  Assemble assemble =
      module ? reinterpret_cast<Assemble>(reinterpret_cast<void*>(GetProcAddress(module, "D3DXAssembleShader")))
             : nullptr;
  // The function pointer and the buffers the library returns are unusable once it is unloaded. Run
  // copies the results out and releases the buffers before it returns, so nothing of the library's
  // outlives this object.
  ~WineAssembler() {
    if (module) FreeLibrary(module);
  }
  // False with the messages when it refuses; comments are dropped.
  bool Run(const std::string& text, std::vector<DWORD>* tokens, std::string* messages) {
    // Both start as null so that the checks below can tell which of the two the call really filled
    // in.
    ID3DXBuffer* shader = nullptr;
    ID3DXBuffer* errors = nullptr;
    // The length is passed along, so the text needs no terminator. No macro definitions, include
    // handler or flags are given.
    HRESULT hr = assemble(text.data(), UINT(text.size()), nullptr, nullptr, 0, &shader, &errors);
    // Handled before the result is looked at, so the messages are copied and their buffer released
    // whether the program was accepted or refused.
    if (errors) {
      *messages = std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
      errors->Release();
    }
    // Cleared before the early return, so a refusal leaves an empty list and not the tokens of an
    // earlier run.
    tokens->clear();
    // A success code without a shader buffer counts as a refusal as well, since there would be
    // nothing to read.
    if (FAILED(hr) || !shader) return false;
    const DWORD* p = static_cast<const DWORD*>(shader->GetBufferPointer());
    // The buffer size is in bytes and a token is four bytes long.
    const size_t n = shader->GetBufferSize() / 4;
    for (size_t i = 0; i < n; ++i) {
      // A comment is a token whose low word is 0xFFFE, with the number of DWORDs that follow it in
      // bits 16 to 30. The assembler under test is expected to emit no comments, so they must go
      // before the two lists can be compared. The first token is the version and is passed through
      // untested.
      if ((p[i] & 0xFFFF) == 0xFFFE && i > 0) {
        // Skips the comment's contents, and the loop's own increment then steps past the comment
        // token. With a comment of 3 DWORDs at index 1, i becomes 4 and the next token read is at
        // 5.
        i += (p[i] >> 16) & 0x7FFF;
        continue;
      }
      tokens->push_back(p[i]);
    }
    // Released only after the loop, because p points into this buffer.
    shader->Release();
    return true;
  }
};
#endif

// Builds the full token list for each row and version and compares it with the assembler's output;
// on Windows the same output is also held against Wine's, which checks the table as well as the
// assembler.
TEST(PsAssemblerTest, EveryInstructionGivesTheDocumentedTokens) {
#if defined(_WIN32)
  // One instance serves the whole table, so the library is loaded and unloaded once.
  WineAssembler wine;
  ASSERT_NE(wine.assemble, nullptr) << "d3dx9_36.dll's D3DXAssembleShader is Wine's reference assembler";
#endif
  for (const ValidCase& c : kValid) {
    // Walks the digits up to the string's terminator, one program for each.
    for (const char* v = c.versions; *v; ++v) {
      const std::string text = Program(*v, c.body);
      std::vector<DWORD> tokens;
      std::string error;
      // An assertion rather than an expectation: a valid program that is refused ends the test
      // there, with the program's text and the assembler's error in the output.
      ASSERT_TRUE(d3dx8::AssemblePixelShader(text.data(), text.size(), 1, &tokens, &error)) << text << error;
      // The minor version goes into the lowest bits: for '4' the token is 0xFFFF0104.
      std::vector<DWORD> expected = {0xFFFF0100u | DWORD(*v - '0')};
      expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
      // The end token closes the stream. The runtime needs it to find the end, as it is given no
      // length.
      expected.push_back(0x0000FFFFu);
      // Comparing whole vectors also catches missing and surplus tokens, not just wrong ones.
      EXPECT_EQ(tokens, expected) << text;
#if defined(_WIN32)
      std::vector<DWORD> reference;
      std::string messages;
      // Where a row uses an alias that Wine does not know, Wine gets the other spelling. Its
      // tokens are still compared with those of the original text, so the test shows that "r1_db"
      // assembles to the same thing as "r1_dz".
      const std::string referenceText = c.referenceBody ? Program(*v, c.referenceBody) : text;
      // Wine's refusal is recorded without ending the test, so the remaining rows are still tried.
      EXPECT_TRUE(wine.Run(referenceText, &reference, &messages)) << referenceText << messages;
      EXPECT_EQ(tokens, reference) << text;
#endif
    }
  }
}

// Checks three things for each row: the program is refused, no tokens are left behind, and the
// error names the right line and rule.
TEST(PsAssemblerTest, EachRuleBrokenIsRefusedOnItsLine) {
#if defined(_WIN32)
  WineAssembler wine;
  ASSERT_NE(wine.assemble, nullptr);
#endif
  for (const InvalidCase& c : kInvalid) {
    // The table's texts already hold their version line, so only the final newline is added and
    // Program is not used.
    const std::string text = std::string(c.text) + "\n";
    std::vector<DWORD> tokens;
    std::string error;
    // Expectations are used throughout this loop, so one wrong row does not hide the results of
    // those after it.
    EXPECT_FALSE(d3dx8::AssemblePixelShader(text.data(), text.size(), 1, &tokens, &error)) << c.what;
    // A refusal must not hand back the part assembled before the faulty line, which a caller could
    // take for a usable shader.
    EXPECT_TRUE(tokens.empty()) << c.what;
    const std::string prefix = "line " + std::to_string(c.line) + ": ";
    // Compares just the first characters of the error. If the error is shorter than the prefix,
    // even empty, the result is nonzero and the check fails normally.
    EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << c.what << ": " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
#if defined(_WIN32)
    // Wine's assembler accepts many programs the reference refuses: its
    // answer is shown, not checked.
    std::vector<DWORD> reference;
    std::string messages;
    const bool accepted = wine.Run(text, &reference, &messages);
    // The name is padded to 36 characters so that the answers line up in a column.
    std::printf("[ wine     ] %-36s %s\n", c.what, accepted ? "accepted" : "refused");
#endif
  }
}

#if TESSEL_TEST_CONTROLS
// The software runtime validates what it is given by the same rules: every
// program above that breaks a rule rather than the syntax is refused by
// CreatePixelShader too, and every valid one is taken.
TEST_F(DeviceTest, SoftwareRuntimeAgreesWithTheAssembler) {
  // The first half sends every valid program, in every version listed for it, through the
  // assembler and on to the runtime.
  for (const ValidCase& c : kValid) {
    for (const char* v = c.versions; *v; ++v) {
      const std::string text = Program(*v, c.body);
      std::vector<DWORD> tokens;
      std::string error;
      // Without tokens there is nothing to give the runtime, so a refusal here ends the test.
      ASSERT_TRUE(d3dx8::AssemblePixelShader(text.data(), text.size(), 1, &tokens, &error)) << text << error;
      // Starts at 0, so the handle is deleted only if the call really returned one.
      DWORD handle = 0;
      // CreatePixelShader takes a bare pointer and reads up to the end token, so the vector must
      // be the assembler's complete output.
      EXPECT_EQ(device_->CreatePixelShader(tokens.data(), &handle), D3D_OK) << text;
      // Deleted at once, so shaders do not pile up on the one device while the table is worked
      // through.
      if (handle) device_->DeletePixelShader(handle);
    }
  }
  // The second half needs tokens for programs that break a rule, which the assembler would
  // normally refuse to produce.
  for (const InvalidCase& c : kInvalid) {
    const std::string text = std::string(c.text) + "\n";
    std::vector<DWORD> tokens;
    std::string error;
    // The final false makes the assembler let broken rules through and still emit tokens, so it
    // fails here only for text it cannot turn into tokens at all. "mad r0, c0, c1, c2" in ps.1.1
    // is well formed and goes on to the runtime, which has to notice the third constant itself.
    if (!d3dx8::AssemblePixelShader(text.data(), text.size(), 1, &tokens, &error, false)) continue;  // syntax
    DWORD handle = 0;
    // The runtime gives no line or message, so agreement here means just that it refuses the
    // program with this code.
    EXPECT_EQ(device_->CreatePixelShader(tokens.data(), &handle), D3DERR_INVALIDCALL) << c.what;
    // A handle appears here only if the runtime accepted a program it should refuse. The
    // expectation above has then already failed, and the shader is still cleaned up.
    if (handle) device_->DeletePixelShader(handle);
  }
}
#endif

}  // namespace
}  // namespace d3dx8_test
