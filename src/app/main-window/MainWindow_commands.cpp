// The main window's project and layer commands: open, save, save under a new
// name and close a project; add and remove layers; the blue canvas. Every
// project the application saves is filtered as text against the line list
// kept beside the program.
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Abort.h"
#include "FileOwnership.h"
#include "GisControlLegend.h"
#include "GisIni.h"
#include "GisLayer.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisProjections.h"
#include "GisRegistredLayers.h"
#include "GisViewerWnd.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "map-tools/ExportLayerDialog.h"
#include "QtModal.h"
#include "main-window/MainWindow.h"
#include "SharedState.h"
#include "OrvaneApplication.h"
#include "WriteFailure.h"
#include "base/EngineState.h"
#include "base/Utilities.h"

namespace {

// Colours and codes the commands style layers and the map with.
constexpr TColor kAddedLineColor = 0x808080;
constexpr TColor kSavedAreaColor = 0xECFFFF;
constexpr TColor kCanvasBlue = 0xFF8080;

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The lines of a text file, each without its line break (CR LF, LF or CR).
std::vector<std::string> ReadTextLines(const std::string& path, std::size_t maxLines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInOutError(ioFileNotFound, "File not found: \"" + path + "\"");
  std::vector<std::string> lines;
  std::string line;
  char c = 0;
  bool pending = false;
  while (lines.size() < maxLines && in.get(c)) {
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
      if (c == '\r' && in.peek() == '\n') in.get(c);
      continue;
    }
    line += c;
    pending = true;
  }
  if (in.bad()) throw EInOutError(ioReadError, "Cannot read \"" + path + "\"");
  if (pending && lines.size() < maxLines) lines.push_back(line);
  return lines;
}

TGIS_ProjectionAbstract* SharedProjection(const char* code) { return GisProjectionList().FindByCode(code); }

// A projection as it is held now, to be set again later: the shared object of
// its code as itself, an own one (which setting another frees) as a copy.
struct TKeptProjection {
  TGIS_ProjectionAbstract* shared = nullptr;
  std::unique_ptr<TGIS_ProjectionAbstract> own;

  explicit TKeptProjection(TGIS_ProjectionAbstract* held) {
    if (held == nullptr || held == SharedProjection(held->GetCode().c_str()))
      shared = held;
    else
      own = held->Clone();
  }
  TGIS_ProjectionAbstract* Release() { return own ? own.release() : shared; }
};

// What Save Project As changes on the map before the project is written
// (each layer's area colour and pattern, units and projection; the map's
// units, projection and view), so that a save that fails puts it back.
class TMapRestyling {
 public:
  explicit TMapRestyling(TGIS_ViewerWnd& map)
      : map_(map), units_(map.Units), projection_(map.GetProjection()), visible_(map.GetVisibleExtent()) {
    for (TGIS_LayerAbstract* layer : map.Layers()) {
      TLayerLook look{layer, layer->Units, TKeptProjection(layer->GetProjection())};
      if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer)) {
        look.area = vector->GetParams()->GetArea();
        look.color = look.area->Color();
        look.pattern = look.area->Pattern();
      }
      layers_.push_back(std::move(look));
    }
  }

  void Restore() {
    for (TLayerLook& look : layers_) {
      if (look.area != nullptr) {
        look.area->SetColor(look.color);
        look.area->SetPattern(look.pattern);
      }
      look.layer->Units.Assign(look.units);
      look.layer->SetProjection(look.projection.Release());
    }
    map_.Units.Assign(units_);
    map_.SetProjection(projection_.Release());
    map_.RecalcExtent();
    map_.SetVisibleExtent(visible_);
    map_.Update();
  }

 private:
  struct TLayerLook {
    TGIS_LayerAbstract* layer;
    TGIS_Units units;
    TKeptProjection projection;
    TGIS_ParamsArea* area = nullptr;
    TColor color = 0;
    TBrushStyle pattern{};
  };
  TGIS_ViewerWnd& map_;
  TGIS_Units units_;
  TKeptProjection projection_;
  TGIS_Extent visible_;
  std::vector<TLayerLook> layers_;
};

