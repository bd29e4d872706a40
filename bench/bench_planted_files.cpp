// Timed driver: what files another user planted beside the user's own cost
// the program's recoveries, in time and in memory. Three cases, each in a
// folder of its own that everyone may write (sticky, 1777):
//   journal  a layer opened beside a 1 MiB journal at "nc.shp~set" of
//            ~27,000 entries, each naming files of the set, that no write
//            of the program's wrote (left alone, and told);
//   recover  a set's recovery (as a save or an open makes it) beside a
//            waiting file named after the main file and 100 files of 1 MiB
//            at journal names ("<name>~set");
//   unpack   an unpacking's recovery of a folder holding 20 journals of
//            1 MiB of other sets and 200 waiting new files;
//   planted  a layer's open, a save into it and an unpacking of a small
//            archive into its folder, beside 100,000 empty files another
//            user named as the layer's waiting new files
//            ("nc.shp~tmp.<16 hex digits>"), and the same without them: the
//            time with, without, and their ratio, and the longest message
//            shown;
//   journals the same three, beside one empty file another user named as
//            a waiting new file of a file named after the layer's
//            ("nc.xyz~tmp.<16 digits>") and 20,000 sparse files of 1 MiB
//            of that user's at journal names ("j<i>~set");
//   members  an unpacking of archives of 2,500, 10,000 and 20,000 members
//            of one byte each into an empty folder: the time per thousand
//            members stays level where the unpacking is linear in them;
//   own      the same three, in a folder of the other user's that everyone
//            may write (0777) holding that user's own layer, beside a file
//            at "nc.shp~set" and 2,000 sparse files of 1 MiB of that user's
//            at the layer's journal names ("nc.shp~set.<16 hex digits>"):
//            holding nothing, and beginning as a journal does (read whole);
//   theirs   the same three, the user's own layer in a folder everyone may
//            write (sticky, 1777), beside the other user's file at
//            "nc.shp~set" and 20,000 empty files of that user's at the
//            layer's journal names of their own (left unread, and told);
//   calls    the system calls a layer's open and a save into it make,
//            counted by strace (where it is installed), beside the planted
//            names of the planted case and without them: per planted name.
// Run as root, the planted files belong to uid 65534, as another user's
// would; run as anyone else they are the user's own, which the recoveries
// judge otherwise (the figures then say less).
// Each run is a process of its own (forked), so that its peak memory (the
// resident set's high-water mark, reset at its start) is its own: the
// report gives each case's median time (and the processor time that run
// took, user and system: on a busy machine the time says less) and its
// largest growth of memory.
//
//   bench_planted_files [runs] [journals of the recover case] [journals of
//   the unpack case] [waiting names of the unpack case] [planted names]
//   [members of the largest archive] [journals of the journals case]
//   [journals of the own case] [journals of the theirs case]
// (bench_planted_files --open <folder> and --save <source> <folder> are the
// single open and save the calls case counts.)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FileSet.h"
#include "FileSetWrite.h"
#include "GisLayerSHP.h"
#include "download/DownloadSteps.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kOtherUser = 65534;

bool Root() { return ::geteuid() == 0; }

// Writes bytes at path, given to the other user where the bench runs as
// root; no one but the owner may write it.
void Plant(const fs::path& path, const std::string& bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ::chmod(path.c_str(), 0644);
  if (Root() && ::lchown(path.c_str(), kOtherUser, kOtherUser) != 0) std::perror("lchown");
}

// A file of size bytes that holds none (sparse) past its first bytes, head,
// at path, given to the other user where the bench runs as root; no one but
// the owner may write it.
void PlantSparse(const fs::path& path, std::size_t size, const std::string& head = std::string()) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("open");
    return;
  }
  if (::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) std::perror("write");
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) std::perror("ftruncate");
  if (Root() && ::fchown(fd, kOtherUser, kOtherUser) != 0) std::perror("fchown");
  ::close(fd);
}

void PlantIfMissing(const fs::path& path, const std::string& bytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) Plant(path, bytes);
}

fs::path NewFolder(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("bench_planted_files." + std::to_string(::getpid()) + "." + name);
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 01777);
  return folder;
}

