// Appending the lines of a text file to the table of the current work area:
// fixed-width lines copied into the record as stored (SDF), and lines of
// comma-separated, optionally quoted values converted to the field types.
//
// Both readers take their bytes from a platform byte source (the open text
// file, or a buffer), read in blocks at offsets checked against what the
// source holds, and append each record as soon as its line is complete.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ByteSource.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "base/MessageWindows.h"
#include "base/Utilities.h"
#include "base/Dates.h"

namespace {

constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kCtrlZ = 26;
constexpr char kDelimiter = ',';
constexpr char kQuote = '"';
constexpr std::size_t kReadBlock = 65520;
constexpr std::size_t kLineLimit = 2048;   // characters of a delimited line used for values
constexpr std::size_t kValueLimit = 255;   // characters kept of one value
constexpr std::size_t kDateTextLimit = 10;

// ---------------------------------------------------------------- reading

// A source that cannot be read raises the platform's I/O exception, with the
// system's code where the system refused.
[[noreturn]] void RaiseReadError(const EByteSourceError& e) {
  const int code = e.Errno() != 0 ? IoCodeFromErrno(e.Errno()) : ioReadError;
  throw EInOutError(code, e.what());
}

std::uint64_t SourceSize(const TByteSource& source) {
  try {
    return source.Size();
  } catch (const EByteSourceError& e) {
    RaiseReadError(e);
  }
}

// Hands out the bytes of a source one at a time from blocks of 65520, each
// read at the offset the reader has reached and never past what the source
// holds.
class TBlockReader {
 public:
  explicit TBlockReader(TByteSource& source) : source_(source), block_(kReadBlock) {}

  // The next byte; false at the end of the source (which then stays ended).
  // A read failure raises the platform's I/O exception.
  bool Next(char& c) {
    if (at_ == filled_ && !Refill()) return false;
    c = block_[at_++];
    return true;
  }
  // The next byte without taking it.
  bool Peek(char& c) {
    if (at_ == filled_ && !Refill()) return false;
    c = block_[at_];
    return true;
  }
  bool AtEnd() const { return ended_; }

 private:
  bool Refill() {
    if (ended_) return false;
    at_ = filled_ = 0;
    // Never past what the source holds; one that became shorter than what
    // was read already has ended.
    const std::uint64_t size = SourceSize(source_);
    const std::uint64_t left = offset_ < size ? size - offset_ : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), left));
    if (wanted > 0) {
      try {
        filled_ = source_.ReadAt(offset_, block_.data(), wanted);
      } catch (const EByteSourceError& e) {
        RaiseReadError(e);
      }
    }
    offset_ += filled_;
    ended_ = filled_ == 0;
    return !ended_;
  }

  TByteSource& source_;
  std::vector<char> block_;
  std::uint64_t offset_ = 0;  // of the next block in the source
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

// The text file of an append: trailing blanks removed, ".TXT" added to a name
// without extension (".txt" when only that exists, names being case-sensitive here).
std::string TextFileName(std::string_view fileName) {
  const std::string trimmed = RTrimStr(fileName);
  const std::string upper = DefaultExt(trimmed, "TXT");
  if (upper == trimmed || FilePresent(upper)) return upper;
  const std::string lower = DefaultExt(trimmed, "txt");
  return FilePresent(lower) ? lower : upper;
}

// ---------------------------------------------------------------- SDF

// Reads one line of an SDF file into the data places of the record image:
// its first W characters, carriage returns dropped, the rest blank. False
// when no line is left: at the end of the file, or at a Ctrl-Z with nothing
// before it on its line. A Ctrl-Z after text ends that line and the file.
bool ReadSdfLine(TBlockReader& in, std::string& record, bool& stop) {
  const std::size_t width = record.size() - 1;
  std::fill(record.begin(), record.end(), ' ');
  std::size_t used = 0;
  bool data = false;  // anything but carriage returns on this line
  char c = 0;
  while (in.Next(c)) {
    if (c == kLineFeed) return true;
    if (c == kCarriageReturn) continue;
    if (c == kCtrlZ) {
      stop = true;
      return data;
    }
    data = true;
    if (used < width) record[1 + used++] = c;
  }
  // The last line of a file may lack its line end; it still counts.
  stop = true;
  return data;
}

// Whether the caller's stop ends the append before the next line (the
// progress window's stop counts only for a caller that offers one).
bool StopsHere(TAppendStop* stop, bool progressStopAsked = false) {
  if (stop == nullptr || !(progressStopAsked || (stop->Asked && stop->Asked()))) return false;
  stop->Stopped = true;
  return true;
}

