// Opening production indexes, choosing the order, moving in key order and
// seeking keys; damaged files give the engine's error and never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FolderWalk.h"
#include "PlatformFile.h"
#include "common/PlantedLinks.h"
#include "common/TableMemberPut.h"
#include "table-engine/index/production_index_test_support.h"

namespace ndxtest {
namespace {

using IndexOpen = IndexTest;

const std::vector<Person> kPeople = {
    {"SMITH", "PARIS", 5, "03/15/1970"},   {"ADAMS", "ROME", 12.5, "01/02/1980"},
    {"JONES", "OSLO", -3, "12/31/1969"},   {"SMITHERS", "LYON", 100, "07/04/2001"},
    {"BROWN", "PARIS", 5, ""},              {"SMALL", "BERN", 0.25, "02/29/2000"},
};

void BuildPeople() {
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE"), Tag("BORN", "BORN"),
                         Tag("DNAME", "NAME", "", true)},
                        ""))
      << ErrorDetail;
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
}

TEST_F(IndexOpen, OpensWithTagOneControllingAtItsFirstRecord) {
  OpenPeople(kPeople);
  BuildPeople();
  EXPECT_EQ(CurrentOrder(), 1);
  EXPECT_EQ(GetTagName(), "NAME");
  EXPECT_EQ(RecNo(), 2);
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 5, 3, 6, 1, 4}));
  EXPECT_EQ(WalkBack(), (std::vector<std::int32_t>{2, 5, 3, 6, 1, 4}));
}

TEST_F(IndexOpen, KeyOrderOfNumericDateAndDescendingTags) {
  OpenPeople(kPeople);
  BuildPeople();
  ASSERT_TRUE(SetOrderToTag("AGE"));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{3, 6, 1, 5, 2, 4}));
  ASSERT_TRUE(SetOrderToTag("born"));
  // the blank date sorts last (1e100)
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{3, 1, 2, 6, 4, 5}));
  ASSERT_TRUE(SetOrderToTag("DNAME"));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{4, 1, 6, 3, 5, 2}));
  if (HaveXBaseIndex()) {
    EXPECT_EQ(XBaseRecords(MdxPath(), "AGE"), (std::vector<std::int32_t>{3, 6, 1, 5, 2, 4}));
    EXPECT_EQ(XBaseRecords(MdxPath(), "BORN"), (std::vector<std::int32_t>{3, 1, 2, 6, 4, 5}));
    EXPECT_EQ(XBaseRecords(MdxPath(), "DNAME"), (std::vector<std::int32_t>{4, 1, 6, 3, 5, 2}));
  }
}

TEST_F(IndexOpen, FindHitsAndMisses) {
  OpenPeople(kPeople);
  BuildPeople();
  struct Case {
    const char* tag;
    std::string key;
    bool exact;
    bool found;
    std::int32_t rec;
  } cases[] = {
      {"NAME", "SMI", false, true, 1},      // prefix: the first key beginning so
      {"NAME", "SMI", true, false, 0},      // exact: padded, no such key
      {"NAME", "SMITH", true, true, 1},
      {"NAME", "SMITHERS", false, true, 4},
      {"NAME", "ZZ", false, false, 0},
      {"NAME", "AA", false, false, 0},
      {"NAME", "B", false, true, 5},
      {"DNAME", "SMI", false, true, 4},     // descending: the highest key with the prefix
      {"DNAME", "J", false, true, 3},
      {"AGE", "5", false, true, 1},         // 5 finds the key made from 5.00
      {"AGE", "12.5", false, true, 2},
      {"AGE", "-3", false, true, 3},
      {"AGE", "6", false, false, 0},
      {"BORN", "02/29/2000", false, true, 6},
      {"BORN", " 12/31/1969 ", false, true, 3},
      {"BORN", "02/28/2000", false, false, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetOrderToTag(c.tag));
    SetExact(c.exact);
    const bool found = Find(c.key);
    EXPECT_EQ(found, c.found) << c.tag << " " << c.key;
    EXPECT_EQ(*IndexHooks.FoundFlag, c.found);
    if (c.found) {
      EXPECT_EQ(RecNo(), c.rec) << c.tag << " " << c.key;
      EXPECT_FALSE(dEOF());
    } else {
      EXPECT_TRUE(dEOF()) << c.tag << " " << c.key;
      EXPECT_EQ(RecNo(), RecCount() + 1);
    }
  }
  SetExact(false);
}

TEST_F(IndexOpen, FindSkipsDeletedRecordsWhenHidden) {
  OpenPeople(kPeople);
  BuildPeople();
  Go(1);
  DeleteRec();
  SetIgnoreDel(true);
  ASSERT_TRUE(Find("SMI"));
  EXPECT_EQ(RecNo(), 4);
  // moving on from a found record continues in key order
  Skip(1);
  EXPECT_TRUE(dEOF());
}

