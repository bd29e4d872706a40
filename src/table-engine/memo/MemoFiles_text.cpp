// Memo text: the line array of GetMemo with its word wrap, the line device
// over a memo, storing a text as a memo, writing edited lines back, copying a
// memo between memo files and packing a memo file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Dialogs.h"
#include "FileSetLock.h"
#include "FileSetWrite.h"
#include "InOutError.h"
#include "PlatformFile.h"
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

// The record in the buffers follows its new memo numbers.
void FollowChanges(TWorkArea& a, const std::vector<TFieldChange>& changes) {
  TDbfFileState& d = a.Dbf;
  for (const TFieldChange& c : changes) {
    if (c.Record != d.RecordNumber || d.Record.size() != d.RecordSize) continue;
    const TFieldRecord& f = d.Fields[c.Field];
    d.Record.replace(f.Offset, f.Length, c.NewText);
    const std::int32_t value = static_cast<std::int32_t>(TextToInt(AllTrim(c.NewText)));
    if (f.Type == 'M' && a.TypedRec != nullptr && c.Field < a.SlotOffsets.size()) {
      std::memcpy(a.TypedRec + a.SlotOffsets[c.Field], &value, sizeof value);
    }
  }
}

// A pack replaces two files that belong together: the memo file, written
// whole beside the old one under "~tmp", and the memo numbers in the table,
// changed in place. The journal ("<memo>~pack", written whole or not at
// all) lists the table's changes before the first of them is made, and goes
// once the packed file has its name; a pack stopped in between is finished
// from it when the table is opened next.
constexpr const char* kPackJournalHeader = "memo pack 1";

// The memo file a pack replaces: the one its name's links lead to, where
// the packed file is written and the link stays.
std::string PackedMemoPath(const std::string& memoName) {
  std::string real;
  return FollowLinks(memoName, real) == 0 ? real : memoName;
}
std::string PackTempPath(const std::string& memoName) { return PackedMemoPath(memoName) + "~tmp"; }
std::string PackJournalPath(const std::string& memoName) { return PackedMemoPath(memoName) + "~pack"; }

std::string FormatPackJournal(const std::vector<TFieldChange>& changes) {
  std::string text = std::string(kPackJournalHeader) + "\n";
  for (const TFieldChange& c : changes)
    text += std::to_string(c.Record) + "\t" + std::to_string(c.Field) + "\t" + c.NewText + "\n";
  return text + "end\n";
}

// False for a journal that is not whole or names what the table lacks.
bool ParsePackJournal(const std::string& text, const TDbfFileState& d, std::vector<TFieldChange>& changes) {
  std::size_t pos = 0;
  const auto line = [&](std::string& out) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;
    out = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string l;
  if (!line(l) || l != kPackJournalHeader) return false;
  while (line(l)) {
    if (l == "end") return pos == text.size();
    const std::size_t t1 = l.find('\t');
    const std::size_t t2 = t1 == std::string::npos ? std::string::npos : l.find('\t', t1 + 1);
    if (t2 == std::string::npos) return false;
    TFieldChange c;
    const std::string rec = l.substr(0, t1);
    const std::string field = l.substr(t1 + 1, t2 - t1 - 1);
    if (rec.empty() || field.empty() || rec.find_first_not_of("0123456789") != std::string::npos ||
        field.find_first_not_of("0123456789") != std::string::npos || rec.size() > 9 || field.size() > 5)
      return false;
    c.Record = static_cast<std::int32_t>(std::stol(rec));
    c.Field = static_cast<std::size_t>(std::stoul(field));
    c.NewText = l.substr(t2 + 1);
    if (c.Record < 1 || c.Record > d.RecordCount || c.Field >= d.NumFields ||
        c.NewText.size() != d.Fields[c.Field].Length || !IsMemoField(d.Fields[c.Field].Type))
      return false;
    changes.push_back(std::move(c));
  }
  return false;
}

// What stands at a pack's work file name. A pack makes plain files only:
// anything else there (a link another user put at the name, a folder) is
// never opened, nor taken for a pack's.
enum class TStanding { Nothing, PlainFile, Link, Other };

