// The download tool's steps for one archive: probe, download, unpack, date
// stamps, road extraction and packing.
#include "download/DownloadSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "GisDefs.h"
#include "GisLayerSHP.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "GisViewer.h"
#include "FileSet.h"
#include "Http.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "UnnamedFile.h"
#include "Zip.h"

long SkardenReadTimeoutMs = 30000;

namespace {

// Census servers have been known to refuse requests that do not look as if a
// browser followed a link from somewhere.
const char* const kReferer = "https://www.google.com/";

TSkardenPump& Pump() {
  static TSkardenPump pump;
  return pump;
}

TSkardenStop& Stop() {
  static TSkardenStop stop;
  return stop;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The settings a probe and a download share: waiting is bounded by the read
// time-out alone (a census archive may take many minutes, as long as it comes).
HttpRequest BaseRequest(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.connectTimeoutMs = SkardenReadTimeoutMs;
  request.readTimeoutMs = SkardenReadTimeoutMs;
  request.timeoutMs = 0;
  if (const TSkardenPump pump = Pump()) {
    request.progress = pump;
    // The pump repaints; the process-wide hook would do it twice.
    request.pump = [] {};
  }
  request.stop = Stop();
  return request;
}

// A member name that stays inside the folder it is unpacked into.
bool StaysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  // Backslashes would be separators where the archive was made; names with
  // them are not unpacked under a meaning of our own choosing.
  if (name.find('\\') != std::string::npos) return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// The folder part of a path, with its final "/" (empty for a bare name).
std::string FolderPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An archive's members come into a folder in sets (TFileSetReplace): each
// shapefile's files as one set known by its main file, as the shapefile
// layer's own writers journal them, so that opening the layer finishes a set
// a stop left half in place; the folder's other members as one set known by
// this name in that folder. A member waits for its set under its own name
// with this ending.
constexpr const char* kUnpackSetName = "$$unzip";
constexpr const char* kUnpackingEnding = "~unzip";

// A shapefile's main file: a name ending in ".shp", in any case.
bool IsShapefileMain(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.size() > name + 4 && Lower(path.substr(path.size() - 4)) == ".shp";
}

// The key of the set a member comes in with: the main file of the shapefile
// it belongs to (named as the main file up to ".shp", then a dot: ".dbf",
// ".shx", ".prj", ".shp.xml"; the longest such name where several fit), else
// the folder's own set.
std::string UnpackSetKey(const std::string& target, const std::vector<std::string>& targets) {
  const std::string folder = FolderPrefix(target);
  std::string key = folder + kUnpackSetName;
  std::size_t matched = 0;
  for (const std::string& main : targets) {
    if (FolderPrefix(main) != folder || !IsShapefileMain(main)) continue;
    const std::size_t base = main.size() - 3;  // up to and with the dot
    if (base > matched && target.compare(0, base, main, 0, base) == 0) {
      key = main;
      matched = base;
    }
  }
  return key;
}

// The members of one archive on their way in: each written in full into a
// file with no name (or, where the file system has none, under its waiting
// name), then all named and put in place set by set: each shapefile's
// files, and each folder's other members. Whatever has not come into place
// is removed when this goes, so that a failure leaves the folder as it was.
class TUnpackedMembers {
 public:
  TUnpackedMembers() = default;
  TUnpackedMembers(const TUnpackedMembers&) = delete;
  TUnpackedMembers& operator=(const TUnpackedMembers&) = delete;
  ~TUnpackedMembers() {
    for (TMember& m : members_) Discard(m);
  }

  void Write(const ZipReader& reader, std::size_t index, const std::string& target) {
    // A later member of the same name replaces an earlier one.
    for (auto it = members_.begin(); it != members_.end(); ++it) {
      if (it->Target != target) continue;
      Discard(*it);
      members_.erase(it);
      break;
    }
    members_.push_back({target, target + kUnpackingEnding, TUnnamedFile(), false, std::string()});
    TMember& m = members_.back();
    int err = m.File.Create(target);
    if (err == EMFILE || err == ENFILE) {
      // No descriptor left to keep one more member open (an archive of many
      // members): those written so far wait under their names instead.
      NameWritten();
      err = m.File.Create(target);
    }
    if (err == 0) {
      reader.ReadMember(index, target, [&m](const char* data, std::size_t size) { return m.File.Write(data, size); });
      Date(m.File.Handle(), reader.Entries()[index].mtime);
      return;
    }
    // Where the file system has no unnamed files, the member waits under
    // its name.
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) RaiseNotWritten(target, err);
    PlatformFile named;
    m.Named = true;
    if (const int code = named.Create(m.Waiting, fmOpenReadWrite | fmShareDenyNone))
      throw EInOutError(code, "Cannot write \"" + target + "\"");
    reader.ReadMember(index, target, [&named](const char* data, std::size_t size) {
      return named.Write(data, size) == ioOk ? 0 : ENOSPC;
    });
    Date(named.Handle(), reader.Entries()[index].mtime);
    if (named.Close() != ioOk) RaiseNotWritten(target, EIO);
  }

  void PutInPlace() {
    // A folder where a member goes could never be replaced by it: refused
    // before anything moves, so that no set is left half in place for good.
    for (const TMember& m : members_) {
      std::error_code ec;
      if (std::filesystem::is_directory(std::filesystem::symlink_status(m.Target, ec))) RaiseNotWritten(m.Target, EISDIR);
    }
    NameWritten();
    // Set by set, in the order the archive first names them.
    std::vector<std::string> targets;
    for (const TMember& m : members_) targets.push_back(m.Target);
    std::vector<std::string> keys;
    for (TMember& m : members_) {
      m.Key = UnpackSetKey(m.Target, targets);
      if (std::find(keys.begin(), keys.end(), m.Key) == keys.end()) keys.push_back(m.Key);
    }
    for (const std::string& key : keys) {
      TFileSetReplace set(key);
      for (const TMember& m : members_)
        if (m.Key == key) set.Place(m.Waiting, m.Target);
      // Once the set is committed (or its journal written) its members are
      // its own: nothing here removes them any more.
      std::erase_if(members_, [&key](const TMember& m) { return m.Key == key; });
      set.Commit();
    }
  }

 private:
  struct TMember {
    std::string Target;
    std::string Waiting;
    TUnnamedFile File;
    bool Named;
    std::string Key;  // the set it comes in with
  };

  // Lets go of a member not to be placed: its unnamed file goes with its
  // descriptor, a named one by its waiting name.
  static void Discard(TMember& m) {
    m.File.Close();
    if (m.Named) std::remove(m.Waiting.c_str());
  }

  // Gives every member written whole so far its waiting name and lets go
  // of its descriptor.
  void NameWritten() {
    for (TMember& m : members_) {
      if (m.Named || !m.File.IsOpen()) continue;
      // A file of the waiting name left by someone else is no member of ours.
      if (std::filesystem::exists(m.Waiting)) RaiseNotWritten(m.Target, EEXIST);
      if (const int err = m.File.Name(m.Waiting)) RaiseNotWritten(m.Target, err);
      m.Named = true;
      m.File.Close();
    }
  }

  [[noreturn]] static void RaiseNotWritten(const std::string& target, int err) {
    throw EInOutError(ioWriteError, "Cannot write \"" + target + "\": " + std::strerror(err));
  }
  // The member's own time, as the archive gives it.
  static void Date(int fd, std::time_t mtime) {
    if (mtime == 0) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
    ::futimens(fd, times);
  }

  std::vector<TMember> members_;
};

// Closes the map window when the extraction ends, however it ends.
class MapCloser {
 public:
  explicit MapCloser(TGIS_Viewer& map) : map_(map) {}
  ~MapCloser() {
    try {
      map_.Close();
    } catch (...) {
      // Closing frees layers; an error there must not hide the extraction's.
    }
  }
  MapCloser(const MapCloser&) = delete;
  MapCloser& operator=(const MapCloser&) = delete;

