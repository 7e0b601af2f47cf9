#include "studio/scripting/tools/EngineCatalogues.h"
#include "studio/scripting/tools/LuauText.h"
#include "studio/scripting/tools/LuauTools.h"

#include "studio/shell/base/Text.h"

#include "core/ClassRegistry.h"
#include "core/Enums.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string_view>
#include <unordered_set>

namespace studio {

namespace {

using luautext::isDigit;
using luautext::isWord;

// The members of the built-in libraries and data-type constructors, by the name written before
// the dot.
const std::map<std::string, std::vector<std::string>>& libraries() {
    static const std::map<std::string, std::vector<std::string>> kLibraries = {
        {"math", {"abs", "acos", "asin", "atan", "atan2", "ceil", "clamp", "cos", "cosh", "deg", "exp", "floor", "fmod", "frexp",
                  "huge", "ldexp", "log", "log10", "max", "min", "modf", "noise", "pi", "pow", "rad", "random", "randomseed",
                  "round", "sign", "sin", "sinh", "sqrt", "tan", "tanh"}},
        {"string", {"byte", "char", "find", "format", "gmatch", "gsub", "len", "lower", "match", "pack", "packsize", "rep",
                    "reverse", "split", "sub", "unpack", "upper"}},
        {"table", {"clear", "clone", "concat", "create", "find", "freeze", "insert", "isfrozen", "maxn", "move", "pack",
                   "remove", "sort", "unpack"}},
        {"coroutine", {"close", "create", "isyieldable", "resume", "running", "status", "wrap", "yield"}},
        {"os", {"clock", "date", "difftime", "time"}},
        {"bit32", {"arshift", "band", "bnot", "bor", "btest", "bxor", "countlz", "countrz", "extract", "lrotate", "lshift",
                   "replace", "rrotate", "rshift"}},
        {"utf8", {"char", "charpattern", "codepoint", "codes", "len", "offset"}},
        {"task", {"cancel", "defer", "delay", "spawn", "wait"}},
        {"Vector3", {"new", "one", "xAxis", "yAxis", "zAxis", "zero"}},
        {"Vector2", {"new", "one", "xAxis", "yAxis", "zero"}},
        {"UDim", {"new"}},
        {"UDim2", {"fromOffset", "fromScale", "new"}},
        {"CFrame", {"Angles", "fromAxisAngle", "fromEulerAnglesXYZ", "fromEulerAnglesYXZ", "fromMatrix", "fromOrientation",
                    "identity", "lookAt", "new"}},
        {"Color3", {"fromHSV", "fromHex", "fromRGB", "new", "toHSV"}},
        {"BrickColor", {"Black", "Blue", "DarkGray", "Gray", "Green", "new", "palette", "Random", "Red", "White", "Yellow"}},
        {"Instance", {"new"}},
        {"Ray", {"new"}},
        {"Random", {"new"}},
        {"TweenInfo", {"new"}},
        {"RaycastParams", {"new"}},
    };
    return kLibraries;
}

// Methods of instances and services (alphabetical), then of data types, signals and connections.
const std::vector<std::string>& instanceMethods() {
    static const std::vector<std::string> kMethods = {
        "AddItem", "AdjustSpeed", "AdjustWeight", "ApplyAngularImpulse", "ApplyImpulse", "BindToRenderStep", "Cancel",
        "ChangeState", "ClearAllChildren", "Clone", "Create", "Destroy", "FindFirstAncestor", "FindFirstAncestorOfClass",
        "FindFirstAncestorWhichIsA", "FindFirstChild", "FindFirstChildOfClass", "FindFirstChildWhichIsA",
        "FindFirstDescendant", "FindService", "Fire", "FireAllClients", "FireClient", "FireServer", "GenerateGUID",
        "GetAttribute", "GetAttributeChangedSignal", "GetAttributes", "GetBoundingBox", "GetChildren", "GetDescendants",
        "GetExtentsSize", "GetFullName", "GetKeysPressed", "GetMass", "GetMouse", "GetMouseDelta", "GetMouseLocation",
        "GetPivot", "GetPlayerByUserId", "GetPlayerFromCharacter", "GetPlayers", "GetPlayingAnimationTracks",
        "GetPrimaryPartCFrame", "GetPropertyChangedSignal", "GetServerTimeNow", "GetService", "GetState", "Invoke",
        "InvokeClient", "InvokeServer", "IsA", "IsAncestorOf", "IsClient", "IsDescendantOf", "IsKeyDown", "IsLoaded",
        "IsMouseButtonPressed", "IsRunning", "IsServer", "IsStudio", "JSONDecode", "JSONEncode", "Kick", "LoadAnimation",
        "LoadCharacter", "Move", "MoveTo", "Pause", "PivotTo", "Play", "PlayLocalSound", "Raycast", "Remove", "Resume",
        "ScreenPointToRay", "SetAttribute", "SetPrimaryPartCFrame", "Stop", "TakeDamage", "UnbindFromRenderStep",
        "ViewportPointToRay", "WaitForChild", "WorldToScreenPoint", "WorldToViewportPoint", "Dot", "Cross", "Lerp",
        "FuzzyEq", "Abs", "Floor", "Ceil", "Sign", "Min", "Max", "Angle", "Inverse", "ToWorldSpace", "ToObjectSpace",
        "PointToWorldSpace", "PointToObjectSpace", "VectorToWorldSpace", "VectorToObjectSpace", "GetComponents",
        "ToEulerAnglesXYZ", "ToEulerAnglesYXZ", "ToOrientation", "ToAxisAngle", "Orthonormalize", "ToHSV", "ToHex",
        "GetEnumItems", "GetEnums", "ClosestPoint", "Distance", "NextNumber", "NextInteger", "NextUnitVector", "AddToFilter",
        "Connect", "Once", "Wait", "Disconnect"};
    return kMethods;
}

// Fields of the data types (vectors, frames, colours, enum items, rays, ray-cast results and
// parameters, connections).
const std::vector<std::string>& datatypeMembers() {
    static const std::vector<std::string> kMembers = {
        "X", "Y", "Z", "Magnitude", "Unit", "Position", "LookVector", "RightVector", "UpVector", "XVector", "YVector",
        "ZVector", "Rotation", "R", "G", "B", "Name", "Value", "EnumType", "Number", "Color", "Origin", "Direction",
        "Instance", "Normal", "Distance", "Material", "FilterDescendantsInstances", "FilterType", "RespectCanCollide",
        "Connected"};
    return kMembers;
}

// One byte as toLower lowers it, so that names are compared without a copy each.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The candidates of one call: each name once, with the kind of the first source that offers it,
// kept only when it begins with the typed prefix (ignoring ASCII letter case) and is not the
// prefix itself.
class Candidates {
public:
    explicit Candidates(const std::string& prefix) : prefix_(prefix), lowerPrefix_(toLower(prefix)) {}

