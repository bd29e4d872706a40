// The download tool's catalogue as a table: every item of the U.S., state
// and county lists with its address and destination for the 2009 vintage,
// the 2008 vintage changing exactly the TIGER/Line paths, the state and
// county lines, and the destination folder used as a plain prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/DownloadCatalogue.h"

namespace {

// The three servers, told apart in the addresses.
class CatalogueTest : public ::testing::Test {
 protected:
  // Each server gets its own host, so an expected address shows which of the three settings built
  // it. The expected addresses below start with these hosts, so the catalogue uses whatever values
  // the globals hold when it is called.
  void SetUp() override {
    SkardenTigerServer = "http://tiger.test";
    SkardenBoundaryServer = "http://cob.test";
    SkardenMakerServer = "http://maker.test";
  }
  // The defaults go back after every test because the three server settings are shared globals.
  // The download window fixture also points them elsewhere and resets them in the same way.
  void TearDown() override {
    SkardenTigerServer = kDefaultSkardenTigerServer;
    SkardenBoundaryServer = kDefaultSkardenBoundaryServer;
    SkardenMakerServer = kDefaultSkardenMakerServer;
  }
};

// Replaces every occurrence from left to right. The search resumes after the inserted text, so a
// replacement that contains `from` is not scanned again. For example, ReplaceAll("aXa", "a", "ab")
// finds 0 and gives "abXa" with at=2, then finds 3 and gives "abXab" with at=5, then find returns
// npos.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// What the 2008 vintage changes in a 2009 address: the TIGER/Line folder and
// file prefix; fixed addresses stay as they are.
std::string As2008(const std::string& address2009) {
  // The folder is matched with both of its slashes and the prefix with its leading slash and
  // trailing underscore, so only whole path segments change. An address without either marker,
  // such as the clipped items on the maker server, comes back unchanged.
  return ReplaceAll(ReplaceAll(address2009, "/TIGER2009/", "/TIGER2008/"), "/tl_2009_", "/tl_2008_");
}

// One expected row per U.S. list item. Only the 2009 address is stored, because the 2008 one is
// derived through As2008. `stamped` is the expected StampDate.
struct UsRow {
  const char* item;
  const char* address;  // 2009
  const char* destination;
  bool stamped;
};

// Rows must keep the list's order, since the test compares row i with the catalogue's item i.
// Every destination uses "/d/" as its folder prefix, and only the three boundary-server items
// expect a stamped date.
const std::vector<UsRow> kUsRows = {
    {"States (current)", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_state.zip", "/d/_state.zip", false},
    {"Counties (current)", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_county.zip", "/d/_county.zip", false},
    {"Combined Statistical Areas", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_csa.zip", "/d/_csa.zip", false},
    {"Core-Based Statistical Areas", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_cbsa.zip", "/d/_cbsa.zip",
     false},
    {"Metropolitan Divisions", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_metdiv.zip", "/d/_metdiv.zip",
     false},
    {"American Indian, Alaska Native, Native Hawaiian Areas (current)",
     "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_aiannh.zip", "/d/_aiannh.zip", false},
    {"American Indian Tribal Subdivisions (current)", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_aitsn.zip",
     "/d/_aitsn.zip", false},
    {"Urban Areas (Census 2000 Corrected)", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_uac.zip",
     "/d/_uac.zip", false},
    {"3-Digit ZIP Code Tabulation Areas", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_zcta3.zip",
     "/d/_zcta3.zip", false},
    {"3-Digit ZIP Code Tabulation Areas (2000)", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_zcta300.zip",
     "/d/_zcta300.zip", false},
    {"5-Digit ZIP Code Tabulation Areas", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_zcta5.zip",
     "/d/_zcta5.zip", false},
    {"5-Digit ZIP Code Tabulation Areas (2000)", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_zcta500.zip",
     "/d/_zcta500.zip", false},
    {"Military Installations", "http://tiger.test/geo/tiger/TIGER2009/tl_2009_us_mil.zip", "/d/_mil.zip", false},
    {"States (2000) smoothed", "http://cob.test/geo/cob/bdy/st/st00shp/st99_d00_shp.zip", "/d/st99_d00_shp.zip",
     true},
    {"Counties (2000) smoothed", "http://cob.test/geo/cob/bdy/co/co00shp/co99_d00_shp.zip", "/d/co99_d00_shp.zip",
     true},
    {"Congressional Districts (110th) smoothed", "http://cob.test/geo/cob/bdy/cd/cd110shp/cd99_110_shp.zip",
     "/d/cd99_110_shp.zip", true},
    {"States (TL2009) clipped", "http://maker.test/skarden/tl2009us_state.zip", "/d/tl2009us_state.zip", false},
    {"Counties (TL2009) clipped", "http://maker.test/skarden/tl2009us_county.zip", "/d/tl2009us_county.zip", false},
};

// The count is asserted first, so indexing both lists by i stays in range. For each row the test
// then checks the item text, the 2009 address, destination and stamp, and the 2008 address. The
// destination is the same for both vintages.
TEST_F(CatalogueTest, UsItemsGiveTheirAddressAndDestinationForBothVintages) {
  ASSERT_EQ(UsCatalogueItems().size(), kUsRows.size());
  for (std::size_t i = 0; i < kUsRows.size(); ++i) {
    const UsRow& row = kUsRows[i];
    SCOPED_TRACE(row.item);
    EXPECT_EQ(UsCatalogueItems()[i], row.item);
    // The vintage is passed as its two-digit code, which VintageCodeFor produces from the user's
    // choice.
    const auto f09 = UsCatalogue(row.item, "09", "/d/");
    ASSERT_TRUE(f09);
    EXPECT_EQ(f09->Address, row.address);
    EXPECT_EQ(f09->Destination, row.destination);
    EXPECT_EQ(f09->StampDate, row.stamped);
    const auto f08 = UsCatalogue(row.item, "08", "/d/");
    ASSERT_TRUE(f08);
    EXPECT_EQ(f08->Address, As2008(row.address));
    EXPECT_EQ(f08->Destination, row.destination);
  }
  // The fixed addresses really are fixed.
  EXPECT_EQ(UsCatalogue("States (TL2009) clipped", "08", "/d/")->Address,
            "http://maker.test/skarden/tl2009us_state.zip");
}

// Lookup tolerates trailing blanks and control characters (here two spaces, a tab, CR and LF). It
// does not tolerate a leading blank or a change of case, and the combo box's heading text is not
// an item.
TEST_F(CatalogueTest, ItemTextsAreComparedWithoutTrailingBlanksAndControlCharacters) {
  EXPECT_TRUE(UsCatalogue("Military Installations  \t\r\n", "09", "/d/"));
  EXPECT_FALSE(UsCatalogue(" Military Installations", "09", "/d/"));
  EXPECT_FALSE(UsCatalogue("Select File Type", "09", "/d/"));
  EXPECT_FALSE(UsCatalogue("military installations", "09", "/d/"));
  // Partial or foreign names fail: "Edges" is only the start of the county item
  // "Edges+Faces+Address", and "Nothing" is in no list.
  EXPECT_FALSE(StateCatalogue("Nothing", "09", "01_ALABAMA", "/d/"));
  EXPECT_FALSE(CountyCatalogue("Edges", "09", "01_ALABAMA", "01001 Autauga County", "/d/"));
}

TEST_F(CatalogueTest, TheDestinationFolderIsAPlainPrefix) {
  // No separator is added: "c:\data" makes "c:\data_state.zip".
  EXPECT_EQ(UsCatalogue("States (current)", "09", "c:\\data")->Destination, "c:\\data_state.zip");
  EXPECT_EQ(UsCatalogue("States (current)", "09", "/home/u/data")->Destination, "/home/u/data_state.zip");
  // A state destination puts the two-digit code taken from the state folder between prefix and
  // suffix: "c:\orvane\" + "01" + "_county.zip".
  EXPECT_EQ(StateCatalogue("Counties (current)", "09", "01_ALABAMA", "c:\\orvane\\")->Destination,
            "c:\\orvane\\01_county.zip");
  // A county destination uses the five-digit code from the county line instead. It is joined the
  // same way even to a one-letter prefix such as "x".
  EXPECT_EQ(CountyCatalogue("Landmark Areas", "09", "01_ALABAMA", "01001 Autauga County", "x")->Archives[0].Destination,
            "x01001_arealm.zip");
}

// One expected row per state list item. `file` is both the expected FileSuffix and the tail of the
// destination, and `reaction` is the expected Reaction.
struct StateRow {
  const char* item;
  const char* file;  // the last part of the 2009 address for California
  bool boundary;     // a cartographic boundary item: fixed address, dated
  TNotFoundReaction reaction;
};

// Short aliases for the two reactions, so each table row fits on one line.
constexpr TNotFoundReaction M = TNotFoundReaction::Message;
constexpr TNotFoundReaction S = TNotFoundReaction::StatusOnly;

const std::vector<StateRow> kStateRows = {
    {"States (current)", "_state.zip", false, M},
    {"Counties (current)", "_county.zip", false, S},
    {"Combined Statistical Areas", "_csa.zip", false, M},
    {"Core-Based Statistical Areas", "_cbsa.zip", false, M},
    {"Metropolitan Divisions", "_metdiv.zip", false, M},
    {"American Indian, Alaska Native, Native Hawaiian Areas (current)", "_aiannh.zip", false, M},
    {"American Indian Tribal Subdivisions (current)", "_aitsn.zip", false, M},
    {"Military Installations", "_mil.zip", false, M},
    {"Urbanized Areas (2000 corrected)", "_uac.zip", false, M},
    {"5-Digit ZIP Code Tabulation Areas", "_zcta5.zip", false, M},
    {"108th Congressional Districts", "_cd108.zip", false, M},
    {"111th Congressional Districts", "_cd111.zip", false, M},
    {"State Legislative District Lower/House", "_sldl.zip", false, M},
    {"State Legislative District Upper/Senate", "_sldu.zip", false, M},
    {"Unified School Districts (current)", "_unsd.zip", false, M},
    {"Secondary School Districts (current)", "_scsd.zip", false, M},
    {"Elementary School Districts (current)", "_elsd.zip", false, M},
    {"Places (current)", "_place.zip", false, S},
    {"Places (2000)", "_place00.zip", false, S},
    {"County Subdivisions (current)", "_cousub.zip", false, S},
    {"County Subdivisions (2000)", "_cousub00.zip", false, S},
    {"Census Tracts (2000)", "_tract00.zip", false, S},
    {"Block Groups (2000)", "_bg00.zip", false, S},
    {"Census Blocks (current)", "_tabblock.zip", false, S},
    {"Census Blocks (2000)", "_tabblock00.zip", false, S},
    {"State by County (2000) smoothed", "_d00_shp.zip", true, M},
    {"State by Congressional District (110th) smoothed", "_110_shp.zip", true, M},
};

// The expected address is built in one of two ways. A boundary item uses a fixed path on the
// boundary server keyed by state code "06": st/st00shp with "st06" for the county one, and
// cd/cd110shp with "cd06" for the district one. Every other item uses the TIGER folder, the state
// folder and "tl_2009_06" plus the suffix.
TEST_F(CatalogueTest, StateItemsGiveTheirAddressDestinationAndNotFoundReaction) {
  ASSERT_EQ(StateCatalogueItems().size(), kStateRows.size());
  for (std::size_t i = 0; i < kStateRows.size(); ++i) {
    const StateRow& row = kStateRows[i];
    SCOPED_TRACE(row.item);
    EXPECT_EQ(StateCatalogueItems()[i], row.item);
    const auto f = StateCatalogue(row.item, "09", "06_CALIFORNIA", "/d/");
    ASSERT_TRUE(f);
    const std::string address =
        row.boundary ? std::string("http://cob.test/geo/cob/bdy/") +
                           (row.file == std::string("_d00_shp.zip") ? "st/st00shp/st06" : "cd/cd110shp/cd06") + row.file
                     : std::string("http://tiger.test/geo/tiger/TIGER2009/06_CALIFORNIA/tl_2009_06") + row.file;
    EXPECT_EQ(f->Address, address);
    EXPECT_EQ(f->Destination, std::string("/d/06") + row.file);
    EXPECT_EQ(f->FileSuffix, row.file);
    EXPECT_EQ(f->Reaction, row.reaction);
    EXPECT_EQ(f->StampDate, row.boundary);
    // For boundary rows As2008 finds neither marker, so the 2008 address equals the 2009 one.
    const auto f08 = StateCatalogue(row.item, "08", "06_CALIFORNIA", "/d/");
    EXPECT_EQ(f08->Address, As2008(address));
  }
  // The worked examples.
  EXPECT_EQ(StateCatalogue("Counties (current)", "09", "01_ALABAMA", "/d/")->Address,
            "http://tiger.test/geo/tiger/TIGER2009/01_ALABAMA/tl_2009_01_county.zip");
  // For Wyoming the boundary address keeps "st56" under the 2008 vintage too, because boundary
  // addresses ignore the vintage.
  EXPECT_EQ(StateCatalogue("State by County (2000) smoothed", "08", "56_WYOMING", "/d/")->Address,
            "http://cob.test/geo/cob/bdy/st/st00shp/st56_d00_shp.zip");
}

// One expected row per county list item. `label` is the expected Label, including its leading
// blank.
struct CountyRow {
  const char* item;
  const char* file;
  const char* label;
};

const std::vector<CountyRow> kCountyRows = {
    {"Landmark Areas", "_arealm.zip", " area landmarks"},
    {"Landmark Points", "_pointlm.zip", " point landmarks"},
    {"Water Features", "_areawater.zip", " water features"},
    {"Voting Districts (2000)", "_vtd00.zip", " voting districts"},
    {"Traffic Analysis Zones (2000)", "_taz00.zip", " traffic analysis zones"},
    {"County Subdivisions (current)", "_cousub.zip", " county subdivisions"},
    {"County Subdivisions (2000)", "_cousub00.zip", " county subdivisions"},
    {"Census Tracts (2000)", "_tract00.zip", " census tracts"},
    {"Block Groups (2000)", "_bg00.zip", " block groups"},
    {"Census Blocks (current)", "_tabblock.zip", " census blocks"},
    {"Census Blocks (2000)", "_tabblock00.zip", " census blocks"},
    {"Edges+Faces+Address", "_edges.zip", " edges+"},
};

// A county address adds a county folder made of the five-digit code and the county's folder name
// ("01001_Autauga"). The file prefix uses the code instead of the state code.
TEST_F(CatalogueTest, CountyItemsGiveTheirAddressDestinationAndLabel) {
  ASSERT_EQ(CountyCatalogueItems().size(), kCountyRows.size());
  const std::string line = "01001 Autauga County";
  for (std::size_t i = 0; i < kCountyRows.size(); ++i) {
    const CountyRow& row = kCountyRows[i];
    SCOPED_TRACE(row.item);
    EXPECT_EQ(CountyCatalogueItems()[i], row.item);
    const auto f = CountyCatalogue(row.item, "09", "01_ALABAMA", line, "/d/");
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->Archives.empty());
    const std::string address =
        std::string("http://tiger.test/geo/tiger/TIGER2009/01_ALABAMA/01001_Autauga/tl_2009_01001") + row.file;
    EXPECT_EQ(f->Archives[0].Address, address);
    EXPECT_EQ(f->Archives[0].Destination, std::string("/d/01001") + row.file);
    EXPECT_EQ(f->Label, row.label);
    EXPECT_EQ(CountyCatalogue(row.item, "08", "01_ALABAMA", line, "/d/")->Archives[0].Address, As2008(address));
  }
  // The worked example.
  EXPECT_EQ(CountyCatalogue("Landmark Areas", "09", "01_ALABAMA", line, "c:\\orvane\\")->Archives[0].Destination,
            "c:\\orvane\\01001_arealm.zip");
}

// This is the one item that fetches several archives: edges, then address, then faces, all from
// the same county folder with the same prefix. A single-archive item such as Landmark Areas leaves
// the flag false.
TEST_F(CatalogueTest, EdgesFacesAddressFetchesThreeArchivesPerCounty) {
  const auto f = CountyCatalogue("Edges+Faces+Address", "09", "01_ALABAMA", "01001 Autauga County", "/d/");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->EdgesFacesAddress);
  ASSERT_EQ(f->Archives.size(), 3u);
  const std::string base = "http://tiger.test/geo/tiger/TIGER2009/01_ALABAMA/01001_Autauga/tl_2009_01001";
  EXPECT_EQ(f->Archives[0].Address, base + "_edges.zip");
  EXPECT_EQ(f->Archives[1].Address, base + "_addr.zip");
  EXPECT_EQ(f->Archives[2].Address, base + "_faces.zip");
  EXPECT_EQ(f->Archives[0].Destination, "/d/01001_edges.zip");
  EXPECT_EQ(f->Archives[1].Destination, "/d/01001_addr.zip");
  EXPECT_EQ(f->Archives[2].Destination, "/d/01001_faces.zip");
  EXPECT_FALSE(CountyCatalogue("Landmark Areas", "09", "01_ALABAMA", "01001 Autauga County", "/d/")->EdgesFacesAddress);
}

// As the cases show, the code is the text before the first blank, or the whole line when there is
// none. The folder name is the word between the first and second blanks, so "Dona Ana" gives
// "Dona" and a name without a following blank gives empty. Trailing padding changes neither.
TEST_F(CatalogueTest, CountyLinesGiveCodeFolderNameAndStateFolder) {
  struct Case {
    const char* line;
    const char* code;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"01001 Autauga County", "01001", "Autauga"},
      {"35013 Dona Ana County", "35013", "Dona"},
      {"01001 Autauga County          ", "01001", "Autauga"},  // padded as the table holds it
      {"01001 Autauga", "01001", ""},                          // no blank after the name
      {"01001", "01001", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CountyCodeOf(c.line), c.code);
    EXPECT_EQ(CountyFolderName(c.line), c.name);
  }
  // The examples look a county up by the state code in its first two digits. Code 11 maps to the
  // District of Columbia's folder.
  EXPECT_EQ(StateFolderForCounty("01001"), "01_ALABAMA");
  EXPECT_EQ(StateFolderForCounty("11001"), "11_DISTRICT_OF_COLUMBIA");
  EXPECT_EQ(StateFolderForCounty("56045"), "56_WYOMING");
  // Codes no state folder has: territories, gaps in the numbering, nothing.
  for (const char* code : {"72001", "03001", "", "5"}) EXPECT_FALSE(StateFolderForCounty(code)) << code;
}

// The two lists run in parallel: line i shows in parentheses the same two-digit code that begins
// folder i. The folders ascend strictly, so no state repeats. There are 51 entries, the District
// of Columbia sitting at index 8 with code 11.
TEST_F(CatalogueTest, StateFoldersAndStateListLinesNameTheSameStates) {
  const auto& folders = StateFolders();
  const auto& lines = StateListLines();
  ASSERT_EQ(folders.size(), 51u);
  ASSERT_EQ(lines.size(), 51u);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::size_t open = lines[i].find('(');
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(lines[i].substr(open + 1, 2), folders[i].substr(0, 2));
    EXPECT_EQ(folders[i][2], '_');
    if (i > 0) {
      EXPECT_LT(folders[i - 1], folders[i]);
    }
  }
  EXPECT_EQ(folders.front(), "01_ALABAMA");
  EXPECT_EQ(folders.back(), "56_WYOMING");
  // Lines are display texts and are compared exactly, spelling included, while folders hold the
  // upper-case name after the code.
  EXPECT_EQ(lines[8], "D.C. (11)");
  EXPECT_EQ(lines[18], "Louisana (22)");
  EXPECT_EQ(folders[18], "22_LOUISIANA");
  EXPECT_EQ(folders[8], "11_DISTRICT_OF_COLUMBIA");
  EXPECT_EQ(lines.front(), "Alabama (01)");
  EXPECT_EQ(lines.back(), "Wyoming (56)");
  // The flag picks the vintage: true gives the earlier code "08", false the later "09".
  EXPECT_EQ(VintageCodeFor(true), "08");
  EXPECT_EQ(VintageCodeFor(false), "09");
}

}  // namespace
