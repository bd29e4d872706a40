#pragma once
// The engine's text and number utilities: counting and finding substrings,
// taking a keyword out of a command text, numbers to text and numbers read
// from text as people and text files write them (thousands separators,
// currency signs, the national decimal character).
//
// Texts are 8-bit engine text. "Blank" is any character below code 33; a
// "space" is the character 32 only. Numbers never go through the process
// locale; the decimal character is the engine's DecimalChar.
// (Trimming, letter case and the code-page helpers live in EngineState.h.)
#include <cstdint>
#include <string>
#include <string_view>

#include "HeldFolder.h"

class THeldFolder;

struct FileIdentity;

// Reads an integer as the engine does everywhere: leading spaces are skipped,
// then an optional sign and decimal digits. An empty text gives 0. When some
// other character follows, the value is that of the digits read so far,
// without the sign ("-12x" gives 12). Values beyond 64 bits saturate.
std::int64_t TextToInt(std::string_view s);

// Number of non-overlapping occurrences of sub in s, from the left.
int Occurs(std::string_view sub, std::string_view s);
// 1-based position of the n-th occurrence of sub in s (overlapping ones
// count); 0 when there are fewer, or either text is empty, or n < 1.
int At(int n, std::string_view sub, std::string_view s);
// n copies of c; empty when n <= 0.
std::string Replicate(char c, int n);
std::string IfThenText(bool cond, std::string_view a, std::string_view b);

// v right-aligned in width characters (longer when needed).
std::string IntToText(std::int64_t v, int width);
// x with `decimals` decimals, right-aligned in width characters (padding
// reaches at most 30 characters; the number itself is never cut). Rounds half
// away from zero on the shortest decimal text of x, so 2.675 gives 2.68. The
// decimal point is DecimalChar.
std::string FloatToText(int width, int decimals, double x);
// The two above without allocating, for writing numbers into records.
// IntegerText writes v's digits (and sign) to out, which has room for
// kIntegerTextRoom characters, and returns their count. DecimalText writes
// finite x with `decimals` decimals and `point` as the point, rounded as
// FloatToText rounds, to out when the text fits in `room` characters, and
// returns the text's length either way (more than room: nothing written).
inline constexpr std::size_t kIntegerTextRoom = 24;
std::size_t IntegerText(std::int64_t v, char* out);
std::size_t DecimalText(double x, int decimals, char point, char* out, std::size_t room);

// Upper-cases s and removes every occurrence of word (given in upper case)
// that does not run on into a longer name (a letter, digit, "\" or "_" right
// after it); then trims s. True when something was removed.
bool RemoveWord(std::string_view word, std::string& s);

// Normalises a number written by a person into [-]digits[.digits] form.
void CleanNumText(std::string& s);
double NumTextToFloat(std::string_view s);
// Cut at the decimal point; values beyond 32 bits are clamped.
std::int32_t NumTextToInt(std::string_view s);
// Clamped to -32768 .. 32767.
std::int16_t NumTextToSmallInt(std::string_view s);

// ---------------------------------------------------------------- file utilities
// Paths are at most 255 characters; longer ones are cut. Failures report
// through the engine's error state; the routines that only answer a question
// never report.

// A file (not a folder) of that name exists; "*" and "?" match as in a
// directory search, so a mask is true when any file matches.
bool FilePresent(std::string_view path);
// Another handle holds the file: an exclusive read-only open fails with 5 or 32.
bool FileInUse(std::string_view path);
// Copies Src to Dst in 65520-byte blocks, giving Dst the time stamp of Src;
// a copy onto itself is refused with 220.
void CopyFile(std::string_view src, std::string_view dst);
// Erases one file after testing that no one holds it, from its folder held
// by the platform's one walk (another user's link on the way, in a folder
// others may write, refused: ioAccessDenied), a link at its name erased
// itself, and only while the name leads to the file tested; returns its I/O
// code.
int EraseFile(std::string_view path);
// The same for name in a folder its caller holds.
int EraseFileAt(const THeldFolder& folder, const std::string& name);
// A file (not a folder) of that name exists in a folder its caller holds
// (its last name's links looked through, nothing opened).
bool FilePresentAt(const THeldFolder& folder, const std::string& name);
// Erases one file, or every file matching a mask with "*" or "?". One file
// whose folder walk is refused (another user's link on its way) is reported
// with the words that say so.
void EraseFiles(std::string_view pathOrMask);
// A new empty file with a unique name ("QDP" prefix) in the temporary folder.
std::string UniqueFilename();
// The same file kept open (read and write, close-on-exec), for a work file
// that is used through its descriptor and never opened again by its name:
// the descriptor, its name in name; or -1 with the error set.
int UniqueFileOpen(std::string& name);
// The file exists and was last written today (opened as OpenEngineFile
// opens a file).
bool FileDatedToday(std::string_view path);
// Free space usable by this user, in KiB; 2147483647 when unknown.
std::int32_t DiskFreeKB(std::string_view folder);
std::int32_t DiskFreeKBOfDrive(int drive);
// Windows-style wildcard match of one file name: "*" any run, "?" one
// character, and a pattern ending in ".*" also matches names without a dot.
bool WildcardMatch(std::string_view pattern, std::string_view name);
