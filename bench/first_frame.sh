#!/usr/bin/env bash
# Time from the desktop program's process start to the first frame its 3D view presents
# with the demo scene, as the program itself measures it (ORBWEAVE_STARTUP_TIMING=exit).
#
#   bench/first_frame.sh [-n RUNS] [-p PROGRAM] [-- PROGRAM ARGUMENTS]
#
# Defaults: 5 runs of build/release/orbweave --demo. One virtual X server (Xvfb, Mesa's
# software OpenGL) is started for all runs and stopped at the end; one run before them
# warms the file cache and is not counted. The window memory is kept out of the way (an
# empty configuration folder), so every run opens the same window. Prints each run's
# time, the median of every phase and the median of the first frame.
set -euo pipefail

runs=5
program=build/release/orbweave
while getopts "n:p:h" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    p) program=$OPTARG ;;
    *)
        sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
arguments=("$@")
[ ${#arguments[@]} -eq 0 ] && arguments=(--demo)

if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "first_frame.sh: the number of runs must be a whole number above 0" >&2
    exit 2
fi
if [ ! -x "$program" ]; then
    echo "first_frame.sh: $program is not a program (build the target orbweave)" >&2
    exit 2
fi
command -v Xvfb >/dev/null || {
    echo "first_frame.sh: Xvfb is needed (scripts/setup.sh installs it)" >&2
    exit 2
}

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the descriptor given.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "first_frame.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
display=:$(tr -d '\n' <"$work/display")
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

run_once() { # $1: the file the report goes to
    if ! env DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" \
        XDG_RUNTIME_DIR="$work/runtime" ORBWEAVE_STARTUP_TIMING=exit \
        timeout 60 "$program" "${arguments[@]}" 2>"$1" >/dev/null; then
        echo "first_frame.sh: the program failed:" >&2
        cat "$1" >&2
        exit 1
    fi
    if ! grep -q '^orbweave: first frame after ' "$1"; then
        echo "first_frame.sh: no first frame was reported:" >&2
        cat "$1" >&2
        exit 1
    fi
}

echo "program: $program ${arguments[*]}  (display $display, $runs runs)"
run_once "$work/warm-up"
for i in $(seq "$runs"); do
    run_once "$work/run$i"
    echo "run $i: $(grep '^orbweave: first frame after ' "$work/run$i" | sed 's/^orbweave: //')"
done

# The median of each phase's time since the process started, in the order of the first
# run; the phases of a run are named once each up to the first frame.
echo
echo "median over $runs runs (milliseconds since the process started):"
awk -v runs="$runs" '
    /^orbweave: start-up: / {
        line = $0
        sub(/^orbweave: start-up: /, "", line)
        sub(/ \(\+[0-9]+\)$/, "", line)
        ms = line; sub(/ ms$/, "", ms); sub(/^.* /, "", ms)
        name = line; sub(/ [0-9]+ ms$/, "", name)
        key = name
        # A phase that comes more than once in a run (frames drawn) is counted by its turn.
        seen[FILENAME, name]++
        if (seen[FILENAME, name] > 1) key = name " #" seen[FILENAME, name]
        if (!(key in count)) order[++phases] = key
        values[key, ++count[key]] = ms
    }
    /^orbweave: first frame after / {
        ms = $5
        key = "first frame"
        if (!(key in count)) order[++phases] = key
        values[key, ++count[key]] = ms
    }
    function median(key,    n, i, j, t, v) {
        n = count[key]
        for (i = 1; i <= n; ++i) v[i] = values[key, i] + 0
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END {
        for (p = 1; p <= phases; ++p) {
            key = order[p]
            note = count[key] < runs ? sprintf("  (in %d of %d runs)", count[key], runs) : ""
            printf "  %-40s %6d ms%s\n", key, median(key) + 0.5, note
        }
        printf "\nfirst frame after %d ms (median of %d)\n", median("first frame") + 0.5, runs
    }
' $(for i in $(seq "$runs"); do echo "$work/run$i"; done)
