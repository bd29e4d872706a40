// Timed driver: creates a table of N records (C, N without and with
// decimals, D, L) through the work-area API (fill the typed record, Append)
// and walks it with Skip reading every field, once on an exclusive and once
// on a shared open. In the same run the same-work peer, shapelib's C library
// libshp, creates the same table (DBFWrite*Attribute for every field) and
// walks it (DBFRead*Attribute over every field of every record); GDAL's
// ogrinfo reads our table as a process when it is installed. The runs
// alternate which side goes first; each figure is the median of the runs,
// each ratio (ours over the peer's) the median with the range of the runs'
// ratios. The shared walk has a line of its own: a shared open reads each
// record from the file, so what other programs change is seen.
//
//   bench_dbf_table [records] [runs] [folder] [row]
//
// With a row ("walk-shared" or "rewrite") the tables are made once and only
// that row of ours runs, runs times: for a profiler.
#include <shapefil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Regional.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Row {
  char name[32];
  std::int64_t population;
  double area;
  int year, month, day;
  bool flag;
};

Row MakeRow(std::int64_t i) {
  Row r{};
  std::snprintf(r.name, sizeof r.name, "Tract %lld", static_cast<long long>(i));
  r.population = 1000000000LL + i * 37;  // ten digits: the wide integer slot
  r.area = static_cast<double>(i % 100000) / 8.0;
  r.year = 1950 + static_cast<int>(i % 70);
  r.month = 1 + static_cast<int>(i % 12);
  r.day = 1 + static_cast<int>(i % 28);
  r.flag = (i % 3) == 0;
  return r;
}

void PutText(std::uint8_t* slot, std::size_t room, const char* text) {
  const std::size_t n = std::min(std::strlen(text), room);
  slot[0] = static_cast<std::uint8_t>(n);
  std::memcpy(slot + 1, text, n);
}

// Every field of the current area's typed record set to row r.
void FillTypedRecord(const Row& r) {
  char date[16];
  PutText(FieldAddress(1), 20, r.name);
  std::memcpy(FieldAddress(2), &r.population, sizeof r.population);
  std::memcpy(FieldAddress(3), &r.area, sizeof r.area);
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", r.month, r.day, r.year);
  PutText(FieldAddress(4), 10, date);
  *FieldAddress(5) = r.flag ? 1 : 0;
}

// ---------------------------------------------------------------- ours

double CreateOurs(const std::string& path, std::int64_t count, bool exclusive) {
  const auto start = Clock::now();
  std::vector<TFieldRecord> fields = {{"NAME", 'C', 20, 0, 0},
                                      {"POP", 'N', 10, 0, 0},
                                      {"AREA", 'N', 12, 3, 0},
                                      {"BORN", 'D', 8, 0, 0},
                                      {"OK", 'L', 1, 0, 0}};
  TDbfFileState scratch;
  CreateDBF(scratch, path, fields);
  Use(exclusive ? path + " EXCLUSIVE" : path);
  if (!exclusive) ALock();
  for (std::int64_t i = 1; i <= count; ++i) {
    ClearRecord();
    FillTypedRecord(MakeRow(i));
    Append();
  }
  if (!exclusive) Unlock();
  CloseWorkArea();
  if (ErrorCode != 0) std::fprintf(stderr, "create failed: %s\n", ErrorDetail.c_str());
  return Seconds(start);
}

double WalkOurs(const std::string& path, bool exclusive, std::int64_t& checksum) {
  const auto start = Clock::now();
  Use(exclusive ? path + " EXCLUSIVE" : path);
  checksum = 0;
  for (GoTop(); !dEOF(); Skip(1)) {
    const std::uint8_t* name = FieldAddress(1);
    std::int64_t pop;
    double area;
    std::memcpy(&pop, FieldAddress(2), sizeof pop);
    std::memcpy(&area, FieldAddress(3), sizeof area);
    const std::uint8_t* born = FieldAddress(4);
    checksum += name[1] + pop + static_cast<std::int64_t>(area) + born[10] + *FieldAddress(5);  // last digit of MM/DD/YYYY
  }
  CloseWorkArea();
  return Seconds(start);
}

