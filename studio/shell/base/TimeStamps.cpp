#include "studio/shell/base/TimeStamps.h"

#include <time.h>

#include <cstdio>
#include <ctime>

namespace studio {

std::string nowIso8601() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return utcIso8601(now.tv_sec);
}

std::string utcIso8601(std::int64_t secondsSinceEpoch) {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    std::int64_t days = secondsSinceEpoch / kDay;
    std::int64_t seconds = secondsSinceEpoch % kDay;
    if (seconds < 0) {
        seconds += kDay;
        --days;
    }
    // The civil date of a day count from 1970-01-01, in eras of 400 years that begin on 1 March
    // (so the leap day ends a year).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                                     static_cast<long long>(year), static_cast<long long>(month),
                                     static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                                     static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string timestampForFile() {
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    ::localtime_r(&now, &parts);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return std::string(text, length);
}

}  // namespace studio
