// The evaluator of compiled dBASE expressions: a stack machine over the
// compiled code, with text values in the expression's working pool.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "PlainDecimal.h"
#include "tables/DbfFile.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "index/IndexKeys.h"
#include "expressions/Expressions.h"
#include "base/Utilities.h"
#include "base/Dates.h"

TMemoTextReader ExprMemoText;

namespace {

// Character results are built in work buffers of 256 bytes: longer results
// are cut.
constexpr std::size_t kMaxText = 255;
constexpr std::size_t kMaxMemoLine = 255;
constexpr double kDivideByZeroValue = 1e250;
const char kEmptyText[] = "";

// Truncation toward zero into 64 bits, saturating (NaN gives 0).
std::int64_t Trunc64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2233720368547758e18) return INT64_MAX;
  if (x <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<std::int64_t>(x);
}

// A count or position from a number, within what a text can hold.
std::int64_t Count(double x) { return std::clamp<std::int64_t>(Trunc64(x), -100000, 100000); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number written in text: leading blanks, a sign, digits with a point, an
// exponent. What follows the number is ignored; no digits give 0.
double NumberOfText(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  // A number as fields store it (right-aligned, nothing after it): read
  // straight from the field's bytes.
  if (double quick = 0; ReadPlainDecimal(p + i, p + n, quick)) return quick;
  if (i < n && p[i] == '+') ++i;
  const std::size_t start = i;
  bool negative = false;
  if (i < n && p[i] == '-') {
    negative = true;
    ++i;
  }
  std::size_t digits = 0;
  while (i < n && IsDigit(p[i])) ++i, ++digits;
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && IsDigit(p[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  bool negativeExponent = false;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (p[j] == '+' || p[j] == '-')) negativeExponent = p[j++] == '-';
    const std::size_t firstDigit = j;
    while (j < n && IsDigit(p[j])) ++j;
    if (j > firstDigit) i = j;
  }
  double v = 0;
  const std::size_t from = (p[start] == '-' || IsDigit(p[start]) || p[start] == '.') ? start : start + 1;
  const auto r = std::from_chars(p + from, p + i, v);
  if (r.ec == std::errc::result_out_of_range) {
    if (negativeExponent) return 0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return r.ec == std::errc() ? v : 0;
}

// Fixed-point text with a point, whatever the national decimal character.
std::string FixedText(double x, int decimals) {
  std::string text = FloatToText(0, decimals, x);
  if (DecimalChar != '.') std::replace(text.begin(), text.end(), DecimalChar, '.');
  return text;
}

// The fields of a date text, as the date functions read it.
std::string DateText(double julian) { return JulianToDateText(julian); }

// The engine's letter case of every byte, looked up once.
using CaseTable = std::array<char, 256>;
const CaseTable& UpperTable() {
  static const CaseTable table = [] {
    CaseTable t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = UpperChar(static_cast<char>(c));
    return t;
  }();
  return table;
}
const CaseTable& LowerTable() {
  static const CaseTable table = [] {
    CaseTable t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = LowerChar(static_cast<char>(c));
    return t;
  }();
  return table;
}

// Whether the letter-case tables change the ASCII characters as ASCII does
// (only a to z and A to Z, into each other), so that text of ASCII alone can
// change case eight characters at a time. Checked once against the tables.
bool AsciiCaseAsTables() {
  static const bool same = [] {
    for (int c = 0; c < 128; ++c) {
      const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      if (UpperTable()[static_cast<std::size_t>(c)] != upper || LowerTable()[static_cast<std::size_t>(c)] != lower) {
        return false;
      }
    }
    return true;
  }();
  return same;
}

// Upper- or lower-cases n characters in place by the engine's tables; eight
// ASCII characters at a time where the tables agree with ASCII.
void ChangeCase(char* p, std::size_t n, bool upper) {
  const CaseTable& table = upper ? UpperTable() : LowerTable();
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // The letters to change lie from `from` to `to`; each byte below 0x80, so
  // adding to it never carries into the next.
  const std::uint64_t from = upper ? 'a' : 'A';
  const std::uint64_t to = upper ? 'z' : 'Z';
  std::size_t i = 0;
  if (AsciiCaseAsTables()) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      if ((w & kHigh) != 0) break;
      const std::uint64_t atLeastFrom = w + (0x80 - from) * kOnes;
      const std::uint64_t aboveTo = w + (0x7F - to) * kOnes;
      const std::uint64_t letters = (atLeastFrom & ~aboveTo) & kHigh;
      w = upper ? w - (letters >> 2) : w + (letters >> 2);
      std::memcpy(p + i, &w, sizeof w);
    }
  }
  for (; i < n; ++i) p[i] = table[static_cast<unsigned char>(p[i])];
}

