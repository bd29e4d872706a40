// Arbitrary bytes read as a project file: the INI store must read them, write
// them back in a form that reads back the same, and the project operations
// (layer count, finding, attaching, counting and clearing sections,
// rebuilding) and every value parser must cope with whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ByteSource.h"
#include "GisIni.h"
#include "GisLayerInterfaces.h"
#include "GisParams.h"
#include "IniFile.h"

namespace {

class FuzzLayer : public IGIS_Layer {
 public:
  FuzzLayer(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
  std::string Name() const override { return name_; }
  std::string Path() const override { return path_; }
  std::uint32_t CapabilityFlags() const override { return 3; }
  TGIS_ParamsSectionVector*& CurrentSectionVariable() override { return section_; }

 private:
  std::string name_, path_;
  TGIS_ParamsSectionVector* section_ = nullptr;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Every parser on a value, and write-read-write giving the same text.
void ParseValue(const std::string& v) {
  const std::string c = ColorToParam(ParamToColor(v, 0x123456));
  Check(ColorToParam(ParamToColor(c, 0)) == c);
  const std::string s = SizeToParam(ParamToSize(v, 7));
  Check(SizeToParam(ParamToSize(s, 0)) == s);
  const std::string f = FloatToParam(ParamToFloat(v, 1.5));
  (void)ParamToFloat(f, 0);
  const std::string t = TextToParam(ParamToText(v, "d"));
  Check(TextToParam(ParamToText(t, "")) == t || t.empty());
  const std::string fs = FontStyleToParam(ParamToFontStyle(v, fsBold));
  Check(FontStyleToParam(ParamToFontStyle(fs, 0)) == fs);
  const std::string lp = LabelPositionToParam(ParamToLabelPosition(v, 4));
  Check(LabelPositionToParam(ParamToLabelPosition(lp, 0)) == lp || lp.empty());
  (void)ParamToBoolean(v, false);
  (void)PenStyleToParam(ParamToPenStyle(v, psSolid));
  (void)PatternToParam(ParamToPattern(v, bsSolid));
  (void)MarkerStyleToParam(ParamToMarkerStyle(v, gisMarkerStyleBox));
  (void)LabelAlignmentToParam(ParamToLabelAlignment(v, gisLabelAlignmentSingle));
  (void)ChartStyleToParam(ParamToChartStyle(v, gisChartStylePie));
  (void)DormantModeToParam(ParamToDormantMode(v, gisDormantOff));
  (void)ParamToCharset(v, 1);
  TGIS_Units units;
  (void)UnitsToParam(*ParamToUnits(v, &units));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The store: what it writes reads back to the same sections and lines.
  IniFile ini;
  ini.LoadFromBuffer(bytes);
  const std::string once = ini.SaveToBuffer();
  IniFile again;
  again.LoadFromBuffer(once);
  Check(again.SaveToBuffer() == once);
  Check(again.Sections().size() == ini.Sections().size());
  // A byte source holding the same bytes reads the same.
  IniFile viaSource;
  viaSource.LoadFromSource(*MemoryViewSource(bytes, "fuzz"));
  Check(viaSource.SaveToBuffer() == once);

  for (const IniFile::Section& s : ini.Sections())
    for (const std::string& line : s.Lines) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) ParseValue(line.substr(eq + 1));
    }

  // The project on the same bytes (the file name names nothing on disk).
  TGIS_IniProject project(nullptr, "/nonexistent-orvane-fuzz/map.gpr");
  project.Content().LoadFromBuffer(bytes);
  const std::int32_t count = project.LayerCount();
  std::vector<FuzzLayer> layers;
  for (std::int32_t n = 1; n <= count && n <= 50; ++n) {
    std::string name = project.LayerName(n);
    if (name.empty()) name = GisFileBaseName(project.LayerPath(n));
    layers.emplace_back(name, "/nonexistent-orvane-fuzz/" + project.LayerPath(n));
  }
  layers.emplace_back("new layer", "/nonexistent-orvane-fuzz/new.shp");

  std::vector<const IGIS_Layer*> order;
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    project.AttachLayer(&*it);
    Check(project.SectionCount >= 0);
    for (std::int32_t k = 0; k < project.SectionCount && k < 20; ++k) {
      project.SelectSection(k);
      (void)project.ReadColor("Area.Color", 0);
      (void)project.ReadBitmap("Area.Bitmap", nullptr);
    }
    // A layer without a name cannot be found again; those are left out of the rebuild.
    if (!it->Name().empty() && !HasLineBreak(it->Name()) && !HasLineBreak(it->Path())) order.push_back(&*it);
  }
  project.AttachLayer(nullptr);
  project.ReadValue("Units");

  project.RebuildLayers(order);
  // Every layer handed over has its section now, numbered in the order given.
  Check(project.LayerCount() >= 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::int32_t n = project.FindLayerSection(order[i]);
    Check(n >= 1 && n <= static_cast<std::int32_t>(order.size()));
  }
  const std::string rebuilt = project.Content().SaveToBuffer();
  project.RebuildLayers(order);
  Check(project.Content().SaveToBuffer() == rebuilt);

  project.AttachLayer(order.empty() ? nullptr : order.front());
  project.ClearExtraSections();
  return 0;
}
