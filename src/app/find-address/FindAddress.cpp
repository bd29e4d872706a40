// Find Address: the request, the answer, the lookup loop with its temporary
// layers, the final shapefile, the address form and the main window's
// command.
#include "find-address/FindAddress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "Assert.h"
#include "Dialogs.h"
#include "FileOwnership.h"
#include "FileSet.h"
#include "FileSetWrite.h"
#include "GisFileDBF.h"
#include "GisFileSHP.h"
#include "GisControlLegend.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisViewer.h"
#include "GisViewerWnd.h"
#include "HyperlinkLabel.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "QtModal.h"
#include "Variant.h"
#include "main-window/MainWindow.h"
#include "SharedState.h"
#include "WriteFailure.h"
#include "OrvaneApplication.h"
#include "base/Utilities.h"
#include "base/WorkFilesMade.h"

std::string GeocodingServer = kDefaultGeocodingServer;

namespace {

// Where the layer's consistency failures say they come from.
constexpr const char* kSource = "dbmerge2";
constexpr TColor kPointColor = 255;  // red

std::string PercentEncode(const std::string& text, bool blankAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ' && blankAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size())
    out += text.substr(pos, hit - pos) + to;
  return out + text.substr(pos);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its extension replaced (or appended).
std::string WithExtension(const std::string& path, const std::string& ext) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? path.substr(0, dot) : path) + ext;
}

// A text with every occurrence of the key hidden, for messages.
std::string WithoutKey(const std::string& text) {
  if (GeocodingKey.empty()) return text;
  std::string encoded = PercentEncode(GeocodingKey, false);
  return ReplaceAll(ReplaceAll(text, GeocodingKey, "***"), encoded, "***");
}

