#!/usr/bin/env bash
# run_install_test.sh [BUILD_DIR]: installs a build (default build/) into a temporary prefix with
# `cmake --install` and checks what a user gets there: both programs run under their installed
# names, the manual page renders and documents every option that `brimox --help` lists, and the
# desktop entry is valid, starts the installed editor and names the installed icon, the window's own.
# Exits 1 when a check fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
failures=0

fail() {
  echo "install test: FAILED: $*"
  failures=$((failures + 1))
}

for tool in man col groff desktop-file-validate identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "install test: $tool is missing (bash tools/setup.sh test installs it)"
    exit 1
  fi
done
for program in brimox make_demo; do
  if [ ! -x "$build/$program" ]; then
    echo "install test: $build/$program not found (build first)"
    exit 1
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brimox-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
mkdir "$tmp/work" "$tmp/home"

# Whatever the machine and its user have set: a home of the test's own, no XDG folder, no man
# settings, one locale, time zone, page width and umask.
while read -r name; do
  unset "$name"
done < <(env | sed -n 's/^\(XDG_[A-Za-z0-9_]*\|LC_[A-Za-z0-9_]*\|MAN[A-Z]*\|BRIMOX_[A-Za-z0-9_]*\)=.*/\1/p')
unset LANG LANGUAGE COLUMNS PAGER POSIXLY_CORRECT DISPLAY
export HOME=$tmp/home TMPDIR=$tmp LC_ALL=C.UTF-8 TZ=UTC MANWIDTH=100
umask 022

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  fail "cmake --install"
fi

installed=(bin/brimox bin/brimox-make-demo share/man/man1/brimox.1 share/man/man1/brimox-make-demo.1
           share/applications/brimox.desktop share/icons/hicolor/32x32/apps/brimox.xpm)
for f in "${installed[@]}"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for f in bin/brimox bin/brimox-make-demo; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done

# The version: the one CMake's project() names, from the program and on the manual pages.
version=$(sed -n 's/^project(brimox VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
out=$("$prefix/bin/brimox" --version </dev/null 2>&1)
[ "$out" = "brimox $version" ] || fail "brimox --version printed '$out', expected 'brimox $version'"
for page in brimox.1 brimox-make-demo.1; do
  grep -q "^\.TH .*\"brimox $version\"" "$prefix/share/man/man1/$page" ||
    fail "$page does not name version $version in its .TH line"
done

# The installed make_demo: help writes no file, then an image, which it refuses to overwrite.
cd "$tmp/work" || exit 1
out=$("$prefix/bin/brimox-make-demo" --help </dev/null)
status=$?
[ $status -eq 0 ] || fail "brimox-make-demo --help exited with $status"
case $out in
  "usage: brimox-make-demo "*) ;;
  *) fail "brimox-make-demo --help printed: $out" ;;
esac
[ -z "$(ls -A)" ] || fail "brimox-make-demo --help left files: $(ls -A)"
"$prefix/bin/brimox-make-demo" demo.nes </dev/null || fail "brimox-make-demo demo.nes exited with $?"
[ "$(stat -c %s demo.nes 2>/dev/null)" = 262160 ] || fail "brimox-make-demo wrote no 262160-byte demo.nes"
"$prefix/bin/brimox-make-demo" demo.nes </dev/null 2>/dev/null
status=$?
[ $status -eq 1 ] || fail "brimox-make-demo over an existing file exited with $status, expected 1"
cd "$here" || exit 1

