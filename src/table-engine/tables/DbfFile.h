#pragma once
// The dBASE table file layer under a work area: opening a .dbf and checking
// its header, reading and writing single records by number, the deleted flag,
// the OEM/ANSI conversion of record text, and the header rewrite on close.
//
// Layout of a table: a 32-byte prolog (version, date of the last update,
// record count, header size, record size, ...), for dBASE 7 36 more bytes,
// then field descriptors of 32 bytes (48 for dBASE 7) ended by 0x0D, then the
// records from the header size on, each a deleted flag (' ' or '*') followed
// by the fields as text; optionally one end-of-file byte 0x1A. dBASE II has
// its own 521-byte header with 16-byte descriptors.
//
// Routines report failures through the engine's error state (EngineState.h) and
// return nothing; with automatic checking off the caller tests ErrorCode.
// A few steps run under automatic input/output checking and throw
// EInOutError when the operating system refuses them: the file size query
// and the header reads at open, the seek and write of the header rewrite.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileOwnership.h"
#include "PlatformFile.h"

// One field of a table: the descriptor as the engine keeps it. Also the input
// of table creation.
struct TFieldRecord {
  std::string Name;            // up to 10 characters, upper case
  char Type = 'C';             // one of C, D, F, L, M, N
  std::uint8_t Length = 0;     // bytes in the record
  std::uint8_t Decimals = 0;   // decimal places
  std::uint16_t Offset = 0;    // position in the record; 1 for the first field
};

// A record filter: transforms the record text after the deleted flag in place.
using TRecordFilter = std::function<void(char* text, std::size_t length)>;

// States of an open table file.
enum : std::uint8_t {
  dbfClosed = 0,     // no file
  dbfOpen = 1,       // open and unchanged
  dbfChanged = 2,    // records or flags were rewritten
  dbfAppended = 3,   // records were appended
};

inline constexpr std::size_t DbfPrologSize = 32;
inline constexpr std::size_t Dbf7ExtraSize = 36;   // language driver name and reserved bytes
inline constexpr std::uint16_t Dbf2HeaderSize = 521;
inline constexpr char DbfEofByte = 0x1A;
inline constexpr std::uint8_t DbfFieldTerminator = 0x0D;

// Byte-range locks of shared tables lie from this offset on, beyond any data,
// so they never block reads. The append lock is the byte after the first.
inline constexpr std::uint64_t DbfLockBase = 0x40000000;
inline constexpr std::uint64_t DbfAppendLockOffset = DbfLockBase + 1;

// Record transfers of a table that no other program may change (held
// exclusively): records are read through a cache of blocks of whole records
// and appended through a write buffer that goes to the file in blocks. A
// shared table uses neither: each record is one transfer, so what other
// programs write shows at once.
//
// Every write of the table passes WriteDbfBytes, which keeps the cached
// blocks in step; the buffer reaches the file before anything else is
// written, before the header, before a truncation, a reopen or a close, and
// whenever it is full. Whatever reads the file of an exclusive table outside
// the record routines reads it through ReadDbfBytes and DbfFileSize, which see
// the buffered bytes.
struct TDbfBlockCache {
  struct TBlock {
    std::unique_ptr<char[]> Bytes;  // null: not held
    std::size_t Filled = 0;         // bytes read from the file
  };
  std::vector<TBlock> Blocks;      // by block number (records PerBlock at a time)
  std::deque<std::size_t> Order;   // the blocks held, oldest first: the first to give way
  std::size_t PerBlock = 0;        // records in a block; 0 until first used
  std::size_t HeldBytes = 0;       // bytes of the blocks held
  std::int32_t LastRead = 0;   // the record read last, to tell a walk from jumps
  // On a table larger than the cache, the record a jump (a read outside the
  // blocks held) read last, as stored: a replace reads the record it stands
  // on back for its old keys, and a second transfer would give the same bytes.
  std::string Jump;
  std::uint64_t JumpStart = 0;
  bool JumpHeld = false;
  // Bytes written but not yet in the file: one run from PendingStart, which
  // starts at or past the end of the records in the file (appends, the end
  // byte) and takes in later writes that fall inside or right after it.
  std::string Pending;
  std::uint64_t PendingStart = 0;

  std::uint64_t PendingEnd() const { return PendingStart + Pending.size(); }
  // Forgets what was read (never the buffered writes).
  void DropReads() {
    Blocks.clear();
    Order.clear();
    HeldBytes = 0;
    LastRead = 0;
    JumpHeld = false;
  }
};

