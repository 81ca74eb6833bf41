#!/usr/bin/env python3
"""Fails when a library reaches a library above or beside it.

The engine's libraries depend one way:

  core <- platform <- render, sound <- duravo <- game <- app

and duravo's and game's own libraries keep an order of their own (LINE
below): the script machine under the scene core; models, elements, physics,
animation and player stacked on the scene; game state under the rules and the
lessons; path beside them; battle on all of those; the map on battle. A
library may use what lies below it in LINE, nothing else. tools/ and testing/
lie outside the line: tests and fuzz targets may use them, library code may
not.

Two things are checked against LINE:
- every #include (and #include_next, #import) of every source file of the
  engine folders, tests and fuzz targets included. Comments, string literals
  and raw strings are skipped as the compiler skips them (script texts carry
  includes of their own). A quoted include is resolved as the compiler does
  (beside the including file first, then from the source root), an absolute
  one against the source root; "." and ".." are folded, and the header
  belongs to the deepest library folder its path lies in. An include by
  macro (#include SOME_NAME) cannot be checked, and an absolute one outside
  the source tree builds on one machine only: both are refused in library
  code.
- the build's target graph, as CMake holds it after a configure (written by
  tools/check_layers.cmake): every link, add_dependencies and object library
  of every target, and every source file it compiles. A target belongs where
  its sources lie (the library of its first source file in the tree), or to
  the folder that declares it when it has none; so the script machine's
  image checker (duravo/scvr/src/check/*.cpp, a program over the scene's
  script headers) counts as duravo. Under the engine folders, targets other
  than tests and fuzz targets are declared only in the folders of LINE.

Usage: check_layers.py <target graph file>
The graph names the source root; every configure of the engine with its
tests writes one as <build>/layer_graph.txt. Prints each fault as
file[:line] and exits 1 when there is one, 2 when it cannot check.
"""

import os
import re
import sys

# Each library folder, then the folders of the libraries it links directly.
LINE = """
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
"""

ENGINE = ("core", "platform", "render", "sound", "duravo", "game", "app")
OUTSIDE_LINE = ("tools", "testing")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".inc")

DEPS = {}
for row in LINE.split("\n"):
    words = row.split()
    if words:
        DEPS[words[0]] = words[1:]


def library(path):
    """The deepest library folder a path relative to the root lies in,
    "tools" or "testing" for those, "" for a path outside the engine."""
    if re.match(r"duravo/scvr/src/check/.*\.cpp$", path):
        return "duravo"
    top = path.split("/", 1)[0]
    if top in OUTSIDE_LINE:
        return top
    folder = os.path.dirname(path)
    while folder:
        if folder in DEPS:
            return folder
        folder = os.path.dirname(folder)
    return ""


def below(upper, lower):
    """True when library lower lies at or below library upper in LINE."""
    return upper == lower or any(below(dep, lower) for dep in DEPS[upper])


def is_test(path):
    return re.search(r"(^|/)(tests|fuzz)/", path) is not None


def fold(path):
    """Folds "." and ".." out of a relative path; None when it climbs out."""
    out = []
    for part in path.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if not out:
                return None
            out.pop()
        else:
            out.append(part)
    return "/".join(out)


class Checker:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.faults = []

    def fault(self, where, text):
        self.faults.append(f"{where}: {text}")

    def inside(self, path):
        """An absolute path as a path relative to the root; None outside."""
        path = os.path.realpath(path)
        if path == self.root or not path.startswith(self.root + "/"):
            return None
        return path[len(self.root) + 1:]

    def use(self, where, user, user_is_test, what, used):
        """Checks that library user may use library used; what names it."""
        if used == "" or used == user:
            return
        if used in OUTSIDE_LINE:
            if not user_is_test:
                self.fault(where, f"{user} {what}: only tests and fuzz targets use {used}/")
        elif not below(user, used):
            self.fault(where, f"{user} {what} ({used}), a library above or beside it")


# Includes.

DIRECTIVE = re.compile(r"\s*#\s*(?:include_next|include|import)\b\s*(.*)")
# What the lexer stops at; the rest is plain code.
SPECIAL = re.compile(r"""
    \\\n | \n | // | /\*
  | (?<![0-9A-Za-z_])(?:u8|[LuU])?R"      # a raw string
  | (?:(?<![0-9A-Za-z_])(?:u8|[LuU]))?"   # a string, also right after a name ("%"PRIu64)
  | (?<![0-9A-Za-z_])(?:u8|[LuU])?'       # a character, not a digit separator (1'000)
""", re.X)
LINE_END = re.compile(r"(?<!\\)\n")
RAW_DELIMITER = re.compile(r'([^ ()\\\t\v\f\n]{0,16})\(')
LITERAL_REST = {q: re.compile(rf"(?:[^{q}\\\n]|\\.)*{q}?", re.S) for q in "\"'"}