TStanding StandingAt(const std::string& path) {
  std::error_code ec;
  switch (std::filesystem::symlink_status(path, ec).type()) {
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none: return TStanding::Nothing;
    case std::filesystem::file_type::regular: return TStanding::PlainFile;
    case std::filesystem::file_type::symlink: return TStanding::Link;
    default: return TStanding::Other;
  }
}

bool PackLeftoversStand(const std::string& memoName) {
  return StandingAt(PackTempPath(memoName)) != TStanding::Nothing ||
         StandingAt(PackJournalPath(memoName)) != TStanding::Nothing;
}

// The journal's text, read from the file itself (never through a link);
// empty where it cannot be read.
std::string ReadPackJournal(const std::string& path) {
  try {
    return OpenFileSourceNoLink(path)->ReadAll();
  } catch (const EByteSourceError&) {
    return {};
  }
}

unsigned OwnerOfName(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_uid) : 0;
}

// Removes the file a pack made at path only while the name still leads to
// it: what another put there since is not the pack's to take away.
void RemoveMadeFile(const std::string& path, const FileIdentity& made) {
  if (NameLeadsToFile(path, made)) RemoveFileChecked(path);
}

// What stands at a pack's work file names, and whether it may be obeyed.
// In a folder others may write, anyone may add names: a journal in the
// pack's own format beside another user's table would have this program
// move a file of the adder's over the user's memo file and renumber the
// table. So a journal is obeyed only where it can only have come from a
// pack entitled to it: a plain file with one name of the program's user,
// or of a user who could itself have moved the packed file over the memo
// file (UserEntitledToChange) and who may write the table; the packed file
// waiting beside it is a plain file with one name of the journal's owner
// (of anyone for a superuser's pack, which gives it the memo file's
// owner). Without a journal, a packed file is removed on the same terms
// (a superuser's own pack left it with the memo file's owner). A link at
// either name is no pack's: the program user's own goes, another's stays.
// Anything else is left alone, with everything there: nothing obeyed,
// nothing removed.
struct TPackLeftovers {
  std::string Temp, Journal;
  TStanding AtTemp = TStanding::Nothing;
  TStanding AtJournal = TStanding::Nothing;
  bool JournalObeyed = false;
  std::vector<TFileLeftAlone> LeftAlone;
  bool Stand() const { return AtTemp != TStanding::Nothing || AtJournal != TStanding::Nothing; }
};

TPackLeftovers JudgePackLeftovers(const TWorkArea& a, const std::string& memoName) {
  TPackLeftovers p;
  p.Temp = PackTempPath(memoName);
  p.Journal = PackJournalPath(memoName);
  p.AtTemp = StandingAt(p.Temp);
  p.AtJournal = StandingAt(p.Journal);
  if (!p.Stand()) return p;
  const unsigned self = static_cast<unsigned>(::geteuid());
  const std::string memo = PackedMemoPath(memoName);
  const std::string folder = FolderOfPath(memo);
  std::string table;
  if (FollowLinks(a.Dbf.FileName, table) != 0) table = a.Dbf.FileName;
  const auto packOf = [&](unsigned uid) {
    return uid == self || (UserEntitledToChange(uid, folder, {memo, p.Temp}) && UserMayWriteFile(uid, table));
  };
  const std::string asked = "pack of the memo file \"" + memoName + "\"";
  unsigned journalOwner = 0;
  if (p.AtJournal != TStanding::Nothing) {
    journalOwner = OwnerOfName(p.Journal);
    p.JournalObeyed = PlainFileOf(p.Journal, journalOwner) && packOf(journalOwner);
    if (!p.JournalObeyed && !(p.AtJournal == TStanding::Link && journalOwner == self))
      p.LeftAlone.push_back({p.Journal, journalOwner, asked, std::string()});
  }
  if (p.AtTemp != TStanding::Nothing) {
    const unsigned owner = OwnerOfName(p.Temp);
    bool fromPack = false;
    if (p.AtTemp == TStanding::Link) {
      fromPack = owner == self;
    } else if (p.JournalObeyed) {
      fromPack = PlainFileOf(p.Temp, journalOwner, journalOwner == 0);
    } else {
      fromPack = PlainFileOf(p.Temp, owner) && (packOf(owner) || (self == 0 && owner == FileOwnershipOf(memo).uid));
    }
    if (!fromPack) p.LeftAlone.push_back({p.Temp, owner, asked, std::string()});
  }
  return p;
}

