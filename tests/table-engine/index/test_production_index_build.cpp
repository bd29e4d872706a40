// Building production index files: the bytes of the header, the tag table
// and tag headers, the trees of fresh tags, and Perl's XBase::Index reading
// them back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PlatformFile.h"
#include "common/FileStops.h"
#include "common/LinksAtWorkFiles.h"
#include "common/PlantedLinks.h"
#include "index/ProductionIndex_internal.h"
#include "table-engine/index/production_index_test_support.h"

namespace ndxtest {
namespace {

std::vector<Person> Names(const std::vector<std::string>& names) {
  std::vector<Person> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    rows.push_back({names[i], "C" + std::to_string(i % 7), static_cast<double>((i * 37) % 101), ""});
  }
  return rows;
}

std::vector<std::string> ManyNames(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("N" + std::to_string((i * 7919) % 100003));
  return names;
}

// The address sanitizer reserves address space of its own: the tests that
// bound a child's address space cannot run under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space this process holds, in KB (0: unknown).
std::uint64_t AddressSpaceKB() {
  std::uint64_t vmKB = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) vmKB = std::stoull(line.substr(7));
  }
  return vmKB;
}

// Bounds this process's address space to `kb` KB.
void LimitAddressSpace(std::uint64_t kb) {
  const rlim_t limit = static_cast<rlim_t>(kb * 1024);
  const rlimit lim{limit, limit};
  ::setrlimit(RLIMIT_AS, &lim);
}

using IndexBuild = IndexTest;

TEST_F(IndexBuild, FreshHeaderBytesAndTagTableLinks) {
  OpenPeople(Names({"SMITH", "ADAMS", "JONES"}));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("CITY", "CITY"), Tag("ZIP", "STR(AGE,8,2)")}, ""))
      << ErrorDetail;
  const std::string b = ReadBytes(MdxPath());
  ASSERT_GE(b.size(), 3072u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b.substr(4, 7), std::string("people\0", 7));
  EXPECT_EQ(Le16(b, 20), 2);
  EXPECT_EQ(Le16(b, 22), 1024);
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(static_cast<std::uint8_t>(b[25]), 48);
  EXPECT_EQ(Le16(b, 26), 32);
  EXPECT_EQ(b[28], 3);
  EXPECT_EQ(b.substr(44, 3), b.substr(1, 3));  // last update = creation date
  // entry 0 anchors the name tree; NAME is the root, CITY left, ZIP right
  auto entry = [&](int i, int off) { return static_cast<int>(static_cast<std::uint8_t>(b[512 + 32 * i + off])); };
  EXPECT_EQ(entry(0, 16), 0);
  EXPECT_EQ(entry(0, 17), 1);
  EXPECT_EQ(b.substr(512 + 32 + 4, 5), std::string("NAME\0", 5));
  EXPECT_EQ(entry(1, 16), 2);
  EXPECT_EQ(entry(1, 17), 3);
  EXPECT_EQ(entry(2, 18), 1);
  EXPECT_EQ(entry(3, 18), 1);
  EXPECT_EQ(entry(1, 19), 2);
  EXPECT_EQ(entry(1, 20), 'C');
  // the tag header of NAME
  const std::size_t h = Le32(b, 512 + 32) * 512;
  EXPECT_EQ(b[h + 8], 0x10);
  EXPECT_EQ(b[h + 9], 'C');
  EXPECT_EQ(Le16(b, h + 12), 10);
  EXPECT_EQ(Le16(b, h + 14), 63);
  EXPECT_EQ(Le16(b, h + 18), 16);
  EXPECT_EQ(b.substr(h + 24, 5), std::string("NAME\0", 5));
  // the block counter names the last tag header
  EXPECT_EQ(Le32(b, 32), Le32(b, 512 + 32 * 3));
  if (HaveXBaseIndex()) {
    EXPECT_EQ(XBaseTags(MdxPath()), "CITY,NAME,ZIP");
  }
}

