#!/usr/bin/env python3
"""The check of calls by path (scripts/check-path-calls.py) tells each form
a call by path takes: the symbols below are what g++ and nm gave for such
calls written into a unit in the ways that once passed the text check, and
for their neighbours that reach no file by path."""
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location(
    "check_path_calls", os.path.join(HERE, "..", "..", "scripts", "check-path-calls.py"))
check = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(check)

STRING = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
TRAITS = "<char, std::char_traits<char> >"

# (demangled undefined symbol, the call it is allowed under or None)
SYMBOLS = [
    # std::ofstream out(p); std::ifstream in(p);
    (f"std::basic_filebuf{TRAITS}::open(char const*, std::_Ios_Openmode)", "std::fstream"),
    (f"std::basic_ofstream{TRAITS}::basic_ofstream({STRING} const&, std::_Ios_Openmode)", "std::fstream"),
    (f"std::basic_filebuf{TRAITS}::close()", None),
    (f"std::basic_ofstream{TRAITS}::~basic_ofstream()", None),
    # QFile f(p); f.open(QIODevice::WriteOnly); QFile::remove(p);
    ("QFile::QFile(QString const&)", "QFile"),
    ("QFile::open(QFlags<QIODeviceBase::OpenModeFlag>)", "QFile::open"),
    ("QFile::remove(QString const&)", "QFile::remove"),
    ("QFile::open(_IO_FILE*, QFlags<QIODeviceBase::OpenModeFlag>, QFlags<QFileDevice::FileHandleFlag>)", None),
    ("QFile::open(int, QFlags<QIODeviceBase::OpenModeFlag>, QFlags<QFileDevice::FileHandleFlag>)", None),
    # QSaveFile, QDir().mkpath(p), QFileInfo's looks
    ("QSaveFile::QSaveFile(QString const&)", "QSaveFile"),
    ("QDir::mkpath(QString const&) const", "QDir::mkpath"),
    ("QDir::QDir(QString const&)", None),
    ("QFileInfo::isFile() const", "QFileInfo::isFile"),
    ("QFileInfo::fileName() const", None),
    # The platform's wrappers by path, and their forms from a held folder.
    (f"PlatformFile::Open({STRING} const&, unsigned char)", "PlatformFile::Open"),
    (f"PlatformFile::OpenAt(int, {STRING} const&, {STRING} const&, unsigned char)", None),
    (f"CreateTempFileBeside({STRING} const&, {STRING}&, unsigned int)", "CreateTempFileBeside"),
    (f"CreateTempFileAt(int, {STRING} const&, {STRING}&, unsigned int)", None),
    (f"RenameFileChecked({STRING} const&, {STRING} const&)", "RenameFileChecked"),
    (f"OpenFileSource({STRING} const&)", "OpenFileSource"),
    (f"OpenFileSourceBeside({STRING} const&)", None),
    (f"GiveFileOwnership({STRING} const&, TFileOwnership const&)", "GiveFileOwnership"),
    ("GiveFileOwnership(int, TFileOwnership const&, TOwnershipChange*)", None),
    # using namespace std::filesystem; remove_all(p); and exists(p) inline
    ("std::filesystem::remove_all(std::filesystem::__cxx11::path const&)", "std::filesystem::remove_all"),
    ("std::filesystem::status(std::filesystem::__cxx11::path const&, std::error_code&)", "std::filesystem::status"),
    ("std::filesystem::__cxx11::directory_iterator::directory_iterator(std::filesystem::__cxx11::path const&, "
     "std::filesystem::directory_options, std::error_code*)", "std::filesystem::directory_iterator"),
    ("std::filesystem::__cxx11::path::parent_path() const", None),
    ("std::filesystem::absolute(std::filesystem::__cxx11::path const&, std::error_code&)", None),
    ("std::filesystem::current_path[abi:cxx11](std::error_code&)", None),
    # The C library's calls, fortified and large-file forms included; the
    # *at calls from a held folder are no call by path.
    ("zip_open", "zip_open"), ("zip_open_from_source", None), ("mkostemp", "mkostemp"),
    ("fopen", "fopen"), ("fopen64", "fopen"), ("__open_2", "open"), ("__open64_2", "open"),
    ("__readlink_chk", "readlink"), ("lstat", "lstat"), ("unlink", "unlink"), ("creat", "creat"),
    ("openat", None), ("unlinkat", None), ("mkdirat", None), ("fstatat", None), ("__errno_location", None),
]


class SymbolsTold(unittest.TestCase):
    def test_each_symbol_names_its_call(self):
        for symbol, call in SYMBOLS:
            with self.subTest(symbol=symbol):
                self.assertEqual(check.call_of_symbol(symbol), call)


# (source text, lines of the AT_FDCWD calls in it)
TEXTS = [
    ("long n = 1'000;\nint fd = ::openat(AT_FDCWD, p, O_RDONLY);\n", [2]),
    ("auto big = 3'000'000'000ULL, mask = 0xFF'FF;\n\nunlinkat(AT_FDCWD, p, 0);\n", [3]),
    ("int fd = p.empty() ? -1\n    : openat(AT_FDCWD, p, O_RDONLY);\n", [2]),
    ("char c = u8'x', d = '\\'';\nmkdirat(AT_FDCWD, p, 0777);\n", [2]),
    ("// openat(AT_FDCWD, p, 0)\nconst char* s = \"openat(AT_FDCWD, p, 0)\";\n", []),
    ("int fd = openat(folderFd, name, O_RDONLY);\n", []),
]


class CurrentFolderCallsFound(unittest.TestCase):
    def test_each_text_gives_its_lines(self):
        for text, lines in TEXTS:
            with self.subTest(text=text):
                self.assertEqual([line for line, _ in check.at_cwd_calls_in(text)], lines)


if __name__ == "__main__":
    unittest.main()
