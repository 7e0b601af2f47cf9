// JSON decoding without a document gives what parsing a document and pushing it gives: the same
// errors and the same Luau values, down to the order of table traversal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "script/host/HttpMethods.h"

namespace brivel {
namespace {

class JsonDecodeTest : public ::testing::Test {
protected:
    void SetUp() override { L = luaL_newstate(); }
    void TearDown() override { lua_close(L); }

    // Pushes the decoded value or returns the error message (with nothing pushed).
    std::string byDocument(const std::string& text) {
        int top = lua_gettop(L);
        try {
            JsonArenaScope scope;
            JsonDocument document = JsonDocument::parse(text.c_str(), text.c_str() + std::strlen(text.c_str()));
            jsonToLua(L, document, 0);
            return {};
        } catch (const JsonDocument::exception&) {
            lua_settop(L, top);
            return "Can't parse JSON";
        } catch (const std::runtime_error& error) {
            lua_settop(L, top);
            return error.what();
        }
    }
    // With `spare`, a slot below the result that the decoder may use, removed afterwards.
    std::string directly(const std::string& text, bool spare) {
        int top = lua_gettop(L);
        try {
            if (spare) lua_pushnil(L);
            decodeJson(L, std::string_view(text.c_str(), text.size()), spare ? top + 1 : 0);
            if (spare) lua_remove(L, top + 1);
            return {};
        } catch (const std::runtime_error& error) {
            lua_settop(L, top);
            return error.what();
        }
    }

    // Whether the values at a and b match: numbers bit for bit, tables entry by entry in traversal order.
    bool same(int a, int b, std::string& why) {
        int type = lua_type(L, a);
        if (type != lua_type(L, b)) return why = "types differ", false;
        switch (type) {
            case LUA_TNIL:
                return true;
            case LUA_TBOOLEAN:
                return lua_toboolean(L, a) == lua_toboolean(L, b) || (why = "booleans differ", false);
            case LUA_TNUMBER: {
                double x = lua_tonumber(L, a);
                double y = lua_tonumber(L, b);
                return std::memcmp(&x, &y, sizeof x) == 0 || (why = std::to_string(x) + " vs " + std::to_string(y), false);
            }
            case LUA_TSTRING: {
                size_t n = 0;
                size_t m = 0;
                const char* x = lua_tolstring(L, a, &n);
                const char* y = lua_tolstring(L, b, &m);
                return (n == m && std::memcmp(x, y, n) == 0) || (why = std::string("strings ") + x + " vs " + y, false);
            }
            case LUA_TTABLE:
                break;
            default:
                return why = "unexpected type", false;
        }
        if (lua_objlen(L, a) != lua_objlen(L, b)) return why = "lengths differ", false;
        lua_pushnil(L);
        int keyA = lua_gettop(L);
        lua_pushnil(L);
        int keyB = lua_gettop(L);
        for (;;) {
            lua_pushvalue(L, keyA);
            bool moreA = lua_next(L, a) != 0;
            lua_pushvalue(L, keyB);
            bool moreB = lua_next(L, b) != 0;
            if (moreA != moreB) return why = "entry counts differ", false;
            if (!moreA) {
                lua_settop(L, keyA - 1);
                return true;
            }
            int top = lua_gettop(L);  // keyA' valueA keyB' valueB
            if (!same(top - 3, top - 1, why) || !same(top - 2, top, why)) return false;
            lua_pushvalue(L, top - 3);
            lua_replace(L, keyA);
            lua_pushvalue(L, top - 1);
            lua_replace(L, keyB);
            lua_settop(L, keyB);
        }
    }

    // Decodes `text` both ways and expects the same error or the same value.
    void expectSame(const std::string& text) {
        SCOPED_TRACE(text.substr(0, 200));
        int top = lua_gettop(L);
        std::string expected = byDocument(text);
        for (bool spare : {false, true}) {
            std::string got = directly(text, spare);
            ASSERT_EQ(got, expected) << "spare slot " << spare;
            if (expected.empty()) {
                std::string why;
                EXPECT_TRUE(same(top + 1, top + 2, why)) << why << ", spare slot " << spare;
                lua_settop(L, top + 1);
            }
        }
        lua_settop(L, top);
    }