TEST_F(IndexBuild, RemovingATagEntryMovesTheLastIntoItsPlace) {
  OpenPeople(Names({"SMITH"}));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("CITY", "CITY"), Tag("ZIP", "AGE")}, ""));
  const std::string b = ReadBytes(MdxPath());
  ProductionIndex::TIndexFile f;
  std::memcpy(f.Header.data(), b.data(), MdxHeaderSize);
  ProductionIndex::RemoveTagEntry(f, "cit");  // no partial names
  EXPECT_EQ(f.Header[28], 3);
  ProductionIndex::RemoveTagEntry(f, "city");
  EXPECT_TRUE(f.HeaderChanged);
  EXPECT_EQ(f.Header[28], 2);
  const std::uint8_t* e1 = f.Header.data() + 512 + 32;
  const std::uint8_t* e2 = f.Header.data() + 512 + 64;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e2) + 4), "ZIP");
  EXPECT_EQ(ProductionIndex::Get32(e2), Le32(b, 512 + 96));
  EXPECT_EQ(e1[16], 0);  // NAME: nothing left, ZIP to its right
  EXPECT_EQ(e1[17], 2);
  EXPECT_EQ(e2[18], 1);
  EXPECT_EQ(f.Header[512 + 17], 1);
}

TEST_F(IndexBuild, FreshFileHeaderOdBytes) {
  // The header as od shows it, against the layout: version 2, blocks per page 2, page 1024,
  // production flag 1, 48 entries of 32 bytes.
  OpenPeople(Names({"A"}));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  const auto od = RunCommand("od -A d -t u1 -j 20 -N 9 '" + MdxPath() + "'");
  EXPECT_NE(od.output.find("0000020   2   0   0   4   1  48  32   0   1"), std::string::npos) << od.output;
}

// A new index beside a table is as private as the table: it takes the
// table's mode, owner and group, whatever the umask gives a new file. Where
// the tests run as the superuser the table is another user's ("nobody",
// 65534), and its new index stays that user's.
TEST_F(IndexBuild, ANewIndexTakesTheModeOwnerAndGroupOfTheTable) {
  struct TCase {
    const char* what;
    unsigned mode;
    bool otherUser;  // the table another user's and group's (as the superuser only)
  };
  const TCase cases[] = {
      {"a private table (0600)", 0600, false},
      {"a table its group may read (0640), another user's", 0640, true},
  };
  const bool superuser = ::geteuid() == 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = OpenPeople(Names({"SMITH", "ADAMS"}));
    const uid_t user = c.otherUser && superuser ? 65534 : ::geteuid();
    const gid_t group = c.otherUser && superuser ? 65534 : ::getegid();
    ASSERT_EQ(::chown(table.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(table.c_str(), c.mode), 0);
    ASSERT_FALSE(std::filesystem::exists(MdxPath()));
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    struct stat st {};
    ASSERT_EQ(::stat(MdxPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, group);
    CloseWorkArea();
    std::filesystem::remove(table);
    std::filesystem::remove(MdxPath());
  }
}

// A new index is made only where nothing stands, in a folder another user
// may write (as the superuser, "nobody"'s). A link at its name to a file of
// the program's user is taken away with the index the build replaces, and
// the index made in its place; a link that leads nowhere, or one put there
// right before the index is made, is refused in words, and the index is
// never made where such a link points. The linked file stays byte for byte,
// mode and owner as it was.
TEST_F(IndexBuild, ANewIndexIsMadeOnlyWhereNothingStands) {
  using orvane_test::PlantedLinks;
  struct TCase {
    const char* what;
    bool toNowhere;
    bool atTheMaking;  // put there right before the file is made, else before the build
    bool built;
  };
  const TCase cases[] = {
      {"a link to the program user's file, before the build", false, false, true},
      {"a link that leads nowhere, before the build", true, false, false},
      {"a link to the program user's file, as the index is made", false, true, false},
      {"a link that leads nowhere, as the index is made", true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("index_links");
    const PlantedLinks links(top);
    const std::string table = OpenPeople(Names({"SMITH", "ADAMS", "JONES"}), true, links.In("people.dbf"));
    const std::string mdx = links.In("people.MDX");
    const std::string target = c.toNowhere ? links.Nowhere() : links.Precious();
    bool built = false;
    if (c.atTheMaking) {
      const orvane_test::LinkPlantedAtChange link(links, "people.MDX", target);
      built = MakeIndex({Tag("NAME", "NAME")}, "");
      EXPECT_EQ(link.Planted(), 1);
    } else {
      ASSERT_TRUE(links.Plant("people.MDX", target));
      built = MakeIndex({Tag("NAME", "NAME")}, "");
    }
    EXPECT_EQ(links.Untouched(), "");
    if (c.built) {
      ASSERT_TRUE(built) << ErrorDetail;
      EXPECT_FALSE(std::filesystem::is_symlink(mdx));
      ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
      EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 3, 1}));
    } else {
      EXPECT_FALSE(built);
      EXPECT_NE(ErrorDetail.find("Cannot make index file " + mdx +
                                 ": a link stands at its name, and the index is not made where it leads"),
                std::string::npos)
          << ErrorDetail;
      EXPECT_TRUE(std::filesystem::is_symlink(mdx));
    }
    ErrorCode = 0;
    CloseWorkArea();
    EXPECT_EQ(links.Untouched(), "");
  }
}

