// Feeds arbitrary bytes to the expression compiler and evaluates what
// compiles against the record of a small table, so both the compiler and
// the evaluator meet every kind of input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "expressions/Expressions.h"

namespace {

// Length and decimals are cut to one byte each.
TFieldRecord Field(const char* name, char type, int length, int decimals = 0) {
  TFieldRecord f;
  f.Name = name;
  f.Type = type;
  f.Length = static_cast<std::uint8_t>(length);
  f.Decimals = static_cast<std::uint8_t>(decimals);
  return f;
}

// Fills one record in t.dbf (area 1) and opens an empty copy aliased OTHER in area 2. Area 1 is
// selected again at the end, so unaliased field names reach the filled record.
void OpenTable() {
  const std::string dir = fuzz::ScratchFolder("fuzz_expression", CloseAllWorkAreas);
  const std::string path = dir + "/t.dbf";
  std::vector<TFieldRecord> fields = {Field("NAME", 'C', 10),     Field("AGE", 'N', 10, 2), Field("BORN", 'D', 8),
                                      Field("OK", 'L', 1),        Field("NOTES", 'M', 10),  Field("RATE", 'F', 6, 0),
                                      Field("LONG", 'C', 254)};
  TDbfFileState scratch;
  CreateDBF(scratch, path, fields);
  Select(1);
  Use(path + " EXCLUSIVE");
  ClearRecord();
  Append();
  // Raw field texts with edge values: inner spaces, a negative number, a leap day, an exponent in
  // a six-wide float, and a full 254-character field.
  Poke("Smith  x  ", 1, 1);
  Poke("   -41.50", 2, 1);
  Poke("20000229", 3, 1);
  Poke("T", 4, 1);
  Poke("         3", 5, 1);
  Poke("  1e99", 6, 1);
  Poke(std::string(254, 'z'), 7, 1);
  Go(1);
  // A second table, empty, for the aliased form.
  const std::string other = dir + "/other.dbf";
  TDbfFileState otherScratch;
  CreateDBF(otherScratch, other, fields);
  Select(2);
  Use(other + " ALIAS OTHER");
  Select(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EngineStart();
  ParserStart();
  SetErrorCheck(false);
  OpenTable();
  // Memo text has a length that depends on the block number (modulo 700) and mixes CR LF and bare
  // LF line ends.
  ExprMemoText = [](std::uint8_t, std::int32_t block) -> std::optional<std::string> {
    return std::string(static_cast<std::size_t>(block % 700), 'm') + "\r\nline\n";
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // With error checks off, the code is cleared so one input's error cannot carry into the next.
  ErrorCode = 0;
  TExpr* e = AssignExpr(text);
  if (e != nullptr) {
    // Evaluated twice, with the text read in between, so a compiled expression is also run again
    // after use.
    Evaluate(e);
    (void)ResultText(e);
    Evaluate(e);
    ReleaseExpr(e);
  }
  std::string checked = text;
  (void)CheckExpr(checked, size % 2 == 0);
  return 0;
}
