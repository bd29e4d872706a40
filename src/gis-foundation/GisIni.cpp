#include "GisIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "Assert.h"
#include "BesideFile.h"
#include "FileOwnership.h"
#include "FileSet.h"
#include "FolderWalk.h"
#include "GisInterfaces.h"
#include "GisLayerInterfaces.h"
#include "GisSymbol.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"

namespace {

constexpr std::string_view kNil = "nil";
constexpr std::string_view kLayerSection = "R0001GIS Layer";
constexpr std::string_view kMainSection = "R0001GIS";
constexpr std::int32_t kMaxSectionIndex = 999998;
constexpr std::int32_t kMaxLayerNumber = 999999;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Paths are stored escaped (each backslash doubled). Reading undoes only that,
// so a path read and written again keeps its length, and a path someone wrote
// by hand with single backslashes ("symbols\new.bmp") still names its file.
std::string UnescapePath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

// Sets key=value in a section's lines: the first line of that key in place,
// else a new line at the end.
void SetKey(std::vector<std::string>& lines, std::string_view key, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("INI: a line break cannot be stored in the value of " + std::string(key));
  const std::string line = std::string(key) + "=" + value;
  for (std::string& existing : lines) {
    const std::size_t eq = existing.find('=');
    if (eq != std::string::npos && IniFile::SameText(std::string_view(existing).substr(0, eq), key)) {
      existing = line;
      return;
    }
  }
  lines.push_back(line);
}

void AppendSection(std::string& text, std::string_view name, const std::vector<std::string>& lines) {
  text += '[';
  text += name;
  text += "]\r\n";
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  text += "\r\n";
}

}  // namespace

// ---------------------------------------------------------------------------
// Life and sections

TGIS_Ini::TGIS_Ini(const IGIS_Layer* layer, std::string_view path) {
  FileName = GisExpandPath(path);
  if (!FileName.empty()) ini_.LoadFromFile(FileName);
  RelativePaths = true;
  AttachLayer(layer);
}

TGIS_Ini::TGIS_Ini(const IGIS_Layer* layer, std::string_view path, std::string dataFile)
    : DataFile(std::move(dataFile)) {
  FileName = GisExpandPath(path);
  LoadBesideData();
  RelativePaths = true;
  AttachLayer(layer);
}

void TGIS_Ini::LoadBesideData() {
  ini_.Clear();
  NotRead.clear();
  if (FileName.empty()) return;
  const TBesideFile file = ReadFileBeside(FileName, DataFile, kLayerConfigLongest, "the layer's");
  // A file that is there and cannot be read says so, as it always did.
  if (file.error != 0)
    throw EInOutError(IoCodeFromErrno(file.error),
                      "Cannot open " + FileName + ": " +
                          (file.error == EINVAL ? std::string("it is not a file") : std::strerror(file.error)));
  NotRead = file.unread;
  if (file.read) ini_.LoadFromBuffer(file.text);
}

TGIS_IniProject::TGIS_IniProject(const IGIS_Layer* layer, std::string_view path) : TGIS_Ini(nullptr, path) {
  // The base constructor attached the file as a plain layer file would be.
  AttachLayer(layer);
}

std::string TGIS_Ini::ProjectSectionName(std::int32_t layerNumber, std::int32_t k) {
  ORV_ASSERT(k >= 0 && k <= kMaxSectionIndex && layerNumber >= 0, "Bad section number");
  if (layerNumber > kMaxLayerNumber) return {};
  if (layerNumber == 0) return k == 0 ? std::string(kMainSection) : std::string();
  std::string name = std::string(kLayerSection) + std::to_string(layerNumber);
  if (k > 0) name += " " + std::to_string(k);
  return name;
}

