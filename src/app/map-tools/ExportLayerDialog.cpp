// The Export Layer dialog and the export it drives.
#include "map-tools/ExportLayerDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>



#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "FileOwnership.h"
#include "GisDefs.h"
#include "GisFileSHP.h"
#include "GisLayer.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisSqlQuery.h"
#include "PlatformFile.h"
#include "Dialogs.h"
#include "GisViewer.h"
#include "InOutError.h"
#include "OrvaneApplication.h"
#include "WriteFailure.h"

namespace {

constexpr int kClientWidth = 250;
constexpr int kClientHeight = 252;

// The shape types of cmbShapeType's items, in their order.
constexpr TGIS_ShapeType kShapeTypes[] = {gisShapeTypeUnknown, gisShapeTypeArc, gisShapeTypePolygon,
                                          gisShapeTypePoint, gisShapeTypeMultiPoint};

// The main, index and attribute files a shapefile layer at Path writes
// (the companions' extension in the letter case the layer picks).
std::vector<std::string> ShapefileFiles(const std::string& path) {
  TGIS_LayerSHP layer;
  layer.SetPath(path);
  return {path, layer.ShxPath(), layer.DbfPath()};
}

// A path as the file system names it: links and "." or ".." resolved, the
// letter case left as it is (two names differing in case are two files here).
std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::absolute(path).lexically_normal().string() : canonical.string();
}

// The files a layer reads: for a shapefile its main, index and attribute
// files; for any other layer its data path.
std::vector<std::string> FilesOfLayer(TGIS_LayerAbstract& layer) {
  std::vector<std::string> files;
  if (layer.Path().empty()) return files;
  files.push_back(layer.Path());
  if (auto* shp = dynamic_cast<TGIS_LayerSHP*>(&layer)) {
    files.push_back(shp->ShxPath());
    files.push_back(shp->DbfPath());
  }
  return files;
}

// Writes an empty shapefile with the source's fields at Path. It is built
// under the temporary names every shapefile write uses beside its target and
// put in place as one set, as every rewrite of a shapefile is: files already
// there become the backups ("~"). A stop on the way leaves the old files or
// the new ones, and only names the next write or open of Path removes.
// The files it put in place that could not keep the owner or group of
// those they replaced, where that took someone's access away.
std::vector<TOwnershipChange> WriteEmptyShapefile(TGIS_LayerVector& source, const std::string& path,
                                                  const TGIS_Extent& box, TGIS_ShapeType type) {
  TGIS_LayerSHP empty;
  empty.ImportStructure(source);
  empty.MakesANewSet();
  empty.BuildReplacing(path, box, type);
  return empty.OwnershipChanges();
}

std::string Counted(std::int32_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Why the shapes an export left out could not be written, in words; empty
// when it left none out. OtherKind: what the written layer skipped, told
// only when any kind was asked for.
std::string LeftOutText(const std::string& otherKind, const TGIS_LayerSHP::TUnreadRecords& unread) {
  std::string text = UnreadShapesText(unread.Count, unread.TypeCode);
  if (!text.empty()) text += ", which this program cannot read";
  if (!otherKind.empty()) text += (text.empty() ? "" : "; ") + otherKind;
  return text;
}

}  // namespace

std::string UnreadShapesText(std::int32_t count, std::int32_t typeCode) {
  if (count <= 0) return std::string();
  // The one such type other programs write in numbers.
  if (typeCode == TGIS_FileSHPInternal::kMultiPatchCode) return Counted(count, "MultiPatch shape", "MultiPatch shapes");
  return Counted(count, "shape", "shapes") + " of type " + std::to_string(typeCode);
}

// ---------------------------------------------------------------------------
// The dialog

