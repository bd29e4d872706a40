// The table component: opening with the USE command, creating a missing
// table, opening or building the production index.
#include "datasets/TableComponent.h"

#include <algorithm>
#include <cctype>

#include "HeldFolder.h"
#include "PlatformFile.h"
#include "base/EngineState.h"
#include "base/MessageWindows.h"
#include "base/Utilities.h"
#include "index/ProductionIndex_internal.h"
#include "memo/MemoFiles.h"

namespace {

// Puts the engine's settings for one open back however the open ends.
struct TOpenSettingsGuard {
  bool recCountRepair = RecCountRepair;
  std::uint16_t fileModeOverride = FileModeOverride;
  ~TOpenSettingsGuard() {
    RecCountRepair = recCountRepair;
    FileModeOverride = fileModeOverride;
  }
};

// Automatic error checking off for a while.
struct TNoErrorCheck {
  bool was = SetErrorCheck(false);
  ~TNoErrorCheck() { SetErrorCheck(was); }
};

// The index build's progress callback and window end with the build, also
// when it raises.
struct TBuildProgress {
  std::unique_ptr<TProgressWindow> window;
  TBuildProgress(bool show, const std::string& caption) {
    if (!show) return;
    window = std::make_unique<TProgressWindow>(caption);
    TProgressWindow* w = window.get();
    SetIndexBuildProgress([w] { w->Step(); }, TProgressWindow::Steps);
  }
  ~TBuildProgress() {
    if (window) SetIndexBuildProgress(nullptr, 0);
  }
};

// The lines of a list compared without regard to case; a last tag line
// without its condition line counts as followed by an empty one.
std::vector<std::string> Paired(std::vector<std::string> lines) {
  if (lines.size() % 2 != 0) lines.emplace_back();
  for (std::string& l : lines) l = UpperStr(l);
  return lines;
}

// Whether the current area's table, and its memo file where one was made,
// are the files a table creation made.
bool OpenedAsMade(const TMadeTable& made) {
  const TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !made.Table.exists || FileIdentityOfDescriptor(a->Dbf.File.Handle()) != made.Table) return false;
  return !made.Memo.exists || (a->MemoInfo && FileIdentityOfDescriptor(a->MemoInfo->File.Handle()) == made.Memo);
}

}  // namespace

// ---------------------------------------------------------------- construction

TFileDataset::TFileDataset() : TFileDataset(false) {}

TFileDataset::TFileDataset(bool designing) : TConfigurableDataset(designing) {}

TFileDataset::~TFileDataset() = default;

void TFileDataset::SetExclusive(bool value) {
  if (value == Exclusive) return;
  Exclusive = value;
  if (Active()) {
    Close();
    Open();
  }
}

// ---------------------------------------------------------------- opening

// A component without a name takes the file's name as alias, as the engine
// does; when another area already has that alias (the same file name in
// another folder, say) the open would fail, so the alias is made unique.
std::string TFileDataset::AliasClause(const std::string& fileName) const {
  const std::string name = AllTrim(Name);
  if (!name.empty()) return " ALIAS " + name;
  std::string base = SplitPath(fileName).baseName;
  for (char& c : base) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_') c = '_';
  }
  base = UpperStr(base).substr(0, MaxAliasLength - 8);
  if (base.empty()) base = "TABLE";
  if (AreaOfAlias(base) == 0) return base == UpperStr(SplitPath(fileName).baseName) ? "" : " ALIAS " + base;
  const std::uint8_t area = CurrentWorkArea();
  for (int n = 0;; ++n) {
    const std::string alias = base + "_" + std::to_string(area) + (n == 0 ? "" : "_" + std::to_string(n));
    if (AreaOfAlias(alias) == 0) return " ALIAS " + alias;
  }
}