TEST_F(IndexBuild, ItemLengthsAndKeysPerPageByKeyType) {
  OpenPeople(Names({"A", "B"}));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE"), Tag("BORN", "BORN"), Tag("ONE", "LEFT(NAME,1)")}, ""));
  const std::string b = ReadBytes(MdxPath());
  struct Case {
    int entry, keyLen, itemLen, perPage, dateFlag;
    char type;
  } cases[] = {{1, 10, 16, 63, 0, 'C'}, {2, 12, 16, 63, 0, 'N'}, {3, 8, 12, 84, 1, 'D'}, {4, 1, 8, 126, 0, 'C'}};
  for (const Case& c : cases) {
    const std::size_t h = Le32(b, 512 + 32 * c.entry) * 512;
    EXPECT_EQ(b[h + 9], c.type) << c.entry;
    EXPECT_EQ(Le16(b, h + 12), c.keyLen) << c.entry;
    EXPECT_EQ(Le16(b, h + 18), c.itemLen) << c.entry;
    EXPECT_EQ(Le16(b, h + 14), c.perPage) << c.entry;
    EXPECT_EQ(Le16(b, h + 16), c.dateFlag) << c.entry;
  }
}

TEST_F(IndexBuild, SixtyFourthKeyMakesARootOverTwoLeaves) {
  std::vector<std::string> names;
  for (int i = 0; i < 64; ++i) names.push_back("K" + std::to_string(1000 + i));
  OpenPeople(Names(names));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  const std::string b = ReadBytes(MdxPath());
  const std::size_t h = Le32(b, 512 + 32) * 512;
  const std::size_t root = Le32(b, h) * 512;
  EXPECT_EQ(Le16(b, root), 1);                       // one key
  EXPECT_EQ(b.substr(root + 12, 5), "K1062");        // the first leaf's last key
  const std::size_t first = Le32(b, root + 8) * 512;
  const std::size_t second = Le32(b, root + 8 + 16) * 512;
  EXPECT_EQ(Le16(b, first), 63);
  EXPECT_EQ(Le16(b, second), 1);
  EXPECT_EQ(Le32(b, second + 8), 64u);
  EXPECT_EQ(Le32(b, second + 8 + 16), 0u);  // a leaf
}

TEST_F(IndexBuild, SmallTableIsOneLeafRoot) {
  OpenPeople(Names({"SMITH", "ADAMS", "JONES"}));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  const std::string b = ReadBytes(MdxPath());
  const std::size_t root = Le32(b, Le32(b, 512 + 32) * 512) * 512;
  EXPECT_EQ(Le16(b, root), 3);
  EXPECT_EQ(Le32(b, root + 8), 2u);
  EXPECT_EQ(Le32(b, root + 8 + 16), 3u);
  EXPECT_EQ(Le32(b, root + 8 + 32), 1u);
  EXPECT_EQ(Le32(b, root + 8 + 48), 0u);
}

