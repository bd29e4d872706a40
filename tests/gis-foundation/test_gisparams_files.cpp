// Styling in configuration files: a layer file written from defaults against
// a golden file, and every value word of every key written, read and written again.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "GisIni.h"
#include "GisParams.h"
#include "GisSymbol.h"
#include "IniFile.h"
#include "test_gisparams_fakes.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, line endings included, so the last check of the golden test
// compares the two saves byte for byte.
std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test writes into its own temporary directory. dir_ is declared after tmp_ because members
// are initialised in declaration order; declared first, it would read the path of a TempDir not
// yet made.
class GisParamsFilesTest : public ::testing::Test {
 protected:
  orvane_test::TempDir tmp_{"gisparams"};
  const fs::path dir_ = tmp_.path();
};

}  // namespace

// Two parameter sections written from defaults, key for key and in order as
// the golden file; read back into equal objects; a second save changes nothing.
TEST_F(GisParamsFilesTest, TwoDefaultSectionsMatchTheGoldenFile) {
  const fs::path path = dir_ / "roads.shp.ini";
  // The fake's constructor already holds one default section, and Add copies it as a second, so
  // the file gets two sections.
  ParamsFakeLayer layer;
  layer.list.Add();
  {
    // The writer lives only in this block and Save is called explicitly, so the file is complete
    // on disk before its bytes are read below.
    TGIS_Ini ini(&layer, path.string());
    layer.list.SaveToIni(ini);
    ini.Save();
  }
  const std::string written = FileBytes(path);
  // Both texts are parsed and compared section by section, on the name and on the ordered key
  // lines, so the order in which keys are written must match as well.
  IniFile actual, golden;
  actual.LoadFromBuffer(written);
  golden.LoadFromBuffer(FileBytes(fs::path(ORVANE_TEST_DATA_DIR) / "gis-foundation" / "params_two_default_sections.ini"));
  ASSERT_EQ(actual.Sections().size(), golden.Sections().size());
  for (std::size_t i = 0; i < golden.Sections().size(); ++i) {
    EXPECT_EQ(actual.Sections()[i].Name, golden.Sections()[i].Name);
    EXPECT_EQ(actual.Sections()[i].Lines, golden.Sections()[i].Lines);
  }

  // A fresh layer of the same name reads the file. Its list starts with its one default section,
  // so a count of 2 shows that loading added the file's extra section.
  ParamsFakeLayer reader("roads");
  TGIS_Ini ini(&reader, path.string());
  reader.list.LoadFromIni(ini);
  ASSERT_EQ(reader.list.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    // SectionLines writes a section with all six params, so equal lines cover every key and not
    // only the few values checked one by one below.
    TGIS_ParamsSectionVector* r = reader.list.GetVectorItem(i);
    TGIS_ParamsSectionVector* o = layer.list.GetVectorItem(i);
    EXPECT_EQ(SectionLines(*r), SectionLines(*o));
    EXPECT_EQ(r->MaxZoom(), o->MaxZoom());
    EXPECT_EQ(r->MaxScale(), o->MaxScale());
    // The defaults hold no query, and an empty Query value must not create one on reading.
    EXPECT_EQ(r->Query(), nullptr);
    EXPECT_EQ(r->GetLabel()->Font.Name, "Arial");
    EXPECT_EQ(r->GetLabel()->Position(), 4);
    EXPECT_TRUE(r->GetChart()->Values.empty());
  }
  // The file is saved again through the ini that was read. Identical bytes show that reading and
  // writing change nothing, including the order of sections and keys.
  reader.list.SaveToIni(ini);
  ini.Save();
  EXPECT_EQ(FileBytes(path), written);
}

