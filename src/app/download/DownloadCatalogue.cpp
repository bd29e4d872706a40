// The download tool's catalogue: items, addresses and destinations.
#include "download/DownloadCatalogue.h"

#include <array>

std::string SkardenTigerServer = kDefaultSkardenTigerServer;
std::string SkardenBoundaryServer = kDefaultSkardenBoundaryServer;
std::string SkardenMakerServer = kDefaultSkardenMakerServer;

namespace {

// Which of the three server settings a national row is fetched from; in UsCatalogue only Boundary
// rows get the date stamp, so Maker rows keep their fixed path but no stamp.
enum class TServer { Tiger, Boundary, Maker };

// One row of the national list: Item is compared with the trimmed item text, and Suffix ends both
// the stored file name (folder + Suffix) and, for rows without a fixed path, the server path.
struct TUsRow {
  const char* Item;
  const char* Suffix;
  TServer Server;
  const char* FixedPath;  // the whole path on the server; null: the TIGER/Line path
};

// Rows are in the list's order, and the size must equal the rows written out, since a spare
// element would hold null texts that the item lists read. Example: "States (current)" with vintage
// "09" fetches server + "/geo/tiger/TIGER2009/tl_2009_us_state.zip" into folder + "_state.zip".
constexpr std::array<TUsRow, 18> kUsRows{{
    {"States (current)", "_state.zip", TServer::Tiger, nullptr},
    {"Counties (current)", "_county.zip", TServer::Tiger, nullptr},
    {"Combined Statistical Areas", "_csa.zip", TServer::Tiger, nullptr},
    {"Core-Based Statistical Areas", "_cbsa.zip", TServer::Tiger, nullptr},
    {"Metropolitan Divisions", "_metdiv.zip", TServer::Tiger, nullptr},
    {"American Indian, Alaska Native, Native Hawaiian Areas (current)", "_aiannh.zip", TServer::Tiger, nullptr},
    {"American Indian Tribal Subdivisions (current)", "_aitsn.zip", TServer::Tiger, nullptr},
    {"Urban Areas (Census 2000 Corrected)", "_uac.zip", TServer::Tiger, nullptr},
    {"3-Digit ZIP Code Tabulation Areas", "_zcta3.zip", TServer::Tiger, nullptr},
    {"3-Digit ZIP Code Tabulation Areas (2000)", "_zcta300.zip", TServer::Tiger, nullptr},
    {"5-Digit ZIP Code Tabulation Areas", "_zcta5.zip", TServer::Tiger, nullptr},
    {"5-Digit ZIP Code Tabulation Areas (2000)", "_zcta500.zip", TServer::Tiger, nullptr},
    {"Military Installations", "_mil.zip", TServer::Tiger, nullptr},
    {"States (2000) smoothed", "st99_d00_shp.zip", TServer::Boundary, "/geo/cob/bdy/st/st00shp/st99_d00_shp.zip"},
    {"Counties (2000) smoothed", "co99_d00_shp.zip", TServer::Boundary, "/geo/cob/bdy/co/co00shp/co99_d00_shp.zip"},
    {"Congressional Districts (110th) smoothed", "cd99_110_shp.zip", TServer::Boundary,
     "/geo/cob/bdy/cd/cd110shp/cd99_110_shp.zip"},
    {"States (TL2009) clipped", "tl2009us_state.zip", TServer::Maker, "/skarden/tl2009us_state.zip"},
    {"Counties (TL2009) clipped", "tl2009us_county.zip", TServer::Maker, "/skarden/tl2009us_county.zip"},
}};

// One row of the state list: a non-null BoundaryHead marks a cartographic boundary item, fetched
// from the boundary server by the state code alone and date-stamped; the other rows take the
// TIGER/Line path under the state's folder.
struct TStateRow {
  const char* Item;
  const char* Suffix;
  TNotFoundReaction Reaction;
  // Cartographic boundary items: the path before and after the state code.
  const char* BoundaryHead;
  const char* BoundaryTail;
};

// Short names so that each table row fits on one line.
constexpr TNotFoundReaction M = TNotFoundReaction::Message;
constexpr TNotFoundReaction S = TNotFoundReaction::StatusOnly;

// Example: "State by County (2000) smoothed" for "01_ALABAMA" fetches boundary server +
// "/geo/cob/bdy/st/st00shp/st01_d00_shp.zip" into folder + "01_d00_shp.zip"; "Places (current)"
// with vintage "09" fetches tiger server + "/geo/tiger/TIGER2009/01_ALABAMA/tl_2009_01_place.zip".
constexpr std::array<TStateRow, 27> kStateRows{{
    {"States (current)", "_state.zip", M, nullptr, nullptr},
    {"Counties (current)", "_county.zip", S, nullptr, nullptr},
    {"Combined Statistical Areas", "_csa.zip", M, nullptr, nullptr},
    {"Core-Based Statistical Areas", "_cbsa.zip", M, nullptr, nullptr},
    {"Metropolitan Divisions", "_metdiv.zip", M, nullptr, nullptr},
    {"American Indian, Alaska Native, Native Hawaiian Areas (current)", "_aiannh.zip", M, nullptr, nullptr},
    {"American Indian Tribal Subdivisions (current)", "_aitsn.zip", M, nullptr, nullptr},
    {"Military Installations", "_mil.zip", M, nullptr, nullptr},
    {"Urbanized Areas (2000 corrected)", "_uac.zip", M, nullptr, nullptr},
    {"5-Digit ZIP Code Tabulation Areas", "_zcta5.zip", M, nullptr, nullptr},
    {"108th Congressional Districts", "_cd108.zip", M, nullptr, nullptr},
    {"111th Congressional Districts", "_cd111.zip", M, nullptr, nullptr},
    {"State Legislative District Lower/House", "_sldl.zip", M, nullptr, nullptr},
    {"State Legislative District Upper/Senate", "_sldu.zip", M, nullptr, nullptr},
    {"Unified School Districts (current)", "_unsd.zip", M, nullptr, nullptr},
    {"Secondary School Districts (current)", "_scsd.zip", M, nullptr, nullptr},
    {"Elementary School Districts (current)", "_elsd.zip", M, nullptr, nullptr},
    {"Places (current)", "_place.zip", S, nullptr, nullptr},
    {"Places (2000)", "_place00.zip", S, nullptr, nullptr},
    {"County Subdivisions (current)", "_cousub.zip", S, nullptr, nullptr},
    {"County Subdivisions (2000)", "_cousub00.zip", S, nullptr, nullptr},
    {"Census Tracts (2000)", "_tract00.zip", S, nullptr, nullptr},
    {"Block Groups (2000)", "_bg00.zip", S, nullptr, nullptr},
    {"Census Blocks (current)", "_tabblock.zip", S, nullptr, nullptr},
    {"Census Blocks (2000)", "_tabblock00.zip", S, nullptr, nullptr},
    {"State by County (2000) smoothed", "_d00_shp.zip", M, "/geo/cob/bdy/st/st00shp/st", "_d00_shp.zip"},
    {"State by Congressional District (110th) smoothed", "_110_shp.zip", M, "/geo/cob/bdy/cd/cd110shp/cd",
     "_110_shp.zip"},
}};

// One row of the county list; Label goes after the county code in the status line.
struct TCountyRow {
  const char* Item;
  const char* Suffix;
  const char* Label;
};

// The last row's Item must equal kEdgesItem exactly, as that match is what makes CountyCatalogue
// add the addr and faces archives.
constexpr std::array<TCountyRow, 12> kCountyRows{{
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
}};

// Compared with the trimmed item text, not with a row's position.
constexpr const char* kEdgesItem = "Edges+Faces+Address";

// Folder and list line of each state, in the same order.
constexpr std::array<std::pair<const char*, const char*>, 51> kStates{{
    {"01_ALABAMA", "Alabama (01)"},
    {"02_ALASKA", "Alaska (02)"},
    {"04_ARIZONA", "Arizona (04)"},
    {"05_ARKANSAS", "Arkansas (05)"},
    {"06_CALIFORNIA", "California (06)"},
    {"08_COLORADO", "Colorado (08)"},
    {"09_CONNECTICUT", "Connecticut (09)"},
    {"10_DELAWARE", "Delaware (10)"},
    {"11_DISTRICT_OF_COLUMBIA", "D.C. (11)"},
    {"12_FLORIDA", "Florida (12)"},
    {"13_GEORGIA", "Georgia (13)"},
    {"15_HAWAII", "Hawaii (15)"},
    {"16_IDAHO", "Idaho (16)"},
    {"17_ILLINOIS", "Illinois (17)"},
    {"18_INDIANA", "Indiana (18)"},
    {"19_IOWA", "Iowa (19)"},
    {"20_KANSAS", "Kansas (20)"},
    {"21_KENTUCKY", "Kentucky (21)"},
    {"22_LOUISIANA", "Louisana (22)"},
    {"23_MAINE", "Maine (23)"},
    {"24_MARYLAND", "Maryland (24)"},
    {"25_MASSACHUSETTS", "Massachusetts (25)"},
    {"26_MICHIGAN", "Michigan (26)"},
    {"27_MINNESOTA", "Minnesota (27)"},
    {"28_MISSISSIPPI", "Mississippi (28)"},
    {"29_MISSOURI", "Missouri (29)"},
    {"30_MONTANA", "Montana (30)"},
    {"31_NEBRASKA", "Nebraska (31)"},
    {"32_NEVADA", "Nevada (32)"},
    {"33_NEW_HAMPSHIRE", "New Hampshire (33)"},
    {"34_NEW_JERSEY", "New Jersey (34)"},
    {"35_NEW_MEXICO", "New Mexico (35)"},
    {"36_NEW_YORK", "New York (36)"},
    {"37_NORTH_CAROLINA", "North Carolina (37)"},
    {"38_NORTH_DAKOTA", "North Dakota (38)"},
    {"39_OHIO", "Ohio (39)"},
    {"40_OKLAHOMA", "Oklahoma (40)"},
    {"41_OREGON", "Oregon (41)"},
    {"42_PENNSYLVANIA", "Pennsylvania (42)"},
    {"44_RHODE_ISLAND", "Rhode Island (44)"},
    {"45_SOUTH_CAROLINA", "South Carolina (45)"},
    {"46_SOUTH_DAKOTA", "South Dakota (46)"},
    {"47_TENNESSEE", "Tennessee (47)"},
    {"48_TEXAS", "Texas (48)"},
    {"49_UTAH", "Utah (49)"},
    {"50_VERMONT", "Vermont (50)"},
    {"51_VIRGINIA", "Virginia (51)"},
    {"53_WASHINGTON", "Washington (53)"},
    {"54_WEST_VIRGINIA", "West Virginia (54)"},
    {"55_WISCONSIN", "Wisconsin (55)"},
    {"56_WYOMING", "Wyoming (56)"},
}};

// Returns a copy of the setting as it is at the call; the final return is reached only for a value
// outside the three named servers.
std::string ServerOf(TServer server) {
  switch (server) {
    case TServer::Tiger:
      return SkardenTigerServer;
    case TServer::Boundary:
      return SkardenBoundaryServer;
    case TServer::Maker:
      return SkardenMakerServer;
  }
  return SkardenTigerServer;
}

// Scans left to right and resumes after each match, so replacement text is never searched again,
// and every occurrence is replaced, folder names included. The caller passes a non-empty from;
// with an empty one the position would never advance. Example: "x_edges.zip", "edges" to "addr"
// gives "x_addr.zip".
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size())
    out += text.substr(pos, hit - pos) + to;
  return out + text.substr(pos);
}

