// Attribute queries: the tokenizer, the parser that compiles a query into a
// flat list of instructions, and the evaluator that runs that list for one
// feature at a time.
//
// The compiled form: every operand is a slot holding a pointer to its value (a
// constant, a field value fetched for the current feature, or the result of an
// earlier instruction); each instruction sets its own result slot, so an
// evaluation is one pass over the list with no stack and no recursion, however
// long or deep the query. Boolean results point at two shared constants, other
// results at the instruction's own store. AND and OR are preceded by a jump
// that skips their right side when the left one decides.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "GisResource.h"
#include "GisSqlQuery.h"

namespace {

// Deeper nesting of parentheses than this stops compiling (the parser recurses
// once per level).
constexpr int kMaxDepth = 256;

enum class Tok : std::uint8_t {
  End,
  Number,
  Text,
  Field,
  True,
  False,
  Null,
  And,
  Or,
  Not,
  Like,
  Between,
  In,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Plus,
  Minus,
  Star,
  Slash,
  LParen,
  RParen,
  Comma,
};

struct Token {
  Tok kind = Tok::End;
  std::size_t pos = 0;  // byte offset in the text
  double number = 0;
  std::string text;
};

constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '#' || c == '$' || c == '.' || c == '@' || c == '_' || c >= 0x80;
}

bool SameWord(std::string_view word, const char* keyword) {
  const std::size_t n = std::strlen(keyword);
  if (word.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != keyword[i]) return false;
  }
  return true;
}

Tok KeywordOf(std::string_view word) {
  static constexpr struct {
    const char* word;
    Tok tok;
  } kKeywords[] = {
      {"AND", Tok::And},   {"OR", Tok::Or},           {"NOT", Tok::Not},     {"FALSE", Tok::False}, {"TRUE", Tok::True},
      {"LIKE", Tok::Like}, {"BETWEEN", Tok::Between}, {"IN", Tok::In},       {"NULL", Tok::Null},
  };
  for (const auto& k : kKeywords)
    if (SameWord(word, k.word)) return k.tok;
  return Tok::Field;
}

// Splits the text into tokens, ending with Tok::End. Gives kNoStop, or the
// byte offset at which reading stopped: an unexpected character (a tab, a line
// break, "_", ";", "!"...) stops at itself, a number that does not convert
// (1E-5 reads 1E) and ">>" stop just past what was read.
std::size_t Tokenize(std::string_view s, std::vector<Token>& out) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ') {
      ++i;
      continue;
    }
    Token t;
    t.pos = i;
    if (c == '"') {
      // A quoted field name: nothing is special up to the closing quote.
      std::size_t e = s.find('"', i + 1);
      if (e == std::string_view::npos) e = n;
      t.kind = Tok::Field;
      t.text = std::string(s.substr(i + 1, e - i - 1));
      i = e < n ? e + 1 : n;
    } else if (IsLetter(c) || c >= 0x80) {
      std::size_t e = i + 1;
      while (e < n && IsWordChar(static_cast<unsigned char>(s[e]))) ++e;
      const std::string_view word = s.substr(i, e - i);
      t.kind = KeywordOf(word);
      if (t.kind == Tok::Field) t.text = std::string(word);
      i = e;
    } else if (c == '.' || IsDigit(c)) {
      std::size_t e = i;
      while (e < n && (s[e] == '.' || IsDigit(static_cast<unsigned char>(s[e])) || s[e] == 'E' || s[e] == 'e')) ++e;
      // Only ".", digits and "E" were collected, so "." is the one separator.
      if (!TextToFloat(s.substr(i, e - i), '.', t.number)) return e;
      t.kind = Tok::Number;
      i = e;
    } else if (c == '\'') {
      // Two apostrophes stand for one; the end of the text ends the literal too.
      std::size_t k = i + 1;
      while (k < n) {
        if (s[k] == '\'') {
          if (k + 1 < n && s[k + 1] == '\'') {
            t.text += '\'';
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        t.text += s[k++];
      }
      t.kind = Tok::Text;
      i = k;
    } else if (std::strchr("*+-/<=>", static_cast<char>(c)) != nullptr) {
      std::size_t e = i + 1;
      if ((c == '<' || c == '>') && e < n && (s[e] == '=' || s[e] == '>')) ++e;
      const std::string_view op = s.substr(i, e - i);
      if (op == "=") t.kind = Tok::Eq;
      else if (op == "<>") t.kind = Tok::Ne;
      else if (op == "<") t.kind = Tok::Lt;
      else if (op == "<=") t.kind = Tok::Le;
      else if (op == ">") t.kind = Tok::Gt;
      else if (op == ">=") t.kind = Tok::Ge;
      else if (op == "*") t.kind = Tok::Star;
      else if (op == "/") t.kind = Tok::Slash;
      else if (op == "+") t.kind = Tok::Plus;
      else if (op == "-") t.kind = Tok::Minus;
      else return e;  // ">>"
      i = e;
    } else if (c == '(') {
      t.kind = Tok::LParen;
      ++i;
    } else if (c == ')') {
      t.kind = Tok::RParen;
      ++i;
    } else if (c == ',') {
      t.kind = Tok::Comma;
      ++i;
    } else {
      return i;
    }
    out.push_back(std::move(t));
  }
  Token end;
  end.pos = n;
  out.push_back(end);
  return kNoStop;
}

