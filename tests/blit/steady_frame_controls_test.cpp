// A steady frame, the same blits as the frame before, allocates nothing: not
// per blit, not per change of texture, not for keeping its textures (Linux
// build only: the runtime's rasterisation is switched off, so that what is
// counted is the module's and the sprite's, and the frames are not cleared).
#include <vector>

#include "allocation_counter.h"
#include "support/blit_fixture.h"
#include "d3d8_controls.h"

namespace {

const COLORREF kBlack = 0;

enum class Shape { Plain, Stretched, Turned };

struct SteadyCase {
  const char* name;
  int textures;
  bool roundRobin;  // a texture change at every blit, else each texture's blits together
  Shape shape;
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

const SteadyCase kSteadyCases[] = {
    {"one texture", 1, false, Shape::Plain},
    {"two textures, round-robin", 2, true, Shape::Plain},
    {"100 textures, sorted", 100, false, Shape::Plain},
    {"100 textures, round-robin", 100, true, Shape::Plain},
    {"300 textures, round-robin, stretched", 300, true, Shape::Stretched},
    {"300 textures, round-robin, turned", 300, true, Shape::Turned},
};

class SteadyFrame : public BlitTest, public testing::WithParamInterface<SteadyCase> {
 protected:
  void TearDown() override {
    d3d8ctl::EnableRasterization(true);
    BlitTest::TearDown();
  }
};

TEST_P(SteadyFrame, AllocatesNothing) {
  const SteadyCase& c = GetParam();
  const int kBlits = 2000;
  std::vector<cSurfaceImplementation*> sources;
  for (int i = 0; i < c.textures; ++i) sources.push_back(SolidSurface(8, 8, 0x80000000u | DWORD(i * 40503u)));
  // Without a clear: the runtime's Clear is not the module's to count.
  auto frame = [&] {
    screen->BeginRendering(0, kBlack);
    for (int k = 0; k < kBlits; ++k) {
      cSurfaceImplementation* s = sources[c.roundRobin ? k % c.textures : k * c.textures / kBlits];
      const int x = k * 7 % (kWidth - 8), y = k * 13 % (kHeight - 8);
      POINT hot{4, 4};
      switch (c.shape) {
        case Shape::Plain: s->Blit(screen, x, y, 0, 0, 8, 8, 1, 0, 0, 0); break;
        case Shape::Stretched: s->Stretch(screen, x, y, 12, 10, 0, 0, 8, 8, 1, 0, 0, 0); break;
        case Shape::Turned:
          s->BlitEx(screen, float(x), float(y), 1.f, 1.f, 0, 0, 8, 8, &hot, 30.f, 1, 0, 0, 0);
          break;
      }
    }
    screen->EndRendering();
  };
  d3d8ctl::EnableRasterization(false);
  // The first frames size what a frame needs; the log proves the frame
  // really is the case named.
  frame();
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  frame();
  d3d8ctl::EnableCallLog(false);
  const size_t draws = d3d8ctl::CountCalls("IDirect3DDevice8::DrawPrimitiveUP");
  if (c.roundRobin)
    EXPECT_EQ(draws, size_t(kBlits));
  else
    EXPECT_LT(draws, size_t(c.textures + kBlits / 100));
  d3d8ctl::ClearCallLog();

  const long before = HeapAllocations();
  frame();
  EXPECT_EQ(HeapAllocations() - before, 0) << "allocations in a steady frame of " << kBlits << " blits";
}

INSTANTIATE_TEST_SUITE_P(Cases, SteadyFrame, testing::ValuesIn(kSteadyCases));

// The counter counts: a frame whose textures are new to it does allocate,
// or a steady frame's zero would prove nothing.
TEST_F(BlitTest, TheAllocationCounterSeesTheModulesAllocations) {
  const long before = HeapAllocations();
  cSurfaceImplementation* source = SolidSurface(8, 8, 0xFF102030u);
  EXPECT_GT(HeapAllocations(), before);
  screen->BeginRendering(1, kBlack);
  source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0);
  screen->EndRendering();
}

}  // namespace
