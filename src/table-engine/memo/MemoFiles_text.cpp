// Memo text: the line array of GetMemo with its word wrap, the line device
// over a memo, storing a text as a memo, writing edited lines back, copying a
// memo between memo files and packing a memo file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Dialogs.h"
#include "FileOwnership.h"
#include "FileSetLock.h"
#include "FileSetWrite.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "memo/MemoFiles_internal.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "base/Utilities.h"

using namespace memo_detail;

namespace {

constexpr char kEndOfData = 3;
constexpr char kSoftReturn = static_cast<char>(0x8D);

struct TLineArray {
  std::vector<std::optional<std::string>> Lines;  // index 1..MemoLineLimit
  std::vector<std::uint8_t> Ends;
  int Count = 1;
};
TLineArray lineArray;

// Makes area the current one for the length of a device call.
class TAreaSwitch {
 public:
  explicit TAreaSwitch(std::uint8_t area) : saved_(CurrentArea) {
    if (area != 0) CurrentArea = area;
  }
  ~TAreaSwitch() { CurrentArea = saved_; }
  TAreaSwitch(const TAreaSwitch&) = delete;
  TAreaSwitch& operator=(const TAreaSwitch&) = delete;

 private:
  std::uint8_t saved_;
};

bool IsMemoField(char type) { return type == 'M' || type == 'B' || type == 'G' || type == 'P'; }

// Splits memo text into lines of at most cap characters: CR and 0x8D end a
// line (an LF right after is swallowed), a full line breaks before its last
// word, a line without a blank is cut.
void SplitLines(std::string_view data, std::size_t cap, int maxLines, TLineArray& out) {
  out.Lines.assign(MemoLineLimit + 1, std::nullopt);
  out.Ends.assign(MemoLineLimit + 1, 0);
  out.Count = 1;
  int index = 1;
  std::string carry;  // characters given back to the input (a wrapped word)
  std::size_t pos = 0;
  const auto next = [&](char& c) {
    if (!carry.empty()) {
      c = carry.front();
      carry.erase(0, 1);
      return true;
    }
    if (pos < data.size()) {
      c = data[pos++];
      return true;
    }
    return false;
  };
  for (;;) {
    std::string line;
    int kind = 0;
    for (;;) {
      char c = 0;
      if (!next(c)) {
        kind = line.empty() ? 3 : 0;
        break;
      }
      if (c == '\r' || c == kSoftReturn) {
        kind = c == '\r' ? 1 : 2;
        if (carry.empty() && pos < data.size() && data[pos] == '\n') ++pos;
        break;
      }
      if (c == '\n') continue;  // a line feed of its own takes no place in a line
      if (line.size() >= cap) {
        const std::size_t blank = line.find_last_of(' ');
        carry.insert(carry.begin(), c);
        if (c != ' ' && blank != std::string::npos && blank + 1 < line.size()) {
          carry.insert(0, line.substr(blank + 1));
          line.resize(blank + 1);
        }
        kind = 0;
        break;
      }
      line += c;
    }
    if (kind == 3) break;
    if (index <= MemoLineLimit) {
      out.Lines[static_cast<std::size_t>(index)] = std::move(line);
      out.Ends[static_cast<std::size_t>(index)] = kind == 1 ? 13 : kind == 2 ? 141 : 0;
    }
    ++index;
    ++out.Count;
    if (maxLines > 0 && out.Count > maxLines) break;
  }
  if (out.Count > 1) --out.Count;
}

[[noreturn]] void DeviceFailure(int code) { throw EInOutError(code); }

// The record's text as the engine sees it (filter and code page applied).
int ReadRecordText(TDbfFileState& d, std::int32_t recNo, std::string& record) {
  record.assign(d.RecordSize, '\0');
  std::size_t got = 0;
  int rc = ReadDbfBytes(d, d.HeaderSize + static_cast<std::uint64_t>(recNo - 1) * d.RecordSize, record.data(),
                        record.size(), got);
  if (rc == ioOk && got != record.size()) rc = ioReadError;
  if (rc == ioOk) ConvertRecordText(TConvertDirection::Read, d.OemText, d.ReadFilter, record.data(), record.size());
  return rc;
}

int WriteRecordText(TDbfFileState& d, std::int32_t recNo, std::string record) {
  ConvertRecordText(TConvertDirection::Write, d.OemText, d.WriteFilter, record.data(), record.size());
  return WriteDbfBytes(d, d.HeaderSize + static_cast<std::uint64_t>(recNo - 1) * d.RecordSize, record.data(),
                       record.size());
}

}  // namespace

// ---------------------------------------------------------------- lines

bool GetMemo(std::int32_t block, int maxLines) {
  FreeMemoLines();
  lineArray.Lines.assign(MemoLineLimit + 1, std::nullopt);
  lineArray.Ends.assign(MemoLineLimit + 1, 0);
  if (block == 0) return true;
  std::string data;
  if (!ReadMemoBytes(block, data, "GetMemo")) return false;
  // The reader's end-of-data byte ends the text as well.
  if (const std::size_t end = data.find(kEndOfData); end != std::string::npos) data.resize(end);
  SplitLines(data, MemoReadLineWidth - 1, maxLines, lineArray);
  return true;
}

int MemoLineCount() { return lineArray.Count; }

std::optional<std::string> MemoLine(int n) {
  if (n < 1 || static_cast<std::size_t>(n) >= lineArray.Lines.size()) return std::nullopt;
  return lineArray.Lines[static_cast<std::size_t>(n)];
}

std::uint8_t MemoLineEnd(int n) {
  if (n < 1 || static_cast<std::size_t>(n) >= lineArray.Ends.size()) return 0;
  return lineArray.Ends[static_cast<std::size_t>(n)];
}

void FreeMemoLines() {
  lineArray.Lines.clear();
  lineArray.Ends.clear();
  lineArray.Count = 1;
}

// ---------------------------------------------------------------- the device

bool AssignMemo(TMemoTextFile& file, std::int32_t* block) {
  if (CheckMemoField("AssignMemo")) return true;
  file = TMemoTextFile{};
  file.Area = CurrentArea;
  file.Block = block;
  return false;
}

namespace {

// The lines GetMemo left, copied into the device, so another memo read while
// the device is open cannot change what it delivers.
void TakeLines(TMemoTextFile& f) {
  f.Lines.clear();
  f.Ends.clear();
  const int count = std::min(lineArray.Count, MemoLineLimit);
  for (int n = 1; n <= count; ++n) {
    const auto& line = lineArray.Lines[static_cast<std::size_t>(n)];
    if (!line) break;
    f.Lines.push_back(*line);
    f.Ends.push_back(lineArray.Ends[static_cast<std::size_t>(n)]);
  }
  FreeMemoLines();
}

void ReadDeviceMemo(TMemoTextFile& f) {
  if (f.Block == nullptr) DeviceFailure(104);
  TAreaSwitch area(f.Area);
  if (!GetMemo(*f.Block, 0)) {
    FreeMemoLines();
    DeviceFailure(100);
  }
  TakeLines(f);
}

void StoreLine(TMemoTextFile& f, std::string line, std::uint8_t end) {
  if (f.Lines.size() >= static_cast<std::size_t>(MemoLineLimit)) DeviceFailure(101);
  line.erase(std::remove(line.begin(), line.end(), kSoftReturn), line.end());
  f.Lines.push_back(std::move(line));
  f.Ends.push_back(end);
}

}  // namespace

void TMemoTextFile::Reset() {
  ReadDeviceMemo(*this);
  Next = 0;
  Assembly.clear();
  Mode = TMode::Input;
}

void TMemoTextFile::Rewrite() {
  if (Block == nullptr) DeviceFailure(104);
  Lines.clear();
  Ends.clear();
  Assembly.clear();
  *Block = 0;
  Mode = TMode::Output;
}

void TMemoTextFile::Append() {
  ReadDeviceMemo(*this);
  if (Lines.size() == 1 && Lines[0].empty()) {
    Lines.clear();
    Ends.clear();
  }
  Assembly.clear();
  Mode = TMode::Output;
}

bool TMemoTextFile::Eof() const { return Mode != TMode::Input || Next >= Lines.size(); }

std::string TMemoTextFile::ReadLn() {
  if (Mode != TMode::Input) DeviceFailure(104);
  std::string text;
  while (Next < Lines.size()) {
    text += Lines[Next];
    const std::uint8_t end = Ends[Next];
    ++Next;
    if (end == 13) break;
  }
  return text;
}