TEST_F(IndexBuild, UniqueKeepsLowestRecordAndDescendingOrdersTies) {
  std::vector<Person> rows = {{"B", "", 1, ""}, {"A", "", 2, ""}, {"B", "", 2, ""}, {"A", "", 0, ""}};
  OpenPeople(rows);
  ASSERT_TRUE(MakeIndex({Tag("U", "NAME", "", false, true), Tag("D", "AGE", "", true)}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 1}));
  ASSERT_TRUE(SetOrderToTag("D"));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 3, 1, 4}));
  const std::string b = ReadBytes(MdxPath());
  EXPECT_EQ(b[Le32(b, 512 + 32) * 512 + 8], 0x50);
  EXPECT_EQ(b[Le32(b, 512 + 64) * 512 + 8], 0x18);
  if (HaveXBaseIndex()) {
    EXPECT_EQ(XBaseRecords(MdxPath(), "U"), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(XBaseRecords(MdxPath(), "D"), (std::vector<std::int32_t>{2, 3, 1, 4}));
  }
}

TEST_F(IndexBuild, ForConditionNobodyMeetsGivesEmptyRootLeaf) {
  OpenPeople(Names({"SMITH", "ADAMS"}));
  ASSERT_TRUE(MakeIndex({Tag("NONE", "NAME", "AGE > 1000"), Tag("SOME", "NAME", "NAME = \"S\"")}, ""));
  const std::string b = ReadBytes(MdxPath());
  const std::size_t none = Le32(b, 512 + 32) * 512;
  EXPECT_EQ(b[none + 245], 1);
  EXPECT_EQ(b[none + 246], 0);
  EXPECT_EQ(b.substr(none + 762, 11), std::string("AGE > 1000\0", 11));
  EXPECT_EQ(Le16(b, Le32(b, none) * 512), 0);
  const std::size_t some = Le32(b, 512 + 64) * 512;
  EXPECT_EQ(b[some + 246], 1);
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_TRUE(Walk().empty());
  ASSERT_TRUE(SetOrderToTag("SOME"));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1}));
}

TEST_F(IndexBuild, RefusedTagsLeaveTheOthers) {
  OpenPeople(Names({"SMITH"}));
  struct Case {
    TTagDesc tag;
    std::uint16_t code;
  } cases[] = {
      {Tag("LOGIC", "AGE > 1"), 254},
      {Tag("BADFOR", "NAME", "AGE +"), 351},
      {Tag("LONG", std::string(221, 'A')), 300},
      {Tag("EMPTY", "TRIM(\"\")"), 266},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(MakeIndex({Tag("NAME", "NAME"), c.tag}, "")) << c.tag.Name;
    EXPECT_EQ(ErrorCode, c.code) << c.tag.Name << " " << ErrorDetail;
    std::vector<std::string> list;
    ReadTagList(list, "");
    ASSERT_EQ(list.size(), 2u) << c.tag.Name;
    EXPECT_EQ(list[0], "NAME,F,F,NAME");
  }
}

TEST_F(IndexBuild, FortyEighthTagIsRefusedBeforeItReachesPageData) {
  OpenPeople(Names({"SMITH", "ADAMS"}));
  std::vector<TTagDesc> tags;
  for (int i = 1; i <= 48; ++i) tags.push_back(Tag("T" + std::to_string(i), "NAME"));
  EXPECT_FALSE(MakeIndex(tags, ""));
  EXPECT_EQ(ErrorCode, 220) << ErrorDetail;
  const std::string b = ReadBytes(MdxPath());
  EXPECT_EQ(b[28], 47);
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  EXPECT_EQ(TagCount(), 47);
  ASSERT_TRUE(SetOrderToTag("T47"));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 1}));
}

