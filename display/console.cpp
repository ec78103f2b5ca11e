// What every console has, whatever shows it: its frame, and a surface copied onto it.
#include "display/display.h"

namespace ptc {

Surface& Console::frame() {
  if (!frame_) throw DynamicError("console is not open");
  return *frame_;
}

void Surface::copy(Console& target) const {
  Surface& frame = target.frame();
  copy(frame, Area{0, 0, width(), height()}, Area{0, 0, frame.width(), frame.height()});
}

}  // namespace ptc