std::string TGIS_Ini::GetSectionName(std::int32_t layerNumber, std::int32_t k) const {
  ORV_ASSERT(k >= 0 && k <= kMaxSectionIndex && layerNumber >= 0, "Bad section number");
  if (layerNumber > kMaxLayerNumber) return {};
  std::string name(kLayerSection);
  if (k > 0) name += " " + std::to_string(k);
  return name;
}

std::string TGIS_IniProject::GetSectionName(std::int32_t layerNumber, std::int32_t k) const {
  return ProjectSectionName(layerNumber, k);
}

void TGIS_Ini::AttachLayer(const IGIS_Layer* layer) {
  LayerNumber = IsProject() ? FindLayerSection(layer) : 0;
  CountSections(layer);
  SelectSection(0);
}

std::int32_t TGIS_Ini::FindLayerSection(const IGIS_Layer* layer) const {
  if (!layer) return 0;
  const std::string wanted = layer->Name();
  for (std::int32_t n = 1; n <= kMaxLayerNumber; ++n) {
    const std::string section = ProjectSectionName(n, 0);
    std::string name;
    if (!ini_.ReadValue(section, "Name", name) || name.empty()) {
      std::string path;
      ini_.ReadValue(section, "Path", path);
      name = GisFileBaseName(path);
    }
    if (name.empty()) break;
    if (name == wanted) return n;
  }
  return GIS_INI_NO_LAYER;
}

void TGIS_Ini::CountSections(const IGIS_Layer* layer) {
  if (!layer) {
    SectionCount = 1;
    return;
  }
  std::int32_t k = 0;
  for (; k <= kMaxSectionIndex; ++k) {
    const std::string name = GetSectionName(LayerNumber, k);
    if (name.empty()) break;
    const int i = ini_.FindSection(name);
    if (i < 0 || ini_.Sections()[static_cast<std::size_t>(i)].Lines.empty()) break;
  }
  SectionCount = k;
}

bool TGIS_Ini::SelectSection(std::int32_t k) {
  SectionIndex = k;
  Section = GetSectionName(LayerNumber, k);
  return k < SectionCount;
}

void TGIS_Ini::ClearExtraSections() {
  for (std::int32_t k = 1; k <= kMaxSectionIndex; ++k) {
    const std::string name = GetSectionName(LayerNumber, k);
    if (name.empty()) break;
    const int i = ini_.FindSection(name);
    if (i < 0 || ini_.Sections()[static_cast<std::size_t>(i)].Lines.empty()) break;
    ini_.EraseSection(name);
    Modified = true;
  }
}

void TGIS_Ini::Reload() {
  if (!DataFile.empty()) LoadBesideData();
  else if (FileName.empty()) ini_.Clear();
  else ini_.LoadFromFile(FileName);
  Modified = false;
}