// "the layer "a"", "the layers "a" and "b"".
std::string LayersNamed(const std::vector<std::string>& names) {
  std::string text = names.size() == 1 ? "the layer " : "the layers ";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("\"" + names[i] + "\"");
  return text;
}

// Writes the edits of every layer that holds some, before the project file
// that names the layers is written. A save the user stops at a layer (Esc
// on the map's window) is told, naming the layers whose edits stay unsaved,
// and false is returned: the command goes no further, so that the project
// file is not written as if all was saved (the one on disk stays as the
// last whole save left it, and a new one is not made). So is a layer's save
// that fails: its words are told with the project's, which was not written
// either. The silent abort passes on. The names of the layers saved go to
// saved, where given.
bool SaveLayerEdits(TGIS_Viewer& map, const std::string& project, std::vector<std::string>* saved = nullptr) {
  const std::vector<TGIS_LayerAbstract*> layers = map.Layers();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (!layers[i]->IsModified) continue;
    try {
      layers[i]->SaveData();
      if (saved != nullptr) saved->push_back(layers[i]->Name());
    } catch (const EAbort&) {
      throw;
    } catch (const EGIS_SaveStopped&) {
      std::vector<std::string> unsaved;
      for (std::size_t j = i; j < layers.size(); ++j)
        if (layers[j]->IsModified) unsaved.push_back(layers[j]->Name());
      const bool one = unsaved.size() == 1;
      const std::string text = "The save was stopped. The edits of " + LayersNamed(unsaved) +
                         " are not saved and stay in the map; " + (one ? "its files are" : "their files are") +
                         " as they were. The project \"" + project + "\" was not written.";
      ShowMessageBox(text, ApplicationTitle(), MsgIcon::Information);
      return false;
    } catch (const std::exception& e) {
      std::string text = e.what();
      if (text.empty() || text.back() != '.') text += '.';
      ShowMessageBox(text + " The project \"" + project + "\" was not written.", ApplicationTitle(), MsgIcon::Error);
      return false;
    }
  }
  return true;
}

// Writes the project (write) after the layers named in saved were saved:
// where it fails, the user is told in one box that those layers were saved
// and the project file was not written, and false is returned. The silent
// abort passes on.
bool WriteProjectAfterLayers(const std::vector<std::string>& saved, const std::string& project,
                             const std::function<void()>& write) {
  if (saved.empty()) {
    write();
    return true;
  }
  try {
    write();
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    std::string text = e.what();
    if (text.empty() || text.back() != '.') text += '.';
    std::string layers = LayersNamed(saved);
    layers[0] = 'T';
    text += " " + layers + (saved.size() == 1 ? " was" : " were") + " saved; the project file \"" + project +
            "\" was not written.";
    ShowMessageBox(text, ApplicationTitle(), MsgIcon::Error);
    return false;
  }
}

}  // namespace

std::string UnshownLayerText(TGIS_LayerAbstract& layer) {
  auto* shp = dynamic_cast<TGIS_LayerSHP*>(&layer);
  if (shp == nullptr) return std::string();
  const TGIS_LayerSHP::TUnreadRecords unread = shp->UnreadRecords();
  if (unread.Count <= 0) return std::string();
  return "The shapes of the layer \"" + layer.Name() + "\" cannot be shown: it holds " +
         UnreadShapesText(unread.Count, unread.TypeCode) +
         ", which this program cannot read. The layer draws nothing and Identify finds nothing in it.";
}

std::vector<std::string> ReadProjectLineList(const std::string& path) {
  // At most 200 lines are read, the marker included.
  std::vector<std::string> lines = ReadTextLines(path, 200);
  std::vector<std::string> entries;
  for (const std::string& line : lines) {
    if (line.compare(0, 5, "#####") == 0) break;
    entries.push_back(line);
  }
  return entries;
}

