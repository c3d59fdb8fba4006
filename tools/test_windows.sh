#!/usr/bin/env bash
# test_windows.sh [LINUX_BUILD]: the Windows side's tests, called by tools/test.sh after the Linux
# build (default build/). Builds brimox.exe, make_demo.exe and the tests (tools/setup_windows.sh),
# then tests/windows/wine_tests.py runs the unit tests that need no display under Wine in one
# process, one scripted session, export and patch, each against the Linux build's files. Wine runs
# in build-windows/wine, its own prefix. Exits non-zero when anything fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${1:-$here/build}
build=$here/build-windows
failed=0

bash "$here/tools/setup_windows.sh" "$build" >/dev/null || { echo "windows: the build FAILED"; exit 1; }

# The programs are linked statically: they may import from Windows' own DLLs only.
system_dlls=" ADVAPI32.DLL DDRAW.DLL DSOUND.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL SHELL32.DLL USER32.DLL WINMM.DLL "
for exe in brimox.exe make_demo.exe; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$build/$exe" | awk '/DLL Name:/ { print toupper($3) }'); do
    case $system_dlls in
      *" $dll "*) ;;
      *) echo "windows: $exe needs $dll, which Windows does not have"; failed=1 ;;
    esac
  done
done

# The unit tests that need no display, then the rest, all in Wine's prefix build-windows/wine.
python3 "$here/tests/windows/wine_tests.py" --windows-build "$build" --linux-build "$linux_build" || failed=1
exit $failed
