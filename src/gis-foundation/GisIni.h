#pragma once
// Project files (".gpr") and layer configuration files: both INI text held in
// memory, read and written section by section and key by key.
//
// Sections of a layer configuration file: "R0001GIS Layer" for the layer's keys
// and its first parameter section, "R0001GIS Layer k" for its further
// parameter sections k = 1, 2, ... Sections of a project: "R0001GIS" for the
// viewer's keys, "R0001GIS Layer<n>" for layer n (numbered from 1 in the
// viewer's drawing order) and "R0001GIS Layer<n> k" for its parameter sections.
//
// Reading: "nil", a missing key and a missing section all keep the caller's
// value. Numbers are written with "." and read with "." or ","; texts are
// escaped ("\n", "\\"); enumerated values use the words of GisParams.h.
// Nothing reaches the disk before Save, which keeps the previous file as a
// "~" backup and replaces the file through a temporary one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisParams.h"
#include "IniFile.h"
#include "FileOwnership.h"

class IGIS_Layer;
class IGIS_Viewer;
class TGIS_SymbolAbstract;

// The layer number of a layer that has no section in the project.
inline constexpr std::int32_t GIS_INI_NO_LAYER = 2147483647;

class TGIS_Ini {
 public:
  // Path is expanded against the current folder; the file is loaded when it
  // exists (raises EInOutError when it exists but cannot be read). Then
  // AttachLayer(layer).
  TGIS_Ini(const IGIS_Layer* layer, std::string_view path);
  // A layer's configuration file beside the layer's data file dataFile:
  // read as a file beside the user's data is (ReadFileBeside): another
  // user's file or link in a folder others may write, or a file longer
  // than kLayerConfigLongest, is not read, and NotRead tells why; the
  // layer keeps its settings as without the file.
  TGIS_Ini(const IGIS_Layer* layer, std::string_view path, std::string dataFile);
  virtual ~TGIS_Ini() = default;
  TGIS_Ini(const TGIS_Ini&) = delete;
  TGIS_Ini& operator=(const TGIS_Ini&) = delete;

  // A layer's configuration holds a few hundred bytes per parameter
  // section (some five kilobytes with every key written), and a legend
  // rarely has more than a few dozen sections: 4 MiB is room for some eight
  // hundred, read in a few milliseconds. A file longer than that is none a
  // layer's writer made.
  static constexpr std::size_t kLayerConfigLongest = std::size_t{4} << 20;

  // The current section; empty means none (reads give "nil", writes are dropped).
  std::string Section;
  // The data file the configuration is read beside (empty: a file the user
  // chose itself, read as it is).
  std::string DataFile;
  // Why the file at FileName was not read (words that follow "was not
  // read: "); empty where it was read or is not there.
  std::string NotRead;
  // The content differs from the file.
  bool Modified = false;
  // The file is made anew (a project saved as): another user's file at its
  // name, in a folder others may write where that user may not replace the
  // files of others, is none of the user's, and Save refuses it in words
  // (AnothersFileAtASetsName, with no main file's owner).
  bool MadeAnew = false;
  // Paths are written relative to the file's folder.
  bool RelativePaths = true;
  // The full path of the file.
  std::string FileName;
  // Parameter sections of the attached layer.
  std::int32_t SectionCount = 0;
  // The current parameter section.
  std::int32_t SectionIndex = 0;
  // 0 for a layer file and for a project's main section, n for layer n of a
  // project, GIS_INI_NO_LAYER for a layer the project does not hold.
  std::int32_t LayerNumber = 0;

  // The name of parameter section k of a layer. A negative k, a k above 999998
  // or a negative layer number fail the assertion; a layer number of 1000000
  // or more gives the empty name.
  virtual std::string GetSectionName(std::int32_t layerNumber, std::int32_t k) const;

  // Binds the file to a layer (none: the main section of a project) and selects
  // its section 0.
  void AttachLayer(const IGIS_Layer* layer);
  // The number of the project section whose "Name" (or, without one, the base
  // name of its "Path") equals the layer's name exactly: 0 for no layer,
  // GIS_INI_NO_LAYER when none matches.
  std::int32_t FindLayerSection(const IGIS_Layer* layer) const;
  // Counts the layer's consecutive non-empty sections from 0 (1 with no layer).
  void CountSections(const IGIS_Layer* layer);
  // Selects parameter section k (also beyond the existing ones, so writers can
  // create it); true when k < SectionCount.
  bool SelectSection(std::int32_t k);
  // Erases the layer's sections 1, 2, ... up to the first missing or empty one.
  void ClearExtraSections();
  // Replaces the content by the file's current content (read beside
  // DataFile as the constructor reads it); unsaved changes are lost.
  void Reload();
  // When Modified: the old file becomes the "~" backup, the content is written
  // through a temporary file renamed over the file, Modified is cleared. What
  // stands at the backup's name is replaced where a layer's backup would be
  // (the user's own, or of the file's owner; a link this user may remove). A
  // file whose name leaves no room for the "~" is saved without a backup, as
  // is one whose backup's name holds anything else (another user's file, a
  // folder: BackupNotKept tells it).
  // Raises EInOutError (Modified stays set, the file is untouched, and no
  // backup this save made is left).
  // SavedOwnership tells how the file's owner and group came out.
  void Save();
  // How the last Save left the file's owner and group against the old
  // file's (nothing when it wrote nothing).
  TOwnershipChange SavedOwnership;
  // Where the last Save kept no backup because what stands at the backup's
  // name is not its to replace (left as it is): the words for it,
  // a sentence; empty otherwise.
  std::string BackupNotKept;

