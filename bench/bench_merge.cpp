// Timed driver: the Import-Export-Merge merge of a data table of N records
// (default 1,000,000) onto a boundary table of N/10 records on a two-field
// key (state + tract), six chosen data fields, against sqlite3 doing the same
// join in the same run: both tables in their own database files, attached,
// an index on the data key, six columns added to the boundary table and one
// UPDATE ... FROM. Loading sqlite is not timed; our merge is timed whole
// (DB1's key index, the walk, the result, the backup and the replacement).
// Our merge is timed twice: called as the tests call it (MergeTables without
// progress), and as the Import-Export-Merge window runs it (its "Merge DB1 &&
// DB2" handler on a headless window, with its status line and the message
// loop). Each run times the three in turn, the order rotating from run to
// run; the report gives each one's median and the median and range of the
// runs' ratios to sqlite3.
//
//   bench_merge [records] [runs] [folder]
#include <sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <QStatusBar>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "EngineWindowsQt.h"
#include "Regional.h"
#include "tables/WorkAreas.h"
#include "SharedState.h"
#include "import-export-merge/ImportExportMergeWindow.h"
#include "import-export-merge/TableMerge.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"
#include "datasets/EngineDataset.h"
#include "datasets/TableComponent.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Padded(std::string s, std::size_t width, bool right = false) {
  if (s.size() >= width) return s.substr(0, width);
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

// Keys: state 01..50, tract 6 digits; the boundary table holds every tenth
// data key, in another order than the data.
std::string State(std::int64_t i) {
  char s[4];
  std::snprintf(s, sizeof s, "%02d", static_cast<int>(1 + i % 50));
  return s;
}
std::string Tract(std::int64_t i) {
  char t[24];
  std::snprintf(t, sizeof t, "%06lld", static_cast<long long>(i / 50));
  return t;
}

// A dBASE table written in one pass: header by the engine, records appended.
void WriteTable(const std::string& path, std::vector<TFieldRecord> fields, std::int64_t count,
                const std::function<std::string(std::int64_t)>& record) {
  TDbfFileState scratch;
  CreateDBF(scratch, path, fields);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes.pop_back();  // the end byte
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto n = static_cast<std::uint32_t>(count);
  for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<char>((n >> (8 * b)) & 0xFF);
  out << bytes;
  std::string buffer;
  for (std::int64_t i = 0; i < count; ++i) {
    buffer += ' ';
    buffer += record(i);
    if (buffer.size() > (1 << 20)) {
      out << buffer;
      buffer.clear();
    }
  }
  out << buffer << '\x1A';
}

std::string DataRecord(std::int64_t i) {
  std::string r = State(i) + Tract(i);
  for (int p = 1; p <= 5; ++p) r += Padded(std::to_string((i * 7 + p * 13) % 100000), 9, true);
  return r + Padded("Place " + std::to_string(i), 30);
}

// Boundary record k holds data key (k * 10 + 3) scattered by a stride.
std::int64_t BoundaryKey(std::int64_t k, std::int64_t boundaries) { return ((k * 7919) % boundaries) * 10 + 3; }

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite3: %s\n  %s\n", message ? message : "?", sql.c_str());
    sqlite3_free(message);
    std::exit(1);
  }
}

