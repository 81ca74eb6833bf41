#!/bin/bash
# Measures the game's resident memory at the main menu. Copies a built base
# folder to a temporary folder, starts the game there under an X server of
# its own (Xvfb, Mesa's software GL) with a fixed frame step, waits for
# "mainmenu: ready" and then for the given number of frames, and prints
# VmRSS and VmHWM from /proc/PID/status and the resident memory broken down
# by mapping kind (from /proc/PID/smaps): the heap, anonymous mappings, the
# stacks, the program and each shared library's file pages.
#
# Usage: menu_memory.sh [built base folder] [frames after the menu is ready]
#   (defaults: build-rel/base of the source tree, 100 frames). Build it with
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#   cmake --build build-rel --target qel
# Runs several times in a row give the spread: MENU_MEMORY_RUNS=3.
# The last line reads "menu memory: VmRSS N kB" (the smallest of the runs).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BASE_IN=$(cd "${1:-$HERE/../build-rel/base}" && pwd) || exit 2
FRAMES=${2:-100}
RUNS=${MENU_MEMORY_RUNS:-1}
[ -x "$BASE_IN/qel" ] || { echo "no program $BASE_IN/qel" >&2; exit 2; }

# Prints resident kB per mapping kind of a process, largest first.
breakdown() {
    awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
        name = ""
        if (NF >= 6) { name = $6; for (i = 7; i <= NF; ++i) name = name " " $i }
        if (name == "") kind = "anonymous"
        else if (name == "[heap]") kind = "[heap]"
        else if (name ~ /^\[stack/) kind = "[stack]"
        else if (name ~ /^\[/) kind = name
        else if (name ~ /^\/(dev|memfd|SYSV)/ || name ~ /\(deleted\)$/) kind = "shared memory " name
        else { n = split(name, parts, "/"); kind = parts[n] }
        next
    }
    /^Rss:/ { rss[kind] += $2; total += $2 }
    END {
        for (k in rss) if (rss[k] > 0) printf "%9d kB  %s\n", rss[k], k
        printf "%9d kB  (all mappings)\n", total
    }' "/proc/$1/smaps" | sort -rn
}

# One run inside the X server: prints the breakdown and "rss N".
measure() {
    local work log pid n ready i rss
    work=$(mktemp -d "${TMPDIR:-/tmp}/qel-memory-XXXXXX")
    cp -r "$BASE_IN/." "$work/"
    rm -rf "$work/log.out" "$work/saves"
    printf '\nn_fixedstep 50\n' >>"$work/qel.cfg"
    log="$work/log.out"
    (cd "$work" && QEL_UNATTENDED=1 exec ./qel >"$work/stdout.txt" 2>&1) &
    pid=$!
    count() { local c; c=$(grep -ac -- "$1" "$log" 2>/dev/null); echo "${c:-0}"; }
    # Loading has no frames: wait while the program lives (at most 10 min).
    for ((i = 0; i < 6000; ++i)); do
        [ "$(count 'mainmenu: ready')" -ge 1 ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$(count 'mainmenu: ready')" -lt 1 ]; then
        echo "the menu never became ready; log:" >&2
        tail -20 "$log" >&2
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"
        return 1
    fi
    # A frame line comes every 4 frames.
    ready=$(count 'Frame [0-9]*: frame clock')
    n=$(( ready + (FRAMES + 3) / 4 ))
    for ((i = 0; i < 6000; ++i)); do
        [ "$(count 'Frame [0-9]*: frame clock')" -ge "$n" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended at the menu" >&2
        rm -rf "$work"
        return 1
    fi
    grep -E '^Vm(RSS|HWM)|^Rss(Anon|File|Shmem)' "/proc/$pid/status"
    breakdown "$pid" | head -25
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -rf "$work"
    echo "rss $rss"
}

if [ -z "${MENU_MEMORY_INNER:-}" ]; then
    # Start an X server of our own and come back inside it.
    export MENU_MEMORY_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" "$0" "$BASE_IN" "$FRAMES"
fi

best=
for ((r = 1; r <= RUNS; ++r)); do
    echo "run $r: menu ready, $FRAMES frames later:"
    out=$(measure) || exit 1
    echo "$out" | grep -v '^rss '
    rss=$(echo "$out" | awk '/^rss / { print $2 }')
    if [ -z "$best" ] || [ "$rss" -lt "$best" ]; then best=$rss; fi
done
echo "menu memory: VmRSS $best kB"
