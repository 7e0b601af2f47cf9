#pragma once

#include <cstdint>
#include <string>

namespace studio {

// The server's state of a version upload, each field named as its JSON key.
struct UploadStatus {
    std::string status;        // "processing" (or empty), "ready" or "failed"
    std::string error;         // why it failed
    std::int64_t version = 0;  // the new version once ready
};

}  // namespace studio
