#!/bin/sh
# Fails when a library reaches a library above or beside it. The engine's
# libraries depend one way:
#
#   core <- platform <- render, sound <- duravo <- game <- app
#
# and duravo's and game's own libraries keep an order of their own (LINE
# below): the script machine under the scene core; models, elements,
# physics, animation and player stacked on the scene; game state under the
# rules and the lessons; path beside them; battle on all of those; the map
# on battle. A library may use what lies below it in LINE, nothing else.
#
# Two things are checked against LINE:
# - every #include of every source file, tests and fuzz targets included:
#   a quoted include is resolved as the compiler does (beside the including
#   file first, then from the source root), "." and ".." are folded, and the
#   header belongs to the deepest library folder its path lies in. An
#   include by macro (#include SOME_NAME) cannot be checked and is refused in
#   library code. tools/ and testing/ lie outside the line: tests and fuzz
#   targets may use them, library code may not.
# - every qel_library(... DEPS ...) of a CMakeLists.txt: each qel_ library it
#   names must lie below it, and its folder must be in LINE.
# The script machine's image checker (duravo/scvr/src/check/*.cpp) is a
# program over the scene's script headers, linked with the scene: it counts
# as duravo.
#
# Usage: check_layers.sh [source root] (the default: this script's parent).
# Prints each fault as file:line and exits 1 when there is one.

root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

# Each library folder, then the folders of the libraries it links directly.
LINE='
core
platform          core
render            platform
sound             platform
duravo/scvr/src   core
duravo            render sound duravo/scvr/src
duravo/models     duravo
duravo/elements   duravo/models
duravo/physics    duravo/elements
duravo/animation  duravo/physics
duravo/player     duravo/animation
game/state        duravo
game/path         duravo
game/rules        game/state
game/tutorial     game/state duravo/elements
game/battle       game/path game/rules game/tutorial duravo/animation
game/map          game/battle
game              game/map
app               game duravo/player
'

for dir in core platform render sound duravo game app; do
    [ -d "$dir" ] || { echo "check_layers: no folder $dir under $(pwd)" >&2; exit 2; }
done

files=$(mktemp) || exit 2
trap 'rm -f "$files"' EXIT
find core platform render sound duravo game app tools testing -type f -print 2>/dev/null |
    LC_ALL=C sort >"$files"

