// Arbitrary bytes as the memo file of a table: the first byte picks the kind
// (dBASE III, dBASE IV, FoxPro) and the next two the memo field's block
// number; the rest is the memo file. Reading the memo (bytes, lines, the text
// device), storing a new one (which walks a dBASE IV free chain) and packing
// may fail with the engine's error, never crash, hang or allocate what a
// damaged length claims; so may reading, seeking and writing it as a stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "InOutError.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "memo/BlobStream.h"
#include "tables/DbfFile.h"
#include "expressions/Expressions.h"

namespace {

const std::string& Folder() { return fuzz::ScratchFolder("fuzz_memo", CloseAllWorkAreas); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const bool started = [] {
    EngineStart();
    ParserStart();
    MemoStart();
    return true;
  }();
  (void)started;
  SetErrorCheck(false);
  CloseAllWorkAreas();

  static constexpr std::uint8_t kinds[] = {0x83, 0x8B, 0xF5};
  const std::uint8_t version = kinds[data[0] % 3];
  const std::int32_t block = static_cast<std::int16_t>(data[1] | (data[2] << 8));
  const std::string table = Folder() + "/t.dbf";
  const std::string memo = Folder() + (version == 0xF5 ? "/t.fpt" : "/t.dbt");
  std::remove((Folder() + "/t.dbt").c_str());
  std::remove((Folder() + "/t.fpt").c_str());

  TDbfFileState scratch;
  std::vector<TFieldRecord> fields(2);
  fields[0].Name = "NAME";
  fields[0].Type = 'C';
  fields[0].Length = 4;
  fields[1].Name = "NOTE";
  fields[1].Type = 'M';
  fields[1].Length = 10;
  CreateDBF(scratch, table, fields);
  {
    std::fstream f(table, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0);
    f.put(static_cast<char>(version));
  }
  fuzz::WriteBytes(memo, data + 3, size - 3);

  Use(table + " EXCLUSIVE");
  if (ErrorCode != 0 || CurrentMemoInfo() == nullptr) return 0;
  ClearRecord();
  std::memcpy(FieldAddress(2), &block, sizeof block);
  Append();

  std::string bytes;
  (void)ReadMemoBytes(block, bytes, "Fuzz");
  (void)GetMemo(block, 0);
  (void)MemoText(CurrentArea, block);
  try {
    std::int32_t b = block;
    TMemoTextFile device;
    if (!AssignMemo(device, &b)) {
      device.Reset();
      while (!device.Eof()) (void)device.ReadLn();
      device.Close();
      device.Append();
      device.WriteLn("appended");
      device.Close();
    }
  } catch (const EInOutError&) {
    // a memo that cannot be read or written
  }
  // The memo as a stream: sized, read in pieces, sought about, then a new
  // memo written through a stream.
  {
    std::int32_t slot = block;
    TBlobBinding binding;
    binding.Area = CurrentArea;
    binding.BlockSlot = &slot;
    TBlobStream reader(binding, TBlobStream::bmRead, (data[0] & 4) != 0);
    const std::int32_t streamSize = reader.Size();
    char piece[700];
    while (reader.Read(piece, static_cast<std::int32_t>(sizeof piece)) > 0) {
    }
    (void)reader.Seek(streamSize / 2, 0);
    (void)reader.Read(piece, 10);
    (void)reader.Seek(-3, 2);
    (void)reader.Read(piece, 10);
    reader.Close();
    TBlobStream writer(binding, TBlobStream::bmWrite, false);
    (void)writer.Write("streamed", 8);
    (void)writer.Seek(600, 0);
    (void)writer.Write("far", 3);
    writer.Close();
  }
  (void)StoreMemoBytes("new memo", block, "Fuzz");
  PackMemofile();
  CloseAllWorkAreas();
  FreeMemoLines();
  return 0;
}