class Machine {
 public:
  explicit Machine(TExpr& e) : e_(e) {}

  void Run() {
    e_.PoolFill = 0;
    sp_ = 0;
    // No value outlives the item that pushed it by more than the items
    // after it: as many entries as items are always enough.
    if (e_.Stack.size() < e_.Code.size()) e_.Stack.resize(e_.Code.size());
    const TExprItem* code = e_.Code.data();
    for (std::size_t i = 0, n = e_.Code.size(); i < n && code[i].Op != opEnd;) {
      const TExprItem& it = code[i];
      // The left operand of .AND. or .OR. alone gives the result, and the
      // right one could not be told to have run: skip it.
      if (it.SkipWhen >= 0 && sp_ > 0 && e_.Stack[sp_ - 1].Type == 'L' && e_.Stack[sp_ - 1].Logical == it.SkipWhen) {
        i = it.SkipTo;
        continue;
      }
      Step(it);
      ++i;
    }
    SetResult();
  }

 private:
  // ---------------------------------------------------------------- work stack and pool

  TWorkEntry& Slot() {
    TWorkEntry& w = e_.Stack[sp_++];
    w = TWorkEntry{};
    return w;
  }
  TWorkEntry Pop() {
    if (sp_ == 0) return TWorkEntry{};
    const TWorkEntry w = e_.Stack[--sp_];
    if ((w.Type == 'C' || w.Type == 'M') && w.InPool) e_.PoolFill = w.Offset;
    return w;
  }
  TWorkEntry& Top() {
    if (sp_ == 0) Slot();
    return e_.Stack[sp_ - 1];
  }

  void PushNumber(char type, double v) {
    TWorkEntry& w = Slot();
    w.Type = type;
    w.Number = v;
  }
  void PushLogical(bool v) {
    TWorkEntry& w = Slot();
    w.Type = 'L';
    w.Logical = v ? 1 : 0;
  }
  // Room for n characters and the zero byte; reports a full pool.
  char* Allocate(TWorkEntry& w, std::size_t n) {
    if (e_.PoolFill + n + 1 > e_.Pool.size()) {
      SetError(354, "Working pool overflow [PARSER/Allocate]");
      return nullptr;
    }
    w.Offset = e_.PoolFill;
    w.Length = static_cast<std::uint32_t>(n);
    w.InPool = true;
    e_.PoolFill += static_cast<std::uint32_t>(n + 1);
    return e_.Pool.data() + w.Offset;
  }
  // Pushes a text; s may lie in the pool's free part (values just popped),
  // so the zero byte is written only after the copy.
  void PushText(std::string_view s, char type = 'C') {
    if (type == 'C' && s.size() > kMaxText) s = s.substr(0, kMaxText);
    TWorkEntry& w = Slot();
    w.Type = type;
    if (char* p = Allocate(w, s.size())) {
      if (!s.empty()) std::memmove(p, s.data(), s.size());
      p[s.size()] = '\0';
    }
  }
  void PushFill(char c, std::size_t n) {
    TWorkEntry& w = Slot();
    w.Type = 'C';
    n = std::min(n, kMaxText);
    if (char* p = Allocate(w, n)) {
      std::memset(p, c, n);
      p[n] = '\0';
    }
  }
  std::string_view Text(const TWorkEntry& w) const {
    return w.InPool ? std::string_view(e_.Pool.data() + w.Offset, w.Length) : std::string_view();
  }
  char* Chars(TWorkEntry& w) { return w.InPool ? e_.Pool.data() + w.Offset : nullptr; }
  // Cuts the text of an entry in place.
  void Cut(TWorkEntry& w, std::size_t n) {
    if (!w.InPool || n >= w.Length) return;
    w.Length = static_cast<std::uint32_t>(n);
    e_.Pool[w.Offset + n] = '\0';
  }

