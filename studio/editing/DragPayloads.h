#pragma once
// The typed Dear ImGui drag-and-drop payloads panels exchange objects with.

namespace studio {

// An insert kind name (a class name or an insert pseudo-kind), UTF-8 with its terminating NUL.
// Written by the toolbox's Objects tab; accepted by the viewport and the explorer's rows.
inline constexpr const char* kPayloadInsert = "BV_INSERT";
// The package path of a model file (subtree JSON) with its terminating NUL. Written by the
// toolbox's Models and Package tabs; accepted by the viewport.
inline constexpr const char* kPayloadModel = "BV_MODEL";
// The package path of any other package file with its terminating NUL. Written by the toolbox's
// Package tab; accepted by the viewport.
inline constexpr const char* kPayloadAsset = "BV_ASSET";
// 4 bytes: the 32-bit value of an item of the enum "Material". Written by the toolbox's Materials
// tab; accepted by the viewport.
inline constexpr const char* kPayloadMaterial = "BV_MATERIAL";
// 4 bytes holding 0; the dragged objects are the editor's selection at drop time. Written by the
// explorer's rows of non-service instances; accepted by the explorer's rows.
inline constexpr const char* kPayloadInstance = "BV_INSTANCE";

}  // namespace studio
