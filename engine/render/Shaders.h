#pragma once
// The renderer's GLSL 330 program texts. Each program is built from two stage sources made of
// a text with both stages' code (guarded by BRIVEL_VERTEX and BRIVEL_PIXEL) and an entry point.

namespace brivel::shaders {

// MAX_LIGHTS, the Frame and Object blocks, the depth-range remap and the colour helpers.
extern const char* const kCommon;
// Put before kCommon for programs that draw reversed depth in a 0..1 clip range.
extern const char* const kReversedDepth;
// Parts: VSMain, PSMain (materials, sun with PCF shadows, ambient, point lights, tone map, fog).
extern const char* const kScene;
// Parts into the sun's depth map: VSShadow, no pixel stage.
extern const char* const kShadow;
// The screen-filling sky behind everything: VSSky, PSSky.
extern const char* const kSky;
// The 2-D interface: VSUi, PSUi.
extern const char* const kUi;

}  // namespace brivel::shaders
