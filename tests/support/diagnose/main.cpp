// brivel_diagnose PROGRAM_DIR CONFIG_FILE APP_DATA [KEY_FILE...]
// Loads the configuration (when the file exists) and the key files, then runs the self-diagnosis
// and exits with its code; 2 when the arguments or files are wrong.
#include <cstdio>
#include <filesystem>
#include <string>

#include "classes/AllClasses.h"
#include "client/SelfDiagnosis.h"
#include "platform/ClientConfig.h"
#include "platform/TrustedKeyStore.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: brivel_diagnose PROGRAM_DIR CONFIG_FILE APP_DATA [KEY_FILE...]\n");
        return 2;
    }
    brivel::registerAllClasses();
    brivel::ClientConfig config;
    std::string error;
    if (std::filesystem::exists(argv[2]) && !config.load(argv[2], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    brivel::TrustedKeyStore keys;
    for (int i = 4; i < argc; ++i) {
        if (!keys.loadFile(argv[i], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    return brivel::runDiagnostics(config, argv[2], keys, argv[1], argv[3]);
}
