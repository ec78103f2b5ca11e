#!/usr/bin/env bash
# Runs a Windows program under Wine in the machine's Wine prefix (scripts/windows-deps.sh
# makes it and links it as build/windows-wine), quietly; the program's exit status is ours.
# CTest's emulator for the Windows build; WINEPREFIX in the environment wins.
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$(readlink -f "$root/build/windows-wine")}
export WINEDEBUG=${WINEDEBUG:--all}
# No desktop integration: no menu entries or file associations for what the tests run.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d}
exec wine "$@"
