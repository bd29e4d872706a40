#pragma once
// The dBASE expression language: the compiler (AssignExpr), the compiled
// expression handle and the stack machine that evaluates it against the
// current record (Evaluate).
//
// Values have one of five types, named by the dBASE type letters: C text, N
// number (64-bit float; F fields are N too), L logical, D date (a Julian day
// number, IndexKeys.h; BlankDateValue for a blank date) and M memo text. The
// language never converts between types: a mismatch is a compile error.
//
// Compile errors go through the engine's error state as code 351 with the
// reason and a window of the text around the place where compiling stopped;
// evaluation errors are 354 (working pool full) and 358 (division by zero).
//
// The rest of the engine reaches the compiler through the parser hook table
// (EngineState.h), which ParserStart fills.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- compiled form

// Operation codes of the compiled code. A function's code is its keyword's
// token number; the logical constants and words have tokens of their own.
enum TExprOp : std::int32_t {
  opEnd = -1,
  opPush = 0,
  opAbs = 257, opAsc = 259, opAt = 261, opCdow = 264, opChr = 266, opCmonth = 267, opCtod = 269,
  opDate = 270, opDay = 271, opDeleted = 272, opDow = 274, opDtoc = 275, opDtos = 277, opIif = 283,
  opInt = 284, opLeft = 288, opLen = 289, opLower = 292, opLtrim = 293, opMax = 294, opMin = 295,
  opMod = 296, opMonth = 297, opRecno = 300, opReplicate = 301, opRight = 302, opRound = 303,
  opRtrim = 305, opSoundex = 308, opSpace = 310, opStr = 311, opStuff = 312, opSubstr = 313,
  opTrim = 316, opUpper = 318, opVal = 319, opYear = 320,
  // field fetches: plain (the area current at evaluation), aliased (the area named)
  opFetchC = 321, opFetchN = 322, opFetchL = 323, opFetchD = 324, opFetchM = 325,
  opFetchAliasC = 326, opFetchAliasN = 327, opFetchAliasL = 328, opFetchAliasD = 329, opFetchAliasM = 330,
  tokUnknownName = 336, tokFalse = 337, tokTrue = 338, tokNot = 339, tokOr = 340, tokAnd = 341,
  opAdd = 347, opAddDaysND = 348, opAddDaysDN = 349, opConcat = 350,
  opSub = 351, opSubDays = 352, opDaysBetween = 353, opConcatMoveBlanks = 354,
  opMul = 355, opDiv = 356, opPow = 357,
  opEqN = 358, opEqD = 359, opBeginsC = 360, opEqL = 361, opExactC = 362, opContainedC = 363,
  opGtN = 364, opGtD = 365, opGtC = 366,
  opLtN = 367, opLtD = 368, opLtC = 369,
  opNeN = 370, opNeD = 371, opNeC = 372, opNeL = 373,
  opLeN = 374, opLeD = 375, opLeC = 376,
  opGeN = 377, opGeD = 378, opGeC = 379,
  opOr = 380, opAnd = 381, opNot = 382, opNeg = 383,
};

// One item of the compiled code, in postfix order.
struct TExprItem {
  std::int32_t Op = 0;        // 0 push, a function's token, a fetch or operator code, -1 end
  std::int32_t ArgCount = 0;  // values taken from the work stack
  char LitType = 0;           // pushes: C, N or L
  double Number = 0;          // N literal
  std::uint32_t TextOffset = 0;  // C literal: its characters in the handle's literal block
  std::uint32_t TextLength = 0;
  std::int32_t FieldNo = 0;      // fetches: field number from 1
  std::int32_t AreaNo = 0;       // aliased fetches: the work area named at compile time
  std::uint8_t FieldLength = 0;  // fetches: the field's length at compile time
  // The first item of the right operand of .AND. (0) or .OR. (1) when that
  // operand can neither fail nor touch anything: when the left value on top
  // of the work stack is SkipWhen, it is already the result, and evaluation
  // goes on at item SkipTo (after the operator). -1: no skip.
  std::int8_t SkipWhen = -1;
  std::uint32_t SkipTo = 0;
};

