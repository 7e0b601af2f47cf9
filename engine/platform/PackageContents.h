#pragma once

#include <map>
#include <memory>
#include <string>

namespace brivel {

// What an opened package holds. The file map is shared, read-only after the open, by the
// asset store, the place loader and the client.
struct PackageContents {
    std::shared_ptr<std::map<std::string, std::string>> files;  // package path -> bytes
    std::string signingKeyId;  // set once the signature block was reached, even on failure
    std::string sha512;        // lower-case hex digest of the whole file, even on failure
};

}  // namespace brivel
