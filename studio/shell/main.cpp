// BrivelStudio: the editor in which games are built.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "studio/shell/CrashGuard.h"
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
    // Ended by a termination signal, once its work is kept: the parent sees the signal, as it
    // would without the handler.
    if (const int signalNumber = studio::terminationSignal()) {
        studio::removeTerminationHandler();
        ::raise(signalNumber);
    }
    return code;
}