void AppendSdf(TByteSource& source, const TSdfRecordCallback& recordCallback, TAppendStop* stopAsked) {
  TWorkArea& a = *CurrentWorkAreaRecord();
  const bool ordered = IsOrdered();
  TBlockReader in(source);
  bool stop = false;
  while (!stop) {
    a.Dbf.Record.resize(a.Dbf.RecordSize, ' ');
    if (!ReadSdfLine(in, a.Dbf.Record, stop)) break;
    if (StopsHere(stopAsked)) break;
    if (ordered) {
      LoadTypedRecord();
      if (recordCallback && !recordCallback(a.TypedRec)) continue;
      Append();
    } else {
      if (recordCallback) {
        LoadTypedRecord();
        if (!recordCallback(a.TypedRec)) continue;
      }
      AppendDbfRecord(a.Dbf);
      a.Dbf.Eof = a.Dbf.Bof = false;
    }
    if (ErrorCode != 0) return;
  }
  Skip(0);
}

// Clears the error code, checks the area and its exclusive use; false when refused.
bool SdfAreaReady(const std::string& fileName) {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("AppendFromSDF");
  if (area == nullptr) return false;
  const TWorkArea& a = *area;
  if (!a.Exclusive) {
    SetError(5, "File must be locked to append: " + a.Dbf.FileName + " [AppendFromSDF(" + fileName + ")]");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- delimited

// One line of a delimited file: its first 2048 characters and its full length.
struct TDelimitedLine {
  std::array<char, kLineLimit> Text{};
  std::size_t Kept = 0;
  std::int64_t Length = 0;  // -1: no line left
};

// Reads a line. A line feed ends it; a carriage return ends it too, taking a
// line feed right after it along; a Ctrl-Z ends it, and ends the file when it
// comes first on the line. An empty line at the end of the file is no line.
void ReadDelimitedLine(TBlockReader& in, TDelimitedLine& line) {
  line.Kept = 0;
  std::int64_t n = 0;
  char c = 0;
  while (in.Next(c)) {
    if (c == kLineFeed) break;
    if (c == kCarriageReturn) {
      char next = 0;
      if (in.Peek(next) && next == kLineFeed) in.Next(next);
      break;
    }
    if (c == kCtrlZ) {
      if (n == 0) {
        line.Length = -1;
        return;
      }
      break;
    }
    if (line.Kept < kLineLimit) line.Text[line.Kept++] = c;
    ++n;
  }
  line.Length = (n == 0 && in.AtEnd()) ? -1 : n;
}

// Takes one value from text[pos..], leaving pos after its delimiter. Blanks
// and tabs before the value are dropped, quotes are removed, a comma inside
// the first pair of quotes is part of the value, and a doubled quote inside
// quotes stands for one quote. At most 255 characters are kept.
std::string TakeValue(const char* text, std::size_t limit, std::size_t& pos) {
  std::string value;
  bool leading = true;
  int quotes = 0;
  auto keep = [&value](char c) {
    if (value.size() < kValueLimit) value += c;
  };
  while (pos < limit) {
    const char c = text[pos++];
    if (c != '\t' && c != ' ') leading = false;
    if (c == kQuote) {
      if (quotes == 1 && pos < limit && text[pos] == kQuote) {
        keep(kQuote);
        ++pos;
      } else {
        ++quotes;
      }
    } else if (quotes == 1) {
      keep(c);
    } else if (c == kDelimiter) {
      break;
    } else if (!leading) {
      keep(c);
    }
  }
  return value;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void PutShortText(std::uint8_t* slot, std::size_t room, std::string_view text) {
  const std::size_t n = std::min({text.size(), room, std::size_t{255}});
  slot[0] = static_cast<std::uint8_t>(n);
  std::memcpy(slot + 1, text.data(), n);
  std::memset(slot + 1 + n, ' ', room - n);
}

template <typename T>
void PutSlot(std::uint8_t* slot, T value) {
  std::memcpy(slot, &value, sizeof value);
}

// The engine's integer reading of a number text, kept to 64 bits for the
// wide integer slots.
std::int64_t NumTextToInt64(std::string_view text) {
  std::string s(text);
  CleanNumText(s);
  if (const auto p = s.find('.'); p != std::string::npos) s.resize(p);
  return TextToInt(s);
}

// Fills the typed record of area `a` from the values of one line.
void FillFromLine(TWorkArea& a, const TDelimitedLine& line) {
  const std::size_t limit = line.Kept;
  std::size_t pos = 0;
  std::uint8_t* slot = a.TypedRec + 1;
  for (const TFieldRecord& f : a.Dbf.Fields) {
    if (pos >= limit) break;
    const std::size_t size = TypedSlotSize(f);
    switch (f.Type) {
      case 'C': PutShortText(slot, f.Length, TakeValue(line.Text.data(), limit, pos)); break;
      case 'D': {
        const std::string value = TakeValue(line.Text.data(), limit, pos);
        // A stored-form date keeps its century: the date text gets four year
        // digits whatever CenturyOn says, so no year window applies to it.
        std::string text = value;
        if (AllDigits(value)) {
          const bool century = CenturyOn;
          CenturyOn = true;
          text = YmdToDateText(value);
          CenturyOn = century;
        }
        PutShortText(slot, size - 1, std::string_view(text).substr(0, kDateTextLimit));
        break;
      }
      case 'N':
      case 'F': {
        const std::string value = TakeValue(line.Text.data(), limit, pos);
        if (f.Decimals > 0) PutSlot<double>(slot, NumTextToFloat(value));
        else if (size == 8) PutSlot<std::int64_t>(slot, NumTextToInt64(value));
        else PutSlot<std::int32_t>(slot, NumTextToInt(value));
        break;
      }
      case 'L': {
        const std::string value = TakeValue(line.Text.data(), limit, pos);
        const char c = value.empty() ? ' ' : value[0];
        slot[0] = (c == 'T' || c == 'Y' || c == 't' || c == 'y') ? 1 : 0;
        break;
      }
      default: break;  // memo and other fields take no value from the line
    }
    slot += size;
  }
}

// Tells the progress window how far the lines have come.
class TAppendProgress {
 public:
  TAppendProgress(bool show, std::uint64_t size) {
    if (!show) return;
    window_ = std::make_unique<TProgressWindow>("Appending...");
    // A file under 100 bytes would give a step of 0: step per byte instead.
    step_ = std::max<std::uint64_t>(size / 100, 1);
    next_ = step_;
  }
  void Line(std::int64_t length) {
    if (!window_ || length < 0) return;
    done_ += static_cast<std::uint64_t>(length);
    while (done_ > next_) {
      next_ += step_;
      window_->Step();
    }
  }
  void Close() { window_.reset(); }
  bool StopAsked() const { return window_ && window_->StopAsked(); }

 private:
  std::unique_ptr<TProgressWindow> window_;
  std::uint64_t step_ = 1, next_ = 1, done_ = 0;
};

std::int32_t AppendDelimited(TByteSource& source, bool showProgress, TAppendStop* stop) {
  const std::uint64_t size = SourceSize(source);
  TBlockReader in(source);
  TAppendProgress progress(showProgress, size);
  auto line = std::make_unique<TDelimitedLine>();
  std::int32_t count = 0;
  ReadDelimitedLine(in, *line);
  progress.Line(line->Length);
  while (line->Length != -1) {
    if (StopsHere(stop, progress.StopAsked())) break;
    if (line->Length > 0) {
      TWorkArea* a = CurrentWorkAreaRecord();
      if (a == nullptr) {
        Append();  // reports that no table is open
        break;
      }
      ClearRecordBuffers(*a);
      FillFromLine(*a, *line);
      Append();
      // A refused record ends the import: the count tells what reached the table.
      if (ErrorCode != 0) break;
      ++count;
    }
    ReadDelimitedLine(in, *line);
    progress.Line(line->Length);
  }
  progress.Close();
  return count;
}

// The engine's file mode with read access alone: a text appended from is
// only read.
std::uint8_t TextReadMode() { return static_cast<std::uint8_t>((PlatformFileMode & 0xF0) | fmOpenRead); }

}  // namespace

void AppendFromSDF(const std::string& fileName, const TSdfRecordCallback& recordCallback, TAppendStop* stop) {
  if (!SdfAreaReady(fileName)) return;
  const std::string name = TextFileName(fileName);
  // Opened as the engine opens files, with the sharing of its file mode, for
  // reading only (a text the user may read but not write is appended all
  // the same); the lines are read through the open handle.
  PlatformFile file;
  std::string why;
  if (const int rc = OpenEngineFile(file, name, TextReadMode(), &why); rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), (why.empty() ? "" : "Cannot read " + name + ": " + why) + " [AppendFromSDF(" + name + ")]");
    return;
  }
  const std::unique_ptr<TByteSource> source = DescriptorSource(file.Handle(), name);
  AppendSdf(*source, recordCallback, stop);
}