std::string FixedText(double value, int width) {
  // Room for the largest double written out whole: 309 digits, a sign, the
  // point and six decimals.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  // A conversion that failed left the buffer as it was: none of it is text.
  std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

void StyleAddressLayer(TGIS_LayerSHP& layer) {
  TGIS_ParamsLabel* label = layer.GetParams()->GetLabel();
  label->SetField("coord");
  label->SetAlignment(gisLabelAlignmentCenter);
  label->Font.Size = 8;
}

void AddAddressFields(TGIS_LayerVector& layer) {
  layer.AddField("ptname", gisFieldTypeString, 30, 0);
  layer.AddField("address", gisFieldTypeString, 30, 0);
  layer.AddField("latitude", gisFieldTypeString, 12, 0);
  layer.AddField("longitude", gisFieldTypeString, 12, 0);
  layer.AddField("coord", gisFieldTypeString, 24, 0);
}

void SetDegrees(TGIS_LayerSHP& layer) {
  layer.Units.SetType(gisUnitsTypeDegreeDecimal);
  layer.SetProjection(GisProjectionList().FindByCode("GED"));
}

// A run's temporary layer, which tells the run when it is freed: the run
// holds it by its address, and a layer the map freed meanwhile (a closed
// map) must not be touched again, nor taken for a new layer that the
// allocator put at the same address.
class TTempAddressLayer : public TGIS_LayerSHP {
 public:
  explicit TTempAddressLayer(std::shared_ptr<bool> freed) : freed_(std::move(freed)) {}
  ~TTempAddressLayer() override { *freed_ = true; }

 private:
  std::shared_ptr<bool> freed_;
};

// The files of a temporary layer: main file, index, table, code page and
// spatial index, as the layer names them for a main file in lower case.
std::vector<std::string> TempLayerFiles(const std::string& path) {
  return {path, WithExtension(path, ".shx"), WithExtension(path, ".dbf"), WithExtension(path, ".cpg"),
          path + ".rtree"};
}

// Empties the names of a shapefile of the run's own and builds an empty
// point shapefile there: the layer, not yet in a viewer. Whatever stands at
// those names is what an earlier run left (a layer of one still in the map
// keeps its name) and goes: a link itself, never the file it leads to, so
// that the new layer's files are made at its own names and nowhere else.
// What cannot go (another user's file) is left alone, and the run refused
// in words naming it. The files made are recorded in made, as they are
// right after the make: the layer opens them again by their names
// (CheckTempFilesMade).
template <typename Layer = TGIS_LayerSHP, typename... Args>
std::unique_ptr<Layer> BuildPointShapefile(const std::string& path, TWorkFilesMade& made, Args&&... args) {
  for (const std::string& file : TempLayerFiles(path)) ClearWorkFileName(file);
  auto layer = std::make_unique<Layer>(std::forward<Args>(args)...);
  layer->Build(path, GisEmptyExtent(), gisShapeTypePoint);
  for (const std::string& file : TempLayerFiles(path)) made.MadeAt(file);
  layer->SetPath(path);
  return layer;
}

// Once the layer built at path has opened its files by their names: each
// is still the file made (else refused in words naming it).
void CheckTempFilesMade(const std::string& path) {
  for (const std::string& file : TempLayerFiles(path)) CheckWorkFileMade(file);
}

// What a run of an older version stopped half-way may have left beside
// the final shapefile: its set built whole under this ending.
constexpr const char* kOlderBuiltEnding = "~new";

// The files of a shapefile: main file, index, table, code page, spatial
// index; the companions named as the shapefile layer names them (in the
// letter case of the main file's extension, or of the files already there).
std::vector<std::string> ShapefileFiles(const std::string& shp) {
  TGIS_LayerSHP layer;
  layer.SetPath(shp);
  return {shp, layer.ShxPath(), layer.DbfPath(), layer.CpgPath(), layer.GetRTreePath()};
}

// The files an older version's stopped run left beside the final set at
// real (its set built whole under "<name>~new", and that set's own
// temporaries, backups and journal), named as they were made, no link
// followed: only plain files, since a link at such a name was never its.
std::vector<std::string> OlderLeftovers(const std::string& real) {
  const std::string built = WithExtension(real, "") + kOlderBuiltEnding + real.substr(WithExtension(real, "").size());
  TGIS_LayerSHP layer;
  layer.SetPath(built);
  std::vector<std::string> files;
  for (const std::string& file : {built, layer.ShxPath(), layer.DbfPath(), layer.CpgPath(), built + ".rtree"}) {
    for (const char* ending : {"", "~tmp", "~"}) files.push_back(file + ending);
  }
  files.push_back(FileSetJournalPath(built));
  files.push_back(FileSetJournalPath(built) + "~tmp");
  std::erase_if(files, [](const std::string& file) {
    std::error_code ec;
    return !std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec));
  });
  return files;
}

// The points written into the final set's new files (main file, index,
// table and code page), through the shapefile's own file writers on the
// descriptors the write made the files with: nothing is opened by name.
// temps gets the new files' names, in the order of `to`.
void WritePointFiles(TFileSetWrite& write, const std::vector<std::string>& to, TGIS_LayerVector& points,
                     std::vector<std::string>& temps) {
  TNewFile made[4] = {write.NewFile(to[0]), write.NewFile(to[1]), write.NewFile(to[2]), write.NewFile(to[3])};
  for (const TNewFile& file : made) temps.push_back(file.Path());
  // The code page the table is written in, and says so.
  const std::string cpg = GisCpgOfCodePage(points.GetCodePage());
  if (const int err = WriteAllChecked(made[3].Handle(), cpg.data(), cpg.size(), temps[3]))
    throw EInOutError(IoCodeFromErrno(err), "Cannot write \"" + temps[3] + "\"", err);
  TGIS_FileSHP shp(std::move(made[0]));
  TGIS_FileSHX shx(std::move(made[1]));
  TGIS_FileDBF dbf(std::move(made[2]), &points);
  dbf.SetTargetPath(to[2]);
  shp.Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(gisShapeTypePoint);
  shp.Header.Box = GisEmptyExtent();
  shp.WriteHeader();
  shx.Header = shp.Header;
  shx.WriteHeader();
  dbf.WriteHeader();
  dbf.WriteFields();
  std::int32_t record = 1;
  for (TGIS_Shape* s = points.FindFirst(GisWorldExtent()); s != nullptr; s = points.FindNext(), ++record) {
    const std::int32_t length = TGIS_FileSHPInternal::ContentLength(*s);
    shx.WriteEntry(shp.Position(), length);
    shp.WriteRecordHeader(record, length, s->ShapeType());
    shp.WriteShape(*s);
    dbf.AppendRecord(s);
    shp.Header.Box = record == 1 ? s->GetExtent() : GisExtentUnion(shp.Header.Box, s->GetExtent());
  }
  // The headers, now that the records are written.
  shp.WriteHeader();
  shp.Close();
  shx.Header = shp.Header;
  shx.WriteHeader();
  shx.Close();
  dbf.WriteHeader();
  dbf.Close();
}

