/*
 * Holds the engine's process-wide state and the helpers built on it. SetError records an error
 * code and detail, and CheckError reports it: through ErrorHook if one is set, by throwing
 * EQuarzelError in raise mode, or otherwise by a message box and exiting the process. The date
 * picture, decimal character and year window are derived from the regional settings and clock,
 * both at static initialisation and again in EngineStart, which resets every setting to the same
 * defaults. File opening and creation go through a held folder, so every look and change starts
 * from the folder the walk reached. The file also has a semaphore bracket that keeps the error
 * state across a failed give-back, plus memory, text-trimming, code-page and path helpers.
 */
#include "base/EngineState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <utility>

#include "BesideFile.h"
#include "Clock.h"
#include "CodePages.h"
#include "Dialogs.h"
#include "FileOwnership.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "Regional.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"
#include "base/WorkFilesMade.h"

// ---------------------------------------------------------------- errors

std::uint16_t ErrorCode = 0;
// Detail text for the current error. TakeErrorDetail consumes it, so it is reported once.
std::string ErrorDetail;
// Set along with ErrorCode and cleared by TakeErrorDetail. ErrorMessage reports only while it is
// non-zero.
std::uint16_t PendingErrorCode = 0;
// While true, every SetError reports immediately through CheckError. While false, an error waits
// for a later CheckError or ErrorMessage.
bool AutoErrorCheck = true;
bool RaiseMode = false;
// Once set, CheckError returns at once, so an error raised while halting is not reported again.
bool HaltInProgress = false;
// When set, it replaces all other reporting. It is called even when ErrorCode is 0.
std::function<void()> ErrorHook;

