// Arbitrary bytes as the production index of a small table: opening may be
// refused with the engine's error, never a crash; an index that opens is
// walked forward and back in every tag (the walks must end), searched, and
// one record is changed so its keys move through the damaged tree.
//
// The first input byte picks the form: odd - the remaining bytes are the
// whole .mdx; even - they are patches (2-byte offset, byte) applied to a
// sound index of the table, optionally cut short, which reaches the trees
// far sooner than raw bytes do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbf4.h"
#include "qdcommon.h"
#include "qddbflow.h"
#include "qdndx.h"
#include "qdparser.h"

namespace {

struct Fixture {
  std::filesystem::path dir;
  std::string table, mdx, tableBytes, goodIndex;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void SetText(int n, const std::string& s) {
  std::uint8_t* p = FieldAddress(n);
  p[0] = static_cast<std::uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) p[1 + i] = static_cast<std::uint8_t>(s[i]);
}

void SetNumber(int n, double v) {
  std::uint8_t* p = FieldAddress(n);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
  for (std::size_t i = 0; i < sizeof v; ++i) p[i] = b[i];
}

Fixture& Setup() {
  static Fixture f = [] {
    Fixture x;
    x.dir = std::filesystem::temp_directory_path() / ("fuzz_mdx_" + std::to_string(::getpid()));
    std::filesystem::create_directories(x.dir);
    x.table = (x.dir / "people.dbf").string();
    x.mdx = (x.dir / "people.MDX").string();
    EngineStart();
    ParserStart();
    IndexStart();
    SetErrorCheck(false);
    std::vector<TFieldRecord> fields(3);
    fields[0].Name = "NAME"; fields[0].Type = 'C'; fields[0].Length = 10;
    fields[1].Name = "AGE"; fields[1].Type = 'N'; fields[1].Length = 8; fields[1].Decimals = 2;
    fields[2].Name = "BORN"; fields[2].Type = 'D'; fields[2].Length = 8;
    TDbfFileState scratch;
    CreateDBF(scratch, x.table, fields);
    Select(1);
    Use(x.table + " EXCLUSIVE");
    for (int i = 0; i < 150; ++i) {
      ClearRecord();
      SetText(1, "N" + std::to_string((i * 37) % 101));
      SetNumber(2, (i * 13) % 29 - 7.5);
      Append();
    }
    MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}, TTagDesc{"AGE", "AGE", "AGE > 0", true, false},
               TTagDesc{"BORN", "BORN", "", false, true}},
              "");
    CloseWorkArea();
    x.tableBytes = ReadAll(x.table);
    x.goodIndex = ReadAll(x.mdx);
    return x;
  }();
  return f;
}

void Exercise() {
  for (const char* tag : {"NAME", "AGE", "BORN"}) {
    if (!HasIndex()) return;
    SetOrderToTag(tag);
    GoTop();
    for (int steps = 0; !dEOF() && steps < 2000; ++steps) Skip(1);
    GoBottom();
    for (int steps = 0; !dBOF() && steps < 2000; ++steps) Skip(-1);
    Find("N1");
    Find("5");
    Go(7);
  }
  if (!HasIndex()) return;
  Go(3);
  if (RecNo() == 3 && !dEOF()) {
    SetText(1, "ZZTOP");
    SetNumber(2, 42);
    Replace();
  }
  ClearRecord();
  SetText(1, "NEW");
  Append();
  GoTop();
  for (int steps = 0; !dEOF() && steps < 2000; ++steps) Skip(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = Setup();
  if (size == 0) return 0;
  std::string mdx;
  if (data[0] & 1) {
    mdx.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  } else {
    mdx = f.goodIndex;
    std::size_t i = 1;
    for (; i + 3 <= size; i += 3) {
      const std::size_t offset = (std::size_t{data[i]} | (std::size_t{data[i + 1]} << 8)) % mdx.size();
      mdx[offset] = static_cast<char>(data[i + 2]);
    }
    if (i < size && (data[i] & 0x80)) mdx.resize(mdx.size() * (data[i] & 0x7F) / 128);
  }
  WriteAll(f.table, f.tableBytes);
  WriteAll(f.mdx, mdx);
  SetErrorCheck(false);
  Select(1);
  Use(f.table + " EXCLUSIVE");
  if (SetIndexTo("")) Exercise();
  CloseAllWorkAreas();
  ErrorCode = 0;
  return 0;
}
