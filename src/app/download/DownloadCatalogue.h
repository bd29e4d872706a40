#pragma once
// The download tool's catalogue: which items a user can ask for at the
// national, state and county level, and for each the address it is fetched
// from and the file name it is stored under. Pure functions of the item, the
// vintage, the state or county and the server settings, so that every row
// is tested without a window or a network.
//
// The destination folder text is a plain prefix, exactly as typed: a folder
// "c:\data" with no trailing separator gives the archive "c:\data_state.zip".
//
// Texts are UTF-8 (all of the catalogue is ASCII).
#include <optional>
#include <string>
#include <vector>

// The three servers (scheme and host, optionally a port; no trailing "/"),
// settings so that tests point them at a server on 127.0.0.1.
extern std::string SkardenTigerServer;     // the census TIGER/Line file server
extern std::string SkardenBoundaryServer;  // the census cartographic boundary server
extern std::string SkardenMakerServer;     // our own web server
inline constexpr const char* kDefaultSkardenTigerServer = "https://www2.census.gov";
inline constexpr const char* kDefaultSkardenBoundaryServer = "https://www2.census.gov";
inline constexpr const char* kDefaultSkardenMakerServer = "http://www.calvorn.example";
// The tool's guide page (Help, Web).
inline constexpr const char* kSkardenGuidePage = "http://www.calvorn.example/skarden/";

// The item lists shown "Select File Type" when nothing is chosen.
inline constexpr const char* kSelectFileType = "Select File Type";
// The date stamped on the smoothed boundary files.
inline constexpr int kStampYear = 2009;
inline constexpr int kStampMonth = 6;
inline constexpr int kStampDay = 15;

// The items of the three lists, in their order.
const std::vector<std::string>& UsCatalogueItems();      // 18
const std::vector<std::string>& StateCatalogueItems();   // 27
const std::vector<std::string>& CountyCatalogueItems();  // 12

// The 51 state folders of the TIGER/Line server, "01_ALABAMA" ... "56_WYOMING".
const std::vector<std::string>& StateFolders();
// The lines of the state list, entry i the same state as StateFolders()[i]:
// "Alabama (01)" ... "Wyoming (56)".
const std::vector<std::string>& StateListLines();

// "09", or "08" for the 2008 vintage.
std::string VintageCodeFor(bool vintage2008);

// An item text as compared with the catalogue: trailing blanks and control
// characters removed.
std::string TrimmedItem(const std::string& text);

// What a not-found answer does at the state level: M = a message box and
// "Connection failed."; S = only "connection failed." in the status line.
enum class TNotFoundReaction { Message, StatusOnly };

struct TUsFetch {
  std::string Address;
  std::string Destination;
  std::string FileSuffix;
  // The smoothed files get the date 15 June 2009.
  bool StampDate = false;
};
// nullopt: the (trimmed) item text is not in the U.S. catalogue.
std::optional<TUsFetch> UsCatalogue(const std::string& item, const std::string& vintageCode,
                                    const std::string& folder);

struct TStateFetch {
  std::string Address;
  std::string Destination;
  std::string FileSuffix;
  TNotFoundReaction Reaction = TNotFoundReaction::Message;
  bool StampDate = false;
};
// `stateFolder` is a StateFolders() entry ("01_ALABAMA").
std::optional<TStateFetch> StateCatalogue(const std::string& item, const std::string& vintageCode,
                                          const std::string& stateFolder, const std::string& folder);

// One archive of a county item.
struct TCountyArchive {
  std::string Address;
  std::string Destination;
};
struct TCountyFetch {
  // One archive; three for "Edges+Faces+Address" (edges, addr, faces).
  std::vector<TCountyArchive> Archives;
  std::string FileSuffix;  // of the first archive
  // Shown after the county code in the upper status line.
  std::string Label;
  bool EdgesFacesAddress = false;
};
// The county line "01001 Autauga County": its code, its folder name on the
// server (the characters from position 7 up to the next blank), and the
// state folder whose code it begins with (nullopt: none of the 51).
std::string CountyCodeOf(const std::string& countyLine);
std::string CountyFolderName(const std::string& countyLine);
std::optional<std::string> StateFolderForCounty(const std::string& countyCode);
// nullopt when the item is not in the county catalogue.
std::optional<TCountyFetch> CountyCatalogue(const std::string& item, const std::string& vintageCode,
                                            const std::string& stateFolder, const std::string& countyLine,
                                            const std::string& folder);