 private:
  TGIS_Viewer& map_;
};

}  // namespace

TSkardenPump SetSkardenPump(TSkardenPump pump) { return std::exchange(Pump(), std::move(pump)); }

TSkardenStop SetSkardenStop(TSkardenStop stop) { return std::exchange(Stop(), std::move(stop)); }

TProbeResult ProbeAddress(const std::string& address) {
  std::string url = address;
  const std::string lower = Lower(address);
  if (lower.find("http://") == std::string::npos && lower.rfind("https://", 0) != 0) url = "http://" + url;

  HttpRequest request = BaseRequest(url);
  request.userAgent = "InetURL:/1.0";
  request.accept = "*/*";
  request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
  request.cookies = false;
  request.followRedirects = false;
  request.headersOnly = true;
  const HttpResponse response = HttpGet(request);

  TProbeResult result;
  if (response.status > 0) result.Status = std::to_string(response.status);
  result.NotFound = response.status == 404;
  return result;
}

std::string DownloadArchive(const std::string& address, const std::string& destination) {
  if (destination.empty()) return "No file to download into";
  // The body goes into a file with no name, which takes the destination's
  // name only once complete: a failed or killed download leaves an older
  // archive whole and nothing beside it. Where the file system cannot make
  // such a file, into a named one beside, removed after a failure.
  TUnnamedFile body;
  std::string part;
  if (const int err = body.Create(destination)) {
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
      return "Cannot write \"" + destination + "\": " + std::strerror(err);
    const int fd = CreateTempFileBeside(destination, part);
    if (fd < 0) return "Cannot write \"" + destination + "\": " + std::strerror(errno);
    ::close(fd);
  }

  HttpRequest request = BaseRequest(address);
  request.userAgent = "Mozilla/4.0";
  request.headers = {"Connection: Keep-Alive", "Proxy-Connection: Keep-Alive", std::string("Referer: ") + kReferer,
                     "Cache-Control: no-cache"};
  request.cookies = true;
  request.followRedirects = true;
  request.maxBytes = std::numeric_limits<std::size_t>::max();
  int writeError = 0;
  if (part.empty()) {
    request.bodySink = [&body, &writeError](const char* data, std::size_t size) {
      return writeError = body.Write(data, size);
    };
  } else {
    request.bodyPath = part;
  }
  const HttpResponse response = HttpGet(request);
  if (!response.Succeeded()) {
    if (!part.empty()) std::remove(part.c_str());
    if (writeError != 0) return "Cannot write \"" + destination + "\": " + std::strerror(writeError);
    return response.FailureText();
  }
  const int err = part.empty() ? body.Place(destination) : RenameFileChecked(part, destination) == 0 ? 0 : errno;
  if (err != 0) {
    if (!part.empty()) std::remove(part.c_str());
    return "Cannot write \"" + destination + "\": " + std::strerror(err);
  }
  return {};
}

