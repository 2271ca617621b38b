/*
 * Provides a real clock and a manually driven one, and converts epoch milliseconds to and from
 * text. Formatting splits an instant into UTC calendar fields through day-count arithmetic;
 * parsing validates the text field by field, then runs the inverse calculation. The manual clock
 * keeps its wall and monotonic readings under one mutex, and sleeping on it moves both forward.
 * Local-time text goes through the C library's time zone conversion instead.
 */
#include "util/time.hpp"

#include <ctime>
#include <limits>
#include <thread>

#include "util/blocking_check.hpp"

namespace vessarin {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Floor division and modulo: the calendar maths below must round toward the
// past so that instants before 1970 land on the right day and second.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Built-in division truncates toward zero: -1 / 86'400'000 gives 0 with a remainder, so one is
  // subtracted and the day is -1. floor_mod then gives 86'399'999, the last millisecond of that
  // day.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Days since 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), valid for any year the int64 can carry here.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, the fraction yields the days before each month: 0 for March, 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of days_from_civil. For -1 the shifted count is 719467: era 4, day 135079 of the era,
// year 369 of the era, day 305 from March 1, hence 1969-12-31.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking the leap days out before dividing by 365 keeps the last day of a leap year from
  // spilling into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(1969, 12, 31) == -1);
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).day == 31);

constexpr bool is_leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, as the index is not checked here.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// RFC 3339 years have four digits; instants outside 0000..9999 are clamped
// to the nearest representable one so the text always parses back.
const std::int64_t kMinRfc3339Ms = days_from_civil(0, 1, 1) * kMsPerDay;
const std::int64_t kMaxRfc3339Ms = days_from_civil(10000, 1, 1) * kMsPerDay - 1;

struct Fields {
  Civil date;
  int hour, minute, second, ms;
};