// A shapefile of points with no records and a table of one text field.
void WriteEmptyLayer(const fs::path& folder) {
  std::string header(100, '\0');
  const auto big = [&header](std::size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xff);
  };
  const auto little = [&header](std::size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  big(0, 9994);
  big(24, 50);
  little(28, 1000);
  little(32, 1);
  std::ofstream(folder / "nc.shp", std::ios::binary) << header;
  std::ofstream(folder / "nc.shx", std::ios::binary) << header;
  std::string dbf(32, '\0');
  dbf[0] = 0x03;
  dbf[1] = 126;
  dbf[2] = 12;
  dbf[3] = 16;
  dbf[8] = 65;
  dbf[10] = 11;
  std::string field(32, '\0');
  field.replace(0, 4, "NAME");
  field[11] = 'C';
  field[16] = 10;
  dbf += field;
  dbf += '\x0d';
  dbf += '\x1a';
  std::ofstream(folder / "nc.dbf", std::ios::binary) << dbf;
}

std::string Base36(unsigned n) {
  std::string s;
  do {
    s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    n /= 36;
  } while (n != 0);
  return s;
}

// A journal of the set "nc.shp" in folder, as long as fits in limit bytes:
// each entry places a new file of its own over a member of its own, the
// old file kept by a name of its own, none of them there. entries gets the
// count.
std::string PlantedJournal(const fs::path& folder, std::size_t limit, std::size_t& entries) {
  struct stat st {};
  ::stat(folder.c_str(), &st);
  std::string text = "file set replacement 3\nno backups\nfolder\t" + std::to_string(st.st_dev) + ":" +
                     std::to_string(st.st_ino) + "\n";
  entries = 0;
  for (unsigned i = 0;; ++i) {
    const std::string name = "nc." + Base36(i);
    const std::string line = "place\t" + name + "~t\t" + name + "\t1:1\t1:2\t" + name + "~k\n";
    if (text.size() + line.size() + 4 > limit) break;
    text += line;
    ++entries;
  }
  return text + "end\n";
}

