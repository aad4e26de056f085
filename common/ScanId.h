#pragma once

#include <ctime>
#include <string>

namespace tarvix {

// A point in local time as days since 30 December 1899 with the time of day as the
// fraction (the form of the scan id on the wire).
double LocalDateTimeToDays(const std::tm& local, int milliseconds);

// The current local date and time in that form, to the millisecond.
double NowAsDays();

}  // namespace tarvix
