// Two programs saving one shapefile at the same moment: one edits a name,
// the other deletes a shape, and both are released together at the save.
// Every round ends with one whole save on the disk (or the old set), never
// a mix of the two; a program that says it saved has its save there, a
// program that was refused has not, and its words name the user's file and
// the reason, never a temporary's name or a bare code. GDAL and dbfread
// judge each round's files against the two saves made alone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Dialogs.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "FileSetWrite.h"
#include "GisLayerSHP.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "common/KeptShapefiles.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;

namespace {

// The two programs' edits.
void EditName(TGIS_LayerSHP& layer) { layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant("Saved by A")); }
void DeleteSecond(TGIS_LayerSHP& layer) { layer.DeleteShape(2); }

using TEdit = void (*)(TGIS_LayerSHP&);

// One program: opens the set, makes its edit, says it is ready, waits for
// the go (the pipe's end closing), saves, and tells what it would tell the
// user: "saved" or the refusal's words. others: the pipe ends it does not
// use, closed so that the go and the other's words reach their readers.
pid_t StartProgram(const std::string& shp, TEdit edit, int ready, int go, int told, const std::vector<int>& others) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const int fd : others) ::close(fd);
  ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
  std::string said;
  try {
    auto layer = OpenLayer(shp);
    edit(*layer);
    const char byte = 'r';
    if (::write(ready, &byte, 1) != 1) ::_exit(2);
    char got = 0;
    while (::read(go, &got, 1) < 0 && errno == EINTR) {
    }
    try {
      layer->SaveData();
      said = "saved";
    } catch (const std::exception& e) {
      said = std::string("refused: ") + e.what();
    }
  } catch (const std::exception& e) {
    said = std::string("failed before the save: ") + e.what();
  }
  const char* p = said.data();
  for (std::size_t left = said.size(); left > 0;) {
    const ssize_t n = ::write(told, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::_exit(0);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

struct TRound {
  std::string kept;     // the set as the round left it
  std::string saidA, saidB;
  std::vector<std::string> leftovers;
};

// What GDAL (every feature with its values and the size of its shape) and
// dbfread (every row) read of each kept set, by the name it was kept under.
std::map<std::string, std::string> Views(const orvane_test::KeptShapefiles& kept, const std::string& folder,
                                         const std::vector<std::string>& names, const std::string& script) {
  std::map<std::string, std::string> views;
  const std::map<std::string, std::string> listings = kept.Listings("-ro -al -geom=SUMMARY");
  for (const std::string& name : names) {
    const auto listing = listings.find(name);
    std::string& view = views[name];
    if (listing == listings.end()) {
      view = "ogr unread;";
      continue;
    }
    const shpo::OgrLayer l = shpo::ParseOgrinfo(listing->second);
    view = "ogr " + std::to_string(l.Features.size()) + ";";
    // The feature lines as GDAL printed them, past the layer's header and
    // without the layer's name.
    std::string features = listing->second;
    features.erase(0, std::min(features.size(), features.find("OGRFeature(")));
    const std::string named = "OGRFeature(" + name + ")";
    for (std::size_t at; (at = features.find(named)) != std::string::npos;) features.replace(at, named.size(), "F");
    // The last layer's listing runs to the end of the output.
    while (!features.empty() && std::isspace(static_cast<unsigned char>(features.back())) != 0) features.pop_back();
    view += features;
  }
  std::vector<std::string> dbfs;
  for (const std::string& name : names) dbfs.push_back(folder + "/" + name + ".dbf");
  const std::vector<shpo::DbfreadTable> tables = shpo::DbfreadEach(script, dbfs);
  for (std::size_t i = 0; i < names.size() && i < tables.size(); ++i) {
    std::string& view = views[names[i]];
    view += "|dbf " + std::to_string(tables[i].Rows.size());
    for (const auto& row : tables[i].Rows)
      for (const std::string& cell : row) view += "," + cell;
  }
  return views;
}

// Where two views part, for the failure's message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 200 ? at - 200 : 0;
  return "read: ..." + a.substr(from, 400) + "\nexpected: ..." + b.substr(from, 400);
}

std::vector<std::string> Leftovers(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.find("~tmp") != std::string::npos || name.find("~set") != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace

TEST(LayerSHPTwoSaves, TwoProgramsSavingAtOnceLeaveOneWholeSaveAndSayWhatHappened) {
  if (!std::filesystem::exists(shpo::kOgrinfo) || !shpo::HaveDbfread())
    GTEST_SKIP() << "GDAL's ogrinfo or python3 dbfread is not installed";
  TempDir scripts("shp_two_saves");
  const std::string script = scripts.Write("dbfread_rows.py", shpo::kDbfreadScript);
  TempDir keptDir("shp_two_saves_kept");
  orvane_test::KeptShapefiles kept(keptDir.path());
  std::vector<std::string> names;
  const auto keep = [&](const std::string& shp) {
    names.push_back(kept.Keep(shp));
    return names.back();
  };

  // The old set, and each program's save made alone.
  std::string oldSet, savedA, savedB;
  {
    TempDir dir("shp_two_saves");
    oldSet = keep(CopySet(dir, "sids", "t"));
  }
  for (const auto& [edit, name] : {std::pair<TEdit, std::string*>{&EditName, &savedA}, {&DeleteSecond, &savedB}}) {
    TempDir dir("shp_two_saves");
    auto layer = OpenLayer(CopySet(dir, "sids", "t"));
    edit(*layer);
    layer->SaveData();
    layer.reset();
    *name = keep(dir / "t.shp");
  }

  constexpr int kRounds = 40;
  std::vector<TRound> rounds;
  for (int r = 0; r < kRounds; ++r) {
    TempDir dir("shp_two_saves");
    const std::string shp = CopySet(dir, "sids", "t");
    int ready[2], go[2], toldA[2], toldB[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(toldA), 0);
    ASSERT_EQ(::pipe(toldB), 0);
    const pid_t a =
        StartProgram(shp, &EditName, ready[1], go[0], toldA[1], {ready[0], go[1], toldA[0], toldB[0], toldB[1]});
    const pid_t b =
        StartProgram(shp, &DeleteSecond, ready[1], go[0], toldB[1], {ready[0], go[1], toldA[0], toldA[1], toldB[0]});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (int fd : {ready[1], go[0], toldA[1], toldB[1]}) ::close(fd);
    // Both have read the set and made their edit: both go at once.
    char byte = 0;
    int readyCount = 0;
    for (; readyCount < 2 && ::read(ready[0], &byte, 1) == 1; ++readyCount) {
    }
    ::close(go[1]);
    TRound round;
    round.saidA = ReadAll(toldA[0]);
    round.saidB = ReadAll(toldB[0]);
    for (int fd : {ready[0], toldA[0], toldB[0]}) ::close(fd);
    int status = 0;
    ::waitpid(a, &status, 0);
    ::waitpid(b, &status, 0);
    ASSERT_EQ(readyCount, 2) << round.saidA << " / " << round.saidB;
    round.leftovers = Leftovers(dir);
    round.kept = keep(shp);
    rounds.push_back(round);
  }

  const std::map<std::string, std::string> views = Views(kept, keptDir.path().string(), names, script);
  ASSERT_NE(views.at(oldSet), views.at(savedA));
  ASSERT_NE(views.at(oldSet), views.at(savedB));
  ASSERT_NE(views.at(savedA), views.at(savedB));
  int wrong = 0;
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    const TRound& round = rounds[r];
    const std::string& view = views.at(round.kept);
    const bool isOld = view == views.at(oldSet);
    const bool isA = view == views.at(savedA);
    const bool isB = view == views.at(savedB);
    const bool aSaved = round.saidA == "saved";
    const bool bSaved = round.saidB == "saved";
    const std::string where = "round " + std::to_string(r) + ": A said \"" + round.saidA + "\", B said \"" +
                              round.saidB + "\"; the files are " +
                              (isOld ? "the old set" : isA ? "A's save" : isB ? "B's save" : "neither set");
    const bool right = (isOld || isA || isB) && aSaved == isA && bSaved == isB && round.leftovers.empty();
    if (!right) ++wrong;
    EXPECT_TRUE(isOld || isA || isB) << where << "\n" << FirstDifference(view, views.at(aSaved ? savedA : savedB));
    EXPECT_EQ(aSaved, isA) << where;
    EXPECT_EQ(bSaved, isB) << where;
    EXPECT_EQ(round.leftovers, std::vector<std::string>{}) << where;
    for (const std::string& said : {round.saidA, round.saidB}) {
      if (said == "saved") continue;
      EXPECT_EQ(said.rfind("refused: ", 0), 0u) << where;
      bool namesFile = false;
      for (const char* file : {"/t.shp\"", "/t.shx\"", "/t.dbf\"", "/t.cpg\""})
        namesFile = namesFile || said.find(file) != std::string::npos;
      EXPECT_TRUE(namesFile) << where;
      EXPECT_EQ(said.find("~tmp"), std::string::npos) << where;
      EXPECT_EQ(said.find("(code"), std::string::npos) << where;
      EXPECT_TRUE(said.find("changed by another program") != std::string::npos ||
                  said.find("another program is saving this layer") != std::string::npos)
          << where;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << rounds.size() << " rounds";
}

namespace {

// A viewer whose busy poll runs a step on its n-th call.
class StepViewer : public orvane_test::TestViewer {
 public:
  int StepAt = 0;
  std::function<void()> Step;
  void BusyShake(void* sender, std::int64_t position, std::int64_t end, bool& abort) override {
    TestViewer::BusyShake(sender, position, end, abort);
    if (BusyShakeCount == StepAt && Step) Step();
  }
};

}  // namespace

// While another program's save holds the files, a save waits, shown as its
// progress: the user may stop it there (nothing written, the edits kept),
// and once the other save is done it goes on.
TEST(LayerSHPTwoSaves, ASaveWaitsForAnotherProgramsSaveShowingTheWait) {
  TempDir dir("shp_two_saves");
  const std::string shp = CopySet(dir, "sids", "t");
  StepViewer viewer;
  auto layer = OpenLayer(shp, &viewer);
  EditName(*layer);
  const std::string before = ReadFile(dir / "t.dbf");
  // The other program's hold on the files, as its save takes it.
  auto other = std::make_unique<TFileSetWriteLock>(shp);
  ASSERT_EQ(other->Try(), TFileSetWriteLock::TTry::Held);

  viewer.Abort = true;
  EXPECT_THROW(layer->SaveData(), EGIS_SaveStopped);
  EXPECT_GE(viewer.BusyShakeCount, 1);
  EXPECT_EQ(viewer.LastBusyPosition, 0);
  EXPECT_EQ(ReadFile(dir / "t.dbf"), before);
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
  EXPECT_TRUE(layer->IsModified);

  viewer.Abort = false;
  viewer.BusyShakeCount = 0;
  viewer.StepAt = 3;
  viewer.Step = [&] { other.reset(); };
  layer->SaveData();
  EXPECT_EQ(other, nullptr) << "the save did not wait";
  EXPECT_FALSE(layer->IsModified);
  if (!shpo::HaveDbfread()) GTEST_SKIP() << "python3 dbfread is not installed";
  TempDir scripts("shp_two_saves");
  const shpo::DbfreadTable table = shpo::Dbfread(scripts.Write("rows.py", shpo::kDbfreadScript), dir / "t.dbf");
  ASSERT_EQ(table.Rows.size(), 100u);
  const auto name = std::find(table.Names.begin(), table.Names.end(), "NAME") - table.Names.begin();
  // dbfread's text, as the script prints it: "S" and its bytes in hex.
  EXPECT_EQ(table.Rows[0][static_cast<std::size_t>(name)], "S" + std::string("53617665642062792041"));
}

namespace {

// A responder that, at each message box, looks whether another program
// could take the layer's files for its save right then.
class LockLookingResponder : public ScriptedResponder {
 public:
  explicit LockLookingResponder(std::string shp) : shp_(std::move(shp)) {}
  MsgResult MessageBox(const MessageBoxRequest& req) override {
    TFileSetWriteLock other(shp_);
    Seen.push_back(other.Try());
    return ScriptedResponder::MessageBox(req);
  }
  std::vector<TFileSetWriteLock::TTry> Seen;

 private:
  std::string shp_;
};

}  // namespace

// An open that finds what an interrupted save left tells the user so once
// the files are settled and let go: no other program's open or save waits
// while the message is read.
TEST(LayerSHPTwoSaves, NoProgramWaitsWhileTheUserReadsOfAnInterruptedSave) {
  TempDir dir("shp_two_saves");
  const std::string shp = CopySet(dir, "sids", "t");
  // A save stopped before its journal: one of its new files, which no live
  // program holds.
  dir.Write("t.dbf~tmp.0123456789abcdef", "unfinished");
  auto responder = std::make_shared<LockLookingResponder>(shp);
  ScopedDialogResponder scoped(responder);
  auto layer = OpenLayer(shp);
  ASSERT_EQ(responder->messages.size(), 1u);
  EXPECT_NE(responder->messages[0].text.find("interrupted save"), std::string::npos) << responder->messages[0].text;
  EXPECT_EQ(responder->Seen, std::vector<TFileSetWriteLock::TTry>{TFileSetWriteLock::TTry::Held});
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

// Esc during Build's wait for another program's save is told as a stop, as
// a save's is, never as a wait that ran out.
TEST(LayerSHPTwoSaves, EscDuringBuildsWaitIsToldAsAStop) {
  TempDir dir("shp_two_saves");
  const std::string shp = CopySet(dir, "sids", "t");
  const std::string before = ReadFile(dir / "t.shp");
  TFileSetWriteLock other(shp);
  ASSERT_EQ(other.Try(), TFileSetWriteLock::TTry::Held);
  orvane_test::TestViewer viewer;
  viewer.Abort = true;
  TGIS_LayerSHP layer;
  viewer.AddLayer(&layer);
  try {
    layer.BuildReplacing(shp, GisEmptyExtent(), gisShapeTypePoint);
    ADD_FAILURE() << "built";
  } catch (const std::exception& e) {
    const std::string said = e.what();
    EXPECT_NE(said.find("was stopped"), std::string::npos) << said;
    EXPECT_EQ(said.find("10 seconds"), std::string::npos) << said;
  }
  EXPECT_EQ(ReadFile(dir / "t.shp"), before);
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

namespace {

// Pauses another program's replacement at the rename of one of its files
// (the others placed already), on that program's thread only, until told
// to go on.
struct TPausedReplacement {
  std::string at;
  std::thread::id thread;
  std::atomic<bool> paused{false};
  std::atomic<bool> goOn{false};
};
TPausedReplacement gPause;

int PauseAtRename(TFileChange change, const std::string& path) {
  if (change == TFileChange::Rename && path == gPause.at && std::this_thread::get_id() == gPause.thread) {
    gPause.paused = true;
    while (!gPause.goOn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

}  // namespace

// An open that stops waiting for another program's save (Esc, or past the
// wait) while that program puts its files in place reads its set whole
// once the files are all of one set: never the new main file with the old
// table.
TEST(LayerSHPTwoSaves, AnOpenBesideAnotherProgramsReplacementReadsOneWholeSet) {
  ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
  TempDir dir("shp_two_saves");
  // The other program's save: the first county deleted, the second renamed.
  TempDir saved("shp_two_saves");
  {
    auto edited = OpenLayer(CopySet(saved, "sids", "t"));
    edited->DeleteShape(1);
    edited->GetShape(2)->MakeEditable()->SetField("NAME", Variant("Saved by B"));
    edited->SaveData();
  }
  const std::string shp = CopySet(dir, "sids", "t");
  gPause.at = dir / "t.dbf";
  gPause.paused = false;
  gPause.goOn = false;
  const TFileChangeHook before = SetFileChangeHook(&PauseAtRename);
  std::string otherFailed;
  std::thread otherProgram([&] {
    gPause.thread = std::this_thread::get_id();
    try {
      TFileSetWrite write(shp);
      if (write.Hold() != TFileSetWrite::THold::Held) throw std::runtime_error("not held");
      for (const char* ext : {".shp", ".shx", ".dbf"}) {
        const std::string target = dir / (std::string("t") + ext);
        // A live save's new file: its new main file holds the set once in place.
        TNewFile made = write.NewFile(target);
        const std::string bytes = orvane_test::ReadFileBytes(saved / (std::string("t") + ext));
        if (::write(made.Handle(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
          throw std::runtime_error("cannot write");
        write.Place(made.Path(), target);
      }
      write.Commit();
    } catch (const std::exception& e) {
      otherFailed = e.what();
    }
  });
  while (!gPause.paused && otherFailed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The open gives up its wait at once, as on Esc; the other program goes
  // on a moment later.
  std::thread goOn([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gPause.goOn = true;
  });
  orvane_test::TestViewer viewer;
  viewer.Abort = true;
  // What the layer reads, read as soon as it is open.
  std::string read;
  try {
    auto layer = OpenLayer(shp, &viewer);
    Variant name;
    layer->GetShape(1)->GetField("NAME", name);
    read = std::to_string(Uids(*layer).size()) + " shapes, the first named " + name.ToString();
  } catch (const std::exception& e) {
    read = std::string("failed: ") + e.what();
  }
  goOn.join();
  otherProgram.join();
  SetFileChangeHook(before);
  ASSERT_EQ(otherFailed, "");
  EXPECT_EQ(read, "99 shapes, the first named Saved by B");
}

// A file that only bears a journal's name (not one a replacement wrote)
// tells of no replacement under way: the layer opens.
TEST(LayerSHPTwoSaves, AFileNamedLikeAJournalButNoneDoesNotHoldTheOpen) {
  ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
  TempDir dir("shp_two_saves");
  const std::string shp = CopySet(dir, "sids", "t");
  dir.Write("t.shp~set", "notes of another program\n");
  // Taken for a replacement under way, the open would wait for it and then
  // refuse: "another program is saving this layer".
  auto layer = OpenLayer(shp);
  EXPECT_EQ(Uids(*layer).size(), 100u);
  EXPECT_EQ(ReadFile(dir / "t.shp~set"), "notes of another program\n");
}
