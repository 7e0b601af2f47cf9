#pragma once

#include <string>
#include <vector>

namespace brivel {

// The client's start-up: command line, log, configuration, keys, sign-in and the choice of mode;
// then one game session, whose outcome becomes the process exit code.
class Application {
public:
    // `args` are the arguments after the program's name. Returns the exit code: 0 done, 1 a
    // start-up failure (reported once), 2 a command line that cannot be parsed, or the session's.
    static int run(const std::vector<std::string>& args);
};

}  // namespace brivel