bool TFileDataset::OpenWorkArea(const std::string& fileName) {
  // A list with no lines names nothing to make: the open below reports the
  // missing file. A table the list could not make is the open's one error:
  // looking for the file that was not made would only add its own.
  TMadeTable made;
  const bool create = CreateIfNotFound && !DbfFields.empty() && !FilePresent(fileName);
  if (create && !CreateFromFieldList(&made)) {
    const std::uint16_t code = ErrorCode != 0 ? ErrorCode : 211;
    std::string detail = TakeErrorDetail();
    ErrorCode = code;
    ErrorDetail = "Could not create \"" + DbfFileName + "\"" + (detail.empty() ? "" : "\r\n" + detail);
    return false;
  }
  const std::string command = fileName + (Exclusive ? " EXCLUSIVE" : "") + AliasClause(fileName);
  // A work table is opened, with its memo file and index, only where their
  // names are no links.
  const TWorkTableOpens workTable(FileRule.WorkFiles);
  {
    TOpenSettingsGuard restore;
    RecCountRepair = AutoFixRecCount;
    if (ReadOnly) FileModeOverride = Exclusive ? 0 : 64;
    Use(command);
  }
  if (ErrorCode != 0) return false;
  // A work table just made is opened again by its names: only where they
  // still lead to the files made, never to another's put there since.
  if (create && FileRule.WorkFiles && !OpenedAsMade(made)) {
    CloseWorkArea();
    SetError(ioAccessDenied, "\"" + DbfFileName +
                                 "\" no longer leads to the work table just made: what stands there was not used "
                                 "[Open]");
    return false;
  }
  alias_ = AreaAlias();
  try {
    OpenIndexes();
  } catch (...) {
    // The open failed: no table stays behind in the area.
    CloseWorkArea();
    throw;
  }
  return true;
}

std::vector<TTagDesc> TFileDataset::TagDescriptions() const {
  std::vector<TTagDesc> tags;
  for (std::size_t i = 0; i < IndexList.size(); i += 2) {
    const std::string& line = IndexList[i];
    TTagDesc d;
    const std::size_t c1 = line.find(',');
    d.Name = line.substr(0, std::min<std::size_t>(c1, 10));
    if (c1 != std::string::npos) {
      const std::size_t c2 = line.find(',', c1 + 1);
      d.Descending = c1 + 1 < line.size() && line[c1 + 1] == 'T';
      if (c2 != std::string::npos) {
        const std::size_t c3 = line.find(',', c2 + 1);
        d.Unique = c2 + 1 < line.size() && line[c2 + 1] == 'T';
        if (c3 != std::string::npos) d.KeyExpr = line.substr(c3 + 1, 220);
      }
    }
    if (i + 1 < IndexList.size()) d.ForExpr = IndexList[i + 1].substr(0, 220);
    tags.push_back(std::move(d));
  }
  return tags;
}

void TFileDataset::OpenIndexes() {
  if (DesignMode()) return;
  TCreateIndexType mode = CreateIndex;
  bool wanted = false;
  if (!IndexList.empty()) {
    SetMdxFlag(true);
    wanted = true;
  } else {
    wanted = GetMdxFlag();
    mode = TCreateIndexType::ciNever;
  }
  if (!wanted) return;
  const std::string indexFile = ChangeExt(DbfFileName, "MDX");
  if (mode == TCreateIndexType::ciNever) {
    ::SetIndexTo(indexFile);
    return;
  }
  {
    // A missing or damaged index is rebuilt, never a reason to stop.
    TNoErrorCheck quiet;
    if (FilePresent(indexFile)) {
      if (mode == TCreateIndexType::ciAlways || mode == TCreateIndexType::ciVerifyHeader) {
        // Someone else works with the index today: it is only opened. The
        // semaphore is looked at and erased by its name in its folder held
        // by the one walk, so that the file looked at is the one erased.
        const std::string sem = SemaphoreFileName();
        const THeldFolder folder(FolderOfPath(sem));
        const std::string leaf = NameOfPath(sem);
        if (FilePresentAt(folder, leaf) && !FileDatedToday(sem)) EraseFileAt(folder, leaf);
        if (FilePresentAt(folder, leaf)) mode = TCreateIndexType::ciNotFound;
      }
      ErrorCode = 0;
    } else {
      mode = TCreateIndexType::ciAlways;
    }
    if (mode == TCreateIndexType::ciVerifyHeader) {
      std::vector<std::string> stored;
      ReadTagList(stored, indexFile);
      mode = Paired(stored) == Paired(IndexList) ? TCreateIndexType::ciNotFound : TCreateIndexType::ciAlways;
    }
    if (mode == TCreateIndexType::ciNotFound) {
      ::SetIndexTo(indexFile);
      if (ErrorCode == 2 || ErrorCode == 222 || ErrorCode == 223) {
        ErrorCode = 0;
        mode = TCreateIndexType::ciAlways;
      }
    }
  }
  if (mode == TCreateIndexType::ciAlways) BuildIndex(indexFile);
}