# The manual pages: no roff warnings, and every option written with \- (a bare - may render as a
# hyphen, and an option copied from the page then fails); the rendered text shows every section,
# form and option.
for page in brimox.1 brimox-make-demo.1; do
  warnings=$(groff -man -ww -z "$prefix/share/man/man1/$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
  bare=$(grep -vn '^\.\\"' "$prefix/share/man/man1/$page" | grep -E '(^[0-9]+:|[ "(|[])-' | head -3)
  [ -z "$bare" ] || fail "$page: an option with a bare '-' instead of '\-': $bare"
done
man -l "$prefix/share/man/man1/brimox.1" 2>"$tmp/man.err" | col -b >"$tmp/man.txt"
[ -s "$tmp/man.err" ] && fail "man -l brimox.1: $(cat "$tmp/man.err")"
expected=("NAME" "SYNOPSIS" "DESCRIPTION" "OPTIONS" "KEYS" "FILES" "ENVIRONMENT" "EXIT STATUS" "SEE ALSO"
          "brimox [OPTIONS] [FILE]" "brimox patch create CLEAN EDITED OUT" "brimox patch apply PATCH CLEAN OUT"
          "brimox export [--level N] [--objects] FILE OUTDIR" "brimox dump IMAGE DIR" "brimox build BASE DIR OUT"
          "-s, --scale N|auto" "--clean CLEAN" "--dump DIR" "--emulator CMD" "--restore-points" "-h, --help" "-V, --version"
          "Ctrl+Z" "Ctrl+Y / Ctrl+Shift+Z" "F6" "FILE.bak/" "FILE.unsaved" "FILE.bps" "BRIMOX_EMULATOR" "BRIMOX_GAMES_DIR" "TMPDIR"
          "255" "fceux(6)" "PREFIX/share/icons/hicolor/32x32/apps/brimox.xpm")
for text in "${expected[@]}"; do
  grep -qF -- "$text" "$tmp/man.txt" || fail "the manual page does not show '$text'"
done
# Every option of the editor's own help is documented.
"$prefix/bin/brimox" --help </dev/null >"$tmp/help.txt" 2>&1 || fail "brimox --help exited with $?"
for option in $(grep -oE -- '(^|[ ,])--?[A-Za-z][-A-Za-z]*' "$tmp/help.txt" | tr -d ' ,' | sort -u); do
  grep -qE -- "(^|[ ,\[])$option([ ,=]|$)" "$tmp/man.txt" ||
    fail "option $option of brimox --help is not in the manual page"
done
man -l "$prefix/share/man/man1/brimox-make-demo.1" 2>/dev/null | col -b >"$tmp/make_demo.txt"
for text in "brimox-make-demo [-f|--force] [--] PATH [SEED]" "--force" "EXIT STATUS"; do
  grep -qF -- "$text" "$tmp/make_demo.txt" || fail "the make_demo manual page does not show '$text'"
done

# The desktop entry: valid without even a hint (two main categories draw one), no terminal, for
# cartridge images, and its command is the installed editor.
desktop=$prefix/share/applications/brimox.desktop
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
for line in "Exec=brimox %f" "Terminal=false" "Categories=Development;" "MimeType=application/x-nes-rom;" \
            "Icon=brimox"; do
  grep -qxF "$line" "$desktop" || fail "brimox.desktop has no line '$line'"
done
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec_program" ] || fail "brimox.desktop starts '$exec_program', which is not in $prefix/bin"
# Its icon: found by that name in the icon theme where it is installed, a picture of the size its
# folder says, and the very picture the editor gives its window.
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
icon=$(ls "$prefix"/share/icons/hicolor/*/apps/"$icon_name".* 2>/dev/null | head -1)
if [ -z "$icon" ]; then
  fail "brimox.desktop names the icon '$icon_name', which is not in $prefix/share/icons/hicolor"
else
  size=$(basename "$(dirname "$(dirname "$icon")")")
  shown=$(identify -format '%wx%h' "$icon" 2>&1)
  [ "$shown" = "$size" ] || fail "the icon $icon reads as '$shown', expected a $size picture"
  cmp -s "$icon" "$here/app/brimox.xpm" || fail "the icon $icon is not the window's icon app/brimox.xpm"
fi

if [ $failures -gt 0 ]; then
  echo "install test: $failures check(s) failed"
  exit 1
fi
echo "install test: all checks passed (${#installed[@]} files installed)"