namespace {

// Cap on the length of message-box text and caption, and on the message CheckError shows before
// halting.
constexpr std::size_t kMaxBoxText = 255;
constexpr char kCrLf[] = "\r\n";

// Codes with no case of their own give "Network Error" if between 1203 and 1299, otherwise
// "Undefined error". Several pairs of codes share one text.
const char* describe(std::uint16_t code) {
  switch (code) {
    case 1: return "Invalid DOS function code";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 9: return "Memory block address invalid";
    case 10: return "Environment invalid";
    case 11: return "Format invalid";
    case 12: return "Invalid file access code";
    case 13: return "Data invalid";
    case 14: return "Unknown unit";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 18: return "Too many open files";
    case 19: case 150: return "Disk write-protected";
    case 20: case 151: return "Unknown unit";
    case 21: case 152: return "Drive not ready";
    case 22: case 153: return "Unknown command";
    case 23: case 154: return "CRC error in data";
    case 24: case 155: return "Bad drive request structure length";
    case 25: case 156: return "Disk seek error";
    case 26: case 157: return "Unknown media type";
    case 27: case 158: return "Disk sector not found";
    case 28: case 159: return "Printer out of paper";
    case 29: case 160: return "Device write fault";
    case 30: case 161: return "Device read fault";
    case 31: return "General failure";
    case 32: case 162: return "File sharing violation";
    case 33: return "File lock violation";
    case 34: return "Disk change invalid";
    case 35: return "File Control Block unavailable";
    case 36: return "File sharing buffer overflow";
    case 50: return "Unsupported network request";
    case 51: return "Remote machine not listening";
    case 52: return "Duplicate name on network";
    case 53: return "Network name not found";
    case 54: return "Network busy";
    case 55: return "Device no longer exists on network";
    case 56: return "Net-Bios command limit exceeded";
    case 57: return "Error in network adapter hardware";
    case 58: return "Incorrect response from network";
    case 59: return "Unexpected network error";
    case 60: return "Remote adapter incompatible";
    case 100: return "Disk read error";
    case 101: return "Disk write error (probable cause: Disk Full).";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 200: return "Division by zero error";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    case 205: return "Floating point overflow";
    case 206: return "Floating point underflow";
    case 207: return "Invalid floating point operation";
    case 208: return "Overlay-manager not installed";
    case 209: return "Overlay file read error";
    case 210: return "Not a dBASE data file";
    case 211: return "Invalid database field type encountered";
    case 212: return "Request beyond range";
    case 213: return "End of file found unexpectedly";
    case 214: return "File already in use";
    case 215: return "No database in use";
    case 216: return "GP Fault";
    case 217: return "Insufficient memory";
    case 218: return "Invalid pointer specified";
    case 219: return "Cannot duplicate file handle";
    case 220: return "Invalid parameter";
    case 221: return "Index file not open";
    case 222: return "Corrupted index file";
    case 223: return "Index version mismatch";
    case 224: return "Cyclical relationship detected";
    case 225: return "Exclusive Use() required";
    case 226: return "BROWSE not active";
    case 227: return "Insufficient disk space ";
    case 228: return "Unbalanced Push/Pop operation ";
    case 229: return "dBASE IV memo files not supported";
    case 230: return "No dBASE memory variables loaded";
    case 231: return "Screen library not open";
    case 239: return "Missing colon in time";
    case 240: return "Non-numeric character in time";
    case 241: return "Invalid time specified";
    case 242: return "Negative time specified";
    case 243: return "TimeDiff result negative";
    case 254: return "Quarzel internal error";
    case 266: return "Invalid size";
    case 1003: return "Invalid memo address";
    case 1004: return "Disk full";
    case 1005: return "Memo file write error";
    case 1007: return "Memo file is already open";
    case 1012: return "Insufficient disk space to pack memo file";
    case 1017: return "Cannot lock memo file";
    case 1018: return "Cannot unlock memo file";
    case 1019: return "Invalid memo operation: database not open or no memo field in database";
    case 1100: return "Not a valid operation on Linked List";
    case 1101: return "Virtual File Manager Unit not Linked in";
    case 1102: return "Virtual File Memory Management Error";
    case 1103: return "Invalid Operation ";
    case 1200: return "Record not locked";
    case 1201: return "File not locked";
    case 1202:
      return "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before running Windows";
    case 1300: return "File format not supported";
    default: return (code >= 1203 && code <= 1299) ? "Network Error" : "Undefined error";
  }
}

MsgButtons buttonsOf(unsigned flags) {
  // The low four bits choose the buttons and the next four the icon, so flags combine one value of
  // each, as in mbIconError | mbOk.
  switch (flags & 0x0F) {
    case mbOkCancel: return MsgButtons::OkCancel;
    case mbAbortRetryIgnore: return MsgButtons::AbortRetryIgnore;
    case mbYesNoCancel: return MsgButtons::YesNoCancel;
    case mbYesNo: return MsgButtons::YesNo;
    case mbRetryCancel: return MsgButtons::RetryCancel;
    default: return MsgButtons::Ok;
  }
}

MsgIcon iconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case mbIconError: return MsgIcon::Error;
    case mbIconQuestion: return MsgIcon::Question;
    case mbIconWarning: return MsgIcon::Warning;
    case mbIconInformation: return MsgIcon::Information;
    default: return MsgIcon::None;
  }
}

[[noreturn]] void haltProcess(std::uint16_t code, const std::string& message) {
  EngineMessageBox(message, "Program halted.", mbIconError | mbOk);
  HaltInProgress = true;
  // Exit statuses hold one byte: the full code goes to stderr.
  std::cerr << "Program halted: error code " << code << '\n' << AnsiToUtf8(message) << std::endl;
  // An exit status holds one byte: 1300 exits with 20. A code whose low byte is 0, such as 256, is
  // turned into 1 so that a halt never reports success.
  const int status = code & 0xFF;
  std::exit(status != 0 ? status : 1);
}

}  // namespace

// Both codes are set here, but only ErrorCode survives TakeErrorDetail.
void SetError(std::uint16_t code, const std::string& detail) {
  ErrorCode = code;
  PendingErrorCode = code;
  ErrorDetail = detail;
  if (AutoErrorCheck) CheckError();
}

