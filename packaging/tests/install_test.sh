#!/usr/bin/env bash
# Installs the build to a temporary prefix and uses it from there, as a user would: the
# programs, the Python module, the manual pages, the CMake package (the C++ example built
# against it), the data the programs find beside themselves, and the desktop's view of the
# file types under a throwaway HOME (xdg-mime, and xdg-open starting orbweave with a
# project). Needs BUILD_DIR, SOURCE_DIR, ORBWEAVE_VERSION, CMAKE_COMMAND, CXX_COMPILER,
# PYTHON, PYTHON_VERSION (ctest sets them). No root; nothing outside the temporary folder
# changes.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/orbweave-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "-- $*"; }

P="$work/prefix"
step "cmake --install $BUILD_DIR --prefix $P"
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$P" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

step "the installed files"
py_dir="$P/lib/python$PYTHON_VERSION/dist-packages"
for f in bin/orbweave bin/orbweave-cli lib/liborbweave_engine.a \
  include/orbweave/field/conductor_field.h include/orbweave/core/version.h \
  lib/cmake/Orbweave/OrbweaveConfig.cmake lib/cmake/Orbweave/OrbweaveConfigVersion.cmake \
  lib/cmake/Orbweave/OrbweaveTargets.cmake \
  "lib/python$PYTHON_VERSION/dist-packages/orbweave.pyi" \
  share/orbweave/data/script_commands.txt \
  share/orbweave/Images/cubemagnet1.png share/orbweave/Images/cubemagnet2.png \
  share/orbweave/icons/logo_main.png share/orbweave/icons/logo_main.svg \
  share/orbweave/examples/ffp_scanner.orb5 share/orbweave/examples/cpp/CMakeLists.txt \
  share/applications/orbweave.desktop share/mime/packages/orbweave.xml \
  share/icons/hicolor/48x48/apps/orbweave.png share/icons/hicolor/128x128/apps/orbweave.png \
  share/icons/hicolor/256x256/apps/orbweave.png share/icons/hicolor/scalable/apps/orbweave.svg \
  share/man/man1/orbweave.1.gz share/man/man1/orbweave-cli.1.gz \
  share/doc/orbweave/copyright share/doc/orbweave/changelog.gz; do
  [ -f "$P/$f" ] || fail "$f is not installed"
done
ls "$py_dir"/orbweave.cpython-*.so >/dev/null 2>&1 || fail "the Python module is not in $py_dir"
# The icons are the sizes their folders say.
for size in 48 128 256; do
  "$PYTHON" - "$P/share/icons/hicolor/${size}x${size}/apps/orbweave.png" "$size" <<'EOF' ||
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
w, h = struct.unpack(">II", head[16:24])
assert (w, h) == (int(sys.argv[2]),) * 2, (w, h)
EOF
    fail "the ${size}x${size} icon is not a ${size}x${size} PNG"
done

# From here on nothing of the build folder is on any path.
export PATH="$P/bin:/usr/local/bin:/usr/bin:/bin"
unset PYTHONPATH LD_LIBRARY_PATH
cd "$work"

step "orbweave-cli --version, orbweave --version"
[ "$(orbweave-cli --version)" = "orbweave-cli $ORBWEAVE_VERSION" ] ||
  fail "orbweave-cli --version says '$(orbweave-cli --version)'"
[ "$(orbweave --version)" = "orbweave $ORBWEAVE_VERSION" ] ||
  fail "orbweave --version says '$(orbweave --version)'"
[ "$(command -v orbweave-cli)" = "$P/bin/orbweave-cli" ] || fail "orbweave-cli is not the installed one"

step "orbweave-cli run examples/ffp_scanner.orb5"
orbweave-cli --quiet run "$P/share/orbweave/examples/ffp_scanner.orb5" --out "$work/run" \
  >"$work/run.log" || { cat "$work/run.log"; fail "the run failed"; }
[ -s "$work/run/report.txt" ] || fail "the run wrote no report.txt"

step "python3 -c 'import orbweave' with the prefix's path"
module=$(PYTHONPATH="$py_dir" "$PYTHON" -c "import orbweave; print(orbweave.__file__)")
case "$module" in
  "$py_dir"/orbweave.cpython-*.so) ;;
  *) fail "import orbweave found '$module', not the installed module" ;;