// The words for files left alone, a sentence each.
std::string LeftAloneWords(const std::vector<TFileLeftAlone>& left) {
  std::string words;
  for (const TFileLeftAlone& l : left) words += (words.empty() ? "" : "\n") + LeftAloneText(l) + ".";
  return words;
}

// What a stopped pack left beside the memo file, looked at by a program
// that holds the table's set or finds no live pack's file there: a packed
// file whose journal is whole is put in place (the table taking its
// numbers), the rest removed (a link itself, never what it points to).
// Where anything there is to be left alone (JudgePackLeftovers), nothing
// is changed and leftAlone gets the words.
int RecoverPackLeftovers(TWorkArea& a, const std::string& memoName, std::string& leftAlone) {
  const TPackLeftovers p = JudgePackLeftovers(a, memoName);
  if (!p.Stand()) return ioOk;
  if (!p.LeftAlone.empty()) {
    leftAlone = LeftAloneWords(p.LeftAlone);
    return ioOk;
  }
  const std::string& temp = p.Temp;
  const std::string& journal = p.Journal;
  std::vector<TFieldChange> changes;
  bool whole = false;
  if (p.JournalObeyed) {
    RefreshRecordCount(a);
    whole = ParsePackJournal(ReadPackJournal(journal), a.Dbf, changes);
  }
  if (whole && p.AtTemp == TStanding::PlainFile) {
    // The packed file is whole: the table takes its numbers (again, for
    // those already changed) and the file its name.
    if (const int rc = ApplyChanges(a.Dbf, changes, changes.size(), false); rc != ioOk) return rc;
    if (const int rc = a.Dbf.File.Flush(); rc != ioOk) return rc;
    if (RenameFileChecked(temp, PackedMemoPath(memoName)) != 0) return IoCodeFromErrno(errno);
    SyncFolderOf(temp);
    FollowChanges(a, changes);
  } else if ((p.AtTemp == TStanding::PlainFile || p.AtTemp == TStanding::Link) && RemoveFileChecked(temp) != 0 &&
             errno != ENOENT) {
    return IoCodeFromErrno(errno);
  }
  if ((p.AtJournal == TStanding::PlainFile || p.AtJournal == TStanding::Link) && RemoveFileChecked(journal) != 0 &&
      errno != ENOENT)
    return IoCodeFromErrno(errno);
  SyncFolderOf(journal);
  return ioOk;
}

}  // namespace

