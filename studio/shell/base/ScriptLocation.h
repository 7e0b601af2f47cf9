#pragma once
// Finding where in a script an output line points ("Workspace.Model.Script:12: ...").

#include <string>
#include <string_view>

namespace studio {

// A script's dotted full name and a line in it.
struct ScriptLocation {
    std::string scriptPath;  // empty: the text names no location
    int line = 0;
};

// The first location in `text`: one of the services Workspace, ServerScriptService,
// ReplicatedStorage, ReplicatedFirst, StarterPlayer, StarterGui, ServerStorage, Lighting,
// SoundService or Players, then any number of "." + names holding no colon or white space, then
// ":" + decimal digits + ":". The service may start anywhere, also inside a longer word. A line
// number too large for an int becomes the largest int. An empty path and line 0 when there is
// none. Linear in the text's length, however it is built.
ScriptLocation findScriptLocation(std::string_view text);

}  // namespace studio
