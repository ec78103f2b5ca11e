// Files are opened in binary mode unless their mode says otherwise, as on POSIX systems:
// the C runtime's default is text, which writes CR LF for each line feed and ends a read at
// a Ctrl-Z. This definition takes the place of mingw-w64's own (0: text), which the start-up
// code hands to the C runtime; it also draws this file into every program of the build
// (windows/windows.cmake links it to each).
#include <fcntl.h>
#include <io.h>

#undef _fmode
extern "C" {
int _fmode = _O_BINARY;
}

namespace {
// The standard streams were opened before that: they are made binary too, so that `tvx cat`
// writes an entry's bytes as they are and a piped file is read whole.
[[maybe_unused]] const bool streamsBinary = [] {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  return true;
}();
}  // namespace
