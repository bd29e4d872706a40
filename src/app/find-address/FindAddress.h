#pragma once
// Tools, Find Address: street addresses looked up one at a time with an
// outside geocoding service, each found place shown at once as a red point
// (a temporary one-point shapefile "$$address<n>.shp" in the program's
// folder), and at the end every point collected into one new point shapefile
// whose name the user chooses. The temporary layers of a run leave the map
// when it ends, also when it ends with an error.
//
// The logic is in plain functions and `RunFindAddress`, which takes the
// address form, the status panel and the HTTP request as hooks so that it
// runs headless; `TMainWindow::FindAddressClick` hands in the real ones.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "Http.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QKeyEvent;
class TEscWatch;
class THyperlinkLabel;
class TGIS_LayerSHP;
class TGIS_Viewer;

// The geocoding service: scheme, host and optional port ("https://..." works
// too); the request path follows it. A setting so that tests can point it at
// a server on 127.0.0.1.
extern std::string GeocodingServer;
inline constexpr const char* kDefaultGeocodingServer = "http://geocoder.calvorn.example";
inline constexpr const char* kGeocodingUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
// The postal service's address look-up page that the address form links to.
inline constexpr const char* kPostalLookupPage = "https://tools.usps.com/zip-code-lookup.htm?byaddress";

// Work files in the program's folder.
inline constexpr const char* kTempAddressPrefix = "$$address";
inline constexpr const char* kDefaultAddressPoints = "$$addresspoints.shp";

// Each pair of blanks becomes one blank (one replace-all pass); then every
// blank becomes "+" and every byte but letters, digits and "-._~" becomes
// %XX, so that "&", "#", "%" or "+" in an address cannot change the request.
std::string PrepareAddress(const std::string& address);
// server + "/maps/geo?q=" + PrepareAddress(address) + "&output=csv&key=" + key
// (the key percent-encoded as well).
std::string GeocodingRequestUrl(const std::string& server, const std::string& address, const std::string& key);

// The service's answer, one line "status,accuracy,latitude,longitude": the
// latitude is the text between the second and the third comma, the
// longitude everything after the third comma.
struct TGeocodeAnswer {
  // Status "200" and both texts whole numbers, the latitude within -90..90
  // and the longitude within -180..180: only then is a point added.
  bool Found = false;
  std::string Status;
  std::string LatitudeText;
  std::string LongitudeText;
  double Latitude = 0;
  double Longitude = 0;
};
TGeocodeAnswer ParseGeocodeAnswer(const std::string& answer);
// Status panel 0 for a found place: "Lat:%12.6f ... Lon:%12.6f", written
// without the process locale.
std::string LatLonStatusText(double latitude, double longitude);

struct TAddressEntry {
  std::string Address;  // empty: the user is done
  std::string Name;
};

struct TFindAddressHooks {
  // The address form, shown once per lookup.
  std::function<TAddressEntry()> AskAddress;
  // Status panel 0.
  std::function<void(const std::string& text)> SetStatus;
  // After the layers or their points changed: repaint the map and the legend.
  std::function<void()> MapChanged;
  // The request; empty: HttpGet. A response marked stopped is a lookup the
  // user gave up.
  std::function<HttpResponse(const HttpRequest& request)> Get;
};

// The whole command on a viewer, with the work files in `folder` (ending in
// "/"). Returns the final layer, which stays in the viewer, or null when the
// points were not written (below). While a request
// waits, status panel 0 names the address looked up. A failed lookup ("620",
// an HTTP error status, an answer that does not read as two numbers, a
// request the user gave up) adds no point and tells the user in a message
// box; an error that ends the run (no connection, temporary files that
// cannot be written) passes on after this run's temporary layers left the
// map. A final name the points cannot be written at (its folder missing, no
// permission, a full disk) is told in words, naming the file typed, and
// asked again with that name in the box: the points stay until they are
// written (Cancel writes them to the default work file). Once the default
// work file could not be taken either, Cancel ends the run: the user is
// told that the points were not written and that they stay in the map, in
// the temporary layers named (shown in the legend from then on, their
// files kept; a later run leaves them alone while they are in the map, and
// replaces their files once they left it, which the message says, with how
// to keep the points: File, Export Layer). Messages never show the key. The
// final name gets the ".shp" extension unless it ends in it (in any case).
TGIS_LayerSHP* RunFindAddress(TGIS_Viewer& viewer, const std::string& folder, const TFindAddressHooks& hooks);

// The final shapefile's path for a name typed: ".shp" appended unless the
// name ends in it, in any letter case (the user's spelling is kept).
std::string FinalShapefilePath(const std::string& typed);

// Why a final name typed cannot be taken, in words; empty when it can. A
// name that names a folder (an existing one, or one ending in "/"), or no
// file name at all ("." or "..", or the extension alone), is refused:
// completed with ".shp" it would make another file than the one named
// ("<folder>/.shp", "<folder>.shp" beside it) or none.
std::string FinalNameRefusal(const std::string& typed);

// The address form: caption "Find Address", single border, no border icons.
class TAddressForm : public QDialog {
 public:
  explicit TAddressForm(QWidget* owner = nullptr);
  ~TAddressForm() override;

  // "Find": closes the form.
  void FindClick();
  // "Quit": empties AddressEdit, then closes the form.
  void QuitClick();
  // Esc and the window's close request: as "Quit".
  void reject() override;
  // Enter in AddressEdit acts as "Find".
  void AddressEditKeyPress(char& key);

  // While the address found waits for the service's answer (the run holds
  // every other window's input meanwhile): the form shows again, its edits
  // and buttons disabled, StatusLine saying that it waits, the busy cursor
  // up; Esc and the close request then give the lookup up (LookupStopped)
  // instead of quitting. EndLookup hides the form and takes the cursor back.
  void BeginLookup();
  void EndLookup();
  bool LookupStopped() const { return stopped_; }

  QLabel* AddressLabel = nullptr;
  QLineEdit* AddressEdit = nullptr;
  QPushButton* FindButton = nullptr;
  QLabel* NameLabel = nullptr;
  QLineEdit* NameEdit = nullptr;
  QPushButton* QuitButton = nullptr;
  THyperlinkLabel* PostalLookupLink = nullptr;
  // Empty and hidden until the address found is looked up.
  QLabel* StatusLine = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool waiting_ = false;
  bool stopped_ = false;
  std::unique_ptr<TEscWatch> escWatch_;
};