TEST_F(IndexBuild, XBaseIndexReadsCharacterNumericAndDateTags) {
  if (!HaveXBaseIndex()) GTEST_SKIP() << "XBase::Index not installed";
  std::vector<Person> rows;
  for (int i = 0; i < 3000; ++i) {
    rows.push_back({"P" + std::to_string((i * 7919) % 5003), "C" + std::to_string(i % 13),
                    static_cast<double>((i * 31) % 997) - 400.25,
                    "0" + std::to_string(1 + i % 9) + "/1" + std::to_string(i % 9) + "/" + std::to_string(1900 + (i * 13) % 120)});
  }
  OpenPeople(rows);
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE"), Tag("BORN", "BORN"), Tag("CITYNAME", "CITY+NAME")},
                        ""))
      << ErrorDetail;
  ASSERT_TRUE(SetIndexTo(""));
  for (const char* tag : {"NAME", "AGE", "BORN", "CITYNAME"}) {
    ASSERT_TRUE(SetOrderToTag(tag));
    const std::vector<std::int32_t> ours = Walk();
    ASSERT_EQ(ours.size(), rows.size()) << tag;
    EXPECT_EQ(XBaseRecords(MdxPath(), tag), ours) << tag;
  }
  // the character keys come back as the table's text, in byte order
  const auto items = XBaseItems(MdxPath(), "NAME");
  ASSERT_EQ(items.size(), rows.size());
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
  EXPECT_EQ(items.front().first, std::string("P0") + std::string(8, ' '));
}

TEST_F(IndexBuild, LargeTableKeepsOrderAcrossLevels) {
  // enough keys for three levels of 63-key pages
  const std::vector<std::string> names = ManyNames(5000);
  OpenPeople(Names(names));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  std::vector<std::pair<std::string, std::int32_t>> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string k = names[i];
    k.resize(10, ' ');
    expected.emplace_back(k, static_cast<std::int32_t>(i + 1));
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::int32_t> records;
  for (const auto& e : expected) records.push_back(e.second);
  EXPECT_EQ(Walk(), records);
  EXPECT_EQ(WalkBack(), records);
  if (HaveXBaseIndex()) {
    EXPECT_EQ(XBaseItems(MdxPath(), "NAME"), expected);
  }
}

// Keys sorted in many runs merged through the temporary file give the same
// bytes as one run sorted in memory: every kind of key, descending, unique
// (duplicates across runs) and FOR tags, runs of one item and runs that end
// exactly at the last record.
TEST_F(IndexBuild, ManyRunsMergedGiveTheBytesOfOneRun) {
  std::mt19937 rng(11);
  std::vector<Person> rows;
  for (int i = 0; i < 2000; ++i) {
    const int d = 1 + static_cast<int>(rng() % 28);
    rows.push_back({"N" + std::to_string(rng() % 300), "C" + std::to_string(rng() % 40),
                    static_cast<double>(rng() % 500) / 4.0 - 20,
                    (d < 10 ? "0" : "") + std::to_string(d) + "/02/19" + std::to_string(50 + rng() % 50)});
  }
  OpenPeople(rows);
  const std::vector<TTagDesc> tags = {Tag("NAME", "NAME"),
                                      Tag("AGE", "AGE", "", true),
                                      Tag("BORN", "BORN"),
                                      Tag("CITY", "CITY+NAME", "AGE>0", false, true),
                                      Tag("UCITY", "CITY", "", true, true)};
  // the runs' file goes where temporary files go: here, to see it erased
  const char* tmp = std::getenv("TMPDIR");
  const std::string savedTmp = tmp ? tmp : "";
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
  const std::size_t saved = ProductionIndex::SetBuildRunItems(1000000);
  ASSERT_TRUE(MakeIndex(tags, "")) << ErrorDetail;
  const std::string oneRun = ReadBytes(MdxPath());
  for (const std::size_t runItems : {std::size_t{1}, std::size_t{7}, std::size_t{500}, std::size_t{1000}, std::size_t{1999}}) {
    SCOPED_TRACE("runs of " + std::to_string(runItems));
    ProductionIndex::SetBuildRunItems(runItems);
    ASSERT_TRUE(MakeIndex(tags, "")) << ErrorDetail;
    EXPECT_TRUE(ReadBytes(MdxPath()) == oneRun);
  }
  ProductionIndex::SetBuildRunItems(saved);
  if (tmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else ::unsetenv("TMPDIR");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename().string().rfind("QDP", 0), 0u) << "left behind: " << entry.path();
  }
}