void TGIS_Ini::Save() {
  SavedOwnership = TOwnershipChange();
  BackupNotKept.clear();
  if (!Modified) return;
  // Through a link the file it leads to is rewritten, where it lies: its
  // backup goes beside it. Another user's link in a folder others may
  // write, and links that lead nowhere, are refused here, before its file is
  // read for a backup.
  std::string real;
  TRefusedLink refused;
  if (const int err = FollowLinks(FileName, real, &refused)) {
    if (err == EACCES) throw EWriteRefused(FileName, RefusedLinkText(refused), err);
    if (err == ENOENT) throw EWriteRefused(FileName, LinkLeadingNowhereText(FileName), err);
    throw EInOutError(IoCodeFromErrno(err), "Cannot write \"" + FileName + "\": " + std::strerror(err), err);
  }
  // Its folder is reached as a chosen path is walked (another user's link
  // on the way, in a folder others may write, is refused here, before
  // anything is removed or written there), and held: the backup, the file
  // read for it and the file written are all in the folder the walk
  // reached, never in one a link put on the way since leads to.
  const THeldFolder folder(FolderOfPath(real));
  CheckHeldFolder(FileName, folder);
  const int folderFd = folder.Fd();
  // A link to a name where no file is, is no file of the user's to
  // replace: another user who may write the folder may have put it there,
  // to have a file made where it points.
  if (real != FileName && !FileIdentityAt(folderFd, NameOfPath(real)).exists)
    throw EWriteRefused(FileName, LinkLeadingNowhereText(FileName), ENOENT);
  // A file this program may not write is refused before its backup is
  // written, so a refused save writes nothing.
  CheckMayWriteAt(folderFd, NameOfPath(real), FileName, real);
  if (struct stat st {}; MadeAnew && ::fstatat(folderFd, NameOfPath(real).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         !S_ISLNK(st.st_mode) &&
                         AnothersFileAtASetsName(folderFd, static_cast<unsigned>(st.st_uid), kNoFileOwner))
    throw EWriteRefused(FileName, AnothersFileAtMemberNameWords(static_cast<unsigned>(st.st_uid), FolderOfPath(real)),
                        EPERM);
  const std::string backup = GisBackupFileName(real);
  const std::string backupName = NameOfPath(backup);
  // What stands at the backup's name goes where a layer's backup would
  // (LeftoverRemovable: the user's own, or of the owner of the file it is
  // the backup of; a link this user may remove), only while its name leads
  // to the file judged: another user's file, a second name of a file
  // elsewhere, or a folder is no backup of this program's, and stays; the
  // file is then saved without a backup, and the save says that its old
  // file was not kept.
  int removed = 0;
  struct stat was {};
  const auto notKept = [&] {
    BackupNotKept = LeftAloneText({backup, static_cast<unsigned>(was.st_uid), std::string(),
                                   std::string(S_ISDIR(was.st_mode) ? " and is a folder" : " and stands") +
                                       " at the name of the backup of \"" + FileName +
                                       "\", whose old file was not kept"}) +
                    ".";
  };
  if (FileIdentityAt(folderFd, backupName, &was).exists) {
    if ((!S_ISREG(was.st_mode) && !S_ISLNK(was.st_mode)) ||
        !LeftoverRemovable(folderFd, FolderOfPath(real), backupName, real, nullptr, &was)) {
      notKept();
    } else if (RemoveJudgedAtChecked(folderFd, backupName, backup, was) != 0) {
      // A failure to remove (or a file put at the name since) shows in the
      // writing below, if it matters.
      removed = errno;
    }
  } else {
    removed = errno;
  }
  // A file whose name is as long as the file system allows has no room for
  // the "~": it is saved without a backup rather than not at all.
  // The bytes copied and the owner, group and bits the copy takes come from
  // one descriptor of the file: its links were followed above, by the link
  // rule; a link put at its name since is not followed, nor a pipe waited on.
  const int fd = removed == ENAMETOOLONG || !BackupNotKept.empty()
                     ? -1
                     : ::openat(folderFd, NameOfPath(real).c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && removed != ENAMETOOLONG && BackupNotKept.empty() && errno != ENOENT && errno != ENOTDIR &&
      errno != ELOOP)
    throw EInOutError(ioReadError, "Cannot keep a backup of \"" + FileName + "\"");
  // The backup this save made, where it made one.
  FileIdentity made;
  if (fd >= 0) {
    const TFileOwnership copied = FileOwnershipOfDescriptor(fd);
    std::string bytes;
    bool whole = copied.known;
    char buffer[65536];
    for (ssize_t n; whole && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) whole = false;
      else bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!whole) throw EInOutError(ioReadError, "Cannot keep a backup of \"" + FileName + "\"");
    // The backup is whole or not there: written with no name and named only
    // once complete, so a full disk or a stop half-way leaves none. It is a
    // work file of this program's: it takes its name only where nothing
    // stands (what another user put there once it was cleared, a link in a
    // folder others may write, is neither replaced nor written through),
    // and it is as private as the file it copies (owner, group and bits)
    // from before its first byte.
    try {
      ReplaceFileContentsAt(folderFd, backup, backup, bytes, -1, TLinkRule::WorkFile, &copied, &made);
    } catch (const EWriteRefused& e) {
      // Another file put at the backup's name since it was cleared stays,
      // and the file is saved without its backup, as where it stood before.
      if (e.SystemError() != EEXIST || !FileIdentityAt(folderFd, backupName, &was).exists) {
        throw EInOutError(e.ErrorCode(), WriteFailureText(FileName, e.SystemError(), e.ErrorCode()),
                          e.SystemError());
      }
      notKept();
    } catch (const EInOutError& e) {
      // A folder that refuses the backup refuses the file too: the user
      // reads of the file they saved, and why.
      throw EInOutError(e.ErrorCode(), WriteFailureText(FileName, e.SystemError(), e.ErrorCode()), e.SystemError());
    }
  }
  try {
    SavedOwnership = ReplaceFileContentsAt(folderFd, real, FileName, ini_.SaveToBuffer());
  } catch (...) {
    // A save refused (the sticky bit of another user's folder keeps the
    // file its owner's, a full disk) leaves nothing of its own: the file is
    // as it was, and the backup this save made of it goes, only while its
    // name leads to that very file, never to one put there since.
    if (made.exists) RemoveAtChecked(folderFd, backupName, backup, &made);
    throw;
  }
  Modified = false;
}