// One value of the work stack; C and M texts lie in the working pool.
struct TWorkEntry {
  char Type = 0;
  double Number = 0;        // N and D
  std::int32_t Logical = 0;  // L: 0 or 1
  std::uint32_t Offset = 0;  // C and M: start in the pool
  std::uint32_t Length = 0;  // characters before its zero byte
  bool InPool = false;       // false when the pool had no room for it
};

// A compiled expression: what AssignExpr returns.
struct TExpr {
  std::string Source;           // the text that was compiled
  char ResultType = 0;          // C, N, L, D or M
  std::uint16_t Width = 0;      // 0: unknown, measure the result
  std::uint8_t Decimals = 0;
  std::uint16_t PoolSize = 0;
  const void* Result = nullptr;  // where the last evaluation's result lies

  std::string Literals;             // the characters of all text literals, each with its zero byte
  std::vector<TExprItem> Code;      // ends with the end item
  std::vector<TWorkEntry> Stack;    // the work stack (as deep as the code needs), kept between evaluations
  std::vector<char> Pool;           // the working pool (PoolSize bytes)
  std::uint32_t PoolFill = 0;
  std::string Scratch;              // work text of the character operations, kept between evaluations
  double NumberResult = 0;          // the N or D result
  std::int32_t LogicalResult = 0;   // the L result, first byte 0 or 1
};

// ---------------------------------------------------------------- compiling

// Compiles text against the current work area; null when it does not compile
// (the error is then in the engine's error state). A pending parser error
// (350..363) is cleared first; other pending errors stay.
TExpr* AssignExpr(const std::string& text);
// Frees a handle and sets the variable to null; an empty variable, or a
// handle that AssignExpr did not give out (or that is already released), is
// left alone.
void ReleaseExpr(TExpr*& handle);
// The text a handle was compiled from.
std::string ExprSourceText(const TExpr* handle);
// Checks a key (forKey) or condition text without showing an error. The text
// is trimmed at its end and stored back. Results: 0 fine; 359 empty; 360 a
// key longer than 220 characters; 361 a key of type M or L; 362 a condition
// that is not of type L; else the compile error's code (which is cleared).
std::uint16_t CheckExpr(std::string& text, bool forKey);

// The pool size given to an expression of type M (256 at start).
void SetMemoWorkSize(std::uint16_t size);
std::uint16_t GetMemoWorkSize();

inline constexpr std::size_t MaxExprText = 255;     // longer texts do not compile
inline constexpr std::size_t MaxKeyExprText = 220;  // longest index key text
inline constexpr int ParserStackLimit = 150;        // nesting of the parser's states

// ---------------------------------------------------------------- evaluating

// Evaluates the handle for the current record and returns the result pointer
// (null for an empty variable): the first byte (0 or 1) for L, a 64-bit float
// for N and D, a zero-terminated text for C and M. The result stays valid
// until the handle is evaluated again or released.
const void* Evaluate(TExpr*& handle);

// The index code's key expression in use; EvaluateKey evaluates it. The index
// builder and key makers put a tag's key expression here before calling.
extern TExpr* CurrentKeyExpr;
const void* EvaluateKey();

// The result as a value, for callers that do not want the raw pointer.
std::string ResultText(const TExpr* handle);
double ResultNumber(const TExpr* handle);
bool ResultLogical(const TExpr* handle);

// How the evaluator reads the text of memo block `block` of the table in
// work area `area`: the memo module installs it when it starts; nullopt (or
// an empty slot) gives an empty memo.
using TMemoTextReader = std::function<std::optional<std::string>(std::uint8_t area, std::int32_t block)>;
extern TMemoTextReader ExprMemoText;

// Fills the parser slots of the hook table (compile, release, evaluate,
// source text). Call it after EngineStart.
void ParserStart();