// The same rows written again over the table made by CreateOurs.
double RewriteOurs(const std::string& path) {
  const auto start = Clock::now();
  Use(path + " EXCLUSIVE");
  std::int64_t i = 1;
  for (GoTop(); !dEOF(); Skip(1), ++i) {
    FillTypedRecord(MakeRow(i));
    Replace();
  }
  CloseWorkArea();
  if (ErrorCode != 0) std::fprintf(stderr, "rewrite failed: %s\n", ErrorDetail.c_str());
  return Seconds(start);
}

// ---------------------------------------------------------------- shapelib

void WriteShapelibRow(DBFHandle h, int n, const Row& r) {
  char date[16];
  DBFWriteStringAttribute(h, n, 0, r.name);
  DBFWriteIntegerAttribute(h, n, 1, static_cast<int>(r.population));
  DBFWriteDoubleAttribute(h, n, 2, r.area);
  std::snprintf(date, sizeof date, "%04d%02d%02d", r.year, r.month, r.day);
  DBFWriteStringAttribute(h, n, 3, date);
  DBFWriteLogicalAttribute(h, n, 4, r.flag ? 'T' : 'F');
}

double CreateShapelib(const std::string& path, std::int64_t count) {
  const auto start = Clock::now();
  DBFHandle h = DBFCreate(path.c_str());
  DBFAddField(h, "NAME", FTString, 20, 0);
  DBFAddField(h, "POP", FTInteger, 10, 0);
  DBFAddField(h, "AREA", FTDouble, 12, 3);
  DBFAddNativeFieldType(h, "BORN", 'D', 8, 0);
  DBFAddField(h, "OK", FTLogical, 1, 0);
  for (std::int64_t i = 1; i <= count; ++i) WriteShapelibRow(h, static_cast<int>(i - 1), MakeRow(i));
  DBFClose(h);
  return Seconds(start);
}

// The same rows written again over the records of the file CreateShapelib made.
double RewriteShapelib(const std::string& path) {
  const auto start = Clock::now();
  DBFHandle h = DBFOpen(path.c_str(), "rb+");
  const int count = h ? DBFGetRecordCount(h) : 0;
  for (int n = 0; n < count; ++n) WriteShapelibRow(h, n, MakeRow(n + 1));
  if (h) DBFClose(h);
  return Seconds(start);
}

double WalkShapelib(const std::string& path, std::int64_t& checksum) {
  const auto start = Clock::now();
  DBFHandle h = DBFOpen(path.c_str(), "rb");
  checksum = 0;
  const int count = h ? DBFGetRecordCount(h) : 0;
  for (int n = 0; n < count; ++n) {
    const char* name = DBFReadStringAttribute(h, n, 0);
    const std::int64_t c = static_cast<unsigned char>(name[0]);
    const std::int64_t pop = DBFReadIntegerAttribute(h, n, 1);
    const double area = DBFReadDoubleAttribute(h, n, 2);
    const char* born = DBFReadStringAttribute(h, n, 3);
    const std::int64_t b = static_cast<unsigned char>(born[3]);  // last digit of the year in YYYYMMDD
    const char* ok = DBFReadLogicalAttribute(h, n, 4);
    checksum += c + pop + static_cast<std::int64_t>(area) + b + (ok[0] == 'T');
  }
  if (h) DBFClose(h);
  return Seconds(start);
}

// ---------------------------------------------------------------- ogrinfo

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

double TimeCommand(const std::string& cmd) {
  const auto start = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double s = Seconds(start);
  return rc == 0 ? s : -1.0;
}