// Clamping comes first, so the year fits the four digits that format writes.
Fields split(std::int64_t epoch_ms) {
  if (epoch_ms < kMinRfc3339Ms) epoch_ms = kMinRfc3339Ms;
  if (epoch_ms > kMaxRfc3339Ms) epoch_ms = kMaxRfc3339Ms;
  const std::int64_t days = floor_div(epoch_ms, kMsPerDay);
  const std::int64_t in_day = floor_mod(epoch_ms, kMsPerDay);
  Fields f;
  f.date = civil_from_days(days);
  f.hour = static_cast<int>(in_day / 3'600'000);
  f.minute = static_cast<int>(in_day / 60'000 % 60);
  f.second = static_cast<int>(in_day / 1000 % 60);
  f.ms = static_cast<int>(in_day % 1000);
  return f;
}

// Fills from the right with leading zeros, so 7 at width 3 becomes "007". The value must not be
// negative, the width must not exceed the buffer, and digits beyond the width are dropped.
void put_digits(std::string& out, std::int64_t value, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

std::string format(std::int64_t epoch_ms, bool with_ms) {
  const Fields f = split(epoch_ms);
  std::string out;
  out.reserve(24);
  put_digits(out, f.date.year, 4);
  out += '-';
  put_digits(out, f.date.month, 2);
  out += '-';
  put_digits(out, f.date.day, 2);
  out += 'T';
  put_digits(out, f.hour, 2);
  out += ':';
  put_digits(out, f.minute, 2);
  out += ':';
  put_digits(out, f.second, 2);
  if (with_ms) {
    out += '.';
    put_digits(out, f.ms, 3);
  }
  out += 'Z';
  return out;
}

// Reads exactly `n` decimal digits at `pos`.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t n, int& value) {
  // The position moves only on success; value may hold a partial number after a failure.
  if (pos + n > s.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::int64_t SystemClock::now_ms() const { return timefmt::to_epoch_ms(std::chrono::system_clock::now()); }

std::int64_t SystemClock::monotonic_ms() const {
  // The steady clock's starting point is unspecified, so only differences between readings mean
  // anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::sleep_ms(std::int64_t ms) const {
  if (ms > 0) note_blocking("sleep", std::to_string(ms) + " ms");
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const Clock& system_clock() {
  // Never destroyed: work on the blocking pool may still be running when the
  // process exits (a notification it sends and nobody waits for), and it
  // reads the clock after static destructors have run.
  static const SystemClock* const clock = new SystemClock();
  return *clock;
}

std::int64_t ManualClock::now_ms() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::int64_t ManualClock::monotonic_ms() const {
  std::lock_guard lock(mu_);
  return mono_;
}

void ManualClock::sleep_ms(std::int64_t ms) const {
  if (ms > 0) {
    // The lock ends with this block, before the real pause, so other threads can read or advance
    // the clock meanwhile.
    std::lock_guard lock(mu_);
    now_ = timefmt::saturating_add(now_, ms);
    mono_ = timefmt::saturating_add(mono_, ms);
  }
  // Let other threads (the ones a test is waiting on) make progress.
  if (real_sleep_ms_ > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(real_sleep_ms_));
  } else {
    std::this_thread::yield();
  }
}

void ManualClock::advance_ms(std::int64_t ms) {
  if (ms <= 0) return;  // monotonic time never goes back
  std::lock_guard lock(mu_);
  now_ = timefmt::saturating_add(now_, ms);
  mono_ = timefmt::saturating_add(mono_, ms);
}

// Moves wall time alone, in either direction, to mimic a changed system clock; elapsed-time
// readings stay unaffected.
void ManualClock::set_now_ms(std::int64_t ms) {
  std::lock_guard lock(mu_);
  now_ = ms;
}

namespace timefmt {

std::int64_t to_epoch_ms(std::chrono::system_clock::time_point tp) {
  // The clock ticks in units no coarser than a millisecond, so the result
  // always fits; floor keeps instants before 1970 in the right millisecond.
  static_assert(std::ratio_less_equal_v<std::chrono::system_clock::period, std::milli>);
  return std::chrono::floor<std::chrono::milliseconds>(tp.time_since_epoch()).count();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    // Addition overflows only when both operands have the same sign, so the sign of b tells which
    // limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) {
    // An overflowing product has no zero operand, so differing signs mean it fell below the
    // minimum.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return r;
}

std::string rfc3339_ms(std::int64_t epoch_ms) { return format(epoch_ms, true); }

std::string rfc3339_s(std::int64_t epoch_ms) { return format(epoch_ms, false); }

// Accepts a full date, time and offset with nothing after them; anything else gives nullopt.
std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!read_digits(s, pos, 4, year) || !expect(s, pos, '-') || !read_digits(s, pos, 2, month) ||
      !expect(s, pos, '-') || !read_digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!read_digits(s, pos, 2, hour) || !expect(s, pos, ':') || !read_digits(s, pos, 2, minute) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  // The month is tested before days_in_month uses it as an index.
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month)) {
    return std::nullopt;
  }
  // 60 is a leap second; it counts as the first instant of the next minute.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

  int ms = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 3) ms = ms * 10 + (s[pos] - '0');  // further digits are truncated
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales short fractions to milliseconds: ".5" becomes 500, while ".1239" has already stopped
    // at 123.
    for (std::size_t d = digits; d < 3; ++d) ms *= 10;
  }

  std::int64_t offset_minutes = 0;
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const bool negative = s[pos] == '-';
    ++pos;
    int oh, om;
    if (!read_digits(s, pos, 2, oh) || !expect(s, pos, ':') || !read_digits(s, pos, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_minutes = (negative ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted because local time ahead of UTC names an earlier instant:
  // 1970-01-01T01:00:00+01:00 gives 0. An offset can carry the result just outside the range that
  // formatting clamps to.
  const std::int64_t seconds = days * 86'400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
  // The milliseconds are added even before 1970: 1969-12-31T23:59:59.999Z is -1000 + 999 = -1.
  return seconds * 1000 + ms;
}

std::string local_timestamp(std::int64_t epoch_ms) {
  // Flooring keeps -1 ms in second -1; truncation would show it as second 0.
  const std::int64_t secs = floor_div(epoch_ms, 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // When the C library cannot convert the instant, the result is UTC text in RFC 3339 form, with
  // its "T" and "Z".
  if (localtime_r(&t, &tm) == nullptr) return format(epoch_ms, false);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

}  // namespace timefmt
}  // namespace vessarin