void CheckError() {
  if (HaltInProgress) return;
  // The pending code is reset from ErrorCode first, so a hook that calls ErrorMessage sees the
  // error now being checked.
  PendingErrorCode = ErrorCode;
  if (ErrorHook) {
    ErrorHook();
    return;
  }
  // With no hook, code 0 means nothing to report.
  if (ErrorCode == 0) return;
  std::string message = ErrorText(ErrorCode);
  message += kCrLf;
  // TakeErrorDetail also clears PendingErrorCode. ErrorCode itself stays set.
  message += TakeErrorDetail();
  // The thrown message is not cut to the box length. Only the halt path cuts it.
  if (RaiseMode) throw EQuarzelError(message);
  if (message.size() > kMaxBoxText) message.resize(kMaxBoxText);
  haltProcess(ErrorCode, message);
}

std::string ErrorText(std::uint16_t code) {
  if (code == 0) return {};
  // For example, code 2 gives "Error # 2 (File not found)".
  return "Error # " + std::to_string(code) + " (" + describe(code) + ")";
}

std::string TakeErrorDetail() {
  // The clear is needed because a moved-from string is left in a valid but unspecified state, not
  // guaranteed empty.
  std::string detail = std::move(ErrorDetail);
  ErrorDetail.clear();
  PendingErrorCode = 0;
  return detail;
}

// Reports the pending error once: a second call returns empty until the next SetError.
std::string ErrorMessage() {
  if (PendingErrorCode == 0) return {};
  std::string message = ErrorText(PendingErrorCode);
  message += kCrLf;
  message += TakeErrorDetail();
  return message;
}

// Returns the previous setting so a caller can restore it, as CloseKeepingTheError does.
bool SetErrorCheck(bool on) {
  const bool previous = AutoErrorCheck;
  AutoErrorCheck = on;
  return previous;
}

bool SetRaiseMode(bool on) {
  const bool previous = RaiseMode;
  RaiseMode = on;
  return previous;
}

int EngineMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  // Both strings are cut to 255 bytes of ANSI text before conversion to UTF-8. The return value is
  // the button the box reports.
  const auto cut = [](const std::string& s) { return AnsiToUtf8(std::string_view(s).substr(0, kMaxBoxText)); };
  return static_cast<int>(ShowMessageBox(cut(text), cut(caption), iconOf(flags), buttonsOf(flags)));
}

// ---------------------------------------------------------------- settings

namespace {

// English gives picture 0 in the United States and 2 elsewhere. French gives 7 in Canada and 4
// elsewhere. An unlisted language gives 0.
std::uint8_t dateFormatOfLanguage() {
  const RegionalSettings& r = Regional();
  switch (r.language) {
    case Language::English: return r.unitedStates ? 0 : 2;
    case Language::German: return 5;
    case Language::Spanish: return 6;
    case Language::French: return r.canada ? 7 : 4;
    case Language::Italian: return 3;
    case Language::Russian: return 8;
    default: return 0;
  }
}

// Pictures 3 to 6 use a decimal comma. Pictures 0, 1, 2, 7 and 8 use a point.
char decimalCharOfFormat(std::uint8_t format) { return (format >= 3 && format <= 6) ? ',' : '.'; }

// The window starts 70 years before the clock's year. With the clock in 2024, YearBase is 1954, so
// "54" means 1954 and "53" means 2053.
std::uint16_t yearBaseNow() { return static_cast<std::uint16_t>(CurrentClock().Now().year - 70); }

}  // namespace