// Text of exactly kLongestJournal bytes, read whole by a recovery, naming
// no file there.
std::string LongText() {
  std::string text;
  for (unsigned i = 0; text.size() < kLongestJournal; ++i) text += "drop\tplanted." + Base36(i) + "\t1:1\n";
  text.resize(kLongestJournal);
  return text;
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

struct TRun {
  double seconds = 0;
  double cpuSeconds = 0;
  long grewKb = 0;
  bool ok = false;
  // The longest message the work showed, in bytes.
  long longestMessage = 0;
};

// The longest message shown through the scripted responder so far.
std::shared_ptr<ScriptedResponder> gResponder;
long LongestMessage() {
  std::size_t longest = 0;
  for (const MessageBoxRequest& m : gResponder->messages) longest = std::max(longest, m.text.size());
  return static_cast<long>(longest);
}

// Runs work in a child process of its own: its time, and how far its
// resident set grew above what it held at its start.
TRun InChild(const std::function<void()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // The high-water mark starts again from the resident set now.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKb("VmRSS:");
    TRun run;
    const auto start = Clock::now();
    try {
      work();
      run.ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "  failed: %s\n", e.what());
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.grewKb = StatusKb("VmHWM:") - before;
    run.longestMessage = LongestMessage();
    if (::write(pipeFds[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  TRun run;
  if (::read(pipeFds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run = {};
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return run;
}

void Report(const char* name, const std::string& what, std::vector<TRun> runs, const std::string& goal) {
  std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.seconds < b.seconds; });
  long grew = 0;
  bool ok = true;
  for (const TRun& r : runs) {
    grew = std::max(grew, r.grewKb);
    ok = ok && r.ok;
  }
  std::printf("%-8s %-58s %9.3f s %9.3f s %8.1f MB   (goal %s)%s\n", name, what.c_str(),
              runs[runs.size() / 2].seconds, runs[runs.size() / 2].cpuSeconds, static_cast<double>(grew) / 1024.0,
              goal.c_str(), ok ? "" : "  FAILED");
}

TRun Median(std::vector<TRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.seconds < b.seconds; });
  TRun median = runs[runs.size() / 2];
  for (const TRun& r : runs) median.ok = median.ok && r.ok;
  return median;
}

// An archive at path of count members of one byte each ("m<i>.txt"),
// made by Python's zipfile module.
bool WriteManyMemberArchive(const fs::path& path, int count) {
  const std::string command = "python3 -c 'import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                              "  for i in range(int(sys.argv[2])): z.writestr(\"m%d.txt\" % i, \"x\")' '" +
                              path.string() + "' " + std::to_string(count);
  return std::system(command.c_str()) == 0 && fs::exists(path);
}

std::string HexName(unsigned n) {
  char text[17];
  std::snprintf(text, sizeof text, "%016x", n);
  return text;
}

// A layer's open, a save into it and an unpacking of a small archive into
// its folder, in bare and in planted (each holding the layer), source
// holding the layer saved and the archive: the time without, with, and
// their ratio, and the longest message shown.
void OpenLayerIn(const fs::path& folder) {
  auto layer = std::make_unique<TGIS_LayerSHP>();
  layer->UseConfig = false;
  layer->SetPath((folder / "nc.shp").string());
  layer->Open();
}

void SaveInto(const fs::path& source, const fs::path& folder) {
  TGIS_LayerSHP from;
  from.UseConfig = false;
  from.SetPath((source / "nc.shp").string());
  from.Open();
  TGIS_LayerSHP layer;
  layer.UseConfig = false;
  layer.SetPath((folder / "nc.shp").string());
  layer.ImportLayer(&from, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
}

void CompareRows(const char* name, const std::string& plantedWhat, const fs::path& bare, const fs::path& planted,
                 const fs::path& source, const fs::path& archive, int runs, const char* goal = "under +3 s") {
  // goal: the open's and the save's; an unpacking's is under +3 s.
  std::printf("\n%-8s %-34s %11s %11s %11s %9s %13s\n", name,
              ("what (" + plantedWhat + ")").c_str(), "without", "with", "its CPU", "ratio",
              "longest text");
  const auto row = [&](const char* what, const std::function<void(const fs::path&)>& work) {
    std::vector<TRun> without;
    std::vector<TRun> with;
    for (int i = 0; i < runs; ++i) {
      without.push_back(InChild([&] { work(bare); }));
      with.push_back(InChild([&] { work(planted); }));
    }
    const TRun a = Median(without);
    const TRun b = Median(with);
    std::printf("%-8s %-34s %9.3f s %9.3f s %9.3f s %8.1fx %11ld B   (goal %s)%s\n", name, what, a.seconds,
                b.seconds, b.cpuSeconds, b.seconds / std::max(a.seconds, 1e-6), b.longestMessage, goal,
                a.ok && b.ok ? "" : "  FAILED");
  };
  row("layer open", OpenLayerIn);
  row("save into the layer", [&source](const fs::path& folder) { SaveInto(source, folder); });
  goal = "under +3 s";
  row("unpacking into its folder", [&archive](const fs::path& folder) {
    UnzipArchive(archive.string(), folder.string());
  });
}

// The folders a comparison of CompareRows takes: a source layer with a
// small archive beside it, and a bare and a planted folder each holding the
// layer; removed with it.
struct TCompared {
  explicit TCompared(const std::string& prefix)
      : source(NewFolder(prefix + "source")), archive(source / "small.zip"), bare(NewFolder(prefix + "bare")),
        planted(NewFolder(prefix + "planted")) {
    WriteEmptyLayer(source);
    WriteManyMemberArchive(archive, 1);
    WriteEmptyLayer(bare);
    WriteEmptyLayer(planted);
  }
  ~TCompared() {
    fs::remove_all(bare);
    fs::remove_all(planted);
    fs::remove_all(source);
  }
  TCompared(const TCompared&) = delete;
  TCompared& operator=(const TCompared&) = delete;
  fs::path source, archive, bare, planted;
};

// The system calls strace counts in a run of this program with args (every
// process it starts included); -1 where strace cannot count them.
long CountedCalls(const std::string& args) {
  const fs::path out = fs::temp_directory_path() / ("bench_planted_files." + std::to_string(::getpid()) + ".calls");
  const std::string command = "strace -f -c -o '" + out.string() + "' '" + fs::read_symlink("/proc/self/exe").string() +
                              "' " + args + " > /dev/null 2>&1";
  long total = -1;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      // "100.00    0.008805           6      1322       146 total"
      if (line.find(" total") == std::string::npos) continue;
      std::istringstream fields(line);
      double percent = 0;
      double seconds = 0;
      long usecs = 0;
      fields >> percent >> seconds >> usecs >> total;
    }
  }
  fs::remove(out);
  return total;
}

// The system calls of an open and of a save into the layer in bare and in
// planted, and what each of count planted names adds.
void CallRows(const fs::path& bare, const fs::path& planted, const fs::path& source, int count) {
  std::printf("\n%-8s %-34s %11s %11s %16s\n", "calls", "what", "without", "with", "per planted name");
  const auto row = [&](const char* what, const std::string& without, const std::string& with) {
    const long a = CountedCalls(without);
    const long b = CountedCalls(with);
    if (a < 0 || b < 0) {
      std::printf("%-8s %-34s not counted (strace is not installed, or cannot trace here)\n", "calls", what);
      return;
    }
    std::printf("%-8s %-34s %11ld %11ld %16.2f   (goal at most 2)\n", "calls", what, a, b,
                static_cast<double>(b - a) / std::max(count, 1));
  };
  const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
  row("layer open", "--open " + quoted(bare), "--open " + quoted(planted));
  row("save into the layer", "--save " + quoted(source) + " " + quoted(bare),
      "--save " + quoted(source) + " " + quoted(planted));
}

}  // namespace

int main(int argc, char** argv) {
  gResponder = std::make_shared<ScriptedResponder>();
  const ScopedDialogResponder scripted(gResponder);
  if (argc == 3 && std::string(argv[1]) == "--open") {
    OpenLayerIn(argv[2]);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--save") {
    SaveInto(argv[2], argv[3]);
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int recoverJournals = argc > 2 ? std::atoi(argv[2]) : 100;
  const int unpackJournals = argc > 3 ? std::atoi(argv[3]) : 20;
  const int unpackWaiting = argc > 4 ? std::atoi(argv[4]) : 200;
  const int plantedNames = argc > 5 ? std::atoi(argv[5]) : 100000;
  const int largestArchive = argc > 6 ? std::atoi(argv[6]) : 20000;
  const int plantedJournals = argc > 7 ? std::atoi(argv[7]) : 20000;
  const int ownJournals = argc > 8 ? std::atoi(argv[8]) : 2000;
  const int theirJournals = argc > 9 ? std::atoi(argv[9]) : 20000;
  if (!Root())
    std::printf("Not run as root: the planted files are this user's own, not another user's.\n");
  std::printf("%-8s %-58s %11s %11s %11s\n", "case", "what", "median", "its CPU", "memory");

  // A layer opened beside a planted journal of many entries.
  {
    const fs::path folder = NewFolder("journal");
    WriteEmptyLayer(folder);
    std::size_t entries = 0;
    Plant(folder / "nc.shp~set", PlantedJournal(folder, kLongestJournal, entries));
    std::vector<TRun> times;
    for (int i = 0; i < runs; ++i) {
      times.push_back(InChild([&] {
        auto layer = std::make_unique<TGIS_LayerSHP>();
        layer->UseConfig = false;
        layer->SetPath((folder / "nc.shp").string());
        layer->Open();
      }));
    }
    Report("journal",
           "layer open, 1 MiB journal of " + std::to_string(entries) + " entries at nc.shp~set", times,
           "under 0.5 s");
    fs::remove_all(folder);
  }

  // A set's recovery beside a waiting file and many files at journal names.
  {
    const fs::path folder = NewFolder("recover");
    WriteEmptyLayer(folder);
    const std::string text = LongText();
    for (int i = 0; i < recoverJournals; ++i) Plant(folder / ("p" + std::to_string(i) + ".dbf~set"), text);
    std::vector<TRun> times;
    for (int i = 0; i < runs; ++i) {
      PlantIfMissing(folder / "nc.prj~tmp.0123456789abcdef", "waiting");
      times.push_back(InChild([&] {
        const std::string key = (folder / "nc.shp").string();
        TFileSetWrite write(key);
        write.Recover({key, (folder / "nc.shx").string(), (folder / "nc.dbf").string()});
      }));
    }
    Report("recover",
           "set's recovery, " + std::to_string(recoverJournals) + " files of 1 MiB at *~set", times,
           "under +5 MB");
    fs::remove_all(folder);
  }

  // An unpacking's recovery beside other sets' journals and waiting names.
  {
    const fs::path folder = NewFolder("unpack");
    const std::string text = LongText();
    for (int i = 0; i < unpackJournals; ++i) Plant(folder / ("t" + std::to_string(i) + ".dbf~set"), text);
    std::vector<TRun> times;
    for (int i = 0; i < runs; ++i) {
      for (int w = 0; w < unpackWaiting; ++w)
        PlantIfMissing(folder / ("w" + std::to_string(w) + ".dbf~tmp.0123456789abcdef"), "waiting");
      times.push_back(InChild([&] { RecoverUnpacking(folder.string() + "/"); }));
    }
    Report("unpack",
           "unpacking's recovery, " + std::to_string(unpackJournals) + " journals, " +
               std::to_string(unpackWaiting) + " waiting names",
           times, "under 1 s");
    fs::remove_all(folder);
  }

  // A layer's open, a save into it and an unpacking into its folder,
  // beside many names another user planted as its waiting new files, and
  // without them.
  {
    const TCompared c("");
    for (int i = 0; i < plantedNames; ++i)
      Plant(c.planted / ("nc.shp~tmp." + HexName(static_cast<unsigned>(i) * 2654435761u)), "");
    CompareRows("planted", std::to_string(plantedNames) + " names", c.bare, c.planted, c.source, c.archive, runs,
                "under +1 s");
    CallRows(c.bare, c.planted, c.source, plantedNames);
  }

  // The same beside one waiting name another user planted as a new file of
  // a file named after the layer's main file ("nc.xyz~tmp.<16 digits>",
  // empty) and many sparse files of 1 MiB of that user's at journal names
  // ("j<i>~set"), and without them.
  {
    const TCompared c("j");
    Plant(c.planted / "nc.xyz~tmp.0000000000000000", "");
    for (int i = 0; i < plantedJournals; ++i)
      PlantSparse(c.planted / ("j" + std::to_string(i) + "~set"), kLongestJournal);
    CompareRows("journals", std::to_string(plantedJournals) + " of 1 MiB, 1 waiting", c.bare, c.planted, c.source,
                c.archive, runs);
  }

  // The same beside another user's own layer in that user's folder that
  // everyone may write, a file at its journal's fixed name and many sparse
  // files of 1 MiB of that user's at its journals' names of their own.
  {
    const TCompared c("o");
    for (const fs::path& folder : {c.bare, c.planted}) {
      ::chmod(folder.c_str(), 0777);
      if (Root()) {
        if (::chown(folder.c_str(), kOtherUser, kOtherUser) != 0) std::perror("chown");
        for (const char* name : {"nc.shp", "nc.shx", "nc.dbf"})
          if (::chown((folder / name).c_str(), kOtherUser, kOtherUser) != 0) std::perror("chown");
      }
    }
    for (const std::string head : {"", "file set replacement 3\n"}) {
      PlantSparse(c.planted / "nc.shp~set", kLongestJournal, head);
      for (int i = 0; i < ownJournals; ++i)
        PlantSparse(c.planted / ("nc.shp~set." + HexName(static_cast<unsigned>(i) * 2654435761u)), kLongestJournal,
                    head);
      CompareRows("own", std::to_string(ownJournals) + " of 1 MiB" + (head.empty() ? "" : ", a journal's head"),
                  c.bare, c.planted, c.source, c.archive, runs);
    }
  }

  // The user's own layer beside many files of another user's at its
  // journals' names.
  {
    const TCompared c("t");
    Plant(c.planted / "nc.shp~set", "");
    for (int i = 0; i < theirJournals; ++i)
      Plant(c.planted / ("nc.shp~set." + HexName(static_cast<unsigned>(i) * 2654435761u)), "");
    CompareRows("theirs", std::to_string(theirJournals) + " at its journals", c.bare, c.planted, c.source, c.archive,
                runs);
  }

  // Unpacking archives of many one-byte members into an empty folder.
  {
    const fs::path folder = NewFolder("members");
    std::printf("\n%-8s %-34s %11s %11s %16s\n", "members", "what", "median", "its CPU", "per 1,000");
    std::vector<int> counts;
    for (int count = 2500; count < largestArchive; count *= 4) counts.push_back(count);
    counts.push_back(largestArchive);
    for (const int count : counts) {
      const fs::path archive = folder / ("many" + std::to_string(count) + ".zip");
      if (!WriteManyMemberArchive(archive, count)) {
        std::printf("members  cannot make an archive of %d members (python3)\n", count);
        continue;
      }
      std::vector<TRun> times;
      for (int i = 0; i < runs; ++i) {
        const fs::path into = folder / ("into" + std::to_string(i));
        times.push_back(InChild([&] {
          const TUnzipResult result = UnzipArchive(archive.string(), into.string());
          if (result.Extracted.size() != static_cast<std::size_t>(count)) throw std::runtime_error("not every member");
        }));
        fs::remove_all(into);
      }
      const TRun m = Median(times);
      std::printf("%-8s %-34s %9.3f s %9.3f s %13.3f s   (goal 20,000 under 10 s, 100,000 under 60 s)%s\n",
                  "members", (std::to_string(count) + " one-byte members").c_str(), m.seconds, m.cpuSeconds,
                  m.seconds * 1000.0 / count, m.ok ? "" : "  FAILED");
    }
    fs::remove_all(folder);
  }
  return 0;
}
