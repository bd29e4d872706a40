#!/usr/bin/env python3
"""Lists every call that names a file by a path outside the folder walk
units, and fails on any that scripts/path-calls-allowed.txt does not list.

A file the program writes, reads beside the user's data or takes away is
reached from a folder held by the one walk and named in it; a call by path
follows whatever links stand on the way at the moment of the call. This check
keeps such calls from coming back unnoticed: each one left stands in the
allowed list with the reason a path is safe there.

The calls are read from what the compiler made, not from the text: each
object file of a unit outside the walk is asked (nm) for the functions it
takes from elsewhere, and those that reach a file by its path (the system's
calls, <filesystem>, file streams, Qt's files and folders, libzip's opens,
and the platform's own wrappers that act on a path as given) must each be
allowed for that unit. So no form of a call (a using-declaration, a stream
or a QFile opened by name, a call after a conditional's colon, a line after
a digit separator) hides it. One form does not show in the symbols: an *at
call handed the process's current folder (AT_FDCWD) instead of a held one,
which the source text is searched for.

The allowed list has one entry a line:
    <file>  <call>  <why a path is safe there>
A unit taking a call its entries do not name fails the check; an entry whose
unit no longer takes its call is told, so that it can go.

Usage: check-path-calls.py [--root DIR] [--build DIR]
Without --build only the text is searched (for AT_FDCWD); with the build
folder of a whole build the objects are asked as well.
"""
import argparse
import os
import re
import subprocess
import sys

# Where the walk itself lives: the units that hold folders and judge names
# (they turn a path into a held folder, so they may look at a path).
WALK_UNITS = "src/platform/file-safety/"

# The C library's and the system's calls that take a path (fortified and
# large-file forms are named as their plain call), and the libraries' opens
# by path.
C_CALLS = {
    "open", "creat", "unlink", "rename", "mkdir", "rmdir", "stat", "lstat", "fopen", "freopen",
    "access", "euidaccess", "eaccess", "truncate", "chmod", "chown", "lchown", "opendir", "readlink",
    "symlink", "link", "utime", "utimes", "lutimes", "realpath", "statvfs", "statfs", "mkfifo", "mknod",
    "remove", "chdir", "chroot", "mkstemp", "mkostemp", "mkstemps", "mkostemps", "mkdtemp", "tempnam",
    "tmpnam", "setxattr", "lsetxattr", "getxattr", "lgetxattr", "removexattr", "acl_get_file",
    "acl_set_file", "zip_open", "zip_source_file", "zip_source_file_create", "freexl_open",
}
# __open_2, open64, __readlink_chk, __xstat64 ... -> open, readlink, stat.
C_FORM = re.compile(r"^_*(\w+?)(?:64)?(?:_2|_chk)?$")

# Demangled C++ functions that reach a file by its path, each with the
# name its call is allowed under. The first that matches names it.
CXX_CALLS = [
    # <filesystem>'s operations; the path class itself touches no file, and
    # current_path() (the getter, which gives a path) only asks the process.
    (re.compile(r"^std::filesystem::(?:__cxx11::)?(?:path\b|filesystem_error\b|absolute\(|current_path\[)"), None),
    (re.compile(r"^std::filesystem::(?:__cxx11::)?(\w+)"), "std::filesystem::{}"),
    # A file stream opened or made by a name (file streams' opens all end in
    # the buffer's open by name; the constructors may be called instead).
    (re.compile(r"^std::basic_filebuf<.*>::open\("), "std::fstream"),
    (re.compile(r"^std::(?:__cxx11::)?basic_[io]?fstream<.*>::(?:basic_[io]?fstream|open)"
                r"\((?:char const\*|std::__cxx11::basic_string|std::filesystem)"), "std::fstream"),
    # Qt's files and folders by name.
    (re.compile(r"^QFile::open\(QFlags"), "QFile::open"),
    (re.compile(r"^QFile::(?:QFile|setFileName)\(QString"), "QFile"),
    (re.compile(r"^QFile::(\w+)\(QString"), "QFile::{}"),
    (re.compile(r"^QSaveFile::"), "QSaveFile"),
    (re.compile(r"^QTemporaryFile::"), "QTemporaryFile"),
    (re.compile(r"^QDir::(mkpath|mkdir|rmdir|rmpath|remove|rename|removeRecursively|setCurrent|entryList|"
                r"entryInfoList|exists|count|isEmpty)\("), "QDir::{}"),
    (re.compile(r"^QFileInfo::(exists|isFile|isDir|isSymLink|isSymbolicLink|isReadable|isWritable|"
                r"isExecutable|size|lastModified|lastRead|birthTime|metadataChangeTime|fileTime|permission|"
                r"permissions|owner|ownerId|group|groupId|canonicalFilePath|canonicalPath|symLinkTarget|"
                r"readSymLink|refresh|stat)\("), "QFileInfo::{}"),
    (re.compile(r"^(QImage|QPixmap)::(?:load|save|\1)\((?:QString|char const\*)"), "{}::load/save"),
    (re.compile(r"^(QImageReader|QImageWriter|QSvgRenderer|QPdfWriter)::(?:\1|setFileName|load)\(QString"), "{}"),
    # The platform's wrappers that open, make, move or take away a file by
    # its path as given, following what stands on the way (those that walk
    # to the folder first and act by name in it, such as ReplaceFileContents
    # and the engine's EraseFile, are not listed).
    (re.compile(r"^PlatformFile::(Open|OpenNoLink)\(std::"), "PlatformFile::{}"),
    (re.compile(r"^(CreateTempFileBeside|RenameFileChecked|RemoveFileChecked|OpenFileSource|"
                r"OpenFileSourceNoLink|SyncFile)\("), "{}"),
    (re.compile(r"^(CreateNewFile|CreateWorkFile|GiveFileOwnership)\(std::"), "{}"),
]

