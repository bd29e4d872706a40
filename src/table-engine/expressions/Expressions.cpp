// The compiler of dBASE expressions: reader, lexer, a hand-written parser for
// the operator-precedence grammar, the type rules and the code generation.
// The evaluator is in Expressions_evaluate.cpp.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "expressions/Expressions.h"

namespace {

// ---------------------------------------------------------------- keywords

struct Keyword {
  const char* name;
  std::int32_t token;
  // Bytes added to the running pool total each time this keyword is lexed (LexName); for example,
  // CHR adds 2, and each mention of STR adds 256, so STR(A)+STR(B) counts 512.
  std::uint16_t poolBytes;
};

// Searched from the first entry; abbreviations are entries of their own.
constexpr Keyword kKeywords[] = {
    {"ABS", opAbs, 0},        {"ASC", opAsc, 0},          {"AT", opAt, 0},
    {"CDOW", opCdow, 15},     {"CHR", opChr, 2},          {"CMON", opCmonth, 15},
    {"CMONT", opCmonth, 15},  {"CMONTH", opCmonth, 15},   {"CTOD", opCtod, 0},
    {"DATE", opDate, 0},      {"DAY", opDay, 0},          {"DELE", opDeleted, 0},
    {"DELET", opDeleted, 0},  {"DELETE", opDeleted, 0},   {"DELETED", opDeleted, 0},
    {"DOW", opDow, 0},        {"DTOC", opDtoc, 11},       {"DTOS", opDtos, 9},
    {"IIF", opIif, 256},      {"INT", opInt, 0},          {"LEFT", opLeft, 0},
    {"LEN", opLen, 0},        {"LOWE", opLower, 0},       {"LOWER", opLower, 0},
    {"LTRI", opLtrim, 0},     {"LTRIM", opLtrim, 0},      {"MAX", opMax, 0},
    {"MIN", opMin, 0},        {"MOD", opMod, 0},          {"MONT", opMonth, 0},
    {"MONTH", opMonth, 0},    {"RECN", opRecno, 0},       {"RECNO", opRecno, 0},
    {"REPL", opReplicate, 256}, {"REPLI", opReplicate, 256}, {"REPLIC", opReplicate, 256},
    {"REPLICA", opReplicate, 256}, {"REPLICAT", opReplicate, 256}, {"REPLICATE", opReplicate, 256},
    {"RIGH", opRight, 0},     {"RIGHT", opRight, 0},      {"ROUN", opRound, 0},
    {"ROUND", opRound, 0},    {"RTRI", opRtrim, 0},       {"RTRIM", opRtrim, 0},
    {"SOUN", opSoundex, 15},  {"SOUND", opSoundex, 15},   {"SOUNDE", opSoundex, 15},
    {"SOUNDEX", opSoundex, 15}, {"SPAC", opSpace, 256},   {"SPACE", opSpace, 256},
    {"STR", opStr, 256},      {"STUF", opStuff, 0},       {"STUFF", opStuff, 0},
    {"SUBS", opSubstr, 0},    {"SUBST", opSubstr, 0},     {"SUBSTR", opSubstr, 0},
    {"TRIM", opTrim, 0},      {"UPPE", opUpper, 0},       {"UPPER", opUpper, 0},
    {"VAL", opVal, 0},        {"YEAR", opYear, 0},        {".F.", tokFalse, 0},
    {".T.", tokTrue, 0},      {".NOT.", tokNot, 0},       {".OR.", tokOr, 0},
    {".AND.", tokAnd, 0},     {"$EOT$", tokUnknownName, 0},
};
// Adding or removing an entry means changing this count as well, or the build fails.
static_assert(std::size(kKeywords) == 68);

// The functions: argument types by position, the result, and the name a
// type mismatch reports. 'X' takes two numbers or two dates.
struct Function {
  std::int32_t token;
  const char* name;
  std::uint8_t minArgs, maxArgs;
  const char* argTypes;
  char result;
};

// ParseCall compares the parsed argument types with the prefix of argTypes of the same length, so
// STR with one argument checks only "N". A result of 'X' takes the type of the first argument.
constexpr Function kFunctions[] = {
    {opAbs, "ABS", 1, 1, "N", 'N'},         {opAsc, "ASC", 1, 1, "C", 'N'},
    {opAt, "AT", 2, 2, "CC", 'N'},          {opCdow, "CDOW", 1, 1, "D", 'C'},
    {opChr, "CHR", 1, 1, "N", 'C'},         {opCmonth, "CMONTH", 1, 1, "D", 'C'},
    {opCtod, "CTOD", 1, 1, "C", 'D'},       {opDate, "DATE", 0, 0, "", 'D'},
    {opDay, "DAY", 1, 1, "D", 'N'},         {opDeleted, "DELETED", 0, 0, "", 'L'},
    {opDow, "DOW", 1, 1, "D", 'N'},         {opDtoc, "DTOC", 1, 1, "D", 'C'},
    {opDtos, "DTOS", 1, 1, "D", 'C'},       {opIif, "IIF", 3, 3, "LCC", 'C'},
    {opInt, "INT", 1, 1, "N", 'N'},         {opLeft, "LEFT", 2, 2, "CN", 'C'},
    {opLen, "LEN", 1, 1, "C", 'N'},         {opLower, "LOWER", 1, 1, "C", 'C'},
    {opLtrim, "LTRIM", 1, 1, "C", 'C'},     {opMax, "MAX", 2, 2, "XX", 'X'},
    {opMin, "MIN", 2, 2, "XX", 'X'},        {opMod, "MOD", 2, 2, "NN", 'N'},
    {opMonth, "MONTH", 1, 1, "D", 'N'},     {opRecno, "RECNO", 0, 0, "", 'N'},
    {opReplicate, "REPLICATE", 2, 2, "CN", 'C'}, {opRight, "RIGHT", 2, 2, "CN", 'C'},
    {opRound, "ROUND", 2, 2, "NN", 'N'},    {opRtrim, "RTRIM", 1, 1, "C", 'C'},
    {opSoundex, "SOUNDEX", 1, 1, "C", 'C'}, {opSpace, "SPACE", 1, 1, "N", 'C'},
    {opStr, "STR", 1, 3, "NNN", 'C'},       {opStuff, "STUFF", 4, 4, "CNNC", 'C'},
    {opSubstr, "SUBSTR", 3, 3, "CNN", 'C'}, {opTrim, "TRIM", 1, 1, "C", 'C'},
    {opUpper, "UPPER", 1, 1, "C", 'C'},     {opVal, "VAL", 1, 1, "C", 'N'},
    {opYear, "YEAR", 1, 1, "D", 'N'},
};

// A linear search; returns null for keyword tokens that are not functions (.T., .AND. and the
// like), which ParsePrimary turns into a syntax error.
const Function* FunctionOf(std::int32_t token) {
  for (const Function& f : kFunctions) {
    if (f.token == token) return &f;
  }
  return nullptr;
}

// ---------------------------------------------------------------- tokens

enum class Tok {
  End,
  Error,      // a character or name no production accepts
  Keyword,    // a function, .T., .F., .NOT., .OR., .AND. (see token)
  Text,       // string literal
  Number,     // number literal
  Field,      // field reference (see fieldType, aliased)
  Plus, Minus, Star, Slash, Power,
  Eq, ExactEq, NotEq, Contained, Lt, Gt, Le, Ge,
  LParen, RParen, Comma,
};

struct Token {
  Tok kind = Tok::End;
  std::int32_t token = 0;  // keyword token number
  double number = 0;
  // A text literal's characters in expr_.Literals; the length leaves out the zero byte that
  // follows them.
  std::uint32_t textOffset = 0, textLength = 0;
  char fieldType = 0;  // C, N, L, D or M
  bool aliased = false;
  // fieldNo counts from 1; areaNo stays 0 unless the name carried an alias.
  std::int32_t fieldNo = 0, areaNo = 0;
  std::uint8_t fieldLength = 0;
};

// What Read returns past the buffer, at a zero byte or at byte 255.
constexpr int kEndChar = -1;
// Number and name tokens longer than this lex as Error, after their whole run of characters has
// been read.
constexpr std::size_t kMaxTokenText = 80;
// The alias is cut to this many characters before lookup: "VERYLONGALIAS->X" looks up
// "VERYLONGAL".
constexpr std::size_t kMaxAliasPart = 10;
// Above 18, so LookUpField can tell that no token has set the decimals yet and take a numeric
// field's own decimals.
constexpr std::uint8_t kDecimalsUnset = 19;

// A parse stops at the first error.
struct CompileError {
  std::string reason;
};

const std::string kSyntaxError = "Syntax error";

// Upper case only: callers test characters that Read(true) has already folded.
bool IsLetter(int c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The value of a number token: the longest prefix that reads as a number
// (a malformed one such as 1E or 1E5E keeps what reads).
double NumberValue(std::string_view text) {
  double v = 0;
  for (std::size_t n = text.size(); n > 0; --n) {
    const auto r = std::from_chars(text.data(), text.data() + n, v);
    if (r.ec == std::errc() && r.ptr == text.data() + n) return v;
    // Out of range only counts when the whole prefix was consumed; a shorter read falls through to
    // the next prefix.
    if (r.ec == std::errc::result_out_of_range && r.ptr == text.data() + n) {
      // Beyond the float range: too large with a positive exponent, else too small.
      const std::size_t e = text.find('E');
      // The lexer never puts a sign after E, so any nonzero exponent digit means too large:
      // "1E999" gives HUGE_VAL, while a long mantissa with no E that underflows gives 0.
      const bool large = e != std::string_view::npos &&
                         text.substr(e + 1, n - e - 1).find_first_of("123456789") != std::string_view::npos;
      return large ? HUGE_VAL : 0.0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- compiler

class Compiler {
 public:
  Compiler(TExpr& expr, std::string_view text) : expr_(expr), text_(text) {
    // buf_ is one byte longer than MaxExprText and zero-filled, so the reader always meets a zero
    // byte after the copied text.
    const std::size_t n = std::min(text.size(), MaxExprText);
    std::memcpy(buf_.data(), text.data(), n);
    // Too long text is not rejected here. Run parses first and fails only afterwards, so Window
    // shows how far reading got.
    tooLong_ = text.size() > MaxExprText;
  }

  // Compiles; on failure throws CompileError.
  void Run() {
    // Level 1 takes every binary operator, .OR. included.
    const char type = ParseExpr(1);
    // Any leftover token fails the whole text: "A B" parses A, then meets B here.
    if (Peek().kind != Tok::End) throw CompileError{kSyntaxError};
    // The text went on beyond what the reader takes.
    if (tooLong_) throw CompileError{kSyntaxError};
    Emit({.Op = opEnd}, 0);
    // Set only after a full parse; on any throw, AssignExpr drops the expression.
    expr_.ResultType = type;
  }

  std::uint32_t pool() const { return pool_; }
  std::uint8_t width() const { return width_; }
  std::uint8_t decimals() const { return decimals_; }
  std::size_t maxDepth() const { return maxDepth_; }

  // The window of text around the place the reader reached.
  std::string Window() const {
    std::string_view src = text_.substr(0, text_.find('\0'));
    // last is the index of the last character read. For pos_ 120 in a 200-character text, start is
    // 69, and the window is "[..." plus characters 69 to 119 plus "...]".
    const int last = pos_ - 1;
    const std::size_t start = last < 50 ? 0 : static_cast<std::size_t>(last - 50);
    std::string w = start == 0 ? "[" : "[...";
    if (src.size() > start + 51) {
      w.append(src.substr(start, 51));
      w += "...]";
    } else {
      // A shorter text shows from start to its end, with nothing cut after it.
      if (start < src.size()) w.append(src.substr(start));
      w += "]";
    }
    w += "\r\n";
    return w;
  }

 private:
  // ---------------------------------------------------------------- reader

  int Read(bool upper) {
    // pos_ advances even past the end, so Unread after an end character keeps positions paired.
    const int p = pos_++;
    if (p < 0 || p >= static_cast<int>(MaxExprText)) return kEndChar;
    const auto c = static_cast<unsigned char>(buf_[static_cast<std::size_t>(p)]);
    if (c == 0 || c == 255) return kEndChar;
    // Only ASCII a to z fold. Text literals read with upper false and keep their case.
    if (upper && c >= 'a' && c <= 'z') return c - 'a' + 'A';
    return c;
  }
  // Steps back one character; LexName calls it twice to put back both "-" and the character after
  // it.
  void Unread() { --pos_; }

  // ---------------------------------------------------------------- lexer

  Token Lex() {
    Token t;
    int c = Read(true);
    while (c == ' ' || c == '\t') c = Read(true);
    // End of text gives the default token, of kind End.
    if (c == kEndChar) return t;
    if (c == '"' || c == '\'') return LexText(c);
    if (IsDigit(c)) return LexNumber(c);
    // A number must start with a digit. ".5" goes to LexName, where it is looked up as a name.
    if (IsLetter(c) || c == '_' || c == '.') return LexName(c);
    // Handles two-character operators: "==" and "**" here, "<=", "<>" and ">=" below. "^" and "**"
    // both give Power; "#" and "<>" both give NotEq.
    auto next = [&](int want, Tok two, Tok one) {
      if (Read(true) == want) return two;
      Unread();
      return one;
    };
    switch (c) {
      case '=': t.kind = next('=', Tok::ExactEq, Tok::Eq); break;
      case '*': t.kind = next('*', Tok::Power, Tok::Star); break;
      case '#': t.kind = Tok::NotEq; break;
      case '$': t.kind = Tok::Contained; break;
      case '>': t.kind = next('=', Tok::Ge, Tok::Gt); break;
      case '<': {
        const int d = Read(true);
        if (d == '=') {
          t.kind = Tok::Le;
        } else if (d == '>') {
          t.kind = Tok::NotEq;
        } else {
          Unread();
          t.kind = Tok::Lt;
        }
        break;
      }
      case '+': t.kind = Tok::Plus; break;
      case '-': t.kind = Tok::Minus; break;
      case '/': t.kind = Tok::Slash; break;
      case '^': t.kind = Tok::Power; break;
      case '(': t.kind = Tok::LParen; break;
      case ')': t.kind = Tok::RParen; break;
      case ',': t.kind = Tok::Comma; break;
      // Any other character lexes as Error, which the parser then rejects as a syntax error.
      default: t.kind = Tok::Error; break;
    }
    return t;
  }

  Token LexText(int quote) {
    Token t;
    // Characters are appended to the literal block while lexing, so offset is where this literal
    // starts.
    const auto offset = static_cast<std::uint32_t>(expr_.Literals.size());
    std::uint32_t length = 0;
    for (;;) {
      const int c = Read(false);
      if (c == kEndChar) {
        // Unterminated: the end of the text stands in its place.
        expr_.Literals.resize(offset);
        return t;
      }
      if (c == quote) break;
      expr_.Literals.push_back(static_cast<char>(c));
      ++length;
      // Every character counts toward the pool, and so does the zero byte added below: 'AB' adds
      // 3.
      ++pool_;
    }
    expr_.Literals.push_back('\0');
    ++pool_;
    width_ = 0;
    decimals_ = 2;
    t.kind = Tok::Text;
    t.textOffset = offset;
    t.textLength = length;
    return t;
  }

  Token LexNumber(int c) {
    std::string s(1, static_cast<char>(c));
    bool point = false;
    for (;;) {
      c = Read(true);
      // E is accepted anywhere after the first digit and more than once, and only one point is
      // taken. "1E-5" lexes as 1E (value 1), minus, 5, and "1.2.3" as 1.2 followed by the name
      // ".3".
      if (IsDigit(c) || c == 'E' || (c == '.' && !point)) {
        if (c == '.') point = true;
        s.push_back(static_cast<char>(c));
      } else {
        Unread();
        break;
      }
    }
    width_ = 0;
    decimals_ = 2;
    Token t;
    if (s.size() > kMaxTokenText) {
      t.kind = Tok::Error;
      return t;
    }
    t.kind = Tok::Number;
    t.number = NumberValue(s);
    return t;
  }

  Token LexName(int c) {
    std::string name(1, static_cast<char>(c));
    bool aliased = false;
    for (;;) {
      c = Read(true);
      // A name runs on through dots until an alias arrow: X.AND.Y is one name, so the spaces in X
      // .AND. Y are needed.
      if (IsLetter(c) || IsDigit(c) || c == '_' || (c == '.' && !aliased)) {
        name.push_back(static_cast<char>(c));
      } else if (c == '-' && !aliased) {
        if (Read(true) == '>') {
          name.push_back('.');
          aliased = true;
        } else {
          Unread();
          Unread();
          break;
        }
      } else {
        Unread();
        break;
      }
    }
    Token t;
    if (name.size() > kMaxTokenText) {
      t.kind = Tok::Error;
      return t;
    }
    // Fields are tried before keywords. A field named DATE used alone is the field, while DATE()
    // is the function.
    if (LookUpField(name, aliased, t)) {
      // A field of an unsupported type stops here as Error, without trying keywords.
      if (t.kind == Tok::Error) return t;
      // Skips blanks to look for "(", then puts back only that character; the next Lex skips the
      // blanks again.
      int d = Read(true);
      while (d == ' ' || d == '\t') d = Read(true);
      Unread();
      // A name followed by "(" calls the function even when a field has it.
      if (d != '(') return t;
    }
    width_ = 0;
    decimals_ = 2;
    // Exact match only, so abbreviations work only where the table lists them: "CMO" is an Error.
    for (const Keyword& k : kKeywords) {
      if (name == k.name) {
        pool_ += k.poolBytes;
        t = Token{};
        // "$EOT$" matches an entry but still lexes as Error.
        t.kind = k.token == tokUnknownName ? Tok::Error : Tok::Keyword;
        t.token = k.token;
        return t;
      }
    }
    t = Token{};
    t.kind = Tok::Error;
    return t;
  }

  // A field of the current area, or of the area whose alias the name
  // begins with; fills t and the running width, decimals and pool size.
  bool LookUpField(const std::string& name, bool aliased, Token& t) {
    int areaNo = CurrentArea;
    std::string fieldName = name;
    if (aliased) {
      // The first dot splits alias from field, so "A.B->C" (stored "A.B.C") looks up field "B.C"
      // in alias A.
      const std::size_t dot = name.find('.');
      const std::string alias = name.substr(0, std::min(dot, kMaxAliasPart));
      // Every selectable area, the last one included, can be named by its alias.
      areaNo = AreaOfAlias(alias);
      if (areaNo == 0) return false;
      fieldName = name.substr(dot + 1);
    }
    const TWorkArea* area = WorkAreaRecord(areaNo);
    if (area == nullptr) return false;
    const auto& fields = area->Dbf.Fields;
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&](const TFieldRecord& f) { return f.Name == fieldName; });
    if (it == fields.end()) return false;
    // The running width follows the latest field or literal lexed; every other name or literal
    // sets it to 0.
    width_ = it->Length;
    t.kind = Tok::Field;
    t.fieldNo = static_cast<std::int32_t>(it - fields.begin()) + 1;
    // A plain field records no area, so its fetch uses whatever area is current when it runs.
    t.areaNo = aliased ? areaNo : 0;
    t.aliased = aliased;
    t.fieldLength = it->Length;
    switch (it->Type) {
      case 'C':
        // Each mention of a C field adds its length plus a zero byte to the pool.
        pool_ += std::uint32_t{it->Length} + 1;
        t.fieldType = 'C';
        break;
      case 'N':
      case 'F':
        // The field's decimals count only if no earlier token set them; after that, a numeric
        // field gives 2. "AMOUNT*2" ends at 2 because LexNumber sets 2.
        decimals_ = decimals_ > 18 ? it->Decimals : 2;
        t.fieldType = 'N';
        break;
      case 'L':
      case 'D':
      case 'M': t.fieldType = it->Type; break;
      default: t.kind = Tok::Error; break;
    }
    return true;
  }

  // ---------------------------------------------------------------- parser
  // The look-ahead token is read only when a decision needs it, so an error
  // found when a construct closes shows the text up to that construct.

  const Token& Peek() {
    // Lexes only on demand and caches the result until Take consumes it.
    if (!haveToken_) {
      token_ = Lex();
      haveToken_ = true;
    }
    return token_;
  }
  Token Take() {
    Peek();
    haveToken_ = false;
    // Each token consumed pushes one parser state.
    Shift();
    return token_;
  }

  // The parser's state stack: a shifted token pushes a state, a reduction of
  // n symbols leaves one.
  void Shift() {
    // More than 150 live states fail the compile, for example parentheses nested about that deep.
    if (++states_ > ParserStackLimit) throw CompileError{"Parser_stack_overflow"};
  }
  // A reduction of n symbols leaves one state: a binary operation, Reduce(3), drops two.
  void Reduce(int symbols) { states_ -= symbols - 1; }

  void Emit(TExprItem item, int stackEffect) {
    expr_.Code.push_back(item);
    // depth_ follows the work stack height. "A+B*C" emits push, push, push, mul, add, with heights
    // 1, 2, 3, 2, 1, so maxDepth_ is 3.
    depth_ += stackEffect;
    maxDepth_ = std::max(maxDepth_, static_cast<std::size_t>(std::max(depth_, 0)));
  }

  // The items that can neither report an error nor reach beyond the record
  // and the work stack: numbers, dates and truth values of the current work
  // area's fields and literals, and the arithmetic and comparisons on them
  // that cannot fail (no division).
  static bool Quiet(const TExprItem& it) {
    // Text values are left out (C pushes and C and M fetches), and so are all aliased fetches,
    // division, power and the functions other than ABS and INT.
    switch (it.Op) {
      case opPush: return it.LitType == 'N' || it.LitType == 'L';
      case opFetchN: case opFetchL: case opFetchD:
      case opAbs: case opInt:
      case opAdd: case opAddDaysND: case opAddDaysDN: case opSub: case opSubDays: case opDaysBetween: case opMul:
      case opEqN: case opEqD: case opEqL: case opGtN: case opGtD: case opLtN: case opLtD:
      case opNeN: case opNeD: case opNeL: case opLeN: case opLeD: case opGeN: case opGeD:
      case opOr: case opAnd: case opNot: case opNeg:
        return true;
      default: return false;
    }
  }

  // After a binary operator: when it is .AND. or .OR. and its right operand
  // (the items from rightStart up to it) is quiet, a left value that already
  // decides the result may skip that operand, as nobody could tell it ran.
  void MarkSkip(std::size_t rightStart) {
    std::vector<TExprItem>& code = expr_.Code;
    const std::size_t op = code.size() - 1;
    // Only .AND. and .OR. qualify, and the right operand must have emitted at least one item.
    if (rightStart >= op || (code[op].Op != opAnd && code[op].Op != opOr)) return;
    for (std::size_t i = rightStart; i < op; ++i) {
      if (!Quiet(code[i])) return;
    }
    // "A > 1 .AND. B > 2" emits fetch, push, gt, fetch, push, gt, and, end. Here rightStart is 3
    // and op is 6, so item 3 gets SkipWhen 0 and SkipTo 7: a false left value jumps straight to
    // the end item.
    code[rightStart].SkipWhen = code[op].Op == opAnd ? 0 : 1;
    code[rightStart].SkipTo = static_cast<std::uint32_t>(op + 1);
  }

  // A higher level binds tighter: = and <> at 3, $ and == at 4, ordering comparisons at 5, then +
  // and -, * and /, and power at 8.
  static int BinaryLevel(Tok k) {
    switch (k) {
      case Tok::Keyword: return 0;
      case Tok::Eq:
      case Tok::NotEq: return 3;
      case Tok::Contained:
      case Tok::ExactEq: return 4;
      case Tok::Lt:
      case Tok::Gt:
      case Tok::Le:
      case Tok::Ge: return 5;
      case Tok::Plus:
      case Tok::Minus: return 6;
      case Tok::Star:
      case Tok::Slash: return 7;
      case Tok::Power: return 8;
      default: return 0;
    }
  }
  static int LevelOf(const Token& t) {
    // .OR. is 1 and .AND. is 2. Other keywords give 0, which ends the current expression.
    if (t.kind == Tok::Keyword) return t.token == tokOr ? 1 : t.token == tokAnd ? 2 : 0;
    return BinaryLevel(t.kind);
  }

  // Precedence climbing. The right operand is parsed at level+1, so every operator, power
  // included, groups to the left: 2^3^2 is (2^3)^2, which is 64.
  char ParseExpr(int minLevel) {
    char left = ParseUnary();
    for (;;) {
      const Token& t = Peek();
      const int level = LevelOf(t);
      if (level == 0 || level < minLevel) return left;
      const Token op = Take();
      // Taken before the right operand is parsed, so MarkSkip can find that operand's first item.
      const std::size_t rightStart = expr_.Code.size();
      const char right = ParseExpr(level + 1);
      left = EmitBinary(op, left, right);
      // Runs after EmitBinary because it needs the operator to be the last item emitted.
      MarkSkip(rightStart);
      Reduce(3);
    }
  }

  // Unary operators bind tighter than any binary one: "-2^2" is (-2)^2, which is 4, and ".NOT. A
  // .AND. B" is (.NOT. A) .AND. B.
  char ParseUnary() {
    const Token& t = Peek();
    const bool negation = t.kind == Tok::Keyword && t.token == tokNot;
    if (t.kind != Tok::Plus && t.kind != Tok::Minus && !negation) return ParsePrimary();
    const Tok kind = t.kind;
    Take();
    const char operand = ParseUnary();
    Reduce(2);
    if (negation) {
      if (operand != 'L') throw Mismatch(".NOT.");
      Emit({.Op = opNot, .ArgCount = 1}, 0);
      return 'L';
    }
    if (operand != 'N') throw Mismatch(kind == Tok::Plus ? "Unary +" : "Unary -");
    // Unary plus only checks the type and emits nothing.
    if (kind == Tok::Minus) Emit({.Op = opNeg, .ArgCount = 1}, 0);
    return 'N';
  }

  char ParsePrimary() {
    // Copied, because Take and later Peek calls overwrite token_.
    const Token t = Peek();
    switch (t.kind) {
      case Tok::LParen: {
        Take();
        const char type = ParseExpr(1);
        if (Peek().kind != Tok::RParen) throw CompileError{kSyntaxError};
        Take();
        Reduce(3);
        return type;
      }
      case Tok::Text:
        Take();
        Emit({.Op = opPush, .LitType = 'C', .TextOffset = t.textOffset, .TextLength = t.textLength}, 1);
        return 'C';
      case Tok::Number:
        Take();
        Emit({.Op = opPush, .LitType = 'N', .Number = t.number}, 1);
        return 'N';
      case Tok::Field: {
        Take();
        static constexpr std::int32_t kPlain[] = {opFetchC, opFetchN, opFetchL, opFetchD, opFetchM};
        static constexpr std::string_view kTypes = "CNLDM";
        // fieldType is always one of these letters, since LookUpField returns other types as
        // Error.
        const std::size_t index = kTypes.find(t.fieldType);
        // Each aliased fetch code sits 5 above its plain one (opFetchN 322 becomes opFetchAliasN
        // 327) and takes two arguments instead of one.
        TExprItem item{.Op = kPlain[index] + (t.aliased ? 5 : 0), .ArgCount = t.aliased ? 2 : 1};
        item.FieldNo = t.fieldNo;
        item.AreaNo = t.areaNo;
        item.FieldLength = t.fieldLength;
        Emit(item, 1);
        return t.fieldType;
      }
      case Tok::Keyword:
        if (t.token == tokTrue || t.token == tokFalse) {
          Take();
          Emit({.Op = opPush, .LitType = 'L', .Number = t.token == tokTrue ? 1.0 : 0.0}, 1);
          return 'L';
        }
        // A function keyword starts a call. Any other keyword here, such as .AND., is a syntax
        // error.
        if (const Function* f = FunctionOf(t.token)) return ParseCall(*f);
        throw CompileError{kSyntaxError};
      default: throw CompileError{kSyntaxError};
    }
  }

  char ParseCall(const Function& f) {
    Take();  // the name
    if (Peek().kind != Tok::LParen) throw CompileError{kSyntaxError};
    Take();
    std::string args;
    // A function with no arguments still needs "()": DATE without parentheses is a syntax error
    // unless a field has that name.
    if (f.maxArgs == 0) {
      if (Peek().kind != Tok::RParen) throw CompileError{kSyntaxError};
    } else {
      for (;;) {
        args.push_back(ParseExpr(1));
        const Tok k = Peek().kind;
        // ")" is accepted once minArgs is reached, and a comma only while below maxArgs. STR(X)
        // and STR(X,10,2) parse, but STR(X,1,2,3) fails at the third comma.
        if (k == Tok::RParen && args.size() >= f.minArgs) break;
        if (k == Tok::Comma && args.size() < f.maxArgs) {
          Take();
          continue;
        }
        throw CompileError{kSyntaxError};
      }
    }
    Take();  // ")"
    // The symbols are the name, "(", ")", n arguments and n-1 commas, which makes 2n+2 symbols, or
    // 3 when there are no arguments.
    Reduce(static_cast<int>(2 * args.size() + (args.empty() ? 3 : 2)));
    char result = f.result;
    if (f.result == 'X') {
      // MAX(1,2) is N and MAX(D1,D2) is D; mixed types such as MAX(1,D1) are a mismatch.
      if (!(args == "NN" || args == "DD")) throw FunctionMismatch(f.name);
      result = args[0];
    } else if (args != std::string_view(f.argTypes).substr(0, args.size())) {
      throw FunctionMismatch(f.name);
    }
    const auto argc = static_cast<std::int32_t>(args.size());
    // Pops the arguments and pushes the result: DATE() adds 1 to the stack, while SUBSTR takes 3
    // and adds 1, a net -2.
    Emit({.Op = f.token, .ArgCount = argc}, 1 - argc);
    return result;
  }

  static CompileError Mismatch(std::string_view name) {
    return {"PARSER:Type mismatch in expression \"" + std::string(name) + "\""};
  }
  static CompileError FunctionMismatch(std::string_view name) {
    return {"PARSER:Type mismatch in function \"" + std::string(name) + "\""};
  }

  // The code of a binary operator for its operand types, and the result type.
  char EmitBinary(const Token& op, char l, char r) {
    std::int32_t code = 0;
    // Comparisons keep this 'L'. The arithmetic and concatenation cases set their own result type.
    char result = 'L';
    const std::string types{l, r};
    // Ordering comparisons exist only for N, D and C; any other pair gives 0, which becomes a
    // mismatch below.
    auto compare = [&](std::int32_t n, std::int32_t d, std::int32_t c) {
      if (types == "NN") return n;
      if (types == "DD") return d;
      if (types == "CC") return c;
      return 0;
    };
    const char* name = "";
    switch (op.kind) {
      case Tok::Plus:
        name = "+";
        if (types == "NN") code = opAdd, result = 'N';
        else if (types == "ND") code = opAddDaysND, result = 'D';
        else if (types == "DN") code = opAddDaysDN, result = 'D';
        else if (types == "CC") code = opConcat, result = 'C';
        break;
      case Tok::Minus:
        name = "-";
        if (types == "NN") code = opSub, result = 'N';
        else if (types == "DN") code = opSubDays, result = 'D';
        else if (types == "DD") code = opDaysBetween, result = 'N';
        else if (types == "CC") code = opConcatMoveBlanks, result = 'C';
        break;
      case Tok::Star:
        name = "*";
        if (types == "NN") code = opMul, result = 'N';
        break;
      case Tok::Slash:
        name = "/";
        if (types == "NN") code = opDiv, result = 'N';
        break;
      case Tok::Power:
        name = "** or ^";
        if (types == "NN") code = opPow, result = 'N';
        break;
      case Tok::Eq:
        name = "=";
        // Two logicals compare with opEqL. Texts use opBeginsC, a different code from the opExactC
        // of "==".
        code = types == "LL" ? opEqL : compare(opEqN, opEqD, opBeginsC);
        break;
      case Tok::NotEq:
        name = "<>";
        code = types == "LL" ? opNeL : compare(opNeN, opNeD, opNeC);
        break;
      case Tok::ExactEq:
        name = "==";
        if (types == "CC") code = opExactC;
        break;
      case Tok::Contained:
        name = "$";
        if (types == "CC") code = opContainedC;
        break;
      case Tok::Lt: name = "<"; code = compare(opLtN, opLtD, opLtC); break;
      case Tok::Gt: name = ">"; code = compare(opGtN, opGtD, opGtC); break;
      case Tok::Le: name = "<="; code = compare(opLeN, opLeD, opLeC); break;
      case Tok::Ge: name = ">="; code = compare(opGeN, opGeD, opGeC); break;
      case Tok::Keyword:
        // Only .AND. and .OR. get here, since LevelOf gives every other keyword 0.
        name = op.token == tokOr ? ".OR." : ".AND.";
        if (types == "LL") code = op.token == tokOr ? opOr : opAnd;
        break;
      default: break;
    }
    // For example, 'A'+1 fails with Type mismatch in expression "+".
    if (code == 0) throw Mismatch(name);
    // Two operands in, one result out.
    Emit({.Op = code, .ArgCount = 2}, -1);
    return result;
  }

  TExpr& expr_;
  std::string_view text_;
  std::array<char, MaxExprText + 1> buf_{};
  bool tooLong_ = false;
  // Index of the next character to read; it can run past the text, and Read then returns kEndChar.
  int pos_ = 0;

  Token token_;
  bool haveToken_ = false;
  // Starts at 1 for the parser's initial state.
  int states_ = 1;
  int depth_ = 0;
  std::size_t maxDepth_ = 0;

  // Running pool total from literals, C fields and keyword charges; AssignExpr caps it at 0xFFFF.
  std::uint32_t pool_ = 0;
  std::uint8_t width_ = 0;
  std::uint8_t decimals_ = kDecimalsUnset;
};

// ---------------------------------------------------------------- the list of handles

std::unordered_map<TExpr*, std::unique_ptr<TExpr>>& Handles() {
  // Owns every compiled expression, keyed by its own address; ReleaseExpr frees only handles found
  // here.
  static std::unordered_map<TExpr*, std::unique_ptr<TExpr>> handles;
  return handles;
}

std::uint16_t memoWorkSize = 256;

}  // namespace

TExpr* CurrentKeyExpr = nullptr;

void SetMemoWorkSize(std::uint16_t size) { memoWorkSize = size; }
std::uint16_t GetMemoWorkSize() { return memoWorkSize; }

TExpr* AssignExpr(const std::string& text) {
  // Clears only parser errors (350 to 363); any other pending error code stays.
  if (ErrorCode >= 350 && ErrorCode <= 363) ErrorCode = 0;
  auto expr = std::make_unique<TExpr>();
  // Built outside the try block so the catch can still call Window.
  Compiler compiler(*expr, text);
  try {
    compiler.Run();
  } catch (const CompileError& e) {
    const std::string detail = "Error in expression : " + e.reason + "\r\n" + compiler.Window() + " [AssignExpr]";
    expr.reset();
    SetError(351, detail);
    return nullptr;
  }
  TExpr& x = *expr;
  x.Source = text;
  // PoolSize is 16 bits: 300 mentions of STR count 76800 and are capped at 65535.
  std::uint32_t pool = std::min<std::uint32_t>(compiler.pool(), 0xFFFF);
  // An M result ignores the counted pool and gets the memo work size, which CheckExpr sets to 0.
  if (x.ResultType == 'M') pool = memoWorkSize;
  x.PoolSize = static_cast<std::uint16_t>(pool);
  x.Pool.assign(pool, '\0');
  // At least one entry, even if nothing counted as pushed.
  x.Stack.resize(std::max<std::size_t>(compiler.maxDepth(), 1));
  x.Decimals = 0;
  switch (x.ResultType) {
    // The width is known only when the pool is exactly the last field's length plus one. A lone C
    // field NAME of length 20 gives pool 21 and width 20; NAME+'X' gives 23, so the width is 0.
    case 'C': x.Width = pool == std::uint32_t{compiler.width()} + 1 ? compiler.width() : 0; break;
    case 'D': x.Width = 8; break;
    case 'L': x.Width = 1; break;
    case 'M': x.Width = x.PoolSize; break;
    default: {
      const std::uint8_t decimals = compiler.decimals() <= 18 ? compiler.decimals() : 2;
      // A width too small for the decimals plus 2 counts as unknown. "2*3" has width 0 and
      // decimals 2, so its width is 13; a 10-wide field with 2 decimals keeps 10.
      const int width = compiler.width() < decimals + 2 ? 0 : compiler.width();
      x.Decimals = decimals;
      x.Width = static_cast<std::uint16_t>(width != 0 ? width : decimals + 11);
      break;
    }
  }
  TExpr* handle = expr.get();
  Handles().emplace(handle, std::move(expr));
  return handle;
}

void ReleaseExpr(TExpr*& handle) {
  if (handle == nullptr) return;
  auto it = Handles().find(handle);
  if (it == Handles().end()) return;
  // Drops the key expression pointer too, so EvaluateKey never uses a freed handle.
  if (CurrentKeyExpr == handle) CurrentKeyExpr = nullptr;
  Handles().erase(it);
  // Set to null only when a handle was actually freed.
  handle = nullptr;
}

std::string ExprSourceText(const TExpr* handle) { return handle == nullptr ? std::string() : handle->Source; }

std::uint16_t CheckExpr(std::string& text, bool forKey) {
  // The trimmed text is stored back into the caller's string.
  text = RTrimStr(text);
  if (text.empty()) return 359;
  if (forKey && text.size() > MaxKeyExprText) return 360;
  // Error display is off while compiling, so a failure only sets the code that is read below.
  const bool check = SetErrorCheck(false);
  const std::uint16_t memo = memoWorkSize;
  // Zero work size for the check compile; the previous value is restored right after.
  memoWorkSize = 0;
  TExpr* handle = AssignExpr(text);
  memoWorkSize = memo;
  SetErrorCheck(check);
  if (handle == nullptr) {
    // The compile error's code is returned and then cleared, so the check leaves no pending error.
    const std::uint16_t code = ErrorCode;
    ErrorCode = 0;
    return code;
  }
  const char type = handle->ResultType;
  ReleaseExpr(handle);
  // A key must not be M or L; a condition must be L.
  if (forKey) return (type == 'M' || type == 'L') ? 361 : 0;
  return type == 'L' ? 0 : 362;
}

void ParserStart() {
  ParserHooks.CompileExpr = [](const std::string& text) -> TExprHandle { return AssignExpr(text); };
  // The hook works on an untyped handle. It converts to TExpr*, releases it, and writes back the
  // result, null when freed.
  ParserHooks.ReleaseExpr = [](TExprHandle& handle) {
    auto* e = static_cast<TExpr*>(handle);
    ReleaseExpr(e);
    handle = e;
  };
  // Evaluate takes the handle by reference, hence the local copy of the pointer.
  ParserHooks.EvaluateExpr = [](TExprHandle& handle) -> const void* {
    auto* e = static_cast<TExpr*>(handle);
    return Evaluate(e);
  };
  ParserHooks.ExprSourceText = [](TExprHandle handle) { return ExprSourceText(static_cast<TExpr*>(handle)); };
}
