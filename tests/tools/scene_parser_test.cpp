// The scene-script parser: every kind of mistake named with its line, the
// capabilities the module lacks rejected outside 'when' blocks, and the
// values a valid script yields.
#include <gtest/gtest.h>

#include "scene.h"
#include "scenes_dir.h"

namespace {

using tools::ParseError;
using tools::ParseScene;
using tools::Scene;

const char kHeader[] =
    "screen 64 48\n"
    "bitmap b 32 solid 8 8 #FF0000\n"
    "texture t managed b\n"
    "rendertexture rt 16 16\n";  // lines 1 to 4

// The script parsed is kHeader followed by the body, which should hold a single mistake, since
// only one line and one message are compared.
struct BadScript {
  const char* body;  // from line 5
  // Counted over the whole script, header included: the first line of the body is 5, the second 6.
  int line;
  const char* message;  // a part of the message
};

TEST(SceneParser, EveryMistakeIsNamedWithItsLine) {
  const BadScript cases[] = {
      {"frame\n  blit t screen 0 0\n", 5, "not closed"},
      {"frame\n  blot t screen 0 0\nend\n", 6, "unknown command 'blot'"},
      {"frame\n  blit nothing screen 0 0\nend\n", 6, "no surface is named 'nothing'"},
      {"frame\n  blit b screen 0 0\nend\n", 6, "'b' is a bitmap, which cannot be used here"},
      {"frame\n  blit t screen 0 zero\nend\n", 6, "'zero' is not a number"},
      {"frame\n  blit t screen 0 0 wobble\nend\n", 6, "unknown option 'wobble'"},
      {"frame\n  blit t screen 0 0 mode -1\nend\n", 6, "mode must be a whole number"},
      {"frame\n  blit t screen 0 0 angle 30\nend\n", 6, "unknown option 'angle'"},
      {"frame\n  blitex t screen 0 0 angle 30 hotspot 1\nend\n", 6, "expected hot spot y"},
      {"frame\n  stretch t screen 0 0 10\nend\n", 6, "expected height"},
      {"frame\n  blitbitmap t screen 0 0\nend\n", 6, "'t' is a managed texture"},
      {"requires effects\nframe\n  blit t rt 0 0 effect 13\nend\n", 7, "effect 13 takes its shader object"},
      {"frame\n  render t\n  end\nend\n", 6, "'t' is a managed texture"},
      {"frame\n  render rt\n    blit t rt 0 0\nend\n", 5, "not closed"},
      {"frame\n  frame\nend\n", 6, "frames do not nest"},
      {"frame\n  bitmap c 32 solid 1 1 #000000\nend\n", 6, "belongs outside the frames"},
      {"blit t screen 0 0\n", 5, "belongs inside a 'frame'"},
      {"end\n", 5, "'end' without a block"},
      {"bitmap b 32 solid 8 8 #FF0000\n", 5, "'b' is already declared"},
      {"bitmap c 12 solid 8 8 #FF0000\n", 5, "depth must be 15, 16, 24 or 32"},
      {"bitmap c 32 solid 8 8 red\n", 5, "'red' is not a colour"},
      {"bitmap c 32 solid 8 8 #FF00\n", 5, "'#FF00' is not a colour"},
      {"bitmap c 32 plaid 8 8\n", 5, "unknown bitmap kind 'plaid'"},
      {"bitmap c 32 solid 0 8 #FF0000\n", 5, "bitmap width must be a whole number from 1"},
      {"bitmap c 32 png missing-file.png\n", 5, "cannot open"},
      {"bitmap c 32 label \"unclosed #FFFFFF\n", 5, "quoted text is not closed"},
      {"texture u managed rt\n", 5, "'rt' is a render texture"},
      {"texture u pooled b\n", 5, "'managed' or 'unmanaged'"},
      {"screen 10 10\n", 5, "already declared"},
      {"tolerance 300\n", 5, "from 0 to 255"},
      {"requires teleport\n", 5, "unknown capability 'teleport'"},
      {"when teleport\nend\n", 5, "unknown capability"},
      {"frame repeat 0\nend\n", 5, "repeat count must be a whole number from 1"},
      {"frame\n  blit t screen 0..10 0\nend\nbitmap c 32 solid 1..2 1 #000000\n", 8, "belongs only to a frame"},
      {"frame\n  blit t screen 0 0\n  otherwise\nend\n", 7, "'otherwise' belongs only to a 'when' block"},
      {"frame\n  mirror t sideways 0 0 8 8\nend\n", 6, "'horizontal' or 'vertical'"},
      {"texture u managed 8\n", 5, "usage: texture NAME"},
      {"texture u managed 0 8\n", 5, "texture width must be a whole number from 1"},
      {"texture u managed 8 5000\n", 5, "texture height must be a whole number from 1 to 4096"},
      {"between\n  blit t screen 0 0\n", 5, "not closed"},
      {"between now\nend\n", 5, "usage: between"},
      {"frame\n  between\n  end\nend\n", 6, "'between' stands outside the frames"},
      {"frame\n  release t\nend\n", 6, "'t' is a managed texture"},
      {"frame\n  release rt now\nend\n", 6, "usage: release RENDERTEXTURE"},
  };
  for (const BadScript& c : cases) {
    // Declared inside the loop so that a line or message left by the previous case cannot satisfy
    // the checks of this one.
    Scene scene;
    ParseError error;
    std::string text = std::string(kHeader) + c.body;
    EXPECT_FALSE(ParseScene(text, "bad.tsc", &scene, &error)) << c.body;
    EXPECT_EQ(error.line, c.line) << c.body << " -> " << error.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.body << " -> " << error.message;
    // rfind with position 0 can match only at the very start, so this demands that the text begins
    // with the file name and line, as in "bad.tsc:6: ".
    EXPECT_EQ(error.Text("bad.tsc").rfind("bad.tsc:" + std::to_string(c.line) + ": ", 0), 0u)
        << error.Text("bad.tsc");
  }
}

// A number is what the argument it becomes can hold: an int for positions
// and sizes (both ends of a range, after rounding), a float for the rotated
// blit's position, scale and angle; strtod's extras are not numbers.
TEST(SceneParser, NumbersFitTheTypeOfTheirArgument) {
  struct Case {
    const char* command;  // inside a frame of two repeats
    bool valid;
    // A double holds every int exactly, so the two int limits can be compared without loss.
    double value;  // the x it yields when valid
    const char* message;
  };
  // The limits are tested from both sides. 2147483647 passes, while 2147483647.6 rounds to
  // 2147483648, one more than an int holds. 1e30 fits a float and 1e39 does not, the largest being
  // about 3.4e38. The forms 0x1p3, inf and nan are ones strtod itself would accept, so the parser
  // has to turn them away on its own. The valid .5 must come out as 0.5: the scene keeps the value
  // as written, unrounded.
  const Case cases[] = {
      {"blit t screen 2147483647 0", true, 2147483647.0, ""},
      {"blit t screen -2147483648 0", true, -2147483648.0, ""},
      {"blit t screen 2147483647.6 0", false, 0, "outside the range of an int"},
      {"blit t screen 4294967300 0", false, 0, "outside the range of an int"},
      {"blit t screen 0..2147483648 0", false, 0, "outside the range of an int"},
      {"blit t screen 0x7FFFFFFF 0", true, 2147483647.0, ""},
      {"blit t screen -0x10 0", true, -16.0, ""},
      {"blit t screen +5 0", true, 5.0, ""},
      {"blit t screen .5 0", true, 0.5, ""},
      {"blit t screen 2.5e1 0", true, 25.0, ""},
      {"blit t screen 0x-5 0", false, 0, "'0x-5' is not a number"},
      {"blit t screen +0x5 0", false, 0, "'+0x5' is not a number"},
      {"blit t screen 0x1p3 0", false, 0, "'0x1p3' is not a number"},
      {"blit t screen inf 0", false, 0, "'inf' is not a number"},
      {"blit t screen nan 0", false, 0, "'nan' is not a number"},
      {"blit t screen 1e 0", false, 0, "'1e' is not a number"},
      {"blit t screen 1e400 0", false, 0, "'1e400' is not a number"},
      {"blit t screen 0xFFFFFFFFFFFFFFFFF 0", false, 0, "is not a number"},
      {"blitex t screen 1e30 0", true, 1e30, ""},
      {"blitex t screen 1e39 0", false, 0, "outside the range of a float"},
      {"blitex t screen 0 0 scale 1 -1e300", false, 0, "scale y: '-1e300' is outside the range of a float"},
      {"blitex t screen 0 0 hotspot 1e10 0", false, 0, "outside the range of an int"},
      {"line screen 0 0 3e9 0 #FFFFFF", false, 0, "x2: '3e9' is outside the range of an int"},
  };
  for (const Case& c : cases) {
    Scene scene;
    ParseError error;
    std::string text = std::string(kHeader) + "frame repeat 2\n  " + c.command + "\nend\n";
    bool ok = ParseScene(text, "n.tsc", &scene, &error);
    EXPECT_EQ(ok, c.valid) << c.command << " -> " << error.message;
    // Branches on what the parser answered, not on c.valid: after a wrong refusal, already
    // reported above, frames[0] might not exist.
    if (ok) {
      EXPECT_DOUBLE_EQ(scene.frames[0].commands[0].x.from, c.value) << c.command;
    } else {
      EXPECT_EQ(error.line, 6) << c.command;
      EXPECT_NE(error.message.find(c.message), std::string::npos) << c.command << " -> " << error.message;
    }
  }
}

// Blocks nest to the limit and no further, with the line of the block that
// goes too deep; a script of any length of nesting fails in linear time
// instead of running out of stack.
TEST(SceneParser, BlocksNestToTheLimit) {
  // The limit itself must pass and one more must fail. The depth of 100000 must fail in the same
  // way, at the same line, without exhausting the stack.
  for (int depth : {tools::kMaxBlockDepth, tools::kMaxBlockDepth + 1, 100000}) {
    std::string text = std::string(kHeader) + "frame\n";  // the frame is one level
    // Starting at 1 adds depth - 1 blocks below the frame. "when" and "render" alternate, so both
    // kinds have to count towards the limit.
    for (int i = 1; i < depth; ++i) text += i % 2 ? "when fill\n" : "render rt\n";
    // As many ends as blocks, so that the depth is the only mistake in the script.
    for (int i = 1; i < depth; ++i) text += "end\n";
    text += "end\n";
    Scene scene;
    ParseError error;
    bool ok = ParseScene(text, "deep.tsc", &scene, &error);
    EXPECT_EQ(ok, depth <= tools::kMaxBlockDepth) << depth << ": " << error.message;
    if (!ok) {
      EXPECT_EQ(error.line, 5 + tools::kMaxBlockDepth) << depth;
      EXPECT_NE(error.message.find("blocks nest at most 32 deep"), std::string::npos) << error.message;
    }
  }
}

TEST(SceneParser, AScriptWithoutScreenOrFrameIsRejected) {
  Scene scene;
  ParseError error;
  // A screen must be declared before a frame can open, even an empty one.
  EXPECT_FALSE(ParseScene("frame\nend\n", "s", &scene, &error));
  EXPECT_NE(error.message.find("before the first frame"), std::string::npos) << error.message;
  EXPECT_FALSE(ParseScene("screen 8 8\n", "s", &scene, &error));
  EXPECT_NE(error.message.find("no frame"), std::string::npos) << error.message;
  // A file that cannot be opened has to come back as an ordinary failure; its message is left
  // unchecked.
  EXPECT_FALSE(ParseSceneFile("no/such/scene.tsc", &scene, &error));
}

// One statement per capability that only that capability allows.
struct CapabilityUse {
  const char* capability;
  // Either empty or exactly one line: the test adds 1 to the expected line number when there is
  // any text here.
  const char* declarations;  // after the header
  const char* command;       // inside a frame
};
// Each command has 0 as its x, which the test relies on to tell it from the "otherwise" blit at x
// 1. Effects appear twice, once by name and once by number, as both spellings need the capability.
// The readback entry needs a declaration of its own because its blit writes into a bitmap, and the
// header's texture and render texture cannot stand in for that.
const CapabilityUse kUses[] = {
    {"effects", "", "  blit t screen 0 0 effect invert\n"},
    {"effects", "", "  blit t screen 0 0 effect 10\n"},
    {"fill", "", "  fill screen 0 0 4 4 #FFFFFF\n"},
    {"fill", "", "  gradient rt 0 0 4 4 #FFFFFF #000000 #FF0000 #00FF00\n"},
    {"line", "", "  line screen 0 0 4 4 #FFFFFF\n"},
    {"readback", "bitmap copy 32 blank 8 8\n", "  blit t copy 0 0\n"},
};

// A capability the module lacks is refused with its name and line; inside
// 'when' it is checked and dropped, its 'otherwise' part played; 'requires'
// lets the parse through and names what is missing.
TEST(SceneParser, OperationsTheModuleLacksAreRefusedOutsideWhenBlocks) {
  for (const CapabilityUse& u : kUses) {
    const tools::Capability* c = tools::FindCapability(u.capability);
    ASSERT_NE(c, nullptr) << u.capability;
    std::string declarations = std::string(kHeader) + u.declarations;
    int commandLine = 6 + (u.declarations[0] ? 1 : 0);
    Scene scene;
    ParseError error;
    bool plain = ParseScene(declarations + "frame\n" + u.command + "end\n", "s", &scene, &error);
    // The expectation follows the parser's own capability table, so the test still holds when the
    // module gains an operation.
    if (c->available) {
      EXPECT_TRUE(plain) << error.message;
    } else {
      EXPECT_FALSE(plain) << u.command;
      EXPECT_EQ(error.line, commandLine) << u.command;
      EXPECT_NE(error.message.find(c->what), std::string::npos) << error.message;
      // The refusal must also tell the script's writer the way out, by quoting the "when" block
      // that would guard the command.
      EXPECT_NE(error.message.find(std::string("when ") + u.capability), std::string::npos) << error.message;
    }

    std::string guarded = declarations + "frame\nwhen " + u.capability + "\n" + u.command +
                          "otherwise\n  blit t screen 1 1\nend\nend\n";
    ASSERT_TRUE(ParseScene(guarded, "s", &scene, &error)) << error.Text("s");
    // The same Scene is filled by several parses in a row. After a successful plain parse, these
    // sizes hold only if the parser replaces the old contents instead of adding to them.
    ASSERT_EQ(scene.frames.size(), 1u);
    ASSERT_EQ(scene.frames[0].commands.size(), 1u);
    // x tells which branch was kept: 0 is the guarded command, 1 the "otherwise" blit. The size
    // check above has already ruled out both being kept.
    EXPECT_EQ(scene.frames[0].commands[0].x.from, c->available ? 0 : 1) << u.command;

    std::string required =
        std::string("requires ") + u.capability + "\n" + declarations + "frame\n" + u.command + "end\n";
    ASSERT_TRUE(ParseScene(required, "s", &scene, &error)) << error.Text("s");
    // A "requires" for something the module does have must not be listed as missing.
    EXPECT_EQ(tools::MissingCapabilities(scene).size(), c->available ? 0u : 1u);
  }
}

// A 'when' block that is not played is still checked.
TEST(SceneParser, WhenBlocksThatAreNotPlayedAreStillChecked) {
  // Walks the parser's table, so available and lacking capabilities are both covered, and new ones
  // join by themselves.
  for (const tools::Capability& c : tools::Capabilities()) {
    Scene scene;
    ParseError error;
    std::string text = std::string(kHeader) + "frame\nwhen " + c.name + "\n  blit t screen 0 zero\nend\nend\n";
    EXPECT_FALSE(ParseScene(text, "s", &scene, &error)) << c.name;
    EXPECT_EQ(error.line, 7) << c.name;
  }
}

TEST(SceneParser, ValuesOfAValidScript) {
  const char text[] =
      "# a comment\n"
      "tolerance 3 allow 25\n"
      "screen 64 48\n"
      "bitmap b 16 alpha checker 8 8 2 #FF0000 #8000FF00 key #00FF00\n"
      "bitmap l 32 label \"Hi \\\"there\\\"\" #FFFFFF scale 2\n"
      "texture t unmanaged b opaque\n"
      "frame clear #80102030 repeat 5\n"
      "  blitex t screen 1.5 2 scale 2 0.5 angle 0..90 hotspot 4 4 source 1 2 3 4 effect semi param 64 smooth\n"
      "  stretch t screen 0 0 32 32 tile nokeep flags 4 color #80FFFFFF opaque\n"
      "end\n";
  Scene scene;
  ParseError error;
  ASSERT_TRUE(ParseScene(text, "s", &scene, &error)) << error.Text("s");
  EXPECT_EQ(scene.width, 64);
  EXPECT_EQ(scene.tolerance, 3);
  EXPECT_EQ(scene.allowed, 25);
  ASSERT_EQ(scene.surfaces.size(), 4u);  // the screen first
  EXPECT_EQ(scene.surfaces[0].kind, tools::SurfaceKind::Screen);
  const tools::SurfaceDecl* b = scene.FindSurface("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->depth, 16);
  EXPECT_TRUE(b->alphaPlane);
  // Eight digits are alpha first and are kept as written.
  EXPECT_EQ(b->colors[1], 0x8000FF00u);
  EXPECT_TRUE(b->hasKey);
  // Six digits in the script gain a full alpha: #00FF00 becomes 0xFF00FF00.
  EXPECT_EQ(b->key, 0xFF00FF00u);
  const tools::SurfaceDecl* l = scene.FindSurface("l");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->text, "Hi \"there\"");
  // The script gives a label no size; the parser works it out from the text and its scale.
  EXPECT_EQ(l->height, 18);
  // A texture made from a bitmap takes that bitmap's size.
  EXPECT_EQ(scene.FindSurface("t")->width, 8);
  // One frame entry repeated five times counts as five frames.
  EXPECT_EQ(scene.FrameCount(), 5);
  const tools::Frame& f = scene.frames[0];
  EXPECT_EQ(f.clear, 0x80102030u);
  ASSERT_EQ(f.commands.size(), 2u);
  const tools::Command& ex = f.commands[0];
  EXPECT_EQ(ex.op, tools::Op::BlitEx);
  EXPECT_DOUBLE_EQ(ex.x.from, 1.5);
  EXPECT_DOUBLE_EQ(ex.scaleY.from, 0.5);
  EXPECT_DOUBLE_EQ(ex.angle.At(0, 5), 0);
  // A range is spread evenly so that the last repeat lands on its end: over 5 repeats, 0..90 moves
  // by 90 / 4 = 22.5, and repeat 2 gives 45.
  EXPECT_DOUBLE_EQ(ex.angle.At(2, 5), 45);
  EXPECT_DOUBLE_EQ(ex.angle.At(4, 5), 90);
  EXPECT_EQ(ex.sourceWidth.IntAt(0, 1), 3);
  EXPECT_EQ(ex.effect, 1u);
  EXPECT_EQ(ex.parameter, 64);
  EXPECT_EQ(ex.flags, 0x1u);
  const tools::Command& st = f.commands[1];
  // The number given with "flags 4" is combined with the bits of the named options, 0x4 with 0x30,
  // and does not replace them.
  EXPECT_EQ(st.flags, 0x34u);
  EXPECT_EQ(st.effect, 0x1000u);
  // "color" puts its value in the parameter, the same field that "param" fills in the command
  // above.
  EXPECT_EQ(st.parameter, 0x80FFFFFF);
  EXPECT_EQ(st.mode, 0);
  EXPECT_EQ(st.sourceWidth.IntAt(0, 1), 8);  // the whole source by default
}

// What a recording writes: textures declared by their size, the calls
// between frames in 'between' blocks (played, not counted as frames), a
// render texture's release.
TEST(SceneParser, RecordedForms) {
  const char text[] =
      "screen 64 48\n"
      "texture m1 managed 32 16 opaque\n"
      "texture u2 unmanaged 8 8\n"
      "rendertexture r1 16 16\n"
      "between\n"
      "  release r1\n"
      "  render r1 clear #000000FF\n"
      "  end\n"
      "end\n"
      "frame clear #00000030\n"
      "  blit m1 screen 0 0\n"
      "end\n"
      "between\n"
      "  # only comments\n"
      "end\n";
  Scene scene;
  ParseError error;
  ASSERT_TRUE(ParseScene(text, "s", &scene, &error)) << error.Text("s");
  const tools::SurfaceDecl* m1 = scene.FindSurface("m1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1->width, 32);
  EXPECT_EQ(m1->height, 16);
  EXPECT_TRUE(m1->opaque);
  // An empty bitmap name marks a texture declared by its size alone.
  EXPECT_TRUE(m1->bitmap.empty());
  EXPECT_FALSE(scene.FindSurface("u2")->opaque);
  // Both "between" blocks keep an entry in order around the frame, even the one holding only a
  // comment, yet FrameCount leaves them out.
  ASSERT_EQ(scene.frames.size(), 3u);
  EXPECT_EQ(scene.FrameCount(), 1);
  EXPECT_FALSE(scene.frames[0].cycle);
  EXPECT_TRUE(scene.frames[1].cycle);
  // The "end" that closes the render block yields no command of its own.
  ASSERT_EQ(scene.frames[0].commands.size(), 2u);
  EXPECT_EQ(scene.frames[0].commands[0].op, tools::Op::Release);
  EXPECT_EQ(scene.frames[0].commands[1].op, tools::Op::Render);
  EXPECT_EQ(scene.frames[0].commands[1].colors[0], 0x000000FFu);
  // 'between' blocks alone are no frame.
  EXPECT_FALSE(ParseScene("screen 8 8\nbetween\nend\n", "s", &scene, &error));
  EXPECT_NE(error.message.find("no frame"), std::string::npos) << error.message;
}

// Every scene that comes with the renderer parses.
TEST(SceneParser, TheScenesParse) {
  // Listed by hand, so a scene that goes missing fails here; a new scene has to be added to the
  // list. A scene using an operation the module lacks parses only if it says "requires" or guards
  // it with "when".
  for (const char* name :
       {"showcase", "blit", "alpha_key", "blend_effects", "stretch_tile", "rotate_scale", "render_textures",
        "from_bitmap", "pixel_shaders", "readback", "fills", "lines", "text"}) {
    Scene scene;
    ParseError error;
    std::string path = ScenesDir() + "/" + name + ".tsc";
    EXPECT_TRUE(ParseSceneFile(path, &scene, &error)) << error.Text(path);
  }
}

}  // namespace
