#include "render_test_support.h"

namespace {

// Registered before gtest_main runs the tests.
const auto* const userFolder = ::testing::AddGlobalTestEnvironment(new brivel::test::UserFolderEnvironment);

}  // namespace