  void SetResult() {
    const TWorkEntry& r = sp_ > 0 ? e_.Stack[0] : TWorkEntry{};
    switch (e_.ResultType) {
      case 'C':
      case 'M':
        e_.Result = r.InPool ? e_.Pool.data() + r.Offset : kEmptyText;
        break;
      case 'L':
        e_.LogicalResult = r.Logical;
        e_.Result = &e_.LogicalResult;
        break;
      default:
        e_.NumberResult = r.Number;
        e_.Result = &e_.NumberResult;
        break;
    }
  }

  // ---------------------------------------------------------------- fields

  void Fetch(const TExprItem& it) {
    const bool aliased = it.Op >= opFetchAliasC;
    const int kind = (it.Op - opFetchC) % 5;
    const int areaNo = aliased ? it.AreaNo : CurrentArea;
    if (areaNo != fetchAreaNo_) {
      fetchArea_ = WorkAreaRecord(areaNo);
      fetchAreaNo_ = areaNo;
    }
    const TWorkArea* a = fetchArea_;
    const char* bytes = nullptr;
    std::size_t length = it.FieldLength;
    if (a != nullptr && it.FieldNo >= 1 && static_cast<std::size_t>(it.FieldNo) <= a->Dbf.Fields.size()) {
      const TFieldRecord& f = a->Dbf.Fields[static_cast<std::size_t>(it.FieldNo - 1)];
      if (std::size_t{f.Offset} + f.Length <= a->Dbf.Record.size()) {
        bytes = a->Dbf.Record.data() + f.Offset;
        length = f.Length;
      }
    }
    switch (kind) {
      case 0:
        if (bytes == nullptr) {
          PushFill(' ', length);
        } else {
          PushText(std::string_view(bytes, ::strnlen(bytes, length)));
        }
        break;
      case 1: PushNumber('N', bytes == nullptr ? 0.0 : NumberOfText(bytes, length)); break;
      case 2: {
        const char c = bytes == nullptr || length == 0 ? ' ' : UpperChar(bytes[0]);
        PushLogical(c == 'Y' || c == 'T');
        break;
      }
      case 3:
        PushNumber('D', bytes == nullptr ? BlankDateValue : DtosToJulian(std::string_view(bytes, std::min<std::size_t>(8, length))));
        break;
      default: {
        const std::int64_t block = bytes == nullptr ? 0 : TextToInt(std::string_view(bytes, length));
        PushMemo(static_cast<std::uint8_t>(areaNo), block);
        fetchAreaNo_ = -1;  // reading a memo may have opened or closed areas
        break;
      }
    }
  }