// The offsets of a build hold keys far past 4 GiB: 50 million records of
// 100-byte keys end at almost 5 GB of keys, and the runs of a table that
// large lie past 4 GiB in the temporary file.
TEST(IndexBuildOffsets, OffsetsPastFourGigabytesDoNotWrap) {
  const ProductionIndex::TSortItem last{ProductionIndex::KeyStoreOffset(50'000'000 - 1, 100), 50'000'000};
  EXPECT_EQ(last.Offset, 4'999'999'900u);
  EXPECT_EQ(ProductionIndex::RunFileOffset(6000, ProductionIndex::kBuildRunItems, 104), 6000ull * 8189 * 104);
}

// A build holds a bounded amount of memory whatever the table's size: a
// million records are indexed in a child process whose address space may
// grow by no more than 24 MB (the keys alone of one tag take 10 MB).
TEST_F(IndexBuild, MillionRecordsBuildInBoundedMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves address space of its own";
  constexpr std::uint32_t kRecords = 1000000;
  const std::string table = MakeTable("million.dbf", {Fld("NAME", 'C', 10), Fld("AGE", 'N', 8, 2)});
  {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    char head[12];
    f.read(head, sizeof head);
    f.seekp(static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8));
    std::string block;
    char rec[32];
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      std::snprintf(rec, sizeof rec, " K%08u %8.2f", (i * 2654435761u) % 100000000u, (i * 37) % 1000 / 4.0);
      block.append(rec, 19);
    }
    f.write(block.data(), static_cast<std::streamsize>(block.size()));
    for (int b = 0; b < 4; ++b) head[4 + b] = static_cast<char>(kRecords >> (8 * b));
    f.seekp(0);
    f.write(head, sizeof head);
  }
  const std::uint64_t vmKB = AddressSpaceKB();
  ASSERT_GT(vmKB, 0u);
  const pid_t pid = ::fork();
  if (pid == 0) {
    LimitAddressSpace(vmKB + 24 * 1024);
    try {
      Select(1);
      Use(table + " EXCLUSIVE");
      const bool ok = ErrorCode == 0 && MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE")}, "");
      ::_exit(ok ? 0 : 1);
    } catch (...) {
      ::_exit(2);  // out of memory
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the build ran out of its address space";
  Select(1);
  Use(table + " EXCLUSIVE");
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  SetExact(true);
  EXPECT_TRUE(Find("K" + std::to_string((999999u * 2654435761u) % 100000000u)));
  EXPECT_EQ(RecNo(), 1000000);
  EXPECT_EQ(RecCount(), 1000000);
}

// A header that claims far more records than its file holds (found by
// fuzzing: 989,855,769 over three) is indexed over the records there.
TEST_F(IndexBuild, HeaderCountPastTheFileIndexesTheRecordsThere) {
  const std::string path = OpenPeople(Names({"SMITH", "ADAMS", "JONES"}));
  CloseWorkArea();
  std::string bytes = ReadBytes(path);
  const std::uint32_t claimed = 989855769;
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
  WriteBytes(path, bytes);
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Use(path + (exclusive ? " EXCLUSIVE" : ""));
    ASSERT_EQ(RecCount(), 3);
    ASSERT_TRUE(IndexOnOne("NAME", "byname")) << ErrorDetail;
    EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 3, 1}));
    CloseWorkArea();
  }
}

// Counts the writes to one file through the platform's file-change
// checkpoint, and fails the n-th of them as a full disk fails it.
struct IndexWrites {
  static inline std::string path;
  static inline int seen = 0, failAt = 0;
  static int Hook(TFileChange change, const std::string& p) {
    if (change != TFileChange::Write || p != path) return 0;
    return ++seen == failAt ? ENOSPC : 0;
  }
  explicit IndexWrites(const std::string& file, int n = 0) {
    path = file;
    seen = 0;
    failAt = n;
    SetFileChangeHook(&Hook);
  }
  ~IndexWrites() { SetFileChangeHook(nullptr); }
};