// The character position (from 1) of a byte offset of UTF-8 text.
int CharPosition(std::string_view s, std::size_t offset) {
  int chars = 1;
  for (std::size_t i = 0; i < offset && i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++chars;
  return chars;
}

// ---------------------------------------------------------------------------
// Evaluation helpers

[[noreturn]] void Fail(const char* what) { throw EVariantError(what); }

enum class Cmp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

bool Holds(Cmp op, int c) {
  switch (op) {
    case Cmp::Eq:
      return c == 0;
    case Cmp::Ne:
      return c != 0;
    case Cmp::Lt:
      return c < 0;
    case Cmp::Le:
      return c <= 0;
    case Cmp::Gt:
      return c > 0;
    case Cmp::Ge:
      return c >= 0;
  }
  return false;
}

int SignOf(VarCompareResult r) { return static_cast<int>(r); }

bool TryChangeType(const Variant& v, VarType type, Variant& out) {
  try {
    out = v.ChangeType(type);
    return true;
  } catch (const EVariantError&) {
    return false;
  } catch (const EConvertError&) {
    return false;
  }
}

bool IsWhole(double x) { return std::isfinite(x) && x == std::trunc(x); }

// Floats are equal when they agree to single precision, so that a value read
// from a decimal file field meets the decimal constant written in the query;
// two whole numbers must agree exactly (large counts are not blurred). The
// six operators stay consistent: "<>" is not "=", and "<" and ">" exclude "=".
bool CompareFloats(double x, double y, Cmp op) {
  if (std::isnan(x) || std::isnan(y)) return Holds(op, SignOf(VarCompare(Variant(x), Variant(y))));
  bool eq = x == y;
  const double magnitude = std::fmax(std::fabs(x), std::fabs(y));
  // Values further apart than single precision can blur need no rounding.
  const bool near = std::fabs(x - y) <= magnitude * 2.5e-7 || magnitude < FLT_MIN;
  if (!eq && near && !(IsWhole(x) && IsWhole(y)) && magnitude <= FLT_MAX)
    eq = static_cast<float>(x) == static_cast<float>(y);
  switch (op) {
    case Cmp::Eq:
      return eq;
    case Cmp::Ne:
      return !eq;
    case Cmp::Lt:
      return !eq && x < y;
    case Cmp::Le:
      return eq || x < y;
    case Cmp::Gt:
      return !eq && x > y;
    case Cmp::Ge:
      return eq || x > y;
  }
  return false;
}

bool CompareValues(const Variant& left, const Variant& right, Cmp op) {
  if (left.IsNull() || right.IsNull()) return Holds(op, SignOf(VarCompare(left, right)));
  const Variant* l = &left;
  const Variant* r = &right;
  Variant converted;
  if (l->Type() != r->Type()) {
    // The text side takes the other side's kind; when it cannot, no operator holds.
    if (r->IsText()) {
      if (!TryChangeType(*r, l->Type(), converted)) return false;
      r = &converted;
    } else if (l->IsText()) {
      if (!TryChangeType(*l, r->Type(), converted)) return false;
      l = &converted;
    }
  }
  switch (l->Type()) {
    case VarType::String:
      return Holds(op, GisSqlCompareTextNoCase(l->ToString(), r->ToString()));
    case VarType::Single:
    case VarType::Double:
      return CompareFloats(l->ToDouble(), r->ToDouble(), op);
    case VarType::Empty:
    case VarType::Null:
      Fail("A value that cannot be compared");
    default:
      return Holds(op, SignOf(VarCompare(*l, *r)));
  }
}

bool IsOrdinalType(VarType t) {
  return t == VarType::Integer || t == VarType::SmallInt || t == VarType::ShortInt || t == VarType::Byte ||
         t == VarType::Int64;
}
bool IsNumberType(VarType t) { return IsOrdinalType(t) || t == VarType::Double || t == VarType::Single; }

// Two numbers, equal as the variant comparison has it (NaN equals NaN).
bool NumbersEqual(const Variant& a, const Variant& b) {
  if (IsOrdinalType(a.Type()) && IsOrdinalType(b.Type())) return a.ToInt64() == b.ToInt64();
  const double x = a.ToDouble(), y = b.ToDouble();
  return x == y || (std::isnan(x) && std::isnan(y));
}

// The list values in written order; a text list value takes the tested value's
// kind, else a text tested value takes the list value's kind (and keeps it).
// Case-sensitive for texts. Any failed conversion makes the whole test false.
bool InList(const Variant& tested, const Variant* const* const* items, int count) {
  const Variant* t = &tested;
  Variant testedConverted, itemConverted;
  try {
    for (int i = 0; i < count; ++i) {
      const Variant* item = *items[i];
      if (IsNumberType(item->Type()) && IsNumberType(t->Type())) {
        if (NumbersEqual(*item, *t)) return true;
        continue;
      }
      if (item->IsText()) {
        if (t->Type() != item->Type()) {
          itemConverted = item->ChangeType(t->Type());
          item = &itemConverted;
        }
      } else if (t->IsText()) {
        testedConverted = t->ChangeType(item->Type());
        t = &testedConverted;
      }
      if (VarCompare(*item, *t) == VarCompareResult::Equal) return true;
    }
  } catch (const EVariantError&) {
    return false;
  } catch (const EConvertError&) {
    return false;
  }
  return false;
}

// Text bounds take the tested value's kind; compared by the variant comparison.
bool InRange(const Variant& value, const Variant& low, const Variant& high) {
  try {
    const Variant* lo = &low;
    const Variant* hi = &high;
    Variant a, b;
    if (lo->IsText() && lo->Type() != value.Type()) {
      a = lo->ChangeType(value.Type());
      lo = &a;
    }
    if (hi->IsText() && hi->Type() != value.Type()) {
      b = hi->ChangeType(value.Type());
      hi = &b;
    }
    return VarCompare(*lo, value) != VarCompareResult::Greater && VarCompare(value, *hi) != VarCompareResult::Greater;
  } catch (const EVariantError&) {
    return false;
  } catch (const EConvertError&) {
    return false;
  }
}

enum class RefKind : std::uint8_t { None, Const, Field, Result };

struct Ref {
  RefKind kind = RefKind::None;
  int index = 0;
};

enum class Op : std::uint8_t { Neg, Not, Add, Sub, Mul, Div, Compare, And, Or, Like, In, Between, JumpIfFalse, JumpIfTrue };

struct Instr {
  Op op = Op::Neg;
  Cmp cmp = Cmp::Eq;
  Ref ra, rb, rc;
  int outSlot = 0;
  int aux = 0;   // pattern index; first IN item; the instruction a jump lands on
  int aux2 = 0;  // IN item count
  const Variant* const* a = nullptr;
  const Variant* const* b = nullptr;
  const Variant* const* c = nullptr;
  const Variant** out = nullptr;
  Variant* store = nullptr;
};

const Variant kTrue(true);
const Variant kFalse(false);

inline void SetBoolean(Instr& in, bool value) { *in.out = value ? &kTrue : &kFalse; }

// 1 or 0 for a boolean, -1 for any other kind; the shared results answer at once.
inline int BooleanOf(const Variant& v) {
  if (&v == &kTrue) return 1;
  if (&v == &kFalse) return 0;
  if (v.Type() != VarType::Boolean) return -1;
  return v.ToBoolean() ? 1 : 0;
}
inline void SetValue(Instr& in, Variant value) {
  *in.store = std::move(value);
  *in.out = in.store;
}

struct StopAt {
  std::size_t offset;
};

}  // namespace