  // The memo's lines, each cut to 255 characters, joined without line
  // breaks until the pool is full.
  void PushMemo(std::uint8_t area, std::int64_t block) {
    TWorkEntry& w = Slot();
    w.Type = 'M';
    const std::size_t room = e_.Pool.size() > e_.PoolFill ? e_.Pool.size() - e_.PoolFill - 1 : 0;
    std::string text;
    if (block > 0 && block <= INT32_MAX && ExprMemoText) {
      if (auto memo = ExprMemoText(area, static_cast<std::int32_t>(block))) {
        std::string_view rest = *memo;
        while (!rest.empty() && text.size() < room) {
          std::size_t end = rest.find_first_of("\r\n");
          const std::string_view line = rest.substr(0, end);
          text.append(line.substr(0, kMaxMemoLine));
          if (end == std::string_view::npos) break;
          if (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') ++end;
          rest.remove_prefix(end + 1);
        }
      }
    }
    if (e_.Pool.empty()) return;
    text.resize(std::min(text.size(), room));
    if (char* p = Allocate(w, text.size())) {
      std::memcpy(p, text.data(), text.size());
      p[text.size()] = '\0';
    }
  }

  // ---------------------------------------------------------------- operations

  static bool Less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

  void Step(const TExprItem& it) {
    switch (it.Op) {
      case opPush:
        if (it.LitType == 'C') {
          PushText(std::string_view(e_.Literals).substr(it.TextOffset, it.TextLength));
        } else if (it.LitType == 'L') {
          PushLogical(it.Number != 0);
        } else if (it.LitType == 'N') {
          PushNumber('N', it.Number);
        } else {
          // The compiler makes no such item: a damaged handle.
          SetError(356, "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PushWD]");
          PushNumber('N', 0);
        }
        return;
      case opFetchC: case opFetchN: case opFetchL: case opFetchD: case opFetchM:
      case opFetchAliasC: case opFetchAliasN: case opFetchAliasL: case opFetchAliasD: case opFetchAliasM:
        Fetch(it);
        return;
      default: break;
    }
    if (it.Op >= opAdd) {
      Operator(it.Op);
    } else {
      CallFunction(it);
    }
  }

  void Operator(std::int32_t op) {
    if (op == opNot) {
      TWorkEntry& t = Top();
      t.Logical = t.Logical ? 0 : 1;
      return;
    }
    if (op == opNeg) {
      TWorkEntry& t = Top();
      t.Number = -t.Number;
      return;
    }
    if (sp_ >= 2) {
      const bool texts = IsText(e_.Stack[sp_ - 1]) && IsText(e_.Stack[sp_ - 2]);
      if (texts ? CompareInPlace(op) : (!IsText(e_.Stack[sp_ - 1]) && !IsText(e_.Stack[sp_ - 2]) && InPlace(op))) {
        return;
      }
    }
    const TWorkEntry b = Pop();
    const TWorkEntry a = Pop();
    const double x = a.Number;
    const double y = b.Number;
    switch (op) {
      case opDiv:
        if (y == 0) {
          SetError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
          PushNumber('N', kDivideByZeroValue);
        } else {
          PushNumber('N', x / y);
        }
        return;
      case opPow: PushNumber('N', Power(x, y)); return;
      case opConcat: Concat(a, b); return;
      case opConcatMoveBlanks: ConcatMoveBlanks(a, b); return;
      default: break;
    }
    // The in-place paths take the other operations on operands of their own
    // types: what is left has operands of other types.
    if (TWorkEntry w; Arithmetic(op, a, b, w)) {
      Slot() = w;
      return;
    }
    // A text comparison, else nothing this machine knows: false.
    PushLogical(TextComparison(op, Text(a), Text(b)) > 0);
  }

  static bool IsText(const TWorkEntry& w) { return w.Type == 'C' || w.Type == 'M'; }

  // a op b for the operations on two numbers, dates or truth values that
  // cannot fail: the result's type and value written into `out`, which may
  // be `a` itself. False for any other operation. Inlined into the in-place
  // path, as TextComparison is.
  [[gnu::always_inline]] static bool Arithmetic(std::int32_t op, const TWorkEntry& a, const TWorkEntry& b,
                                                TWorkEntry& out) {
    const double x = a.Number;
    const double y = b.Number;
    const std::int32_t p = a.Logical;
    const std::int32_t q = b.Logical;
    const auto number = [&](char type, double v) {
      out.Type = type;
      out.Number = v;
    };
    const auto logical = [&](bool v) {
      out.Type = 'L';
      out.Logical = v ? 1 : 0;
    };
    switch (op) {
      case opAdd: number('N', x + y); return true;
      case opAddDaysND:
      case opAddDaysDN: number('D', x + y); return true;
      case opSub: number('N', x - y); return true;
      case opSubDays: number('D', x - y); return true;
      case opDaysBetween: number('N', x - y); return true;
      case opMul: number('N', x * y); return true;
      case opEqN: case opEqD: logical(x == y); return true;
      case opNeN: case opNeD: logical(x != y); return true;
      case opGtN: case opGtD: logical(x > y); return true;
      case opLtN: case opLtD: logical(x < y); return true;
      case opLeN: case opLeD: logical(x <= y); return true;
      case opGeN: case opGeD: logical(x >= y); return true;
      case opEqL: logical(p == q); return true;
      case opNeL: logical(p != q); return true;
      case opOr: logical(p || q); return true;
      case opAnd: logical(p && q); return true;
      default: return false;
    }
  }

  // l op r for the comparisons of two texts: 1 true, 0 false; -1 for any
  // other operation. Inlined into the in-place path, which runs for every
  // comparison, where a call costs as much as the comparison of short texts.
  [[gnu::always_inline]] static int TextComparison(std::int32_t op, std::string_view l, std::string_view r) {
    switch (op) {
      case opBeginsC: return !r.empty() && l.starts_with(r);
      case opExactC: return l == r;
      case opNeC: return l != r;
      case opContainedC: return !l.empty() && r.find(l) != std::string_view::npos;
      case opGtC: return Less(r, l);
      case opLtC: return Less(l, r);
      case opLeC: return !Less(r, l);
      case opGeC: return !Less(l, r);
      default: return -1;
    }
  }

  // The operations on two numbers, dates or truth values, which take no pool
  // room: the result takes the left operand's entry where it lies. False for
  // any other operation, which then runs below.
  bool InPlace(std::int32_t op) {
    if (!Arithmetic(op, e_.Stack[sp_ - 2], e_.Stack[sp_ - 1], e_.Stack[sp_ - 2])) return false;
    --sp_;
    return true;
  }

  // The comparisons of two texts: the truth value takes the left text's
  // entry, and the pool gives back both texts' room. False for any other
  // operation, which then runs below.
  bool CompareInPlace(std::int32_t op) {
    const TWorkEntry& b = e_.Stack[sp_ - 1];
    TWorkEntry& a = e_.Stack[sp_ - 2];
    const int v = TextComparison(op, Text(a), Text(b));
    if (v < 0) return false;
    // As the two pops would leave it: back to the left text's start, else the right's.
    if (a.InPool) {
      e_.PoolFill = a.Offset;
    } else if (b.InPool) {
      e_.PoolFill = b.Offset;
    }
    a = TWorkEntry{};
    a.Type = 'L';
    a.Logical = v;
    --sp_;
    return true;
  }

  // Left then right: right is moved up to the end of left where they lie.
  void Concat(const TWorkEntry& a, const TWorkEntry& b) {
    // Both texts lie one after the other at the top of the pool (the usual
    // case, as they were pushed and popped in order; the left one may have
    // been cut where it lies, as by TRIM): the right one moves down to the
    // end of the left one, without copies through scratch.
    if (a.InPool && b.InPool && e_.PoolFill == a.Offset && b.Offset >= a.Offset + a.Length + 1 &&
        std::size_t{a.Length} + b.Length <= kMaxText) {
      TWorkEntry& w = Slot();
      w.Type = 'C';
      if (char* p = Allocate(w, std::size_t{a.Length} + b.Length)) {
        std::memmove(p + a.Length, e_.Pool.data() + b.Offset, b.Length);
        p[a.Length + b.Length] = '\0';
      }
      return;
    }
    scratch_.assign(Text(a));
    scratch_.append(Text(b));
    PushText(scratch_);
  }

  // Left without its trailing blanks, right, then those blanks.
  void ConcatMoveBlanks(const TWorkEntry& a, const TWorkEntry& b) {
    const std::string_view l = Text(a);
    const std::size_t kept = l.find_last_not_of(' ') == std::string_view::npos ? 0 : l.find_last_not_of(' ') + 1;
    scratch_.assign(l.substr(0, kept));
    scratch_.append(Text(b));
    scratch_.append(l.size() - kept, ' ');
    PushText(scratch_);
  }

  void CallFunction(const TExprItem& it) {
    switch (it.Op) {
      case opAbs: Top().Number = std::fabs(Top().Number); return;
      case opInt: Top().Number = std::trunc(Top().Number); return;
      case opAsc: {
        const std::string_view s = Text(Pop());
        PushNumber('N', s.empty() ? 0 : static_cast<unsigned char>(s[0]));
        return;
      }
      case opLen: PushNumber('N', static_cast<double>(Text(Pop()).size())); return;
      case opVal: {
        const std::string t = RTrimStr(Text(Pop()));
        PushNumber('N', NumberOfText(t.data(), t.size()));
        return;
      }
      case opAt: {
        const TWorkEntry hay = Pop();
        const TWorkEntry needle = Pop();
        const std::string_view n = Text(needle);
        const std::size_t at = n.empty() ? std::string_view::npos : Text(hay).find(n);
        PushNumber('N', at == std::string_view::npos ? 0 : static_cast<double>(at + 1));
        return;
      }
      case opChr: {
        const auto c = static_cast<char>(static_cast<std::uint64_t>(Trunc64(Pop().Number)) & 0xFF);
        PushText(c == '\0' ? std::string_view() : std::string_view(&c, 1));
        return;
      }
      case opCdow: PushText(DayName(DateText(Pop().Number))); return;
      case opCmonth: PushText(MonthName(DateText(Pop().Number))); return;
      case opDtoc: PushText(DateText(Pop().Number)); return;
      case opDtos: PushText(JulianToDtos(Pop().Number)); return;
      case opDay: PushNumber('N', DayOfDate(DateText(Pop().Number))); return;
      case opMonth: PushNumber('N', MonthOfDate(DateText(Pop().Number))); return;
      case opYear: PushNumber('N', YearOfDate(DateText(Pop().Number))); return;
      case opDow: PushNumber('N', DayOfWeekNo(DateText(Pop().Number))); return;
      case opCtod: {
        const std::string_view s = Text(Pop());
        PushNumber('D', CtodToJulian(s.substr(0, 10)));
        return;
      }
      case opDate: {
        const TodayDate t = TodayParts();
        PushNumber('D', JulianFromYMD(t.year, t.month, t.day));
        return;
      }
      case opDeleted: {
        const TWorkArea* a = CurrentWorkAreaRecord();
        PushLogical(a != nullptr && !a->Dbf.Record.empty() && a->Dbf.Record[0] == '*');
        return;
      }
      case opRecno: PushNumber('N', static_cast<double>(RecNo())); return;
      case opIif: {
        const TWorkEntry b = Pop();
        const TWorkEntry a = Pop();
        const bool cond = Pop().Logical != 0;
        PushText(Text(cond ? a : b));
        return;
      }
      case opMax:
      case opMin: {
        const TWorkEntry b = Pop();
        const TWorkEntry a = Pop();
        const bool takeA = it.Op == opMax ? a.Number > b.Number : a.Number < b.Number;
        PushNumber(a.Type, takeA ? a.Number : b.Number);
        return;
      }
      case opMod: {
        const std::int64_t d = Trunc64(Pop().Number);
        const std::int64_t n = Trunc64(Pop().Number);
        if (d == 0) {
          SetError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
          PushNumber('N', kDivideByZeroValue);
        } else {
          PushNumber('N', d == -1 ? 0.0 : static_cast<double>(n % d));
        }
        return;
      }
      case opRound: {
        const std::int64_t digits = Trunc64(Pop().Number);
        TWorkEntry& t = Top();
        t.Number = RoundCut(t.Number, digits);
        return;
      }
      case opLeft:
      case opRight: {
        const std::int64_t n = Count(Pop().Number);
        TWorkEntry& t = Top();
        if (n >= static_cast<std::int64_t>(t.Length)) return;
        const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
        if (it.Op == opRight && t.InPool) std::memmove(Chars(t), Chars(t) + (t.Length - keep), keep);
        Cut(t, keep);
        return;
      }
      case opLower:
      case opUpper: {
        TWorkEntry& t = Top();
        char* p = Chars(t);
        if (p != nullptr) ChangeCase(p, t.Length, it.Op == opUpper);
        return;
      }
      case opLtrim: {
        TWorkEntry& t = Top();
        const std::string_view s = Text(t);
        std::size_t first = 0;
        while (first < s.size() && s[first] == ' ') ++first;
        if (first > 0) {
          std::memmove(Chars(t), Chars(t) + first, s.size() - first);
          Cut(t, s.size() - first);
        }
        return;
      }
      case opRtrim:
      case opTrim: {
        TWorkEntry& t = Top();
        const std::string_view s = Text(t);
        std::size_t kept = s.size();
        constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
        for (std::uint64_t w; kept >= 8 && (std::memcpy(&w, s.data() + kept - 8, 8), w == kBlanks);) kept -= 8;
        if (kept >= 8) {
          // The last eight characters are not all blanks: their trailing
          // blanks are the high bytes (the word is read little-endian) that
          // equal a blank.
          std::uint64_t w;
          std::memcpy(&w, s.data() + kept - 8, 8);
          if constexpr (std::endian::native == std::endian::little) {
            kept -= static_cast<std::size_t>(std::countl_zero(w ^ kBlanks)) / 8;
          }
        }
        while (kept > 0 && s[kept - 1] == ' ') --kept;
        Cut(t, kept);
        return;
      }
      case opReplicate: {
        const std::int64_t n = Count(Pop().Number);
        const std::string_view s = Text(Pop());
        scratch_.clear();
        for (std::int64_t i = 0; i < n && !s.empty() && scratch_.size() < kMaxText; ++i) scratch_.append(s);
        PushText(scratch_);
        return;
      }
      case opSpace: {
        const std::int64_t n = Count(Pop().Number);
        PushFill(' ', static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
        return;
      }
      case opSoundex: PushText(Soundex(Text(Pop()))); return;
      case opStr: Str(it.ArgCount); return;
      case opStuff: Stuff(); return;
      case opSubstr: Substr(); return;
      default: return;
    }
  }

  // x^y as 2^(y * log2 x), in extended precision. The logarithm has no value
  // for a base of 0 or below: there the power of the C library gives what
  // arithmetic does ((-2)^2 is 4, 0^2 is 0, (-8)^(1/3) has no real value).
  static double Power(double x, double y) {
    if (x <= 0) return std::pow(x, y);
    return static_cast<double>(std::exp2(static_cast<long double>(y) * std::log2(static_cast<long double>(x))));
  }

  // The fraction is cut, not rounded, after `digits` decimals.
  static double RoundCut(double x, std::int64_t digits) {
    const double whole = std::trunc(x);
    if (digits <= 0) return whole;
    // Past 1000 steps the fraction has become 0 or infinite for good.
    const std::int64_t steps = std::min<std::int64_t>(digits, 1000);
    double f = x - whole;
    for (std::int64_t i = 0; i < steps; ++i) f *= 10;
    f = std::trunc(f);
    for (std::int64_t i = 0; i < steps; ++i) f /= 10;
    return whole + f;
  }

  void Str(int argc) {
    std::int64_t decimals = 0;
    std::int64_t width = 10;
    if (argc >= 3) decimals = Trunc64(Pop().Number);
    if (argc >= 2) width = Trunc64(Pop().Number);
    const double x = Pop().Number;
    width = std::clamp<std::int64_t>(width, 0, static_cast<std::int64_t>(kMaxText));
    decimals = std::clamp<std::int64_t>(decimals, 0, static_cast<std::int64_t>(kMaxText));
    const auto w = static_cast<std::size_t>(width);
    std::string text = FixedText(x, static_cast<int>(decimals));
    if (text.size() > w) {
      PushFill('*', w);
      return;
    }
    text.insert(0, w - text.size(), ' ');
    PushText(text);
  }

  void Stuff() {
    const TWorkEntry r = Pop();
    const std::int64_t count = Count(Pop().Number);
    const std::int64_t start = Count(Pop().Number);
    const std::string_view s = Text(Pop());
    const auto len = static_cast<std::int64_t>(s.size());
    scratch_.assign(s);
    if (start < 1) {
      scratch_.insert(0, Text(r));
    } else if (start > len) {
      scratch_.append(Text(r));
    } else {
      const auto from = static_cast<std::size_t>(start - 1);
      const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, len - (start - 1)));
      scratch_.replace(from, n, Text(r));
    }
    PushText(scratch_);
  }