# The *at calls given the process's current folder instead of a held one.
AT_CWD = re.compile(r"(?<![\w.>])(?:::)?(\w+at2?)\s*\(\s*AT_FDCWD\b")

SOURCE_SUFFIXES = (".cpp", ".h")


def strip_comments_and_strings(text):
    """The source with comments and string and character literals blanked,
    line breaks kept so that line numbers stay. A quote inside a number
    (1'000, 0xFF'FF) separates its digits and opens no literal."""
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
        elif c == "'" and in_number(out):
            out.append(c)
            i += 1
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


def in_number(out):
    """Whether the text kept so far ends inside a number's literal."""
    j = len(out)
    while j > 0 and len(out[j - 1]) == 1 and (out[j - 1].isalnum() or out[j - 1] in "_.'"):
        j -= 1
    return j < len(out) and out[j].isdigit()


def at_cwd_calls_in(text):
    """(line, call) for each *at call given AT_FDCWD in a source's text."""
    code = strip_comments_and_strings(text)
    return [(code.count("\n", 0, m.start()) + 1, m.group(1) + "(AT_FDCWD)") for m in AT_CWD.finditer(code)]


def call_of_symbol(symbol):
    """The call a demangled undefined symbol stands for, or None when it
    reaches no file by path."""
    if "(" not in symbol and "::" not in symbol:
        m = C_FORM.match(symbol)
        if symbol in C_CALLS:
            return symbol
        if m and m.group(1) in C_CALLS:
            return m.group(1)
        return None
    for pattern, name in CXX_CALLS:
        m = pattern.match(symbol)
        if m:
            return None if name is None else name.format(*m.groups())
    return None


def units(root):
    """Each source file under src/ outside the walk, relative to root."""
    found = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            if name.endswith(SOURCE_SUFFIXES) and not rel.startswith(WALK_UNITS):
                found.append(rel)
    return sorted(found)


def objects(build):
    """{unit: object file} for the objects a build made of src/'s units: a
    target of src/ puts the object of src/<unit> at
    src/CMakeFiles/<target>.dir/<unit>.o."""
    made = {}
    top = os.path.join(build, "src", "CMakeFiles")
    for folder, _, files in os.walk(top):
        for name in files:
            if not name.endswith(".cpp.o"):
                continue
            full = os.path.join(folder, name)
            inside = os.path.relpath(full, top).replace(os.sep, "/")
            target, _, unit = inside.partition(".dir/")
            if unit:
                made["src/" + unit[:-len(".o")]] = full
    return made


def symbol_calls(paths):
    """{object: {call}} of the calls by path each object takes."""
    taken = {path: set() for path in paths}
    if not paths:
        return taken
    result = subprocess.run(["nm", "--undefined-only", "--demangle", "--print-file-name"] + sorted(paths),
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"check-path-calls: nm failed: {result.stderr.strip()}")
    for line in result.stdout.splitlines():
        # "<object>:                 U <symbol>"
        path, sep, rest = line.partition(": ")
        if not sep or path not in taken:
            continue
        symbol = rest.strip()
        if symbol.startswith(("U ", "w ")):
            call = call_of_symbol(symbol[2:].strip())
            if call:
                taken[path].add(call)
    return taken


def read_allowed(path):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                sys.exit(f"{path}:{number}: want <file> <call> <why>, found: {line}")
            allowed.setdefault((parts[0], parts[1]), number)
    return allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--build", help="a build folder whose objects of src/ are asked too")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    allowed = read_allowed(os.path.join(root, "scripts", "path-calls-allowed.txt"))
    sources = units(root)

    taken = {}  # (unit, call) -> where, in words
    for rel in sources:
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for line, call in at_cwd_calls_in(f.read()):
                where = taken.setdefault((rel, call), [])
                where.append(str(line))
    if args.build:
        made = objects(os.path.abspath(args.build))
        missing = [rel for rel in sources if rel.endswith(".cpp") and rel not in made]
        if missing:
            print(f"check-path-calls: {len(missing)} units of src/ have no object in {args.build} "
                  f"(build everything first), the first: {missing[0]}")
            return 1
        by_object = symbol_calls([made[rel] for rel in sources if rel in made])
        for rel in sources:
            if rel in made:
                for call in by_object[made[rel]]:
                    taken.setdefault((rel, call), []).append("object")

    failed = False
    for key in sorted(taken):
        if key not in allowed:
            failed = True
            where = ", ".join(taken[key])
            print(f"NOT ALLOWED: {key[0]} ({where}): {key[1]} by path")
    for key in sorted(allowed):
        asked = args.build or key[1].endswith("(AT_FDCWD)")
        if asked and key not in taken:
            print(f"note: {key[0]} no longer takes {key[1]}; remove its entry "
                  f"(scripts/path-calls-allowed.txt:{allowed[key]})")
    if failed:
        print("check-path-calls: calls by path outside the walk that the allowed list does not name "
              "(scripts/path-calls-allowed.txt); reach the file from a held folder, or add an entry "
              "saying why a path is safe there")
        return 1
    what = "objects and text" if args.build else "text (AT_FDCWD only; --build asks the objects)"
    print(f"check-path-calls: {len(taken)} calls by path outside the walk in the {what}, each allowed "
          f"with its reason")
    return 0


if __name__ == "__main__":
    sys.exit(main())
