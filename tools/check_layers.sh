#!/bin/sh
# Fails when a library includes a header of a library above it. The engine's
# libraries depend one way:
#
#   core <- platform <- render, sound <- duravo <- game <- app
#
# render and sound lie side by side and use neither the other; the script
# machine (duravo/scvr) lies under the scene and uses core alone (its
# compiler's image checker, duravo/scvr/src/check/*.cpp, is a program over
# the scene's script headers and counts as duravo); the scene's own parts
# (duravo/elements, models, ...) count as duravo, and game's as game. tools/ and testing/ lie outside the line: tests and fuzz targets may
# use them, library code may not. Every #include "folder/..." line of every
# source file is checked, tests and fuzz targets included.
#
# Usage: check_layers.sh [source root] (the default: this script's parent).
# Prints each upward include as file:line and exits 1 when there is one.

root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

# Known exceptions, one "from:to" pair of folders a line, each with the
# reason and the work that removes it. Empty: the line holds everywhere.
exceptions='
'

for dir in core platform render sound duravo game app; do
    [ -d "$dir" ] || { echo "check_layers: no folder $dir under $(pwd)" >&2; exit 2; }
done

find core platform render sound duravo game app -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.inc' \) -print |
    LC_ALL=C sort |
    xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' /dev/null |
    awk -v exceptions="$exceptions" '
function layer(path) {
    if (path ~ /^duravo\/scvr\/src\/check\/.*\.cpp$/)
        return "duravo"
    if (path ~ /^duravo\/scvr\//)
        return "scvr"
    sub(/\/.*/, "", path)
    return path
}
BEGIN {
    # The folders each layer may include besides its own.
    may["core"] = ""
    may["platform"] = "core"
    may["render"] = "core platform"
    may["sound"] = "core platform"
    may["scvr"] = "core"
    may["duravo"] = "core platform render sound scvr"
    may["game"] = "core platform render sound scvr duravo"
    may["app"] = "core platform render sound scvr duravo game"
    n = split(exceptions, lines, "\n")
    for (i = 1; i <= n; ++i) {
        e = lines[i]
        sub(/#.*/, "", e)
        gsub(/[[:space:]]/, "", e)
        if (e != "")
            excepted[e] = 1
    }
    bad = 0
}
{
    # file:line:text
    file = $0
    sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest
    sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    if (!match(text, /[<"][^>"]*[>"]/))
        next
    header = substr(text, RSTART + 1, RLENGTH - 2)
    if (header !~ /\//)
        next # a system header, or one beside the file
    from = layer(file)
    to = layer(header)
    if (to == from)
        next
    testing = file ~ /\/(tests|fuzz)\//
    if (to == "tools" || to == "testing") {
        if (!testing) {
            printf "%s:%s: %s includes %s: only tests and fuzz targets use %s/\n", file, line, from, header, to
            bad = 1
        }
        next
    }
    if (!(to in may))
        next # not a folder of the engine (a system header with a folder)
    if ((" " may[from] " ") ~ (" " to " "))
        next
    if ((from ":" to) in excepted) {
        ++known[from ":" to]
        next
    }
    printf "%s:%s: %s includes %s, a library above or beside it\n", file, line, from, header
    bad = 1
}
END {
    for (k in known)
        printf "check_layers: %d includes %s let through as a known exception\n", known[k], k
    if (bad)
        print "check_layers: the line is core <- platform <- render, sound <- duravo <- game <- app"
    exit bad
}'
