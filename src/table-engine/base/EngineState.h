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
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "HeldFolder.h"

class PlatformFile;
class THeldFolder;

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
  mbAbortRetryIgnore = 0x02,
  mbYesNoCancel = 0x03,
  mbYesNo = 0x04,
  mbRetryCancel = 0x05,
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
// Tables, their memo files and indexes, and the text files appended from,
// are opened only where their names are no links (set while a write opens
// the work files this program made where nothing stood, so that a link
// another user put at such a name since is never written or read through;
// TWorkTableOpens)
extern bool LinksRefusedOnOpen;
// Opens an existing file of the engine's (a table, memo file, index or
// text appended from) from its folder, held by the platform's one walk
// (THeldFolder: another user's link on the way, in a folder others may
// write, is not followed), never through a link at its name while
// LinksRefusedOnOpen; else the links of its name are followed only where
// the platform's link rule follows them (FollowLinks), and the file they
// lead to is opened from its folder so, without following a link again.
// 0 or an I/O code; a link not followed, on the way or at the name, gives
// ioAccessDenied, and why (when given) gets the words naming it and its
// owner; why is left as it was otherwise.
int OpenEngineFile(PlatformFile& file, const std::string& path, std::uint8_t mode, std::string* why = nullptr);
// The I/O code of a folder the walk could not hold (ioAccessDenied for a
// link it does not follow, ioPathNotFound for a folder missing); for such a
// link, why (when given) gets the words naming it and its owner, and is
// left as it was otherwise.
int EngineFolderRefusal(const THeldFolder& folder, std::string* why);
// Opens, as OpenEngineFile does, a file of the table open as table, named
// tableName (its memo file, its production index): in a folder others may
// write, a file whose owner is neither this program's user nor the table's
// was put there by another user and is not the table's. It is not kept
// open: ioAccessDenied, and why names its owner and the folder.
int OpenTableMemberFile(PlatformFile& file, const std::string& path, std::uint8_t mode, const PlatformFile& table,
                        const std::string& tableName, std::string& why);
// Makes a new file of the engine's at path (a created table, its memo file,
// a copy), open in file with the sharing of mode, as the platform's
// CreateNewFile makes one: where nothing stands, made there, never through
// a link; in place of a file that stands there (path's links followed as
// OpenEngineFile follows them), a new file that takes its place, owner,
// group and bits, and only where the old one is held by no other handle
// against mode (ioSharingViolation, as an emptying open would meet it).
// Another user's file at the name, in a folder others may write, that is
// none of the user's (AnothersFileAtASetsName: for a new table, any put where
// the sticky bit keeps its owner from replacing others' files; for a memo
// file made with its table, given, one of another owner than the
// table's) is left alone and nothing is made (ioAccessDenied). Where
// nothing stands, the file made has at most newMode's bits (a copy: its
// source's), as any file made in its folder with them. 0, or an I/O code
// and why in words (a link not followed, what stands there).
int MakeEngineFile(PlatformFile& file, const std::string& path, std::uint8_t mode, std::string& why,
                   const std::string& table = std::string(), unsigned newMode = 0666);

inline constexpr bool NetworkMode = true;
inline constexpr std::uint8_t DefaultDbfVersion = 0x8B;
inline constexpr std::uint16_t MemoBlockSize = 512;
inline constexpr std::string_view ValidFieldTypes = "CDFLMN";
inline constexpr std::uint16_t NoFileModeOverride = 0xFFFF;

// LinksRefusedOnOpen set for the scope, as it was after.
class TWorkTableOpens {
 public:
  TWorkTableOpens(bool refused = true) : was_(LinksRefusedOnOpen) { LinksRefusedOnOpen = refused; }
  ~TWorkTableOpens() { LinksRefusedOnOpen = was_; }
  TWorkTableOpens(const TWorkTableOpens&) = delete;
  TWorkTableOpens& operator=(const TWorkTableOpens&) = delete;

 private:
  bool was_;
};

// Resets every setting, the error state and the hook tables to their initial
// values and runs the engine's start: date picture and decimal character from
// the platform's language, area 1, year base = this year - 70, open mode 18.
// The settings above already hold these values when the process starts; the
// units that fill the hook tables must start after this.
void EngineStart();

// The memory helpers of the engine's code; EngineFreeMem of a null block
// reports 9 "Attempt to free NIL pointer [FreeMem()]".
void EngineGetMem(void*& p, std::uint16_t size);
void EngineFreeMem(void*& p, std::uint16_t size);

// ---------------------------------------------------------------- hook tables
// The work-area API reaches the production index and the expression parser
// only through these tables, which those units fill when they start. An empty
// slot means the facility is absent. Members are in slot order; every hook
// acts on the current work area.

// Handle of a compiled expression, owned by the expression parser.
using TExprHandle = void*;

