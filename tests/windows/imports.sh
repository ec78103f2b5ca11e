#!/usr/bin/env bash
# The Windows programs import only DLLs every Windows has: none of mingw-w64's runtime DLLs
# (libstdc++, libgcc, winpthread), no zlib1.dll or SDL2.dll. Wine carries some of those, so a
# run under Wine would not notice; a person's Windows would refuse to start the program.
# Usage: imports.sh EXE...
set -euo pipefail
system=(advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll rpcrt4.dll setupapi.dll
        shell32.dll user32.dll version.dll winmm.dll)
system=" ${system[*]} "
status=0
for exe in "$@"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print tolower($3) }')
  [ -n "$dlls" ] || { echo "FAIL: $exe: no imports found" >&2; status=1; continue; }
  for dll in $dlls; do
    if [[ "$system" != *" $dll "* ]]; then
      echo "FAIL: $(basename "$exe") imports $dll, which Windows does not have" >&2
      status=1
    fi
  done
  echo "$(basename "$exe"): $(echo "$dlls" | tr '\n' ' ')"
done
exit $status
