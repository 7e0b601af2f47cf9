// The viewport's asset store rebuilt (as every undo, import or terrain action does) while a
// platform asset fetch waits on a server that accepts the connection and never answers.
//
// BM_ViewportRebuildDuringHangingFetch: the wall time of one Viewport::refreshAssets after the
// package's files changed, with one fetch of the old store inside its 8 s time limit. The fetch
// is not waited for; the figure is the rebuild alone.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/AssetStore.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// A TCP listener on 127.0.0.1 that takes connections and never sends a byte.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(); }
    // Hangs up on every connection and stops listening.
    void close() {
        for (int connection : connections_) ::close(connection);
        connections_.clear();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }
    int port() const { return port_; }
    // Takes the next connection, waiting at most `timeoutMs`; false when none came.
    bool accept(int timeoutMs) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) != 1) return false;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return false;
        connections_.push_back(connection);
        return true;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> connections_;
};

void BM_ViewportRebuildDuringHangingFetch(benchmark::State& state) {
    SilentServer server;
    if (server.port() == 0) {
        state.SkipWithError("no listening socket");
        return;
    }
    studio::Editor editor;
    editor.replaceProject(studio::Project());
    studio::Settings settings;
    settings.apiBase = "https://127.0.0.1:" + std::to_string(server.port());
    studio::StudioContext context;
    context.editor = &editor;
    context.settings = &settings;
    studio::Viewport viewport;
    viewport.refreshAssets(context);
    int id = 1;
    for (auto _ : state) {
        // A fetch of the current store, connected and waiting for the server's first byte.
        viewport.assets->loadInBackground("bvassetid://" + std::to_string(id++), [](bool, std::string&, std::string&) {});
        if (!server.accept(5000)) {
            state.SkipWithError("the fetch never connected");
            break;
        }
        (*editor.project.files)["textures/" + std::to_string(id) + ".png"] = "bytes";
        ++editor.project.filesRevision;
        const Clock::time_point start = Clock::now();
        viewport.refreshAssets(context);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The server hangs up on the waiting fetches before the viewport lets its workers go.
    server.close();
    viewport.shutdown();
}
BENCHMARK(BM_ViewportRebuildDuringHangingFetch)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