TEST_F(IndexOpen, NaturalOrderAndOrderErrors) {
  OpenPeople(kPeople);
  BuildPeople();
  Set_Order_To(0);
  EXPECT_EQ(CurrentOrder(), 0);
  EXPECT_TRUE(HasIndex());
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(IndexHooks.KeyTextOfControllingTag().value_or("?"), "Rec:" + std::string(9, ' ') + "7");
  EXPECT_FALSE(Find("SMITH"));
  EXPECT_EQ(ErrorCode, 254);
  Set_Order_To(5);
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_FALSE(SetOrderToTag("NAM"));  // no partial names
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_TRUE(SetOrderToTag("name "));
  EXPECT_EQ(CurrentOrder(), 1);
  CloseIndex();
  EXPECT_FALSE(Find("X"));
  EXPECT_EQ(ErrorCode, 221);
}

TEST_F(IndexOpen, MovingPastTheEndsSetsTheFlags) {
  OpenPeople(kPeople);
  BuildPeople();
  GoBottom();
  EXPECT_EQ(RecNo(), 4);
  Skip(1);
  EXPECT_TRUE(dEOF());
  Skip(-1);
  EXPECT_EQ(RecNo(), 4);
  GoTop();
  Skip(-1);
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(RecNo(), 2);
  Go(3);
  Skip(1);
  EXPECT_EQ(RecNo(), 6);  // JONES then SMALL
  Skip(-2);
  EXPECT_EQ(RecNo(), 5);
}

TEST_F(IndexOpen, KeyTextOfTags) {
  OpenPeople(kPeople);
  BuildPeople();
  Go(2);
  EXPECT_EQ(IndexHooks.KeyTextOfTag(1).value_or("?"), "ADAMS     ");
  EXPECT_EQ(IndexHooks.KeyTextOfTag(2).value_or("?"), "   12.50");
  EXPECT_EQ(IndexHooks.KeyTextOfTag(3).value_or("?"), "01/02/1980");
  EXPECT_FALSE(IndexHooks.KeyTextOfTag(9).has_value());
  EXPECT_FALSE(IndexHooks.IsAscending(4));
  EXPECT_TRUE(IndexHooks.IsAscending(1));
  EXPECT_NE(TagDescription(2).find("[tag: AGE]"), std::string::npos);
}

TEST_F(IndexOpen, EmptyTableOpensAtEnd) {
  OpenPeople({});
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  GoTop();
  EXPECT_TRUE(dEOF());
  EXPECT_FALSE(Find("A"));
}

// A key of varying length (TRIM) gets one length at build and at open: the
// field's width, the key padded with blanks. Before, the open measured the
// blank record and refused the file it had just built.
TEST_F(IndexOpen, TrimmedKeyIsBuiltAndOpened) {
  OpenPeople(kPeople);
  ASSERT_TRUE(MakeIndex({Tag("TNAME", "TRIM(NAME)+CITY"), Tag("T", "TRIM(NAME)"), Tag("L", "LTRIM(CITY)")}, ""))
      << ErrorDetail;
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  const std::vector<std::int32_t> order = Walk();
  EXPECT_EQ(order.size(), kPeople.size());
  EXPECT_EQ(order.front(), 2);  // ADAMSROME
  EXPECT_TRUE(Find("SMITHPARIS"));
  EXPECT_EQ(RecNo(), 1);
  Go(3);
  Change({"JO", "X", 1, ""});
  EXPECT_EQ(Walk().front(), 2);
  EXPECT_TRUE(Find("JOX"));
  EXPECT_EQ(RecNo(), 3);
  ASSERT_TRUE(SetOrderToTag("T"));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 5, 3, 6, 1, 4}));
  const std::string b = ReadBytes(MdxPath());
  EXPECT_EQ(Le16(b, Le32(b, 512 + 64) * 512 + 12), 10);  // the field's width
}

// Stored expressions are compiled as written: squeezing out the blanks
// turned "A .AND. B" into an unknown name, refused the index and wrote the
// damaged text back.
TEST_F(IndexOpen, ExpressionsWithBlanksBetweenWordsOpenUnchanged) {
  OpenPeople(kPeople);
  const std::string forText = "AGE > 1 .AND. .NOT. DELETED()";
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME + CITY", forText)}, "")) << ErrorDetail;
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 5, 1, 4}));
  Go(1);
  Change({"SMITH", "PARIS", 6, ""});
  CloseIndex();
  std::vector<std::string> list;
  ReadTagList(list, "");
  EXPECT_EQ(list, (std::vector<std::string>{"NAME,F,F,NAME + CITY", forText}));
  ASSERT_TRUE(SetIndexTo(""));
}