TOwnershipChange FilterProjectFile(const std::string& projectPath, const std::vector<std::string>& entries,
                                   bool replaceBackground) {
  const std::vector<std::string> lines = ReadTextLines(projectPath, static_cast<std::size_t>(-1));
  std::string kept;
  const std::string background = "BackgroundColor=";
  for (std::string line : lines) {
    if (replaceBackground && !entries.empty() && line.compare(0, background.size(), background) == 0)
      line = background + std::to_string(kSavedBackgroundColor);
    bool listed = false;
    for (const std::string& entry : entries) listed = listed || entry == line;
    if (!listed) kept += line + "\r\n";
  }
  // Written beside the project and renamed over it: a stop or a full disk
  // half-way leaves the project as it was saved, never empty or cut short.
  return ReplaceFileContents(projectPath, kept);
}

namespace {

// A project written over one of a group the system would not let this
// program give it: the save went on, and the user is told who can no
// longer read or write the project. Its first write is the one that took
// the group; the filtering after it finds the project already changed.
// So is an old project not kept as its backup (notKept: the words, where
// another user's file or a folder stands at the backup's name), in the
// same box.
void TellProjectOwnership(const std::vector<TOwnershipChange>& changes, const std::string& notKept = std::string()) {
  std::string told = OwnershipChangesText(changes);
  if (!notKept.empty()) told += (told.empty() ? "" : "\n") + notKept;
  if (!told.empty()) ShowMessageBox("The project was saved, but " + told, ApplicationTitle(), MsgIcon::Warning);
}

}  // namespace

void TMainWindow::OpenProjectClick() {
  ForgetShownShapes(nullptr);
  ForgetLegendSelection();
  gis->Close();
  Legend->Update();
  OpenFileDialog.save = false;
  OpenFileDialog.title.clear();
  OpenFileDialog.fileName = "*.*";
  const std::optional<std::string> chosen = ShowFileDialog(OpenFileDialog);
  if (!chosen) return;
  const std::string path = *chosen;
  const std::string upper = UpperStr(path);
  if (Contains(upper, ".XML")) return;
  OpenInViewer(path);
  // A shapefile opened alone becomes a project at once, once it has shown
  // that it draws: one whose records fail reports that first, and is not
  // offered for saving.
  if (Contains(upper, ".SHP") && PaintsWell()) SaveProjectAsClick();
}

void TMainWindow::SaveProjectClick() {
  if (gis->IsEmpty()) return;
  // A map shown without a project file (a layer added to an empty map, or a
  // shapefile whose Save As was cancelled) is saved as a new project.
  if (!gis->ProjectFile || gis->ProjectPath.empty()) {
    SaveProjectAsClick();
    return;
  }
  gis->ProjectFile->RelativePaths = false;
  gis->Update();
  // The layers' edits first: a save stopped at a layer writes no project.
  std::vector<std::string> layersSaved;
  if (!SaveLayerEdits(*gis, gis->ProjectPath, &layersSaved)) return;
  if (!WriteProjectAfterLayers(layersSaved, gis->ProjectPath, [&] { gis->SaveAll(); })) return;
  const TOwnershipChange saved = gis->ProjectFile->SavedOwnership;
  const std::string notKept = gis->ProjectFile->BackupNotKept;
  // A list that cannot be read leaves the project saved unfiltered: the
  // user is told of its group before the list's error.
  TOwnershipChange filtered;
  try {
    filtered = FilterProjectFile(gis->ProjectPath, ReadProjectLineList(ExeFolder + kProjectLineList), false);
  } catch (...) {
    TellProjectOwnership({saved}, notKept);
    throw;
  }
  TellProjectOwnership({saved, filtered}, notKept);
}

