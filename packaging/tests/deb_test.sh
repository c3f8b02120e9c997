#!/usr/bin/env bash
# Builds the Debian package from the build folder (cpack -G DEB) and checks it without
# installing it: its name, its control fields and dependencies (dpkg-deb --info), the
# files it holds (dpkg-deb --contents), that its programs and module run from an unpacked
# copy, and that lintian reports no error. Needs BUILD_DIR, ORBWEAVE_VERSION, CPACK_COMMAND,
# PYTHON (ctest sets them). No root; nothing outside the temporary folder changes.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/orbweave-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "-- $*"; }
cd "$work"

step "cpack -G DEB"
"$CPACK_COMMAND" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/orbweave_${ORBWEAVE_VERSION}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work"; fail "no $(basename "$deb")"; }

step "dpkg-deb --info"
info=$(dpkg-deb --info "$deb")
echo "$info" | grep -E '^ (Package|Version|Architecture|Depends):'
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = orbweave ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$ORBWEAVE_VERSION" ] || fail "Version: $(field Version)"
depends=$(field Depends)
# The runtime libraries, as dpkg-shlibdeps names them, and what the module imports.
for dep in 'libqt6widgets6' 'libqt6charts6' 'libqt6openglwidgets6' 'libtbb12' 'libhdf5-' \
  'libfftw3-double3' 'libpng16-16' 'zlib1g' 'libqd0' 'libalglib' 'libopenmpi3' \
  'python3 (>= ' 'python3-numpy'; do
  grep -qF -- "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# Only run-time packages: a build dependency would pull compilers onto users' machines.
if grep -qE -- '-dev\b' <<<"$depends"; then fail "Depends names a -dev package: $depends"; fi

step "dpkg-deb --contents"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./usr/bin/orbweave ./usr/bin/orbweave-cli \
  ./usr/lib/python3/dist-packages/orbweave.pyi \
  ./usr/share/applications/orbweave.desktop ./usr/share/mime/packages/orbweave.xml \
  ./usr/share/icons/hicolor/48x48/apps/orbweave.png ./usr/share/icons/hicolor/128x128/apps/orbweave.png \
  ./usr/share/icons/hicolor/256x256/apps/orbweave.png ./usr/share/icons/hicolor/scalable/apps/orbweave.svg \
  ./usr/share/man/man1/orbweave.1.gz ./usr/share/man/man1/orbweave-cli.1.gz \
  ./usr/share/orbweave/icons/logo_main.png ./usr/share/orbweave/Images/cubemagnet1.png \
  ./usr/share/orbweave/examples/ffp_scanner.orb5 ./usr/lib/cmake/Orbweave/OrbweaveConfig.cmake \
  ./usr/lib/liborbweave_engine.a ./usr/share/doc/orbweave/copyright; do
  grep -qxF -- "$f" <<<"$contents" || fail "the package lacks $f"
done
grep -qE '^\./usr/lib/python3/dist-packages/orbweave\.cpython-[^/]+\.so$' <<<"$contents" ||
  fail "the package lacks the Python module"

step "the unpacked programs and module run"
dpkg-deb -x "$deb" "$work/root"
[ "$("$work/root/usr/bin/orbweave-cli" --version)" = "orbweave-cli $ORBWEAVE_VERSION" ] ||
  fail "the packaged orbweave-cli does not run"
PYTHONPATH="$work/root/usr/lib/python3/dist-packages" "$PYTHON" -c "import orbweave" ||
  fail "the packaged module does not import"
for elf in "$work/root/usr/bin/orbweave" "$work/root/usr/bin/orbweave-cli" \
  "$work"/root/usr/lib/python3/dist-packages/orbweave.cpython-*.so; do
  if readelf -d "$elf" | grep -qE 'RPATH|RUNPATH'; then fail "$elf carries a library search path"; fi
done

step "lintian"
# Errors fail; warnings and notes are shown.
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
grep -v "running with root privileges" <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors (exit status $status)"
echo "OK"