// "/geo/tiger/TIGER2009"
std::string TigerRoot(const std::string& vintageCode) { return "/geo/tiger/TIGER20" + vintageCode; }

}  // namespace

// Built from the table on the first call only (a function-local static) and returned by reference
// for the rest of the run; StateCatalogueItems and CountyCatalogueItems below work the same way.
const std::vector<std::string>& UsCatalogueItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const TUsRow& row : kUsRows) v.emplace_back(row.Item);
    return v;
  }();
  return items;
}

const std::vector<std::string>& StateCatalogueItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const TStateRow& row : kStateRows) v.emplace_back(row.Item);
    return v;
  }();
  return items;
}

const std::vector<std::string>& CountyCatalogueItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const TCountyRow& row : kCountyRows) v.emplace_back(row.Item);
    return v;
  }();
  return items;
}

// StateFolders and StateListLines both read kStates in one order, which is what keeps entry i of
// each the same state.
const std::vector<std::string>& StateFolders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> v;
    for (const auto& state : kStates) v.emplace_back(state.first);
    return v;
  }();
  return folders;
}

const std::vector<std::string>& StateListLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v;
    for (const auto& state : kStates) v.emplace_back(state.second);
    return v;
  }();
  return lines;
}

// The two digits appended after "TIGER20" and "tl_20": "09" gives "TIGER2009" and "tl_2009".
std::string VintageCodeFor(bool vintage2008) { return vintage2008 ? "08" : "09"; }

