// The main of a benchmark program that uses the class catalogue: every class is registered
// first, as the programs do at start.
#include <benchmark/benchmark.h>

#include "classes/AllClasses.h"

int main(int argc, char** argv) {
    brivel::registerAllClasses();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