// ---------------------------------------------------------------------------
// The compiled query

struct TGIS_SqlQuery::T_SqlParser {
  // The field list: names (first letter case met), cached ids, current values.
  std::vector<std::string> fieldNames;
  std::vector<std::int32_t> fieldIds;
  std::vector<Variant> fieldValues;

  std::vector<Variant> constants;
  std::vector<T_LikeParser> patterns;
  std::vector<Instr> code;
  std::vector<Variant> results;                // the stores of the instructions
  std::vector<const Variant*> constantSlots;   // the slots of the three kinds
  std::vector<const Variant*> fieldSlots;
  std::vector<const Variant*> resultSlots;
  std::vector<Ref> inRefs;
  std::vector<const Variant* const*> inItems;
  bool hasRoot = false;
  Ref root;
  const Variant* const* rootSlot = nullptr;

  // Compile state.
  std::vector<Token> tokens;
  std::size_t k = 0;
  int depth = 0;
  bool hasPending = false;
  Ref pending;

  int Compile(std::string_view text);
  const Variant* Run();

 private:
  const Token& Peek() const { return tokens[k]; }
  [[noreturn]] void Stop() const { throw StopAt{tokens[k].pos}; }

  Ref ParseTop();
  Ref ParseOr();
  Ref ParseAnd();
  Ref ParseNot();
  Ref ParsePredicate();
  Ref ParseAdditive();
  Ref ParseMultiplicative();
  Ref ParseUnary();
  Ref ParsePrimary();
  int ParsePattern();
  Ref ParseInList(Ref tested);

