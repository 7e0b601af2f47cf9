// The main of a test program that uses the class catalogue: every class is registered first, as
// the programs do at start.
#include <gtest/gtest.h>

#include "classes/AllClasses.h"

int main(int argc, char** argv) {
    brivel::registerAllClasses();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
