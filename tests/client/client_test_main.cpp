#include "render/render_test_support.h"

namespace {

// The shader cache and every other per-user file of the sessions go to a folder of this program.
const auto* const userFolder = ::testing::AddGlobalTestEnvironment(new brivel::test::UserFolderEnvironment);

}  // namespace