  Ref Const(Variant v) {
    constants.push_back(std::move(v));
    return {RefKind::Const, static_cast<int>(constants.size() - 1)};
  }
  Ref FieldRef(const std::string& name);
  Ref Emit(Op op, Ref a, Ref b = {}, Ref c = {}) {
    Instr in;
    in.op = op;
    in.ra = a;
    in.rb = b;
    in.rc = c;
    in.outSlot = static_cast<int>(results.size());
    results.emplace_back();
    code.push_back(in);
    return {RefKind::Result, in.outSlot};
  }
  Ref Negate(Ref a);
  Ref Logical(Op op, Ref left, Ref (T_SqlParser::*next)());
  const Variant* const* Slot(Ref r);
  void Resolve();
};

Ref TGIS_SqlQuery::T_SqlParser::FieldRef(const std::string& name) {
  for (std::size_t i = 0; i < fieldNames.size(); ++i)
    if (GisSqlCompareTextNoCase(fieldNames[i], name) == 0) return {RefKind::Field, static_cast<int>(i)};
  fieldNames.push_back(name);
  fieldIds.push_back(-1);
  return {RefKind::Field, static_cast<int>(fieldNames.size() - 1)};
}

Ref TGIS_SqlQuery::T_SqlParser::Negate(Ref a) {
  if (a.kind == RefKind::Const) {
    try {
      return Const(VarNeg(constants[static_cast<std::size_t>(a.index)]));
    } catch (const EVariantError&) {
      // Left to the evaluation, which fails on it.
    } catch (const EConvertError&) {
      // Likewise.
    }
  }
  return Emit(Op::Neg, a);
}