// Writes the points as a point shapefile at `path`, the way every writer of
// a set of the user's files goes (TFileSetWrite): the set is held against
// other programs' writes from the look at what a stopped run left
// (finished when its journal was written, else removed) to the new set in
// place; a file of the older set that may not be replaced is refused in
// words before anything is written; each new file is made beside the file
// it replaces (beside the file the links of path lead to), only where
// nothing stood, with that file's owner, group and permissions from before
// its first byte, and the new set comes into place as one (the older set's
// spatial index goes with it). Gives the files that could not keep their
// owner or group, where that took someone's access away.
std::vector<TOwnershipChange> WriteFinalSet(const std::string& path, TGIS_LayerVector& points) {
  TFileSetWrite write(path);
  write.HoldOrRaise();
  const std::vector<std::string> to = ShapefileFiles(path);
  write.Recover(to, OlderLeftovers(FileSetMainPath(path)));
  write.CheckReplaceable(to);
  std::vector<std::string> temps;
  try {
    WritePointFiles(write, to, points, temps);
  } catch (const EWriteRefused&) {
    throw;
  } catch (const EInOutError& e) {
    // The user's file and why, never a new file's name.
    const int err = e.SystemError() != 0 ? e.SystemError() : SystemErrorBehind(e.ErrorCode());
    throw EInOutError(e.ErrorCode(), WriteFailureText(path, err, e.ErrorCode()), err);
  } catch (const EGIS_Exception& e) {
    // The table's writer tells an I/O failure in the numbered text naming
    // its file; a value it cannot hold, with more words after it.
    if (std::find(temps.begin(), temps.end(), e.Data) == temps.end() ||
        std::string(e.what()) != EGIS_Exception(GIS_RS_ERR_FILEWRITE, e.Data, e.Value).what())
      throw;
    const int err = SystemErrorBehind(e.Value);
    throw EInOutError(e.Value, WriteFailureText(path, err, e.Value), err);
  }
  for (std::size_t i = 0; i < temps.size(); ++i) write.Place(temps[i], to[i]);
  if (FilePresent(to[4])) write.Drop(to[4]);
  // Refused once its moves began: what is on the disk, in words.
  write.CommitOrSayWhatIsOnTheDisk("Find Address's journal",
                                   "the next open of the layer or run of Find Address into it");
  return write.OwnershipChanges();
}

// Puts a built layer into the viewer, which owns it from then on.
template <typename Layer>
Layer* AddToViewer(TGIS_Viewer& viewer, std::unique_ptr<Layer> layer) {
  viewer.Add(layer.get());
  Layer* added = layer.release();
  AddAddressFields(*added);
  StyleAddressLayer(*added);
  return added;
}

// A temporary layer as the run holds it: the layer and whether it was freed.
struct TTemp {
  TGIS_LayerSHP* layer;
  std::shared_ptr<bool> freed;
};

// Whether the layer is still the run's and in the map.
bool InMap(const TGIS_Viewer& viewer, const TTemp& temp) {
  return !*temp.freed && viewer.IndexOfLayer(temp.layer) >= 0;
}

// The viewer takes each out and frees it, after a paint under way (the run
// may be reached from one of its polls) has done with it. One no longer in
// the map (freed with a closed map, or taken out) is not touched.
void RemoveLayers(TGIS_Viewer& viewer, std::vector<TTemp>& temps) {
  for (const TTemp& temp : temps) {
    if (InMap(viewer, temp)) viewer.Delete(temp.layer->Name());
  }
  temps.clear();
}

