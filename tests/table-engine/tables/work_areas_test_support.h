#pragma once
// Helpers for the work-area tests: a fresh engine and temporary folder per
// test, tables made by table creation, typed-record slot access, and running
// the outside tools that read our files back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace work_areas_test {

inline TFieldRecord Fld(std::string name, char type, int length, int decimals = 0) {
  TFieldRecord f;
  f.Name = std::move(name);
  f.Type = type;
  f.Length = static_cast<std::uint8_t>(length);
  f.Decimals = static_cast<std::uint8_t>(decimals);
  return f;
}

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command and collects its standard output.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  r.status = ::pclose(pipe);
  return r;
}

inline bool HaveDbfread() { return RunCommand("/usr/bin/python3 -c 'import dbfread' 2>/dev/null").status == 0; }
inline bool HaveTool(const std::string& tool) {
  return RunCommand("command -v " + tool + " >/dev/null 2>&1").status == 0;
}

// Every test starts from a fresh engine with automatic checking off, so it
// can look at ErrorCode and ErrorDetail after each call, and works in a
// folder of its own.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngine(); }
  // Every table is closed before the folder goes.
  void TearDown() override { ResetEngine(); }
  static void ResetEngine() {
    SetErrorCheck(false);
    CloseAllWorkAreas();
    EngineStart();
    SetErrorCheck(false);
    DateFormat = 2;
    CenturyOn = false;
    YearBase = 1956;
    DecimalChar = '.';
    DefaultOpenMode = 66;
    RecordLockLimit = 0;
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // Creates an empty table through table creation.
  std::string MakeTable(const std::string& name, std::vector<TFieldRecord> fields) {
    const std::string path = Path(name);
    TDbfFileState scratch;
    CreateDBF(scratch, path, fields);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return path;
  }

  orvane_test::TempDir dir_{"WorkAreas"};
};

// ---- typed record slots of the current area

inline std::string GetText(int n) {
  const std::uint8_t* p = FieldAddress(n);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

inline void SetText(int n, const std::string& s) {
  std::uint8_t* p = FieldAddress(n);
  p[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

template <typename T>
T GetSlot(int n) {
  T v{};
  std::memcpy(&v, FieldAddress(n), sizeof v);
  return v;
}

template <typename T>
void SetSlot(int n, T v) {
  std::memcpy(FieldAddress(n), &v, sizeof v);
}

inline void SetDeleted(bool deleted) { *FieldAddress(0) = deleted ? 1 : 0; }

// A stand-in for the production index: a fixed order of record numbers
// behind the index hooks, with the read and lock semaphore brackets counted.
struct FakeIndex {
  std::vector<std::int32_t> order;
  std::size_t pos = 0;
  bool atEnd = false, atBeginning = false;
  int readDepth = 0, readBrackets = 0, lockDepth = 0, lockBrackets = 0;
  std::vector<std::string> events;

  void Install() {
    IndexLinked = true;
    IndexHooks.HasIndex = [] { return true; };
    IndexHooks.FirstInOrder = [this] { return Edge(0); };
    IndexHooks.LastInOrder = [this] { return Edge(order.size() - 1); };
    IndexHooks.NextInOrder = [this] {
      atBeginning = false;
      if (pos + 1 < order.size()) ++pos; else atEnd = true;
      return order[pos];
    };
    IndexHooks.PriorInOrder = [this] {
      atEnd = false;
      if (pos > 0) --pos; else atBeginning = true;
      return order[pos];
    };
    IndexHooks.IndexAtEnd = [this] { return atEnd; };
    IndexHooks.IndexAtBeginning = [this] { return atBeginning; };
    IndexHooks.SyncIndex = [this] {
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == RecNo()) pos = i;
      }
    };
    IndexHooks.IndexToBeginning = [this] { atBeginning = true; };
    IndexHooks.IndexToEnd = [this] { atEnd = true; };
    IndexHooks.SetReadSemaphore = [this](bool on) {
      readDepth += on ? 1 : -1;
      if (on) ++readBrackets;
    };
    IndexHooks.SetLockSemaphore = [this](bool on) {
      lockDepth += on ? 1 : -1;
      if (on) ++lockBrackets;
    };
  }
  std::int32_t Edge(std::size_t i) {
    atEnd = atBeginning = false;
    pos = i;
    return order[i];
  }
};

}  // namespace work_areas_test
