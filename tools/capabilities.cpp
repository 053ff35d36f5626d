// What the module can do today. A script that uses an operation of a
// capability marked unavailable is rejected with the capability's name and
// its operations; `when NAME` blocks of such a capability are checked but
// not played. When the module gains a capability, flip its line to true and
// re-render the reference pictures (see the README).
#include "scene.h"

namespace tools {

const std::vector<Capability>& Capabilities() {
  static const std::vector<Capability> capabilities = {
      {"effects", true, "pixel-shader effects: blit effects 2, 10 and 13, shader objects (AddEffect)"},
      {"fill", true, "fills and gradients (Fill, FillGradient)"},
      {"line", true, "lines (DrawLine)"},
      {"text", true, "fonts and text (DrawTextFormattedA/W, DrawTextAlignedA/W)"},
      {"readback", true, "readback into host bitmaps (Blit onto a memory surface)"},
  };
  return capabilities;
}

const Capability* FindCapability(const std::string& name) {
  for (const Capability& c : Capabilities())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace tools