{
    # Every source file of a library, then every library's CMakeLists.txt.
    grep -E '\.(h|hpp|c|cpp|inc)$' "$files" | grep -vE '^(tools|testing)/' | sed 's/^/S:/'
    grep -E '(^|/)CMakeLists\.txt$' "$files" | grep -vE '^(tools|testing)/' | sed 's/^/C:/'
} | awk -v line_text="$LINE" -v files="$files" '
# The deepest library folder a path lies in, "tools" or "testing" for those,
# "" for a path outside the engine (a system header).
function library(path,    dir) {
    if (path ~ /^duravo\/scvr\/src\/check\/.*\.cpp$/)
        return "duravo"
    if (path ~ /^(tools|testing)\//)
        return substr(path, 1, index(path, "/") - 1)
    dir = path
    while (dir != "") {
        if (!sub(/\/[^\/]*$/, "", dir))
            dir = ""
        if (dir in deps)
            return dir
    }
    return ""
}
# Folds "." and ".." out of a relative path; "" when it climbs out of the root.
function fold(path,    n, parts, out, depth, i) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; ++i) {
        if (parts[i] == "" || parts[i] == ".")
            continue
        if (parts[i] == "..") {
            if (depth == 0)
                return ""
            --depth
            continue
        }
        out[++depth] = parts[i]
    }
    path = ""
    for (i = 1; i <= depth; ++i)
        path = path (i > 1 ? "/" : "") out[i]
    return path
}
function dirname(path) {
    if (!sub(/\/[^\/]*$/, "", path))
        return ""
    return path
}
# True when library "to" lies at or below library "from" in LINE.
function below(from, to,    n, list, i) {
    if (from == to)
        return 1
    n = split(deps[from], list, " ")
    for (i = 1; i <= n; ++i)
        if (below(list[i], to))
            return 1
    return 0
}
function fault(where, text) {
    printf "%s: %s\n", where, text
    bad = 1
}
BEGIN {
    n = split(line_text, rows, "\n")
    for (i = 1; i <= n; ++i) {
        if (split(rows[i], words, " ") == 0)
            continue
        lib = words[1]
        deps[lib] = ""
        for (j = 2; j in words; ++j)
            deps[lib] = deps[lib] (j > 2 ? " " : "") words[j]
        delete words
    }
    while ((getline f < files) > 0)
        exists[f] = 1
    bad = 0
}
# Each input line is "S:file" for a source file or "C:file" for a
# CMakeLists.txt; both are read here line by line.
{
    kind = substr($0, 1, 1)
    file = substr($0, 3)
    raw = ""  # the closing ")delim\"" of a raw string literal open across lines
    lno = 0
    while ((getline text < file) > 0) {
        ++lno
        if (kind == "C")
            cmake_line(file, lno, text)
        else
            source_line(file, lno, text)
    }
    close(file)
}
# Skips what lies inside raw string literals (script texts carry includes of
# their own), then checks an #include.
function source_line(file, lno, text,    from, testing, spec, header, path, beside, to, start) {
    while (1) {
        if (raw != "") {
            start = index(text, raw)
            if (start == 0)
                return
            text = substr(text, start + length(raw))
            raw = ""
        }
        if (!match(text, /R"[^ ()\\]*\(/))
            break
        raw = ")" substr(text, RSTART + 2, RLENGTH - 3) "\""
        text = substr(text, RSTART + RLENGTH)
    }
    if (text !~ /^[[:space:]]*#[[:space:]]*include/)
        return
    from = library(file)
    if (from == "")
        return
    testing = file ~ /\/(tests|fuzz)\//
    spec = text
    sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", spec)
    if (spec !~ /^[<"]/) {
        if (!testing)
            fault(file ":" lno, from " includes by macro (" spec "), which cannot be checked")
        return
    }
    if (!match(spec, /^[<"][^>"]*[>"]/))
        return
    header = substr(spec, 2, RLENGTH - 2)
    path = ""
    if (spec ~ /^"/) {
        beside = fold(dirname(file) "/" header)
        if (beside != "" && ((beside in exists) || header ~ /^\.\.?\//))
            path = beside
    }
    if (path == "")
        path = fold(header)
    if (path == "") {
        fault(file ":" lno, from " includes " header ", which climbs out of the source root")
        return
    }
    to = library(path)
    if (to == "" || to == from)
        return
    if (to == "tools" || to == "testing") {
        if (!testing)
            fault(file ":" lno, from " includes " header ": only tests and fuzz targets use " to "/")
        return
    }
    if (!below(from, to))
        fault(file ":" lno, from " includes " header " (" to "), a library above or beside it")
}
# qel_library(name DEPS a b ... [EXCLUDE ...]) on one line: each qel_ library
# it names must lie below the folder it is declared in.
function cmake_line(file, lno, text,    folder, n, words, i, seen_deps) {
    if (text !~ /^[[:space:]]*qel_library[[:space:]]*\(/)
        return
    folder = dirname(file)
    if (!(folder in deps)) {
        fault(file ":" lno, "a library in " folder "/, a folder that is not in the line")
        return
    }
    sub(/^[[:space:]]*qel_library[[:space:]]*\(/, "", text)
    sub(/\).*/, "", text)
    n = split(text, words, " ")
    name_of[words[1]] = folder
    seen_deps = 0
    for (i = 2; i <= n; ++i) {
        if (words[i] == "DEPS") { seen_deps = 1; continue }
        if (words[i] == "EXCLUDE") { seen_deps = 0; continue }
        if (seen_deps && words[i] ~ /^qel_/) {
            pending[++npending] = file ":" lno SUBSEP folder SUBSEP words[i]
        }
    }
}
END {
    # Library names are known once every CMakeLists.txt has been read.
    for (i = 1; i <= npending; ++i) {
        split(pending[i], p, SUBSEP)
        if (!(p[3] in name_of))
            fault(p[1], p[2] " links " p[3] ", which no library folder declares")
        else if (!below(p[2], name_of[p[3]]))
            fault(p[1], p[2] " links " p[3] " (" name_of[p[3]] "), a library above or beside it")
    }
    if (bad)
        print "check_layers: the line is core <- platform <- render, sound <- duravo <- game <- app, with duravo and game ordered as LINE in tools/check_layers.sh gives"
    exit bad
}'
