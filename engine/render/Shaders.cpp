#include "render/Shaders.h"

namespace brivel::shaders {

const char* const kReversedDepth = "#define BRIVEL_REVERSED_DEPTH 1\n";

const char* const kCommon = R"GLSL(
#define MAX_LIGHTS 16

// Matrices are stored row by row and transform column vectors.
layout(std140, row_major) uniform Frame {
    mat4 viewProj;
    mat4 invViewProj;
    mat4 lightViewProj;
    vec4 sunDir;          // xyz towards the sun, w strength
    vec4 sunColor;
    vec4 ambient;         // linear
    vec4 outdoorAmbient;  // linear, scaled by daylight
    vec4 fogColor;        // display values
    vec4 fogParams;       // start, end, shadows on, exposure
    vec4 cameraPos;
    vec4 skyTop;          // display values
    vec4 skyHorizon;      // display values
    vec4 lightPosRange[MAX_LIGHTS];
    vec4 lightColor[MAX_LIGHTS];
    ivec4 lightCount;
};

layout(std140, row_major) uniform Object {
    mat4 world;
    mat4 normalMat;
    vec4 color;      // display rgb, opacity
    vec4 matParams;  // material id, reflectance, textured
    vec4 sizeParams; // size in studs
};

#ifdef BRIVEL_REVERSED_DEPTH
// Depth runs from 1 at the near plane to 0 at the far one, and GL clips z to 0..w.
vec4 toGlClip(vec4 c) { return c; }
const float kFarDepth = 0.0;
const float kSkyDepth = 0.000001;
#else
// Depth runs 0..1 from near to far in the matrices; GL clips z to -w..w.
vec4 toGlClip(vec4 c) { return vec4(c.xy, 2.0 * c.z - c.w, c.w); }
const float kFarDepth = 1.0;
const float kSkyDepth = 0.999999;
#endif

vec3 linearise(vec3 c) { return pow(clamp(c, 0.0, 1.0), vec3(2.2)); }
vec3 linearisePositive(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
)GLSL";

const char* const kScene = R"GLSL(
#ifdef BRIVEL_VERTEX
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUv;

out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
out vec3 vObjectPos;
out vec3 vObjectNormal;
out vec4 vLightPos;

void VSMain() {
    vec4 w = world * vec4(inPosition, 1.0);
    gl_Position = toGlClip(viewProj * w);
    vWorldPos = w.xyz;
    vNormal = normalize(mat3(normalMat) * inNormal);
    vUv = inUv;
    vObjectPos = inPosition * sizeParams.xyz;
    vObjectNormal = inNormal;
    vLightPos = lightViewProj * w;
}
#endif

#ifdef BRIVEL_PIXEL
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec3 vObjectPos;
in vec3 vObjectNormal;
in vec4 vLightPos;

layout(location = 0) out vec4 outColor;

uniform sampler2DShadow shadowMap;  // unit 0
uniform sampler2D albedoTex;        // unit 1

const vec2 kPoisson[16] = vec2[16](
    vec2(-0.94201624, -0.39906216), vec2(0.94558609, -0.76890725),
    vec2(-0.09418410, -0.92938870), vec2(0.34495938, 0.29387760),
    vec2(-0.91588581, 0.45771432), vec2(-0.81544232, -0.87912464),
    vec2(-0.38277543, 0.27676845), vec2(0.97484398, 0.75648379),
    vec2(0.44323325, -0.97511554), vec2(0.53742981, -0.47373420),
    vec2(-0.26496911, -0.41893023), vec2(0.79197514, 0.19090188),
    vec2(-0.24188840, 0.99706507), vec2(-0.81409955, 0.91437590),
    vec2(0.19984126, 0.78641367), vec2(0.14383161, -0.14100790));

float hash3(vec3 x) {
    x = fract(x * 0.3183099 + 0.1);
    x *= 17.0;
    return fract(x.x * x.y * x.z * (x.x + x.y + x.z));
}

float noise3(vec3 x) {
    vec3 i = floor(x);
    vec3 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(hash3(i + vec3(0, 0, 0)), hash3(i + vec3(1, 0, 0)), f.x),
                   mix(hash3(i + vec3(0, 1, 0)), hash3(i + vec3(1, 1, 0)), f.x), f.y),
               mix(mix(hash3(i + vec3(0, 0, 1)), hash3(i + vec3(1, 0, 1)), f.x),
                   mix(hash3(i + vec3(0, 1, 1)), hash3(i + vec3(1, 1, 1)), f.x), f.y), f.z);
}

