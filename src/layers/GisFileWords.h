#pragma once
// The error of a shapefile's file (.shp, .shx, .dbf) whose message carries
// words of what is wrong after the numbered text: "0034 File \"a.shp\" has
// wrong format or was corrupted: record 3 ...".
#include <string>

#include "GisResource.h"

// EGIS_Exception of message as it stands (a '%' in a name or value stays
// itself), for path, with code as its Value; Number comes from message's
// numbered text.
inline EGIS_Exception GisFileErrorWithWords(const std::string& message, const std::string& path, int code = 0) {
  std::string templ;
  for (char c : message) {
    templ += c;
    if (c == '%') templ += '%';
  }
  return EGIS_Exception(templ, path, code);
}

// The numbered bad-format text for path, followed by ": " and detail.
inline EGIS_Exception GisBadFormatWithWords(const std::string& path, const std::string& detail) {
  std::string message;
  if (!GisTryFormat(GIS_RS_ERR_FILEBADFORMAT, {path}, message)) message = GIS_RS_ERR_FILEBADFORMAT;
  return GisFileErrorWithWords(message + ": " + detail, path);
}