  void Substr() {
    const std::int64_t count = Count(Pop().Number);
    const std::int64_t start = std::max<std::int64_t>(Count(Pop().Number), 1);
    const std::string_view s = Text(Pop());
    if (start > static_cast<std::int64_t>(s.size()) || count < 1) {
      PushText({});
      return;
    }
    PushText(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
  }

  TExpr& e_;
  std::size_t sp_ = 0;
  std::string& scratch_ = e_.Scratch;
  // The work area of the last field fetch and its number (-1: none yet).
  int fetchAreaNo_ = -1;
  const TWorkArea* fetchArea_ = nullptr;
};

}  // namespace

const void* Evaluate(TExpr*& handle) {
  if (handle == nullptr) return nullptr;
  Machine(*handle).Run();
  return handle->Result;
}

const void* EvaluateKey() { return Evaluate(CurrentKeyExpr); }

std::string ResultText(const TExpr* handle) {
  if (handle == nullptr || handle->Result == nullptr) return {};
  if (handle->ResultType != 'C' && handle->ResultType != 'M') return {};
  return static_cast<const char*>(handle->Result);
}

double ResultNumber(const TExpr* handle) {
  if (handle == nullptr || handle->Result == nullptr) return 0;
  if (handle->ResultType != 'N' && handle->ResultType != 'D') return 0;
  double v = 0;
  std::memcpy(&v, handle->Result, sizeof v);
  return v;
}

bool ResultLogical(const TExpr* handle) {
  if (handle == nullptr || handle->Result == nullptr || handle->ResultType != 'L') return false;
  return *static_cast<const std::uint8_t*>(handle->Result) != 0;
}