int TGIS_SqlQuery::T_SqlParser::Compile(std::string_view text) {
  const std::size_t stop = Tokenize(text, tokens);
  if (stop != kNoStop) return CharPosition(text, stop);
  if (tokens.size() == 1) return -1;  // nothing but blanks: the empty query
  try {
    root = ParseTop();
  } catch (const StopAt& s) {
    return CharPosition(text, s.offset);
  }
  hasRoot = true;
  tokens.clear();
  tokens.shrink_to_fit();
  Resolve();
  return -1;
}

// A ")" with no "(" before it closes a group opened at the start of the query:
// what was read so far becomes the first operand of what follows.
Ref TGIS_SqlQuery::T_SqlParser::ParseTop() {
  while (Peek().kind == Tok::RParen) ++k;
  Ref r = ParseOr();
  while (Peek().kind == Tok::RParen) {
    ++k;
    hasPending = true;
    pending = r;
    r = ParseOr();
  }
  if (Peek().kind != Tok::End) Stop();
  return r;
}

Ref TGIS_SqlQuery::T_SqlParser::Logical(Op op, Ref left, Ref (T_SqlParser::*next)()) {
  // The jump has no slot of its own: it writes the result of the operator it skips.
  const auto jump = code.size();
  Instr j;
  j.op = op == Op::And ? Op::JumpIfFalse : Op::JumpIfTrue;
  j.ra = left;
  code.push_back(j);
  const Ref right = (this->*next)();
  const Ref r = Emit(op, left, right);
  code[jump].aux = static_cast<int>(code.size() - 1);
  code[jump].outSlot = r.index;
  return r;
}

Ref TGIS_SqlQuery::T_SqlParser::ParseOr() {
  Ref left = ParseAnd();
  while (Peek().kind == Tok::Or) {
    ++k;
    left = Logical(Op::Or, left, &T_SqlParser::ParseAnd);
  }
  return left;
}

Ref TGIS_SqlQuery::T_SqlParser::ParseAnd() {
  Ref left = ParseNot();
  while (Peek().kind == Tok::And) {
    ++k;
    left = Logical(Op::And, left, &T_SqlParser::ParseNot);
  }
  return left;
}

Ref TGIS_SqlQuery::T_SqlParser::ParseNot() {
  int nots = 0;
  if (!hasPending)
    while (Peek().kind == Tok::Not) {
      ++k;
      ++nots;
    }
  Ref r = ParsePredicate();
  if (nots % 2) r = Emit(Op::Not, r);
  return r;
}

Ref TGIS_SqlQuery::T_SqlParser::ParsePredicate() {
  Ref left = ParseAdditive();
  for (;;) {
    Tok t = Peek().kind;
    if (t >= Tok::Eq && t <= Tok::Ge) {
      ++k;
      const Ref right = ParseAdditive();
      left = Emit(Op::Compare, left, right);
      code.back().cmp = static_cast<Cmp>(static_cast<int>(t) - static_cast<int>(Tok::Eq));
      continue;
    }
    bool negate = false;
    if (t == Tok::Not) {
      const Tok next = tokens[k + 1].kind;
      if (next != Tok::Like && next != Tok::In && next != Tok::Between) break;
      negate = true;
      ++k;
      t = next;
    }
    if (t == Tok::Like) {
      ++k;
      const int pattern = ParsePattern();
      left = Emit(Op::Like, left);
      code.back().aux = pattern;
    } else if (t == Tok::In) {
      ++k;
      left = ParseInList(left);
    } else if (t == Tok::Between) {
      ++k;
      const Ref low = ParseAdditive();
      if (Peek().kind != Tok::And) Stop();
      ++k;
      const Ref high = ParseAdditive();
      left = Emit(Op::Between, left, low, high);
    } else {
      break;
    }
    if (negate) left = Emit(Op::Not, left);
  }
  return left;
}