std::uint8_t PlatformFileMode = 18;
std::uint16_t FileModeOverride = NoFileModeOverride;
bool RecCountRepair = false;
bool AnsiTables = false;
bool CenturyOn = false;
// Dynamic initialisation within one translation unit runs in order of definition, so DecimalChar,
// defined below, sees DateFormat already set.
std::uint8_t DateFormat = dateFormatOfLanguage();
char DecimalChar = decimalCharOfFormat(DateFormat);
std::uint16_t YearBase = yearBaseNow();
std::uint8_t CurrentArea = 1;
bool IndexLinked = false;
bool LinksRefusedOnOpen = false;

// A folder error of 0 counts as ENOENT. A refusal by the walk becomes access denied with its
// explanation. ENOENT and ENOTDIR become path not found. Any other errno is mapped as it is.
int EngineFolderRefusal(const THeldFolder& folder, std::string* why) {
  const int err = folder.Error() != 0 ? folder.Error() : ENOENT;
  if (FolderWalkRefused(err, folder.Refused())) {
    if (why != nullptr) *why = FolderWalkFailureText(err, folder.Refused());
    return ioAccessDenied;
  }
  return err == ENOENT || err == ENOTDIR ? ioPathNotFound : IoCodeFromErrno(err);
}

namespace {

// Opens the file path names, its last name's links followed first where
// follow (as FollowLinks follows them), from its folder held by the walk,
// never through a link at its name; the folder stays held in folder for a
// caller that looks further in it.
int OpenFromHeldFolder(PlatformFile& file, const std::string& path, std::uint8_t mode, bool follow,
                       std::string* why, std::unique_ptr<THeldFolder>& folder) {
  // The file is closed first, so any failed attempt leaves it closed.
  file.Close();
  std::string real = path;
  if (follow) {
    // A name that is no link costs FollowLinks one look.
    TRefusedLink refused;
    // When following fails with EACCES and names the refused link, its text goes to why as access
    // denied. Other failures are mapped from errno.
    if (const int err = FollowLinks(path, real, &refused)) {
      if (err == EACCES && !refused.path.empty()) {
        if (why != nullptr) *why = RefusedLinkText(refused);
        return ioAccessDenied;
      }
      return IoCodeFromErrno(err);
    }
  }
  // The folder is handed out through the caller's pointer so that OpenTableMemberFile can keep
  // looking in it after the open.
  folder = std::make_unique<THeldFolder>(FolderOfPath(real));
  if (folder->Fd() < 0) return EngineFolderRefusal(*folder, why);
  // A link put at the name since it was followed is not followed now.
  return file.OpenAt(folder->Fd(), NameOfPath(real), real, mode);
}

}  // namespace

int OpenEngineFile(PlatformFile& file, const std::string& path, std::uint8_t mode, std::string* why) {
  // A file the write in force made is opened only where it still is that file.
  if (IsWorkFileMade(path)) return OpenWorkFileMade(file, path, mode);
  std::unique_ptr<THeldFolder> folder;
  return OpenFromHeldFolder(file, path, mode, !LinksRefusedOnOpen, why, folder);
}

int OpenTableMemberFile(PlatformFile& file, const std::string& path, std::uint8_t mode, const PlatformFile& table,
                        const std::string& tableName, std::string& why) {
  if (IsWorkFileMade(path)) return OpenWorkFileMade(file, path, mode);
  std::unique_ptr<THeldFolder> folder;
  if (const int rc = OpenFromHeldFolder(file, path, mode, !LinksRefusedOnOpen, &why, folder); rc != ioOk) return rc;
  // The file opened is judged, whatever stands at its name by now.
  struct stat st {};
  struct stat ts {};
  // When the table is not open, or either fstat fails, the open is accepted as it is.
  if (table.Handle() < 0 || ::fstat(file.Handle(), &st) != 0 || ::fstat(table.Handle(), &ts) != 0) return ioOk;
  const unsigned owner = static_cast<unsigned>(st.st_uid);
  const unsigned tableOwner = static_cast<unsigned>(ts.st_uid);
  // The user's or the table owner's file is the table's wherever it lies:
  // the folder, where the name's links led, is looked at only for a third
  // user's.
  if (!AnothersFileIn(true, owner, tableOwner)) return ioOk;
  // Refusal needs both checks. The file is then closed so the caller never gets a handle to it.
  if (!AnothersFileAtMemberName(folder->Fd(), owner, tableOwner)) return ioOk;
  why = ForeignFileWords(file.Path(), owner, tableName, "the table's", TeamUnshownWords(folder->Fd(), owner));
  file.Close();
  return ioAccessDenied;
}

