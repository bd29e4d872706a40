#pragma once
// Attribute queries: a small language that selects and styles features
// (STATE = 'CA' AND POP > 10000) and computes numbers (POP / AREA). A query
// is compiled once by Prepare and then evaluated for one feature at a time,
// with the field values fetched through the caller's callbacks.
//
// The language:
// - constants: numbers (1, 2.5, .5, 1E5: no sign in the exponent), texts in
//   apostrophes ('O''Brien'), TRUE, FALSE, NULL;
// - fields: a word (letters, digits, "#", "$", ".", "@", "_", starting with a
//   letter or a non-ASCII character) or a name in double quotes ("LAND USE");
//   keywords and field names are read without regard to case;
// - operators, from the tightest binding to the loosest:
//     unary - and +;  * /;  + -;
//     = <> < <= > >=, LIKE, IN (list), BETWEEN low AND high (each also after NOT);
//     NOT;  AND;  OR.
//   Operators of one level group from the left; parentheses group as usual.
//   The items of an IN list are separated by commas or by nothing at all. A
//   ")" with no "(" before it closes a group opened at the start of the query.
// - texts compare without regard to case (Unicode simple case folding of
//   Latin-1, Latin Extended-A, Greek and Cyrillic, then code point order);
//   a text meeting another kind is converted to that kind first, and when it
//   cannot be the comparison is false (for "<>" too); IN and BETWEEN compare by
//   the variant comparison, which is case-sensitive for texts;
// - floats are "=" when they agree to single precision (unless both are whole
//   numbers, which must agree exactly); "<>" is always the negation of "=",
//   and "<"/">" never hold for values that are "=";
// - NULL equals NULL and lies below every other value (in comparisons, IN and
//   BETWEEN), so X < 5 holds for a NULL X; LIKE is false for NULL;
// - LIKE: "%" is any run of characters, "_" exactly one character, letter case
//   is ignored and the whole value must match; an empty value matches nothing;
// - "/" always divides as floats; "+" joins two texts;
// - AND and OR skip their right side when the left one decides (a boolean
//   false for AND, a boolean true for OR).
//
// Compiling never raises: Prepare gives -1 or the character position (from 1)
// where compiling stopped. A query that did not compile keeps its text; its
// evaluation raises (Execute) or gives the caller's default.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GisLayerInterfaces.h"
#include "Variant.h"

// The callbacks of an evaluation (a layer's FindField, GetFieldValue and
// GetFieldByUid fit them).
using TGIS_SqlFieldLookupEvent = std::function<std::int32_t(const std::string& name)>;
using TGIS_SqlFieldValueEvent = std::function<Variant(IGIS_Shape* shape, std::int32_t fieldId)>;
using TGIS_SqlFieldByUidEvent = std::function<void(std::int32_t uid, const std::string& name, Variant& value)>;

// A compiled LIKE pattern. Any number of positions.
class T_LikeParser {
 public:
  explicit T_LikeParser(std::string_view pattern);
  // Whether the whole text matches, ignoring letter case; an empty text never matches.
  bool Match(std::string_view text) const;

 private:
  static constexpr char32_t kAnyRun = 0xFFFFFFFFu;  // "%"
  static constexpr char32_t kAnyOne = 0xFFFFFFFEu;  // "_"
  std::vector<char32_t> pattern_;  // folded characters and the two markers
};

// Compares two UTF-8 texts without regard to case (see above): < 0, 0 or > 0.
int GisSqlCompareTextNoCase(std::string_view a, std::string_view b);
// The simple case folding of one character.
char32_t GisSqlFoldChar(char32_t c);
// A text as a constant of the language: in apostrophes, inner ones doubled,
// so that whatever it holds it stays one constant.
std::string GisSqlQuotedText(std::string_view text);

class TGIS_SqlQuery {
 public:
  TGIS_SqlQuery();
  ~TGIS_SqlQuery();
  TGIS_SqlQuery(const TGIS_SqlQuery&) = delete;
  TGIS_SqlQuery& operator=(const TGIS_SqlQuery&) = delete;

  // Keeps and compiles the text: -1 when it compiled (an empty text too), else
  // the character position, counted from 1, at which compiling stopped. Field
  // ids cached by earlier evaluations are dropped.
  int Prepare(std::string_view text);

  // The text of the last Prepare, compiled or not.
  const std::string& QueryText() const { return text_; }
  // Whether the last Prepare gave -1 (true before any Prepare).
  bool Compiled() const { return prepareResult_ < 0; }
  // The last result of Prepare.
  int PrepareResult() const { return prepareResult_; }

  // Forgets the cached field ids; needed before evaluating against another layer.
  void ResetFields();

  // The names of the fields the query reads, in the order first met (the first
  // letter case met is kept).
  std::vector<std::string> FieldNames() const;

  // Evaluates for one shape. With fieldByUid the first two callbacks are not
  // used: fieldByUid receives the shape's unique id (-1 without a shape) and the
  // field name. Field ids come from fieldLookup once per name and stay cached
  // until ResetFields or Prepare.
  //
  // Execute gives the result, empty when a field value was empty; any failure
  // (a query that did not compile, an empty query, an operator that cannot be
  // applied, a division by zero) raises EGIS_Exception with GIS_RS_ERR_SQLQUERY
  // and the query text.
  Variant Execute(IGIS_Shape* shape, const TGIS_SqlFieldValueEvent& fieldValue,
                  const TGIS_SqlFieldLookupEvent& fieldLookup,
                  const TGIS_SqlFieldByUidEvent& fieldByUid = nullptr);
  // The result as a boolean (empty is false, a number is true when not 0);
  // any failure, a null result or a result that is no boolean gives the default.
  bool ExecuteAsBoolean(IGIS_Shape* shape, bool defaultValue, const TGIS_SqlFieldValueEvent& fieldValue,
                        const TGIS_SqlFieldLookupEvent& fieldLookup,
                        const TGIS_SqlFieldByUidEvent& fieldByUid = nullptr);
  // The result as a number (empty is 0); any failure, a null result or a
  // result that is no number gives the default.
  double ExecuteAsNumber(IGIS_Shape* shape, double defaultValue, const TGIS_SqlFieldValueEvent& fieldValue,
                         const TGIS_SqlFieldLookupEvent& fieldLookup,
                         const TGIS_SqlFieldByUidEvent& fieldByUid = nullptr);

 private:
  struct T_SqlParser;
  // The result of one evaluation, or null for an empty one; raises on failure.
  const Variant* Evaluate(IGIS_Shape* shape, const TGIS_SqlFieldValueEvent& fieldValue,
                          const TGIS_SqlFieldLookupEvent& fieldLookup, const TGIS_SqlFieldByUidEvent& fieldByUid);

  std::string text_;
  int prepareResult_ = -1;
  std::unique_ptr<T_SqlParser> parser_;
};
