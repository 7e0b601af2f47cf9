// BrivelClient: plays a game by id, joins a game server's job, or checks the installation.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classes/AllClasses.h"
#include "client/Application.h"

namespace {

// A crash leaves one line on standard error; the log file is already flushed line by line.
void onFatalSignal(int signal) {
    char line[] = "BrivelClient: fatal signal 00\n";
    line[sizeof line - 4] = char('0' + signal / 10 % 10);
    line[sizeof line - 3] = char('0' + signal % 10);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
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
