#pragma once
// The engine's xBase-style record API on global work areas.
//
// A work area is a numbered slot holding one open table with its record
// buffers, alias, locks and per-area index and memo state. One area is current
// at a time (CurrentArea, EngineState.h) and every routine here works on it:
// opening (Use), selecting and closing areas, moving the record pointer,
// appending and changing records, record and append locks, and field access.
//
// Besides the record image (the record exactly as stored, in the table file
// state), each area keeps a typed record: the deleted flag (1 byte), then one
// native slot per field (see TypedSlotSize in DbfFile.h). Callers reach a
// field's slot through FieldAddress.
//
// Routines report failures through the engine's error state (EngineState.h) and
// return their empty results; with automatic checking on (the default) a
// failure halts the program, or raises EQuarzelError in raise mode.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Variant.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

// ---------------------------------------------------------------- work areas

inline constexpr int MaxWorkAreas = 35;     // entries of the table of areas
inline constexpr int SelectableAreas = 33;  // reachable by Select; tables open at once
inline constexpr std::size_t MaxAliasLength = 64;

// Lock states of an area.
enum : std::uint8_t {
  lockNone = 0,
  lockAppend = 2,   // the table is append-locked
  lockRecords = 3,  // one or more record locks are held
};

struct TMemoInfo;      // the memo module's descriptor of an area's memo file
struct TIndexBlock;    // the index module's per-area state
struct TMemoTextFile;  // the memo module's line device over one memo

// The memo module's operations, filled when that module starts; an empty
// slot means memo files are not handled. Every slot acts on the current area.
struct TMemoHooks {
  std::function<bool(TMemoTextFile& file, std::int32_t* block)> AssignMemo;       // 1: true = error
  std::function<void()> PackMemofile;                                              // 2
  std::function<void(const std::string& tableName)> OpenMemofile;                 // 3: name without extension
  std::function<void()> CloseMemofile;                                             // 4
  std::function<std::int32_t(std::uint8_t sourceArea, std::int32_t block)> CopyMemoAppend;     // 5
  std::function<std::int32_t(std::uint8_t sourceArea, std::int32_t block)> CopyMemoSameBlock;  // 6
  std::function<void(const std::string& tableName)> ZapMemofile;                  // 7
  std::function<std::int32_t(const std::string& text)> AddMemo;                   // 8
};
extern TMemoHooks MemoHooks;

// A filter or scope condition: called with the area number, true = accepted.
using TAreaCondition = std::function<bool(std::uint8_t area)>;

struct TWorkArea {
  TDbfFileState Dbf;                          // the table file state
  bool HideDeleted = false;                   // navigation skips deleted records
  std::uint8_t* TypedRec = nullptr;           // the typed record (own or the caller's)
  std::size_t TypedRecSize = 0;
  std::vector<std::size_t> SlotOffsets;       // of each field's slot in the typed record
  bool TypedRecOwned = false;
  std::vector<std::uint8_t> OwnTypedRec;      // its storage when owned
  // A record read is decoded into the typed record field by field, at the
  // first FieldAddress of each after the read: the slot of field i holds
  // the current record's value when DecodedAt[i] == ReadCount, which each
  // read moves on. Where the caller holds the typed record whole (its own
  // buffer given to Use, or FieldAddress(0) asked), every read decodes the
  // whole record, as that caller may read any slot.
  std::uint64_t ReadCount = 0;
  std::vector<std::uint64_t> DecodedAt;
  bool DecodeWhole = false;
  TAreaCondition FilterMethod;
  TExprHandle FilterExpr = nullptr;           // compiled filter; a logical result
  std::string Alias;                          // upper case, at most 64 characters
  TAreaCondition ScopeMethod;                 // the "while" condition
  TExprHandle ScopeExpr = nullptr;
  std::shared_ptr<TMemoInfo> MemoInfo;        // set by the memo module
  std::uint8_t LockState = lockNone;
  std::uint16_t LockCount = 0;
  std::deque<std::int32_t> LockList;          // locked record numbers, newest first
  std::vector<std::uint8_t> SwapBuffer;       // TypedRecSize bytes, used by Replace
  // Fields (by position) that the next Replace writes as the typed record
  // holds them even where that reads as their stored text: the fields a
  // caller set (false over '?', 0 over a blank number, 1.23 over 1.23456 in
  // a field of two decimals). Left to the caller to set and clear.
  std::vector<bool> WrittenAsSet;
  // Fields (by position) that the next Append or Replace writes blank, as
  // other programs store a missing value: the fields a caller cleared, or
  // never gave a new record a value in (the typed record has no blank
  // logical or number, only false and 0). Left to the caller to set and clear.
  std::vector<bool> WrittenBlank;
  bool Exclusive = false;                     // held exclusively: no file locks
  std::shared_ptr<TIndexBlock> IndexBlock;    // set by the index module; closed: its index failed to open
};

