#!/usr/bin/env python3
"""Lists every call that names a file by a path string outside the folder walk
units, and fails on any that scripts/path-calls-allowed.txt does not list.

A file the program writes, reads beside the user's data or takes away is
reached from a folder held by the one walk and named in it; a call by path
follows whatever links stand on the way at the moment of the call. This check
keeps such calls from coming back unnoticed: each one left stands in the
allowed list with the reason a path is safe there.

The allowed list has one entry a line:
    <file>  <call>  <count>  <why a path is safe there>
A file holding more calls of that name than its entry allows fails the check;
one holding fewer is told, so that the entry can be lowered.

Usage: check-path-calls.py [--root DIR]
"""
import argparse
import os
import re
import sys

# Where the walk itself lives: the units that hold folders and judge names
# (they turn a path into a held folder, so they may look at a path).
WALK_UNITS = "src/platform/file-safety/"

# System calls and C library calls that take a path, called plainly or with ::.
PATH_CALLS = ("open|creat|unlink|rename|mkdir|rmdir|stat|lstat|fopen|freopen|"
              "access|truncate|chmod|chown|lchown|opendir|readlink|symlink|link|"
              "utime|utimes|realpath|statvfs|mkfifo|mknod")
PLAIN_CALL = re.compile(r"(?<![\w.>])(?:::|std::)?(" + PATH_CALLS + r")\s*\(")
# The *at calls given the process's current folder instead of a held one.
AT_CWD = re.compile(r"(?<![\w.>])(?:::)?(\w+at2?)\s*\(\s*AT_FDCWD\b")
# The C library's remove(path), told from the algorithm std::remove(first,
# last, value) by its single argument.
REMOVE = re.compile(r"(?<![\w.>])(?:::|std::)?remove\s*\(([^(),]*(?:\([^()]*\)[^(),]*)*)\)")
# std::filesystem operations on paths.
FILESYSTEM = re.compile(
    r"(?:std::filesystem|\bfs)::(exists|remove|remove_all|rename|create_directory|create_directories|"
    r"create_symlink|create_hard_link|is_regular_file|is_directory|is_symlink|file_size|status|"
    r"symlink_status|directory_iterator|recursive_directory_iterator|copy|copy_file|"
    r"last_write_time|permissions|canonical|weakly_canonical|read_symlink|equivalent|"
    r"resize_file|space|hard_link_count)\b")
# The platform's own wrappers that open, make or take away a file by its
# path as given, following what stands on the way (those that walk to the
# folder first and act by name in it, such as ReplaceFileContents and the
# engine's EraseFile, are not listed).
WRAPPERS = re.compile(
    r"(?<![\w.>])(RemoveFileChecked|CreateNewFile|CreateWorkFile|OpenNoLink)\s*\(")

SOURCE_SUFFIXES = (".cpp", ".h")


def strip_comments_and_strings(text):
    """The source with comments and string and character literals blanked,
    line breaks kept so that line numbers stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def calls_in(text):
    """(line, call) for each call by path in a source file's text."""
    code = strip_comments_and_strings(text)
    found = []
    for pattern in (PLAIN_CALL, AT_CWD, FILESYSTEM, WRAPPERS):
        for m in pattern.finditer(code):
            name = m.group(1)
            if pattern is AT_CWD:
                name += "(AT_FDCWD)"
            elif pattern is FILESYSTEM:
                name = "std::filesystem::" + name
            # A declaration or definition of a function of that name is no
            # call: the line holds only a type before the name.
            line_start = code.rfind("\n", 0, m.start()) + 1
            before = code[line_start:m.start()]
            words = before.split()
            if words and re.fullmatch(r"\s*(?:[\w:<>*&,\[\]]+\s+)+", before) and \
                    words[-1] not in ("return", "co_return", "else", "throw", "case", "do"):
                continue
            found.append((code.count("\n", 0, m.start()) + 1, name))
    for m in REMOVE.finditer(code):
        found.append((code.count("\n", 0, m.start()) + 1, "remove"))
    return found


def read_allowed(path):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 3)
            if len(parts) < 4 or not parts[2].isdigit():
                sys.exit(f"{path}:{number}: want <file> <call> <count> <why>, found: {line}")
            allowed[(parts[0], parts[1])] = int(parts[2])
    return allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    allowed = read_allowed(os.path.join(root, "scripts", "path-calls-allowed.txt"))

    counts, lines = {}, {}
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            if rel.startswith(WALK_UNITS):
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for line, call in calls_in(f.read()):
                    counts[(rel, call)] = counts.get((rel, call), 0) + 1
                    lines.setdefault((rel, call), []).append(line)

    failed = False
    for key in sorted(counts):
        rel, call = key
        where = ", ".join(str(n) for n in lines[key])
        if counts[key] > allowed.get(key, 0):
            failed = True
            print(f"NOT ALLOWED: {rel}:{where}: {call} by path "
                  f"({counts[key]} found, {allowed.get(key, 0)} allowed)")
    for key in sorted(allowed):
        if counts.get(key, 0) < allowed[key]:
            print(f"note: {key[0]}: {counts.get(key, 0)} of the {allowed[key]} allowed {key[1]} calls are left; "
                  f"lower the entry")
    total = sum(counts.values())
    if failed:
        print(f"check-path-calls: calls by path outside the walk that the allowed list does not name "
              f"(scripts/path-calls-allowed.txt); reach the file from a held folder, or add an entry "
              f"saying why a path is safe there")
        return 1
    print(f"check-path-calls: {total} calls by path outside the walk, each allowed with its reason")
    return 0


if __name__ == "__main__":
    sys.exit(main())