// A build whose first write (the new file's header) or last write (the
// header naming the tags built) fails reports the write's failure, as a
// failed page write does, and leaves no index file that its header does not
// describe, nor a table header naming one.
TEST_F(IndexBuild, FailedHeaderWriteIsReportedAndLeavesNoFlaggedIndex) {
  const std::string table = OpenPeople(Names({"SMITH", "ADAMS", "JONES"}));
  const std::vector<TTagDesc> tags = {Tag("NAME", "NAME"), Tag("CITY", "CITY")};
  int writes = 0;
  {
    IndexWrites count(MdxPath());
    ASSERT_TRUE(MakeIndex(tags, "")) << ErrorDetail;
    writes = IndexWrites::seen;
  }
  ASSERT_GE(writes, 3);
  struct Case {
    const char* name;
    int write;
    bool raise;
  } cases[] = {
      {"new file's header", 1, false},
      {"header naming the tags", writes, false},
      {"header naming the tags, raise mode", writes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(table + " EXCLUSIVE");
    ASSERT_TRUE(MakeIndex(tags, ""));
    SetMdxFlag(true);  // the table has its production index
    bool made = true, raised = false;
    std::string detail;
    {
      IndexWrites fail(MdxPath(), c.write);
      if (c.raise) {
        SetErrorCheck(true);
        SetRaiseMode(true);
      }
      try {
        made = MakeIndex(tags, "");
      } catch (const EQuarzelError& e) {
        raised = true;
        detail = e.what();
      }
      SetErrorCheck(false);
      SetRaiseMode(false);
    }
    EXPECT_EQ(raised, c.raise);
    EXPECT_TRUE(c.raise || !made);
    EXPECT_EQ(ErrorCode, ioWriteError) << ErrorDetail;
    if (!c.raise) detail = ErrorDetail;
    EXPECT_NE(detail.find("Error writing index file: " + MdxPath()), std::string::npos) << detail;
    EXPECT_FALSE(std::filesystem::exists(MdxPath()));
    EXPECT_FALSE(GetMdxFlag());
    CloseWorkArea();
    EXPECT_EQ(ReadBytes(table)[28], 0) << "the table's header names no production index";
  }
}

// Another program holding the index file (reading its tag list, copying it)
// keeps a shared table's build from erasing it, so the build takes the table
// exclusively for itself and fails when the file is still held. Whether the
// failure comes back as a code or raised, the table is shared again by then:
// the area holds it shared, and another program can open and read it.
TEST_F(IndexBuild, FailedBuildGivesASharedTableBackShared) {
  const std::string table = OpenPeople(Names({"SMITH", "ADAMS", "JONES"}));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
  CloseWorkArea();
  PlatformFile other;
  ASSERT_EQ(other.Open(MdxPath(), fmOpenRead | fmShareDenyNone), ioOk);
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "raise mode" : "error code");
    Select(1);
    Use(table);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    Go(2);
    bool made = true, raised = false;
    std::string detail;
    SetErrorCheck(raise);
    SetRaiseMode(raise);
    try {
      made = MakeIndex({Tag("NAME", "NAME")}, "");
    } catch (const EQuarzelError& e) {
      raised = true;
      detail = e.what();
    }
    SetErrorCheck(false);
    SetRaiseMode(false);
    EXPECT_EQ(raised, raise);
    EXPECT_TRUE(raise || !made);
    if (!raise) detail = ErrorDetail;
    EXPECT_NE(detail.find("Cannot erase " + MdxPath()), std::string::npos) << detail;
    EXPECT_FALSE(WorkAreaRecord(1)->Exclusive);
    EXPECT_EQ(RecNo(), 2);
    Select(2);
    Use(table + " alias other");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    Go(3);
    EXPECT_EQ(GetText(fName), "JONES     ");
    CloseWorkArea();
    Select(1);
    CloseWorkArea();
  }
}

TEST_F(IndexBuild, ProgressCallbackRunsTheGivenNumberOfSteps) {
  OpenPeople(Names(ManyNames(500)));
  int calls = 0;
  SetIndexBuildProgress([&] { ++calls; }, 100);
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  EXPECT_EQ(calls, 100);
}