void AddPoint(TGIS_LayerSHP& layer, const TAddressEntry& entry, const TGeocodeAnswer& answer) {
  TGIS_Shape* shape = layer.CreateShape(gisShapeTypePoint);
  if (shape == nullptr) RaiseAssertion("Shape was not added", kSource, __LINE__);
  // Level 2: the point is in the layer's own units (degrees).
  shape->Lock(2);
  shape->AddPart();
  shape->AddPoint(TGIS_Point{answer.Longitude, answer.Latitude});
  shape->Unlock();
  layer.GetParams()->GetMarker()->SetColor(kPointColor);
  shape->SetField("ptname", Variant(entry.Name));
  shape->SetField("address", Variant(entry.Address));
  shape->SetField("latitude", Variant(answer.LatitudeText));
  shape->SetField("longitude", Variant(answer.LongitudeText));
  shape->SetField("coord", Variant("[" + answer.LatitudeText + ", " + answer.LongitudeText + "]"));
  shape->Invalidate(true);
}

// Said after a failure once the default work file could not be taken: from
// then on Cancel ends the run, so a program folder that takes no file never
// holds the user in the name box.
constexpr const char* kCancelLeaves = " Cancel ends Find Address without writing the points found.";

// The final path, or none when the user gives the points up. Asked until it
// names no file that another program holds. The box shows `shown` (the
// default work file at first, the name typed when it is asked again), and
// `shown` becomes the name typed. Cancel (Esc, or no name) gives the default
// work file; once that could not be taken (`defaultFailed`: refused, held
// by another program, or its write failed), Cancel gives none.
std::optional<std::string> AskFinalPath(const std::string& folder, std::string& shown, bool& defaultFailed) {
  const std::string defaultPath = folder + kDefaultAddressPoints;
  for (;;) {
    const std::optional<std::string> answer = ShowInputBox(
        "New Shapefile Name", "Enter drive\\folder\\name (existing file overwritten)", shown);
    std::string path = answer.value_or(std::string());
    if (path.empty()) {
      if (defaultFailed) return std::nullopt;
      path = defaultPath;
    }
    shown = path;
    const bool isDefault = FinalShapefilePath(path) == defaultPath;
    // Refused before anything is written, and asked again.
    std::string refused = FinalNameRefusal(path);
    if (refused.empty()) {
      path = FinalShapefilePath(path);
      if (!FileInUse(path)) return path;
      refused = "File in use ... choose another new shapefile name.";
    }
    if (isDefault) defaultFailed = true;
    ShowMessageBox(refused + (defaultFailed ? kCancelLeaves : ""), ApplicationTitle(), MsgIcon::Warning);
  }
}

// The end of a run whose points the user did not get written: the temporary
// layers that hold a point stay in the map, now shown in the legend, and
// their names and folder are told; the others leave it.
void KeepUnwritten(TGIS_Viewer& viewer, std::vector<TTemp>& temps, const std::string& folder) {
  std::vector<TTemp> empty;
  std::vector<std::string> kept;
  for (const TTemp& temp : temps) {
    if (temp.layer->FindFirst(GisWorldExtent(), std::string()) == nullptr) {
      empty.push_back(temp);
      continue;
    }
    temp.layer->HideFromLegend = false;
    kept.push_back(temp.layer->Name());
  }
  RemoveLayers(viewer, empty);
  temps.clear();
  std::string told = "Find Address ended: no point was found, and no file was written.";
  if (!kept.empty()) {
    told = "Find Address ended: the points found were not written to a file.";
    // One name a line: a box wraps a long line inside a name or a path.
    constexpr std::size_t kNamesShown = 10;
    told += kept.size() == 1 ? "\n\nThe point found stays in the map, in the temporary layer"
                             : "\n\nThe " + std::to_string(kept.size()) +
                                   " points found stay in the map, in the temporary layers";
    for (std::size_t i = 0; i < kept.size() && i < kNamesShown; ++i) told += "\n\"" + kept[i] + "\"";
    if (kept.size() > kNamesShown) told += "\n... and " + std::to_string(kept.size() - kNamesShown) + " more";
    std::string where = folder;
    while (where.size() > 1 && where.back() == '/') where.pop_back();
    told += "\nwhose files are in the folder\n\"" + where + "\".";
    // The work files are reused by design: a later run skips only the names
    // still in the map.
    const bool one = kept.size() == 1;
    told += std::string("\n\nThe next Find Address replaces these temporary files once the ") +
            (one ? "layer has" : "layers have") +
            " left the map (Close Project, Remove Layer, or the program started again). To keep the " +
            (one ? "point, save it" : "points, save them") + " now with File, Export Layer, choosing " +
            (one ? "the temporary layer" : "each temporary layer") + ", which the legend shows.";
  }
  ShowMessageBox(told, ApplicationTitle(), MsgIcon::Warning);
}

}  // namespace