    // `name` must outlive the call: a table entry, a catalogue name or a piece of the source.
    void offer(std::string_view name, const char* kind) {
        if (name.empty() || name.size() < prefix_.size() || name == prefix_)
            return;
        for (size_t i = 0; i < lowerPrefix_.size(); ++i)
            if (lowerAscii(name[i]) != lowerPrefix_[i])
                return;
        if (!offered_.insert(name).second)
            return;
        list_.push_back(LuauTools::Completion{std::string(name), kind});
    }

    std::vector<LuauTools::Completion>& list() { return list_; }

private:
    std::string_view prefix_;
    std::string lowerPrefix_;
    std::unordered_set<std::string_view> offered_;
    std::vector<LuauTools::Completion> list_;
};

constexpr size_t kFreeNameLimit = 60;

bool isTableKind(const std::string& kind) { return kind == "keyword" || kind == "global"; }

void freeNames(std::string_view source, Candidates& candidates) {
    for (const std::string& word : LuauTools::keywords())
        candidates.offer(word, "keyword");
    for (const std::string& name : LuauTools::builtinIdentifiers())
        candidates.offer(name, "global");
    luautext::forEachName(source, [](char) { return true; }, [&](std::string_view name) { candidates.offer(name, "local"); });
    auto& list = candidates.list();
    std::sort(list.begin(), list.end(), [](const LuauTools::Completion& a, const LuauTools::Completion& b) {
        bool aTable = isTableKind(a.kind), bTable = isTableKind(b.kind);
        if (aTable != bTable)
            return aTable;
        return a.text < b.text;
    });
    if (list.size() > kFreeNameLimit)
        list.resize(kFreeNameLimit);
}

// The dotted name that ends `base`, as the longest suffix of the form name(.name)*; empty when
// `base` does not end in a name. A name starts with a letter or '_' and need not start a word, so
// "1abc" ends in "abc".
std::string_view trailingPath(std::string_view base) {
    size_t start = base.size();
    size_t end = base.size();
    for (;;) {
        size_t run = end;
        while (run > 0 && isWord(base[run - 1]))
            --run;
        size_t name = run;
        while (name < end && isDigit(base[name]))
            ++name;
        if (name == end)
            break;
        start = name;
        if (name != run || name == 0 || base[name - 1] != '.')
            break;
        end = name - 1;
    }
    return base.substr(start);
}

void memberNames(std::string_view source, char separator, std::string_view path, Candidates& candidates) {
    size_t dot = path.rfind('.');
    std::string_view lastSegment = dot == std::string_view::npos ? path : path.substr(dot + 1);
    bool isGame = path == "game" || path == "Game";
    if (separator == ':') {
        if (isGame) {
            candidates.offer("GetService", "method");
            candidates.offer("FindService", "method");
        }
        for (const std::string& method : instanceMethods())
            candidates.offer(method, "method");
    } else if (path == "Enum") {
        for (const brivel::EnumType* type : brivel::Enums::all())
            candidates.offer(type->name, "Enum");
    } else if (path.substr(0, 5) == "Enum.") {
        if (const brivel::EnumType* type = brivel::Enums::find(lastSegment))
            for (const brivel::EnumItemInfo& item : type->items)
                candidates.offer(item.name, "EnumItem");
    } else if (auto library = libraries().find(std::string(path)); library != libraries().end()) {
        for (const std::string& member : library->second)
            candidates.offer(member, "library");
    } else {
        luautext::ensureEngineClasses();
        for (const brivel::ClassInfo* info : brivel::ClassRegistry::all()) {
            for (const brivel::PropertyInfo& property : info->properties)
                candidates.offer(property.name, "property");
            for (const brivel::EventInfo& event : info->events)
                candidates.offer(event.name, "event");
        }
        for (const std::string& member : datatypeMembers())
            candidates.offer(member, "member");
        luautext::forEachName(source, [](char c) { return c >= 'A' && c <= 'Z'; },
                              [&](std::string_view name) { candidates.offer(name, "name"); });
    }
    auto& list = candidates.list();
    std::sort(list.begin(), list.end(), [](const LuauTools::Completion& a, const LuauTools::Completion& b) { return a.text < b.text; });
    if (isGame) {
        auto it = std::find_if(list.begin(), list.end(), [](const LuauTools::Completion& c) { return c.text == "GetService"; });
        if (it != list.end())
            std::rotate(list.begin(), it, it + 1);
    }
}

}  // namespace

std::vector<LuauTools::Completion> LuauTools::complete(const std::string& source, const std::string& lineBefore,
                                                        const std::string& prefix) {
    try {
        Candidates candidates(prefix);
        std::string_view line = lineBefore;
        while (!line.empty() && line.back() == ' ')
            line.remove_suffix(1);
        if (line.empty() || (line.back() != '.' && line.back() != ':')) {
            freeNames(source, candidates);
        } else {
            std::string_view base = line.substr(0, line.size() - 1);
            memberNames(source, line.back(), trailingPath(base), candidates);
        }
        return std::move(candidates.list());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace studio