void TMemoTextFile::Write(std::string_view text) {
  if (Mode != TMode::Output) DeviceFailure(104);
  bool afterCr = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      const std::uint8_t end = !Assembly.empty() && Assembly.back() == kSoftReturn ? 141 : 13;
      StoreLine(*this, std::move(Assembly), end);
      Assembly.clear();
      afterCr = c == '\r';
      continue;
    }
    afterCr = false;
    if (Assembly.size() >= MemoReadLineWidth) {
      StoreLine(*this, std::move(Assembly), 0);
      Assembly.clear();
    }
    Assembly += c;
  }
}

void TMemoTextFile::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TMemoTextFile::Close() {
  const TMode mode = Mode;
  Mode = TMode::Closed;
  if (mode == TMode::Output && Block != nullptr) {
    TAreaSwitch area(Area);
    const bool empty = Lines.empty() && Assembly.empty();
    const std::int32_t block = EditMemo(*Block, Lines, Ends, Assembly);
    Lines.clear();
    Ends.clear();
    Assembly.clear();
    if (block == 0 && !empty) DeviceFailure(101);
    *Block = block;
    return;
  }
  Lines.clear();
  Ends.clear();
  Assembly.clear();
}

std::optional<std::string> MemoText(std::uint8_t area, std::int32_t block) {
  if (AreaWithMemo(area) == nullptr) return std::nullopt;
  TAreaSwitch current(area);
  TMemoTextFile f;
  std::int32_t b = block;
  if (AssignMemo(f, &b)) return std::nullopt;
  try {
    f.Reset();
  } catch (const EInOutError&) {
    return std::nullopt;
  }
  std::string text;
  while (!f.Eof()) {
    if (!text.empty()) text += "\r\n";
    text += f.ReadLn();
  }
  f.Close();
  return text;
}

// ---------------------------------------------------------------- writing

std::int32_t AddMemo(const std::string& text) {
  const std::string data = RTrimStr(text);
  if (data.empty()) return 0;
  return StoreMemoBytes(data, 0, "AddMemo");
}

std::int32_t EditMemo(std::int32_t block, const std::vector<std::string>& lines,
                      const std::vector<std::uint8_t>& ends, const std::string& rest) {
  std::string data;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    data += lines[i];
    const std::uint8_t end = i < ends.size() ? ends[i] : 0;
    if (end == 13 || end == 141) {
      data += static_cast<char>(end);
      data += '\n';
    }
  }
  data += rest;
  if (data.empty()) return 0;
  if (CheckMemoField("EditMemo/CloseMemo")) return 0;
  TMemoInfo& mi = *CurrentMemoInfo();
  if (static_cast<std::int64_t>(data.size() / 1024) >= DiskFreeKB(SplitPath(mi.FileName).folder)) {
    SetError(1004, mi.FileName + " [EditMemo/CloseMemo]");
    return 0;
  }
  return StoreMemoBytes(data, block, "EditMemo/CloseMemo");
}

std::int32_t CopyMemo(std::uint8_t sourceArea, std::int32_t block, bool sameBlock) {
  ErrorCode = 0;
  if (block == 0) return 0;
  if (CheckMemoField("CopyMemo")) return 0;
  TWorkArea& target = *CurrentWorkAreaRecord();
  TMemoInfo& mi = *target.MemoInfo;
  const std::string where = " [AppendFrom/CopyTo]";
  TWorkArea* source = AreaWithMemo(sourceArea);
  if (source == nullptr) {
    SetError(1019, "Source area " + std::to_string(sourceArea) + " No Memo Field [CopyMemo]");
    return 0;
  }
  std::string data;
  TMemoForm form;
  if (!ReadMemoFrom(*source->MemoInfo, source->Dbf.ReadFilter, block, data, form, where)) return 0;
  TMemoForm targetForm;
  if (mi.MemoType == memoDbase3) {
    // dBASE III text ends at a zero byte; a zero followed by more is content
    // that form cannot hold, and is refused rather than cut.
    const std::size_t zero = data.find('\0');
    if (zero != std::string::npos) {
      if (data.find_first_not_of('\0', zero) != std::string::npos) {
        SetError(1005, mi.FileName + ": a dBASE III memo cannot hold binary data" + where);
        return 0;
      }
      data.resize(zero);
    }
    targetForm.Headered = false;
  } else if (mi.MemoType == memoFoxPro && source->MemoInfo->MemoType == memoFoxPro) {
    targetForm.FoxType = form.FoxType;
  }
  if (!targetForm.Headered && data.find(DbfEofByte) != std::string::npos) {
    SetError(1005, mi.FileName + ": a dBASE III memo cannot hold the byte 1A (hex)" + where);
    return 0;
  }
  const std::int64_t end = LockMemoPadAndSeekEOF("CopyMemo()");
  if (end == 0) return 0;
  const std::int64_t targetBlock = sameBlock ? (block < 0 ? -std::int64_t{block} : std::int64_t{block}) : end / mi.BlockSize;
  if (targetBlock < FirstDataBlock(mi)) {
    MemoError(1003, mi.FileName + where);
    return 0;
  }
  if (!PutMemoAt(mi, target.Dbf.WriteFilter, targetBlock, data, targetForm, where)) return 0;
  UpdateMemoHeader();
  FlushFile(mi.File);
  if (ErrorCode != 0) return 0;
  return static_cast<std::int32_t>(targetBlock);
}

// ---------------------------------------------------------------- pack

