#pragma once

#include <cstdint>
#include <string>

namespace brivel {

// What the job-output service reports about one job request; every field is reset by each
// successful poll. serverAddress, serverPort and joinToken are set only for "ready".
struct JobAssignment {
    std::string status;  // "pending", "ready" or "failed"
    std::string jobId;
    std::int64_t gameId = 0;
    int placeVersion = 0;
    std::string serverAddress;
    std::uint16_t serverPort = 0;
    std::string joinToken;
    std::string error;  // the platform's reason, read for every status
};

}  // namespace brivel
