/*
 * Formats a UTC instant as date-time text. It splits the instant into a calendar date and the
 * ticks since midnight, then writes fixed-width, zero-padded fields. The fraction of a second is
 * written only when it is nonzero, with trailing zeros dropped.
 */
#include "common/date_time.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// Writes the lowest width decimal digits of value, zero-padded, filling the buffer from the right.
// Width must be at most 8 and value must not be negative.
void AppendDigits(std::string& out, int64_t value, int width) {
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<size_t>(width));
}

}  // namespace

void AppendDateTime(std::string& out, UtcTime time) {
  using std::chrono::days;
  // floor rounds down even before 1970, so the time of day stays within zero and one day.
  auto day = std::chrono::floor<days>(time);
  std::chrono::year_month_day date{std::chrono::sys_days{day}};
  int64_t of_day = (time - day).count();  // ticks since midnight
  int64_t seconds = of_day / 10'000'000;
  int64_t fraction = of_day % 10'000'000;

  AppendDigits(out, static_cast<int>(date.year()), 4);
  out.push_back('-');
  AppendDigits(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  AppendDigits(out, static_cast<unsigned>(date.day()), 2);
  out.push_back('T');
  AppendDigits(out, seconds / 3600, 2);
  out.push_back(':');
  AppendDigits(out, seconds / 60 % 60, 2);
  out.push_back(':');
  AppendDigits(out, seconds % 60, 2);
  if (fraction != 0) {
    int width = 7;
    // For example, 5800000 ticks loses five zeros and leaves 58 at width 2, written as .58.
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    out.push_back('.');
    AppendDigits(out, fraction, width);
  }
  out.append("+00:00");
}

std::string FormatDateTime(UtcTime time) {
  std::string out;
  AppendDateTime(out, time);
  return out;
}

}  // namespace Varnel::Livewire::Pellicor