def logical_lines(text):
    """Yields (line number, code) for each line of a C++ source as the
    preprocessor sees it: lines joined by a backslash are one, comments are
    a space, and a raw string is "" (it may span lines)."""
    pos, lno = 0, 1
    start, code = 1, []
    while special := SPECIAL.search(text, pos):
        code.append(text[pos:special.start()])
        token, pos = special.group(), special.end()
        if token == "\\\n":
            lno += 1
        elif token == "\n":
            yield start, "".join(code)
            lno += 1
            start, code = lno, []
        elif token in ("//", "/*"):
            if token == "//":
                end = LINE_END.search(text, pos)
                end = end.start() if end else len(text)
            else:
                end = text.find("*/", pos)
                end = end + 2 if end >= 0 else len(text)
            lno += text.count("\n", pos, end)
            pos = end
            code.append(" ")
        elif token.endswith('R"') and (delimiter := RAW_DELIMITER.match(text, pos)):
            end = text.find(")" + delimiter.group(1) + '"', delimiter.end())
            end = end + len(delimiter.group(1)) + 2 if end >= 0 else len(text)
            lno += text.count("\n", pos, end)
            pos = end
            code.append('""')
        else:
            # To the closing quote, past escapes and joined lines; one left
            # open ends with its line.
            rest = LITERAL_REST[token[-1]].match(text, pos)
            lno += rest.group().count("\n")
            pos = rest.end()
            code.append((token + rest.group()).replace("\\\n", ""))
    code.append(text[pos:])
    yield start, "".join(code)


def check_includes(checker, files, exists):
    for file in files:
        user = library(file)
        if user == "" or user in OUTSIDE_LINE:
            continue
        test = is_test(file)
        with open(os.path.join(checker.root, file), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for lno, code in logical_lines(text):
            directive = DIRECTIVE.match(code)
            if directive:
                check_include(checker, file, lno, user, test, directive.group(1).strip(), exists)


def check_include(checker, file, lno, user, test, spec, exists):
    where = f"{file}:{lno}"
    form = re.match(r'"([^"]*)"|<([^>]*)>', spec)
    if not form:
        if not test:
            checker.fault(where, f"{user} includes by macro ({spec}), which cannot be checked")
        return
    header = form.group(1) if form.group(1) is not None else form.group(2)
    if header.startswith("/"):
        path = checker.inside(header)
        if path is None:
            if not test:
                checker.fault(where, f"{user} includes {header}, which lies outside the source tree")
            return
    else:
        path = None
        if form.group(1) is not None:
            beside = fold(os.path.dirname(file) + "/" + header)
            if beside and (beside in exists or header.startswith(("./", "../"))):
                path = beside
        if path is None:
            path = fold(header)
        if not path:
            checker.fault(where, f"{user} includes {header}, which climbs out of the source root")
            return
    checker.use(where, user, test, f"includes {header}", library(path))


# The target graph.

def read_graph(path):
    """The graph written by tools/check_layers.cmake: the root, each target's
    folder, its source files and the targets it uses, by kind."""
    root, folders, sources, uses = None, {}, {}, {}
    with open(path, encoding="utf-8") as f:
        for row in f:
            fields = row.rstrip("\n").split("\t")
            if fields[0] == "root":
                root = fields[1]
            elif fields[0] == "target":
                folders[fields[1]] = fields[2]
                sources[fields[1]] = []
                uses[fields[1]] = []
            elif fields[0] == "source":
                sources[fields[1]].append(fields[2])
            elif fields[0] in ("link", "depends", "objects"):
                if (fields[0], fields[2]) not in uses[fields[1]]:
                    uses[fields[1]].append((fields[0], fields[2]))
    return root, folders, sources, uses


VERBS = {"link": "links", "depends": "is built after", "objects": "compiles the objects of"}


def check_graph(checker, folders, sources, uses):
    home, test, tree_sources, where = {}, {}, {}, {}
    for target, folder in folders.items():
        folder = checker.inside(folder) or ""
        where[target] = f"{folder}/CMakeLists.txt" if folder else "CMakeLists.txt"
        paths = [p for p in map(checker.inside, sources[target]) if p]
        tree_sources[target] = paths
        home[target] = library(paths[0] if paths else os.path.join(folder, "CMakeLists.txt"))
        test[target] = bool(paths) and is_test(paths[0])
    for target in sorted(folders, key=lambda t: (where[t], t)):
        folder = os.path.dirname(where[target])
        if folder.split("/", 1)[0] in ENGINE and folder not in DEPS and not test[target]:
            checker.fault(where[target], f"{target} is declared in {folder}/, a folder that is not in the line")
        user = home[target]
        if user == "" or user in OUTSIDE_LINE:
            continue
        for path in tree_sources[target]:
            checker.use(where[target], user, test[target], f"({target}) compiles {path}", library(path))
        for kind, used in uses[target]:
            if used in home:
                checker.use(where[target], user, test[target], f"({target}) {VERBS[kind]} {used}", home[used])


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py <target graph file>", file=sys.stderr)
        return 2
    try:
        root, folders, sources, uses = read_graph(argv[1])
    except (OSError, IndexError, KeyError) as error:
        print(f"check_layers: cannot read the target graph {argv[1]}: {error}", file=sys.stderr)
        return 2
    if root is None:
        print(f"check_layers: the target graph {argv[1]} names no source root", file=sys.stderr)
        return 2
    checker = Checker(root)
    for folder in ENGINE:
        if not os.path.isdir(os.path.join(checker.root, folder)):
            print(f"check_layers: no folder {folder} under {checker.root}", file=sys.stderr)
            return 2
    files = []
    for folder in ENGINE + OUTSIDE_LINE:
        for parent, _, names in os.walk(os.path.join(checker.root, folder)):
            files += [os.path.relpath(os.path.join(parent, name), checker.root) for name in names]
    files.sort()
    check_includes(checker, [f for f in files if f.endswith(SOURCE_SUFFIXES)], set(files))
    check_graph(checker, folders, sources, uses)
    for fault in checker.faults:
        print(fault)
    if checker.faults:
        print("check_layers: the line is core <- platform <- render, sound <- duravo <- game <- app, "
              "with duravo and game ordered as LINE in tools/check_layers.py gives")
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