// Bytes up to and including the blank are dropped from the end only; leading ones stay. The cast
// keeps UTF-8 bytes from 0x80 up, which are negative as plain char, from being taken as controls.
// Example: "Places (current) \r\n" becomes "Places (current)"; an all-blank text becomes empty and
// matches no row.
std::string TrimmedItem(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(0, end);
}

// Takes the first row whose Item equals the trimmed text; "Select File Type" or any other text
// gives nullopt.
std::optional<TUsFetch> UsCatalogue(const std::string& item, const std::string& vintageCode,
                                    const std::string& folder) {
  const std::string wanted = TrimmedItem(item);
  for (const TUsRow& row : kUsRows) {
    if (wanted != row.Item) continue;
    TUsFetch fetch;
    fetch.FileSuffix = row.Suffix;
    fetch.Address = row.FixedPath != nullptr
                        ? ServerOf(row.Server) + row.FixedPath
                        : ServerOf(row.Server) + TigerRoot(vintageCode) + "/tl_20" + vintageCode + "_us" + row.Suffix;
    fetch.Destination = folder + row.Suffix;
    fetch.StampDate = row.Server == TServer::Boundary;
    return fetch;
  }
  return std::nullopt;
}

// ss is the first two characters of the state folder ("01" from "01_ALABAMA"); boundary rows use
// only ss and ignore the vintage, while TIGER rows use the whole folder name as well.
std::optional<TStateFetch> StateCatalogue(const std::string& item, const std::string& vintageCode,
                                          const std::string& stateFolder, const std::string& folder) {
  const std::string wanted = TrimmedItem(item);
  const std::string ss = stateFolder.substr(0, 2);
  for (const TStateRow& row : kStateRows) {
    if (wanted != row.Item) continue;
    TStateFetch fetch;
    fetch.FileSuffix = row.Suffix;
    fetch.Reaction = row.Reaction;
    if (row.BoundaryHead != nullptr) {
      fetch.Address = SkardenBoundaryServer + row.BoundaryHead + ss + row.BoundaryTail;
      fetch.StampDate = true;
    } else {
      fetch.Address = SkardenTigerServer + TigerRoot(vintageCode) + "/" + stateFolder + "/tl_20" + vintageCode +
                      "_" + ss + row.Suffix;
    }
    fetch.Destination = folder + ss + row.Suffix;
    return fetch;
  }
  return std::nullopt;
}

