// Creating new tables and their memo files.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CodePages.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "NewFiles.h"

#include "Clock.h"
#include "base/EngineState.h"
#include "base/Utilities.h"
#include "base/WorkFilesMade.h"
#include "tables/DbfFile.h"

namespace {

bool IsMemoLike(char type) { return type == 'M' || type == 'B' || type == 'G' || type == 'P'; }

void PutWord(std::vector<std::uint8_t>& buf, std::size_t at, std::uint16_t v) {
  buf[at] = static_cast<std::uint8_t>(v & 0xFF);
  buf[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Normalises one field in place; false when the description is not acceptable.
bool NormaliseField(TFieldRecord& f) {
  f.Name = AllTrim(f.Name).substr(0, 10);
  for (auto& c : f.Name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (f.Name.empty()) return false;
  switch (f.Type) {
    case 'C':
    case 'F':
    case 'N':
      if (f.Length == 0) return false;
      break;
    case 'D': f.Length = 8; break;
    case 'L': f.Length = 1; break;
    default: f.Length = 10; break;
  }
  if (f.Type != 'N' && f.Type != 'F') f.Decimals = 0;
  return ValidFieldTypes.find(f.Type) != std::string_view::npos || IsMemoLike(f.Type);
}

}  // namespace

std::string MemoExtension(std::uint8_t version) {
  if (!IsValidDbfVersion(version)) version = DefaultDbfVersion;
  return version == 0xF5 ? "FPT" : "DBT";
}

void CreateDBF(TDbfFileState& area, std::string_view fileName, std::vector<TFieldRecord>& fields) {
  CreateDBF(area, fileName, fields, !AnsiTables);
}

namespace {

// Makes the file of a new table or memo file by the rule, open in file; 0
// or an I/O code (why in words in reason). table: the table a memo file is
// made with.
int MakeTableFile(PlatformFile& file, const std::string& path, std::uint8_t mode, const TTableFileRule& rule,
                  std::string& reason, const std::string& table = std::string()) {
  if (!rule.WorkFiles) {
    std::string why;
    const int rc = MakeEngineFile(file, path, mode, why, table);
    if (!why.empty()) reason = ": " + why;
    return rc;
  }
  // Made from its folder held by the walk: another user's link on the way
  // is refused in words.
  const THeldFolder folder(FolderOfPath(path));
  if (folder.Fd() < 0) {
    std::string why;
    const int rc = EngineFolderRefusal(folder, &why);
    reason = ": " + (why.empty() ? std::string(std::strerror(folder.Error())) : why);
    return rc;
  }
  int fd = -1;
  try {
    fd = CreateWorkFileAt(folder.Fd(), NameOfPath(path), path, rule.Like);
  } catch (const EWriteRefused& e) {
    // Another user's file at the name: the words name it and its owner.
    const std::string said = e.what();
    const std::string lead = "Cannot write \"" + path + "\": ";
    reason = ": " + (said.starts_with(lead) ? said.substr(lead.size()) : said);
    return e.ErrorCode();
  }
  if (fd < 0) {
    const int err = errno;
    reason = std::string(": ") + std::strerror(err);
    return IoCodeFromErrno(err);
  }
  // Opened again by its name, it is this file or refused.
  RecordWorkFileMade(path, fd);
  return file.Adopt(TNewFile(path, fd), mode);
}

}  // namespace

void CreateDBF(TDbfFileState& area, std::string_view fileName, std::vector<TFieldRecord>& fields, bool oemText,
               const TTableFileRule& rule, TMadeTable* made) {
  if (made != nullptr) *made = {};
  bool hasMemo = false;
  for (auto& f : fields) {
    f.Type = UpperChar(f.Type);
    hasMemo = hasMemo || IsMemoLike(f.Type);
  }

  ErrorCode = 0;
  area = TDbfFileState{};
  // A table holds at most 255 fields (the field count of an open table is one byte).
  const std::size_t count = fields.size();
  const std::size_t headerSize = 32 * count + 33;
  bool valid = count <= 255;
  std::uint32_t recordSize = 1;
  std::vector<std::uint8_t> header(valid ? headerSize : 0, 0);
  for (std::size_t i = 0; valid && i < count; ++i) {
    TFieldRecord& f = fields[i];
    if (!NormaliseField(f)) {
      valid = false;
      break;
    }
    // Two fields of one name (often long names cut to the same ten
    // characters) would leave the second unreachable by name here and
    // dropped by readers that key records by field name.
    for (std::size_t j = 0; j < i; ++j) {
      if (fields[j].Name == f.Name) valid = false;
    }
    if (!valid) break;
    f.Offset = static_cast<std::uint16_t>(recordSize);
    const std::size_t at = 32 + 32 * i;
    std::memcpy(&header[at], f.Name.data(), f.Name.size());
    header[at + 11] = static_cast<std::uint8_t>(f.Type);
    header[at + 16] = f.Length;
    header[at + 17] = f.Decimals;
    recordSize += f.Length;
  }
  if (!valid) {
    SetError(211, "Invalid dBASE field definition [CreateDBF]");
    return;
  }
  header[headerSize - 1] = DbfFieldTerminator;
  PutWord(header, 8, static_cast<std::uint16_t>(headerSize));
  header[0] = hasMemo ? 0x8B : 0x03;
  // Readers that ignore the byte lose nothing; those that read it (GDAL,
  // dbfread, spreadsheets) would otherwise guess the page and garble accents.
  header[DbfLanguageByte] = oemText ? LanguageDriverOem437 : LanguageDriverAnsi1252;
  PutWord(header, 10, static_cast<std::uint16_t>(recordSize));

  area.NumFields = static_cast<std::uint8_t>(count);
  area.HasMemo = hasMemo;
  area.Fields = fields;
  area.HeaderSize = static_cast<std::uint16_t>(headerSize);
  area.RecordSize = static_cast<std::uint16_t>(recordSize);
  area.FileName = AllTrim(DbfFileNameWithExt(fileName));
  std::memcpy(area.Header.data(), header.data(), DbfPrologSize);

  std::string reason;
  int code = MakeTableFile(area.File, area.FileName, PlatformFileMode, rule, reason);
  if (code == ioOk && made != nullptr) made->Table = FileIdentityOfDescriptor(area.File.Handle());
  if (code == ioOk) code = area.File.Write(header.data(), header.size());
  if (code != ioOk) {
    area.File.Close();
    SetError(static_cast<std::uint16_t>(code), "Error writing " + std::string(fileName) + reason + ". [CreateDbf]");
    return;
  }
  area.State = dbfAppended;
  area.RecordCount = 0;
  const LocalDateTime now = CurrentClock().Now();
  char ymd[16];
  std::snprintf(ymd, sizeof ymd, "%04d%02d%02d", now.year % 10000, now.month % 100, now.day % 100);
  area.LastUpdate = ymd;
  CloseDbf(area);

  if (ErrorCode == 0 && hasMemo) {
    const std::string memoName = ChangeExt(area.FileName, "dbt");
    MakeMemoFile(memoName, DefaultDbfVersion, MemoBlockSize, "CreateDbf()", rule, made ? &made->Memo : nullptr,
                 area.FileName);
  }
}

void MakeMemoFile(std::string_view memoNameIn, std::uint8_t version, std::uint16_t blockSize,
                  std::string_view callerName, const TTableFileRule& rule, FileIdentity* made,
                  const std::string& table) {
  const std::string memoName = DefaultExt(memoNameIn, AnsiLower(MemoExtension(version)));
  const std::string where = " [" + std::string(callerName) + "]";

  PlatformFile file;
  std::string reason;
  int code = MakeTableFile(file, memoName, fmOpenReadWrite, rule, reason, table);
  if (code != ioOk) {
    SetError(static_cast<std::uint16_t>(code), "Cannot create memo file " + memoName + reason + where);
    return;
  }
  if (made != nullptr) *made = FileIdentityOfDescriptor(file.Handle());
  std::uint8_t header[24] = {};
  header[0] = 1;  // next free block
  const std::string base = FileBaseName(memoName).substr(0, 8);
  std::memcpy(header + 8, base.data(), base.size());
  header[18] = 0x02;
  header[19] = 0x01;
  header[20] = static_cast<std::uint8_t>(blockSize & 0xFF);
  header[21] = static_cast<std::uint8_t>(blockSize >> 8);
  code = file.Write(header, sizeof header);
  const int closeCode = file.Close();
  if (code == ioOk) code = closeCode;
  if (code != ioOk) SetError(static_cast<std::uint16_t>(code), memoName + where);
}