std::string FinalShapefilePath(const std::string& typed) {
  const std::string name = FileNameOf(typed);
  if (name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".shp") == 0) return typed;
  return typed + ".shp";
}

std::string FinalNameRefusal(const std::string& typed) {
  const auto isFolder = [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
  };
  const std::string again = " Enter a file name for the new shapefile.";
  const std::string name = FileNameOf(typed);
  if (name.empty() || name == "." || name == ".." || isFolder(typed))
    return "\"" + typed + "\" names a folder, not a file name." + again;
  const std::string completed = FinalShapefilePath(typed);
  if (isFolder(completed)) return "\"" + completed + "\" names a folder, not a file name." + again;
  if (::strcasecmp(name.c_str(), ".shp") == 0) return "\"" + typed + "\" has no file name, only its extension." + again;
  return std::string();
}

std::string PrepareAddress(const std::string& address) {
  return PercentEncode(ReplaceAll(address, "  ", " "), true);
}

std::string GeocodingRequestUrl(const std::string& server, const std::string& address, const std::string& key) {
  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/maps/geo?q=" + PrepareAddress(address) + "&output=csv&key=" + PercentEncode(key, false);
}

TGeocodeAnswer ParseGeocodeAnswer(const std::string& answer) {
  TGeocodeAnswer result;
  std::string line = answer.substr(0, answer.find_first_of("\r\n"));
  const std::size_t c1 = line.find(',');
  result.Status = line.substr(0, c1);
  if (c1 == std::string::npos) return result;
  const std::size_t c2 = line.find(',', c1 + 1);
  if (c2 == std::string::npos) return result;
  const std::size_t c3 = line.find(',', c2 + 1);
  if (c3 == std::string::npos) return result;
  result.LatitudeText = line.substr(c2 + 1, c3 - c2 - 1);
  result.LongitudeText = line.substr(c3 + 1);
  double lat = 0;
  double lon = 0;
  // A number that no latitude or longitude can be is no place either (NaN
  // fails these tests too).
  const bool latOk = TextToFloat(result.LatitudeText, '.', lat) && lat >= -90 && lat <= 90;
  const bool lonOk = TextToFloat(result.LongitudeText, '.', lon) && lon >= -180 && lon <= 180;
  // A text that is not a number reads as 0, as the number reader gives it.
  result.Latitude = latOk ? lat : 0;
  result.Longitude = lonOk ? lon : 0;
  result.Found = result.Status == "200" && latOk && lonOk;
  return result;
}

std::string LatLonStatusText(double latitude, double longitude) {
  return "Lat:" + FixedText(latitude, 12) + " ... Lon:" + FixedText(longitude, 12);
}