TEST_F(IndexOpen, NoTagsMakeAFileOfTheHeaderAlone) {
  OpenPeople(kPeople);
  EXPECT_TRUE(MakeIndex({}, ""));
  EXPECT_EQ(ReadBytes(MdxPath()).size(), 2048u);
  EXPECT_FALSE(SetIndexTo(""));  // shorter than a header and one tag
  EXPECT_EQ(ErrorCode, 222);
}

// With the error policy raising, a refused open leaves no half-open index,
// and a damaged tree met while moving or appending raises the engine's error.
TEST_F(IndexOpen, RaiseModeLeavesNoHalfOpenIndex) {
  OpenPeople(kPeople);
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE")}, ""));
  std::string b = ReadBytes(MdxPath());
  const std::size_t ageHeader = Le32(b, 512 + 64) * 512;
  std::string bad = b;
  bad[ageHeader + 24] = '*';
  WriteBytes(MdxPath(), bad);
  SetRaiseMode(true);
  SetErrorCheck(true);
  EXPECT_THROW(SetIndexTo(""), EQuarzelError);
  EXPECT_FALSE(HasIndex());
  bad = b;
  bad[ageHeader] = static_cast<char>(0xF0);  // the second tag's root far beyond the end
  WriteBytes(MdxPath(), bad);
  ASSERT_TRUE(SetIndexTo(""));
  const std::int32_t count = RecCount();
  EXPECT_THROW(
      {
        ClearRecord();
        Append();
      },
      EQuarzelError);
  // the first tag's key of the appended record was taken back, and so was
  // the record: the table holds nothing its index lacks
  SetErrorCheck(false);
  EXPECT_EQ(RecCount(), count);
  EXPECT_EQ(Walk().size(), static_cast<std::size_t>(count));
  SetErrorCheck(true);
  Set_Order_To(2);
  EXPECT_THROW(Find("5"), EQuarzelError);
  SetErrorCheck(false);
  SetRaiseMode(false);
}

TEST_F(IndexOpen, MissingFileAndShortFile) {
  OpenPeople(kPeople);
  EXPECT_FALSE(SetIndexTo("nothere"));
  EXPECT_EQ(ErrorCode, 2);
  WriteBytes(Path("short.MDX"), std::string(2500, '\0'));
  EXPECT_FALSE(SetIndexTo("short"));
  EXPECT_EQ(ErrorCode, 222);
  EXPECT_FALSE(HasIndex());
}

// Every number read from an .mdx is outside input: a damaged file ends in
// the engine's error, never a crash or a walk without end.
TEST_F(IndexOpen, DamagedFilesGiveTheEnginesError) {
  std::vector<Person> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({"N" + std::to_string((i * 37) % 300), "C", double(i), ""});
  OpenPeople(rows);
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE")}, ""));
  const std::string good = ReadBytes(MdxPath());
  const std::size_t tagHeader = Le32(good, 512 + 32) * 512;
  const std::size_t root = Le32(good, tagHeader) * 512;
  const std::size_t firstLeaf = Le32(good, root + 8) * 512;
  auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    bool opens;  // the damage shows only when the tree is walked
  } cases[] = {
      {"tag count 200", [](std::string& b) { b[28] = static_cast<char>(200); }, false},
      {"tag count 0", [](std::string& b) { b[28] = 0; }, false},
      {"tag header beyond the end", [&](std::string& b) { put32(b, 512 + 32, 0x7FFFFFFF); }, false},
      {"tag header inside the file header", [&](std::string& b) { put32(b, 512 + 32, 1); }, false},
      {"key length 0", [&](std::string& b) { b[tagHeader + 12] = 0; b[tagHeader + 13] = 0; }, false},
      {"key length 300", [&](std::string& b) { b[tagHeader + 12] = 44; b[tagHeader + 13] = 1; }, false},
      {"item length 2", [&](std::string& b) { b[tagHeader + 18] = 2; }, false},
      {"keys per page 9999", [&](std::string& b) { b[tagHeader + 14] = 0x0F; b[tagHeader + 15] = 0x27; }, false},
      {"key expression garbage", [&](std::string& b) { b[tagHeader + 24] = '+'; }, false},
      {"root beyond the end", [&](std::string& b) { put32(b, tagHeader, 0x00FFFFFF); }, true},
      {"root 0", [&](std::string& b) { put32(b, tagHeader, 0); }, true},
      {"root count -5", [&](std::string& b) { b[root] = static_cast<char>(0xFB); b[root + 1] = static_cast<char>(0xFF); }, true},
      {"root count 30000", [&](std::string& b) { b[root] = 0x30; b[root + 1] = 0x75; }, true},
      {"child points at the root", [&](std::string& b) { put32(b, root + 8, Le32(b, tagHeader)); }, true},
      {"leaf becomes a branch to itself",
       [&](std::string& b) { put32(b, firstLeaf + 8 + 16 * Le16(b, firstLeaf), static_cast<std::uint32_t>(firstLeaf / 512)); },
       true},
      {"all children the same leaf",
       [&](std::string& b) {
         for (int i = 0; i <= Le16(b, root); ++i) put32(b, root + 8 + 16 * static_cast<std::size_t>(i), Le32(b, root + 8));
       },
       true},
      {"record numbers beyond the table", [&](std::string& b) { put32(b, firstLeaf + 8, 999999); }, true},
      {"cut after the tag headers", [&](std::string& b) { b.resize(tagHeader + 1024); }, true},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    c.damage(bad);
    WriteBytes(MdxPath(), bad);
    const bool opened = SetIndexTo("");
    if (!c.opens) {
      EXPECT_FALSE(opened) << c.what;
      EXPECT_TRUE(ErrorCode == 222 || ErrorCode == 266) << c.what << ": " << ErrorCode << " " << ErrorDetail;
      EXPECT_FALSE(HasIndex()) << c.what;
      continue;
    }
    // walks, seeks and changes end; any error is the engine's
    std::vector<std::int32_t> seen = Walk();
    EXPECT_LE(seen.size(), 2 * rows.size()) << c.what;
    WalkBack();
    if (HasIndex()) {
      SetOrderToTag("NAME");
      Find("N1");
      GoTop();
      if (!dEOF() && RecNo() >= 1 && RecNo() <= RecCount()) Change({"ZZ", "C", 1, ""});
    }
    CloseIndex();
    ErrorCode = 0;
  }
}

