#include "support/x11/OwnDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "support/x11/X11Windows.h"

namespace brivel::test {

OwnDisplay::OwnDisplay(const std::string& server, const std::string& screen) {
    std::random_device random;
    for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
        const std::string name = ":" + std::to_string(1000 + random() % 30000);
        if (displayAnswers(name) || !start(server, screen, name)) continue;
        if (displayAnswers(name)) name_ = name;
        else end();
    }
}

OwnDisplay::~OwnDisplay() { end(); }

void OwnDisplay::end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

bool OwnDisplay::start(const std::string& server, const std::string& screen, const std::string& name) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    // Without -noreset the server resets as its last client leaves (the check that it answers),
    // and a program that connects meanwhile is refused.
    const char* arguments[] = {server.c_str(), name.c_str(), "-displayfd", "3", "-screen", "0", screen.c_str(),
                               "-nolisten", "tcp", "-noreset", nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeEnds[1], 3);
        ::execv(server.c_str(), const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string number;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    char byte = 0;
    while (pid_ > 0 && ::poll(&ready, 1, 10000) == 1 && ::read(pipeEnds[0], &byte, 1) == 1 && byte != '\n') {
        number += byte;
    }
    ::close(pipeEnds[0]);
    if (":" + number == name) return true;
    end();
    return false;
}

}  // namespace brivel::test
