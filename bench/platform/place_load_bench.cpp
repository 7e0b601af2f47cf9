#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "platform/PlaceLoader.h"
#include "support/ProcessMemory.h"

#include "../ThreadCpuTime.h"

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

// Loads the generated place into a fresh data model per iteration. tree_parse_ms: the JSON
// library's tree of the same text, for comparison (the loader builds no such tree); peak/file:
// the resident growth during the load over the file's size.
void loadGeneratedPlace(benchmark::State& state) {
    bool welds = false, scripts = false;
    const std::string text = generatePlace(welds, scripts);
    const std::map<std::string, std::string> files;
    double parseSeconds = 0, worstPeak = 0;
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
        worstPeak = std::max(worstPeak, static_cast<double>(peak - before) / static_cast<double>(text.size()));
        instances = game->findService("Workspace")->getDescendants().size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tree_parse_ms"] = parseSeconds / n * 1e3;
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak/file"] = worstPeak;
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["welds"] = welds ? 1 : 0;
    state.counters["scripts"] = scripts ? 1 : 0;
}
BENCHMARK(loadGeneratedPlace)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// CPU time of the calling thread: steadier than the wall clock on a busy machine.
using brivel::bench::threadCpuSeconds;

// A place as the studio writes it (sorted keys, one value per line indented with tabs, an id on
// every instance, CFrames as 12 numbers): 1000 units of a model, 90 parts, 8 mesh parts and a
// script whose source is a package file. The load alone, into a fresh data model per iteration.
void loadWrittenPlace(benchmark::State& state) {
    using Json = nlohmann::json;
    const bool meshes = registered("MeshPart");
    const bool scripts = registered("Script");
    std::map<std::string, std::string> files;
    Json workspace = Json::array();
    int next = 0;
    auto entry = [&](const char* className, const std::string& name) {
        char id[17];
        std::snprintf(id, sizeof id, "%016x", ++next * 2654435761u);
        return Json{{"class", className}, {"id", id}, {"name", name}};
    };
    for (int u = 0; u < kUnits; ++u) {
        Json unit = entry("Model", "Unit" + std::to_string(u));
        Json& children = unit["children"] = Json::array();
        for (int p = 0; p < 90; ++p) {
            Json part = entry("Part", "P" + std::to_string(p));
            part["properties"] = {{"Anchored", true},
                                  {"CFrame", {u * 10.0, p * 2.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}}};
            children.push_back(std::move(part));
        }
        for (int m = 0; m < 8; ++m) {
            Json mesh = entry(meshes ? "MeshPart" : "Part", "Rock" + std::to_string(m));
            if (meshes)
                mesh["properties"] = {{"MeshId", "bvasset://meshes/rock.obj"},
                                      {"TextureID", m % 2 ? "textures/rock.png" : "bvassetid://1234567"}};
            children.push_back(std::move(mesh));
        }
        Json script = entry(scripts ? "Script" : "Folder", "Behaviour");
        const std::string path = "scripts/Behaviour-" + std::to_string(u) + ".luau";
        if (scripts) script["source"] = path;
        files[path] = std::string(1000, '-');
        children.push_back(std::move(script));
        workspace.push_back(std::move(unit));
    }
    const Json place = {{"format", 1}, {"name", "Written"}, {"services", {{"Workspace", {{"children", workspace}}}}}};
    const std::string text = place.dump(1, '\t');
    std::size_t instances = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        std::shared_ptr<brivel::DataModel> game = brivel::DataModel::create();
        brivel::PlaceInfo info;
        std::string error;
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = brivel::PlaceLoader::load(*game, text, files, info, error);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpuSeconds += threadCpuSeconds() - cpuStart;
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        instances = game->findService("Workspace")->getDescendants().size();
    }
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["cpu_ms"] = cpuSeconds / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(loadWrittenPlace)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
