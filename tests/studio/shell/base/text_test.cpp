// The studio's text utilities: case, prefixes, sizes, file-name stems, Base64, ids and time stamps.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>

#include "studio/shell/base/Base64.h"
#include "studio/shell/base/FileNames.h"
#include "studio/shell/base/Guid.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TimeStamps.h"

namespace {

struct TextCase {
    const char* what;
    std::function<std::string()> actual;
    std::string expected;
};

std::string yes(bool value) { return value ? "true" : "false"; }

std::string decoded(const std::string& text) {
    std::string out = "junk";
    const bool ok = studio::base64Decode(text, out);
    return yes(ok) + ":" + out;
}

TEST(StudioText, EachFunctionGivesThePromisedText) {
    const std::string binary("\x00\xFF\x10\x80", 4);
    const TextCase cases[] = {
        {"toLower ASCII only", [] { return studio::toLower("AbC-Z\xC3\x84" "x"); }, "abc-z\xC3\x84" "x"},
        {"startsWith empty prefix", [] { return yes(studio::startsWith("", "")); }, "true"},
        {"startsWith longer prefix", [] { return yes(studio::startsWith("ab", "abc")); }, "false"},
        {"startsWith is case-sensitive", [] { return yes(studio::startsWith("Abc", "ab")); }, "false"},
        {"startsWith match", [] { return yes(studio::startsWith("abc", "ab")); }, "true"},
        {"endsWith one byte, three-byte suffix", [] { return yes(studio::endsWith("c", "abc")); }, "false"},
        {"endsWith empty suffix", [] { return yes(studio::endsWith("abc", "")); }, "true"},
        {"endsWith match", [] { return yes(studio::endsWith("a.luau", ".luau")); }, "true"},
        {"formatBytes 0", [] { return studio::formatBytes(0); }, "0 B"},
        {"formatBytes 1023", [] { return studio::formatBytes(1023); }, "1023 B"},
        {"formatBytes 1024", [] { return studio::formatBytes(1024); }, "1.0 KB"},
        {"formatBytes 1536", [] { return studio::formatBytes(1536); }, "1.5 KB"},
        {"formatBytes 1048575", [] { return studio::formatBytes(1048575); }, "1024.0 KB"},
        {"formatBytes 1048576", [] { return studio::formatBytes(1048576); }, "1.00 MB"},
        {"formatBytes 5 GiB", [] { return studio::formatBytes(5ull << 30); }, "5120.00 MB"},
        {"sanitize blanks and dots", [] { return studio::sanitizeFileName("My Game v1.2"); }, "My_Game_v1_2"},
        {"sanitize only question marks", [] { return studio::sanitizeFileName("???"); }, "Unnamed"},
        {"sanitize empty", [] { return studio::sanitizeFileName(""); }, "Unnamed"},
        {"sanitize 60 letters", [] { return studio::sanitizeFileName(std::string(60, 'a')); }, std::string(48, 'a')},
        {"sanitize drops UTF-8, controls, punctuation",
         [] { return studio::sanitizeFileName("Caf\xC3\xA9\t/..\\:-_x"); }, "Caf__-_x"},
        {"sanitize counts what it keeps", [] { return studio::sanitizeFileName(std::string(60, '?') + "ok"); }, "ok"},
        {"cutUtf8 keeps short text", [] { return studio::cutUtf8("abc", 3); }, "abc"},
        {"cutUtf8 before a split character", [] { return studio::cutUtf8("a\xE2\x82\xAC" "b", 3); }, "a"},
        {"cutUtf8 after a whole character", [] { return studio::cutUtf8("a\xE2\x82\xAC" "b", 4); }, "a\xE2\x82\xAC"},
        {"cutUtf8 four-byte character", [] { return studio::cutUtf8("\xF0\x9F\x98\x80", 3); }, ""},
        {"cutUtf8 stray continuation bytes", [] { return studio::cutUtf8("\x80\x80\x80\x80\x80\x80", 5); },
         "\x80\x80\x80\x80\x80"},
        {"base64 empty", [] { return studio::base64Encode(""); }, ""},
        {"base64 one byte", [] { return studio::base64Encode("f"); }, "Zg=="},
        {"base64 two bytes", [] { return studio::base64Encode("fo"); }, "Zm8="},
        {"base64 three bytes", [] { return studio::base64Encode("foo"); }, "Zm9v"},
        {"base64 of RFC 4648's longest example", [] { return studio::base64Encode("foobar"); }, "Zm9vYmFy"},
        {"base64 binary", [binary] { return studio::base64Encode(binary); }, "AP8QgA=="},
        {"base64Decode with a line feed", [] { return decoded("QUJD\n"); }, "true:ABC"},
        {"base64Decode skips CR, LF and = anywhere", [] { return decoded("Zm\r\n9v=Y=mFy"); }, "true:foobar"},
        {"base64Decode padded", [] { return decoded("Zg=="); }, "true:f"},
        {"base64Decode drops an incomplete group", [] { return decoded("QUJDR"); }, "true:ABC"},
        {"base64Decode stops at an asterisk", [] { return decoded("QUJD*QUJD"); }, "false:ABC"},
        {"base64Decode refuses the URL alphabet", [] { return decoded("-_"); }, "false:"},
        {"base64Decode round trip", [binary] { return decoded(studio::base64Encode(binary)); }, "true:" + binary},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.actual(), c.expected) << c.what;
}

TEST(StudioText, GuidsAre32LowerCaseHexDigitsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string guid = studio::newGuid();
        ASSERT_EQ(guid.size(), 32u);
        EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// Reads "%Y-%m-%dT%H:%M:%SZ" or "%Y%m%d-%H%M%S" back to broken-down time; false when it does not fit.
bool parse(const std::string& text, const char* pattern, std::tm& parts) {
    parts = {};
    const char* end = strptime(text.c_str(), pattern, &parts);
    return end && *end == '\0';
}

TEST(StudioText, TimeStampsHaveTheirFormatAndAreNow) {
    std::tm parts {};
    const std::time_t before = std::time(nullptr);
    const std::string utc = studio::nowIso8601();
    const std::string local = studio::timestampForFile();
    const std::time_t after = std::time(nullptr);

    ASSERT_EQ(utc.size(), 20u) << utc;
    ASSERT_TRUE(parse(utc, "%Y-%m-%dT%H:%M:%SZ", parts)) << utc;
    const std::time_t utcTime = timegm(&parts);
    EXPECT_GE(utcTime, before);
    EXPECT_LE(utcTime, after);

    ASSERT_EQ(local.size(), 15u) << local;
    ASSERT_TRUE(parse(local, "%Y%m%d-%H%M%S", parts)) << local;
    parts.tm_isdst = -1;
    const std::time_t localTime = std::mktime(&parts);
    EXPECT_GE(localTime, before);
    EXPECT_LE(localTime, after);
}

// The UTC text is worked out by arithmetic (a forked copy may not take the time zone's lock), so it
// is checked against the C library's own calendar: known days, then a day and a few hours at a time
// over four centuries and either side of the epoch.
TEST(StudioText, TheUtcTimeStampIsTheCalendarsOwnOnEveryDay) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } known[] = {
        {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},  {1709251199, "2024-02-29T23:59:59Z"},
        {4107456000, "2100-02-28T00:00:00Z"}, {4107542400, "2100-03-01T00:00:00Z"},
        {-2203891200, "1900-03-01T00:00:00Z"}, {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& day : known) EXPECT_EQ(studio::utcIso8601(day.seconds), day.text) << day.seconds;
    int checked = 0;
    for (std::int64_t seconds = -2208988800; seconds < 7258118400; seconds += 97213) {
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm parts {};
        ASSERT_NE(gmtime_r(&time, &parts), nullptr);
        char expected[32];
        std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &parts);
        ASSERT_EQ(studio::utcIso8601(seconds), expected) << seconds;
        ++checked;
    }
    EXPECT_GT(checked, 90000);
}

}  // namespace
