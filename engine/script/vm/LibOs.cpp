// os: clock, date, difftime and time only.

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

int osClock(lua_State* L) {
    lua_pushnumber(L, steadySeconds());
    return 1;
}

int osDifftime(lua_State* L) {
    lua_pushnumber(L, checkNumber(L, 1) - optNumber(L, 2, 0));
    return 1;
}

void setField(lua_State* L, const char* key, int value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

int osDate(lua_State* L) {
    std::string_view format = optString(L, 1, "%c");
    // A long format is read and written out at once.
    chargeWork(L, format.size());
    double when = lua_isnoneornil(L, 2) ? static_cast<double>(std::time(nullptr)) : checkNumber(L, 2);
    bool utc = false;
    if (!format.empty() && format[0] == '!') {
        utc = true;
        format.remove_prefix(1);
    }
    if (!std::isfinite(when) || std::fabs(when) > 1e15) raiseArgumentError(L, 2, "time out of range");
    std::time_t t = static_cast<std::time_t>(when);
    std::tm parts{};
    // Local times before the epoch are refused, as on every platform scripts run on.
    if ((utc ? gmtime_r(&t, &parts) : (t < 0 ? nullptr : localtime_r(&t, &parts))) == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    if (format == "*t") {
        lua_createtable(L, 0, 9);
        setField(L, "sec", parts.tm_sec);
        setField(L, "min", parts.tm_min);
        setField(L, "hour", parts.tm_hour);
        setField(L, "day", parts.tm_mday);
        setField(L, "month", parts.tm_mon + 1);
        setField(L, "year", parts.tm_year + 1900);
        setField(L, "wday", parts.tm_wday + 1);
        setField(L, "yday", parts.tm_yday + 1);
        lua_pushboolean(L, parts.tm_isdst > 0);
        lua_setfield(L, -2, "isdst");
        return 1;
    }
    static const char kConversions[] = "aAbBcdHIjmMpSUwWxXyYzZ%";
    // Each field goes through C's formatting, and the text made is copied.
    WorkBatch work(L);
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        if (i + 1 >= format.size() || format[i + 1] == '\0' || std::strchr(kConversions, format[i + 1]) == nullptr) {
            std::string conversion = i + 1 < format.size() ? std::string(1, format[i + 1]) : std::string();
            raiseArgumentError(L, 1, "invalid conversion specifier '%" + conversion + "'");
        }
        char spec[3] = {'%', format[i + 1], '\0'};
        char buffer[256];
        size_t written = std::strftime(buffer, sizeof buffer, spec, &parts);
        work.add(kConversionWork + written);
        checkResultRoom(L, out.size(), written);
        out.append(buffer, written);
        ++i;
    }
    work.flush();
    chargeWork(L, out.size());
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int dateField(lua_State* L, const char* key, int fallback) {
    lua_getfield(L, 1, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        if (fallback < 0) raiseError(L, std::string("field '") + key + "' missing in date table");
        return fallback;
    }
    checkNumberText(L, -1);
    if (!lua_isnumber(L, -1)) raiseError(L, std::string("field '") + key + "' is not a number");
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (!(std::fabs(value) < 1e9)) raiseError(L, std::string("field '") + key + "' is out of range");
    return static_cast<int>(value);
}

int osTime(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushnumber(L, static_cast<double>(std::time(nullptr)));
        return 1;
    }
    checkTable(L, 1);
    lua_settop(L, 1);
    std::tm parts{};
    parts.tm_sec = dateField(L, "sec", 0);
    parts.tm_min = dateField(L, "min", 0);
    parts.tm_hour = dateField(L, "hour", 12);
    parts.tm_mday = dateField(L, "day", -1);
    parts.tm_mon = dateField(L, "month", -1) - 1;
    parts.tm_year = dateField(L, "year", -1) - 1900;
    // Date tables are read as UTC, so the result does not depend on the machine's time zone.
    std::time_t t = timegm(&parts);
    if (t == static_cast<std::time_t>(-1)) {
        lua_pushnil(L);
    } else {
        lua_pushnumber(L, static_cast<double>(t));
    }
    return 1;
}

}  // namespace

void openOsLibrary(lua_State* L) {
    const luaL_Reg functions[] = {{"clock", osClock}, {"date", osDate}, {"difftime", osDifftime},
                                  {"time", osTime},   {nullptr, nullptr}};
    lua_newtable(L);
    registerFunctions(L, lua_gettop(L), functions);
    lua_setglobal(L, "os");
}

}  // namespace brivel::vm