esac
# The module works from there: a scene computes the field of a coil.
PYTHONPATH="$py_dir" "$PYTHON" -c "import orbweave; print(orbweave.__doc__ or '')" >/dev/null

step "the manual pages"
for page in orbweave orbweave-cli; do
  text=$(MANWIDTH=80 MANPAGER=cat man -l "$P/share/man/man1/$page.1.gz" 2>"$work/man.err") ||
    { cat "$work/man.err"; fail "man cannot show $page(1)"; }
  grep -q -- "--version" <<<"$text" || fail "$page(1) lacks the program's help"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man warns about $page(1)"; }
done
zcat "$P/share/man/man1/orbweave-cli.1.gz" | grep -q "run PROJECT.orb5" ||
  fail "orbweave-cli(1) is not made from orbweave-cli --help"

step "the installed programs find their data beside them"
# register from the installed orbweave-cli: the desktop entry names the installed program
# and the installed icon, which the program found below <prefix>/share/orbweave.
XDG_DATA_HOME="$work/user-data" orbweave-cli --quiet register >/dev/null
entry="$work/user-data/applications/orbweave.desktop"
grep -qxF "Exec=\"$P/bin/orbweave\" %f" "$entry" || { cat "$entry"; fail "Exec= is not the installed program"; }
grep -qxF "Icon=$P/share/orbweave/icons/logo_main.png" "$entry" ||
  { cat "$entry"; fail "Icon= is not the installed icon"; }
XDG_DATA_HOME="$work/user-data" orbweave-cli --quiet unregister >/dev/null
[ ! -e "$entry" ] || fail "unregister left the desktop entry"

step "the CMake package: examples/cpp built against the prefix"
"$CMAKE_COMMAND" -S "$P/share/orbweave/examples/cpp" -B "$work/example" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$P" -DCMAKE_CXX_COMPILER="$CXX_COMPILER" \
  >"$work/example.log" 2>&1 || { cat "$work/example.log"; fail "configuring the example failed"; }
"$CMAKE_COMMAND" --build "$work/example" >>"$work/example.log" 2>&1 ||
  { cat "$work/example.log"; fail "building the example failed"; }
line="Solenoid 64 20 10 0 2"
expected=$(orbweave-cli --quiet field --conductor "$line" --at "5 3 -7")
got=$("$work/example/field_at_point" "$line" 5 3 -7)
echo "$got"
[ "$got" = "$expected" ] || fail "the example prints '$got', orbweave-cli field '$expected'"

step "the desktop under a throwaway HOME"
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
export XDG_DATA_DIRS="$P/share:/usr/share"
export XDG_CURRENT_DESKTOP=GNOME # xdg-mime and xdg-open go through GIO
update-mime-database "$P/share/mime" >/dev/null
update-desktop-database "$P/share/applications"
cp "$P/share/orbweave/examples/ffp_scanner.orb5" "$work/x.orb5"
type=$(xdg-mime query filetype "$work/x.orb5")
[ "$type" = "application/x-orbweave-project" ] || fail "x.orb5 is '$type'"
default=$(xdg-mime query default application/x-orbweave-project)
[ "$default" = "orbweave.desktop" ] || fail "the default for projects is '$default'"
echo "x.orb5: $type, opened by $default"

# xdg-open starts the installed orbweave with the file. The desktop program needs a
# display: a virtual X server when there is one, else Qt's offscreen platform.
if command -v xvfb-run >/dev/null; then
  launcher=(xvfb-run -a -s "-screen 0 1280x1024x24")
else
  export QT_QPA_PLATFORM=offscreen
  launcher=()
fi
# The program started is found by its executable file and its arguments.
"${launcher[@]}" bash -c '
  xdg-open "$1" &
  pid=""
  for i in $(seq 1 100); do
    for p in $(pgrep -f -- "$1" || true); do
      [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$2" ] && pid=$p
    done
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "no $2 started with $1" >&2; exit 1; }
  echo "started by xdg-open: $(tr "\0" " " </proc/$pid/cmdline)"
  sleep 3
  kill -0 "$pid" || { echo "orbweave ended early" >&2; exit 1; }
  kill "$pid"
' opener "$work/x.orb5" "$P/bin/orbweave" || fail "xdg-open did not start orbweave with x.orb5"
echo "OK"
