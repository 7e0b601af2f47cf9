// BrivelClient: plays a game by id, joins a game server's job, or checks the installation.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classes/AllClasses.h"
#include "client/Application.h"
#include "core/Log.h"

namespace {

// A crash leaves one line in the log file (and on the console); the log is flushed line by line.
void onFatalSignal(int signal) {
    char message[] = "Fatal signal 00";
    message[sizeof message - 3] = char('0' + signal / 10 % 10);
    message[sizeof message - 2] = char('0' + signal % 10);
    brivel::Log::writeFromSignalHandler("Client", message);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(signal, onFatalSignal);
    ::signal(SIGPIPE, SIG_IGN);
    brivel::registerAllClasses();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int code = brivel::Application::run(args);
    std::fflush(nullptr);
    return code;
}
