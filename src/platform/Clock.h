#pragma once
// The time the program sees: wall-clock date and time and a millisecond tick
// counter. Replaceable so tests can fix "today".
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int dayOfWeek = 0;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const;
  virtual std::uint64_t TickMs() const;
};

// A clock that stands still at a given moment; the tick counter advances only when told.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalDateTime now) : now_(now) {}
  LocalDateTime Now() const override { return now_; }
  std::uint64_t TickMs() const override { return ticks_; }
  void Advance(std::uint64_t ms) { ticks_ += ms; }

 private:
  LocalDateTime now_;
  std::uint64_t ticks_ = 0;
};

const Clock& CurrentClock();
// Replaces the process-wide clock; returns the previous one (null restores the system clock).
std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock);
// Local date and time of a point given in seconds since the epoch.
LocalDateTime LocalTimeOf(std::int64_t epochSeconds);
// A local date and time as a date-time serial: days since 1899-12-30, the
// time of day as the fraction.
double DateTimeSerial(const LocalDateTime& t);
// The modification time of a file as a local date-time serial; the system's
// now when it cannot be told.
double FileModifiedSerial(const std::string& path);