namespace {

// The vocabularies of the keys, each with the words to try: the text written
// for a word is the word itself unless a second text is given.
enum class Vocab { Boolean, Size, Float, Text, Query, Color, PenStyle, Pattern, MarkerStyle, FontStyle,
                   Position, Alignment, ChartStyle, ChartValues, ChartLegend, Bitmap, Symbol };

// One value word: read is written into the source ini, and written is the text expected back after
// one load and save.
struct Word {
  const char* read;
  const char* written = nullptr;  // nullptr: as read
};

// The vocabularies are built once, on the first call. at() throws std::out_of_range for a
// vocabulary with no entry, so each Vocab value added needs a list here.
const std::vector<Word>& Words(Vocab v) {
  // Some words test a rule of reading. "true" and "0" become YES and NO, and a comma decimal "2,5"
  // is written "2.5". BLACK comes back as $10101 because feature colours are never stored black.
  // "255:0:0" is written RED, lowercase render is written RENDER, and ANY becomes a list of eight
  // positions. The chart legend "min:max" is written empty because only captions of values are
  // kept. "POP >" is kept although it does not compile.
  static const std::map<Vocab, std::vector<Word>> words = {
      {Vocab::Boolean, {{"YES"}, {"NO"}, {"true", "YES"}, {"0", "NO"}}},
      {Vocab::Size, {{"0"}, {"-20"}, {"1500"}, {"RENDER", "-268435455"}, {"render", "-268435455"},
                     {"-268435455"}, {"$10", "16"}}},
      {Vocab::Float, {{"0"}, {"1.5"}, {"-0.25"}, {"2,5", "2.5"}, {"1E300"}}},
      {Vocab::Text, {{"abc"}, {"two\\nlines"}, {"back\\\\slash"}, {"semi;colon = x"}}},
      {Vocab::Query, {{"POP > 5"}, {"NAME LIKE 'A%'"}, {"POP >"}}},
      {Vocab::Color, {{"AQUA"}, {"GRAY"}, {"NAVY"}, {"SILVER"}, {"GREEN"}, {"OLIVE"}, {"TEAL"}, {"LIME"},
                      {"PURPLE"}, {"WHITE"}, {"FUCHSIA"}, {"MAROON"}, {"RED"}, {"YELLOW"}, {"BLUE"},
                      {"RENDER"}, {"render", "RENDER"}, {"BLACK", "$10101"}, {"$123456"}, {"255:0:0", "RED"},
                      {"$0100000D", "RENDER"}}},
      {Vocab::PenStyle, {{"SOLID"}, {"DASH"}, {"DOT"}, {"DASHDOT"}, {"DASHDOTDOT"}, {"CLEAR"}}},
      {Vocab::Pattern, {{"SOLID"}, {"TRANSPARENT"}, {"HORIZONTAL"}, {"VERTICAL"}, {"FDIAGONAL"},
                        {"BDIAGONAL"}, {"CROSS"}, {"DIAGCROSS"}}},
      {Vocab::MarkerStyle, {{"BOX"}, {"CIRCLE"}, {"CROSS"}, {"DIAGCROSS"}, {"TRIANGLEUP"}, {"TRIANGLEDOWN"},
                            {"TRIANGLELEFT"}, {"TRIANGLERIGHT"}}},
      {Vocab::FontStyle, {{"NORMAL"}, {"BOLD"}, {"ITALIC"}, {"UNDERLINE"}, {"STRIKEOUT"},
                          {"strikeout:bold", "BOLD:STRIKEOUT"}, {"BOLD:ITALIC:UNDERLINE:STRIKEOUT"}}},
      {Vocab::Position, {{"UPLEFT"}, {"UPCENTER"}, {"UPRIGHT"}, {"MIDDLELEFT"}, {"MIDDLECENTER"},
                         {"MIDDLERIGHT"}, {"DOWNLEFT"}, {"DOWNCENTER"}, {"DOWNRIGHT"}, {"FLOW"},
                         {"UPLEFT:FLOW"},
                         {"ANY", "UPCENTER:UPRIGHT:MIDDLELEFT:MIDDLECENTER:MIDDLERIGHT:DOWNLEFT:DOWNCENTER:"
                                 "DOWNRIGHT"}}},
      {Vocab::Alignment, {{"SINGLE"}, {"LEFTJUSTIFY"}, {"CENTER"}, {"RIGHTJUSTIFY"}, {"FOLLOW"}}},
      {Vocab::ChartStyle, {{"PIE"}, {"BAR"}}},
      {Vocab::ChartValues, {{"0:100:5:7"}, {"0:100::x:3", "0:100:1.7E308:0:3"}, {"0:1.5:2,5", "0:1.5:2.5"}}},
      {Vocab::ChartLegend, {{"::a"}, {"min:max:pop"}, {"min:max", ""}}},
      {Vocab::Bitmap, {{"pattern.png"}}},
      {Vocab::Symbol, {{"ParamsTestFont:66"}}},
  };
  return words.at(v);
}

// Ties a key to the vocabulary whose words are tried on it.
struct KeyVocab {
  const char* key;
  Vocab vocab;
};

// Every key a vector section writes, in file order.
const std::vector<KeyVocab>& AllKeys() {
  using V = Vocab;
  // The keys must be listed in the exact order a section writes them. SectionWritesEveryKeyInOrder
  // compares the section's output against this list, and the round trip covers only the keys named
  // here.
  static const std::vector<KeyVocab> keys = {
      {"Style", V::Text}, {"Visible", V::Boolean}, {"MinZoom", V::Float}, {"MaxZoom", V::Float},
      {"MinScale", V::Float}, {"MaxScale", V::Float}, {"Legend", V::Text}, {"Query", V::Query},
      {"Render.Expression", V::Query}, {"Render.Chart", V::Text}, {"Render.MinVal", V::Float},
      {"Render.MaxVal", V::Float}, {"Render.Zones", V::Size}, {"Render.MinValEx", V::Float},
      {"Render.MaxValEx", V::Float}, {"Render.ZonesEx", V::Size}, {"Render.SizeDefault", V::Size},
      {"Render.ColorDefault", V::Color}, {"Render.StartSize", V::Size}, {"Render.EndSize", V::Size},
      {"Render.StartColor", V::Color}, {"Render.EndColor", V::Color}, {"Render.StartSizeEx", V::Size},
      {"Render.EndSizeEx", V::Size}, {"Render.StartColorEx", V::Color}, {"Render.EndColorEx", V::Color},
      {"Render.Round", V::Size},
      {"Line.Style", V::PenStyle}, {"Line.Width", V::Size}, {"Line.Color", V::Color}, {"Line.Bitmap", V::Bitmap},
      {"Line.Pattern", V::Pattern}, {"Line.Symbol", V::Symbol}, {"Line.SymbolGap", V::Size},
      {"Line.SymbolRotate", V::Float}, {"Line.OutlineStyle", V::PenStyle}, {"Line.OutlineWidth", V::Size},
      {"Line.OutlineColor", V::Color}, {"Line.OutlineBitmap", V::Bitmap}, {"Line.OutlinePattern", V::Pattern},
      {"Line.SmartSize", V::Size}, {"Line.SmartSizeField", V::Text}, {"Line.ShowLegend", V::Boolean},
      {"Area.Color", V::Color}, {"Area.Bitmap", V::Bitmap}, {"Area.Pattern", V::Pattern},
      {"Area.Symbol", V::Symbol}, {"Area.SymbolSize", V::Size}, {"Area.SymbolGap", V::Size},
      {"Area.SymbolRotate", V::Float}, {"Area.OutlineStyle", V::PenStyle}, {"Area.OutlineWidth", V::Size},
      {"Area.OutlineColor", V::Color}, {"Area.OutlineBitmap", V::Bitmap}, {"Area.OutlinePattern", V::Pattern},
      {"Area.OutlineSymbol", V::Symbol}, {"Area.OutlineGap", V::Size}, {"Area.OutlineRotate", V::Float},
      {"Area.SmartSize", V::Size}, {"Area.SmartSizeField", V::Text}, {"Area.ShowLegend", V::Boolean},
      {"Marker.Style", V::MarkerStyle}, {"Marker.Size", V::Size}, {"Marker.Color", V::Color},
      {"Marker.Bitmap", V::Bitmap}, {"Marker.Pattern", V::Pattern}, {"Marker.Symbol", V::Symbol},
      {"Marker.SymbolRotate", V::Float}, {"Marker.OutlineWidth", V::Size}, {"Marker.OutlineColor", V::Color},
      {"Marker.OutlineBitmap", V::Bitmap}, {"Marker.OutlinePattern", V::Pattern}, {"Marker.SmartSize", V::Size},
      {"Marker.SmartSizeField", V::Text}, {"Marker.ShowLegend", V::Boolean},
      {"Label.Visible", V::Boolean}, {"Label.Allocator", V::Boolean}, {"Label.Duplicates", V::Boolean},
      {"Label.Field", V::Text}, {"Label.Value", V::Text}, {"Label.Font.Name", V::Text},
      {"Label.Font.Size", V::Size}, {"Label.Font.Style", V::FontStyle}, {"Label.Font.Color", V::Color},
      {"Label.Width", V::Size}, {"Label.Height", V::Size}, {"Label.Position", V::Position},
      {"Label.Alignment", V::Alignment}, {"Label.Rotate", V::Float}, {"Label.Color", V::Color},
      {"Label.Bitmap", V::Bitmap}, {"Label.Pattern", V::Pattern}, {"Label.OutlineStyle", V::PenStyle},
      {"Label.OutlineWidth", V::Size}, {"Label.OutlineColor", V::Color}, {"Label.OutlineBitmap", V::Bitmap},
      {"Label.OutlinePattern", V::Pattern}, {"Label.SmartSize", V::Size}, {"Label.SmartSizeField", V::Text},
      {"Label.ShowLegend", V::Boolean},
      {"Chart.Style", V::ChartStyle}, {"Chart.Size", V::Size}, {"Chart.Values", V::ChartValues},
      {"Chart.Legend", V::ChartLegend}, {"Chart.ShowLegend", V::Boolean},
  };
  return keys;
}

// A symbol kind for names without extension, so that symbols are made without
// fonts or files.
class ParamsTestSymbol : public TGIS_SymbolAbstract {
 public:
  explicit ParamsTestSymbol(const std::string& name) : TGIS_SymbolAbstract(name) {}
  // A fixed extent lets symbols be made and written by name alone, without loading a font or a
  // file.
  int GetExtentWidth() override { return 10; }
  int GetExtentHeight() override { return 10; }
};

}  // namespace

