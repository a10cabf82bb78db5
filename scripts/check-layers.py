#!/usr/bin/env python3
"""Checks the #include lines of src/ against the layer table of ARCHITECTURE.md.

A file may include its own layer and the layers below it, never one above.
libcurl and libgit2 may each be included in their one place only.
Usage: check-layers.py [SRC_DIR]; prints each violation and exits 1 if any.
"""
import pathlib
import re
import sys

# Lowest first. A file belongs to the longest entry its path (relative to
# src/, without extension) starts with.
LAYERS = [
    ["types", "error"],
    ["system", "text"],
    ["terminal", "logging"],
    ["process"],
    ["vcs"],
    # The command line's grammar knows no command and no configuration.
    ["grammar"],
    ["inputs", "config"],
    ["service", "version"],
    ["documents"],
    # The run's context sits below the commands it is handed to.
    ["app/context"],
    ["commands"],
    ["app"],
    ["main"],
]

# A library's headers and the only place that may include them.
LIBRARIES = [
    (re.compile(r"curl/"), lambda path: path.startswith("service/"), "libcurl", "src/service/"),
    (re.compile(r"git2(\.h|/)"), lambda path: path.startswith("vcs/git_checks."), "libgit2",
     "src/vcs/git_checks.*"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    """The layer index of a path relative to src/, or None when unknown."""
    stem = str(pathlib.PurePosixPath(path).with_suffix(""))
    best = None
    for index, names in enumerate(LAYERS):
        for name in names:
            if (stem == name or stem.startswith(name + "/")) and (
                best is None or len(name) > best[1]
            ):
                best = (index, len(name))
    return None if best is None else best[0]


def check(src):
    problems = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".hpp", ".cpp", ".h"):
            continue
        path = file.relative_to(src).as_posix()
        own = layer_of(path)
        if own is None:
            problems.append(f"{path}: not in any layer of the table")
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, target = match.groups()
            if kind == "<":
                for pattern, allowed, library, home in LIBRARIES:
                    if pattern.match(target) and not allowed(path):
                        problems.append(f"{path}:{number}: {library} is included only in {home}")
                continue
            if not (src / target).exists():
                continue  # generated at build time
            theirs = layer_of(target)
            if theirs is not None and theirs > own:
                problems.append(
                    f"{path}:{number}: includes {target}, a layer above its own"
                )
    return problems


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    problems = check(src)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
