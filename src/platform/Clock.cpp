/*
 * Provides the program's view of time: a system Clock built on the C library and std::chrono, a
 * process-wide slot holding the Clock that CurrentClock returns, and converters from epoch seconds
 * to local broken-down time and on to date-time serials. SetClock swaps the slot's owner, so tests
 * can put in a FixedClock and later put back whatever SetClock returned. DateTimeSerial and
 * FileModifiedSerial both go through LocalTimeOf.
 */
#include "Clock.h"

#include <sys/stat.h>

#include <ctime>

#include "Variant.h"

LocalDateTime LocalTimeOf(std::int64_t epochSeconds) {
  const std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm {};
  // localtime_r fills tm with a year counted from 1900 and a month counted from 0, which the lines
  // below shift to calendar numbers.
  localtime_r(&t, &tm);
  LocalDateTime r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.dayOfWeek = tm.tm_wday;
  return r;
}

LocalDateTime Clock::Now() const {
  const auto now = std::chrono::system_clock::now();
  return LocalTimeOf(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

// The steady clock never goes back when the wall clock is changed, but its epoch is unspecified,
// so only the difference between two ticks means anything.
std::uint64_t Clock::TickMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {
std::shared_ptr<Clock>& clockSlot() {
  // The slot is a function-local static, so it is created on first use, and the default system
  // clock is in place before any caller can read it.
  static std::shared_ptr<Clock> slot = std::make_shared<Clock>();
  return slot;
}
}  // namespace

// The reference is to whatever clock the slot holds now; after SetClock, the object is kept alive
// only by the pointer SetClock handed back.
const Clock& CurrentClock() { return *clockSlot(); }

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock) {
  if (!clock) clock = std::make_shared<Clock>();
  auto previous = std::move(clockSlot());
  clockSlot() = std::move(clock);
  return previous;
}

double DateTimeSerial(const LocalDateTime& t) {
  // Worked case: 18:00:00 adds (18 × 3600) / 86400 = 0.75 to the day count of the date.
  return EncodeDateSerial(t.year, t.month, t.day) + (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
}

double FileModifiedSerial(const std::string& path) {
  struct stat st {};
  // When stat fails (a missing file, for example), the current time stands in, so the function
  // always returns a serial.
  const std::int64_t seconds = ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime)
                                                               : static_cast<std::int64_t>(std::time(nullptr));
  return DateTimeSerial(LocalTimeOf(seconds));
}