TExportLayerDialog::TExportLayerDialog(QWidget* owner, TGIS_Viewer* map) : QDialog(owner), map_(map) {
  setObjectName("ExportLayerDialog");
  setWindowTitle("Export Layer");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);

  lblLayersList = new QLabel("Select l&ayer to import from", this);
  cmbLayersList = new QComboBox(this);
  lblLayersList->setBuddy(cmbLayersList);
  layout->addWidget(lblLayersList);
  layout->addWidget(cmbLayersList);

  grpSelectExtent = new QGroupBox("&Select extent", this);
  auto* extentLayout = new QVBoxLayout(grpSelectExtent);
  extentLayout->setContentsMargins(8, 2, 8, 2);
  extentLayout->setSpacing(0);
  rbWholeExtent = new QRadioButton("&Whole extent", grpSelectExtent);
  rbTouchedExtent = new QRadioButton("&Touched by visible extent", grpSelectExtent);
  rbClippedExtent = new QRadioButton("Clippe&d by visible extent", grpSelectExtent);
  extentLayout->addWidget(rbWholeExtent);
  extentLayout->addWidget(rbTouchedExtent);
  extentLayout->addWidget(rbClippedExtent);
  layout->addWidget(grpSelectExtent);

  lblShapeType = new QLabel("Select s&hape type", this);
  cmbShapeType = new QComboBox(this);
  cmbShapeType->addItems({"Any supported shape", "Only Arcs (lines)", "Only Polygons (areas)",
                          "Only Points (markers)", "Only Multipoints"});
  lblShapeType->setBuddy(cmbShapeType);
  layout->addWidget(lblShapeType);
  layout->addWidget(cmbShapeType);

  lblQuery = new QLabel("&Query statement", this);
  edtQuery = new QLineEdit(this);
  lblQuery->setBuddy(edtQuery);
  layout->addWidget(lblQuery);
  layout->addWidget(edtQuery);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout();
  btnOK = new QPushButton("&OK", this);
  btnCancel = new QPushButton("&Cancel", this);
  btnOK->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(kClientWidth, kClientHeight);
  rbWholeExtent->setChecked(true);
}

TExportLayerDialog::~TExportLayerDialog() = default;

void TExportLayerDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([this] { FormShow(); });
}

void TExportLayerDialog::FormShow() {
  cmbLayersList->clear();
  if (map_ != nullptr) {
    // The top layer is drawn last: the list runs from the end of the map's
    // layer list back to its start.
    const std::vector<TGIS_LayerAbstract*>& layers = map_->Layers();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
      if (dynamic_cast<TGIS_LayerVector*>(*it) != nullptr)
        cmbLayersList->addItem(QString::fromStdString((*it)->Name()));
  }
  if (cmbLayersList->count() > 0) cmbLayersList->setCurrentIndex(0);
  cmbShapeType->setCurrentIndex(0);
  SetExtentItemIndex(0);
}

int TExportLayerDialog::ExtentItemIndex() const {
  if (rbClippedExtent->isChecked()) return 2;
  if (rbTouchedExtent->isChecked()) return 1;
  return rbWholeExtent->isChecked() ? 0 : -1;
}

void TExportLayerDialog::SetExtentItemIndex(int index) {
  QRadioButton* items[] = {rbWholeExtent, rbTouchedExtent, rbClippedExtent};
  if (index >= 0 && index < 3) items[index]->setChecked(true);
}

TGIS_ShapeType TExportLayerDialog::ChosenShapeType() const {
  const int index = cmbShapeType->currentIndex();
  return index >= 0 && index < static_cast<int>(std::size(kShapeTypes)) ? kShapeTypes[index] : gisShapeTypeUnknown;
}

// ---------------------------------------------------------------------------
// The export

std::string FilterDefaultExtension(const std::string& filter, int filterIndex) {
  std::string result;
  std::string candidate;
  bool inCandidate = false;
  int entry = 0;
  for (std::size_t i = 0; i < filter.size(); ++i) {
    if (filter[i] != '|') continue;
    // A "|" closes the candidate begun before it.
    if (inCandidate) {
      result = candidate;
      inCandidate = false;
      if (entry == filterIndex) return result;
    }
    if (i + 1 < filter.size() && filter[i + 1] == '*') {
      ++entry;
      inCandidate = true;
      candidate.clear();
      std::size_t j = i + 2;
      if (j < filter.size() && filter[j] == '.') ++j;
      while (j < filter.size() && filter[j] != '|') candidate += filter[j++];
    }
  }
  if (inCandidate) result = candidate;
  return result;
}

TGIS_LayerAbstract* LayerUsingShapefile(const TGIS_Viewer& map, const std::string& path) {
  std::vector<std::string> targets;
  for (const std::string& file : ShapefileFiles(path)) targets.push_back(CanonicalPath(file));
  for (TGIS_LayerAbstract* layer : map.Layers()) {
    if (layer == nullptr) continue;
    for (const std::string& file : FilesOfLayer(*layer))
      for (const std::string& target : targets)
        if (CanonicalPath(file) == target) return layer;
  }
  return nullptr;
}

