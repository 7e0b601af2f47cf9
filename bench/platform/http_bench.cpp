#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "platform/CurlHttpClient.h"
#include "support/http/HttpsTestServer.h"
#include "support/ProcessMemory.h"

namespace {

using brivel::test::resetPeak;
using brivel::test::statusBytes;

// One large download from the local HTTPS server; the server makes the body on the fly, so the
// process's memory growth is the client's. peak/body: the resident growth over the body size.
void downloadLargeBody(benchmark::State& state) {
    const std::uint64_t bodyBytes = static_cast<std::uint64_t>(state.range(0)) << 20;
    brivel::test::HttpsTestServer server;
    server.route("GET", "/big", [bodyBytes](const brivel::test::TestRequest&) {
        brivel::test::TestReply reply;
        reply.generatedBytes = bodyBytes;
        return reply;
    });
    brivel::CurlHttpClient client("BrivelClient/0.2.0", false);
    double worstRatio = 0;
    for (auto _ : state) {
        brivel::HttpRequest request;
        request.url = server.url("/big");
        request.maxResponseBytes = bodyBytes;
        request.timeoutMs = 30000;
        resetPeak();
        const std::uint64_t before = statusBytes("VmRSS");
        brivel::HttpResponse response = client.send(request);
        const std::uint64_t peak = statusBytes("VmHWM");
        if (!response.error.empty() || response.body.size() != bodyBytes) {
            state.SkipWithError(("download failed: " + response.error).c_str());
            break;
        }
        worstRatio = std::max(worstRatio, static_cast<double>(peak - before) / static_cast<double>(bodyBytes));
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodyBytes));
    state.counters["peak/body"] = worstRatio;
}
BENCHMARK(downloadLargeBody)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