Ref TGIS_SqlQuery::T_SqlParser::ParseAdditive() {
  Ref left = ParseMultiplicative();
  for (;;) {
    const Tok t = Peek().kind;
    if (t != Tok::Plus && t != Tok::Minus) return left;
    ++k;
    const Ref right = ParseMultiplicative();
    left = Emit(t == Tok::Plus ? Op::Add : Op::Sub, left, right);
  }
}

Ref TGIS_SqlQuery::T_SqlParser::ParseMultiplicative() {
  Ref left = ParseUnary();
  for (;;) {
    const Tok t = Peek().kind;
    if (t != Tok::Star && t != Tok::Slash) return left;
    ++k;
    const Ref right = ParseUnary();
    left = Emit(t == Tok::Star ? Op::Mul : Op::Div, left, right);
  }
}

// Signs bind tightest; a plus sign is ignored and two minus signs cancel.
Ref TGIS_SqlQuery::T_SqlParser::ParseUnary() {
  int minus = 0;
  if (!hasPending)
    while (Peek().kind == Tok::Minus || Peek().kind == Tok::Plus) {
      if (Peek().kind == Tok::Minus) ++minus;
      ++k;
    }
  const Ref r = ParsePrimary();
  return minus % 2 ? Negate(r) : r;
}

Ref TGIS_SqlQuery::T_SqlParser::ParsePrimary() {
  if (hasPending) {
    hasPending = false;
    return pending;
  }
  const Token& t = Peek();
  switch (t.kind) {
    case Tok::Number:
      ++k;
      return Const(Variant(t.number));
    case Tok::Text:
      ++k;
      return Const(Variant(t.text));
    case Tok::True:
    case Tok::False:
      ++k;
      return Const(Variant(t.kind == Tok::True));
    case Tok::Null:
      ++k;
      return Const(Variant::Null());
    case Tok::Field:
      ++k;
      return FieldRef(t.text);
    case Tok::LParen: {
      if (++depth > kMaxDepth) Stop();
      ++k;
      const Ref r = ParseOr();
      if (Peek().kind != Tok::RParen) Stop();
      ++k;
      --depth;
      return r;
    }
    default:
      Stop();
  }
}

// A LIKE pattern is a text, possibly in parentheses.
int TGIS_SqlQuery::T_SqlParser::ParsePattern() {
  int parens = 0;
  while (Peek().kind == Tok::LParen) {
    ++parens;
    ++k;
  }
  if (Peek().kind != Tok::Text) Stop();
  patterns.emplace_back(Peek().text);
  ++k;
  for (; parens > 0; --parens) {
    if (Peek().kind != Tok::RParen) Stop();
    ++k;
  }
  return static_cast<int>(patterns.size() - 1);
}

// "(" items ")" with the items separated by commas or by nothing; without the
// parentheses, the operands that follow (up to the first token that cannot
// start one).
Ref TGIS_SqlQuery::T_SqlParser::ParseInList(Ref tested) {
  std::vector<Ref> items;
  if (Peek().kind == Tok::LParen) {
    if (++depth > kMaxDepth) Stop();
    ++k;
    for (;;) {
      const Tok t = Peek().kind;
      if (t == Tok::Comma) {
        ++k;
      } else if (t == Tok::RParen) {
        ++k;
        break;
      } else if (t == Tok::End) {
        Stop();
      } else {
        items.push_back(ParseOr());
      }
    }
    --depth;
  } else {
    auto startsOperand = [](Tok t) {
      return t == Tok::Number || t == Tok::Text || t == Tok::Field || t == Tok::True || t == Tok::False ||
             t == Tok::Null || t == Tok::LParen || t == Tok::Minus || t == Tok::Plus;
    };
    do {
      items.push_back(ParseAdditive());
      while (Peek().kind == Tok::Comma) ++k;
    } while (startsOperand(Peek().kind));
  }
  const Ref r = Emit(Op::In, tested);
  code.back().aux = static_cast<int>(inRefs.size());
  code.back().aux2 = static_cast<int>(items.size());
  inRefs.insert(inRefs.end(), items.begin(), items.end());
  return r;
}

