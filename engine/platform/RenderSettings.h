#pragma once

namespace brivel {

// What the client asks of the renderer; filled from the "graphics" section of client.json.
struct RenderSettings {
    int msaa = 4;              // requested samples per pixel
    // msaa came from the configuration. Without it a software rasteriser draws one sample per
    // pixel, since multisampling there costs several times the frame time.
    bool msaaConfigured = false;
    int shadowMapSize = 2048;  // the renderer clamps it to 512..8192
    bool vsync = true;
    // Whether linked programs are kept in the per-user shader cache (read and written). Not a
    // setting of client.json: a check of the installation turns it off to leave the disk alone.
    bool shaderCache = true;
};

}  // namespace brivel
