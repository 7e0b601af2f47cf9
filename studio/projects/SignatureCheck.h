#pragma once
// The signature classification of Bvpk::verify for a package already parsed, so that the opener
// reads a large package once.

#include <string>

#include "studio/projects/Bvpk.h"

namespace studio {

// The status of `bytes`, which parsed into `archive`, against the two key files' texts.
SignatureStatus classifySignature(const std::string& bytes, const BvpkArchive& archive,
                                  const std::string& trustedKeysJson, const std::string& devKeysJson);

}  // namespace studio