float fbm(vec3 x) {
    float sum = 0.0;
    float amplitude = 0.5;
    for (int k = 0; k < 4; ++k) {
        sum += amplitude * noise3(x);
        x *= 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

vec2 faceCoords(vec3 p, vec3 n) {
    vec3 a = abs(n);
    if (a.x > a.y && a.x > a.z) return p.zy;
    if (a.y > a.z) return p.xz;
    return p.xy;
}

// The procedural look of each material: changes albedo, sets specular strength and gloss.
void applyMaterial(inout vec3 albedo, out float spec, out float gloss, out bool emissive) {
    spec = 0.15;
    gloss = 24.0;
    emissive = false;
    float id = matParams.x;
    vec3 p = vObjectPos;
    vec2 uv = faceCoords(p, normalize(vObjectNormal));
    if (id == 272.0) {  // SmoothPlastic
        spec = 0.2;
        gloss = 48.0;
    } else if (id == 288.0) {  // Neon
        emissive = true;
    } else if (id == 512.0) {  // Wood
        float rings = fract(length(vec2(p.x, 0.25 * p.z)) * 1.6 + fbm(0.8 * p) * 1.5);
        albedo *= mix(0.78, 1.05, smoothstep(0.1, 0.6, rings));
        spec = 0.06;
        gloss = 12.0;
    } else if (id == 528.0) {  // WoodPlanks
        float plank = floor(uv.y);
        float seam = smoothstep(0.0, 0.05, fract(uv.y)) * smoothstep(0.0, 0.05, 1.0 - fract(uv.y));
        albedo *= (0.85 + 0.2 * hash3(vec3(plank, 0.0, 0.0))) * mix(0.6, 1.0, seam) *
                  (0.9 + 0.15 * fbm(4.0 * vec3(0.3 * uv.x, plank, 0.0)));
        spec = 0.06;
        gloss = 12.0;
    } else if (id == 848.0) {  // Brick
        vec2 b = vec2(uv.x / 2.0, uv.y);
        b.x += 0.5 * floor(b.y);
        vec2 f = fract(b);
        float mortar = step(0.06, f.x) * step(0.1, f.y);
        albedo = mix(vec3(0.72, 0.72, 0.70), albedo * (0.85 + 0.25 * hash3(vec3(floor(b.x), floor(b.y), 3.0))), mortar);
        spec = 0.03;
        gloss = 8.0;
    } else if (id == 800.0 || id == 832.0 || id == 816.0 || id == 784.0 || id == 864.0 || id == 880.0) {
        // Slate, Granite, Concrete, Marble, Pebble, Cobblestone
        float scale = id == 816.0 ? 3.0 : (id == 864.0 ? 2.0 : 0.8);
        albedo *= 0.78 + 0.4 * fbm(scale * p);
        if (id == 880.0) albedo *= mix(0.7, 1.0, smoothstep(0.35, 0.5, noise3(1.3 * p)));
        if (id == 784.0) albedo = mix(albedo, 1.25 * albedo, smoothstep(0.55, 0.6, fbm(0.5 * p + 2.0 * fbm(p))));
        spec = id == 784.0 ? 0.35 : 0.05;
        gloss = id == 784.0 ? 64.0 : 10.0;
    } else if (id == 1088.0 || id == 1056.0 || id == 1072.0) {  // Metal, DiamondPlate, Foil
        albedo *= 0.85 + 0.15 * fbm(p * vec3(8.0, 0.5, 8.0));
        if (id == 1056.0) {
            vec2 d = fract(1.2 * vec2(uv.x + uv.y, uv.x - uv.y)) - 0.5;
            albedo *= mix(1.15, 0.95, step(0.08, abs(d.x * d.y)));
        }
        spec = 0.7;
        gloss = id == 1072.0 ? 96.0 : 48.0;
    } else if (id == 1040.0) {  // CorrodedMetal
        float c = smoothstep(0.45, 0.7, fbm(1.5 * p));
        albedo = mix(0.8 * albedo, vec3(0.45, 0.22, 0.1), c);
        spec = mix(0.5, 0.05, c);
        gloss = 24.0;
    } else if (id == 1280.0) {  // Grass
        albedo *= 0.8 + 0.35 * fbm(1.5 * p) + 0.1 * noise3(12.0 * p);
        spec = 0.02;
        gloss = 6.0;
    } else if (id == 1296.0) {  // Sand
        albedo *= 0.88 + 0.18 * noise3(10.0 * p) + 0.08 * fbm(0.7 * p);
        spec = 0.02;
        gloss = 6.0;
    } else if (id == 1312.0) {  // Fabric
        vec2 w = fract(6.0 * uv);
        albedo *= 0.85 + 0.15 * abs(step(0.5, w.x) - step(0.5, w.y));
        spec = 0.01;
        gloss = 4.0;
    } else if (id == 1536.0) {  // Ice
        albedo = mix(albedo, vec3(0.9, 0.95, 1.0), 0.25) * (0.92 + 0.12 * fbm(0.6 * p));
        spec = 0.8;
        gloss = 96.0;
    } else if (id == 1568.0) {  // Glass
        spec = 0.9;
        gloss = 128.0;
    } else {  // Plastic and every other id
        albedo *= 0.97 + 0.06 * noise3(4.0 * p);
    }
}

float shadowFactor(vec4 q, vec3 n) {
    if (fogParams.z < 0.5) return 1.0;
    vec3 proj = q.xyz / q.w;
    // GL stores the map's rows bottom-up, so v follows y without the flip.
    vec2 uv = vec2(0.5 * proj.x + 0.5, 0.5 * proj.y + 0.5);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 || proj.z > 1.0) return 1.0;
    float texel = 1.0 / float(textureSize(shadowMap, 0).x);
    float bias = 0.0008 + 0.0015 * (1.0 - clamp(dot(n, sunDir.xyz), 0.0, 1.0));
    float sum = 0.0;
    for (int k = 0; k < 16; ++k)
        sum += textureLod(shadowMap, vec3(uv + kPoisson[k] * texel * 1.8, proj.z - bias), 0.0);
    float s = sum / 16.0;
    vec2 e = clamp(12.0 * (0.5 - abs(uv - 0.5)), 0.0, 1.0);
    return mix(1.0, s, e.x * e.y);
}

void PSMain() {
    vec3 n = normalize(vNormal);
    vec3 albedo = linearise(color.rgb);
    if (matParams.z > 0.5) albedo *= linearisePositive(texture(albedoTex, vUv).rgb);
    float spec;
    float gloss;
    bool emissive;
    applyMaterial(albedo, spec, gloss, emissive);

    vec3 V = normalize(cameraPos.xyz - vWorldPos);
    float NdotV = clamp(dot(n, V), 0.0, 1.0);
    vec3 top = linearisePositive(skyTop.rgb);
    vec3 horizon = linearisePositive(skyHorizon.rgb);

    vec3 lit;
    if (emissive) {
        lit = 2.2 * albedo;
    } else {
        vec3 L = sunDir.xyz;
        float ndl = clamp(dot(n, L), 0.0, 1.0);
        float sh = ndl > 0.0 ? shadowFactor(vLightPos, n) : 0.0;
        vec3 sun = sunColor.rgb * sunDir.w;

        float hemi = 0.5 * n.y + 0.5;
        vec3 skyAmb = outdoorAmbient.rgb + 0.18 * top;
        vec3 groundAmb = outdoorAmbient.rgb * vec3(0.42, 0.40, 0.36) + 0.3 * ambient.rgb;
        vec3 amb = mix(groundAmb, skyAmb, hemi) + 0.5 * ambient.rgb;

        vec3 H = normalize(L + V);
        float norm = (gloss + 8.0) / 25.13;
        float fresnel = spec + (1.0 - spec) * pow(1.0 - clamp(dot(H, V), 0.0, 1.0), 5.0) * 0.35;
        float specTerm = pow(clamp(dot(n, H), 0.0, 1.0), gloss) * norm * fresnel * (1.0 + 3.0 * matParams.y) * ndl;
        lit = albedo * (0.95 * amb + sun * ndl * sh) + sun * specTerm * sh;

        float rim = pow(1.0 - NdotV, 3.0) * (0.35 + 0.65 * hemi);
        lit += 0.35 * albedo * horizon * rim;

        for (int k = 0; k < MAX_LIGHTS; ++k) {
            if (k >= lightCount.x) break;
            vec3 d = lightPosRange[k].xyz - vWorldPos;
            float dist = length(d);
            float range = lightPosRange[k].w;
            float atten = clamp(1.0 - dist * dist / (range * range), 0.0, 1.0);
            atten *= atten;
            vec3 Lp = d / max(dist, 1e-4);
            float pndl = clamp(dot(n, Lp), 0.0, 1.0);
            vec3 Hp = normalize(Lp + V);
            float pspec = pow(clamp(dot(n, Hp), 0.0, 1.0), gloss) * norm * spec * pndl;
            lit += (albedo * pndl + pspec) * lightColor[k].rgb * atten;
        }

        vec3 skyRefl = mix(horizon, top, clamp(reflect(-V, n).y, 0.0, 1.0));
        lit = mix(lit, 0.8 * skyRefl, clamp(matParams.y, 0.0, 1.0) * (0.45 + 0.3 * pow(1.0 - NdotV, 2.0)));
    }

    vec3 x = lit * fogParams.w * 1.15;
    lit = clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);

    float dist = length(cameraPos.xyz - vWorldPos);
    float fog = clamp((dist - fogParams.x) / max(fogParams.y - fogParams.x, 0.001), 0.0, 1.0);
    lit = mix(lit, linearisePositive(fogColor.rgb), fog);

    outColor = vec4(pow(clamp(lit, 0.0, 1.0), vec3(1.0 / 2.2)), color.a);
}
#endif
)GLSL";