  // The raw value of a key of the current section; "nil" when missing.
  std::string ReadValue(std::string_view key) const;
  // Sets Modified; nothing when there is no current section.
  void WriteValue(std::string_view key, std::string_view text);

  // Path relative to the file's folder when RelativePaths is set.
  std::string RelativePath(std::string_view path) const;
  // Text expanded against the file's folder when that names an existing file
  // or folder; otherwise (and for "nil") Text unchanged.
  std::string ResolvePath(std::string_view text) const;

  bool ReadBoolean(std::string_view key, bool Default) const;
  void WriteBoolean(std::string_view key, bool value);
  std::int32_t ReadInteger(std::string_view key, std::int32_t Default) const;
  void WriteInteger(std::string_view key, std::int32_t value);
  double ReadFloat(std::string_view key, double Default) const;
  void WriteFloat(std::string_view key, double value);
  std::string ReadString(std::string_view key, std::string_view Default) const;
  void WriteString(std::string_view key, std::string_view value);
  TColor ReadColor(std::string_view key, TColor Default) const;
  void WriteColor(std::string_view key, TColor value);
  TBrushStyle ReadPattern(std::string_view key, TBrushStyle Default) const;
  void WritePattern(std::string_view key, TBrushStyle value);
  TPenStyle ReadPenStyle(std::string_view key, TPenStyle Default) const;
  void WritePenStyle(std::string_view key, TPenStyle value);
  TGIS_MarkerStyle ReadMarkerStyle(std::string_view key, TGIS_MarkerStyle Default) const;
  void WriteMarkerStyle(std::string_view key, TGIS_MarkerStyle value);
  TFontStyles ReadFontStyle(std::string_view key, TFontStyles Default) const;
  void WriteFontStyle(std::string_view key, TFontStyles value);
  TGIS_LabelPositions ReadLabelPosition(std::string_view key, TGIS_LabelPositions Default) const;
  void WriteLabelPosition(std::string_view key, TGIS_LabelPositions value);
  TGIS_LabelAlignment ReadAlignment(std::string_view key, TGIS_LabelAlignment Default) const;
  void WriteAlignment(std::string_view key, TGIS_LabelAlignment value);
  TGIS_ChartStyle ReadChartStyle(std::string_view key, TGIS_ChartStyle Default) const;
  void WriteChartStyle(std::string_view key, TGIS_ChartStyle value);
  TGIS_LayerDormantMode ReadDormantMode(std::string_view key, TGIS_LayerDormantMode Default) const;
  void WriteDormantMode(std::string_view key, TGIS_LayerDormantMode value);
  // Changes Units in place.
  void ReadUnits(std::string_view key, TGIS_Units& units) const;
  void WriteUnits(std::string_view key, const TGIS_Units& units);

  // Bitmaps and symbols are stored by their paths, relative to this file when
  // RelativePaths is set, and escaped; reading unescapes the doubled
  // backslashes and finds a relative name next to this file. The caller owns
  // the bitmap read (a copy of Default when the key says nothing usable).
  std::unique_ptr<TGIS_Bitmap> ReadBitmap(std::string_view key, const TGIS_Bitmap* Default) const;
  void WriteBitmap(std::string_view key, const TGIS_Bitmap* bitmap);
  // "" means no symbol.
  TGIS_SymbolAbstract* ReadSymbol(std::string_view key, TGIS_SymbolAbstract* Default) const;
  void WriteSymbol(std::string_view key, const TGIS_SymbolAbstract* symbol);

  // The in-memory content.
  IniFile& Content() { return ini_; }
  const IniFile& Content() const { return ini_; }

 protected:
  // The project's section name of layer n (section 0), whatever kind of file this is.
  static std::string ProjectSectionName(std::int32_t layerNumber, std::int32_t k);
  // The folder of FileName, ending with "/".
  std::string Folder() const;
  virtual bool IsProject() const { return false; }
  // The content read from FileName beside DataFile (NotRead set where it
  // is not read); EInOutError where it is there and cannot be read.
  void LoadBesideData();

  IniFile ini_;
};

class TGIS_IniProject : public TGIS_Ini {
 public:
  TGIS_IniProject(const IGIS_Layer* layer, std::string_view path);

  std::string GetSectionName(std::int32_t layerNumber, std::int32_t k) const override;

  // Whether the file holds the viewer's main section or at least one layer
  // section; a file with neither (random bytes, a letter renamed) is no
  // project.
  bool HoldsProject() const;
  // The last n of the run 1, 2, ... of layer sections with a non-empty "Path".
  std::int32_t LayerCount() const;
  // "Name", "Path" of layer section n; empty when missing.
  std::string LayerName(std::int32_t n) const;
  std::string LayerPath(std::int32_t n) const;
  // "Config" of layer section n, or its "Path" when it has none.
  std::string LayerConfig(std::int32_t n) const;

  // Renumbers the layer sections after the viewer's layers (those that can be
  // stored in a project, in drawing order), carrying each layer's parameter
  // sections along, adding a section for a new layer and dropping those of
  // layers gone; the main section stays first and foreign sections stay last.
  void RebuildLayers(const IGIS_Viewer& viewer);
  // The same for a list of layers in drawing order.
  void RebuildLayers(const std::vector<const IGIS_Layer*>& layers);

 protected:
  bool IsProject() const override { return true; }
};
