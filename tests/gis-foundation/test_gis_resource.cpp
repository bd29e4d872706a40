/*
 * Checks the table of localisable texts. It covers the English defaults, the names and order a
 * localisation callback is offered, and how GisLocalizeTexts edits the current texts and tells
 * listeners each time. It also covers how EGIS_Exception and GisTryFormat fill templates. The
 * texts and the listener list are shared process-wide state, so the fixture resets both after
 * every test to keep tests from seeing each other's changes.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GisResource.h"

namespace {

// Every test leaves the texts at their defaults and no listener behind.
class GisResourceTest : public ::testing::Test {
 protected:
  // The listener goes first because the tests register lambdas that capture test-body locals by
  // reference. The reset below would otherwise call them after those locals are gone.
  void TearDown() override {
    GisLocalizedNotification().Remove(this);
    GisLocalizeTexts();
  }
};

// The offered texts, in table order, as a localisation sees them.
std::vector<std::pair<std::string, std::string>> OfferedTexts() {
  // The callback only records each name and its current text and changes nothing. It still counts
  // as a localisation for any listener.
  std::vector<std::pair<std::string, std::string>> texts;
  GisLocalizeTexts([&](std::string& text, const std::string& name) { texts.emplace_back(name, text); });
  return texts;
}

}  // namespace

// These are the values before any callback has run. The fixture's reset in TearDown brings them
// back.
TEST_F(GisResourceTest, DefaultsAfterStartUp) {
  struct Case {
    const std::string* text;
    const char* english;
  } cases[] = {
      {&GIS_RS_CHARSET, "DEFAULT"},
      {&GIS_RS_NOT_IMPLEMENTED, "Feature not implemented"},
      {&GIS_RS_BTN_OK, "OK"},
      {&GIS_RS_BTN_PREVIOUS, "<< &Previous"},
      {&GIS_RS_LEGEND_PRM_INCREMENTALPAINT, "Incre&mental Paint"},
      {&GIS_RS_LEGEND_TAB_INFO, "&Info"},
      {&GIS_RS_LEGEND_PRM_FROMCODEPAGE, "F&rom CodePage"},
      {&GIS_RS_LEGEND_PRM_TOCODEPAGE, "&To CodePage"},
      {&GIS_RS_ERR_SQLQUERY, "0020 Wrong expression \"%s\""},
      {&GIS_RS_ERR_SCALEFACTOR_FIXED, "0248 Scale factor out of scope - corrected."},
      {&GIS_RS_ERR_NOEDITABLE, "0060 Shape is not ediatble"},
      {&GIS_RS_LEGEND_DLGSYMBOL_FILTER,
       "Computer Graphic Metafile (*.CGM)|*.cgm|Windows Bitmap (*.BMP)|*.bmp|Windows Metafile (*.WMF)|*.wmf"},
      {&GIS_RS_ATTRIBUTES_DLG_CMBTYPE, "String\rNumber\rFloat\rBoolean\rDate\r"},
      {&GIS_RS_ATTRIBUTES_DLG_MODIFY, "Modify field \"%s\""},
      {&GIS_RS_LEGEND_WIZARD_FORMULA, "&Formula (select field and/or add SQL like formula"},
      {&GIS_RS_GPS_UNDEFINED, "undefined"},
  };
  // The pointers refer to the live strings, so the defaults are read here and not copied.
  for (const auto& c : cases) EXPECT_EQ(*c.text, c.english);
}

TEST_F(GisResourceTest, TheTableAsALocalisationSeesIt) {
  const auto texts = OfferedTexts();
  // 251 named texts and 474 area names, less the four held back.
  ASSERT_EQ(texts.size(), 251u + 474u - 4u);
  // A name offered twice would let a callback set one text in two places, and an empty text would
  // mean a missing default.
  std::set<std::string> names;
  for (const auto& [name, text] : texts) {
    EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    EXPECT_FALSE(text.empty()) << name;
  }
  // These four are never offered, so no callback can change them; the next test checks this for
  // the info tab.
  for (const char* held : {"GIS_RS_LEGEND_TAB_INFO", "GIS_RS_LEGEND_PRM_FROMCODEPAGE", "GIS_RS_LEGEND_PRM_TOCODEPAGE",
                           "GIS_RS_EPSG_2371"})
    EXPECT_EQ(names.count(held), 0u) << held;

  // Table order: the general texts, the buttons, then the numbered errors.
  EXPECT_EQ(texts[0].first, "GIS_RS_CHARSET");
  EXPECT_EQ(texts[2].first, "GIS_RS_BTN_OK");
  // Entries 11 to 78 are the 68 numbered errors. Index 11 + 67 is the last of them and 11 + 68 is
  // the first text after them.
  EXPECT_EQ(texts[11].first, "GIS_RS_ERR_UNIMPLEMENTED");
  EXPECT_EQ(texts[11 + 67].first, "GIS_RS_ERR_SCALEFACTOR_FIXED");
  EXPECT_EQ(texts[11 + 68].first, "GIS_RS_GENERAL_ALLSUPPORTED");
  EXPECT_EQ(texts.back().first, "GIS_RS_EPSG_901048");
  EXPECT_EQ(texts.back().second, "Burkina Faso; Niger");

  // Every numbered error begins with its four-digit code; Number is code / 10.
  for (std::size_t i = 11; i < 11 + 68; ++i) {
    // For example, "0248 Scale factor..." has the code 248 and gives Number 24.
    const std::string& text = texts[i].second;
    ASSERT_GE(text.size(), 5u);
    const int code = std::stoi(text.substr(0, 4));
    EXPECT_EQ(text[4], ' ') << texts[i].first;
    EXPECT_EQ(EGIS_Exception(text).Number, code / 10) << texts[i].first;
  }

  // Building a map keyed by name lets the area names be looked up without knowing their places in
  // the table.
  std::map<std::string, std::string> byName(texts.begin(), texts.end());
  EXPECT_EQ(byName["GIS_RS_EPSG_1024"], "Afghanistan");
  EXPECT_EQ(byName["GIS_RS_EPSG_2369"], "Seychelles - Mahe Island");
  EXPECT_EQ(byName["GIS_RS_EPSG_2816"], "French Southern Territories - Kerguelen");
  EXPECT_EQ(byName["GIS_RS_EPSG_901037"], "Efate & Erromango Islands");
}

TEST_F(GisResourceTest, LocalisationChangesOnlyWhatItAnswersAndTellsListeners) {
  int told = 0;
  // The counter rises once per GisLocalizeTexts call, whether or not the callback changed
  // anything.
  GisLocalizedNotification().Add(this, [&] { ++told; });
  GisLocalizeTexts([](std::string& text, const std::string& name) {
    if (name == "GIS_RS_BTN_OK") text = "Gut";
    if (name == "GIS_RS_PREVIEW_SETUP") text = "Druckereinrichtung";
    if (name == "GIS_RS_LEGEND_TAB_INFO") text = "never offered";
  });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(GIS_RS_BTN_OK, "Gut");
  EXPECT_EQ(GIS_RS_PREVIEW_SETUP, "Druckereinrichtung");
  EXPECT_EQ(GIS_RS_PREVIEW_PRINT, "Print");
  EXPECT_EQ(GIS_RS_BTN_CANCEL, "Cancel");
  // The held-back text stays English even though the callback tried to set it.
  EXPECT_EQ(GIS_RS_LEGEND_TAB_INFO, "&Info");

  // A second localisation starts from the current texts, not from the defaults.
  GisLocalizeTexts([](std::string& text, const std::string& name) {
    if (name == "GIS_RS_BTN_CANCEL") text = "Abbrechen";
  });
  EXPECT_EQ(GIS_RS_BTN_OK, "Gut");
  EXPECT_EQ(told, 2);

  // With no callback, every text goes back to its default, and listeners are still told.
  GisLocalizeTexts();
  EXPECT_EQ(GIS_RS_BTN_OK, "OK");
  EXPECT_EQ(GIS_RS_BTN_CANCEL, "Cancel");
  EXPECT_EQ(told, 3);

  GisLocalizedNotification().Remove(this);
  // Once the owner is removed its listener is no longer called, so the count stays at 3.
  GisLocalizeTexts();
  EXPECT_EQ(told, 3);
}

TEST_F(GisResourceTest, ListenersRunInOrderAndMayUnregisterThemselves) {
  std::vector<int> calls;
  int second = 0;
  // One owner can hold several listeners. Listeners run in the order they were added, not grouped
  // by owner, which is why 3 runs after 2.
  GisLocalizedNotification().Add(this, [&] { calls.push_back(1); });
  GisLocalizedNotification().Add(&second, [&] {
    calls.push_back(2);
    // Removing itself during Notify stops only this listener, and listener 3 still runs in the
    // same pass. In the second Notify only this's two listeners remain, which gives 1, 3.
    GisLocalizedNotification().Remove(&second);
  });
  GisLocalizedNotification().Add(this, [&] { calls.push_back(3); });
  GisLocalizedNotification().Notify();
  GisLocalizedNotification().Notify();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1, 3}));
}

// %s takes Data and %d takes Value. For well-formed templates Number comes from the four-digit
// prefix, for example 0225 gives 22. When the template cannot be filled (an unsupported type, the
// wrong argument order, too few arguments or a trailing %) the message is the template unchanged.
TEST_F(GisResourceTest, ExceptionMessagesAndNumbers) {
  struct Case {
    std::string templ, data;
    int value;
    std::string message;
    int number;
  } cases[] = {
      {GIS_RS_ERR_FILEEXIST, "a.shp", 0, "0033 File \"a.shp\" already exist", 3},
      {GIS_RS_ERR_BAD_CALL, "BusyRelease", 0, "0006 Improper call of the method (bad parameters?) BusyRelease", 0},
      {GIS_RS_ERR_TXTFILESTRUCT, "", 5, "0090 File structure error in file \"\" as line 5", 9},
      {GIS_RS_ERR_FILEREAD, "x.shp", 13, "0031 Error during reading file \"x.shp\" (code 13)", 3},
      {GIS_RS_ERR_LAYERBADEXTENT, "roads", 0, "0082 Layer \"roads\" has bad extent. Probably corrupted world file",
       8},
      {GIS_RS_ERR_ZONE_INVALID, "N", 33, "0225 Zone \"N33\" out of scope", 22},
      {GIS_RS_ERR_UNIMPLEMENTED, "ignored", 7, "0001 Unimplemented feature", 0},
      {"0217 %f does not fit", "x", 1, "0217 %f does not fit", 21},         // a float placeholder
      {"0210 %d first", "x", 1, "0210 %d first", 21},                       // a number where the text comes
      {"0999 %s %s", "x", 1, "0999 %s %s", 99},                             // the second takes the number
      {"0999 %s %d %d", "x", 1, "0999 %s %d %d", 99},                       // too few arguments
      {"0999 ends with %", "x", 1, "0999 ends with %", 99},
      {"12a template", "", 0, "12a template", 0},
      {"", "", 0, "", 0},
      {"100% sure %s", "x", 0, "100% sure %s", 100},                        // "% s" is no type
  };
  for (const auto& c : cases) {
    // Data and Value are kept as given even when the template could not be filled.
    const EGIS_Exception e(c.templ, c.data, c.value);
    EXPECT_EQ(std::string(e.what()), c.message) << c.templ;
    EXPECT_EQ(e.Number, c.number) << c.templ;
    EXPECT_EQ(e.Data, c.data);
    EXPECT_EQ(e.Value, c.value);
  }
  // The current text is used, so a localised template gives a localised message.
  GisLocalizeTexts([](std::string& text, const std::string& name) {
    // The template passed is the current, already localised text. The exception does not look the
    // text up again by name.
    if (name == "GIS_RS_ERR_FILEEXIST") text = "0033 Datei \"%s\" existiert bereits";
  });
  EXPECT_STREQ(EGIS_Exception(GIS_RS_ERR_FILEEXIST, "a.shp").Message(), "0033 Datei \"a.shp\" existiert bereits");
}

// The arguments are "abc" and -42. %x and %u show -42 as an unsigned 32-bit value, 4294967296 - 42
// = 4294967254. %.4d pads the digits to four after the sign. Type letters may be upper case, and
// "%1:d" picks an argument by index.
TEST_F(GisResourceTest, FormatPlaceholders) {
  struct Case {
    std::string templ;
    bool ok;
    std::string out;
  } cases[] = {
      {"[%5s]", true, "[  abc]"},       {"[%-5s]", true, "[abc  ]"},    {"[%.2s]", true, "[ab]"},
      {"[%1:d %0:s]", true, "[-42 abc]"}, {"%s %x", true, "abc FFFFFFD6"}, {"%s %u", true, "abc 4294967254"},
      {"%s %.4d", true, "abc -0042"},   {"100%%", true, "100%"},        {"%S %D", true, "abc -42"},
      {"%*s|", false, ""},               {"%s %e", false, ""},           {"%p", false, ""},
      {"%s %d %s", false, ""},           {"%", false, ""},               {"%2:s", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // A case that fails only checks the return value; out is not compared.
    EXPECT_EQ(GisTryFormat(c.templ, {"abc", -42}, out), c.ok) << c.templ;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.templ;
    }
  }
}
