#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "platform/PlaceLoader.h"
#include "support/ProcessMemory.h"

namespace {

using brivel::test::resetPeak;
using brivel::test::statusBytes;

constexpr int kUnits = 1000;
constexpr int kPartsPerUnit = 48;

bool registered(const char* className) {
    const brivel::ClassInfo* info = brivel::ClassRegistry::find(className);
    return info && info->factory;
}

// 1000 units of 100 instances under the Workspace: a model whose PrimaryPart refers into a nested
// model of 48 parts, 48 welds joining neighbouring parts by reference, and two scripts. Where the
// weld or script classes are not registered, folders with attributes stand in for them.
std::string generatePlace(bool& welds, bool& scripts) {
    welds = registered("WeldConstraint");
    scripts = registered("Script");
    std::string text = R"({"format":1,"name":"Bench","services":{"Workspace":{"children":[)";
    for (int u = 0; u < kUnits; ++u) {
        const std::string unit = std::to_string(u);
        if (u) text += ',';
        text += R"({"class":"Model","name":"Unit)" + unit + R"(","properties":{"PrimaryPart":{"ref":"u)" + unit +
                R"(p0"}},"children":[{"class":"Model","name":"Body","children":[)";
        for (int p = 0; p < kPartsPerUnit; ++p) {
            if (p) text += ',';
            text += R"({"class":"Part","name":"P)" + std::to_string(p) + R"(","id":"u)" + unit + "p" +
                    std::to_string(p) + R"(","properties":{"Anchored":)" + (p == 0 ? "true" : "false") +
                    R"(,"CFrame":[)" + std::to_string(u * 10) + "," + std::to_string(p * 2) +
                    R"(,0],"Color":"#a3a2a5","Material":"Plastic","Size":[2,2,1]}})";
        }
        for (int w = 0; w < kPartsPerUnit; ++w) {
            const std::string part0 = "u" + unit + "p" + std::to_string(w);
            const std::string part1 = "u" + unit + "p" + std::to_string((w + 1) % kPartsPerUnit);
            text += ',';
            if (welds) {
                text += R"({"class":"WeldConstraint","properties":{"Part0":{"ref":")" + part0 +
                        R"("},"Part1":{"ref":")" + part1 + R"("}}})";
            } else {
                text += R"({"class":"Folder","name":"Weld","attributes":{"Part0":")" + part0 + R"(","Part1":")" +
                        part1 + R"("}})";
            }
        }
        text += "]}";
        for (int s = 0; s < 2; ++s) {
            text += ',';
            const std::string source = R"("local part = script.Parent.Body.P0\npart.Anchored = true\n")";
            if (scripts) {
                text += R"({"class":"Script","name":"Behaviour","sourceText":)" + source + "}";
            } else {
                text += R"({"class":"Folder","name":"Behaviour","attributes":{"source":)" + source + "}}";
            }
        }
        text += "]}";
    }
    return text + "]}}}";
}

// Loads the generated place into a fresh data model per iteration. parse_ms: the JSON parse
// alone; build_ms: the rest of the load; peak/file: the resident growth during the load over the
// file's size.
void loadGeneratedPlace(benchmark::State& state) {
    bool welds = false, scripts = false;
    const std::string text = generatePlace(welds, scripts);
    const std::map<std::string, std::string> files;
    double parseSeconds = 0, loadSeconds = 0, worstPeak = 0;
    std::size_t instances = 0;
    for (auto _ : state) {
        auto parseStart = std::chrono::steady_clock::now();
        {
            nlohmann::json parsed = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(parsed);
        }
        parseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - parseStart).count();

        std::shared_ptr<brivel::DataModel> game = brivel::DataModel::create();
        brivel::PlaceInfo info;
        std::string error;
        resetPeak();
        const std::uint64_t before = statusBytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const bool ok = brivel::PlaceLoader::load(*game, text, files, info, error);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t peak = statusBytes("VmHWM");
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
        loadSeconds += seconds;
        worstPeak = std::max(worstPeak, static_cast<double>(peak - before) / static_cast<double>(text.size()));
        instances = game->findService("Workspace")->getDescendants().size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = parseSeconds / n * 1e3;
    state.counters["build_ms"] = (loadSeconds - parseSeconds) / n * 1e3;
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak/file"] = worstPeak;
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["welds"] = welds ? 1 : 0;
    state.counters["scripts"] = scripts ? 1 : 0;
}
BENCHMARK(loadGeneratedPlace)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
