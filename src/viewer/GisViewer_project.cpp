// Opening and saving map projects: the viewer's keys of the project's main
// section, the layers named by its layer sections, saving in place and under
// a new name.
#include <sys/stat.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GisDatums.h"
#include "GisIni.h"
#include "GisLayer.h"
#include "GisProjections.h"
#include "GisRegistredLayers.h"
#include "GisResource.h"
#include "GisViewer.h"

namespace {

bool IsProjectPath(std::string_view path) {
  constexpr std::string_view kExtension = ".gpr";
  if (path.size() < kExtension.size()) return false;
  const std::string_view tail = path.substr(path.size() - kExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The folder of the project file, against which the relative paths of its
// layer sections resolve.
std::string ProjectFolder(const TGIS_IniProject& project) {
  const std::size_t slash = project.FileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : project.FileName.substr(0, slash + 1);
}

// A path of a layer section made full against the project's folder (against
// the current folder when that folder is gone, as for any relative name).
std::string ResolveInProject(const std::string& folder, const std::string& path) {
  if (path.empty()) return path;
  return GisExpandPath(folder, path);
}

// Unlocks the viewer when the scope ends, also on failure.
class LockScope {
 public:
  explicit LockScope(TGIS_Viewer& viewer) : viewer_(viewer) { viewer_.Lock(); }
  ~LockScope() { viewer_.Unlock(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  TGIS_Viewer& viewer_;
};

}  // namespace

void TGIS_Viewer::Open(const std::string& path, bool strict) {
  // A file named as a project is read before anything is closed, so that one
  // holding no project is refused while the map still shows what it showed.
  std::unique_ptr<TGIS_IniProject> project;
  if (!path.empty() && IsProjectPath(path)) {
    project = std::make_unique<TGIS_IniProject>(nullptr, path);
    if (FileExists(path) && !project->HoldsProject()) throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path);
  }
  Close();
  savedBackgroundColor_ = GetColor();
  savedCodePages_ = std::pair{CodePage, GetOutCodePage()};
  if (path.empty()) return;

  std::string failures;
  if (project) {
    ProjectFile = std::move(project);
    try {
      ReadProjectSettings();
    } catch (...) {
      // A main section that cannot be read opens nothing: a project file kept
      // without its path would take the layers' sections and never save them.
      ProjectFile.reset();
      throw;
    }
    ProjectPath = path;

    // Relative layer paths resolve against the project's folder here, so the
    // process's current folder is never changed while the project loads.
    const std::string folder = ProjectFolder(*ProjectFile);
    const std::int32_t count = ProjectFile->LayerCount();
    for (std::int32_t n = 1; n <= count; ++n) {
      const std::string layerPath = ResolveInProject(folder, ProjectFile->LayerPath(n));
      std::unique_ptr<TGIS_LayerAbstract> layer(CreateLayerForFile(ProjectFile->LayerName(n), layerPath));
      if (!layer) continue;
      if (!strict && !FileExists(layer->Path())) continue;
      try {
        Add(layer.get());
      } catch (const std::exception& e) {
        failures += "\r\n";
        failures += e.what();
        continue;
      }
      TGIS_LayerAbstract* added = layer.release();
      try {
        added->SetConfigName(ResolveInProject(folder, ProjectFile->LayerConfig(n)));
      } catch (const std::exception& e) {
        // A configuration file that cannot be read fails its layer like any
        // other error of opening, instead of ending the whole load.
        failures += "\r\n";
        failures += e.what();
        delete added;  // takes itself out of the list
        RecalcExtent();
      }
    }

    LockScope lock(*this);
    FullExtent();
    ProjectFile->AttachLayer(nullptr);
    TGIS_Extent visible = GetVisibleExtent();
    visible.XMin = ProjectFile->ReadFloat("VisibleExtent.XMin", visible.XMin);
    visible.XMax = ProjectFile->ReadFloat("VisibleExtent.XMax", visible.XMax);
    visible.YMin = ProjectFile->ReadFloat("VisibleExtent.YMin", visible.YMin);
    visible.YMax = ProjectFile->ReadFloat("VisibleExtent.YMax", visible.YMax);
    SetVisibleExtent(visible);
  } else if (TGIS_LayerAbstract* created = CreateLayerForFile(std::string(), path)) {
    std::unique_ptr<TGIS_LayerAbstract> layer(created);
    Add(layer.get());
    TGIS_LayerAbstract* added = layer.release();
    try {
      FullExtent();
    } catch (...) {
      delete added;  // takes itself out of the list
      RecalcExtent();
      throw;
    }
  }

  layersChanged_ = false;
  if (!failures.empty()) throw EGIS_Exception(GIS_RS_ERR_LAYERMISSED, failures);
}

void TGIS_Viewer::RestoreCodePagesBeforeOpen() {
  if (!savedCodePages_) return;
  CodePage = savedCodePages_->first;
  SetOutCodePage(savedCodePages_->second);
}

void TGIS_Viewer::ReadProjectSettings() {
  if (!ProjectFile) return;
  TGIS_IniProject& ini = *ProjectFile;
  ini.AttachLayer(nullptr);
  SetColor(ini.ReadColor("BackgroundColor", GetColor()));
  SetIncrementalPaint(ini.ReadBoolean("IncrementalPaint", GetIncrementalPaint()));
  // No CodePage key: none set (0), so that every layer reads its files in
  // the code page they declare; an explicit value holds for all of them.
  CodePage = ini.ReadInteger("CodePage", 0);
  SetOutCodePage(ini.ReadInteger("OutCodePage", GisSystemCodePage()));
  // User ellipsoids and datums first: the projection may name them.
  TGIS_EllipsoidList::ReadFromIni(ini);
  TGIS_DatumList::ReadFromIni(ini);
  std::unique_ptr<TGIS_ProjectionAbstract> projection = TGIS_ProjectionList::ReadFromIni(ini);
  SetProjection(projection.release());
  ini.ReadUnits("Units", Units);
}

void TGIS_Viewer::WriteProjectSettings() {
  if (!ProjectFile) return;
  TGIS_IniProject& ini = *ProjectFile;
  ini.AttachLayer(nullptr);
  ini.WriteColor("BackgroundColor", GetColor());
  ini.WriteBoolean("IncrementalPaint", GetIncrementalPaint());
  // 0 is written as 0, which reads back as "not set": writing the system's
  // code page instead would pin every layer to it.
  ini.WriteInteger("CodePage", CodePage > 0 ? CodePage : 0);
  ini.WriteInteger("OutCodePage", GetOutCodePage() > 0 ? GetOutCodePage() : GisSystemCodePage());
  const TGIS_Extent visible = GetVisibleExtent();
  ini.WriteFloat("VisibleExtent.XMin", visible.XMin);
  ini.WriteFloat("VisibleExtent.XMax", visible.XMax);
  ini.WriteFloat("VisibleExtent.YMin", visible.YMin);
  ini.WriteFloat("VisibleExtent.YMax", visible.YMax);
  TGIS_ProjectionAbstract* projection = GetProjection();
  if (projection && projection->GetDatum()) {
    TGIS_EllipsoidList::WriteToIni(ini, projection->GetDatum()->Ellipsoid);
    TGIS_DatumList::WriteToIni(ini, projection->GetDatum()->Code);
  }
  TGIS_ProjectionList::WriteToIni(ini, projection);
  ini.WriteUnits("Units", Units);
}

void TGIS_Viewer::SaveProject(bool relative) {
  const bool toFile = ProjectFile && !ProjectPath.empty();
  if (toFile) ProjectFile->RebuildLayers(*this);
  WriteProjectSettings();
  const std::vector<TGIS_LayerAbstract*> layers = layers_;
  for (TGIS_LayerAbstract* layer : layers) layer->WriteConfig();
  if (toFile) {
    ProjectFile->RelativePaths = relative;
    ProjectFile->Save();
    layersChanged_ = false;
  }
}

void TGIS_Viewer::SaveAll() {
  // The shape editor ends any edit here; the viewer core has none running.
  SaveProject(true);
  const std::vector<TGIS_LayerAbstract*> layers = layers_;
  for (TGIS_LayerAbstract* layer : layers) layer->SaveAll();
  layersChanged_ = false;
}

void TGIS_Viewer::SaveProjectAs(const std::string& path, bool relative) {
  // A file already at Path is read first, then its content replaced: its
  // "~" backup is what it held.
  auto project = std::make_unique<TGIS_IniProject>(nullptr, path);
  if (ProjectFile)
    project->Content() = ProjectFile->Content();
  else
    project->Content().Clear();
  project->Modified = true;

  // The saving works on the new file as the viewer's own (the layers write
  // their sections through ProjectFile); a failure puts the old one back.
  std::unique_ptr<TGIS_IniProject> previous = std::move(ProjectFile);
  ProjectFile = std::move(project);
  try {
    ProjectFile->RebuildLayers(*this);
    WriteProjectSettings();
    const std::vector<TGIS_LayerAbstract*> layers = layers_;
    for (TGIS_LayerAbstract* layer : layers) layer->WriteConfig();
    ProjectFile->RelativePaths = relative;
    ProjectFile->MadeAnew = true;
    ProjectFile->Save();
    ProjectFile->MadeAnew = false;
  } catch (...) {
    ProjectFile = std::move(previous);
    throw;
  }
  ProjectPath = path;
  layersChanged_ = false;
}

void TGIS_Viewer::RevertAll() {
  const std::vector<TGIS_LayerAbstract*> layers = layers_;
  for (TGIS_LayerAbstract* layer : layers) layer->RevertAll();
}