// A section writes exactly these keys, in this order.
TEST_F(GisParamsFilesTest, SectionWritesEveryKeyInOrder) {
  // A bare section, with none of its params made yet, still writes the keys of all six params.
  TGIS_ParamsSectionVector section;
  std::vector<std::string> keys;
  // The key is the text before the first '='. A line without '=' would give the whole line, since
  // substr treats npos as the rest of the string.
  for (const std::string& line : SectionLines(section)) keys.push_back(line.substr(0, line.find('=')));
  std::vector<std::string> expected;
  for (const KeyVocab& k : AllKeys()) expected.emplace_back(k.key);
  EXPECT_EQ(keys, expected);
}

// Every word of every key: read into a section and written gives the word (or
// its one written form); that text read into a fresh section and written again
// is the same, and so is every other key.
TEST_F(GisParamsFilesTest, EveryValueWordOfEveryKeyRoundTrips) {
  // RegisterKind hands back the factory it replaces, and that factory is put back at the end. The
  // loop uses only EXPECT checks, which do not leave the test, so the restore is always reached.
  const auto previous = TGIS_SymbolList::RegisterKind(
      TGIS_SymbolKind::Font, [](const std::string& key, const std::string&) -> std::unique_ptr<TGIS_SymbolAbstract> {
        // Every font symbol is made as a test symbol, so the word "ParamsTestFont:66" resolves
        // without that font existing.
        return std::make_unique<ParamsTestSymbol>(key);
      });
  // A small picture is saved as pattern.png beside the ini path, so the Bitmap word names a file
  // that loads.
  TGIS_Bitmap picture;
  picture.SetSize(4, 3);
  picture.SaveToFile((dir_ / "pattern.png").string());

  // No Save is called in this test. Each ini stays in memory, and the path only places it beside
  // pattern.png.
  const std::string file = (dir_ / "layer.shp.ini").string();
  // Writes a section into a fresh ini for the same path and returns it, so the second pass reads
  // exactly what the first pass wrote.
  const auto write = [&](TGIS_ParamsSectionVector& s) {
    auto ini = std::make_unique<TGIS_Ini>(nullptr, file);
    s.SaveToIni(*ini);
    return ini;
  };
  int cases = 0;
  for (const KeyVocab& k : AllKeys()) {
    for (const Word& w : Words(k.vocab)) {
      SCOPED_TRACE(std::string(k.key) + "=" + w.read);
      // The source holds only the key under test. Every other key is absent, so the section keeps
      // its defaults for them.
      TGIS_Ini source(nullptr, file);
      source.WriteValue(k.key, w.read);
      TGIS_ParamsSectionVector first;
      first.LoadFromIni(source);
      const std::unique_ptr<TGIS_Ini> once = write(first);
      // One load and save must give back the word itself or its single written form.
      EXPECT_EQ(once->ReadValue(k.key), w.written ? w.written : w.read);

      // A second pass starts from the written text. All lines of both saves must match, which
      // catches a word that disturbs another key or a written form that does not read back to
      // itself.
      TGIS_ParamsSectionVector second;
      second.LoadFromIni(*once);
      const std::unique_ptr<TGIS_Ini> twice = write(second);
      EXPECT_EQ(twice->Content().SectionLines(twice->Section), once->Content().SectionLines(once->Section));
      ++cases;
    }
  }
  // Guards against the tables shrinking unnoticed: the sum, over all keys, of their vocabularies'
  // word counts must stay above 400.
  EXPECT_GT(cases, 400);
  TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::Font, previous);
}