void TMainWindow::SaveProjectAsClick() {
  SaveProjectDialog.save = true;
  SaveProjectDialog.title = "Save Project ...";
  SaveProjectDialog.defaultExt = "gpr";
  SaveProjectDialog.fileName = "*.gpr";
  const std::optional<std::string> chosen = ShowFileDialog(SaveProjectDialog);
  if (!chosen) return;
  const std::string path = *chosen;
  // A folder that is not there is told, in words, before the map is touched.
  if (const std::string missing = FolderOnTheWayMissing(path); !missing.empty())
    throw EInOutError(ioPathNotFound, "Cannot write \"" + path + "\": " + missing);

  const TGIS_Extent extentBefore = gis->Extent;
  TMapRestyling before(*gis);
  const std::vector<TGIS_LayerAbstract*> layers = gis->Layers();
  for (TGIS_LayerAbstract* layer : layers) {
    if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer)) {
      TGIS_ParamsArea* area = vector->GetParams()->GetArea();
      area->SetColor(kSavedAreaColor);
      area->SetPattern(bsSolid);
    }
    layer->Units.SetType(gisUnitsTypeDegreeDecimal);
    layer->SetProjection(SharedProjection("GED"));
  }
  gis->RecalcExtent();
  gis->Update();
  gis->Units.SetType(gisUnitsTypeMeter);
  gis->SetProjection(SharedProjection("MER"));
  gis->RecalcExtent();
  // The map's coordinates changed (degrees to Mercator metres, say): the view
  // held is a place in the old coordinates, meaningless in the new ones, and
  // would be saved as the project's visible extent. The whole map is shown
  // and saved instead.
  if (!GisExtentsEqual(gis->Extent, extentBefore)) gis->FullExtent();
  // With the line list there the map is read again from the saved project:
  // the layers' edits not yet written (values changed in the Information
  // window) are written first, as Save Project writes them, or the reading
  // would drop them. They are written before the project, so that a layer
  // that cannot write them, or a save the user stops, makes no project: the
  // map is the user's own again, with its edits.
  const std::string list = ExeFolder + kProjectLineList;
  const bool readAgain = FilePresent(list);
  TOwnershipChange saved;
  std::string notKept;
  try {
    std::vector<std::string> layersSaved;
    if (readAgain && !SaveLayerEdits(*gis, path, &layersSaved)) {
      before.Restore();
      return;
    }
    if (!WriteProjectAfterLayers(layersSaved, path, [&] { gis->SaveProjectAs(path, true); })) {
      before.Restore();
      return;
    }
    saved = gis->ProjectFile->SavedOwnership;
    notKept = gis->ProjectFile->BackupNotKept;
  } catch (...) {
    // No project came into being: the map is the user's own again, as it
    // was shown and as the next Save Project writes it.
    before.Restore();
    throw;
  }

  if (!readAgain) {
    TellProjectOwnership({saved}, notKept);
    return;
  }
  TOwnershipChange filtered;
  try {
    filtered = FilterProjectFile(path, ReadProjectLineList(list), true);
  } catch (...) {
    TellProjectOwnership({saved}, notKept);
    // The project is written, but the map was not read from it: the map is
    // the user's own again, with its edits, now under the new project (which
    // the next Save Project writes over).
    before.Restore();
    SetStatusPanel(1, path);
    throw;
  }
  TellProjectOwnership({saved, filtered}, notKept);
  // From here the map is read from the saved project: what it was before is
  // gone, whatever the reading meets. Its layers were told of as they came.
  if (FilePresent(path)) OpenInViewer(path, false);
  SetStatusPanel(1, path);
}

void TMainWindow::CloseProjectClick() {
  ForgetShownShapes(nullptr);
  ForgetLegendSelection();
  gis->Close();
  gis->Update();
  Legend->Update();
  SetStatusSimpleText(std::string());
  SetStatusPanel(1, std::string());
}

