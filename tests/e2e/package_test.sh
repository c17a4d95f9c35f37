#!/usr/bin/env bash
# The Debian package made from a build: made with cpack into a scratch folder, its contents and
# dependencies checked, unpacked with dpkg-deb -x, the bundled example converted with the unpacked
# binary and compared with the reference outputs, and the package checked by lintian.
#
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION
#
# Exit status: 0 all checks passed, 1 a check failed, 77 skipped (dpkg-deb, dpkg-shlibdeps or
# lintian missing: scripts/install-deps.sh installs them), 2 wrong usage.
set -u

if [ $# -ne 4 ]; then
  echo "usage: $0 CPACK BUILD_DIR SOURCE_DIR VERSION" >&2
  exit 2
fi
cpack=$1
build=$2
source_dir=$3
version=$4
data=$source_dir/tests/data

for tool in dpkg-deb dpkg-shlibdeps lintian file; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/checks.sh"

deb=$work/glamber_${version}_$(dpkg --print-architecture).deb
if ! "$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  check "cpack makes the package" false
  finish
fi
check "cpack makes $(basename "$deb")" test -f "$deb"
[ -f "$deb" ] || finish

# --- What it holds and what it needs ------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' | sort >"$work/contents"
for path in usr/bin/glamber usr/share/man/man1/glamber.1.gz usr/share/doc/glamber/README.md \
  usr/share/doc/glamber/copyright usr/share/doc/glamber/changelog.gz; do
  check "holds /$path" grep -qx "$path" "$work/contents"
done
check "holds no other file" \
  test "$(grep -vc '/$' "$work/contents")" -eq 5
field() { dpkg-deb -f "$deb" "$1"; }
check "is version $version" test "$(field Version)" = "$version"
maintainer=$(sed -n 's/^GLAMBER_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
check "names the build's GLAMBER_MAINTAINER as its maintainer" \
  test -n "$maintainer" -a "$(field Maintainer)" = "$maintainer"
check "depends on the C library, from the binary's links" \
  bash -c "[[ '$(field Depends)' == *libc6* ]]"
check "depends on libpng, from the binary's links" \
  bash -c "[[ '$(field Depends)' == *libpng16-16* ]]"
check "does not depend on SDL2, which is loaded only when a window opens" \
  bash -c "[[ '$(field Depends)' != *sdl* ]]"
if grep -qa 'libSDL2-2.0.so.0' "$build/glamber"; then
  check "recommends SDL2" bash -c "[[ '$(field Recommends)' == *libsdl2-2.0-0* ]]"
fi

# --- The unpacked binary converts the example as the reference says -----------------------------
dpkg-deb -x "$deb" "$work/root"
glamber=$work/root/usr/bin/glamber
check "the manual page is gzip-compressed" gzip -t "$work/root/usr/share/man/man1/glamber.1.gz"
copyright=$work/root/usr/share/doc/glamber/copyright
# The copyright's stand-alone licence paragraph as plain text: its continuation lines without
# their leading space, a line of "." read as an empty one.
licence_paragraph() {
  awk '/^License: MIT$/ && !files { text = 1; next } /^Files:/ { files = 1; next }
       /^$/ { files = 0; text = 0 } text { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' "$1"
}
# The Files paragraph that covers every file names the licence.
every_file_is_mit() {
  awk '/^Files: \*$/ { files = 1 } /^$/ { files = 0 } files && /^License: MIT$/ { found = 1 }
       END { exit !found }' "$1"
}
check "the copyright is in the machine-readable format" grep -qx \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "the copyright gives every file the MIT licence" every_file_is_mit "$copyright"
check "the copyright's licence text is the one of LICENSE" \
  cmp -s <(licence_paragraph "$copyright") <(tail -n +5 "$source_dir/LICENSE")
mkdir "$work/run"
cp "$data/wuson.txt" "$work/run/"
(cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY "$glamber" wuson.txt -s60 >stdout </dev/null)
check "the example converts with status 0" test $? -eq 0
# The banner's third line is the free author line.
sed -i '3s/.*/<author line>/' "$work/run/stdout"
check "the console is the reference one" cmp -s "$work/run/stdout" "$data/wuson.s60.stdout"
check "the scene file is the reference one" \
  cmp -s "$work/run/wuson.dat" <(gunzip -c "$data/wuson.s60.dat.gz")

# --- lintian ------------------------------------------------------------------------------------
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1
status=$?
grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/# /'
check "lintian reports no error" test "$status" -eq 0

finish