// The first five characters; a shorter line is returned whole.
std::string CountyCodeOf(const std::string& countyLine) { return countyLine.substr(0, 5); }

// Takes the text from index 6 up to the next blank: "01001 Autauga County" gives "Autauga". A line
// of six characters or fewer, or one with no blank after index 6 ("01001 Autauga"), gives an empty
// name.
std::string CountyFolderName(const std::string& countyLine) {
  if (countyLine.size() <= 6) return std::string();
  const std::size_t blank = countyLine.find(' ', 6);
  if (blank == std::string::npos) return std::string();
  return countyLine.substr(6, blank - 6);
}

// Matches on the first two characters only: "01001" gives "01_ALABAMA"; a code of a state not in
// the table, such as "03", or one shorter than two characters gives nullopt.
std::optional<std::string> StateFolderForCounty(const std::string& countyCode) {
  if (countyCode.size() < 2) return std::nullopt;
  for (const auto& state : kStates)
    if (std::string(state.first).compare(0, 2, countyCode, 0, 2) == 0) return std::string(state.first);
  return std::nullopt;
}

// The state folder is used as given, not derived from the county code. Example:
// "Edges+Faces+Address", vintage "09", "01_ALABAMA", "01001 Autauga County" fetches tiger server +
// "/geo/tiger/TIGER2009/01_ALABAMA/01001_Autauga/tl_2009_01001_edges.zip" into folder +
// "01001_edges.zip".
std::optional<TCountyFetch> CountyCatalogue(const std::string& item, const std::string& vintageCode,
                                            const std::string& stateFolder, const std::string& countyLine,
                                            const std::string& folder) {
  const std::string wanted = TrimmedItem(item);
  const std::string code = CountyCodeOf(countyLine);
  const std::string name = CountyFolderName(countyLine);
  for (const TCountyRow& row : kCountyRows) {
    if (wanted != row.Item) continue;
    TCountyFetch fetch;
    fetch.FileSuffix = row.Suffix;
    fetch.Label = row.Label;
    const std::string address = SkardenTigerServer + TigerRoot(vintageCode) + "/" + stateFolder + "/" + code + "_" +
                                name + "/tl_20" + vintageCode + "_" + code + row.Suffix;
    fetch.Archives.push_back({address, folder + code + row.Suffix});
    // The addr address is made from the edges one, and the faces address from the addr one, so
    // Archives is always edges, addr, faces in that order, with destinations folder + code +
    // "_addr.zip" and "_faces.zip".
    if (wanted == kEdgesItem) {
      fetch.EdgesFacesAddress = true;
      const std::string addr = ReplaceAll(address, "edges", "addr");
      fetch.Archives.push_back({addr, folder + code + "_addr.zip"});
      fetch.Archives.push_back({ReplaceAll(addr, "addr", "faces"), folder + code + "_faces.zip"});
    }
    return fetch;
  }
  return std::nullopt;
}