// Links are followed, the folder held, and then either a new file is created or the existing one
// is replaced by a file made beside it and renamed over it, all relative to the held folder.
int MakeEngineFile(PlatformFile& file, const std::string& path, std::uint8_t mode, std::string& why,
                   const std::string& table, unsigned newMode) {
  file.Close();
  std::string real;
  TRefusedLink refused;
  if (const int err = FollowLinks(path, real, &refused)) {
    // why explains a refused link, a link leading nowhere, or otherwise gives the system's text
    // for the error.
    why = err == EACCES && !refused.path.empty() ? RefusedLinkText(refused)
          : err == ENOENT                       ? LinkLeadingNowhereText(path)
                                                : std::strerror(err);
    return IoCodeFromErrno(err);
  }
  // Every look and change is made from the folder held, reached as a chosen
  // path is walked.
  const THeldFolder folder(FolderOfPath(real));
  if (folder.Fd() < 0) return EngineFolderRefusal(folder, &why);
  const std::string name = NameOfPath(real);
  FileIdentity seen;
  TFileOwnership like = FileOwnershipAt(folder.Fd(), name, &seen);
  const auto failed = [&](int err) {
    why = std::strerror(err);
    return IoCodeFromErrno(err);
  };
  if (!seen.exists) {
    // A missing file is created directly with newMode and no ownership to copy, then adopted by
    // file.
    const int fd = CreateNewFileAt(folder.Fd(), name, real, TFileOwnership{}, newMode);
    if (fd < 0) return failed(errno);
    return file.Adopt(TNewFile(path, fd), mode);
  }
  // A folder, a pipe, or a link put at the name since its links were
  // followed: nothing of it is opened, emptied or replaced.
  if (!like.known) {
    why = "what stands there is no file of the user's";
    return ioAccessDenied;
  }
  // The old file is held while it is replaced, as an emptying open would
  // hold it: a table another program has open is not replaced under it.
  PlatformFile old;
  // Any failure to open the old file is returned unchanged, and nothing has been created yet.
  if (const int rc = old.OpenAt(folder.Fd(), name, real, mode); rc != ioOk) return rc;
  // Another user's file at the name, in a folder others may write, is none
  // of the user's: it is neither replaced nor gives the new file anything.
  // A new table has no owner whose file could be its own; a memo file
  // made with its table, only the table owner's.
  if (like.uid != static_cast<unsigned>(::geteuid())) {
    // With no table name, or an owner that cannot be read, the check gets kNoFileOwner as the
    // table owner.
    const TFileOwnership main = table.empty() ? TFileOwnership{} : FileOwnershipOf(table);
    if (AnothersFileAtASetsName(folder.Fd(), like.uid, main.known ? main.uid : kNoFileOwner)) {
      why = AnothersFileAtMemberNameWords(like.uid, FolderOfPath(real));
      return ioAccessDenied;
    }
  }
  const std::string temp = TempNameBeside(real);
  const std::string leaf = NameOfPath(temp);
  // The file beside is created with the old file's ownership, like, which is passed to
  // CreateNewFileAt.
  const int fd = CreateNewFileAt(folder.Fd(), leaf, temp, like);
  if (fd < 0) return failed(errno);
  TNewFile made(path, fd);
  const FileIdentity madeFile = FileIdentityOfDescriptor(fd);
  // The rename and its cleanup are checked against madeFile, the identity of the file just made.
  // errno is saved before the removal, which can overwrite it.
  if (RenameAtChecked(folder.Fd(), leaf, name, real, &madeFile) != 0) {
    const int err = errno;
    RemoveAtChecked(folder.Fd(), leaf, temp, &madeFile);
    return failed(err);
  }
  // The old file is held until the rename has put the new one at its name.
  old.Close();
  return file.Adopt(std::move(made), mode);
}

