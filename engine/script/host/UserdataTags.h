#pragma once

namespace brivel {

// The tags of the engine's userdata; each tag has one locked metatable per host, and its
// "__type" is the name that typeof reports.
enum UserdataTag : int {
    TagInstance = 1,           // "Instance"
    TagSignal = 2,             // "ZEPScriptSignal"
    TagConnection = 3,         // "ZEPScriptConnection"
    TagCFrame = 4,             // "CFrame"
    TagColor3 = 5,             // "Color3"
    TagVector2 = 6,            // "Vector2"
    TagEnumItem = 7,           // "EnumItem"
    TagEnum = 8,               // "Enum"
    TagEnums = 9,              // "Enums", the root bound to the global Enum
    TagBrickColor = 10,        // "BrickColor"
    TagRay = 11,               // "Ray"
    TagRandom = 12,            // "Random"
    TagTweenInfo = 13,         // "TweenInfo"
    TagRaycastParams = 14,     // "RaycastParams"
    TagRaycastResult = 15,     // "RaycastResult"
    TagUDim = 16,              // "UDim"
    TagUDim2 = 17,             // "UDim2"
    TagVector3 = 18,           // "Vector3": three floats, the vector type of scripts
};

inline constexpr int kUserdataTagCount = 19;

}  // namespace brivel