namespace {

// The export itself, once the target is known to lie in a folder: the
// layer imports into a new shapefile at path (written beside it and put in
// place by the shapefile layer).
void ExportTo(TGIS_Viewer& map, TGIS_LayerVector* source, TExportExtent extent, TGIS_ShapeType type,
              const std::string& query, const std::string& path) {
  const TGIS_Extent area = extent == TExportExtent::Whole ? GisWorldExtent() : map.GetVisibleExtent();
  const bool clip = extent == TExportExtent::Clipped;
  {
    TGIS_LayerSHP layer;
    layer.SetPath(path);
    // What a stopped export left at the target is finished or removed
    // first, so that the file found after the import is this export's.
    layer.RecoverBeforeWrite();
  }
  // Shapes of another kind than the one asked for are the user's choice to
  // leave out; with any kind asked for, what the file cannot hold is told.
  TGIS_LayerSHP::TUnreadRecords unread;
  if (auto* shp = dynamic_cast<TGIS_LayerSHP*>(source); shp != nullptr && type == gisShapeTypeUnknown)
    unread = shp->UnreadRecords();
  const FileIdentity before = FileIdentityOf(path);
  std::string otherKind;
  bool stopped = false;
  std::vector<TOwnershipChange> ownership;
  std::string notKept;
  {
    TGIS_LayerSHP layer;
    layer.SetPath(path);
    // The export makes a new shapefile from the source: another user's file
    // put at its names is none of it.
    layer.MakesANewSet();
    layer.ImportLayer(source, area, type, query, clip);
    stopped = layer.WriteStopped();
    if (type == gisShapeTypeUnknown) otherKind = layer.SkippedShapesText();
    ownership = layer.OwnershipChanges();
    notKept = layer.BackupsNotKeptText();
  }
  // Stopped by the user (Esc), the import wrote nothing: no file is made in
  // its place, empty or with the shapes written so far.
  if (stopped) {
    ShowMessageBox("The export of the layer \"" + source->Name() + "\" was stopped: " +
                       (before.exists ? "\"" + path + "\" is as it was." : "no file was made."),
                   ApplicationTitle(), MsgIcon::Information);
    return;
  }
  const std::string leftOut = LeftOutText(otherKind, unread);
  const FileIdentity after = FileIdentityOf(path);
  const bool written = after.exists && !(after == before);
  // An empty file in place of shapes that could not be written would pass
  // for an export of nothing.
  if (!written && !leftOut.empty())
    throw std::runtime_error("Nothing was exported from the layer \"" + source->Name() + "\": it holds " + leftOut +
                             ". No file was made.");
  // When nothing was selected the import writes no file; the user still
  // gets the file named, empty (and not an older file of that name).
  if (!written) ownership = WriteEmptyShapefile(*source, path, source->Extent, type);
  if (!leftOut.empty())
    ShowMessageBox("Not every shape of the layer \"" + source->Name() + "\" was exported to \"" + path +
                       "\": left out were " + leftOut + ".",
                   ApplicationTitle(), MsgIcon::Warning);
  // Over an existing shapefile the new files take its files' owner and
  // group where the system lets them; where not, and someone lost access,
  // the user is told (the files are let go by now).
  if (const std::string lost = OwnershipChangesText(ownership); !lost.empty())
    ShowMessageBox("The layer \"" + source->Name() + "\" was exported to \"" + path + "\", but " + lost,
                   ApplicationTitle(), MsgIcon::Warning);
  if (!notKept.empty())
    ShowMessageBox("The layer \"" + source->Name() + "\" was exported to \"" + path + "\", but " + notKept,
                   ApplicationTitle(), MsgIcon::Warning);
}

}  // namespace

void ExportMapLayer(TGIS_Viewer& map, const std::string& layerName, TExportExtent extent, TGIS_ShapeType type,
                    const std::string& query, const std::string& path) {
  auto* source = dynamic_cast<TGIS_LayerVector*>(map.Get(layerName));
  if (source == nullptr) return;
  // Written onto the files of a layer the map reads, the export would
  // replace them under that layer; onto the source's own files it would
  // save the source into itself, dropping every shape the choice left out.
  if (TGIS_LayerAbstract* open = LayerUsingShapefile(map, path))
    throw std::runtime_error("Cannot export onto the files of the open layer \"" + open->Name() + "\": \"" +
                             path + "\"");

  // A query that does not compile would select nothing and pass for an
  // empty export.
  TGIS_SqlQuery compiled;
  if (compiled.Prepare(query) >= 0) throw EGIS_Exception(GIS_RS_ERR_SQLQUERY, query);

  // A folder that is not there is told before anything is read or written.
  if (const std::string missing = FolderOnTheWayMissing(path); !missing.empty())
    throw EInOutError(ioPathNotFound, "Cannot write \"" + path + "\": " + missing);
  try {
    ExportTo(map, source, extent, type, query, path);
  } catch (const std::exception& e) {
    // A write that failed says so of the file chosen, and why in words:
    // not of the files the layer writes beside it, nor by a bare code.
    const std::string reason = WriteFailureReason(path, e);
    if (reason.empty()) throw;
    const auto* io = dynamic_cast<const EInOutError*>(&e);
    throw EInOutError(io != nullptr ? io->ErrorCode() : ioWriteError, "Cannot write \"" + path + "\": " + reason);
  }
}
