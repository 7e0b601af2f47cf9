// The place loader's reading of the text itself: malformed JSON anywhere in the file gives the
// JSON library's message, and every form the library accepts reads as the library reads it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/PlaceLoader.h"

namespace brivel {
namespace {

struct Loaded {
    std::shared_ptr<DataModel> game = DataModel::create();
    PlaceInfo info;
    std::string error;
    bool ok = false;
};

Loaded load(const std::string& text) {
    Loaded result;
    const std::map<std::string, std::string> files = {{"a.lua", "print(1)"}};
    result.ok = PlaceLoader::load(*result.game, text, files, result.info, result.error);
    return result;
}

std::string inWorkspace(const std::string& children) {
    return R"({"services": {"Workspace": {"children": [)" + children + "]}}}";
}

// A place with one Folder under the Workspace, followed by `tail` in place of the file's end.
std::string folderThen(const std::string& tail) {
    return R"({"services": {"Workspace": {"children": [{"class": "Folder", "name": "F"})" + tail;
}

TEST(PlaceLoaderTextTest, MalformedJsonGivesTheLibraryMessageAndBuildsNothing) {
    struct Case {
        std::string text;
        std::string error;  // the whole error text
    };
    const std::vector<Case> cases = {
        {"", "place.json: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {" \n\t", "place.json: [json.exception.parse_error.101] parse error at line 2, column 2: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"{", "place.json: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
        {folderThen("]}}"), "place.json: [json.exception.parse_error.101] parse error at line 1, column 77: syntax error while parsing object - unexpected end of input; expected '}'"},
        {folderThen("]}}}}"), "place.json: [json.exception.parse_error.101] parse error at line 1, column 78: syntax error while parsing value - unexpected '}'; expected end of input"},
        {folderThen(",]}}}"), "place.json: [json.exception.parse_error.101] parse error at line 1, column 75: syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"},
        {folderThen("]},}}"), "place.json: [json.exception.parse_error.101] parse error at line 1, column 77: syntax error while parsing object key - unexpected '}'; expected string literal"},
        {folderThen(" {\"class\": \"Part\"}]}}}"), "place.json: [json.exception.parse_error.101] parse error at line 1, column 75: syntax error while parsing array - unexpected '{'; expected ']'"},
        {R"({"services" {}})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 13: syntax error while parsing object separator - unexpected '{'; expected ':'"},
        {R"({"services": {"Workspace": {"children": [{"class": "Folder", "name": "F}]}}})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 77: syntax error while parsing value - invalid string: missing closing quote; last read: '\"F}]}}}'"},
        {R"({"services": {}, "name": 'x'})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 26: syntax error while parsing value - invalid literal; last read: '\"name\": ''"},
        {R"({"services": {}, "name": tru})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 29: syntax error while parsing value - invalid literal; last read: '\"name\": tru}'"},
        {R"({"services": {}, "name": nul})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 29: syntax error while parsing value - invalid literal; last read: '\"name\": nul}'"},
        {R"({"services": {}, "x": 01})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 24: syntax error while parsing object - unexpected number literal; expected '}'"},
        {R"({"services": {}, "x": -})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 24: syntax error while parsing value - invalid number; expected digit after '-'; last read: '-}'"},
        {R"({"services": {}, "x": 1.})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 25: syntax error while parsing value - invalid number; expected digit after '.'; last read: '1.}'"},
        {R"({"services": {}, "x": 1e})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 25: syntax error while parsing value - invalid number; expected '+', '-', or digit after exponent; last read: '1e}'"},
        {R"({"services": {}, "x": +1})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 23: syntax error while parsing value - invalid literal; last read: '\"x\": +'"},
        {R"({"services": {}, "x": .5})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 23: syntax error while parsing value - invalid literal; last read: '\"x\": .'"},
        {R"({"services": {}, "x": 1e400})", "place.json: [json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {R"({"services": {}, "x": -1e400})", "place.json: [json.exception.out_of_range.406] number overflow parsing '-1e400'"},
        {R"({"services": {}, "x": "a\x"})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 26: syntax error while parsing value - invalid string: forbidden character after backslash; last read: '\"a\\x'"},
        {R"({"services": {}, "x": "a\u12G4"})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 29: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits; last read: '\"a\\u12G'"},
        {R"({"services": {}, "x": "\udc00"})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 29: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\udc00'"},
        {R"({"services": {}, "x": "\ud800"})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 30: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
        {R"({"services": {}, "x": "\ud800\u0041"})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 35: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\\u0041'"},
        {"{\"services\": {}, \"x\": \"a\tb\"}", "place.json: [json.exception.parse_error.101] parse error at line 1, column 25: syntax error while parsing value - invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"a<U+0009>'"},
        {"{\"services\": {}, \"x\": \"a\x01\"}", "place.json: [json.exception.parse_error.101] parse error at line 1, column 25: syntax error while parsing value - invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"a<U+0001>'"},
        {"{\"services\": {}, \"x\": \"\xff\"}", "place.json: [json.exception.parse_error.101] parse error at line 1, column 24: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xFF'"},
        {"{\"services\": {}, \"x\": \"\xc0\x80\"}", "place.json: [json.exception.parse_error.101] parse error at line 1, column 24: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xC0'"},
        {"{\"services\": {}, \"x\": \"\xed\xa0\x80\"}", "place.json: [json.exception.parse_error.101] parse error at line 1, column 25: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xED\xA0'"},
        {"{\"services\": {}, \"x\": \"\xe2\x82\"}", "place.json: [json.exception.parse_error.101] parse error at line 1, column 26: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xE2\x82\"'"},
        {"{\"services\": {}, \"x\": \"\xf4\x90\x80\x80\"}", "place.json: [json.exception.parse_error.101] parse error at line 1, column 25: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xF4\x90'"},
        {R"({"services": {}} // note)", "place.json: [json.exception.parse_error.101] parse error at line 1, column 18: syntax error while parsing value - invalid literal; last read: '\"services\": {}} /'; expected end of input"},
        {R"({"services": {}} {})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 18: syntax error while parsing value - unexpected '{'; expected end of input"},
        {R"({"services": {}, "x": [1 2]})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 26: syntax error while parsing array - unexpected number literal; expected ']'"},
        {R"({"services": {}, "x": {"a" 1}})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 28: syntax error while parsing object separator - unexpected number literal; expected ':'"},
        {R"({"services": {}, "x": {1: 2}})", "place.json: [json.exception.parse_error.101] parse error at line 1, column 24: syntax error while parsing object key - unexpected number literal; expected string literal"},
        {"\xef\xbb", "place.json: [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid BOM; must be 0xEF 0xBB 0xBF if given; last read: '\xEF\xBB'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Loaded loaded = load(c.text);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.error, c.error);
        // A text that does not parse changes nothing, however far into it the fault lies.
        const std::shared_ptr<Instance> workspace = loaded.game->findService("Workspace");
        EXPECT_TRUE(!workspace || !workspace->findFirstChild("F"));
    }
}

TEST(PlaceLoaderTextTest, TextFormsReadAsTheLibraryReadsThem) {
    // Escapes, repeated keys (the last one counts), key order, and forms the loader leaves to the
    // library (a byte order mark, a number below double's range, very deep nesting).
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += '[';
    for (int i = 0; i < 3000; ++i) deep += ']';
    const std::string text = "\xef\xbb\xbf" + inWorkspace(
        R"({"name": "a\"b\\c\/d\n\u00e9\ud83d\ude00", "class": "Folder", "class": "Part",)"
        R"( "properties": {"Transparency": 0.25, "Anchored": true, "Transparency": 0.5, "Size": [1, 2e0, 3]},)"
        R"( "attributes": {"tiny": 1e-400, "big": 18446744073709551616, "neg": -9223372036854775808,)"
        R"( "z": "\u0000x"}, "ignored": )" + deep + "}");
    const Loaded loaded = load(text);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const std::shared_ptr<Instance> found = loaded.game->findService("Workspace")->findFirstChildOfClass("Part");
    ASSERT_TRUE(found);
    const Instance& part = *found;
    EXPECT_EQ(part.Name, "a\"b\\c/d\n\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(part.getProperty("Transparency"), Value(0.5));
    EXPECT_EQ(part.getProperty("Anchored"), Value(true));
    EXPECT_EQ(part.getProperty("Size"), Value(Vec3{1, 2, 3}));
    EXPECT_EQ(part.getAttribute("tiny"), Value(0.0));
    EXPECT_EQ(part.getAttribute("big"), Value(18446744073709551616.0));
    EXPECT_EQ(part.getAttribute("neg"), Value(-9223372036854775808.0));
    EXPECT_EQ(part.getAttribute("z"), Value(std::string("\0x", 2)));

    // The library ends its input at a zero byte, whatever follows it.
    const Loaded cut = load(inWorkspace(R"({"class": "Folder", "name": "Cut"})") + std::string("\0trailing", 9));
    ASSERT_TRUE(cut.ok) << cut.error;
    EXPECT_TRUE(cut.game->findService("Workspace")->findFirstChild("Cut"));
}

TEST(PlaceLoaderTextTest, ValuesOfTheWrongKindGiveTheLibraryTypeErrors) {
    struct Case {
        std::string text;
        std::string error;  // "" for a load that succeeds
    };
    const std::vector<Case> cases = {
        {R"({"name": null, "services": {}})", "place.json: [json.exception.type_error.302] type must be string, but is null"},
        {R"({"format": "1", "services": {}})", "place.json: [json.exception.type_error.302] type must be number, but is string"},
        {R"({"format": null, "services": {}})", "place.json: [json.exception.type_error.302] type must be number, but is null"},
        {R"({"format": 1.9, "services": {}})", ""},
        {inWorkspace(R"({"class": "Folder", "name": ["x"]})"), "place.json: [json.exception.type_error.302] type must be string, but is array"},
        {inWorkspace(R"({"class": "Folder", "id": 7})"), "place.json: [json.exception.type_error.302] type must be string, but is number"},
        {inWorkspace(R"({"class": "Script", "source": {}})"), "place.json: [json.exception.type_error.302] type must be string, but is object"},
        {inWorkspace(R"({"class": "Script", "sourceText": false})"), "place.json: [json.exception.type_error.302] type must be string, but is boolean"},
        {inWorkspace(R"({"class": "Part", "properties": {"Size": [1, "2", 3]}})"), "place.json: Workspace/Part.Size: [json.exception.type_error.302] type must be number, but is string"},
        {inWorkspace(R"({"class": "Part", "properties": {"CFrame": [1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, null]}})"), "place.json: Workspace/Part.CFrame: [json.exception.type_error.302] type must be number, but is null"},
        {inWorkspace(R"({"class": "Part", "properties": {"Color": {"rgb": [1, true, 3]}}})"), "place.json: Workspace/Part.Color: [json.exception.type_error.302] type must be number, but is boolean"},
        {inWorkspace(R"({"class": "Folder", "attributes": [true, 2, "x"]})"), ""},
        {inWorkspace(R"({"class": "Folder", "attributes": null})"), ""},
        {inWorkspace(R"({"class": "Folder", "attributes": 5})"), ""},
        {inWorkspace(R"({"class": "Folder", "attributes": [true, null]})"), "place.json: Workspace/Folder.attributes.1: attributes must be booleans, numbers or strings"},
        {inWorkspace(R"({"class": "Folder", "children": [], "children": {}})"), "place.json: Workspace/Folder.children must be an array"},
        {inWorkspace(R"({"class": "Folder", "name": "A", "children": [{"name": "B", "children": [{"class": "Nope"}]}]})"), "place.json: Workspace/A: every instance needs a \"class\""},
        {inWorkspace(R"({"class": "Folder", "name": "A", "children": [{"class": "Folder", "children": [{"class": "Nope"}]}]})"), "place.json: Workspace/A/Folder/Nope: unknown or non-creatable class 'Nope'"},
        {inWorkspace(R"({"class": "Folder", "name": "A", "children": [{"class": "Part", "name": "", "properties": {"Nope": 1}}]})"), "place.json: Workspace/A/.Nope: Part has no property 'Nope'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Loaded loaded = load(c.text);
        EXPECT_EQ(loaded.ok, c.error.empty());
        EXPECT_EQ(loaded.error, c.error);
    }
}

}  // namespace
}  // namespace brivel