const char* const kShadow = R"GLSL(
#ifdef BRIVEL_VERTEX
layout(location = 0) in vec3 inPosition;

void VSShadow() { gl_Position = toGlClip(lightViewProj * (world * vec4(inPosition, 1.0))); }
#endif
)GLSL";

const char* const kSky = R"GLSL(
#ifdef BRIVEL_VERTEX
out vec2 vNdc;

void VSSky() {
    int i = gl_VertexID;
    vec2 c = vec2(float((2 * i) & 2), float(i & 2));
    vec2 ndc = vec2(2.0 * c.x - 1.0, 1.0 - 2.0 * c.y);
    vNdc = ndc;
    gl_Position = toGlClip(vec4(ndc, kSkyDepth, 1.0));
}
#endif

#ifdef BRIVEL_PIXEL
in vec2 vNdc;
layout(location = 0) out vec4 outColor;

void PSSky() {
    vec4 f = invViewProj * vec4(vNdc, kFarDepth, 1.0);
    vec3 dir = normalize(f.xyz / f.w - cameraPos.xyz);
    vec3 top = linearisePositive(skyTop.rgb);
    vec3 horizon = linearisePositive(skyHorizon.rgb);
    vec3 sky;
    if (dir.y < 0.0) {
        sky = mix(horizon, 0.55 * horizon, clamp(-3.0 * dir.y, 0.0, 1.0));
    } else {
        float t = clamp(1.6 * dir.y, 0.0, 1.0);
        sky = mix(horizon, top, sqrt(t));
    }
    if (sunDir.y + 0.1 >= 0.0) {
        float a = clamp(dot(dir, sunDir.xyz), 0.0, 1.0);
        sky += sunColor.rgb * (6.0 * pow(a, 900.0) + 0.15 * pow(a, 12.0));
    }
    outColor = vec4(pow(clamp(sky * fogParams.w, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
#endif
)GLSL";

const char* const kUi = R"GLSL(
layout(std140) uniform Ui {
    vec4 screen;  // width, height, 1/width, 1/height
};

#ifdef BRIVEL_VERTEX
layout(location = 0) in vec2 inPosition;  // pixels, y down
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColor;     // bytes normalised, red first

out vec2 vUv;
out vec4 vColor;

void VSUi() {
    gl_Position = vec4(2.0 * inPosition.x * screen.z - 1.0, 1.0 - 2.0 * inPosition.y * screen.w, 0.0, 1.0);
    vUv = inUv;
    vColor = inColor;
}
#endif

#ifdef BRIVEL_PIXEL
in vec2 vUv;
in vec4 vColor;
layout(location = 0) out vec4 outColor;

uniform sampler2D uiTexture;  // unit 0

void PSUi() { outColor = vColor * texture(uiTexture, vUv); }
#endif
)GLSL";

}  // namespace brivel::shaders