TEST_F(IndexBuild, ReadTagListAndReindexKeepTheTags) {
  OpenPeople(Names({"SMITH", "ADAMS", "JONES"}));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "UPPER(NAME)", "", false, true), Tag("CITY", "CITY", "AGE > 10", true)}, ""));
  std::vector<std::string> list;
  ReadTagList(list, "people");
  EXPECT_EQ(list, (std::vector<std::string>{"NAME,F,T,UPPER(NAME)", "", "CITY,T,F,CITY", "AGE > 10"}));
  ASSERT_TRUE(SetIndexTo(""));
  ASSERT_TRUE(SetOrderToTag("CITY"));
  const std::vector<std::int32_t> before = Walk();
  Reindex();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(GetTagName(), "CITY");
  EXPECT_EQ(Walk(), before);
  list.clear();
  ReadTagList(list, "");
  EXPECT_EQ(list.size(), 4u);
}

TEST_F(IndexBuild, IndexOnOneOpensDummyTag) {
  OpenPeople(Names({"SMITH", "ADAMS", "JONES"}));
  ASSERT_TRUE(IndexOnOne("NAME", "byname"));
  EXPECT_EQ(GetTagName(), "DUMMY_TAG");
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 3, 1}));
  EXPECT_TRUE(work_areas_test::ReadBytes(Path("byname.MDX")).size() >= 3072);
}

// A build that spills sorted runs to a temporary file keeps no name for it
// while it works: killed at any of its file changes, it leaves no data in
// the temporary folder (at most the empty file of a kill at the removal of
// its name itself).
TEST_F(IndexBuild, KilledBuildLeavesNoRunsInTheTemporaryFolder) {
  const std::string table = OpenPeople(Names(ManyNames(300)));
  CloseWorkArea();
  const std::string temp = Path("tmp");
  std::filesystem::create_directory(temp);
  const std::size_t previousRun = ProductionIndex::SetBuildRunItems(40);
  int stops = 0;
  for (int k = 1; k < 200; ++k) {
    const auto outcome = orvane_test::FileStop::KillAt(k, Path(""), [&] {
      ::setenv("TMPDIR", temp.c_str(), 1);
      Select(1);
      Use(table + " EXCLUSIVE");
      if (ErrorCode != 0 || !MakeIndex({Tag("NAME", "NAME"), Tag("CITY", "CITY")}, "")) throw 1;
    });
    if (outcome == orvane_test::FileStop::TOutcome::Finished) break;
    ASSERT_EQ(outcome, orvane_test::FileStop::TOutcome::Stopped) << "stop " << k;
    ++stops;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
      EXPECT_EQ(entry.file_size(), 0u) << "stop " << k << ": " << entry.path();
      std::filesystem::remove(entry.path());
    }
  }
  ProductionIndex::SetBuildRunItems(previousRun);
  EXPECT_GT(stops, 10);
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// A build that runs out of memory reports it as the engine's error 217 and
// leaves no index file behind, nor a table header naming one; the table
// stays usable where it stood.
TEST_F(IndexBuild, BuildOutOfMemoryIsAnEngineErrorAndLeavesNoIndex) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves address space of its own";
  const std::string table = OpenPeople(Names(ManyNames(50)));
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
  SetMdxFlag(true);
  CloseWorkArea();
  const pid_t pid = ::fork();
  if (pid == 0) {
    Select(1);
    Use(table + " EXCLUSIVE");
    Go(7);
    const std::string name = GetText(fName);
    const std::uint64_t vmKB = AddressSpaceKB();
    // Runs far larger than the address space left: the first of the build's
    // buffers cannot be had.
    ProductionIndex::SetBuildRunItems(std::size_t{1} << 26);
    LimitAddressSpace(vmKB + 16 * 1024);
    int code = 0;
    try {
      const bool made = MakeIndex({Tag("NAME", "NAME"), Tag("CITY", "CITY")}, "");
      if (made) code = 3;
      else if (ErrorCode != 217 || ErrorDetail.find("[MakeIndex]") == std::string::npos) code = 4;
      else if (GetMdxFlag()) code = 5;
      else if (RecNo() != 7 || GetText(fName) != name) code = 6;
      CloseWorkArea();
    } catch (...) {
      code = 2;  // the memory failure passed the engine by
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2 raised, 3 built, 4 other error, 5 flag kept, 6 record moved";
  EXPECT_FALSE(std::filesystem::exists(MdxPath()));
  EXPECT_EQ(ReadBytes(table)[28], 0) << "the table's header names no production index";
}

}  // namespace
}  // namespace ndxtest
