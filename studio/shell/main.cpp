// BrivelStudio: the editor in which games are built.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "studio/shell/StudioApp.h"

int main(int argc, char** argv) {
    // Sockets and pipes report a closed peer as an error, never as a signal that ends the studio.
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    int code = 0;
    {
        studio::StudioApp app;
        code = app.run(args);
    }
    std::fflush(nullptr);
    return code;
}