// ---------------------------------------------------------------------------
// Raw values and paths

std::string TGIS_Ini::ReadValue(std::string_view key) const {
  std::string value;
  if (Section.empty() || !ini_.ReadValue(Section, key, value)) return std::string(kNil);
  return value;
}

void TGIS_Ini::WriteValue(std::string_view key, std::string_view text) {
  if (Section.empty()) return;
  ini_.WriteValue(Section, key, text);
  Modified = true;
}

std::string TGIS_Ini::Folder() const {
  const std::size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

std::string TGIS_Ini::RelativePath(std::string_view path) const {
  if (!RelativePaths || path.empty()) return std::string(path);
  return GisRelativePath(Folder(), path);
}

std::string TGIS_Ini::ResolvePath(std::string_view text) const {
  if (text == kNil) return std::string(text);
  const std::string full = GisExpandPath(Folder(), text);
  return Exists(full) ? full : std::string(text);
}

// ---------------------------------------------------------------------------
// Typed values

bool TGIS_Ini::ReadBoolean(std::string_view key, bool Default) const { return ParamToBoolean(ReadValue(key), Default); }
void TGIS_Ini::WriteBoolean(std::string_view key, bool value) { WriteValue(key, BooleanToParam(value)); }

std::int32_t TGIS_Ini::ReadInteger(std::string_view key, std::int32_t Default) const {
  return ParamToSize(ReadValue(key), Default);
}
void TGIS_Ini::WriteInteger(std::string_view key, std::int32_t value) { WriteValue(key, SizeToParam(value)); }

double TGIS_Ini::ReadFloat(std::string_view key, double Default) const { return ParamToFloat(ReadValue(key), Default); }
void TGIS_Ini::WriteFloat(std::string_view key, double value) { WriteValue(key, FloatToParam(value)); }

std::string TGIS_Ini::ReadString(std::string_view key, std::string_view Default) const {
  return ParamToText(ReadValue(key), Default);
}
void TGIS_Ini::WriteString(std::string_view key, std::string_view value) { WriteValue(key, TextToParam(value)); }

TColor TGIS_Ini::ReadColor(std::string_view key, TColor Default) const { return ParamToColor(ReadValue(key), Default); }
void TGIS_Ini::WriteColor(std::string_view key, TColor value) { WriteValue(key, ColorToParam(value)); }

TBrushStyle TGIS_Ini::ReadPattern(std::string_view key, TBrushStyle Default) const {
  return ParamToPattern(ReadValue(key), Default);
}
void TGIS_Ini::WritePattern(std::string_view key, TBrushStyle value) { WriteValue(key, PatternToParam(value)); }

TPenStyle TGIS_Ini::ReadPenStyle(std::string_view key, TPenStyle Default) const {
  return ParamToPenStyle(ReadValue(key), Default);
}
void TGIS_Ini::WritePenStyle(std::string_view key, TPenStyle value) { WriteValue(key, PenStyleToParam(value)); }

TGIS_MarkerStyle TGIS_Ini::ReadMarkerStyle(std::string_view key, TGIS_MarkerStyle Default) const {
  return ParamToMarkerStyle(ReadValue(key), Default);
}
void TGIS_Ini::WriteMarkerStyle(std::string_view key, TGIS_MarkerStyle value) {
  WriteValue(key, MarkerStyleToParam(value));
}

TFontStyles TGIS_Ini::ReadFontStyle(std::string_view key, TFontStyles Default) const {
  return ParamToFontStyle(ReadValue(key), Default);
}
void TGIS_Ini::WriteFontStyle(std::string_view key, TFontStyles value) { WriteValue(key, FontStyleToParam(value)); }

TGIS_LabelPositions TGIS_Ini::ReadLabelPosition(std::string_view key, TGIS_LabelPositions Default) const {
  return ParamToLabelPosition(ReadValue(key), Default);
}
void TGIS_Ini::WriteLabelPosition(std::string_view key, TGIS_LabelPositions value) {
  WriteValue(key, LabelPositionToParam(value));
}

TGIS_LabelAlignment TGIS_Ini::ReadAlignment(std::string_view key, TGIS_LabelAlignment Default) const {
  return ParamToLabelAlignment(ReadValue(key), Default);
}
void TGIS_Ini::WriteAlignment(std::string_view key, TGIS_LabelAlignment value) {
  WriteValue(key, LabelAlignmentToParam(value));
}

TGIS_ChartStyle TGIS_Ini::ReadChartStyle(std::string_view key, TGIS_ChartStyle Default) const {
  return ParamToChartStyle(ReadValue(key), Default);
}
void TGIS_Ini::WriteChartStyle(std::string_view key, TGIS_ChartStyle value) {
  WriteValue(key, ChartStyleToParam(value));
}

TGIS_LayerDormantMode TGIS_Ini::ReadDormantMode(std::string_view key, TGIS_LayerDormantMode Default) const {
  return ParamToDormantMode(ReadValue(key), Default);
}
void TGIS_Ini::WriteDormantMode(std::string_view key, TGIS_LayerDormantMode value) {
  WriteValue(key, DormantModeToParam(value));
}

void TGIS_Ini::ReadUnits(std::string_view key, TGIS_Units& units) const { ParamToUnits(ReadValue(key), &units); }
void TGIS_Ini::WriteUnits(std::string_view key, const TGIS_Units& units) { WriteValue(key, UnitsToParam(units)); }

std::unique_ptr<TGIS_Bitmap> TGIS_Ini::ReadBitmap(std::string_view key, const TGIS_Bitmap* Default) const {
  const std::string raw = ReadValue(key);
  if (raw == kNil) return ParamToBitmap(raw, Default);
  return ParamToBitmap(ResolvePath(UnescapePath(raw)), Default);
}

void TGIS_Ini::WriteBitmap(std::string_view key, const TGIS_Bitmap* bitmap) {
  WriteValue(key, bitmap ? TextToParam(RelativePath(bitmap->Path())) : std::string());
}

TGIS_SymbolAbstract* TGIS_Ini::ReadSymbol(std::string_view key, TGIS_SymbolAbstract* Default) const {
  const std::string raw = ReadValue(key);
  if (raw == kNil) return Default;
  return ParamToSymbol(ResolvePath(UnescapePath(raw)), Default);
}

void TGIS_Ini::WriteSymbol(std::string_view key, const TGIS_SymbolAbstract* symbol) {
  if (!symbol) {
    WriteValue(key, "");
    return;
  }
  WriteValue(key, TextToParam(symbol->FileBased() ? RelativePath(symbol->FileName()) : symbol->Name()));
}

// ---------------------------------------------------------------------------
// Project files

bool TGIS_IniProject::HoldsProject() const {
  for (const IniFile::Section& section : ini_.Sections()) {
    const std::string_view name = section.Name;
    if (IniFile::SameText(name, kMainSection)) return true;
    if (name.size() > kLayerSection.size() && IniFile::SameText(name.substr(0, kLayerSection.size()), kLayerSection))
      return true;
  }
  return false;
}

std::int32_t TGIS_IniProject::LayerCount() const {
  std::int32_t n = 0;
  while (n < kMaxLayerNumber && !LayerPath(n + 1).empty()) ++n;
  return n;
}

std::string TGIS_IniProject::LayerName(std::int32_t n) const {
  std::string value;
  ini_.ReadValue(ProjectSectionName(n, 0), "Name", value);
  return value;
}

std::string TGIS_IniProject::LayerPath(std::int32_t n) const {
  std::string value;
  ini_.ReadValue(ProjectSectionName(n, 0), "Path", value);
  return value;
}

std::string TGIS_IniProject::LayerConfig(std::int32_t n) const {
  std::string value;
  if (ini_.ReadValue(ProjectSectionName(n, 0), "Config", value) && !value.empty()) return value;
  return LayerPath(n);
}

void TGIS_IniProject::RebuildLayers(const IGIS_Viewer& viewer) {
  std::vector<const IGIS_Layer*> layers;
  const int count = viewer.LayerCount();
  layers.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) layers.push_back(viewer.GetLayer(i));
  RebuildLayers(layers);
}

