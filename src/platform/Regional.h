#pragma once
// The user's language and regional formats, as settings with fixed defaults.
// The process locale is never consulted: the same input gives the same result
// on every machine.
#include <string>

// Primary language identifiers and the sublanguages the engine tells apart.
enum class Language { English, German, Spanish, French, Italian, Russian, Other };

struct RegionalSettings {
  Language language = Language::English;
  bool unitedStates = true;             // English: the United States sublanguage
  bool canada = false;                  // French: the Canadian sublanguage
  std::string shortDateFormat = "M/d/yyyy";
  char dateSeparator = '/';
  char decimalSeparator = '.';
};

// The process-wide settings; tests and the application change them in place.
RegionalSettings& Regional();
// Back to the defaults.
void ResetRegional();