void LoadSqlite(const std::string& dataDb, const std::string& boundDb, std::int64_t records, std::int64_t boundaries) {
  fs::remove(dataDb);
  fs::remove(boundDb);
  sqlite3* db = nullptr;
  sqlite3_open(dataDb.c_str(), &db);
  Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  Exec(db, "CREATE TABLE data(ST TEXT, TRACT TEXT, P1 INT, P2 INT, P3 INT, P4 INT, P5 INT, PLACE TEXT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO data VALUES(?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  for (std::int64_t i = 0; i < records; ++i) {
    const std::string st = State(i), tr = Tract(i), place = "Place " + std::to_string(i);
    sqlite3_bind_text(ins, 1, st.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, tr.c_str(), -1, SQLITE_TRANSIENT);
    for (int p = 1; p <= 5; ++p) sqlite3_bind_int64(ins, 2 + p, (i * 7 + p * 13) % 100000);
    sqlite3_bind_text(ins, 8, place.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);

  sqlite3_open(boundDb.c_str(), &db);
  Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  Exec(db, "CREATE TABLE bound(ST TEXT, TRACT TEXT, NAME TEXT)");
  Exec(db, "BEGIN");
  sqlite3_prepare_v2(db, "INSERT INTO bound VALUES(?,?,?)", -1, &ins, nullptr);
  for (std::int64_t k = 0; k < boundaries; ++k) {
    const std::int64_t i = BoundaryKey(k, boundaries);
    const std::string st = State(i), tr = Tract(i), name = "Tract " + std::to_string(k);
    sqlite3_bind_text(ins, 1, st.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, tr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// Each run starts from the databases as loaded (the join adds an index and
// columns): copied afresh, not timed.
double MergeSqlite(const std::string& dataSource, const std::string& boundSource) {
  const std::string dataDb = dataSource + ".run", boundDb = boundSource + ".run";
  fs::copy_file(dataSource, dataDb, fs::copy_options::overwrite_existing);
  fs::copy_file(boundSource, boundDb, fs::copy_options::overwrite_existing);
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open(boundDb.c_str(), &db);
  Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  Exec(db, "ATTACH DATABASE '" + dataDb + "' AS d");
  Exec(db, "BEGIN");
  Exec(db, "CREATE INDEX d.data_key ON data(ST, TRACT)");
  for (const char* c : {"P1 INT", "P2 INT", "P3 INT", "P4 INT", "P5 INT", "PLACE TEXT"})
    Exec(db, std::string("ALTER TABLE bound ADD COLUMN ") + c);
  Exec(db,
       "UPDATE bound SET P1=x.P1, P2=x.P2, P3=x.P3, P4=x.P4, P5=x.P5, PLACE=x.PLACE "
       "FROM d.data AS x WHERE x.ST=bound.ST AND x.TRACT=bound.TRACT");
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// DB2 afresh from its source, without the backup of an earlier merge.
std::string FreshDb2(const fs::path& dir, const std::string& db2Source) {
  const std::string db2 = (dir / "bound.dbf").string();
  fs::copy_file(db2Source, db2, fs::copy_options::overwrite_existing);
  fs::remove(dir / "bound.bak");
  return db2;
}

double MergeOurs(const fs::path& dir, const std::string& db1, const std::string& db2Source, std::int32_t& written) {
  const std::string db2 = FreshDb2(dir, db2Source);
  TTableComponent dbf1, dbf2;
  dbf1.Name = "dbf1";
  dbf2.Name = "dbf2";
  for (TTableComponent* d : {&dbf1, &dbf2}) {
    d->Exclusive = true;
    d->ShowProgress = false;
  }
  TMergeRequest r;
  r.Db1Path = db1;
  r.Db2Path = db2;
  r.Db1Key = "ST+TRACT";
  r.Db2Key = "ST+TRACT";
  r.Db1FieldsChosen = r.Db2FieldsChosen = true;
  r.Db2Fields = {"ST", "TRACT", "NAME"};
  r.Db1Fields = {"P1", "P2", "P3", "P4", "P5", "PLACE"};
  r.WorkFolder = (dir / "").string();
  const auto start = Clock::now();
  const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
  const double s = Seconds(start);
  if (!out.Complete) std::fprintf(stderr, "merge: %s\n", out.Message.c_str());
  written = out.Records;
  dbf1.Close();
  dbf2.Close();
  return s;
}

// The merge as the window runs it: its button's handler on a window that is
// never shown, its fields chosen and its boxes filled as a user leaves them.
double MergeWindow(const fs::path& dir, const std::string& db1, const std::string& db2Source, std::int32_t& written,
                   std::string& status) {
  const std::string db2 = FreshDb2(dir, db2Source);
  WorkFolder = (dir / "").string();
  Db1FieldList = {"P1", "P2", "P3", "P4", "P5", "PLACE"};
  Db2FieldList = {"ST", "TRACT", "NAME"};
  Db1ChosenCount = static_cast<int>(Db1FieldList.size()) - 1;
  Db2ChosenCount = static_cast<int>(Db2FieldList.size()) - 1;
  Db1FieldsChosen = Db2FieldsChosen = true;
  auto responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scope(responder);
  auto form = std::make_unique<TImportExportMergeWindow>(nullptr);
  ImportExportMergeWindow = form.get();
  form->Db1PathEdit->setText(QString::fromStdString(db1));
  form->Db2PathEdit->setText(QString::fromStdString(db2));
  form->Db1MergeKeyEdit->setText("ST+TRACT");
  form->Db2MergeKeyEdit->setText("ST+TRACT");
  const auto start = Clock::now();
  form->MergeClick();
  const double s = Seconds(start);
  const std::string message = responder->messages.empty() ? std::string() : responder->messages.back().text;
  if (message != "Merge complete.") std::fprintf(stderr, "window merge: %s\n", message.c_str());
  status = form->Db2StatusBar ? form->Db2StatusBar->currentMessage().toStdString() : std::string();
  written = form->dbf2->Active() ? form->dbf2->RecCount() : 0;
  form.reset();
  ImportExportMergeWindow = nullptr;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "orvane_bench_merge";
  const std::int64_t boundaries = records / 10;
  fs::create_directories(dir);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // The engine's own windows (the index's progress) as the program shows them.
  InstallQtEngineWindows();
  ResetRegional();
  EngineStart();
  ParserStart();
  IndexStart();
  MemoStart();
  ApplyRegionalSettings();
  SetRaiseMode(true);

  const std::string db1 = (dir / "data.dbf").string();
  const std::string db2Source = (dir / "bound_source.dbf").string();
  auto t0 = Clock::now();
  WriteTable(db1,
             {{"ST", 'C', 2, 0, 0}, {"TRACT", 'C', 6, 0, 0}, {"P1", 'N', 9, 0, 0}, {"P2", 'N', 9, 0, 0},
              {"P3", 'N', 9, 0, 0}, {"P4", 'N', 9, 0, 0}, {"P5", 'N', 9, 0, 0}, {"PLACE", 'C', 30, 0, 0}},
             records, DataRecord);
  WriteTable(db2Source, {{"ST", 'C', 2, 0, 0}, {"TRACT", 'C', 6, 0, 0}, {"NAME", 'C', 20, 0, 0}}, boundaries,
             [boundaries](std::int64_t k) {
               const std::int64_t i = BoundaryKey(k, boundaries);
               return State(i) + Tract(i) + Padded("Tract " + std::to_string(k), 20);
             });
  LoadSqlite((dir / "data.sqlite").string(), (dir / "bound.sqlite").string(), records, boundaries);
  std::printf("setup (tables and sqlite databases, not timed): %.2f s\n", Seconds(t0));

  std::vector<double> ours, window, sqlite;
  std::int32_t written = 0, writtenWindow = 0;
  std::string status;
  for (int run = 0; run < runs; ++run) {
    // The three take turns at going first.
    for (int turn = 0; turn < 3; ++turn) {
      switch ((run + turn) % 3) {
        case 0: ours.push_back(MergeOurs(dir, db1, db2Source, written)); break;
        case 1: window.push_back(MergeWindow(dir, db1, db2Source, writtenWindow, status)); break;
        default: sqlite.push_back(MergeSqlite((dir / "data.sqlite").string(), (dir / "bound.sqlite").string()));
      }
    }
  }
  auto ratios = [&sqlite](const std::vector<double>& a) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size() && i < sqlite.size(); ++i) r.push_back(a[i] / std::max(sqlite[i], 1e-9));
    return r;
  };
  auto line = [&](const char* what, const std::vector<double>& a, std::int32_t n) {
    const std::vector<double> r = ratios(a);
    std::printf("  %-44s %7.3f s (%d records written)  ratio to sqlite3 %.2f [%.2f, %.2f]\n", what, Median(a), n,
                Median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
  };
  std::printf("merge of %lld data records onto %lld boundary records, 2-field key, 6 fields; %d alternating runs\n",
              static_cast<long long>(records), static_cast<long long>(boundaries), runs);
  std::printf("  (medians; ratios: median [lowest, highest] of the runs)\n");
  line("ours (MergeTables):", ours, written);
  line("ours as the window runs it (MergeClick):", window, writtenWindow);
  std::printf("  %-44s %7.3f s\n", "sqlite3 (index + UPDATE FROM join):", Median(sqlite));
  std::printf("  the window's status line at the end: \"%s\"\n", status.c_str());
  return 0;
}