namespace {

struct TFieldChange {
  std::int32_t Record = 0;
  std::size_t Field = 0;  // index into the table's fields
  std::string OldText, NewText;
};

// Writes the memo numbers of changes (their new or old texts) into the records.
int ApplyChanges(TDbfFileState& d, const std::vector<TFieldChange>& changes, std::size_t count, bool restore) {
  for (std::size_t i = 0; i < count; ++i) {
    const TFieldChange& c = changes[i];
    std::string record;
    int rc = ReadRecordText(d, c.Record, record);
    if (rc == ioOk) {
      const TFieldRecord& f = d.Fields[c.Field];
      record.replace(f.Offset, f.Length, restore ? c.OldText : c.NewText);
      rc = WriteRecordText(d, c.Record, record);
    }
    if (rc != ioOk) return rc;
  }
  return ioOk;
}

// The record in the buffers follows its new memo numbers (or, restored,
// its old ones).
void FollowChanges(TWorkArea& a, const std::vector<TFieldChange>& changes, bool restore = false) {
  TDbfFileState& d = a.Dbf;
  for (const TFieldChange& c : changes) {
    if (c.Record != d.RecordNumber || d.Record.size() != d.RecordSize) continue;
    const TFieldRecord& f = d.Fields[c.Field];
    const std::string& text = restore ? c.OldText : c.NewText;
    d.Record.replace(f.Offset, f.Length, text);
    const std::int32_t value = static_cast<std::int32_t>(TextToInt(AllTrim(text)));
    if (f.Type == 'M' && a.TypedRec != nullptr && c.Field < a.SlotOffsets.size()) {
      std::memcpy(a.TypedRec + a.SlotOffsets[c.Field], &value, sizeof value);
    }
  }
}

// A pack replaces two files that belong together: the memo file, written
// whole beside the old one under "<memo>~packed.<suffix>", and the memo
// numbers in the table, changed in place. The journal
// ("<memo>~pack.<suffix>", written whole or not at all) lists the table's
// changes, each number's new and old text, before the first of them is
// made, with the identity (device and inode) and the name of the packed
// file the pack made and the identity of the memo file it replaces; it
// goes once the packed file has its name. A pack stopped in between is
// finished from it when the table is opened next, where both names still
// lead to those files; where the packed file cannot be shown to be the one
// made, the table's old numbers go back: never a mix of the two. It names
// its own file and its folder too, as made: in a folder others may write,
// where anyone's file may have been moved in from elsewhere, only a
// journal that names them so is obeyed.
constexpr const char* kPackJournalHeader = "memo pack 4";
// Earlier builds' journals: naming neither itself nor its folder; before
// them with the packed file at the fixed name "<memo>~tmp"; with the
// identities, and before them the new numbers alone.
constexpr const char* kPackJournalHeaderWithoutItself = "memo pack 3";
constexpr const char* kPackJournalHeaderWithoutName = "memo pack 2";
constexpr const char* kPackJournalHeaderWithoutIdentities = "memo pack 1";

// The memo file a pack replaces: the one its name's links lead to, where
// the packed file is written and the link stays.
std::string PackedMemoPath(const std::string& memoName) {
  std::string real;
  return FollowLinks(memoName, real) == 0 ? real : memoName;
}

// Whether name is base with a suffix of its own, as a pack names its work
// files: "notes.dbt~packed.0123456789abcdef" for "notes.dbt~packed".
bool IsSuffixedName(const std::string& name, const std::string& base) {
  return name.size() > base.size() + 1 && name.starts_with(base) && name[base.size()] == '.' &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, name.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

FileIdentity IdentityOfStat(const struct stat& st) {
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string HexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

bool BytesOfHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

std::string FormatPackJournal(const std::vector<TFieldChange>& changes, const FileIdentity& packed,
                              const std::string& packedName, const FileIdentity& memo, const FileIdentity& itself,
                              const FileIdentity& folder) {
  const auto identity = [](const FileIdentity& id) {
    return std::to_string(id.device) + "\t" + std::to_string(id.inode);
  };
  std::string text = std::string(kPackJournalHeader) + "\n";
  text += "packed\t" + identity(packed) + "\t" + packedName + "\n";
  text += "memo\t" + identity(memo) + "\n";
  text += "journal\t" + identity(itself) + "\n";
  text += "folder\t" + identity(folder) + "\n";
  for (const TFieldChange& c : changes)
    text += std::to_string(c.Record) + "\t" + std::to_string(c.Field) + "\t" + c.NewText + "\t" + HexOf(c.OldText) +
            "\n";
  return text + "end\n";
}

// What a journal says: whole (ended as written) or not, and, from later
// builds, the files it names by identity and each change's old text, and
// the packed file's name (an earlier build's is at the fixed one; none
// where the journal gives one that no pack gives its packed file).
struct TPackJournal {
  bool Whole = false;
  bool Identities = false;
  FileIdentity Packed, Memo;
  // The journal's own file and its folder, as the pack that made it
  // recorded them (none in an earlier build's).
  FileIdentity Itself, Folder;
  std::string PackedName;
  std::vector<TFieldChange> Changes;
};

// "label <device> <inode>".
bool ParseIdentityLine(const std::string& l, const std::string& label, FileIdentity& id) {
  if (l.rfind(label + "\t", 0) != 0) return false;
  const std::size_t tab = l.find('\t', label.size() + 1);
  if (tab == std::string::npos) return false;
  const auto number = [&](std::size_t from, std::size_t to, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(l.data() + from, l.data() + to, out);
    return to > from && ec == std::errc() && end == l.data() + to;
  };
  id.exists = true;
  return number(label.size() + 1, tab, id.device) && number(tab + 1, l.size(), id.inode);
}

// Not whole where cut short or where it names what the table lacks. The
// names a pack gives its packed file: fixedTemp ("<memo>~tmp"), and
// packedBase ("<memo>~packed") with a suffix of its own.
TPackJournal ParsePackJournal(const std::string& text, const TDbfFileState& d, const std::string& fixedTemp,
                              const std::string& packedBase) {
  TPackJournal j;
  j.PackedName = fixedTemp;
  std::size_t pos = 0;
  const auto line = [&](std::string& out) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;
    out = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string l;
  if (!line(l)) return j;
  if (l == kPackJournalHeader || l == kPackJournalHeaderWithoutItself || l == kPackJournalHeaderWithoutName) {
    const bool itself = l == kPackJournalHeader;
    const bool named = itself || l == kPackJournalHeaderWithoutItself;
    j.Identities = true;
    if (!line(l)) return j;
    if (named) {
      const std::size_t tab = l.rfind('\t');
      if (tab == std::string::npos) return j;
      j.PackedName = l.substr(tab + 1);
      l.resize(tab);
      if (j.PackedName != fixedTemp && !IsSuffixedName(j.PackedName, packedBase)) j.PackedName.clear();
    }
    if (!ParseIdentityLine(l, "packed", j.Packed) || !line(l) || !ParseIdentityLine(l, "memo", j.Memo)) return j;
    if (itself && (!line(l) || !ParseIdentityLine(l, "journal", j.Itself) || !line(l) ||
                   !ParseIdentityLine(l, "folder", j.Folder)))
      return j;
  } else if (l != kPackJournalHeaderWithoutIdentities) {
    return j;
  }
  while (line(l)) {
    if (l == "end") {
      j.Whole = pos == text.size();
      if (!j.Whole) j.Changes.clear();
      return j;
    }
    const std::size_t t1 = l.find('\t');
    const std::size_t t2 = t1 == std::string::npos ? std::string::npos : l.find('\t', t1 + 1);
    const std::size_t t3 = t2 == std::string::npos || !j.Identities ? std::string::npos : l.find('\t', t2 + 1);
    if (t2 == std::string::npos || (j.Identities && t3 == std::string::npos)) break;
    TFieldChange c;
    const std::string rec = l.substr(0, t1);
    const std::string field = l.substr(t1 + 1, t2 - t1 - 1);
    if (rec.empty() || field.empty() || rec.find_first_not_of("0123456789") != std::string::npos ||
        field.find_first_not_of("0123456789") != std::string::npos || rec.size() > 9 || field.size() > 5)
      break;
    c.Record = static_cast<std::int32_t>(std::stol(rec));
    c.Field = static_cast<std::size_t>(std::stoul(field));
    c.NewText = j.Identities ? l.substr(t2 + 1, t3 - t2 - 1) : l.substr(t2 + 1);
    if (j.Identities && !BytesOfHex(l.substr(t3 + 1), c.OldText)) break;
    if (c.Record < 1 || c.Record > d.RecordCount || c.Field >= d.NumFields ||
        c.NewText.size() != d.Fields[c.Field].Length || !IsMemoField(d.Fields[c.Field].Type) ||
        (j.Identities && c.OldText.size() != d.Fields[c.Field].Length))
      break;
    j.Changes.push_back(std::move(c));
  }
  j.Changes.clear();
  return j;
}

// What stands at a pack's work file name. A pack makes plain files only:
// anything else there (a link another user put at the name, a folder) is
// never opened, nor taken for a pack's.
enum class TStanding { Nothing, PlainFile, Link, Other };

// A descriptor closed with it.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// The folder of the memo file a pack replaces (where the memo name's links
// lead), opened once: the pack and its recovery look at, make, rename and
// remove the memo file's, the packed file's and the journal's names
// relative to it, no link at a name followed, so a folder renamed or
// swapped for a link meanwhile is never written through.
class TPackFolder {
 public:
  explicit TPackFolder(const std::string& memoName)
      : memo_(PackedMemoPath(memoName)), folder_(FolderOfPath(memo_)), leaf_(NameOfPath(memo_)) {
    // Walked from the first folder down: another user's link on the way,
    // in a folder others may write, leads no pack elsewhere. A folder the
    // user may enter but not list is still one to write in.
    fd_ = OpenFolderNoLink(folder_, &refused_);
    err_ = fd_ < 0 ? errno : 0;
    // Only a folder that can be listed lets a recovery find names with a
    // suffix of their own.
    if (fd_ >= 0) {
      const TDescriptor listed(::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      suffixed_ = listed.Fd() >= 0;
    }
  }
  ~TPackFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  TPackFolder(const TPackFolder&) = delete;
  TPackFolder& operator=(const TPackFolder&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Why the folder could not be opened, in words.
  std::string ErrorText() const { return FolderWalkFailureText(err_, refused_); }
  int Error() const { return err_; }
  const std::string& FolderPath() const { return folder_; }
  const std::string& MemoLeaf() const { return leaf_; }
  // The work files' fixed names, as an earlier build gave them; where the
  // folder can be listed, a pack gives the journal's a suffix of its own,
  // and the packed file PackedBase and a suffix ("<memo>~tmp.<suffix>" is
  // the name a write of the table's set gives the memo file's new file).
  std::string TempLeaf() const { return leaf_ + "~tmp"; }
  std::string JournalLeaf() const { return leaf_ + "~pack"; }
  std::string PackedBase() const { return leaf_ + "~packed"; }
  bool Suffixed() const { return suffixed_; }
  // The path of a name in the folder, for the words and the checkpoint.
  std::string PathOf(const std::string& leaf) const { return folder_ + leaf; }
  // Puts the folder's renames and removals on the disk (a folder the user
  // may not list cannot be flushed, nor can some file systems' folders).
  int Sync() const {
    const int err = SyncDescriptor(fd_);
    return err == EBADF || err == EINVAL ? 0 : err;
  }

 private:
  std::string memo_, folder_, leaf_;
  TRefusedLink refused_;
  int fd_ = -1;
  int err_ = 0;
  bool suffixed_ = false;
};

// What stands at a name of the folder as the system tells it of the name
// itself: opened without following a link or waiting on a pipe (nothing is
// read), and judged on that descriptor.
struct TLook {
  bool exists = false;
  struct stat st {};
  TStanding Standing() const {
    if (!exists) return TStanding::Nothing;
    return S_ISREG(st.st_mode) ? TStanding::PlainFile : S_ISLNK(st.st_mode) ? TStanding::Link : TStanding::Other;
  }
  FileIdentity Identity() const { return exists ? IdentityOfStat(st) : FileIdentity{}; }
  unsigned Owner() const { return static_cast<unsigned>(st.st_uid); }
  bool PlainOneName() const { return exists && S_ISREG(st.st_mode) && st.st_nlink == 1; }
  // A plain file, the one `file` names.
  bool Is(const FileIdentity& file) const { return exists && S_ISREG(st.st_mode) && file.exists && Identity() == file; }
};

TLook LookAt(const TPackFolder& f, const std::string& leaf) {
  TLook look;
  const TDescriptor fd(::openat(f.Fd(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  look.exists = fd.Fd() >= 0 && ::fstat(fd.Fd(), &look.st) == 0;
  return look;
}

// Removes a name of the folder only while it leads to the file `was` (a
// link itself, never what it leads to): what another put there since is
// not the pack's to take away. 0, ESTALE where the name leads elsewhere or
// nowhere (left as it is), or an errno value.
int RemoveAtWhileStill(const TPackFolder& f, const std::string& leaf, const FileIdentity& was) {
  const TLook now = LookAt(f, leaf);
  if (!now.exists || !was.exists || now.Identity() != was) return ESTALE;
  if (const int err = CheckFileChange(TFileChange::Remove, f.PathOf(leaf))) return err;
  return ::unlinkat(f.Fd(), leaf.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

// Renames a name of the folder over another of it, through the checkpoint
// as a Rename of the target: 0 or an errno value.
int RenameAt(const TPackFolder& f, const std::string& from, const std::string& to) {
  if (const int err = CheckFileChange(TFileChange::Rename, f.PathOf(to))) return err;
  return ::renameat(f.Fd(), from.c_str(), f.Fd(), to.c_str()) == 0 ? 0 : errno;
}

// Makes a pack's work file in the folder, as the platform's CreateWorkFile
// makes one at a path: only where nothing stands (no link followed), for
// reading and writing, close-on-exec, with like given before it is handed
// on (else newMode under the umask). What stands at the name under the
// table's hold is taken away (a link itself) and the file made again only
// where a cleanup may remove it (LeftoverRemovable: the user's own, the
// memo file owner's, or a link this user may remove); another user's file
// or link there stays, and left tells whose it is (errno EEXIST). EEXIST
// too where something is put there again each time. The descriptor, or -1
// with errno set.
int CreateAt(const TPackFolder& f, const std::string& leaf, const TFileOwnership& like, unsigned newMode,
             TFileLeftAlone& left, TOwnershipChange* change = nullptr) {
  const std::string path = f.PathOf(leaf);
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (const int err = CheckFileChange(TFileChange::Create, path)) {
      errno = err;
      return -1;
    }
    int fd = -1;
    while ((fd = ::openat(f.Fd(), leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          like.known ? 0600 : static_cast<mode_t>(newMode & 0777))) < 0 &&
           errno == EINTR) {
    }
    if (fd >= 0) {
      const int err = GiveFileOwnership(fd, like, change);
      // A file system that keeps no owners or permissions (vfat) leaves
      // them as they come.
      if (err == 0 || err == EPERM || err == EOPNOTSUPP || err == ENOTSUP) return fd;
      const FileIdentity made = FileIdentityOfDescriptor(fd);
      ::close(fd);
      RemoveAtWhileStill(f, leaf, made);
      errno = err;
      return -1;
    }
    if (errno != EEXIST) return -1;
    const TLook there = LookAt(f, leaf);
    if (!there.exists) continue;
    if (TFileLeftAlone why; !LeftoverRemovable(f.Fd(), f.FolderPath(), leaf, f.PathOf(f.MemoLeaf()), &why)) {
      if (why.path.empty()) continue;  // gone meanwhile
      left = why;
      errno = EEXIST;
      return -1;
    }
    // Only the file judged goes: another put there since is judged again.
    if (const int err = RemoveAtWhileStill(f, leaf, there.Identity()); err != 0 && err != ESTALE) {
      errno = err;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Makes a pack's work file at a name of its own, base (PackedBase or
// JournalLeaf) with a suffix drawn anew each time the name is taken (leaf:
// the name made), so that nothing another user put beside the memo file
// stands in its way, nor is taken away. In a folder that cannot be listed,
// where a recovery would find no such name, at its fixed name (TempLeaf or
// JournalLeaf), as CreateAt makes it. The descriptor, or -1 with errno set.
int CreateWorkAt(const TPackFolder& f, const std::string& fixed, const std::string& base, std::string& leaf,
                 const TFileOwnership& like, unsigned newMode, TFileLeftAlone& left,
                 TOwnershipChange* change = nullptr) {
  if (!f.Suffixed()) {
    leaf = fixed;
    return CreateAt(f, fixed, like, newMode, left, change);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    leaf = base + "." + HexDigits(RandomBits());
    const int fd = CreateNewFileAt(f.Fd(), leaf, f.PathOf(leaf), like, newMode, change);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The longest journal a pack of the table d writes: its heading lines
// (the packed file's name, a work name beside the memo file's, at most a
// name's length) and a line for each memo field of each record, its
// numbers, its new text and its old text in hex, each as long as the
// field. Nothing longer is read as one.
std::size_t LongestPackJournal(const TDbfFileState& d) {
  std::size_t line = 0;
  for (const TFieldRecord& field : d.Fields) {
    if (IsMemoField(field.Type)) line += 9 + 1 + 5 + 1 + 3 * std::size_t{field.Length} + 2;
  }
  return 4096 + static_cast<std::size_t>(std::max<std::int32_t>(d.RecordCount, 0)) * line;
}

// What stands at a pack's work file names, and what of it may be obeyed.
// In a folder others may write, anyone may add names: a journal in the
// pack's own format beside another user's table would have this program
// move a file of the adder's over the user's memo file and renumber the
// table. So a journal is obeyed only where it can only have come from a
// pack entitled to it: a plain file with one name that no one but its
// owner may write (judged on the descriptor it is read from), of the
// program's user, or of a user who could itself have moved the packed file
// over the memo file (UserEntitlementAt) and who may write the table.
// The packed file it names takes the memo file's name only where both
// names still lead to the files the journal names (the packed file, with
// one name, the journal owner's; anyone's for a superuser's pack, which
// gives it the memo file's owner); where the memo file already is the
// packed one the pack is finished in the table alone; where the packed
// file is not the one made, the table's old numbers go back; where the
// memo file is neither, all is left alone. A journal without identities
// (an earlier build's) is obeyed only where it and every file it names
// (the packed file at its fixed name, the memo file, the table) are the
// program user's own plain files with one name. Without a journal naming
// it, a packed file is removed on the journal's terms (a superuser's own
// pack left it with the memo file's owner), but none beside a journal left
// alone that its owner could have written in a pack of the table. A link
// at any of the names is no pack's: the program user's own goes, another's
// stays. What is not obeyed or removed is left alone and told.

// The names of a pack's work files beside the memo file: its journals and
// packed files, at an earlier build's fixed names ("<memo>~pack",
// "<memo>~tmp", looked at even where the folder cannot be listed) and with
// a suffix of their own ("<memo>~pack.<suffix>", "<memo>~packed.<suffix>");
// the fixed name first, the others sorted.
struct TPackNames {
  std::vector<std::string> Journals, Temps;
  bool Empty() const { return Journals.empty() && Temps.empty(); }
};

TPackNames PackNamesIn(const TPackFolder& f) {
  TPackNames n;
  if (!f.IsOpen()) return n;
  if (LookAt(f, f.JournalLeaf()).exists) n.Journals.push_back(f.JournalLeaf());
  if (LookAt(f, f.TempLeaf()).exists) n.Temps.push_back(f.TempLeaf());
  const std::size_t fixed[] = {n.Journals.size(), n.Temps.size()};
  for (const std::string& name : NamesInFolderAt(f.Fd())) {
    if (IsSuffixedName(name, f.JournalLeaf())) n.Journals.push_back(name);
    if (IsSuffixedName(name, f.PackedBase())) n.Temps.push_back(name);
  }
  std::sort(n.Journals.begin() + static_cast<std::ptrdiff_t>(fixed[0]), n.Journals.end());
  std::sort(n.Temps.begin() + static_cast<std::ptrdiff_t>(fixed[1]), n.Temps.end());
  return n;
}

// What every judgement of a pack's leftovers stands on: the memo file as
// it stands now, the table, and who could have made a pack of it.
struct TPackJudge {
  TPackJudge(TWorkArea& area, const TPackFolder& folder, const std::string& memoName)
      : a(area), f(folder), self(static_cast<unsigned>(::geteuid())), memo(folder.PathOf(folder.MemoLeaf())),
        asked("pack of the memo file \"" + memoName + "\"") {
    atMemo = LookAt(f, f.MemoLeaf());
    if (FollowLinks(a.Dbf.FileName, table) != 0) table = a.Dbf.FileName;
  }
  // Whether uid could have made a pack of the table that left the packed
  // file at tempLeaf: could itself have moved it over the memo file, in the
  // folder held (UserEntitlementAt: the program's user, the superuser, or
  // one the system's terms entitle; NotShown where they cannot tell), and
  // may write the table.
  TEntitlement PackOf(unsigned uid, const std::string& tempLeaf) const {
    const TEntitlement e = UserEntitlementAt(uid, f.Fd(), {f.MemoLeaf(), tempLeaf});
    return e == TEntitlement::Entitled && uid != self && !UserMayWriteFile(uid, table) ? TEntitlement::NotEntitled
                                                                                       : e;
  }
  TWorkArea& a;
  const TPackFolder& f;
  unsigned self;
  std::string memo, table, asked;
  TLook atMemo;
};

enum class TFinish { Nothing, Place, Placed, PutBack };

// One journal judged: what of it is obeyed, or why it is left alone.
struct TJournalJudgement {
  std::string Leaf;      // the journal's name
  std::string TempLeaf;  // the packed file's name, where it is put in place
  TLook AtJournal;
  TFinish Finish = TFinish::Nothing;
  std::vector<TFieldChange> Changes;
  FileIdentity Packed, Memo;  // the files the packed file's rename is between
  bool Remove = false;
  FileIdentity Read;  // the journal judged and read
  std::vector<TFileLeftAlone> LeftAlone;
  // Left alone, and its owner could have written it in a pack of the
  // table: the table's numbers may still be those it records.
  bool Blocks = false;
};

TJournalJudgement JudgeJournal(const TPackJudge& c, const std::string& leaf) {
  const TPackFolder& f = c.f;
  TJournalJudgement j;
  j.Leaf = leaf;
  j.AtJournal = LookAt(f, leaf);
  if (!j.AtJournal.exists) return j;
  const auto leave = [&](const std::string& why, bool couldBeAPacks, bool unproven = false) {
    j.LeftAlone.push_back({f.PathOf(leaf), j.AtJournal.Owner(), c.asked, why, unproven});
    j.Blocks = couldBeAPacks;
  };
  if (j.AtJournal.Standing() == TStanding::Link && j.AtJournal.Owner() == c.self) {
    j.Remove = true;
    j.Read = j.AtJournal.Identity();
    return j;
  }
  if (j.AtJournal.Standing() != TStanding::PlainFile) {
    leave(std::string(), false);
    return j;
  }
  const TDescriptor fd(OpenJournalAt(f.Fd(), leaf));
  struct stat st {};
  if (fd.Fd() < 0 || ::fstat(fd.Fd(), &st) != 0) {
    if (errno == ENOENT) {
      j.AtJournal = TLook{};
    } else {
      leave(", and could not be read", c.PackOf(j.AtJournal.Owner(), f.TempLeaf()) == TEntitlement::Entitled);
    }
    return j;
  }
  j.AtJournal.st = st;
  const unsigned owner = static_cast<unsigned>(st.st_uid);
  if (!S_ISREG(st.st_mode)) {
    leave(std::string(), false);
    return j;
  }
  const TEntitlement packs = c.PackOf(owner, f.TempLeaf());
  if (std::string why; !JournalStandsAsAWriteLeavesIt(st, &why)) {
    leave(why, packs == TEntitlement::Entitled);
    return j;
  }
  if (packs != TEntitlement::Entitled) {
    leave(std::string(), false, packs == TEntitlement::NotShown);
    return j;
  }
  RefreshRecordCount(c.a);
  // Read at most once, and only as long as a pack of this table writes one.
  const std::size_t longest = LongestPackJournal(c.a.Dbf);
  if (static_cast<std::size_t>(st.st_size) > longest) {
    leave(", and is longer than any journal a pack of the table writes", false);
    return j;
  }
  std::string text;
  if (!ReadOpenPlainFile(fd.Fd(), st, longest, text)) {
    leave(", and could not be read", true);
    return j;
  }
  TPackJournal read = ParsePackJournal(text, c.a.Dbf, f.TempLeaf(), f.PackedBase());
  j.Read = IdentityOfStat(st);
  j.Remove = true;
  // Cut short: written before the table's first change, it names none.
  if (!read.Whole) return j;
  // In a folder others may write, a file of anyone's may have been moved
  // in from elsewhere (an archive's member unpacked where another user
  // could rename it): a journal there is obeyed only where it names itself
  // and its folder as the pack that made it there recorded them.
  if (!(read.Itself == j.Read && read.Folder == FileIdentityOfDescriptor(f.Fd())) && OthersMayWriteFolderAt(f.Fd())) {
    j.Remove = false;
    leave(", and stands in a folder others may write without naming itself and that folder as the pack that made it "
          "there records them",
          true);
    return j;
  }
  // A packed file named as no pack names one is none of the pack's: it
  // cannot be shown to be the one made.
  j.TempLeaf = read.PackedName;
  const TLook atTemp = j.TempLeaf.empty() ? TLook{} : LookAt(f, j.TempLeaf);
  if (!read.Identities) {
    const auto own = [&](const TLook& l) { return l.PlainOneName() && l.Owner() == c.self; };
    // The table as the engine holds it open: the file its numbers are
    // changed in.
    struct stat tableSt {};
    const bool tableOwn = ::fstat(c.a.Dbf.File.Handle(), &tableSt) == 0 && S_ISREG(tableSt.st_mode) &&
                          tableSt.st_nlink == 1 && static_cast<unsigned>(tableSt.st_uid) == c.self;
    if (owner != c.self || !own(c.atMemo) || (atTemp.exists && !own(atTemp)) || !tableOwn) {
      j.Remove = false;
      leave(", and was written by an earlier build that names no file by its identity, which is obeyed only where "
            "it and every file it names are plain files with one name of the user running this program",
            true);
      return j;
    }
    if (atTemp.exists) {
      j.Finish = TFinish::Place;
      j.Changes = std::move(read.Changes);
      j.Packed = atTemp.Identity();
      j.Memo = c.atMemo.Identity();
    }
    return j;
  }
  j.Changes = std::move(read.Changes);
  j.Packed = read.Packed;
  j.Memo = read.Memo;
  if (c.atMemo.Is(read.Packed)) {
    // The packed file has the memo file's name: the table keeps (or takes
    // again) its numbers, and what stands at the packed file's name now is
    // no longer the pack's.
    j.Finish = TFinish::Placed;
    return j;
  }
  if (!c.atMemo.Is(read.Memo)) {
    j.Changes.clear();
    j.Remove = false;
    leave(", and names as the memo file \"" + c.memo +
              "\" another file than the one standing there, which was left alone",
          true);
    return j;
  }
  if (atTemp.Is(read.Packed) && atTemp.PlainOneName() && (atTemp.Owner() == owner || owner == 0)) {
    j.Finish = TFinish::Place;
    return j;
  }
  // The packed file is gone, or what stands at its name cannot be shown to
  // be the one the pack made: the memo file stays, the table's old numbers
  // go back.
  j.Finish = TFinish::PutBack;
  return j;
}

// A packed file no journal that is obeyed puts in place, judged alone:
// removed where a cleanup may remove it (LeftoverRemovable, the one answer
// for what a stopped write left at a work name) and a pack could have left
// it (never beside a journal left alone that could be a pack's, whose
// packed file it may be; never another user's link), else left alone and
// told.
struct TTempJudgement {
  std::string Leaf;
  TLook At;
  bool Remove = false;
  std::vector<TFileLeftAlone> LeftAlone;
};

TTempJudgement JudgeTempAlone(const TPackJudge& c, const std::string& leaf, bool besideAJournalLeftAlone) {
  TTempJudgement t;
  t.Leaf = leaf;
  t.At = LookAt(c.f, leaf);
  if (!t.At.exists) return t;
  const std::string path = c.f.PathOf(leaf);
  const unsigned owner = t.At.Owner();
  bool fromPack = false;
  // A plain file whose owner could have made a pack that left it.
  bool ownerCouldHave = false;
  TEntitlement packs = TEntitlement::NotEntitled;
  if (t.At.Standing() == TStanding::Link) {
    fromPack = owner == c.self;
  } else if (t.At.Standing() == TStanding::PlainFile) {
    packs = c.PackOf(owner, leaf);
    ownerCouldHave = packs == TEntitlement::Entitled ||
                     (c.self == 0 && c.atMemo.exists && owner == c.atMemo.Owner());
    fromPack = ownerCouldHave && t.At.PlainOneName();
  }
  // What a cleanup may take away, judged on the file looked at.
  TFileLeftAlone notRemovable;
  struct stat judged {};
  const bool removable = LeftoverRemovable(c.f.Fd(), c.f.FolderPath(), leaf, c.memo, &notRemovable, &judged) &&
                         IdentityOfStat(judged) == t.At.Identity();
  if (fromPack) {
    // (One put there between the two looks stays for the next to judge.)
    if (removable) {
      t.Remove = !besideAJournalLeftAlone;
    } else if (!notRemovable.path.empty()) {
      notRemovable.asked = c.asked;
      t.LeftAlone.push_back(notRemovable);
    }
  } else if (ownerCouldHave) {
    // Its owner could have left it, but no pack leaves a file with a
    // second name: it lives elsewhere too (the user's own, it may be), and
    // the words say so rather than blame its owner.
    t.LeftAlone.push_back(
        {path, owner, c.asked, ", and has another name besides it, which a pack's packed file never has"});
  } else {
    t.LeftAlone.push_back({path, owner, c.asked, std::string(), packs == TEntitlement::NotShown});
  }
  return t;
}

// Every leftover of a pack beside the memo file, judged as it stands (each
// journal as if it were the only one).
struct TPackLeftovers {
  std::vector<TJournalJudgement> Journals;
  std::vector<TTempJudgement> Temps;
  std::vector<TFileLeftAlone> LeftAlone;
  bool Blocks = false;  // a journal left alone that could be a pack's
  bool Stand() const { return !Journals.empty() || !Temps.empty(); }
  bool Acts() const {
    return std::any_of(Journals.begin(), Journals.end(),
                       [](const TJournalJudgement& j) { return j.Finish != TFinish::Nothing || j.Remove; }) ||
           std::any_of(Temps.begin(), Temps.end(), [](const TTempJudgement& t) { return t.Remove; });
  }
};

// names: PackNamesIn(f).
TPackLeftovers JudgePackLeftovers(TWorkArea& a, const TPackFolder& f, const TPackNames& names,
                                  const std::string& memoName) {
  TPackLeftovers p;
  if (names.Empty()) return p;
  const TPackJudge c(a, f, memoName);
  std::vector<std::string> placed;
  for (const std::string& leaf : names.Journals) {
    TJournalJudgement j = JudgeJournal(c, leaf);
    if (j.Finish == TFinish::Place) placed.push_back(j.TempLeaf);
    p.Blocks = p.Blocks || j.Blocks;
    p.LeftAlone.insert(p.LeftAlone.end(), j.LeftAlone.begin(), j.LeftAlone.end());
    p.Journals.push_back(std::move(j));
  }
  for (const std::string& leaf : names.Temps) {
    if (std::find(placed.begin(), placed.end(), leaf) != placed.end()) continue;
    TTempJudgement t = JudgeTempAlone(c, leaf, p.Blocks);
    p.LeftAlone.insert(p.LeftAlone.end(), t.LeftAlone.begin(), t.LeftAlone.end());
    p.Temps.push_back(std::move(t));
  }
  return p;
}

// The words for files left alone, a sentence each.
std::string LeftAloneWords(const std::vector<TFileLeftAlone>& left) {
  std::string words;
  for (const TFileLeftAlone& l : left) words += (words.empty() ? "" : "\n") + LeftAloneText(l) + ".";
  return words;
}

// Does what a journal's judgement j finds, relative to the memo file's
// folder f: ioOk or the error that stopped it.
int ObeyJournal(TWorkArea& a, const TPackFolder& f, const TJournalJudgement& j) {
  const auto apply = [&](bool restore) {
    int rc = ApplyChanges(a.Dbf, j.Changes, j.Changes.size(), restore);
    if (rc == ioOk) rc = a.Dbf.File.Flush();
    if (rc == ioOk) FollowChanges(a, j.Changes, restore);
    return rc;
  };
  if (j.Finish == TFinish::Place) {
    // The table takes the packed file's numbers (again, for those already
    // changed), and the packed file the memo file's name, while both names
    // still lead to the files judged.
    if (const int rc = apply(false); rc != ioOk) return rc;
    if (!LookAt(f, j.TempLeaf).Is(j.Packed) || !LookAt(f, f.MemoLeaf()).Is(j.Memo)) {
      // Changed since: where the journal has the old numbers they go back,
      // and the next open judges again.
      if (!j.Changes.empty() && !j.Changes.front().OldText.empty()) apply(true);
      return ioAccessDenied;
    }
    if (const int err = RenameAt(f, j.TempLeaf, f.MemoLeaf()); err != 0) return IoCodeFromErrno(err);
    f.Sync();
  } else if (j.Finish != TFinish::Nothing) {
    if (const int rc = apply(j.Finish == TFinish::PutBack); rc != ioOk) return rc;
  }
  if (j.Remove) {
    if (const int err = RemoveAtWhileStill(f, j.Leaf, j.Read); err != 0 && err != ESTALE) return IoCodeFromErrno(err);
  }
  return ioOk;
}

// What a stopped pack left beside the memo file, looked at by a program
// that holds the table's set or finds no live pack's file there: each
// journal judged and obeyed in turn (as things stand after the one
// before), then each packed file no journal put in place, relative to the
// memo file's folder f (names: PackNamesIn(f)); what is left alone is
// told in leftAlone, and blocks tells whether a journal left alone could be
// a pack's.
int RecoverPackLeftovers(TWorkArea& a, const TPackFolder& f, const TPackNames& names, const std::string& memoName,
                         std::string& leftAlone, bool* blocks = nullptr) {
  if (names.Empty()) return ioOk;
  std::vector<TFileLeftAlone> left;
  bool blocked = false;
  std::vector<std::string> placed;
  const auto tell = [&] {
    leftAlone = LeftAloneWords(left);
    if (blocks != nullptr) *blocks = blocked;
  };
  for (const std::string& leaf : names.Journals) {
    const TJournalJudgement j = JudgeJournal(TPackJudge(a, f, memoName), leaf);
    left.insert(left.end(), j.LeftAlone.begin(), j.LeftAlone.end());
    blocked = blocked || j.Blocks;
    if (const int rc = ObeyJournal(a, f, j); rc != ioOk) {
      tell();
      return rc;
    }
    if (j.Finish == TFinish::Place) placed.push_back(j.TempLeaf);
  }
  const TPackJudge c(a, f, memoName);
  for (const std::string& leaf : names.Temps) {
    if (std::find(placed.begin(), placed.end(), leaf) != placed.end()) continue;
    const TTempJudgement t = JudgeTempAlone(c, leaf, blocked);
    left.insert(left.end(), t.LeftAlone.begin(), t.LeftAlone.end());
    if (!t.Remove) continue;
    if (const int err = RemoveAtWhileStill(f, leaf, t.At.Identity()); err != 0 && err != ESTALE) {
      tell();
      return IoCodeFromErrno(err);
    }
  }
  tell();
  f.Sync();
  return ioOk;
}

}  // namespace

namespace memo_detail {

int RecoverInterruptedPack(TWorkArea& a, const std::string& memoName, std::string& leftAlone) {
  // A pack under way in another program holds its files (and the table's
  // set) while it works: they are its own, not a stopped pack's.
  // Looked at in the memo file's folder held, by name there.
  const TPackFolder folder(memoName);
  const TPackNames names = PackNamesIn(folder);
  for (const std::vector<std::string>* kind : {&names.Temps, &names.Journals}) {
    for (const std::string& leaf : *kind) {
      if (LookAt(folder, leaf).Standing() == TStanding::PlainFile && FileSetFileHeld(folder.Fd(), leaf)) return ioOk;
    }
  }
  return RecoverPackLeftovers(a, folder, names, memoName, leftAlone);
}

}  // namespace memo_detail

void PackMemofile() {
  ErrorCode = 0;
  if (CheckMemoField("PackMemofile")) return;
  TWorkArea& a = *CurrentWorkAreaRecord();
  TDbfFileState& d = a.Dbf;
  const std::string where = " [PackMemo]";
  {
    TMemoInfo& mi = *a.MemoInfo;
    const std::int64_t oldSize = FileSizeOf(mi);
    if (DiskFreeKB(SplitPath(mi.FileName).folder) < oldSize / 1024) {
      SetError(1012, mi.FileName + " [PackMemofile]");
      return;
    }
  }

  // The table's set is held against other programs' writes while the pack
  // works (a merge or an export into the table, another program's pack),
  // as every writer of a table holds it: their recovery then never takes
  // this pack's files for a stopped one's, nor does this pack theirs.
  TFileSetWrite write(d.FileName);
  if (const TFileSetWrite::THold held = write.Hold();
      held == TFileSetWrite::THold::Busy || held == TFileSetWrite::THold::Stopped) {
    SetError(ioSharingViolation,
             std::string(EFileSetWaitEnded(d.FileName, held == TFileSetWrite::THold::Stopped).what()) +
                 " [PackMemofile]");
    return;
  }
  // What a pack stopped since the memo file was opened left is finished or
  // removed first, under the hold, the memo file opened again after it.
  // Files another user left there that are not obeyed stay where they are,
  // and the pack makes its own work files at names of their own beside
  // them. A journal left alone that its owner could have written in a pack
  // of the table may hold the numbers the table still needs: while it
  // stands, the pack changes nothing. So too, where the pack's files take
  // the fixed names (a folder that cannot be listed), with anything left
  // alone there, as the pack could make its own work files only by taking
  // it away.
  const auto refuseBeside = [&](const std::string& leftAlone) {
    SetError(ioAccessDenied, "Cannot pack memo file " + a.MemoInfo->FileName + ": " + leftAlone +
                                 " The pack cannot make its own work files there without removing another user's "
                                 "files [PackMemofile]");
  };
  const auto refuseBesideAJournal = [&](const std::string& leftAlone) {
    SetError(ioAccessDenied, "Cannot pack memo file " + a.MemoInfo->FileName + ": " + leftAlone +
                                 " It may hold the memo numbers a stopped pack left the table with, which another "
                                 "pack would make wrong: the memo file is not packed while it stands [PackMemofile]");
  };
  // The memo file's folder, opened once: the recovery of what a stopped
  // pack left and this pack's own files are looked at, made, renamed and
  // removed relative to it.
  const TPackFolder folder(a.MemoInfo->FileName);
  if (!folder.IsOpen()) {
    const int err = folder.Error();
    SetError(static_cast<std::uint16_t>(IoCodeFromErrno(err)),
             "Cannot open the folder of " + a.MemoInfo->FileName + ": " + folder.ErrorText() + where);
    return;
  }
  const TPackNames names = PackNamesIn(folder);
  if (const TPackLeftovers found = JudgePackLeftovers(a, folder, names, a.MemoInfo->FileName); found.Stand()) {
    const bool acts = found.Acts();
    std::string leftAlone = LeftAloneWords(found.LeftAlone);
    bool blocks = found.Blocks;
    if (acts) {
      TMemoInfo& mi = *a.MemoInfo;
      const std::uint8_t mode = mi.File.Mode();
      UnlockMemoHeader();
      mi.File.Close();
      leftAlone.clear();
      const int rc = RecoverPackLeftovers(a, folder, names, mi.FileName, leftAlone, &blocks);
      if (const int orc = mi.File.OpenAt(folder.Fd(), folder.MemoLeaf(), mi.FileName, mode); orc != ioOk) {
        const std::string name = mi.FileName;
        a.MemoInfo.reset();
        SetError(static_cast<std::uint16_t>(orc), "Memo file not found: " + name + " [PackMemofile]");
        return;
      }
      if (rc != ioOk) {
        SetError(static_cast<std::uint16_t>(rc), "Cannot finish packing memo file " + mi.FileName + " [PackMemofile]");
        return;
      }
    }
    if (!leftAlone.empty() && blocks) {
      refuseBesideAJournal(leftAlone);
      return;
    }
    if (!leftAlone.empty() && !folder.Suffixed()) {
      refuseBeside(leftAlone);
      return;
    }
  }
  TMemoInfo& mi = *a.MemoInfo;

  // The packed file is written beside the old one under the memo file's
  // name with "~packed" and a suffix of its own appended, and only replaces
  // it once it is complete, so a failure leaves both the memo file and the
  // records as they were (and a stop, what the next open of the table
  // finishes or removes). Both work files are made only where nothing
  // stands, each at a name of its own (CreateWorkAt): whatever another user
  // put beside the memo file stays, and is never written through; the
  // journal records the packed file's name. They have the memo file's
  // group and permissions from before their first byte; the packed file
  // has its owner too, the journal is the packing user's own (so the next
  // open of this user's finishes it: a journal of anyone else's is obeyed
  // only where that user could have made the pack itself). Each is known by the file made (device and
  // inode): a name that no longer leads to it is never renamed over the
  // memo file, nor removed. So is the memo file the pack read: another file
  // put at its name is never replaced. The journal is written so that no
  // one but its owner may write it, and records both identities. Which
  // file the memo file is, and the owner, group and bits the packed file
  // takes, come from one look at the memo file the pack reads (opened at
  // USE), never from whatever another user put at its name since.
  std::string tempLeaf, journalLeaf;
  FileIdentity memoRead;
  const TFileOwnership like = FileOwnershipOfDescriptor(mi.File.Handle(), &memoRead);
  TFileOwnership journalLike = like;
  journalLike.uid = static_cast<unsigned>(::geteuid());
  journalLike.mode = (like.mode & 0644u) | 0600u;
  TOwnershipChange packedOwnership;
  packedOwnership.path = mi.FileName;
  TMemoInfo packed;
  packed.FileName = mi.FileName;
  packed.MemoType = mi.MemoType;
  packed.BlockSize = mi.BlockSize;
  FileIdentity tempMade, journalMade;
  const auto fail = [&](std::uint16_t code, const std::string& detail) {
    packed.File.Close();
    RemoveAtWhileStill(folder, tempLeaf, tempMade);
    RemoveAtWhileStill(folder, journalLeaf, journalMade);
    if (code != 0) SetError(code, detail);
  };
  {
    TFileLeftAlone left;
    const int fd =
        CreateWorkAt(folder, folder.TempLeaf(), folder.PackedBase(), tempLeaf, like, 0644, left, &packedOwnership);
    if (fd < 0 && !left.path.empty()) {
      refuseBeside(LeftAloneText(left) + ".");
      return;
    }
    if (fd < 0) {
      const int err = errno;
      fail(static_cast<std::uint16_t>(IoCodeFromErrno(err)),
           "Cannot make " + folder.PathOf(tempLeaf) + ": " + std::strerror(err) + where);
      return;
    }
    tempMade = FileIdentityOfDescriptor(fd);
    // Held as a live pack's while it is written.
    write.Made(fd);
    if (const int rc = packed.File.Adopt(TNewFile(folder.PathOf(tempLeaf), fd), fmOpenReadWrite | fmShareExclusive);
        rc != ioOk) {
      fail(static_cast<std::uint16_t>(rc), mi.FileName + where);
      return;
    }
  }
  const std::string header = EmptyMemoHeader(mi.MemoType, mi.BlockSize, mi.FileName);
  if (const int rc = WriteAt(packed, 0, header.data(), header.size()); rc != ioOk) {
    fail(static_cast<std::uint16_t>(rc), mi.FileName + where);
    return;
  }

  RefreshRecordCount(a);
  std::vector<TFieldChange> changes;
  std::string record, data;
  for (std::int32_t r = 1; r <= d.RecordCount; ++r) {
    if (const int rc = ReadRecordText(d, r, record); rc != ioOk) {
      fail(static_cast<std::uint16_t>(rc), d.FileName + where);
      return;
    }
    for (std::size_t i = 0; i < d.NumFields; ++i) {
      const TFieldRecord& f = d.Fields[i];
      if (!IsMemoField(f.Type)) continue;
      const std::string text = record.substr(f.Offset, f.Length);
      const std::int64_t block = TextToInt(AllTrim(text));
      if (block == 0) continue;
      const std::string memoWhere = " Memo block # " + std::to_string(block) + " Record # " + std::to_string(r) + where;
      TMemoForm form;
      if (block > 0x7FFFFFFF || block < -0x7FFFFFFF) {
        fail(1003, mi.FileName + memoWhere);
        return;
      }
      if (!ReadMemoFrom(mi, d.ReadFilter, static_cast<std::int32_t>(block), data, form, memoWhere)) {
        fail(0, {});
        return;
      }
      // Only dBASE III files hold memos without a block header.
      if (mi.MemoType != memoDbase3) form.Headered = true;
      std::int64_t end = FileSizeOf(packed);
      if (mi.MemoType == memoDbase3 && end == 513) end = 512;
      end = std::max(end, FirstDataBlock(packed) * packed.BlockSize);
      end = (end + packed.BlockSize - 1) / packed.BlockSize * packed.BlockSize;
      const std::int64_t newBlock = end / packed.BlockSize;
      if (!PutMemoAt(packed, d.WriteFilter, newBlock, data, form, memoWhere)) {
        fail(0, {});
        return;
      }
      // A memo kept in the headered form of a dBASE III file keeps its negative
      // number, as its readers expect.
      std::string newText = IntToText(block < 0 ? -newBlock : newBlock, f.Length);
      if (newText.size() > f.Length) {
        fail(1005, mi.FileName + memoWhere);
        return;
      }
      if (newText != text) changes.push_back({r, i, text, std::move(newText)});
    }
  }
  const std::int64_t packedSize = FileSizeOf(packed);
  std::uint8_t next[4];
  const std::uint32_t blocks =
      static_cast<std::uint32_t>(std::max<std::int64_t>(1, (packedSize + packed.BlockSize - 1) / packed.BlockSize));
  if (mi.MemoType == memoFoxPro) PutBE32(next, blocks); else PutLE32(next, blocks);
  if (mi.MemoType == memoDbase3 && packedSize == 513) PutLE32(next, 1);
  int rc = WriteAt(packed, 0, next, sizeof next);
  if (rc == ioOk) rc = packed.File.Flush();
  const int closeRc = packed.File.Close();
  if (rc == ioOk) rc = closeRc;
  if (rc != ioOk) {
    fail(static_cast<std::uint16_t>(rc == ioWriteError ? 29 : rc), mi.FileName + where);
    return;
  }

  // The packed file is on the disk (flushed above); the journal of the
  // table's changes goes before the first of them, whole on the disk (a
  // journal cut short names no change: the next open removes it).
  {
    TFileLeftAlone left;
    const int fd = CreateWorkAt(folder, folder.JournalLeaf(), folder.JournalLeaf(), journalLeaf, journalLike, 0644, left);
    if (fd < 0 && !left.path.empty()) {
      fail(0, {});
      refuseBeside(LeftAloneText(left) + ".");
      return;
    }
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
      journalMade = FileIdentityOfDescriptor(fd);
      write.Made(fd);
      const std::string text =
          FormatPackJournal(changes, tempMade, tempLeaf, memoRead, journalMade, FileIdentityOfDescriptor(folder.Fd()));
      err = WriteAllChecked(fd, text.data(), text.size(), folder.PathOf(journalLeaf));
      if (err == 0) err = SyncDescriptor(fd);
      if (::close(fd) != 0 && err == 0) err = errno;
    }
    if (err == 0) err = folder.Sync();
    if (err != 0) {
      fail(static_cast<std::uint16_t>(IoCodeFromErrno(err)),
           "Cannot write " + folder.PathOf(journalLeaf) + ": " + std::strerror(err) + where);
      return;
    }
  }
  // A table that cannot be put back keeps the journal and the packed file:
  // the next open of the table finishes the pack.
  const auto putBack = [&] {
    return ApplyChanges(d, changes, changes.size(), true) == ioOk && d.File.Flush() == ioOk;
  };
  if (int wrc = ApplyChanges(d, changes, changes.size(), false); wrc != ioOk || (wrc = d.File.Flush()) != ioOk) {
    if (putBack()) {
      fail(static_cast<std::uint16_t>(wrc), d.FileName + where);
    } else {
      packed.File.Close();
      SetError(static_cast<std::uint16_t>(wrc), d.FileName + where);
    }
    return;
  }
  const std::uint8_t mode = mi.File.Mode();
  const std::string name = mi.FileName;
  UnlockMemoHeader();
  mi.File.Close();
  // Only the packed file this pack made takes the memo file's name, and
  // only in place of the memo file the pack read: both looked at after the
  // rename's checkpoint, the last moment another user's step could come
  // in before it.
  int err = CheckFileChange(TFileChange::Rename, folder.PathOf(folder.MemoLeaf()));
  const bool stillMade = err != 0 || LookAt(folder, tempLeaf).Is(tempMade);
  const bool memoStill = err != 0 || LookAt(folder, folder.MemoLeaf()).Is(memoRead);
  if (err == 0 && stillMade && memoStill &&
      ::renameat(folder.Fd(), tempLeaf.c_str(), folder.Fd(), folder.MemoLeaf().c_str()) != 0)
    err = errno;
  if (!stillMade || !memoStill || err != 0) {
    if (putBack()) fail(0, {});
    // Another file at the memo file's name is not the one the table's
    // numbers are for: it is not opened as its memo file.
    if (!memoStill || mi.File.OpenAt(folder.Fd(), folder.MemoLeaf(), name, mode) != ioOk) a.MemoInfo.reset();
    if (!stillMade) {
      SetError(ioAccessDenied, "Cannot pack memo file " + name + ": \"" + folder.PathOf(tempLeaf) +
                                   "\" no longer leads to the packed file this pack made, and was left alone" + where);
    } else if (!memoStill) {
      SetError(ioAccessDenied, "Cannot pack memo file " + name + ": \"" + folder.PathOf(folder.MemoLeaf()) +
                                   "\" no longer leads to the memo file this pack read, and was left alone" + where);
    } else {
      SetError(static_cast<std::uint16_t>(IoCodeFromErrno(err)), name + where);
    }
    return;
  }
  // The folder the rename and the journal are in: where the links lead.
  folder.Sync();
  // Table and memo file agree now: the journal goes.
  RemoveAtWhileStill(folder, journalLeaf, journalMade);
  folder.Sync();
  FollowChanges(a, changes);
  // The memo file is opened again by its name in the folder held: only
  // while that still leads to the packed file.
  const int orc = mi.File.OpenAt(folder.Fd(), folder.MemoLeaf(), name, mode);
  const bool reopened = orc == ioOk && FileIdentityOfDescriptor(mi.File.Handle()) == tempMade;
  if (!reopened) a.MemoInfo.reset();
  // A group or owner the packed file could not keep is told once the set
  // is let go, as every writer of the user's files tells it.
  write.Release();
  if (const std::string lost = OwnershipChangesText({packedOwnership}); !lost.empty())
    ShowMessageBox("The memo file \"" + name + "\" was packed, but " + lost, "", MsgIcon::Warning);
  if (orc != ioOk) {
    SetError(static_cast<std::uint16_t>(orc), "Memo file not found: " + name + " [PackMemofile]");
  } else if (!reopened) {
    SetError(ioAccessDenied, "Memo file " + name +
                                 " no longer leads to the packed file this pack made: it was not opened again "
                                 "[PackMemofile]");
  }
}
