#!/bin/sh
# Renders report.html of both example scanners in headless Chromium: the page must load
# without a console error, every picture must be there at the size the page gives it, and
# each slice's colour bar must end at the slice's minimum and maximum, and it must print on
# A4. Leaves a screenshot of each page (report_<scanner>.png) and its print
# (report_<scanner>.pdf) in the work folder.
# Usage: render_report.sh ORBWEAVE_CLI SOURCE_DIR WORK_DIR. Exit 77 (skipped) without
# Chromium.
set -u
cli=$1 src=$2 work=$3
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "skipped: no chromium on this machine (scripts/setup.sh installs it)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
status=0
# Chromium wants a writable home and profile; no sandbox inside containers.
export HOME="$work/home"
flags="--headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run
       --user-data-dir=$work/profile --enable-logging=stderr --v=0"

for scanner in ffp_scanner ffl_scanner; do
  out="$work/$scanner"
  if ! "$cli" --quiet run "$src/examples/$scanner.orb5" --out "$out" > "$work/$scanner.run" 2>&1; then
    echo "FAIL $scanner: the run failed"; cat "$work/$scanner.run"; status=1; continue
  fi
  for f in report.html report.txt; do
    [ -s "$out/$f" ] || { echo "FAIL $scanner: no $f"; status=1; }
  done
  # The slices' ranges from report.txt: "…: FILE (min: 35,6 µT | max: 2454047,8 µT, …)".
  ranges=$(sed -n 's/^slice \[[0-9]*\] .*(min: \([-0-9,E+]*\) µT | max: \([-0-9,E+]*\) µT.*/\1:\2/p' \
             "$out/report.txt" | tr ',' '.' | tr '\n' ';')
  # The page alone: console errors (a picture that does not load is one) and a screenshot.
  # shellcheck disable=SC2086
  timeout 60 "$browser" $flags --window-size=1280,2600 --screenshot="$work/report_$scanner.png" \
    "file://$out/report.html" > "$work/$scanner.shot.log" 2>&1
  if grep -E 'CONSOLE|Uncaught|Failed to load resource|ERR_FILE_NOT_FOUND' "$work/$scanner.shot.log"; then
    echo "FAIL $scanner: console errors above"; status=1
  fi
  [ -s "$work/report_$scanner.png" ] || { echo "FAIL $scanner: no screenshot"; status=1; }
  # Printed: every page A4 portrait (595 x 842 pt).
  # shellcheck disable=SC2086
  timeout 60 "$browser" $flags --no-pdf-header-footer --print-to-pdf="$work/report_$scanner.pdf" \
    "file://$out/report.html" > "$work/$scanner.pdf.log" 2>&1
  boxes=$(grep -a -o 'MediaBox \[[^]]*\]' "$work/report_$scanner.pdf" | sort -u)
  case "$boxes" in
    "MediaBox [0 0 59"[45]"."*" 84"[12]"."*"]") ;;
    *) echo "FAIL $scanner: printed pages are not A4: ${boxes:-no pages}"; status=1 ;;
  esac
  # The page in the checking frame, read back from the dumped document.
  # shellcheck disable=SC2086
  timeout 60 "$browser" $flags --allow-file-access-from-files --virtual-time-budget=10000 \
    --dump-dom "file://$src/tests/browser/report_check.html?page=file://$out/report.html&ranges=$ranges" \
    > "$work/$scanner.dom" 2> "$work/$scanner.dom.log"
  result=$(sed -n '/<pre id="result">/,/<\/pre>/p' "$work/$scanner.dom")
  case "$result" in
    *"RESULT: PASS"*) echo "PASS $scanner: $(grep -c '<img' "$out/report.html") pictures, ranges $ranges" ;;
    *) echo "FAIL $scanner:"; echo "$result"; status=1 ;;
  esac
done
exit $status
