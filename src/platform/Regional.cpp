/*
 * One process-wide settings object, created on first call.
 */
#include "Regional.h"

RegionalSettings& Regional() {
  static RegionalSettings settings;
  return settings;
}

void ResetRegional() { Regional() = RegionalSettings{}; }