// The open mode of shared tables (66: read/write, others may read and write);
// 18 makes every Use exclusive.
extern std::uint16_t DefaultOpenMode;

// Opens a table in the current area: "name [EXCLUSIVE] [ALIAS alias]". The
// keywords are matched in any letter case and only as words of their own; the
// file name keeps its case (".dbf" or ".DBF" is added as the file layer does).
// buffer/size give the caller's typed record (TypedRecordSize bytes); both
// absent lets Use allocate it. An empty command just closes the area.
void Use(const std::string& command, void* buffer = nullptr, std::size_t size = 0);
// Use with record filters that the file layer applies to every record.
void UseFiltered(const std::string& command, void* buffer, std::size_t size, TRecordFilter writeFilter,
                 TRecordFilter readFilter);
// 1..33 make that area current; 0 the lowest free one.
void Select(int area);
std::uint8_t CurrentWorkArea();
void CloseWorkArea();
void CloseAllWorkAreas();
// False when the current area holds a table; else reports 215 and gives true.
bool CheckAreaInUse(std::string_view routine);
std::string AreaFileName();
std::string AreaAlias();
// The area (1..33) whose alias is exactly `alias`; 0 when none.
std::uint8_t AreaOfAlias(std::string_view alias);
// Reopens the current table exclusively or shared; 0 or an I/O code (not reported).
std::uint16_t ReopenTable(bool exclusive);
bool GetMdxFlag();
void SetMdxFlag(bool value);
// The current area's index state slot; null when no table is open.
std::shared_ptr<TIndexBlock>* AreaIndexBlock();
// The record of area n (1..35); null when that entry is empty.
TWorkArea* WorkAreaRecord(int area);
// Closes areas 34 and 35, then all others, and makes area 1 current; an
// EQuarzelError while closing ends it quietly. Runs by itself when the program ends.
void CloseEngine();

// ---------------------------------------------------------------- navigation

void GoTop();
void GoBottom();
void Go(std::int32_t recNo);
void Skip(std::int32_t count);
bool dEOF();
bool dBOF();
std::int32_t RecNo();
std::int32_t RecCount();
// Hides (true) or shows deleted records; returns the previous setting.
bool SetIgnoreDel(bool hide);
bool IsWhileOn();
// Without area check, index, filter or read bracket (for the index module).
void GoToRecordRaw(std::int32_t recNo);
bool IsRecordVisible();
void ScopeTop();
void ScopeBottom();
bool GoIfValid(std::int32_t recNo);
bool LeaveHiddenRecord();

// ---------------------------------------------------------------- record changes

void Append();
void Replace();
void DeleteRec();
void RecallRec();
// Creates an empty table with the current table's fields (replacing a file
// of that name; made by rule, CreateDBF).
void CopyStruTo(const std::string& fileName, const TTableFileRule& rule = {});

// ---------------------------------------------------------------- locking
// Locks are byte ranges far beyond the data (they never block reads), taken
// on the table's own handle with open file description locks, so two areas
// of one process exclude each other as two processes do. Each lock is tried
// once; a lock that cannot be had is not an error.

inline constexpr std::uint64_t LockBase = DbfLockBase;
extern std::uint8_t LockRetryCount;            // further attempts after a failure (0)
extern std::uint8_t LockRetryWait;             // seconds before each further attempt (0)
extern std::function<bool()> LockFailureCallback;  // true = start the attempts again
extern std::uint16_t RecordLockLimit;          // most record locks per area; 0 no limit

bool ALock();
bool RLock();
bool IsLocked(std::int32_t recNo);
// n > 0 that record; -1 the oldest lock; -2 the newest; -3 all.
bool UnlockRec(std::int32_t n);
void Unlock();
// Locks (or unlocks) offset .. offset + length - 1; 0 or the platform's code.
std::uint16_t LockRegion(bool unlock, PlatformFile& file, std::uint64_t offset, std::uint64_t length);
// The index semaphore byte of the current table.
bool LockBaseByte();
void UnlockBaseByte();

// ---------------------------------------------------------------- field access

std::uint8_t FieldCount();
std::string Field(int n);
std::uint8_t FieldNo(std::string_view name);
char FieldType(int n);
std::uint8_t FieldLen(int n);
std::uint8_t FieldDec(int n);
// Address of field n's slot in the typed record, holding the current
// record's value: a field is decoded from the record at its first address
// after a move, so an address is asked again after each move. 0 gives the
// typed record itself, decoded whole; from then on the area decodes every
// record whole as it is read.
std::uint8_t* FieldAddress(int n);
std::uint16_t RecSize();
void ClearRecord();
// Raw field text of any record straight from the file (n = 0: the deleted flag).
void Peek(int n, std::int32_t recNo, std::string& value);
// Writes raw field text straight into the file; nothing else changes.
void Poke(const std::string& value, int n, std::int32_t recNo);
void LoadTypedRecord();
void StoreTypedRecord();

