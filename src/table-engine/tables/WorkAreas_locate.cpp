// Locate and Continue: a search of the current table in physical order over
// the stored field text (memo fields by the lines of their text), then past
// hidden records. One search state for the whole engine.
#include <algorithm>
#include <string>
#include <vector>

#include "Variant.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"  // the line device type; its operations come through the memo hooks
#include "base/EngineState.h"
#include "base/Utilities.h"
#include "base/Dates.h"

namespace {

struct TSearchTerm {
  std::uint8_t Field = 0;
  std::string Value;
};

struct TSearchState {
  TSearchTerm Term;  // Field 0: no search active
  bool CaseSensitive = true;
  bool Exact = false;
};
TSearchState search;

// The stored text of field n of record r as engine (ANSI) text.
std::string StoredText(int n, std::int32_t r) {
  std::string text;
  Peek(n, r, text);
  const TWorkArea* a = CurrentWorkAreaRecord();
  if (a != nullptr && a->Dbf.OemText) text = ToAnsi(text);
  return text;
}

// Whether some line of the memo whose number is stored in text holds value.
bool MemoHolds(const std::string& text, const std::string& value, bool caseSensitive) {
  if (!MemoHooks.AssignMemo) {
    SetError(220, "MEMO unit not linked in [Count/Sum/Continue]");
    return false;
  }
  const std::int64_t number = TextToInt(AllTrim(text));
  if (number <= 0 || number > 0x7FFFFFFF) return false;
  std::int32_t block = static_cast<std::int32_t>(number);
  TMemoTextFile file;
  if (MemoHooks.AssignMemo(file, &block)) return false;
  file.Reset();
  bool found = false;
  while (!found && !file.Eof()) {
    std::string line = file.ReadLn();
    if (!caseSensitive) line = UpperStr(line);
    found = line.find(value) != std::string::npos;
  }
  file.Close();
  return found;
}

bool TermMatches(const TSearchTerm& term, std::int32_t r, bool caseSensitive, bool exact) {
  std::string text = StoredText(term.Field, r);
  if (FieldType(term.Field) == 'M') return MemoHolds(text, term.Value, caseSensitive);
  if (!exact) text = text.substr(0, term.Value.size());
  if (!caseSensitive) text = UpperStr(text);
  return text == term.Value;
}

// The search value of field n for value, in the field's stored form; false
// (error 220 reported) when the value has no such form.
bool SearchValueOf(std::uint8_t n, const Variant& value, std::string& out, const std::string& routine) {
  out.clear();
  try {
    switch (FieldType(n)) {
      case 'C':
      case 'M': out = value.ToString(); break;
      case 'D': out = DateTextToYmd(value.ToString()); break;
      case 'N':
      case 'F':
        out = FieldDec(n) == 0 ? IntToText(value.ToInt64(), FieldLen(n))
                               : FloatToText(FieldLen(n), FieldDec(n), value.ToDouble());
        // Tables store "." whatever decimal character the program shows.
        std::replace(out.begin(), out.end(), DecimalChar, '.');
        break;
      case 'L': out = value.ToBoolean() ? "T" : "F"; break;
      default: break;
    }
  } catch (const std::exception& e) {
    SetError(220, "Invalid search value for " + Field(n) + ": " + e.what() + " [" + routine + "]");
    return false;
  }
  return true;
}

// Parses "FIELD [NOCASE] [EXACT]"; 0 after reporting when it names no field.
std::uint8_t ParseSpecification(std::string spec, bool& caseSensitive, bool& exact) {
  if (CheckAreaInUse("Locate/Count/Sum")) return 0;
  spec = UpperStr(AllTrim(spec));
  if (spec.empty()) {
    SetError(220, "No field name specified [Locate/Count/Sum]");
    return 0;
  }
  const std::string shown = spec;
  caseSensitive = !RemoveWord(" NOCASE", spec);
  exact = RemoveWord(" EXACT", spec);
  const std::uint8_t n = FieldNo(spec);
  if (n == 0) SetError(220, "Unrecognized field name [Locate/Count/Sum(" + shown + ")]");
  return n;
}

// Prepares a term's value for the comparisons of a search.
void NormaliseValue(std::string& value, bool caseSensitive, bool exact) {
  if (!exact) value = RTrimStr(value);
  if (!caseSensitive) value = UpperStr(value);
}

void NotFound() {
  GoBottom();
  if (RecCount() > 0) Skip(1);
  search.Term.Field = 0;
}

// Scans from record s with the search state; Go to the first match.
bool ScanFrom(std::int32_t s) {
  const std::int32_t count = RecCount();
  for (std::int32_t r = s; r <= count; ++r) {
    if (TermMatches(search.Term, r, search.CaseSensitive, search.Exact)) {
      Go(r);
      return true;
    }
    if (ErrorCode != 0) break;
  }
  // The moves to the end clear the error state; a failure of the scan stays reported.
  const std::uint16_t code = ErrorCode;
  const std::string detail = ErrorDetail;
  NotFound();
  if (code != 0) {
    ErrorCode = code;
    ErrorDetail = detail;
  }
  return false;
}

std::string FirstWord(const std::string& name) {
  const std::string trimmed = AllTrim(name);
  return trimmed.substr(0, trimmed.find(' '));
}

}  // namespace