    lua_State* L = nullptr;
};

std::string nested(int levels, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

TEST_F(JsonDecodeTest, ValuesAndErrorsMatchTheDocument) {
    const char* const cases[] = {
        // Blanks, byte order marks and the end of the text.
        "[1,null,3]", "{}", "[]", " \t\n\r[ ] \r\n", "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", "\xEF[1]", " \xEF\xBB\xBF[1]",
        "", " ", "[1]x", "1 2", "[1] // c", "/* c */ 1", "\v1", "[1]\f",
        // Literals.
        "true", "false", "null", "tru", "truex", "nulls", "NaN", "Infinity", "-Infinity", "True",
        // Numbers: grammar, integers against doubles, the sign of zero, overflow and underflow.
        "0", "-0", "-0.0", "0.0", "-0e5", "0e0", "1E+2", "1e-2", "2.5E-3", "01", "-01", "-", "-a", "+1", "1.", ".5",
        "1.e5", "1e", "1e+", "0x10", "1.5e3.2", "9007199254740993", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "9999999999999999999", "99999999999999999999",
        "12345678901234567890123", "0.1", "123456789012345678901234567890e-10", "1.7976931348623157e308",
        "1.7976931348623159e308", "1e308", "9007199254740993.0", "9007199254740992e-22", "1e22", "-1e-22",
        "123.456e-20", "0.0000000000000000000001", "1234567890123456789.5", "12345678901234567890.5", "5e-1", "7E+0",
        "1e00000000000000000000000000001", "1e-99999999999999999999", "0.1e-999999", "1e309", "-1e400", "1e-400", "-1e-400", "4.9e-324", "2e-324",
        "2.2250738585072011e-308", "[1e308,-1e308,5e-324]", "0.30000000000000004", "1e23", "8.98846567431158e307",
        // Strings: escapes, surrogates, control bytes and UTF-8.
        "\"\"", "\"abc", "\"\\u0000\"", "\"a\\u0000b\"", "\"\\ud83d\\ude00\"", "\"\\u00e9\\u20AC\"",
        "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"é€😀\"", "\"\x7f\"", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\ud800\"",
        "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800x\"", "\"\\udbff\\udfff\"", "\"\\ud800\\ud800\"", "\"a\nb\"",
        "\"\x1f\"", "\"\t\"", "\"\xc0\x80\"", "\"\xc2\"", "\"\xc2\x7f\"", "\"\xc2\xbf\"", "\"\xe0\x80\x80\"",
        "\"\xe0\xa0\x80\"", "\"\xed\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xef\xbf\xbf\"", "\"\xf0\x8f\xbf\xbf\"",
        "\"\xf0\x90\x80\x80\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xff\"",
        "\"\x80\"", "\"\\", "\"\\u", "\"\\ud800\\", "\"\\ud800\\u", "'a'", "\"a\\u0000\\u00e9\"",
        // Containers: separators, keys, members in key order, equal keys and keys cut at a zero byte.
        "[1,]", "{\"a\":1,}", "[", "]", "{", "}", "[,1]", "[1 2]", "[1,,2]", "{\"a\"}", "{\"a\" 1}", "{\"a\":}",
        "{1:2}", "{a:1}", "{\"a\":1 \"b\":2}", "{\"a\":1,\"b\"}", "[\"a\",", "{\"a\":1}}", "[[]]]", "[{]}",
        "{\"a\":1,\"a\":2}", "{\"b\":1,\"a\":2}", "{\"a\":1,\"a\":null}", "{\"a\":null,\"a\":1}", "{\"a\":null}",
        "{\"a\\u0000b\":1,\"a\":2}", "{\"a\":2,\"a\\u0000b\":1}", "{\"\\u00e9\":1,\"z\":2,\"é\":3,\"\\u0000\":4}",
        "{\"z\":{\"y\":[3,2,{\"b\":1,\"a\":[]}]},\"m\":\"n\",\"a\":[null,{}],\"m\":[1,2]}",
        "{\"\":1,\"\xc3\xa9\":2,\"~\":3,\"\x7f\":4,\"\xf0\x9f\x98\x80\":5}",
        " { \"k\" : [ 1 , { \"x\" : \"y\" } ] , \"j\" : -2.5e-3 } ",
    };
    for (const char* text : cases) expectSame(text);
    // A zero byte ends the text.
    expectSame(std::string("[1]\0garbage", 11));
    expectSame(std::string("[1\0]", 4));
    expectSame(std::string(400, '7'));
    expectSame("-" + std::string(310, '1'));
}

TEST_F(JsonDecodeTest, NestingLimitsMatchTheDocument) {
    for (int levels : {128, 129, 130, 400}) {
        expectSame(nested(levels, "[", "", "]"));
        expectSame(nested(levels, "{\"a\":", "1", "}"));
        expectSame(nested(levels, "[", "null", "]"));
        // A parse error anywhere wins over the nesting error.
        expectSame(nested(levels, "[", "", "]") + ",");
        expectSame(nested(levels, "[", "1,", "]"));
    }
    // Far deeper than the limit: still an error, not a crash.
    expectSame(nested(100000, "[", "", "]"));
    // A member that a later equal key replaces is never converted, so its depth does not count.
    expectSame("{\"a\":" + nested(200, "[", "", "]") + ",\"a\":1}");
    expectSame("{\"a\":1,\"a\":" + nested(200, "[", "", "]") + "}");
}

TEST_F(JsonDecodeTest, LargeDocumentsMatchTheDocument) {
    std::string records = "[";
    for (int i = 1; i <= 3000; ++i) {
        if (i > 1) records += ",";
        records += "{\"name\":\"record " + std::to_string(i) + "\",\"id\":" + std::to_string(i) +
                   ",\"score\":" + std::to_string(i * 0.37) + ",\"tags\":[\"a\",\"b\\n\"],\"on\":" +
                   (i % 3 == 0 ? "true" : "null") + ",\"z" + std::to_string(i % 7) + "\":" + std::to_string(-i) +
                   "e-3}";
    }
    records += "]";
    expectSame(records);
    // One object with many members written in no particular order.
    std::string members = "{";
    for (int i = 0; i < 5000; ++i) {
        if (i > 0) members += ",";
        members += "\"k" + std::to_string((i * 7919) % 5000) + "\":" + std::to_string(i);
    }
    members += "}";
    expectSame(members);
    // Many records whose keys repeat among more distinct keys than the decoder keeps.
    std::string keyed = "[";
    for (int i = 0; i < 2000; ++i) {
        keyed += (i > 0 ? ",{\"" : "{\"") + std::string(i % 40, 'k') + "\":" + std::to_string(i) + ",\"n" +
                 std::to_string(i % 700) + "\":[],\"\":" + std::to_string(i) + ",\"a\\u0000" +
                 std::to_string(i % 3) + "\":1}";
    }
    keyed += "]";
    expectSame(keyed);
}

// Small changes to valid texts: every variant decodes to the same value or fails the same way.
TEST_F(JsonDecodeTest, ChangedTextsMatchTheDocument) {
    const std::string seeds[] = {
        "{\"a\":[1,-2.5e+3,true,false,null],\"b\":{\"c\":\"d\\u00e9\\ud83d\\ude00\",\"c\":0},\"\":[]}",
        "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\",\"\\n\\\\\\\"\",-0,0.5,1e2,{\"x\":{\"y\":[[]]}}]",
    };
    const std::string pieces[] = {"\"", "\\", "u", "[", "]", "{", "}", ":", ",", "-", "0", "1", ".", "e", "+",
                                  " ", "\xc3", "\xa9", "\xed", "\xff", "\x01", "n", "t", "\\u", "d8", "00"};
    std::mt19937 random(12345);
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[round % 2];
        int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            size_t at = random() % (text.size() + 1);
            const std::string& piece = pieces[random() % std::size(pieces)];
            switch (random() % 3) {
                case 0: text.insert(at, piece); break;
                case 1: if (at < text.size()) text.erase(at, 1 + random() % 3); break;
                default: text.replace(at, piece.size(), piece); break;
            }
        }
        expectSame(text);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace brivel
