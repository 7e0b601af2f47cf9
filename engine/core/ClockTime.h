#pragma once
// The clock text of a time of day in hours, as the TimeOfDay property shows and takes it.

#include <string>
#include <string_view>

namespace brivel {

// "HH:MM:SS" of the hours wrapped into a day, to the nearest second; a time less than half a
// second before midnight reads "00:00:00". NaN and infinities read "00:00:00".
std::string clockTimeText(double hours);

// Reads "H:M:S" as C's "%d:%d:%d" would, with numbers beyond the int range saturating: leading
// blanks and a sign are allowed, minutes and seconds are optional, reading stops at the first
// part that does not match. Returns false (hours untouched) when not even the hours are there.
bool parseClockTime(std::string_view text, double& hours);

}  // namespace brivel