// In a folder all may write, with the sticky bit, another user put at the
// name of the program user's table's index a copy of that index of its own
// (one all may write), or its link to the index moved into a folder only
// the program's user may enter. Neither is the table's: the index is not
// opened, in words naming it and whose it is (or the link not followed);
// the table goes on without an index, and a record appended changes
// neither that file nor the one the link leads to. The index of the
// table's own owner (another user's table and index) is the table's, and
// so is the program user's own link in its own folder.
TEST_F(IndexOpen, AnIndexAnotherUserPutAtTheTablesIndexNameIsNotOpened) {
  using TPut = orvane_test::TMemberPut;
  struct TCase {
    const char* what;
    TPut put;
  };
  const TCase cases[] = {
      {"another user's own index", TPut::OthersFile},
      {"another user's link to an index in a folder only the program's user may enter", TPut::OthersLink},
      {"the index of the table's owner, another user", TPut::TableOwnersFile},
      {"the program user's own link in its own folder", TPut::OwnLink},
  };
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string privateFolder = Path("private");
  std::filesystem::create_directories(privateFolder);
  ASSERT_EQ(::chmod(privateFolder.c_str(), 0700), 0);
  const std::string elsewhere = privateFolder + "/other.MDX";
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.put != TPut::OwnLink && !orvane_test::Superuser()) continue;
    const std::string sub = "shared" + std::to_string(++n);
    const std::string folder = Path(sub);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.put == TPut::OwnLink ? 0755 : 01777), 0);
    const std::string table = OpenPeople(kPeople, true, sub + "/people.dbf");
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    CloseIndex();
    const std::string index = MdxPath(sub + "/people.dbf");
    const std::string bytes = ReadBytes(index);
    ASSERT_EQ(orvane_test::PutAtTableMember(c.put, table, index, elsewhere, bytes), "put");
    const std::string written = orvane_test::TableMemberWritten(c.put, index, elsewhere);
    const std::string before = orvane_test::PlantedLinks::Fingerprint(written);

    const bool refused = c.put == TPut::OthersFile || c.put == TPut::OthersLink;
    EXPECT_EQ(SetIndexTo(""), !refused) << ErrorDetail;
    if (refused) {
      EXPECT_EQ(ErrorCode, ioAccessDenied);
      const std::string why =
          c.put == TPut::OthersFile
              ? "it belongs to \"nobody\", neither this program's user nor the owner of \"" + table + "\", in \"" +
                    folder + "\", a folder others may write, so it is not taken for one of the table's files"
              : RefusedLinkText({index, folder + "/", orvane_test::kOtherUser});
      EXPECT_NE(ErrorDetail.find("Unable to open index: " + index + ": " + why), std::string::npos) << ErrorDetail;
      ErrorCode = 0;
    }
    EXPECT_EQ(HasIndex(), !refused);
    Add({"ZED", "OSLO", 1, ""});
    CloseAllWorkAreas();
    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(written) == before, refused);
    EXPECT_EQ(orvane_test::IsLink(index), c.put == TPut::OthersLink || c.put == TPut::OwnLink);
  }
  if (!orvane_test::Superuser()) GTEST_SKIP() << "another user's files need another user, which only the superuser can become";
}

}  // namespace
}  // namespace ndxtest