TGIS_LayerSHP* RunFindAddress(TGIS_Viewer& viewer, const std::string& folder, const TFindAddressHooks& hooks) {
  const auto setStatus = [&hooks](const std::string& text) {
    if (hooks.SetStatus) hooks.SetStatus(text);
  };
  const auto mapChanged = [&hooks] {
    if (hooks.MapChanged) hooks.MapChanged();
  };
  // This run's temporary layers, in order: exactly these leave the map at
  // the end, whatever else the map holds and however the run ends.
  std::vector<TTemp> temps;
  // Their files, as made.
  TWorkFilesMade made("Find Address");
  // After each wait (a form, a message, the service's answer): a layer that
  // left the map meanwhile stops the run before anything touches it.
  const auto checkTemps = [&viewer, &temps] {
    for (const TTemp& temp : temps) {
      if (!InMap(viewer, temp))
        throw std::runtime_error(
            "Find Address stopped: its temporary layers left the map while it ran. No point was added.");
    }
  };
  // A map that held nothing has no view of the user's to keep: it follows
  // the points, which would otherwise lie outside the view the first, empty
  // layer left.
  const bool followPoints = viewer.LayerCount() == 0;
  const auto recalc = [&viewer, followPoints] {
    viewer.RecalcExtent();
    if (followPoints) viewer.FullExtent();
  };

  try {
    // A temporary layer that an earlier run left in the map, its points not
    // written, keeps its name and its files.
    const auto taken = [&viewer, &folder](const std::string& name) {
      if (viewer.Get(name) != nullptr) return true;
      for (TGIS_LayerAbstract* layer : viewer.Layers())
        if (layer->Path() == folder + name) return true;
      return false;
    };
    for (int n = 0;; ++n) {
      while (taken(kTempAddressPrefix + std::to_string(n) + ".shp")) ++n;
      const std::string name = kTempAddressPrefix + std::to_string(n) + ".shp";
      auto freed = std::make_shared<bool>(false);
      std::unique_ptr<TTempAddressLayer> built =
          BuildPointShapefile<TTempAddressLayer>(folder + name, made, freed);
      built->SetName(name);
      built->HideFromLegend = true;
      TGIS_LayerSHP* temp = AddToViewer(viewer, std::move(built));
      temps.push_back(TTemp{temp, freed});
      CheckTempFilesMade(folder + name);
      SetDegrees(*temp);

      const TAddressEntry entry = hooks.AskAddress ? hooks.AskAddress() : TAddressEntry{};
      checkTemps();
      if (entry.Address.empty()) break;

      HttpRequest request;
      request.url = GeocodingRequestUrl(GeocodingServer, entry.Address, GeocodingKey);
      request.userAgent = kGeocodingUserAgent;
      request.maxBytes = 64 * 1024;
      setStatus("Looking up \"" + entry.Address + "\" ...");
      const HttpResponse response = hooks.Get ? hooks.Get(request) : HttpGet(request);
      checkTemps();
      if (!response.Answered()) {
        setStatus(std::string());
        const std::string failed = WithoutKey("The geocoding request failed: " + response.FailureText());
        if (!response.stopped) throw std::runtime_error(failed);
        // Given up by the user: told as a failed request, and the form
        // comes back for the next address.
        ShowMessageBox(failed, ApplicationTitle(), MsgIcon::Error);
        checkTemps();
        continue;
      }

      const TGeocodeAnswer answer =
          response.Succeeded() ? ParseGeocodeAnswer(response.body) : TGeocodeAnswer{};
      if (!answer.Found) {
        const std::string why = !response.Succeeded() ? response.FailureText()
                                : answer.Status == "620" ? std::string("620")
                                : answer.Status.empty()  ? std::string("no answer")
                                                         : answer.Status;
        setStatus(answer.Status == "620" ? std::string("620") : why);
        const std::string line = response.body.substr(0, response.body.find_first_of("\r\n")).substr(0, 80);
        ShowMessageBox(WithoutKey("No location was found for \"" + entry.Address + "\" (" + why +
                                  (response.Succeeded() && why != line ? ": \"" + line + "\"" : std::string()) +
                                  "). No point was added."),
                       ApplicationTitle(), MsgIcon::Warning);
        checkTemps();
        continue;
      }
      setStatus(LatLonStatusText(answer.Latitude, answer.Longitude));
      AddPoint(*temp, entry, answer);
      temp->SaveData();
      SetDegrees(*temp);
      recalc();
      mapChanged();
    }

    setStatus(std::string());
    const std::string defaultPath = folder + kDefaultAddressPoints;
    std::string typed = defaultPath;
    bool defaultFailed = false;
    std::optional<std::string> path = AskFinalPath(folder, typed, defaultFailed);
    checkTemps();
    // The points are gathered in memory and written as a whole.
    TGIS_LayerVector points;
    points.CodePage = viewer.GetCodePage();
    AddAddressFields(points);
    for (const TTemp& temp : temps) {
      TGIS_Shape* shape = temp.layer->FindFirst(GisWorldExtent(), std::string());
      if (shape == nullptr) continue;  // a lookup that found nothing, or the last one
      // Copied in the temporary layer's own units, the answer's degrees:
      // read through the map, a point comes in the map's coordinates
      // (Mercator metres once the project was saved under a new name).
      shape->Lock(2);
      try {
        points.AddShape(shape, true);
      } catch (...) {
        shape->Unlock();
        throw;
      }
      shape->Unlock();
    }
    // A name the set cannot be written at is told, in words, and asked
    // again: the points stay (here and in the temporary layers) until they
    // are written, or until Cancel once the default work file failed too.
    std::vector<TOwnershipChange> changes;
    for (;;) {
      if (!path) {
        KeepUnwritten(viewer, temps, folder);
        recalc();
        mapChanged();
        return nullptr;
      }
      try {
        changes = WriteFinalSet(*path, points);
        break;
      } catch (const std::exception& e) {
        if (*path == defaultPath) defaultFailed = true;
        std::string why = WriteFailureWords(*path, e);
        if (!why.empty() && why.back() != '.') why += '.';
        ShowMessageBox(why + " The points found are kept: enter another name." +
                           (defaultFailed ? kCancelLeaves : ""),
                       ApplicationTitle(), MsgIcon::Error);
      }
      checkTemps();
      path = AskFinalPath(folder, typed, defaultFailed);
      checkTemps();
    }
    auto opened = std::make_unique<TGIS_LayerSHP>();
    opened->SetPath(*path);
    // A layer of the same name already in the map (another folder's file)
    // would refuse the new one: the name gets a number instead.
    opened->SetName(viewer.UniqueLayerName(FileNameOf(*path)));
    opened->Caption = opened->Name();
    viewer.Add(opened.get());
    TGIS_LayerSHP* finalLayer = opened.release();
    StyleAddressLayer(*finalLayer);
    finalLayer->GetParams()->GetMarker()->SetColor(kPointColor);
    SetDegrees(*finalLayer);
    RemoveLayers(viewer, temps);
    recalc();
    mapChanged();
    // Files of an older set that could not keep their group or owner, where
    // someone lost access to them.
    if (const std::string lost = OwnershipChangesText(changes); !lost.empty())
      ShowMessageBox("The points found were written to \"" + *path + "\".\n\n" + lost, ApplicationTitle(),
                     MsgIcon::Warning);
    return finalLayer;
  } catch (...) {
    RemoveLayers(viewer, temps);
    viewer.RecalcExtent();
    mapChanged();
    throw;
  }
}

