#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "platform/ItemModel.h"
#include "support/http/FakeHttpClient.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

// The item cache lives for the whole process, so every test uses ids of its own.

ItemModel::PartSpec onePart(const std::string& partJson) {
    ItemModel model;
    std::string error;
    EXPECT_TRUE(ItemModel::parse(R"({"id": 1, "parts": [)" + partJson + "]}", model, error)) << error;
    EXPECT_EQ(model.parts.size(), 1u) << partJson;
    return model.parts.empty() ? ItemModel::PartSpec{} : model.parts[0];
}

std::size_t partCount(const std::string& partJson) {
    ItemModel model;
    std::string error;
    EXPECT_TRUE(ItemModel::parse(R"({"id": 1, "parts": [)" + partJson + "]}", model, error)) << error;
    return model.parts.size();
}

TEST(ItemModelTest, PartDefaultsAndClamps) {
    const ItemModel::PartSpec plain = onePart("{}");
    EXPECT_EQ(plain.name, "Part");
    EXPECT_EQ(plain.shape, 1);
    EXPECT_EQ(plain.size, (Vec3{1, 1, 1}));
    EXPECT_EQ(plain.position, (Vec3{}));
    EXPECT_EQ(plain.material, 272);
    EXPECT_EQ(plain.transparency, 0);
    EXPECT_EQ(plain.color, (Color3{128.0 / 255, 128.0 / 255, 128.0 / 255}));

    struct Case {
        std::string json;
        std::function<void(const ItemModel::PartSpec&)> check;
    };
    const std::vector<Case> cases = {
        {R"({"size": [0, 100, 5]})", [](auto& p) { EXPECT_EQ(p.size, (Vec3{0.01, 8, 5})); }},
        {R"({"size": [1, 2]})", [](auto& p) { EXPECT_EQ(p.size, (Vec3{1, 1, 1})); }},
        {R"({"position": [6, 8, 0]})", [](auto& p) { EXPECT_EQ(p.position, (Vec3{6, 8, 0})); }},
        {R"({"rotation": [0, 90, 720]})", [](auto& p) { EXPECT_EQ(p.rotation, (Vec3{0, 90, 720})); }},
        {R"({"color": "ff8000"})", [](auto& p) { EXPECT_EQ(p.color, (Color3{1, 128.0 / 255, 0})); }},
        {R"({"color": "#FF8000"})", [](auto& p) { EXPECT_EQ(p.color, (Color3{1, 128.0 / 255, 0})); }},
        {R"({"color": "red"})", [](auto& p) { EXPECT_EQ(p.color, (Color3{0.5, 0.5, 0.5})); }},
        {R"({"material": "smoothplastic"})", [](auto& p) { EXPECT_EQ(p.material, 272); }},
        {R"({"material": "Glass"})", [](auto& p) { EXPECT_EQ(p.material, 1568); }},
        {R"({"material": "Neon"})", [](auto& p) { EXPECT_EQ(p.material, 288); }},
        {R"({"shape": "Wedge"})", [](auto& p) { EXPECT_EQ(p.shape, 3); }},
        {R"({"shape": "ball"})", [](auto& p) { EXPECT_EQ(p.shape, 1); }},
        {R"({"transparency": 1.5})", [](auto& p) { EXPECT_EQ(p.transparency, 1); }},
        {R"({"transparency": -0.2})", [](auto& p) { EXPECT_EQ(p.transparency, 0); }},
        {R"({"name": ")" + std::string(60, 'n') + R"("})", [](auto& p) { EXPECT_EQ(p.name, std::string(50, 'n')); }},
        // A name cut inside a two-byte character loses the whole character.
        {R"({"name": ")" + std::string(49, 'n') + "\xC3\xA9" + R"("})",
         [](auto& p) { EXPECT_EQ(p.name, std::string(49, 'n')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(onePart(c.json));
    }

    const std::vector<std::string> dropped = {
        R"({"position": [6, 8, 0.1]})", R"({"rotation": [0, "90", 0]})", R"({"size": [1, true, 1]})",
        R"({"position": [0, null, 0]})"};
    for (const std::string& json : dropped) EXPECT_EQ(partCount(json), 0u) << json;
}

TEST(ItemModelTest, RecordFieldsAndFailures) {
    ItemModel model;
    std::string error;
    std::string parts = R"(1, "x", )";
    for (int i = 0; i < 70; ++i) parts += R"({"name": "p)" + std::to_string(i) + R"("},)";
    parts += "{}";
    ASSERT_TRUE(ItemModel::parse(R"({"id": 5, "name": "Cap", "type": "Hat", "attachment": "HeadTop", )"
                                 R"("texture": "bvassetid://9", "referenceHeadSize": 2, "parts": [)" +
                                     parts + "]}",
                                 model, error))
        << error;
    EXPECT_EQ(model.id, 5);
    EXPECT_EQ(model.name, "Cap");
    EXPECT_EQ(model.type, "Hat");
    EXPECT_EQ(model.attachment, "HeadTop");
    EXPECT_EQ(model.texture, "bvassetid://9");
    EXPECT_EQ(model.referenceHeadSize, 2);
    ASSERT_EQ(model.parts.size(), 64u);
    EXPECT_EQ(model.parts.front().name, "p0");
    EXPECT_EQ(model.parts.back().name, "p63");

    for (const char* size : {"0.05", "100", "-1", "\"2\""}) {
        const bool ok = ItemModel::parse(std::string(R"({"id": 5, "referenceHeadSize": )") + size + "}", model, error);
        if (std::string(size) == "\"2\"") {
            EXPECT_FALSE(ok);
        } else {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(model.referenceHeadSize, 1.05) << size;
        }
    }
    EXPECT_TRUE(ItemModel::parse(R"({"id": 5, "attachment": 3, "texture": []})", model, error));
    EXPECT_EQ(model.attachment, "");
    // Ids with a fraction are cut toward zero; ids beyond the range saturate.
    for (const auto& [text, id] : std::vector<std::pair<const char*, std::int64_t>>{
             {"7.9", 7}, {"1e300", std::numeric_limits<std::int64_t>::max()}}) {
        ASSERT_TRUE(ItemModel::parse(std::string(R"({"id": )") + text + "}", model, error)) << text;
        EXPECT_EQ(model.id, id) << text;
    }

    struct Failure {
        std::string json;
        std::string prefix;
    };
    const std::vector<Failure> failures = {
        {R"({"id": 5, "name": 12})", "Item: unexpected JSON ([json.exception.type_error.302] type must be string"},
        {R"({"id": 5, "parts": [{"name": 1}]})", "Item: unexpected JSON ("},
        {R"({"id": true})", "Item: unexpected JSON ("},
        {R"({"id": 0})", "Item: response has no id"},
        {R"({"id": -1e300})", "Item: response has no id"},
        {R"({"name": "x"})", "Item: response has no id"},
        {R"([])", "Item: response is not a JSON object"},
        {R"({)", "Item: invalid JSON ("},
    };
    for (const Failure& f : failures) {
        EXPECT_FALSE(ItemModel::parse(f.json, model, error)) << f.json;
        EXPECT_EQ(error.rfind(f.prefix, 0), 0u) << f.json << " gave " << error;
    }
}

TEST(ItemModelTest, DownloadsAreCachedAndFailuresRetried) {
    test::FakeHttpClient http;
    ApiConfig config;
    config.baseUrl = "https://api.test";
    config.requestTimeoutMs = 321;
    BrivelApi api(config, http);
    http.pushJson(200, R"({"id": 7001, "name": "Cap"})");
    ItemModel model;
    std::string error;
    ASSERT_TRUE(api.downloadItem(7001, model, error, 0)) << error;
    const HttpRequest request = http.lastRequest();
    EXPECT_EQ(request.url, "https://api.test/api/v1/DownloadItem/7001");
    EXPECT_EQ(request.timeoutMs, 321);
    EXPECT_EQ(request.maxResponseBytes, 262144u);
    EXPECT_EQ(request.headers, (std::map<std::string, std::string>{{"Accept", "application/json"}}));

    ItemModel again;
    ASSERT_TRUE(api.downloadItem(7001, again, error, 5000));
    EXPECT_EQ(again.name, "Cap");
    EXPECT_EQ(http.requestCount(), 1u);

    // Failures of every kind are not cached.
    http.pushJson(500, "{}");
    EXPECT_FALSE(api.downloadItem(7002, model, error, 5000));
    EXPECT_EQ(error, "Item download failed (HTTP 500)");
    EXPECT_EQ(http.lastRequest().timeoutMs, 5000);
    http.pushJson(200, R"({"id": 7003})");
    EXPECT_FALSE(api.downloadItem(7002, model, error, 0));
    EXPECT_EQ(error, "Item download: server returned item 7003 for 7002");
    http.pushJson(200, R"({"id": 7002, "name": "Later"})");
    ASSERT_TRUE(api.downloadItem(7002, model, error, 0)) << error;
    EXPECT_EQ(model.name, "Later");
    EXPECT_EQ(http.requestCount(), 4u);

    EXPECT_FALSE(api.downloadItem(0, model, error, 0));
    EXPECT_EQ(error, "invalid item id");
    EXPECT_EQ(http.requestCount(), 4u);
}

TEST(ItemModelTest, ThreadsShareTheCacheOverTheLocalWebApi) {
    test::FakeWebApi web;
    CurlHttpClient transport("BrivelClient/0.2.0", false);
    BrivelApi first(web.config(), transport);
    BrivelApi second(web.config(), transport);
    for (int id = 7101; id <= 7104; ++id)
        web.setItem(id, R"({"id": )" + std::to_string(id) + R"(, "type": "Hat", "parts": [{}]})");

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            BrivelApi& api = t % 2 ? second : first;
            for (int id = 7101; id <= 7104; ++id) {
                ItemModel model;
                std::string error;
                if (!api.downloadItem(id, model, error, 0) || model.id != id || model.parts.size() != 1) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    const std::size_t afterThreads = web.server().requestCount();
    // Two threads may both miss one id at the same moment, so up to one request per thread.
    EXPECT_GE(afterThreads, 4u);
    EXPECT_LE(afterThreads, 16u);

    // Every id is now cached for every client.
    for (int id = 7101; id <= 7104; ++id) {
        ItemModel model;
        std::string error;
        EXPECT_TRUE(second.downloadItem(id, model, error, 0));
    }
    EXPECT_EQ(web.server().requestCount(), afterThreads);
}

}  // namespace
}  // namespace brivel