bool IsShapefileMember(const std::string& outputName) {
  // Only the file's own name counts: a folder such as "maps.shp.d" says
  // nothing of the files in it.
  const std::size_t slash = outputName.rfind('/');
  const std::string name = slash == std::string::npos ? outputName : outputName.substr(slash + 1);
  return name.find(".shp") != std::string::npos && name.find(".shp.") == std::string::npos;
}

void RecoverUnpacking(const std::string& folder) {
  std::vector<std::string> waiting;
  // The shapefiles' sets: those journalled, and those whose main file still
  // waits (their journal may have been begun).
  std::vector<std::string> shapefiles;
  const std::string journalEnding = FileSetJournalPath("");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string name = entry.path().filename().string();
    std::string main;
    if (name.ends_with(kUnpackingEnding) && !entry.is_directory(ec)) {
      waiting.push_back(folder + name);
      main = name.substr(0, name.size() - std::strlen(kUnpackingEnding));
    } else if (name.ends_with(journalEnding)) {
      main = name.substr(0, name.size() - journalEnding.size());
    }
    if (IsShapefileMain(main) && std::find(shapefiles.begin(), shapefiles.end(), folder + main) == shapefiles.end())
      shapefiles.push_back(folder + main);
  }
  // The shapefiles' sets first: the folder's own set, without a journal,
  // removes every member still waiting.
  for (const std::string& key : shapefiles) RecoverFileSet(key);
  RecoverFileSet(folder + kUnpackSetName, waiting);
}

TUnzipResult UnzipArchive(const std::string& archive, const std::string& destFolder) {
  const ZipReader reader(archive);
  std::string prefix = destFolder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';

  // What goes where: the members that may be written, their files and the
  // folders they need.
  TUnzipResult result;
  struct TPlanned {
    std::size_t Index;
    std::string Target;
    bool Folder;
  };
  std::vector<TPlanned> planned;
  std::vector<std::string> folders;
  const std::vector<ZipEntryInfo>& entries = reader.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntryInfo& entry = entries[i];
    const bool writable = entry.kind == ZipEntryKind::File || entry.kind == ZipEntryKind::Folder;
    if (!writable || !StaysInside(entry.name)) {
      result.Skipped.push_back(entry.name);
      continue;
    }
    std::string target = prefix + entry.name;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    const bool folder = entry.kind == ZipEntryKind::Folder;
    planned.push_back({i, target, folder});
    if (!folder) {
      const std::string in = FolderPrefix(target);
      if (std::find(folders.begin(), folders.end(), in) == folders.end()) folders.push_back(in);
    }
  }
  // What an earlier unpacking stopped in these folders left is dealt with
  // first: its set finished, or its members removed.
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder.empty() ? std::string(".") : folder, ec)) RecoverUnpacking(folder);
  }

  // Every member is written whole before any takes its name.
  TUnpackedMembers members;
  for (const TPlanned& p : planned) {
    const std::filesystem::path folder =
        p.Folder ? std::filesystem::path(p.Target) : std::filesystem::path(p.Target).parent_path();
    if (!folder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) throw EInOutError(ioWriteError, "Cannot make the folder \"" + folder.string() + "\": " + ec.message());
    }
    if (p.Folder) continue;
    members.Write(reader, p.Index, p.Target);
    result.Extracted.push_back(p.Target);
  }
  members.PutInPlace();
  return result;
}