void TGIS_IniProject::RebuildLayers(const std::vector<const IGIS_Layer*>& layers) {
  const std::vector<IniFile::Section>& old = ini_.Sections();
  std::string text;
  AppendSection(text, kMainSection, ini_.SectionLines(kMainSection));

  std::int32_t c = 0;
  for (const IGIS_Layer* layer : layers) {
    if (!layer || !(layer->CapabilityFlags() & GIS_LAYER_CAPABILITY_PROJECT)) continue;
    ++c;
    const std::string newSection0 = GetSectionName(c, 0);
    const std::int32_t m = FindLayerSection(layer);
    bool carried = false;
    if (m > 0 && m <= kMaxLayerNumber) {
      const std::string oldSection0 = ProjectSectionName(m, 0);
      const std::string prefix = Upper(oldSection0) + " ";
      for (const IniFile::Section& s : old) {
        if (IniFile::SameText(s.Name, kMainSection)) continue;
        const std::string_view trimmed = Trim(s.Name);
        const std::string upper = Upper(trimmed);
        // "LAYER1 " must not take the sections of "LAYER10".
        if ((upper + " ").rfind(prefix, 0) != 0) continue;
        carried = true;
        std::vector<std::string> lines = s.Lines;
        if (upper.size() == oldSection0.size()) {
          SetKey(lines, "Name", layer->Name());
          SetKey(lines, "Path", RelativePath(layer->Path()));
        }
        AppendSection(text, newSection0 + std::string(trimmed.substr(oldSection0.size())), lines);
      }
    }
    if (!carried) {
      std::vector<std::string> lines;
      SetKey(lines, "Path", RelativePath(layer->Path()));
      SetKey(lines, "Name", layer->Name());
      AppendSection(text, newSection0, lines);
    }
  }

  for (const IniFile::Section& s : old) {
    if (IniFile::SameText(s.Name, kMainSection)) continue;
    if (Upper(Trim(s.Name)).rfind("R0001GIS LAYER", 0) == 0) continue;
    AppendSection(text, s.Name, s.Lines);
  }
  ini_.LoadFromBuffer(text);
  Modified = true;
}