const Variant* const* TGIS_SqlQuery::T_SqlParser::Slot(Ref r) {
  const auto i = static_cast<std::size_t>(r.index);
  switch (r.kind) {
    case RefKind::Const:
      return &constantSlots[i];
    case RefKind::Field:
      return &fieldSlots[i];
    case RefKind::Result:
      return &resultSlots[i];
    case RefKind::None:
      break;
  }
  return nullptr;
}

// Turns the references into slots, once every store has its final size.
void TGIS_SqlQuery::T_SqlParser::Resolve() {
  fieldValues.assign(fieldNames.size(), Variant());
  constantSlots.clear();
  for (const Variant& v : constants) constantSlots.push_back(&v);
  fieldSlots.clear();
  for (const Variant& v : fieldValues) fieldSlots.push_back(&v);
  resultSlots.clear();
  for (const Variant& v : results) resultSlots.push_back(&v);
  for (Instr& in : code) {
    in.a = Slot(in.ra);
    in.b = Slot(in.rb);
    in.c = Slot(in.rc);
    in.out = &resultSlots[static_cast<std::size_t>(in.outSlot)];
    in.store = &results[static_cast<std::size_t>(in.outSlot)];
  }
  inItems.clear();
  for (const Ref& r : inRefs) inItems.push_back(Slot(r));
  rootSlot = Slot(root);
}

const Variant* TGIS_SqlQuery::T_SqlParser::Run() {
  const std::size_t n = code.size();
  for (std::size_t pc = 0; pc < n; ++pc) {
    Instr& in = code[pc];
    const Variant& a = **in.a;
    switch (in.op) {
      case Op::Neg:
        SetValue(in, VarNeg(a));
        break;
      case Op::Not: {
        const int x = BooleanOf(a);
        if (x >= 0) SetBoolean(in, x == 0);
        else SetValue(in, VarNot(a));
        break;
      }
      case Op::Add:
        SetValue(in, VarAdd(a, **in.b));
        break;
      case Op::Sub:
        SetValue(in, VarSub(a, **in.b));
        break;
      case Op::Mul:
        SetValue(in, VarMul(a, **in.b));
        break;
      case Op::Div:
        SetValue(in, VarDiv(a, **in.b));
        break;
      case Op::Compare:
        SetBoolean(in, CompareValues(a, **in.b, in.cmp));
        break;
      case Op::And:
      case Op::Or: {
        const Variant& b = **in.b;
        const int x = BooleanOf(a), y = BooleanOf(b);
        if (x >= 0 && y >= 0)
          SetBoolean(in, in.op == Op::And ? x && y : x || y);
        else
          SetValue(in, in.op == Op::And ? VarAnd(a, b) : VarOr(a, b));
        break;
      }
      case Op::JumpIfFalse:
      case Op::JumpIfTrue: {
        const int decides = in.op == Op::JumpIfTrue ? 1 : 0;
        if (BooleanOf(a) == decides) {
          SetBoolean(in, decides == 1);
          pc = static_cast<std::size_t>(in.aux);
        }
        break;
      }
      case Op::Like:
        SetBoolean(in, !a.IsNull() && patterns[static_cast<std::size_t>(in.aux)].Match(a.ToString()));
        break;
      case Op::In:
        SetBoolean(in, InList(a, inItems.data() + in.aux, in.aux2));
        break;
      case Op::Between:
        SetBoolean(in, InRange(a, **in.b, **in.c));
        break;
    }
  }
  return *rootSlot;
}

// ---------------------------------------------------------------------------
// TGIS_SqlQuery

TGIS_SqlQuery::TGIS_SqlQuery() : parser_(std::make_unique<T_SqlParser>()) {}
TGIS_SqlQuery::~TGIS_SqlQuery() = default;

int TGIS_SqlQuery::Prepare(std::string_view text) {
  if (text != text_) text_ = std::string(text);
  parser_ = std::make_unique<T_SqlParser>();
  prepareResult_ = parser_->Compile(text_);
  if (prepareResult_ >= 0) parser_ = std::make_unique<T_SqlParser>();  // nothing half-compiled is kept
  return prepareResult_;
}