// ---------------------------------------------------------------- for the engine's own units
// The current area's record; null when it holds no table.
TWorkArea* CurrentWorkAreaRecord();
// The current area's record, found once for the whole of a call; null after
// reporting 215 as CheckAreaInUse does.
TWorkArea* AreaInUse(std::string_view routine);
// The index module is linked and the current area has an index open. The
// second form is for a caller holding the current area already.
bool IsOrdered();
bool IsOrdered(const TWorkArea& current);
// The current record is shown: not a deleted one while those are hidden,
// and one the filter takes. The second form as IsOrdered's.
bool IsRecordVisible(TWorkArea& current);
// A shared table's record count from the file size (others may have appended).
void RefreshRecordCount(TWorkArea& area);
// Whether the area counts record n. A number beyond the count the area
// holds may name a record another program appended since (an index key, a
// number another program gave): a shared table's count is taken afresh then.
bool CountsRecord(TWorkArea& area, std::int32_t n);
// Blank record image and typed record, without the area check.
void ClearRecordBuffers(TWorkArea& area);
// The record image holds a record read or written anew: the typed record
// follows it, its deleted flag at once and each field at its first address
// (the whole record where the caller holds it whole).
void TypedRecordFollowsImage(TWorkArea& area);
// The typed record with every field decoded that was not since the last
// read: the whole current record with the caller's changes.
std::uint8_t* DecodedTypedRecord(TWorkArea& area);
// Every slot was set from a whole typed record (one kept aside and put back).
void TypedRecordSetWhole(TWorkArea& area);

// ---------------------------------------------------------------- locate and continue
// A search in physical record order over the stored field text, then past
// hidden records (deleted ones while hidden, the filter). One search for the
// whole engine: a search started in one area and continued in another uses
// that area's field of the same number.

// The first visible record whose field fieldName (its first word) equals
// value, converted to the field's stored form: C and M text, D a date text,
// N and F a number, L a boolean. Without exact a field matches when it begins
// with the value (trailing blanks of the value dropped); noCase compares in
// upper case. A memo field matches when a line of its text contains the
// value. Found: true and the record is current; else false at end of file.
bool Locate(const std::string& fieldName, const Variant& value, bool noCase, bool exact);
// The next visible match after the current record; error 220 without a search.
bool Continue();
// Locate for the dataset components; the record pointer goes back where it
// was unless moveCursor and found. Several names separated by ";" take the
// values in their order, and a record is found when every field matches.
bool LocateFields(const std::string& fieldNames, const std::vector<Variant>& values, bool noCase, bool exact,
                  bool moveCursor);

// ---------------------------------------------------------------- appending from text files
// Both append the lines of a text file to the table of the current area; a
// name without extension gets ".TXT". The file is opened with the engine's
// platform file mode (PlatformFileMode, read/write exclusive at start).

// Called with the typed record of each line before it is appended; the
// record is appended only when it returns true.
using TSdfRecordCallback = std::function<bool(std::uint8_t* typedRecord)>;

// The user's stop of an append, for a caller that offers one (without it an
// append runs to the file's end). Asked is called before each line is
// appended: true ends the append there, the lines before it appended. A stop
// asked of the append's progress window (Esc on it, its close request) ends
// it too. Stopped tells afterwards that the append ended so.
struct TAppendStop {
  std::function<bool()> Asked;
  bool Stopped = false;
};

// Fixed-width lines: each line's first RecSize() - 1 characters land in the
// record as stored (no conversion per field), padded with blanks; carriage
// returns are dropped, an empty line gives a blank record, a longer line is
// cut, a Ctrl-Z ends the file (a line before it on the same line still
// counts), and a last line without line end counts too. The table must be
// held exclusively (else error 5). Errors through the engine's error state.
void AppendFromSDF(const std::string& fileName, const TSdfRecordCallback& recordCallback = nullptr,
                   TAppendStop* stop = nullptr);
// Comma-separated values, optionally in double quotes (a doubled quote inside
// quotes is one quote), one record per non-empty line through Append, each
// value converted to its field's type: C cut to the field, D from YYYYMMDD
// digits or as date text, N and F as numbers, L true for T, Y, t, y; memo
// fields take no value. Missing values leave fields blank; extra values are
// ignored. With showProgress the progress window "Appending..." counts the
// lines. Returns the number of records appended; a file that cannot be opened
// reports its I/O code and gives 0; a refused Append ends the import. Read
// failures raise EInOutError.
std::int32_t AppendFromDelimited(const std::string& fileName, bool showProgress, TAppendStop* stop = nullptr);
// The same from bytes in memory.
void AppendFromSDFBuffer(std::string_view bytes, const TSdfRecordCallback& recordCallback = nullptr,
                         TAppendStop* stop = nullptr);
std::int32_t AppendFromDelimitedBuffer(std::string_view bytes, bool showProgress, TAppendStop* stop = nullptr);
