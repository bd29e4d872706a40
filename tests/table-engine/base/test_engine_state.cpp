/*
 * Tests the engine's global error state, its message box routing, the reset done by EngineStart,
 * its memory helpers, and the text and path helpers it exports. The fixture resets the regional
 * settings and restarts the engine before and after each test, so every test starts from the
 * defaults that EngineStart sets. The error tests drive SetError through its outcomes: a pending
 * message read with ErrorMessage, an EQuarzelError in raise mode, a hook call, silence during a
 * halt, or a halting message box. The table-driven tests loop over rows and tag each failure with
 * its input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "Clock.h"
#include "Dialogs.h"
#include "Regional.h"
#include "base/EngineState.h"

namespace {

// Restarts the engine on both sides of each test, so settings, hooks and error flags changed by
// one test do not leak into the next. ResetRegional runs first so that EngineStart derives its
// date picture and decimal character from the default regional values.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRegional();
    EngineStart();
  }
  void TearDown() override {
    // The injected clock is cleared before the restart, so a fixed clock installed by a test does
    // not feed the year base of the next start.
    SetClock(nullptr);
    ResetRegional();
    EngineStart();
  }
};

using EngineErrors = EngineFixture;
using EngineSettings = EngineFixture;

// One expected description per error code; the 16-bit code lets the table reach 65535, the top of
// the range.
struct CodeText {
  std::uint16_t code;
  const char* text;
};

// One row per distinct description, plus codes that share one and the ranges.
const CodeText kErrorTexts[] = {
    {1, "Invalid DOS function code"}, {2, "File not found"}, {3, "Path not found"}, {4, "Too many open files"},
    {5, "File access denied"}, {6, "Invalid file handle"}, {8, "Not enough memory"},
    {9, "Memory block address invalid"}, {10, "Environment invalid"}, {11, "Format invalid"},
    {12, "Invalid file access code"}, {13, "Data invalid"}, {14, "Unknown unit"}, {15, "Invalid drive number"},
    {16, "Cannot remove current directory"}, {17, "Cannot rename across drives"}, {18, "Too many open files"},
    {19, "Disk write-protected"}, {20, "Unknown unit"}, {21, "Drive not ready"}, {22, "Unknown command"},
    {23, "CRC error in data"}, {24, "Bad drive request structure length"}, {25, "Disk seek error"},
    {26, "Unknown media type"}, {27, "Disk sector not found"}, {28, "Printer out of paper"},
    {29, "Device write fault"}, {30, "Device read fault"}, {31, "General failure"},
    {32, "File sharing violation"}, {33, "File lock violation"}, {34, "Disk change invalid"},
    {35, "File Control Block unavailable"}, {36, "File sharing buffer overflow"},
    {50, "Unsupported network request"}, {51, "Remote machine not listening"}, {52, "Duplicate name on network"},
    {53, "Network name not found"}, {54, "Network busy"}, {55, "Device no longer exists on network"},
    {56, "Net-Bios command limit exceeded"}, {57, "Error in network adapter hardware"},
    {58, "Incorrect response from network"}, {59, "Unexpected network error"}, {60, "Remote adapter incompatible"},
    {100, "Disk read error"}, {101, "Disk write error (probable cause: Disk Full)."}, {102, "File not assigned"},
    {103, "File not open"}, {104, "File not open for input"}, {105, "File not open for output"},
    {106, "Invalid numeric format"}, {150, "Disk write-protected"}, {151, "Unknown unit"},
    {152, "Drive not ready"}, {153, "Unknown command"}, {154, "CRC error in data"},
    {155, "Bad drive request structure length"}, {156, "Disk seek error"}, {157, "Unknown media type"},
    {158, "Disk sector not found"}, {159, "Printer out of paper"}, {160, "Device write fault"},
    {161, "Device read fault"}, {162, "File sharing violation"}, {200, "Division by zero error"},
    {201, "Range check error"}, {202, "Stack overflow error"}, {203, "Heap overflow error"},
    {204, "Invalid pointer operation"}, {205, "Floating point overflow"}, {206, "Floating point underflow"},
    {207, "Invalid floating point operation"}, {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"}, {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"}, {212, "Request beyond range"},
    {213, "End of file found unexpectedly"}, {214, "File already in use"}, {215, "No database in use"},
    {216, "GP Fault"}, {217, "Insufficient memory"}, {218, "Invalid pointer specified"},
    {219, "Cannot duplicate file handle"}, {220, "Invalid parameter"}, {221, "Index file not open"},
    {222, "Corrupted index file"}, {223, "Index version mismatch"}, {224, "Cyclical relationship detected"},
    {225, "Exclusive Use() required"}, {226, "BROWSE not active"}, {227, "Insufficient disk space "},
    {228, "Unbalanced Push/Pop operation "}, {229, "dBASE IV memo files not supported"},
    {230, "No dBASE memory variables loaded"}, {231, "Screen library not open"}, {239, "Missing colon in time"},
    {240, "Non-numeric character in time"}, {241, "Invalid time specified"}, {242, "Negative time specified"},
    {243, "TimeDiff result negative"}, {254, "Quarzel internal error"}, {266, "Invalid size"},
    {1003, "Invalid memo address"}, {1004, "Disk full"}, {1005, "Memo file write error"},
    {1007, "Memo file is already open"}, {1012, "Insufficient disk space to pack memo file"},
    {1017, "Cannot lock memo file"}, {1018, "Cannot unlock memo file"},
    {1019, "Invalid memo operation: database not open or no memo field in database"},
    {1100, "Not a valid operation on Linked List"}, {1101, "Virtual File Manager Unit not Linked in"},
    {1102, "Virtual File Memory Management Error"}, {1103, "Invalid Operation "}, {1200, "Record not locked"},
    {1201, "File not locked"},
    {1202, "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before running Windows"},
    {1203, "Network Error"}, {1250, "Network Error"}, {1299, "Network Error"},
    {1300, "File format not supported"},
    // The gaps between the families.
    {7, "Undefined error"}, {37, "Undefined error"}, {49, "Undefined error"}, {61, "Undefined error"},
    {99, "Undefined error"}, {107, "Undefined error"}, {149, "Undefined error"}, {163, "Undefined error"},
    {199, "Undefined error"}, {232, "Undefined error"}, {238, "Undefined error"}, {244, "Undefined error"},
    {253, "Undefined error"}, {255, "Undefined error"}, {265, "Undefined error"}, {267, "Undefined error"},
    {1002, "Undefined error"}, {1006, "Undefined error"}, {1104, "Undefined error"}, {1301, "Undefined error"},
    {65535, "Undefined error"},
};

}  // namespace

// ErrorText formats each code as "Error # n (text)". Code 0 gives an empty string rather than a
// formatted "Undefined error". Streaming the code names the row that failed.
TEST_F(EngineErrors, EveryCodeHasItsText) {
  EXPECT_EQ(ErrorText(0), "");
  for (const auto& row : kErrorTexts) {
    EXPECT_EQ(ErrorText(row.code), "Error # " + std::to_string(row.code) + " (" + row.text + ")") << row.code;
  }
}

// With checking off, SetError stores the code and a pending message. The first ErrorMessage call
// returns the formatted text joined to the detail with CR LF.
TEST_F(EngineErrors, MessageIsFetchedOnceWhileTheCodeStays) {
  // Code 0 with checking on: nothing visible happens.
  SetError(0, "nothing");
  EXPECT_EQ(ErrorMessage(), "");

  // SetErrorCheck returns the previous setting. It is true here because EngineStart turns
  // AutoErrorCheck on, and false at the end when the setting is switched back.
  EXPECT_TRUE(SetErrorCheck(false));
  SetError(5, "Failure to open x.dbf [USE/OpenDbf]");
  EXPECT_EQ(ErrorCode, 5);
  EXPECT_EQ(ErrorMessage(), "Error # 5 (File access denied)\r\nFailure to open x.dbf [USE/OpenDbf]");
  // A second read returns empty because the message has been consumed, while ErrorCode keeps 5
  // until another error replaces it.
  EXPECT_EQ(ErrorMessage(), "");
  EXPECT_EQ(ErrorCode, 5);
  EXPECT_FALSE(SetErrorCheck(true));
}

// In raise mode the exception text carries the whole 400-character detail, without the
// 255-character cut of the message box. Afterwards the pending code and the detail are cleared,
// while ErrorCode remains.
TEST_F(EngineErrors, RaiseModeGivesTheWholeMessageAndConsumesTheDetail) {
  // SetRaiseMode also returns the previous value: false after EngineStart, and true when it is
  // restored below.
  EXPECT_FALSE(SetRaiseMode(true));
  const std::string detail(400, 'x');
  try {
    SetError(2, detail);
    // Reached only if SetError returned without throwing.
    FAIL() << "no exception";
  } catch (const EQuarzelError& e) {
    EXPECT_EQ(std::string(e.what()), "Error # 2 (File not found)\r\n" + detail);
  }
  EXPECT_EQ(ErrorCode, 2);
  EXPECT_EQ(PendingErrorCode, 0);
  EXPECT_EQ(ErrorDetail, "");
  EXPECT_TRUE(SetRaiseMode(false));
}

// A hook takes the place of the exception: with RaiseMode on, SetError(210) calls the hook, does
// not throw and leaves 210 pending. With HaltInProgress set and no hook, SetError neither throws
// nor calls anything.
TEST_F(EngineErrors, HookAndHaltInProgressTakePrecedence) {
  SetRaiseMode(true);
  int calls = 0;
  ErrorHook = [&] { ++calls; };
  ErrorCode = 0;
  CheckError();  // called directly: the hook runs even for code 0
  EXPECT_NO_THROW(SetError(210, "by the hook"));
  // Two calls: one from the direct CheckError with code 0, and one from SetError.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(PendingErrorCode, 210);

  ErrorHook = nullptr;
  HaltInProgress = true;  // errors while the process ends: no box, no exception
  EXPECT_NO_THROW(SetError(103, "closing"));
  EXPECT_EQ(calls, 2);
}

// EngineMessageBox converts text and caption from the engine's single-byte text to UTF-8 before
// handing them to the dialog responder. It cuts the text to 255 engine characters and maps the
// flag bits to an icon and buttons. It returns the answer as a number, so the scripted No comes
// back as 7.
TEST_F(EngineErrors, MessageBoxGoesThroughTheDialogsInUtf8) {
  auto scripted = std::make_shared<ScriptedResponder>();
  scripted->messageAnswers = {MsgResult::No};
  ScopedDialogResponder scope(scripted);
  const std::string longText = "Caf\xE9 " + std::string(300, 'a');
  EXPECT_EQ(EngineMessageBox(longText, "Fr\xE4ge", mbYesNo | mbIconQuestion), 7);
  ASSERT_EQ(scripted->messages.size(), 1u);
  const auto& box = scripted->messages[0];
  EXPECT_EQ(box.caption, "Fr\xC3\xA4ge");
  EXPECT_EQ(box.text.substr(0, 6), "Caf\xC3\xA9 ");
  EXPECT_EQ(box.text.size(), 256u);  // 255 engine characters, one of them two bytes in UTF-8
  EXPECT_EQ(box.icon, MsgIcon::Question);
  EXPECT_EQ(box.buttons, MsgButtons::YesNo);
}

namespace {

// Records the box like the scripted responder and tells the parent of a death
// test what it saw, through stderr.
class ReportingResponder : public ScriptedResponder {
 public:
  // Writes the caption, the icon number, the text length and the first 29 bytes to stderr on one
  // line, for the death test's pattern to match. The 29 bytes are enough for "Error # 512
  // (Undefined error)". It then answers like the base class.
  MsgResult MessageBox(const MessageBoxRequest& req) override {
    std::cerr << "BOX[" << req.caption << "] icon=" << static_cast<int>(req.icon) << " length=" << req.text.size()
              << " starts=" << req.text.substr(0, 29) << std::endl;
    return ScriptedResponder::MessageBox(req);
  }
};

}  // namespace

// A plain SetError, with no raise mode or hook, shows a "Program halted." box with the formatted
// message cut to 255 characters, and then ends the process. The child also writes text that
// matches "error code 512" after the box line.
TEST_F(EngineErrors, HaltShowsTheBoxAndExitsWithTheCodesLowByte) {
  // The threadsafe style re-executes the test binary for the child, so the fixture's SetUp runs
  // again there before the statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetDialogResponder(std::make_shared<ReportingResponder>());
        SetError(512, std::string(400, 'd'));
      },
      ::testing::ExitedWithCode(1),  // 512 & 0xFF is 0, which would read as success
      "BOX\\[Program halted\\.\\] icon=1 length=255 starts=Error # 512 \\(Undefined error\\)"
      ".*error code 512");
}

// EngineStart picks DateFormat and DecimalChar from the regional language and the two country
// flags. English gives picture 0 in the United States and 2 elsewhere. French gives 4 with a
// comma, or 7 with a point in Canada. A language with no entry of its own falls back to 0 and a
// point.
TEST_F(EngineSettings, StartDerivesDatePictureAndDecimalFromTheLanguage) {
  struct Row {
    Language language;
    bool unitedStates, canada;
    int dateFormat;
    char decimal;
  };
  const Row rows[] = {
      {Language::English, true, false, 0, '.'}, {Language::English, false, false, 2, '.'},
      {Language::German, false, false, 5, ','}, {Language::Spanish, false, false, 6, ','},
      {Language::French, false, false, 4, ','}, {Language::French, false, true, 7, '.'},
      {Language::Italian, false, false, 3, ','}, {Language::Russian, false, false, 8, '.'},
      {Language::Other, false, false, 0, '.'},
  };
  for (const auto& row : rows) {
    Regional().language = row.language;
    Regional().unitedStates = row.unitedStates;
    Regional().canada = row.canada;
    // The Regional fields are written first and the engine is restarted, so that EngineStart
    // derives the values again from this row.
    EngineStart();
    EXPECT_EQ(DateFormat, row.dateFormat) << static_cast<int>(row.language);
    EXPECT_EQ(DecimalChar, row.decimal) << static_cast<int>(row.language);
  }
}

// Each global is first set to a non-default value, so each expectation shows that EngineStart
// reset it. The year base becomes the clock's year minus 70, so 2026 gives 1956. The file mode
// becomes 18, the override 0xFFFF and the work area 1, and the index and parser hooks are cleared.
TEST_F(EngineSettings, StartResetsSettingsHooksAndYearBase) {
  SetClock(std::make_shared<FixedClock>(LocalDateTime{2026, 3, 14}));
  PlatformFileMode = 0x40;
  FileModeOverride = 0;
  CurrentArea = 7;
  IndexLinked = true;
  IndexHooks.HasIndex = [] { return true; };
  bool found = false;
  // FoundFlag points at a local; resetting it to nullptr leaves no pointer to a dead variable
  // after the test.
  IndexHooks.FoundFlag = &found;
  ParserHooks.EvaluateExpr = [](TExprHandle&) -> const void* { return nullptr; };

  EngineStart();
  EXPECT_EQ(YearBase, 1956);
  EXPECT_EQ(PlatformFileMode, 18);
  EXPECT_EQ(FileModeOverride, 0xFFFF);
  EXPECT_EQ(CurrentArea, 1);
  EXPECT_FALSE(IndexLinked);
  EXPECT_FALSE(IndexHooks.HasIndex);
  EXPECT_EQ(IndexHooks.FoundFlag, nullptr);
  EXPECT_FALSE(ParserHooks.EvaluateExpr);
  EXPECT_FALSE(RecCountRepair);
  EXPECT_FALSE(AnsiTables);
  EXPECT_TRUE(AutoErrorCheck);
  EXPECT_FALSE(RaiseMode);
}

// EngineGetMem allocates into the reference, and EngineFreeMem frees the block and sets the
// pointer to null. A second free therefore sees null and reports error 9 with the FreeMem()
// detail. Raise mode turns that report into an exception whose text can be checked.
TEST_F(EngineSettings, FreeingANullBlockIsAnError) {
  void* p = nullptr;
  EngineGetMem(p, 100);
  ASSERT_NE(p, nullptr);
  EngineFreeMem(p, 100);
  EXPECT_EQ(p, nullptr);

  SetRaiseMode(true);
  try {
    EngineFreeMem(p, 100);
    FAIL() << "no exception";
  } catch (const EQuarzelError& e) {
    EXPECT_EQ(std::string(e.what()), "Error # 9 (Memory block address invalid)\r\nAttempt to free NIL pointer [FreeMem()]");
  }
}

// RTrimStr, LTrimStr and AllTrim treat every byte below 33 as blank, including control bytes 1 and
// 31. An all-blank or empty input gives an empty result.
TEST(TextHelpers, TrimmingTakesEveryCharacterBelow33) {
  struct Row {
    const char *in, *r, *l, *all;
  };
  const Row rows[] = {
      {"  ab c \t\r\n", "  ab c", "ab c \t\r\n", "ab c"},
      {" \t \x01\x1F", "", "", ""},
      {"", "", "", ""},
      {"x", "x", "x", "x"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // no-break space is 160, not blank
  };
  for (const auto& row : rows) {
    EXPECT_EQ(RTrimStr(row.in), row.r) << row.in;
    EXPECT_EQ(LTrimStr(row.in), row.l) << row.in;
    EXPECT_EQ(AllTrim(row.in), row.all) << row.in;
  }
}

// Case mapping covers letters above 127 as well as ASCII. StartsWithLetter accepts such a letter,
// but rejects a leading digit, an underscore and an empty text.
TEST(TextHelpers, CaseAndLettersFollowWindows1252) {
  EXPECT_EQ(UpperStr("caf\xE9 \xFF\x9A 1a"), "CAF\xC9 \x9F\x8A 1A");
  EXPECT_EQ(UpperChar('\xE4'), '\xC4');
  EXPECT_EQ(LowerChar('\xC4'), '\xE4');
  EXPECT_EQ(LowerChar('Z'), 'z');
  EXPECT_EQ(UpperChar('\xDF'), '\xDF');  // sharp s has no single upper-case letter
  EXPECT_TRUE(StartsWithLetter("\xE9t\xE9"));
  EXPECT_TRUE(StartsWithLetter("x1"));
  EXPECT_FALSE(StartsWithLetter("1x"));
  EXPECT_FALSE(StartsWithLetter("_x"));
  EXPECT_FALSE(StartsWithLetter(""));
}

// ToOem and ToAnsi are exact inverses over all 256 byte values, checked in both directions, so a
// round trip keeps every byte.
TEST(TextHelpers, OemConversionIsABijection) {
  EXPECT_EQ(ToOem("Caf\xE9 12"), "Caf\x82 12");
  EXPECT_EQ(ToAnsi("Caf\x82 12"), "Caf\xE9 12");
  std::string all;
  // All 256 bytes, including 0, go into one std::string, which keeps embedded zeros because it
  // stores its length.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ToAnsi(ToOem(all)), all);
  EXPECT_EQ(ToOem(ToAnsi(all)), all);
}

// SplitPath keeps the trailing separator on the folder and the dot on the extension. Only a dot
// after the last separator starts an extension, so "dir.d/file" has none and "a.b.c" has ".c".
// Slash and backslash both separate folders, and trailing spaces stay part of the name. DefaultExt
// adds an extension only when there is none, and even a bare dot counts as one.
TEST(PathHelpers, SplitAndExtensions) {
  struct Row {
    const char *path, *folder, *base, *ext, *withDefault, *changed, *stripped, *nameExt;
  };
  const Row rows[] = {
      {"/data/people", "/data/", "people", "", "/data/people.DBF", "/data/people.NDX", "/data/people", "people"},
      {"/data/people.txt", "/data/", "people", ".txt", "/data/people.txt", "/data/people.NDX", "/data/people",
       "people.txt"},
      {"people.", "", "people", ".", "people.", "people.NDX", "people", "people."},
      {"people  ", "", "people  ", "", "people.DBF", "people  .NDX", "people  ", "people  "},
      {"dir.d/file", "dir.d/", "file", "", "dir.d/file.DBF", "dir.d/file.NDX", "dir.d/file", "file"},
      {"a.b.c", "", "a.b", ".c", "a.b.c", "a.b.NDX", "a.b", "a.b.c"},
      {"C:\\DATA\\PEOPLE", "C:\\DATA\\", "PEOPLE", "", "C:\\DATA\\PEOPLE.DBF", "C:\\DATA\\PEOPLE.NDX",
       "C:\\DATA\\PEOPLE", "PEOPLE"},
      {"/tmp/", "/tmp/", "", "", "/tmp/.DBF", "/tmp/.NDX", "/tmp/", ""},
  };
  for (const auto& row : rows) {
    const SplitPathResult parts = SplitPath(row.path);
    EXPECT_EQ(parts.folder, row.folder) << row.path;
    EXPECT_EQ(parts.baseName, row.base) << row.path;
    EXPECT_EQ(parts.ext, row.ext) << row.path;
    EXPECT_EQ(DefaultExt(row.path, "DBF"), row.withDefault) << row.path;
    EXPECT_EQ(ChangeExt(row.path, "NDX"), row.changed) << row.path;
    EXPECT_EQ(StripExt(row.path), row.stripped) << row.path;
    EXPECT_EQ(FileNameAndExt(row.path), row.nameExt) << row.path;
  }
  // A long name is never cut where it names a file; only the stored table name is.
  const std::string longBase(80, 'n');
  EXPECT_EQ(DefaultExt("/d/" + longBase, "dbf"), "/d/" + longBase + ".dbf");
  // FileBaseName drops the folder and the extension and then keeps only the first 64 characters.
  EXPECT_EQ(FileBaseName("/d/" + longBase + ".dbf"), longBase.substr(0, 64));
  EXPECT_EQ(FileBaseName("/d/roads.dbf"), "roads");
}

// FullPath joins a relative path to the working directory and folds ".", ".." and doubled slashes.
// The last check shows that the process's working directory is left as it was.
TEST(PathHelpers, FullPathResolvesAgainstTheCurrentFolderWithoutChangingIt) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(FullPath("x.dbf"), cwd + "/x.dbf");
  EXPECT_EQ(FullPath("./a/../b/x.dbf"), cwd + "/b/x.dbf");
  EXPECT_EQ(FullPath("/x/./y/../z.dbf"), "/x/z.dbf");
  EXPECT_EQ(FullPath("//x//y"), "/x/y");
  EXPECT_EQ(std::filesystem::current_path().string(), cwd);
}
