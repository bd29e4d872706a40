#pragma once
// The engine's common ground: the error state and failure policy, the
// process-wide settings and constants, the hook tables through which the
// work-area API reaches the index and the expression parser, the path helpers
// and the trimming and code-page helpers.
//
// Engine text is 8-bit Windows-1252 ("ANSI"); tables may store it in code
// page 437 ("OEM").
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- errors

// The engine's exception, raised instead of halting while raise mode is on.
class EQuarzelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

extern std::uint16_t ErrorCode;         // code of the most recent failure; 0 none
extern std::string ErrorDetail;         // its detail text, routine name in brackets
extern std::uint16_t PendingErrorCode;  // code whose message was not fetched yet
extern bool AutoErrorCheck;             // SetError runs CheckError at once
extern bool RaiseMode;                  // CheckError raises instead of halting
extern bool HaltInProgress;             // the process is being halted
extern std::function<void()> ErrorHook; // called by CheckError instead of the policy

void SetError(std::uint16_t code, const std::string& detail);
void CheckError();
std::string ErrorText(std::uint16_t code);
std::string TakeErrorDetail();
std::string ErrorMessage();
bool SetErrorCheck(bool on);
bool SetRaiseMode(bool on);

// Engine message box flags (the classic values).
enum : unsigned {
  mbOk = 0x00,
  mbOkCancel = 0x01,
  mbYesNo = 0x04,
  mbIconError = 0x10,
  mbIconQuestion = 0x20,
  mbIconWarning = 0x30,
  mbIconInformation = 0x40,
};
// Shows a message box through the platform's dialogs; texts are engine text
// (cut to 255 characters); returns the pressed button (1 OK, 2 Cancel, 6 Yes, 7 No).
int EngineMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// ---------------------------------------------------------------- settings

extern std::uint8_t PlatformFileMode;   // mode of the engine's file opens (18 at start)
extern std::uint16_t FileModeOverride;  // 0xFFFF none; else its low byte is the open mode
extern bool RecCountRepair;             // OpenDbf computes the record count from the file size
extern bool AnsiTables;                 // tables opened now keep ANSI text
extern bool CenturyOn;                  // four-digit years in date texts
extern std::uint8_t DateFormat;         // date picture 0..8
extern char DecimalChar;                // decimal separator of number texts
extern std::uint16_t YearBase;          // first year of the two-digit year window
extern std::uint8_t CurrentArea;        // current work area, 1..33
extern bool IndexLinked;                // the index code filled the index hook table

inline constexpr bool NetworkMode = true;
inline constexpr std::uint8_t DefaultDbfVersion = 0x8B;
inline constexpr std::uint16_t MemoBlockSize = 512;
inline constexpr std::string_view ValidFieldTypes = "CDFLMN";
inline constexpr std::uint16_t NoFileModeOverride = 0xFFFF;

// Resets every setting, the error state and the hook tables as the engine's
// start does (date picture and decimal character from the platform's language,
// area 1, year base = this year - 70, open mode 18).
void EngineStart();

// The memory helpers of the engine's code; EngineFreeMem of a null block
// reports 9 "Attempt to free NIL pointer [FreeMem()]".
void EngineGetMem(void*& p, std::uint16_t size);
void EngineFreeMem(void*& p, std::uint16_t size);

// ---------------------------------------------------------------- hook tables
// (declared below by the engine's start-up code: IndexHooks and ParserHooks;
// an empty slot means the facility is absent)

// ---------------------------------------------------------------- text helpers
// "Blank" is any character below code 33.
std::string RTrimStr(std::string_view s);
std::string LTrimStr(std::string_view s);
std::string AllTrim(std::string_view s);
std::string UpperStr(std::string_view s);  // Windows-1252 letter case, accents included
char UpperChar(char c);
char LowerChar(char c);
bool StartsWithLetter(std::string_view s);
std::string ToOem(std::string_view s);   // ANSI -> OEM, same length
std::string ToAnsi(std::string_view s);  // OEM -> ANSI, same length

// ---------------------------------------------------------------- path helpers
// Paths are at most 255 characters; longer ones are cut. A file name splits
// into folder (with its final separator), base name (at most 64 characters)
// and extension (from the last "." on, at most 64 characters).
inline constexpr std::size_t MaxPathLength = 255;
struct SplitPathResult {
  std::string folder, baseName, ext;
};
SplitPathResult SplitPath(std::string_view path);
std::string DefaultExt(std::string_view path, std::string_view ext);
std::string ChangeExt(std::string_view path, std::string_view ext);
std::string StripExt(std::string_view path);
std::string FullPath(std::string_view path);
std::string FileNameAndExt(std::string_view path);
std::string FileBaseName(std::string_view path);