bool StampFileDate(const std::string& path, int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&when);
  // mktime carries a day that does not exist into the next month.
  if (stamp == static_cast<std::time_t>(-1) || when.tm_year != year - 1900 || when.tm_mon != month - 1 ||
      when.tm_mday != day)
    return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string ExtractRoads(TGIS_Viewer& hiddenMap, const std::string& edgesShp, const std::string& query,
                         const std::string& extension) {
  const MapCloser closer(hiddenMap);
  // The first ".shp" of the file's own name: one in a folder's name would
  // put the roads into another folder.
  const std::size_t slash = edgesShp.rfind('/');
  const std::size_t shp = edgesShp.find(".shp", slash == std::string::npos ? 0 : slash + 1);
  const std::string roadsPath = (shp == std::string::npos ? edgesShp : edgesShp.substr(0, shp)) + extension + ".shp";

  auto* edges = new TGIS_LayerSHP;
  edges->SetPath(edgesShp);
  edges->SetName(std::filesystem::path(edgesShp).filename().string());
  try {
    hiddenMap.Add(edges);
  } catch (...) {
    delete edges;
    throw;
  }

  // Imported into its own files, the edges would be replaced by the roads.
  const FileIdentity source = FileIdentityOf(edgesShp);
  if (roadsPath == edgesShp || (source.exists && FileIdentityOf(roadsPath) == source))
    throw std::runtime_error("The roads shapefile \"" + roadsPath + "\" would replace the edges shapefile");
  // A query that does not compile selects nothing and would pass for a
  // county without roads.
  TGIS_SqlQuery compiled;
  if (compiled.Prepare(query) >= 0) throw EGIS_Exception(GIS_RS_ERR_SQLQUERY, query);

  const FileIdentity before = FileIdentityOf(roadsPath);
  // Esc stops the import at its busy poll, and a stopped import writes
  // nothing, as one that selects nothing does: told apart here, the stop
  // makes no roads file rather than an empty one.
  bool stopped = false;
  struct TBusyWatch {
    TGIS_Viewer& map;
    TGIS_BusyEvent previous;
    ~TBusyWatch() { map.OnBusy = std::move(previous); }
  } busyWatch{hiddenMap, hiddenMap.OnBusy};
  hiddenMap.OnBusy = [&hiddenMap, &stopped](void*, std::int64_t position, std::int64_t, bool& abort) {
    if (position >= 0 && hiddenMap.IsInterrupted()) abort = stopped = true;
  };
  TGIS_LayerSHP roads;
  roads.SetPath(roadsPath);
  roads.ImportLayer(edges, GisWorldExtent(), gisShapeTypeUnknown, query, false);
  if (stopped) throw ESkardenStopped();
  // With no shape selected the import writes nothing: the roads shapefile is
  // still made, empty, rather than missing or left from an earlier run.
  const FileIdentity after = FileIdentityOf(roadsPath);
  if (!after.exists || after == before) {
    for (const std::string& file : {roadsPath, roads.ShxPath(), roads.DbfPath()}) std::remove(file.c_str());
    TGIS_LayerSHP empty;
    empty.ImportStructure(*edges);
    empty.Build(roadsPath, edges->Extent, edges->GetDefaultShapeType());
  }
  return roadsPath;
}

void PackShapefiles(const std::vector<std::string>& shapefiles, const std::string& archive, TZipAction action) {
  std::vector<ZipFileToAdd> files;
  for (const std::string& shapefile : shapefiles) {
    const std::filesystem::path path(shapefile);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
      throw EInOutError(ioFileNotFound, "Cannot pack \"" + shapefile + "\": the file does not exist");
    const std::string base = path.stem().string() + ".";
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() == base.size() + 3 && name.compare(0, base.size(), base) == 0 && entry.is_regular_file(ec))
        names.push_back(name);
    }
    if (ec) throw EInOutError(ioReadError, "Cannot list \"" + folder.string() + "\": " + ec.message());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back({(folder / name).string(), name});
  }
  const ZipWriteMode mode = action == TZipAction::Overwrite ? ZipWriteMode::Overwrite
                            : action == TZipAction::Replace ? ZipWriteMode::Replace
                                                            : ZipWriteMode::Update;
  WriteZipArchive(archive, files, mode);
}