struct TIndexHooks {
  std::function<bool()> HasIndex;                     // 0: the area has an open production index
  std::function<void()> SyncIndex;                    // 1: position the index on the current record
  std::function<std::int32_t()> NextInOrder;          // 2: record number of the next key
  std::function<std::int32_t()> PriorInOrder;         // 3: record number of the previous key
  std::function<std::int32_t()> FirstInOrder;         // 4: record number of the first key
  std::function<std::int32_t()> LastInOrder;          // 5: record number of the last key
  std::function<bool()> IndexAtEnd;                   // 6
  std::function<bool()> IndexAtBeginning;             // 7
  std::function<void()> AppendNewKey;                 // 8: add the keys of an appended record
  std::function<void()> EndOrderedMove;               // 9: remember the current key
  std::function<void()> BeforeReplace;                // 10: remember the old keys
  std::function<void()> AfterReplace;                 // 11: move changed keys
  std::function<void()> IndexToBeginning;             // 12
  std::function<void()> IndexToEnd;                   // 13
  bool* FoundFlag = nullptr;                          // 14: result of the last index search
  std::function<void()> Reindex;                      // 15: rebuild all tags
  std::function<void()> CloseAreaIndexes;             // 16
  std::function<void()> OpenProductionIndex;          // 17
  std::function<std::string(int tag)> TagDescription; // 18: index file name with the tag's name
  // 19: text of tag n's current key; nullopt when tag n is not open
  std::function<std::optional<std::string>(int tag)> KeyTextOfTag;
  // 20: text of the controlling tag's key ("Rec:" and the number in natural
  // order); nullopt without an index
  std::function<std::optional<std::string>()> KeyTextOfControllingTag;
  std::function<bool(int tag)> IsAscending;           // 21
  std::function<bool(int tag)> IsPhonetic;            // 22
  std::function<void(bool on)> SetReadSemaphore;      // 23: take (true) or release the read semaphore
  std::function<void(bool on)> SetLockSemaphore;      // 24: take (true) or release the lock semaphore
};

struct TParserHooks {
  std::function<TExprHandle(const std::string& text)> CompileExpr;  // 0: compile; null on failure
  std::function<void(TExprHandle& handle)> ReleaseExpr;             // 1: free and set to null
  std::function<const void*(TExprHandle& handle)> EvaluateExpr;     // 2: result of the current record
  std::function<std::string(TExprHandle handle)> ExprSourceText;    // 3: the text that was compiled
};

extern TIndexHooks IndexHooks;
extern TParserHooks ParserHooks;

// One hold of an index semaphore, read or lock (the hooks' SetReadSemaphore
// and SetLockSemaphore, or the index's own procedures behind them): taken
// when made, given back on every way out. A program that kept a read hold
// past an error would stay counted among the readers, and every other
// program's write would wait for it; one that kept a take that failed would
// never take the semaphore again, as the holds nest. So a take that raised
// is given back before the error goes on, and so is a hold that an error
// raised inside it leaves; those give-backs keep the error being raised.
class TSemaphoreBracket {
 public:
  // Takes the semaphore when open and take is set. A bracket that takes
  // nothing costs nothing (a move past records without an index makes one
  // for each record): it keeps no copy of take and asks nothing at its end.
  explicit TSemaphoreBracket(const std::function<void(bool on)>& take, bool open = true)
      : open_(open && static_cast<bool>(take)) {
    if (open_) Take(take);
  }
  // Gives it back as Close() does, or quietly while an error is raised through it.
  ~TSemaphoreBracket() noexcept(false) {
    if (open_) GiveBack();
  }
  TSemaphoreBracket(const TSemaphoreBracket&) = delete;
  TSemaphoreBracket& operator=(const TSemaphoreBracket&) = delete;
  // Gives the semaphore back now; a failure to do so is reported like any other.
  void Close() {
    if (open_) GiveBackNow();
  }

 private:
  void Take(const std::function<void(bool on)>& take);
  void GiveBack();
  void GiveBackNow();
  void CloseKeepingTheError() noexcept;
  std::function<void(bool on)> take_;
  bool open_;
  int raisingWhenMade_ = 0;  // errors already on their way when the hold began
};

// Empties both tables.
void ClearHookTables();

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
// A file name splits into folder (everything up to its last separator, which
// it keeps), base name and extension (from the last "." of the file name on,
// the "." included; empty when there is none). "/" separates folders; "\"
// is taken as a separator too, for names that came from Windows-made files.
// Paths are never cut: a cut path would name another file.
inline constexpr std::size_t MaxPathLength = 255;
inline constexpr std::size_t MaxBaseNameLength = 64;
struct SplitPathResult {
  std::string folder, baseName, ext;
};
SplitPathResult SplitPath(std::string_view path);
// Path unchanged when it has an extension (a final "." counts as one); else
// folder + base name without trailing blanks + "." + ext.
std::string DefaultExt(std::string_view path, std::string_view ext);
// Path with its extension replaced by "." + ext (added when there was none).
std::string ChangeExt(std::string_view path, std::string_view ext);
std::string StripExt(std::string_view path);
// A relative path expanded against the current folder, "." and ".." resolved
// by name as far as LengthReadByName lets them be (a ".." after a link is
// left as it is); the current folder is never changed.
std::string FullPath(std::string_view path);
// The file name with its extension, without folder.
std::string FileNameAndExt(std::string_view path);
// The file name without folder and extension, cut to 64 characters (the
// table name stored in memo and index headers).
std::string FileBaseName(std::string_view path);
