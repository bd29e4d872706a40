// Arbitrary bytes as the geocoding service's answer, and as an address typed
// by the user: a point is found only inside the globe's coordinates, the
// status text holds nothing but the formatted numbers, and the request keeps
// the address inside its q= part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "find-address/FindAddress.h"

namespace {

bool OnlyStatusCharacters(const std::string& text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ' ' || c == ':' || c == 'L' || c == 'a' ||
          c == 't' || c == 'o' || c == 'n'))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const TGeocodeAnswer answer = ParseGeocodeAnswer(bytes);
  if (answer.Found) {
    if (answer.Status != "200") std::abort();
    if (!(answer.Latitude >= -90 && answer.Latitude <= 90)) std::abort();
    if (!(answer.Longitude >= -180 && answer.Longitude <= 180)) std::abort();
    const std::string status = LatLonStatusText(answer.Latitude, answer.Longitude);
    // "Lat:" + 12 + " ... Lon:" + 12 at the widest for numbers of the globe.
    if (status.size() != 4 + 12 + 9 + 12 || !OnlyStatusCharacters(status)) std::abort();
  }
  // The texts come from the answer's first line.
  const std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
  for (const std::string* part : {&answer.Status, &answer.LatitudeText, &answer.LongitudeText})
    if (part->size() > line.size() || line.find(*part) == std::string::npos) std::abort();

  // Any number the answer could hold formats into its own digits only.
  const std::string wide = LatLonStatusText(answer.Latitude, -answer.Longitude);
  if (!OnlyStatusCharacters(wide)) std::abort();

  const std::string url = GeocodingRequestUrl("http://geo.example", bytes, "k");
  const std::string head = "http://geo.example/maps/geo?q=";
  const std::string tail = "&output=csv&key=k";
  if (url.compare(0, head.size(), head) != 0 || url.size() < head.size() + tail.size() ||
      url.compare(url.size() - tail.size(), tail.size(), tail) != 0)
    std::abort();
  const std::string query = url.substr(head.size(), url.size() - head.size() - tail.size());
  for (const char c : query)
    if (c == '&' || c == '#' || c == ' ' || c == '?' || c == '=' || static_cast<unsigned char>(c) >= 0x80 ||
        static_cast<unsigned char>(c) < 0x20)
      std::abort();
  return 0;
}