bool Locate(const std::string& fieldName, const Variant& value, bool noCase, bool exact) {
  ErrorCode = 0;
  const std::string name = FirstWord(fieldName);
  if (name.empty()) return false;
  std::string spec = name;
  if (noCase) spec += " NOCASE";
  if (exact) spec += " EXACT";
  search.Term.Value.clear();
  bool caseSensitive = true, exactMatch = false;
  const std::uint8_t n = ParseSpecification(spec, caseSensitive, exactMatch);
  if (n == 0) return false;
  std::string wanted;
  if (!SearchValueOf(n, value, wanted, "Locate")) return false;
  search.CaseSensitive = caseSensitive;
  search.Exact = exactMatch;
  NormaliseValue(wanted, caseSensitive, exactMatch);
  search.Term = {n, wanted};
  ScanFrom(1);
  while (!dEOF() && !IsRecordVisible() && search.Term.Field != 0) ScanFrom(RecNo() + 1);
  return !dEOF();
}

bool Continue() {
  ErrorCode = 0;
  if (search.Term.Field == 0) {
    SetError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
    return false;
  }
  if (CheckAreaInUse("Continue")) return false;
  // A hidden record is passed over here as by Locate, so Continue never
  // stops on a record the navigation would not show.
  do {
    ScanFrom(RecNo() + 1);
  } while (!dEOF() && !IsRecordVisible() && search.Term.Field != 0);
  return !dEOF();
}

bool LocateFields(const std::string& fieldNames, const std::vector<Variant>& values, bool noCase, bool exact,
                  bool moveCursor) {
  ErrorCode = 0;
  if (CheckAreaInUse("LocateFields")) return false;
  const std::int32_t saved = RecNo();
  bool found = false;
  if (fieldNames.find(';') == std::string::npos) {
    found = Locate(fieldNames, values.empty() ? Variant() : values.front(), noCase, exact);
  } else {
    // Several fields: a record is found when every field matches its value.
    std::vector<TSearchTerm> terms;
    std::size_t from = 0;
    bool valid = true;
    for (std::size_t i = 0; valid; ++i) {
      const std::size_t semi = fieldNames.find(';', from);
      const std::string name = FirstWord(fieldNames.substr(from, semi == std::string::npos ? semi : semi - from));
      bool caseSensitive = true, exactMatch = false;
      const std::uint8_t n =
          name.empty() ? 0 : ParseSpecification(name + (noCase ? " NOCASE" : "") + (exact ? " EXACT" : ""),
                                                 caseSensitive, exactMatch);
      std::string wanted;
      valid = n != 0 && SearchValueOf(n, i < values.size() ? values[i] : Variant(), wanted, "LocateFields");
      if (valid) {
        NormaliseValue(wanted, !noCase, exact);
        terms.push_back({n, wanted});
      }
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    if (valid && !terms.empty()) {
      const std::int32_t count = RecCount();
      for (std::int32_t r = 1; r <= count && !found && ErrorCode == 0; ++r) {
        bool all = true;
        for (const TSearchTerm& t : terms) {
          if (!TermMatches(t, r, !noCase, exact)) {
            all = false;
            break;
          }
        }
        if (all) {
          Go(r);
          found = ErrorCode == 0 && IsRecordVisible();
        }
      }
    }
  }
  if (!(moveCursor && found)) GoIfValid(saved);
  return found;
}