// ---------------------------------------------------------------------------
// The address form

TAddressForm::TAddressForm(QWidget* owner) : QDialog(owner) {
  setObjectName("AddressForm");
  setWindowTitle("Find Address");
  // Single border, no border icons.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* grid = new QGridLayout(this);
  AddressLabel = new QLabel("Enter address to find (Find with empty to stop):", this);
  AddressEdit = new QLineEdit("100 Main Street, Springfield, IL 62701", this);
  AddressEdit->setMinimumWidth(320);
  FindButton = new QPushButton("Find", this);
  FindButton->setToolTip("Key in address, click Find to locate");
  NameLabel = new QLabel("Enter optional name", this);
  NameEdit = new QLineEdit(this);
  QuitButton = new QPushButton("Quit", this);
  QuitButton->setToolTip("Click to quit");
  PostalLookupLink = new THyperlinkLabel(this);
  PostalLookupLink->setText("USPS Address Look-up");
  PostalLookupLink->TargetURL = kPostalLookupPage;
  grid->addWidget(AddressLabel, 0, 0, 1, 2);
  grid->addWidget(AddressEdit, 1, 0);
  grid->addWidget(FindButton, 1, 1);
  grid->addWidget(NameLabel, 2, 0, 1, 2);
  grid->addWidget(NameEdit, 3, 0);
  grid->addWidget(QuitButton, 3, 1);
  grid->addWidget(PostalLookupLink, 4, 0, 1, 2);
  StatusLine = new QLabel(this);
  StatusLine->hide();
  grid->addWidget(StatusLine, 5, 0, 1, 2);
  FindButton->setAutoDefault(false);
  QuitButton->setAutoDefault(false);
  connect(FindButton, &QPushButton::clicked, this, [this] { Guarded([this] { FindClick(); }); });
  connect(QuitButton, &QPushButton::clicked, this, [this] { Guarded([this] { QuitClick(); }); });
  AddressEdit->installEventFilter(this);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TAddressForm::~TAddressForm() {
  if (waiting_) EndLookup();
}

void TAddressForm::FindClick() { accept(); }

void TAddressForm::QuitClick() { reject(); }

// Esc and the window's close request end the form as Quit does: the form
// has no Cancel, and closed without an address the run is done.
void TAddressForm::reject() {
  AddressEdit->clear();
  QDialog::reject();
}

void TAddressForm::AddressEditKeyPress(char& key) {
  if (key == '\r') FindClick();
}

void TAddressForm::BeginLookup() {
  if (waiting_) return;
  waiting_ = true;
  stopped_ = false;
  for (QWidget* control : std::initializer_list<QWidget*>{AddressEdit, NameEdit, FindButton, QuitButton})
    control->setEnabled(false);
  StatusLine->setText("Looking up the address ... Esc stops the lookup.");
  StatusLine->show();
  show();
  raise();
  activateWindow();
  escWatch_ = std::make_unique<TEscWatch>(this, &stopped_);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TAddressForm::EndLookup() {
  if (!waiting_) return;
  waiting_ = false;
  QApplication::restoreOverrideCursor();
  escWatch_.reset();
  hide();
  StatusLine->hide();
  StatusLine->clear();
  for (QWidget* control : std::initializer_list<QWidget*>{AddressEdit, NameEdit, FindButton, QuitButton})
    control->setEnabled(true);
}

// While the lookup waits, the close request gives it up; the form goes when
// the wait has ended.
void TAddressForm::closeEvent(QCloseEvent* event) {
  if (waiting_) {
    stopped_ = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool TAddressForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == AddressEdit && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      char c = '\r';
      AddressEditKeyPress(c);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The command

void TMainWindow::FindAddressClick() {
  // The user's clicks and keys for the main window wait for the run's end
  // (its forms take theirs as usual): a command run in its middle, Close
  // Project typed while the service answers, would free the layers it uses.
  const TInputHold noInput;
  TFindAddressHooks hooks;
  // The form of the lookup under way: it stays while the service answers.
  std::unique_ptr<TAddressForm> form;
  hooks.AskAddress = [this, &form] {
    form = std::make_unique<TAddressForm>(this);
    // Only Find looks the address up; however else the form ends, the run is done.
    if (RunModal(*form) != QDialog::Accepted) return TAddressEntry{};
    return TAddressEntry{form->AddressEdit->text().toStdString(), form->NameEdit->text().toStdString()};
  };
  hooks.SetStatus = [this](const std::string& text) { SetStatusPanel(0, text); };
  hooks.MapChanged = [this] {
    gis->Update();
    Legend->Update();
  };
  // While the service answers, the windows repaint and the form shows that
  // it waits; the main window's input waits for the run's end, and Esc or
  // the close request on the form gives the lookup up.
  hooks.Get = [&form](const HttpRequest& request) {
    HttpRequest r = request;
    r.pump = [] { QCoreApplication::processEvents(); };
    if (!form) return HttpGet(r);
    TAddressForm& waiting = *form;
    r.stop = [&waiting] { return waiting.LookupStopped(); };
    struct TWait {
      TAddressForm& shown;
      explicit TWait(TAddressForm& f) : shown(f) { shown.BeginLookup(); }
      ~TWait() { shown.EndLookup(); }
    } wait(waiting);
    return HttpGet(r);
  };
  RunFindAddress(*gis, ExeFolder, hooks);
}