// The per-table file state that a work area holds for its table.
struct TDbfFileState {
  std::string FileName;                              // as opened, default extension added
  std::array<std::uint8_t, DbfPrologSize> Header{};  // the prolog as read (dBASE II: first 8 bytes)
  bool HasMemo = false;                              // bit 7 of the version byte
  std::uint16_t HeaderSize = 0;                      // file offset of the first record
  std::uint16_t RecordSize = 0;                      // deleted flag included
  std::uint8_t NumFields = 0;                        // 1 to 255 while open
  std::vector<TFieldRecord> Fields;                  // NumFields entries
  std::string LastUpdate;                            // YYYYMMDD from the header
  std::string Record;                                // the record image, RecordSize bytes, ANSI text
  std::int32_t RecordCount = 0;
  std::int32_t RecordNumber = 0;                     // number of the record in the buffer; 0 none
  bool Eof = false;
  bool Bof = false;
  std::uint8_t State = dbfClosed;
  bool OemText = false;                              // text stored in the OEM code page
  TRecordFilter WriteFilter;                         // applied before a record is written
  TRecordFilter ReadFilter;                          // applied after a record is read
  PlatformFile File;                                 // the open table file
  TDbfBlockCache Cache;                              // block reads and buffered writes (exclusive opens)
  std::string Scratch;                               // a record read before it replaces the image

  std::uint8_t Version() const { return Header[0]; }
  bool IsDbase2() const { return Header[0] == 0x02; }
  bool IsDbase7() const { return Header[0] == 0x04 || Header[0] == 0x8C; }
};

// Opens the table named by FileName and loads its header. On success State is
// 1 and the file stays open; on failure the file is closed, the record buffer
// and field table are released and the error is reported.
void OpenDbf(TDbfFileState& area);
// Reads record n into the record buffer and makes it current.
void GetDbfRecord(TDbfFileState& area, std::int32_t n);
// GetDbfRecord without the report: 0, or the code it would report (212 out
// of range, 213 cut short by the end of the file, an I/O code).
std::uint16_t ReadDbfRecord(TDbfFileState& area, std::int32_t n);
// Writes the record buffer as record n; n beyond the last record appends one.
void PutDbfRecord(TDbfFileState& area, std::int32_t n);
void AppendDbfRecord(TDbfFileState& area);
// Writes only the deleted flag (first byte of the buffer) to record n.
void PutDeleteFlag(TDbfFileState& area, std::int32_t n);
// Rewrites the header of a changed table, ends an appended one with 0x1A,
// closes the file and releases the buffers. On a table that others may
// write (a shared open) the record count is taken from the file size first,
// and the end byte is written only under the append lock and only at the
// true end of the file, so it never lands on a record another program
// appended meanwhile; without the lock it is left to the program appending.
void CloseDbf(TDbfFileState& area);
// Whether other programs may write the table while it is open (a shared
// open): then its records are never read ahead and its count follows the file.
bool DbfSharedFile(const TDbfFileState& area);
// Writes n raw bytes at a file offset of the table, keeping the cached
// blocks in step; on an exclusive table a write at or past the end of the
// records is buffered. 0 or the I/O code (of the write, or of the buffer's
// flush before it).
int WriteDbfBytes(TDbfFileState& area, std::uint64_t offset, const void* bytes, std::size_t n);
// Reads up to n bytes at a file offset as the table's own writes left them
// (buffered ones included); got tells how many. 0 or the I/O code.
int ReadDbfBytes(TDbfFileState& area, std::uint64_t offset, void* bytes, std::size_t n, std::size_t& got);
// The file's size as the table's own writes left it. 0 or the I/O code.
int DbfFileSize(const TDbfFileState& area, std::uint64_t& size);
// Puts the buffered writes in the file. 0, or the I/O code of the failed
// write, which is reported as the record write's error (as the write of a
// single record reports it); the records that did not reach the file are
// then no longer counted.
int FlushDbfWrites(TDbfFileState& area);
// Cuts the file at size after the buffered writes went in, and forgets the
// cached blocks. 0 or the I/O code (not reported).
int TruncateDbfFile(TDbfFileState& area, std::uint64_t size);
// Rewrites the header with today's date and the record count.
void WriteDbfHeader(TDbfFileState& area);

enum class TConvertDirection { Write, Read };
// The conversion of every record read or written: the size - 1 bytes after the
// deleted flag, ANSI -> OEM then the filter when writing, the filter then
// OEM -> ANSI when reading. Nothing without OEM text and filter.
void ConvertRecordText(TConvertDirection direction, bool oemText, const TRecordFilter& filter, char* buffer,
                       std::size_t size);

// Asks the system to put the file's buffers on the disk; reports a refusal.
void FlushFile(PlatformFile& file);

bool IsValidDbfVersion(std::uint8_t version);
std::uint32_t SwapLong(std::uint32_t value);
std::uint16_t SwapWord(std::uint16_t value);

// The name OpenDbf opens for a name without extension: ".dbf" when that file
// exists, else ".DBF" when that exists, else ".dbf" (file names are case-
// sensitive here). A name with an extension is returned unchanged.
std::string DbfFileNameWithExt(std::string_view path);

// ---------------------------------------------------------------- table creation

