// brivel_fake_studio_api: serves the fake studio web API on 127.0.0.1 until it is stopped with
// SIGINT or SIGTERM. Prints its port, the certificate authority file that clients must trust
// (through SSL_CERT_FILE), the API base and the sign-in page, whose link signs the studio in.
// With --automation it also writes a studio automation file that points the studio at this API
// and signs it in (readable by its owner only: it holds a sign-in link).
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "support/http/TestCertificates.h"
#include "support/studio_api/FakeStudioApi.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: brivel_fake_studio_api [--account NAME] [--trusted-keys FILE] [--session-lifetime SECONDS]"
                 " [--automation FILE]\n");
}

// Writes `text` to a new file of that path that only its owner can read.
bool writePrivateFile(const std::string& path, const std::string& text) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return ::close(fd) == 0 && done == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    std::string account = "Developer";
    std::string trustedKeysFile;
    std::string automationFile;
    long long lifetime = 3600;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        if (option == "--account") {
            account = argv[++i];
        } else if (option == "--trusted-keys") {
            trustedKeysFile = argv[++i];
        } else if (option == "--automation") {
            automationFile = argv[++i];
        } else if (option == "--session-lifetime") {
            lifetime = std::atoll(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }

    // The server's threads inherit this mask, so the signals reach only the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    studio::test::FakeStudioApi api;
    constexpr std::int64_t kUserId = 1;
    api.addAccount(kUserId, account);
    api.setSessionLifetime(lifetime);
    if (!trustedKeysFile.empty()) {
        std::ofstream out(trustedKeysFile, std::ios::binary | std::ios::trunc);
        out << api.trustedKeysJson();
        if (!out.flush()) {
            std::fprintf(stderr, "brivel_fake_studio_api: cannot write %s\n", trustedKeysFile.c_str());
            return 1;
        }
    }

    if (!automationFile.empty() &&
        !writePrivateFile(automationFile, "api:" + api.baseUrl() + "\nsignin:brivel-studio://signin?token=" +
                                              api.issueLinkToken(kUserId) + "\n")) {
        std::fprintf(stderr, "brivel_fake_studio_api: cannot write %s\n", automationFile.c_str());
        return 1;
    }

    std::printf("port %d\n", api.server().port());
    std::printf("certificate %s\n", brivel::test::trustTestAuthority().c_str());
    std::printf("api %s\n", api.baseUrl().c_str());
    std::printf("signin %s/signin\n", api.baseUrl().c_str());
    if (!trustedKeysFile.empty()) std::printf("trusted-keys %s\n", trustedKeysFile.c_str());
    if (!automationFile.empty()) std::printf("automation %s\n", automationFile.c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