void TGIS_SqlQuery::ResetFields() {
  for (auto& id : parser_->fieldIds) id = -1;
}

std::vector<std::string> TGIS_SqlQuery::FieldNames() const { return parser_->fieldNames; }

const Variant* TGIS_SqlQuery::Evaluate(IGIS_Shape* shape, const TGIS_SqlFieldValueEvent& fieldValue,
                                       const TGIS_SqlFieldLookupEvent& fieldLookup,
                                       const TGIS_SqlFieldByUidEvent& fieldByUid) {
  T_SqlParser& p = *parser_;
  if (!Compiled() || !p.hasRoot) Fail("The query did not compile or is empty");
  for (std::size_t f = 0; f < p.fieldNames.size(); ++f) {
    Variant& v = p.fieldValues[f];
    if (fieldByUid) {
      v = Variant();
      fieldByUid(shape ? shape->Uid() : -1, p.fieldNames[f], v);
    } else {
      if (!fieldValue) Fail("No field value callback");
      if (p.fieldIds[f] < 0) {
        if (!fieldLookup) Fail("No field lookup callback");
        p.fieldIds[f] = fieldLookup(p.fieldNames[f]);
      }
      v = fieldValue(shape, p.fieldIds[f]);
    }
    if (v.IsEmpty()) return nullptr;  // no value: the result is empty
  }
  return p.Run();
}

namespace {

// Runs body; when it fails as a query can (a variant that cannot be combined
// or converted, which covers the operators, the conversions, a division by
// zero and a query that did not compile; or a field the layer cannot give, as
// its callbacks raise EGIS_Exception), gives onFailure() instead. Anything
// else, such as a failed assertion or exhausted memory, is no property of the
// feature and reaches the caller.
template <class Body, class OnFailure>
auto EvaluateOr(Body body, OnFailure onFailure) -> decltype(body()) {
  try {
    return body();
  } catch (const EVariantError&) {
    return onFailure();
  } catch (const EConvertError&) {
    return onFailure();
  } catch (const EGIS_Exception&) {
    return onFailure();
  }
}

}  // namespace

Variant TGIS_SqlQuery::Execute(IGIS_Shape* shape, const TGIS_SqlFieldValueEvent& fieldValue,
                               const TGIS_SqlFieldLookupEvent& fieldLookup,
                               const TGIS_SqlFieldByUidEvent& fieldByUid) {
  return EvaluateOr(
      [&] {
        const Variant* r = Evaluate(shape, fieldValue, fieldLookup, fieldByUid);
        return r ? *r : Variant();
      },
      [&]() -> Variant { throw EGIS_Exception(GIS_RS_ERR_SQLQUERY, text_); });
}

bool TGIS_SqlQuery::ExecuteAsBoolean(IGIS_Shape* shape, bool defaultValue, const TGIS_SqlFieldValueEvent& fieldValue,
                                     const TGIS_SqlFieldLookupEvent& fieldLookup,
                                     const TGIS_SqlFieldByUidEvent& fieldByUid) {
  return EvaluateOr(
      [&] {
        const Variant* r = Evaluate(shape, fieldValue, fieldLookup, fieldByUid);
        if (!r) return false;
        if (r->IsNull()) return defaultValue;
        return r->ToBoolean();
      },
      [&] { return defaultValue; });
}

double TGIS_SqlQuery::ExecuteAsNumber(IGIS_Shape* shape, double defaultValue, const TGIS_SqlFieldValueEvent& fieldValue,
                                      const TGIS_SqlFieldLookupEvent& fieldLookup,
                                      const TGIS_SqlFieldByUidEvent& fieldByUid) {
  return EvaluateOr(
      [&] {
        const Variant* r = Evaluate(shape, fieldValue, fieldLookup, fieldByUid);
        if (!r) return 0.0;
        if (r->IsNull()) return defaultValue;
        return r->ToDouble();
      },
      [&] { return defaultValue; });
}