namespace memo_detail {

int RecoverInterruptedPack(TWorkArea& a, const std::string& memoName, std::string& leftAlone) {
  // A pack under way in another program holds its files (and the table's
  // set) while it works: they are its own, not a stopped pack's.
  for (const std::string& path : {PackTempPath(memoName), PackJournalPath(memoName)}) {
    if (StandingAt(path) == TStanding::PlainFile && FileSetFileHeld(path)) return ioOk;
  }
  return RecoverPackLeftovers(a, memoName, leftAlone);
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
  // and the pack, which could make its own work files only by taking them
  // away, changes nothing.
  const auto refuseBeside = [&](const std::string& leftAlone) {
    SetError(ioAccessDenied, "Cannot pack memo file " + a.MemoInfo->FileName + ": " + leftAlone +
                                 " The pack cannot make its own work files there without removing another user's "
                                 "files [PackMemofile]");
  };
  if (PackLeftoversStand(a.MemoInfo->FileName)) {
    if (const TPackLeftovers found = JudgePackLeftovers(a, a.MemoInfo->FileName); !found.LeftAlone.empty()) {
      refuseBeside(LeftAloneWords(found.LeftAlone));
      return;
    }
    TMemoInfo& mi = *a.MemoInfo;
    const std::uint8_t mode = mi.File.Mode();
    UnlockMemoHeader();
    mi.File.Close();
    std::string leftAlone;
    const int rc = RecoverPackLeftovers(a, mi.FileName, leftAlone);
    if (const int orc = mi.File.Open(mi.FileName, mode); orc != ioOk) {
      const std::string name = mi.FileName;
      a.MemoInfo.reset();
      SetError(static_cast<std::uint16_t>(orc), "Memo file not found: " + name + " [PackMemofile]");
      return;
    }
    if (rc != ioOk) {
      SetError(static_cast<std::uint16_t>(rc), "Cannot finish packing memo file " + mi.FileName + " [PackMemofile]");
      return;
    }
    if (!leftAlone.empty()) {
      refuseBeside(leftAlone);
      return;
    }
  }
  TMemoInfo& mi = *a.MemoInfo;

  // The packed file is written beside the old one under the memo file's
  // name with "~tmp" appended and only replaces it once it is complete, so a
  // failure leaves both the memo file and the records as they were (and a
  // stop, what the next open of the table finishes or removes). Both work
  // files are made only where nothing stands: what stands at their names
  // under the hold is no live pack's (a stopped one's, or a link another
  // user put there), and is taken away, a link itself, never the file it
  // points to. They have the memo file's group and permissions from before
  // their first byte; the packed file has its owner too, the journal is
  // the packing user's own (so the next open of this user's finishes it:
  // a journal of anyone else's is obeyed only where that user could have
  // made the pack itself). Each is known by the file made (device and
  // inode): a name that no longer leads to it is never renamed over the
  // memo file, nor removed.
  const std::string tempPath = PackTempPath(mi.FileName);
  const std::string journalPath = PackJournalPath(mi.FileName);
  const TFileOwnership like = FileOwnershipOf(mi.FileName);
  TFileOwnership journalLike = like;
  journalLike.uid = static_cast<unsigned>(::geteuid());
  TOwnershipChange packedOwnership;
  packedOwnership.path = mi.FileName;
  TMemoInfo packed;
  packed.FileName = mi.FileName;
  packed.MemoType = mi.MemoType;
  packed.BlockSize = mi.BlockSize;
  FileIdentity tempMade, journalMade;
  const auto fail = [&](std::uint16_t code, const std::string& detail) {
    packed.File.Close();
    RemoveMadeFile(tempPath, tempMade);
    RemoveMadeFile(journalPath, journalMade);
    if (code != 0) SetError(code, detail);
  };
  {
    const int fd = CreateWorkFile(tempPath, like, 0644, &packedOwnership);
    if (fd < 0) {
      const int err = errno;
      fail(static_cast<std::uint16_t>(IoCodeFromErrno(err)), "Cannot make " + tempPath + ": " + std::strerror(err) + where);
      return;
    }
    tempMade = FileIdentityOfDescriptor(fd);
    // Held as a live pack's while it is written.
    write.Made(fd);
    if (const int rc = packed.File.Adopt(TNewFile(tempPath, fd), fmOpenReadWrite | fmShareExclusive); rc != ioOk) {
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
    const int fd = CreateWorkFile(journalPath, journalLike);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
      journalMade = FileIdentityOfDescriptor(fd);
      write.Made(fd);
      const std::string text = FormatPackJournal(changes);
      err = WriteAllChecked(fd, text.data(), text.size(), journalPath);
      if (err == 0) err = SyncDescriptor(fd);
      if (::close(fd) != 0 && err == 0) err = errno;
    }
    if (err == 0) err = SyncFolderOf(journalPath);
    if (err != 0) {
      fail(static_cast<std::uint16_t>(IoCodeFromErrno(err)),
           "Cannot write " + journalPath + ": " + std::strerror(err) + where);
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
  // Only the packed file this pack made takes the memo file's name.
  const bool stillMade = NameLeadsToFile(tempPath, tempMade);
  if (!stillMade || RenameFileChecked(tempPath, PackedMemoPath(name)) != 0) {
    const int err = stillMade ? errno : 0;
    if (putBack()) fail(0, {});
    if (mi.File.Open(name, mode) != ioOk) a.MemoInfo.reset();
    if (stillMade) {
      SetError(static_cast<std::uint16_t>(IoCodeFromErrno(err)), name + where);
    } else {
      SetError(ioAccessDenied, "Cannot pack memo file " + name + ": \"" + tempPath +
                                   "\" no longer leads to the packed file this pack made, and was left alone" + where);
    }
    return;
  }
  // The folder the rename and the journal are in: where the links lead.
  SyncFolderOf(tempPath);
  // Table and memo file agree now: the journal goes.
  RemoveMadeFile(journalPath, journalMade);
  SyncFolderOf(tempPath);
  FollowChanges(a, changes);
  // The memo file is opened again by its name: only while that still leads
  // to the packed file.
  const int orc = mi.File.Open(name, mode);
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