TIndexHooks IndexHooks;
TParserHooks ParserHooks;

// Resets both tables to value-initialised defaults. EngineStart calls it.
void ClearHookTables() {
  IndexHooks = TIndexHooks{};
  ParserHooks = TParserHooks{};
}

void TSemaphoreBracket::Take(const std::function<void(bool on)>& take) {
  take_ = take;
  // Records how many exceptions were unwinding at take time, so GiveBack can tell whether it runs
  // during an unwinding that began later.
  raisingWhenMade_ = std::uncaught_exceptions();
  try {
    take_(true);
  } catch (...) {
    // a take that failed is still counted: its give-back balances it
    CloseKeepingTheError();
    throw;
  }
}

void TSemaphoreBracket::GiveBack() {
  // Runs during an unwinding begun after Take: the give-back must not replace or throw over the
  // error in flight. Otherwise the bracket closes normally.
  if (std::uncaught_exceptions() > raisingWhenMade_) CloseKeepingTheError();
  else Close();
}

void TSemaphoreBracket::GiveBackNow() {
  // open_ is cleared before the call, so if take_(false) throws, CloseKeepingTheError sees the
  // bracket closed and does not give back a second time.
  open_ = false;
  take_(false);
}

// The error being raised is the one the caller meets: a failure to give the
// semaphore back neither raises over it nor replaces it in the error state.
void TSemaphoreBracket::CloseKeepingTheError() noexcept {
  if (!open_) return;
  open_ = false;
  // Turning AutoErrorCheck off keeps a SetError inside the give-back from reaching CheckError,
  // which could halt or throw during unwinding.
  const bool check = SetErrorCheck(false);
  const std::uint16_t code = ErrorCode;
  const std::uint16_t pending = PendingErrorCode;
  std::string detail = std::move(ErrorDetail);
  try {
    // Any exception from the give-back is swallowed, and the saved error state is put back
    // afterwards.
    take_(false);
  } catch (...) {
  }
  ErrorDetail = std::move(detail);
  ErrorCode = code;
  PendingErrorCode = pending;
  SetErrorCheck(check);
}

// Resets every setting to the same defaults as the static initialisers. DateFormat, DecimalChar
// and YearBase are recomputed from the current regional settings and clock, with DecimalChar after
// DateFormat because it depends on it.
void EngineStart() {
  ErrorCode = 0;
  ErrorDetail.clear();
  PendingErrorCode = 0;
  AutoErrorCheck = true;
  RaiseMode = false;
  HaltInProgress = false;
  ErrorHook = nullptr;
  FileModeOverride = NoFileModeOverride;
  RecCountRepair = false;
  AnsiTables = false;
  CenturyOn = false;
  IndexLinked = false;
  LinksRefusedOnOpen = false;

  ClearHookTables();
  DateFormat = dateFormatOfLanguage();
  DecimalChar = decimalCharOfFormat(DateFormat);
  CurrentArea = 1;
  YearBase = yearBaseNow();
  PlatformFileMode = 18;
}

// The size is at most 65535 bytes. On failure ::operator new throws std::bad_alloc rather than
// returning null.
void EngineGetMem(void*& p, std::uint16_t size) { p = ::operator new(size); }

void EngineFreeMem(void*& p, std::uint16_t /*size*/) {
  // Freeing null is reported as error 9 through SetError, which may halt or throw according to the
  // error settings.
  if (p == nullptr) {
    SetError(9, "Attempt to free NIL pointer [FreeMem()]");
    return;
  }
  ::operator delete(p);
  // p is set to null, so a second free through the same pointer is reported as an error.
  p = nullptr;
}