// Bitmaps are stored by their file: read back, the bitmap is loaded from the
// same file; an empty value keeps whatever bitmap the reader had.
TEST_F(GisParamsFilesTest, BitmapsTravelByTheirFile) {
  // The picture is saved and loaded back so that loaded carries a file path, which is what the ini
  // stores.
  TGIS_Bitmap picture;
  picture.SetSize(5, 2);
  const std::string png = (dir_ / "fill.png").string();
  picture.SaveToFile(png);
  TGIS_Bitmap loaded;
  loaded.LoadFromFile(png);

  const std::string file = (dir_ / "layer.shp.ini").string();
  TGIS_ParamsLine line;
  // SetBitmap keeps a copy of the bitmap, not the pointer it is given.
  line.SetBitmap(&loaded);
  ASSERT_NE(line.GetBitmap(), &loaded);
  TGIS_ParamsArea area;
  TGIS_Ini ini(nullptr, file);
  line.SaveToIni(ini);
  area.SaveToIni(ini);
  // Only the file name is written, not the full path. The area never got a bitmap, so its key is
  // empty.
  EXPECT_EQ(ini.ReadValue("Line.Bitmap"), "fill.png");
  EXPECT_EQ(ini.ReadValue("Area.Bitmap"), "");

  TGIS_ParamsLine readLine;
  readLine.LoadFromIni(ini);
  // Reading loads a new bitmap from the named file in the ini's directory. The width of 5 shows
  // that the pixels came from that file.
  ASSERT_NE(readLine.GetBitmap(), nullptr);
  EXPECT_EQ(readLine.GetBitmap()->Path(), loaded.Path());
  EXPECT_EQ(readLine.GetBitmap()->Width(), 5);

  TGIS_ParamsArea readArea;
  // An empty Area.Bitmap value leaves in place the bitmap that was set before reading.
  readArea.SetBitmap(&loaded);
  readArea.LoadFromIni(ini);
  ASSERT_NE(readArea.GetBitmap(), nullptr);
  EXPECT_EQ(readArea.GetBitmap()->Path(), loaded.Path());

  // A file that does not load keeps the current bitmap.
  ini.WriteValue("Line.Bitmap", "missing.png");
  readLine.LoadFromIni(ini);
  ASSERT_NE(readLine.GetBitmap(), nullptr);
  EXPECT_EQ(readLine.GetBitmap()->Path(), loaded.Path());
}
