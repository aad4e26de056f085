/*
 * Turns local time into a day count with a fraction, by counting calendar days arithmetically and
 * adding the seconds of the day. No time zone enters the sum; localtime_r has already applied it.
 */
#include "common/ScanId.h"

#include <chrono>

namespace tarvix {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long DaysFromCivil(long year, unsigned month, unsigned day) {
  // January and February count as the end of the year before, which puts the leap day last.
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

double LocalDateTimeToDays(const std::tm& local, int milliseconds) {
  // Both counts start from 1970, so their difference is free of it: 1 January 1900 at noon gives
  // 2.5.
  const long days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                  static_cast<unsigned>(local.tm_mday)) -
                    DaysFromCivil(1899, 12, 30);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                         milliseconds / 1000.0;
  return static_cast<double>(days) + seconds / 86400.0;
}

double NowAsDays() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return LocalDateTimeToDays(local, static_cast<int>(ms));
}

}  // namespace tarvix