double Ratio(double ours, double peer) { return peer > 0 ? ours / peer : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t count = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path dir = argc > 3 ? fs::path(argv[3])
                                : fs::temp_directory_path() / ("orvane_bench_dbf_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ResetRegional();
  EngineStart();
  SetErrorCheck(false);
  CenturyOn = true;
  DateFormat = 0;  // MM/DD/YYYY

  const std::string ours = (dir / "ours.dbf").string();
  const std::string theirs = (dir / "shapelib.dbf").string();
  std::error_code ec;
  if (argc > 4) {
    const std::string row = argv[4];
    CreateOurs(ours, count, true);
    for (int run = 0; run < runs; ++run) {
      std::int64_t sum = 0;
      double s = -1;
      if (row == "walk-shared") s = WalkOurs(ours, false, sum);
      if (row == "rewrite") s = RewriteOurs(ours);
      if (s < 0) {
        std::fprintf(stderr, "rows: walk-shared, rewrite\n");
        return 2;
      }
      std::printf("%s  ours %8.3f s\n", row.c_str(), s);
    }
    return 0;
  }
  const bool ogr = HaveTool("ogrinfo");
  std::vector<double> createEx, createSh, walkEx, walkSh, createPeer, walkPeer, ogrWalk, rewriteOurs, rewritePeer;
  std::int64_t sumEx = 0, sumSh = 0, sumPeer = 0, sumRewritten = 0;
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      createPeer.push_back(CreateShapelib(theirs, count));
      createEx.push_back(CreateOurs(ours, count, true));
      walkPeer.push_back(WalkShapelib(ours, sumPeer));
      walkEx.push_back(WalkOurs(ours, true, sumEx));
      walkSh.push_back(WalkOurs(ours, false, sumSh));
    } else {
      createEx.push_back(CreateOurs(ours, count, true));
      createPeer.push_back(CreateShapelib(theirs, count));
      walkSh.push_back(WalkOurs(ours, false, sumSh));
      walkEx.push_back(WalkOurs(ours, true, sumEx));
      walkPeer.push_back(WalkShapelib(ours, sumPeer));
    }
    if (run % 2 == 0) {
      rewritePeer.push_back(RewriteShapelib(theirs));
      rewriteOurs.push_back(RewriteOurs(ours));
    } else {
      rewriteOurs.push_back(RewriteOurs(ours));
      rewritePeer.push_back(RewriteShapelib(theirs));
    }
    // The rewritten table still reads as the rows written (checked once).
    if (run == 0) WalkShapelib(ours, sumRewritten);
    if (ogr) ogrWalk.push_back(TimeCommand("ogrinfo -al -q '" + ours + "' >/dev/null 2>&1"));
    createSh.push_back(CreateOurs(ours, count, false));
  }

  const double peerCreate = Median(createPeer), peerWalk = Median(walkPeer);
  // Median and range of the runs' ratios.
  auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(Ratio(a[i], b[i]));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f [%.2f, %.2f]", Median(r), *std::min_element(r.begin(), r.end()),
                  *std::max_element(r.begin(), r.end()));
    return std::string(text);
  };
  std::printf("records %lld, median of %d alternating runs; ratio: median [lowest, highest] of the runs\n",
              static_cast<long long>(count), runs);
  std::printf("create  shapelib       %8.3f s\n", peerCreate);
  std::printf("create  ours exclusive %8.3f s   ratio ours/shapelib %s\n", Median(createEx),
              ratios(createEx, createPeer).c_str());
  std::printf("create  ours shared    %8.3f s   ratio ours/shapelib %s\n", Median(createSh),
              ratios(createSh, createPeer).c_str());
  std::printf("walk    shapelib       %8.3f s\n", peerWalk);
  std::printf("walk    ours exclusive %8.3f s   ratio ours/shapelib %s\n", Median(walkEx),
              ratios(walkEx, walkPeer).c_str());
  std::printf("shared walk (ours, table opened shared: one record per transfer, other programs' changes seen)\n");
  std::printf("walk    ours shared    %8.3f s   ratio ours/shapelib %s\n", Median(walkSh),
              ratios(walkSh, walkPeer).c_str());
  std::printf("rewrite shapelib       %8.3f s\n", Median(rewritePeer));
  std::printf("rewrite ours exclusive %8.3f s   ratio ours/shapelib %s\n", Median(rewriteOurs),
              ratios(rewriteOurs, rewritePeer).c_str());
  if (ogr) {
    const double o = Median(ogrWalk);
    std::printf("walk    ogrinfo -al -q %8.3f s   ratio ours exclusive/ogrinfo %.2f, shared/ogrinfo %.2f\n", o,
                Ratio(Median(walkEx), o), Ratio(Median(walkSh), o));
  } else {
    std::printf("walk    ogrinfo        not installed\n");
  }
  if (sumEx != sumSh || sumEx != sumPeer || sumRewritten != sumPeer) {
    std::printf("checksums differ: exclusive %lld, shared %lld, shapelib %lld, rewritten %lld\n",
                static_cast<long long>(sumEx), static_cast<long long>(sumSh), static_cast<long long>(sumPeer),
                static_cast<long long>(sumRewritten));
  }
  if (argc <= 3) fs::remove_all(dir, ec);
  return 0;
}