void AppendFromSDFBuffer(std::string_view bytes, const TSdfRecordCallback& recordCallback, TAppendStop* stop) {
  if (!SdfAreaReady("")) return;
  const std::unique_ptr<TByteSource> source = MemoryViewSource(bytes, "SDF text");
  AppendSdf(*source, recordCallback, stop);
}

std::int32_t AppendFromDelimited(const std::string& fileName, bool showProgress, TAppendStop* stop) {
  const std::string name = TextFileName(fileName);
  PlatformFile file;
  std::string why;
  if (const int rc = OpenEngineFile(file, name, TextReadMode(), &why); rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), (why.empty() ? "" : "Cannot read " + name + ": " + why) + " [AppendFromDelimited(" + name + ")]");
    return 0;
  }
  std::int32_t count = 0;
  {
    const std::unique_ptr<TByteSource> source = DescriptorSource(file.Handle(), name);
    count = AppendDelimited(*source, showProgress, stop);
  }
  if (const int rc = file.Close(); rc != ioOk) throw EInOutError(rc);
  return count;
}

std::int32_t AppendFromDelimitedBuffer(std::string_view bytes, bool showProgress, TAppendStop* stop) {
  const std::unique_ptr<TByteSource> source = MemoryViewSource(bytes, "delimited text");
  return AppendDelimited(*source, showProgress, stop);
}