bool TFileDataset::BuildIndex(const std::string& indexFile) {
  const std::vector<TTagDesc> tags = TagDescriptions();
  // The dataset is still opening: its area is the current one, not yet its own.
  const std::uint8_t area = CurrentWorkArea();
  bool canMake = true;
  if (OnBeforeMakeIndex) OnBeforeMakeIndex(indexFile, canMake);
  Select(area);
  if (!canMake) {
    SetMdxFlag(false);
    return false;
  }
  // The index is opened as the file the build made, never another put at
  // its name since.
  FileIdentity made;
  {
    TBuildProgress progress(ShowProgress, "Indexing " + indexFile + "...");
    ProductionIndex::MakeIndexGiving(tags, indexFile, made);
  }
  if (OnAfterMakeIndex) OnAfterMakeIndex(indexFile);
  Select(area);
  if (ErrorCode != 0) return false;
  return ProductionIndex::OpenMadeIndex(indexFile, made);
}

bool TFileDataset::IsSequenced() {
  if (Filtered) return false;
  // Closed: nothing to ask the engine, and asking must not end the program.
  if (WorkArea() == 0) return true;
  SelectArea("IsSequenced");
  return !IsOrdered();
}

// ---------------------------------------------------------------- methods

void TFileDataset::AppendFromSDF(const std::string& fileName, const TSdfRecordCallback& progress) {
  SelectArea("AppendFromSDF");
  ::AppendFromSDF(fileName.substr(0, MaxPathLength), progress);
  ResyncFromEngine();
}

std::int32_t TFileDataset::AppendFromDelimited(const std::string& fileName) {
  SelectArea("AppendFromDelimited");
  const std::int32_t appended = ::AppendFromDelimited(fileName, ShowProgress);
  ResyncFromEngine();
  return appended;
}

bool TFileDataset::SeekInIndex(const std::string& routine, const std::string& key, bool exact) {
  CheckBrowseMode();
  SelectArea(routine);
  const bool wasExact = exact ? SetExact(true) : false;
  bool found = false;
  try {
    found = ::Find(key.substr(0, 100));
  } catch (...) {
    if (exact && !wasExact) SetExact(false);
    throw;
  }
  if (exact && !wasExact) SetExact(false);
  SyncAfterEnginePositioning();
  return found;
}

bool TFileDataset::Find(const std::string& key) { return SeekInIndex("Find", key, false); }

bool TFileDataset::FindExact(const std::string& key) { return SeekInIndex("FindExact", key, true); }

bool TFileDataset::IndexOnOne(const std::string& keyExpression, const std::string& indexFile) {
  CheckBrowseMode();
  SelectArea("IndexOnOne");
  const bool made = ::IndexOnOne(keyExpression, indexFile);
  ResyncFromEngine();
  return made;
}

bool TFileDataset::SetIndexTo(const std::string& indexFile) {
  CheckBrowseMode();
  SelectArea("SetIndexTo");
  UpdateEnginePosition();
  SelectArea("SetIndexTo");
  const bool opened = ::SetIndexTo(indexFile);
  ResyncFromEngine();
  return opened;
}