// Creates an empty table from field descriptions, and its memo file (".dbt")
// when a field is memo-like (M, B, G, P). The fields are normalised in place:
// trimmed upper-case names of at most 10 characters, upper-case type letters,
// the fixed lengths of D (8), L (1) and memo fields (10), decimals kept only
// for N and F. The scratch area is cleared, used for the write and left
// closed. Result in ErrorCode (0 on success); a bad field list reports 211
// and writes nothing.
// The header's language byte names the code page the table's text will be
// stored in, so outside readers decode it: oemText (code page 437) or ANSI
// (1252). Without it: the page of tables opened now (AnsiTables).
// How the table and its memo file are made (rule): by default over whatever
// file stands at the name, as always; a write's work table (a new table
// built beside the one it will take the place of, a tool's work file) only
// where nothing stands, never through a link, with the owner, group and
// permissions it is given from before its first byte.
struct TTableFileRule {
  // A work table: what stands at its names is a stopped write's leftover
  // (the writer holds what the table belongs to) or was put there by
  // another, and is taken away first, a link itself, never the file it
  // points to; then the file is made where nothing stands.
  bool WorkFiles = false;
  // The owner, group and bits of the work table (unknown: what the system
  // gives any new file in its folder, GiveNewFileOwnership).
  TFileOwnership Like;
};
// The files a table creation made (device and inode; Memo none for a table
// without memo fields), so that what opens the new table again by its
// names opens it only where they still lead to these files.
struct TMadeTable {
  FileIdentity Table, Memo;
};
void CreateDBF(TDbfFileState& area, std::string_view fileName, std::vector<TFieldRecord>& fields, bool oemText,
               const TTableFileRule& rule = {}, TMadeTable* made = nullptr);
void CreateDBF(TDbfFileState& area, std::string_view fileName, std::vector<TFieldRecord>& fields);
// The dBASE language driver id of the header (byte 29) for a code page:
// 0x01 for code page 437, 0x03 for Windows-1252.
inline constexpr std::uint8_t LanguageDriverOem437 = 0x01;
inline constexpr std::uint8_t LanguageDriverAnsi1252 = 0x03;
inline constexpr std::size_t DbfLanguageByte = 29;
// Creates the 24-byte header of an empty memo file; callerName goes into
// error texts. table: the table it is made with (MakeEngineFile).
void MakeMemoFile(std::string_view memoName, std::uint8_t version, std::uint16_t blockSize,
                  std::string_view callerName, const TTableFileRule& rule = {}, FileIdentity* made = nullptr,
                  const std::string& table = std::string());
// "FPT" for FoxPro tables (0xF5), "DBT" for every other version.
std::string MemoExtension(std::uint8_t version);

// ---------------------------------------------------------------- typed records
// A typed record holds the current record's values in native form: the
// deleted flag (1 byte), then one packed slot per field, in field order.
// Slot of a field: C length + 1 (length byte and characters), D length + 3
// (the date text of the current picture as a short text), N and F 8 (a double
// with decimals; a 64-bit integer without decimals when the field is wider
// than 9, else 4 for a 32-bit integer), L 1, M 4 (memo block number).
// Integer fields wider than this hold values beyond 32 bits (land areas,
// populations of large units), so they get a 64-bit slot.
inline constexpr std::uint8_t TypedWidestInt32Field = 9;
inline std::size_t TypedSlotSize(const TFieldRecord& field) {
  switch (field.Type) {
    case 'C': return std::size_t{field.Length} + 1;
    case 'D': return std::size_t{field.Length} + 3;
    case 'N':
    case 'F': return (field.Decimals > 0 || field.Length > TypedWidestInt32Field) ? 8 : 4;
    case 'L': return 1;
    case 'M': return 4;
    default: return 0;
  }
}
// 1 (the deleted flag) plus the slot sizes of the fields.
std::size_t TypedRecordSize(const TDbfFileState& dbf);
// Record image -> typed record (TypedRecordSize bytes).
void UnpackRecord(const TDbfFileState& dbf, std::uint8_t* typed);
// Field `field` (from 0) of the record image -> its slot.
void UnpackRecordField(const TDbfFileState& dbf, std::size_t field, std::uint8_t* slot);
// Typed record -> record image.
// With keepUnchanged the image must hold the record the typed record was read
// from: dates, numbers and logicals whose slot still reads as their stored
// text keep that text (a rewrite could change a date's century, or turn an
// overflow mark, an out-of-range value or a blank number into 0, or an
// unknown logical into F).
// Fields marked in writtenAsSet are written from the typed record all the same;
// fields marked in writtenBlank are written blank, whatever their slot holds.
void PackRecord(TDbfFileState& dbf, const std::uint8_t* typed, bool keepUnchanged = false,
                const std::vector<bool>* writtenAsSet = nullptr, const std::vector<bool>* writtenBlank = nullptr);