// ---------------------------------------------------------------- text helpers

namespace {

// Any byte below 33 counts as blank: space, tab, CR, LF, NUL and the other control characters.
// Bytes from 128 up are not blank, thanks to the unsigned cast.
bool isBlank(char c) { return static_cast<unsigned char>(c) < 33; }

}  // namespace

std::string RTrimStr(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && isBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string LTrimStr(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

// For example, "  ab\t" becomes "ab".
std::string AllTrim(std::string_view s) { return LTrimStr(RTrimStr(s)); }

std::string UpperStr(std::string_view s) { return AnsiUpper(s); }

char UpperChar(char c) { return static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c))); }

char LowerChar(char c) { return static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c))); }

bool StartsWithLetter(std::string_view s) { return !s.empty() && AnsiIsAlpha(static_cast<unsigned char>(s[0])); }

std::string ToOem(std::string_view s) { return AnsiToOem(s); }

std::string ToAnsi(std::string_view s) { return OemToAnsi(s); }

// ---------------------------------------------------------------- path helpers

namespace {

std::size_t fileNameStart(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? 0 : sep + 1;
}

}  // namespace

// The folder keeps its trailing separator, and only the last dot starts the extension.
// "a/b.tar.gz" gives "a/", "b.tar" and ".gz", while ".cfg" gives an empty base name and the
// extension ".cfg".
SplitPathResult SplitPath(std::string_view path) {
  SplitPathResult r;
  const std::size_t start = fileNameStart(path);
  r.folder = std::string(path.substr(0, start));
  const std::string_view name = path.substr(start);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) {
    r.baseName = std::string(name);
  } else {
    r.baseName = std::string(name.substr(0, dot));
    r.ext = std::string(name.substr(dot));
  }
  return r;
}

namespace {

std::string dotted(std::string_view ext) {
  // Both "dbf" and ".dbf" become ".dbf". An empty extension gives just ".".
  if (!ext.empty() && ext.front() == '.') return std::string(ext);
  return "." + std::string(ext);
}

}  // namespace

// A path that already has an extension comes back unchanged. Otherwise the base name loses
// trailing blanks, so "data " with "dbf" gives "data.dbf".
std::string DefaultExt(std::string_view path, std::string_view ext) {
  const SplitPathResult parts = SplitPath(path);
  if (!parts.ext.empty()) return std::string(path);
  return parts.folder + RTrimStr(parts.baseName) + dotted(ext);
}

// Only the last extension is replaced: "a.tar.gz" with "bak" gives "a.tar.bak".
std::string ChangeExt(std::string_view path, std::string_view ext) {
  const SplitPathResult parts = SplitPath(path);
  return parts.folder + parts.baseName + dotted(ext);
}

std::string StripExt(std::string_view path) {
  const SplitPathResult parts = SplitPath(path);
  return parts.folder + parts.baseName;
}

std::string FullPath(std::string_view path) {
  if (path.empty()) return {};
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) {
    std::error_code ec;
    // If the working folder cannot be read, the path stays relative.
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) p = cwd / p;
  }
  // A ".." after a link is left to the walk, which reads it as the system does.
  const std::string whole = p.string();
  const std::size_t byName = LengthReadByName(whole);
  if (byName < whole.size())
    return std::filesystem::path(whole.substr(0, byName)).lexically_normal().string() + whole.substr(byName);
  return p.lexically_normal().string();
}

std::string FileNameAndExt(std::string_view path) { return std::string(path.substr(fileNameStart(path))); }

std::string FileBaseName(std::string_view path) {
  std::string base = SplitPath(path).baseName;
  // The base name is cut to MaxBaseNameLength characters. The folder and extension are dropped.
  if (base.size() > MaxBaseNameLength) base.resize(MaxBaseNameLength);
  return base;
}