void TMainWindow::layeraddClick() {
  // The filter stays changed for later Open commands.
  OpenFileDialog.save = false;
  OpenFileDialog.title.clear();
  OpenFileDialog.fileName = "*.shp";
  OpenFileDialog.filter = "Shapefiles files (*.shp)|*.shp|TIGER/Line files (*.rt1)|*.rt1";
  const std::optional<std::string> chosen = ShowFileDialog(OpenFileDialog);
  if (!chosen) return;
  const std::string path = *chosen;
  try {
    std::unique_ptr<TGIS_LayerAbstract> layer(CreateLayerForFile(FileNameOf(path), path));
    if (layer) {
      layer->ReadConfig();
      if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer.get())) {
        TGIS_ParamsSectionVector* params = vector->GetParams();
        params->GetLine()->SetWidth(1);
        params->GetLine()->SetColor(kAddedLineColor);
        params->GetArea()->SetPattern(bsClear);
      }
      gis->Add(layer.get());
      TGIS_LayerAbstract* added = layer.release();  // the viewer owns it now
      added->Units.SetType(gisUnitsTypeDegreeDecimal);
      added->SetProjection(SharedProjection("GED"));
      gis->Update();
      // A layer of shapes this program does not read shows nothing; the
      // user is told why, once, as the layer comes.
      if (const std::string told = UnshownLayerText(*added); !told.empty())
        ShowMessageBox(told, ApplicationTitle(), MsgIcon::Warning);
    }
  } catch (const std::exception& e) {
    ShowMessageBox(std::string("File can't be open") + "\r" + e.what(), ApplicationTitle(),
                   MsgIcon::Error);
  }
  gis->RecalcExtent();
  gis->Update();
}

void TMainWindow::layerdelClick() {
  if (gis->IsEmpty()) return;
  if (SelectedLayerIndex < 0 || SelectedLayerIndex >= gis->LayerCount())
    throw std::out_of_range("List index out of bounds (" + std::to_string(SelectedLayerIndex) + ")");
  TGIS_LayerAbstract* layer = gis->LayerAt(SelectedLayerIndex);
  // The legend lets go of the layer before it is freed. (Taken out of the
  // list and kept, as it once was, the layer would only be leaked: nothing
  // can reach it again.)
  if (Legend->SelectedLayer() == layer) Legend->SelectLayer(nullptr);
  ForgetShownShapes(layer);
  // The viewer takes it out and frees it, after a paint under way (this may
  // run at one of its polls) has done with it.
  gis->Delete(layer->Name());
  // The place it had may now lie past the list: the bottom layer is the one
  // worked on until the legend highlights another.
  SelectedLayerIndex = 0;
  Legend->Update();
  gis->Update();
}

void TMainWindow::SetCanvasBlueClick() {
  if (gis->IsEmpty()) return;
  gis->SetColor(kCanvasBlue);
  gis->Update();
}

void TMainWindow::dlgfilesaveTypeChange() {
  dlgfilesave.defaultExt = FilterDefaultExtension(dlgfilesave.filter, dlgfilesaveFilterIndex);
}

void TMainWindow::ExportLayerClick() {
  if (gis->IsEmpty()) return;
  TExportLayerDialog form(this, gis);
  if (RunModal(form) != QDialog::Accepted) return;
  dlgfilesaveTypeChange();
  dlgfilesave.fileName.clear();
  const std::optional<std::string> chosen = ShowFileDialog(dlgfilesave);
  if (!chosen) return;
  if (UpperStr(std::filesystem::path(*chosen).extension().string()) != ".SHP") {
    ShowMessageBox("Unrecognized file extension", ApplicationTitle());
    return;
  }
  const auto extent = static_cast<TExportExtent>(std::max(0, form.ExtentItemIndex()));
  ExportMapLayer(*gis, form.cmbLayersList->currentText().toStdString(), extent, form.ChosenShapeType(),
                 form.edtQuery->text().toStdString(), *chosen);
}
