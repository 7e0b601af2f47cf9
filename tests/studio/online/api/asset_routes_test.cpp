#include <memory>

#include "route_table.h"
#include "studio/projects/Digest.h"

namespace studio::routes {
namespace {

const std::string kPng("\x89PNG\r\n\x1a\n-image-bytes", 19);

TEST(AssetTypeTest, ExtensionAndContentDecideTheType) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;   // empty: refused
        std::string error;  // when refused
    };
    const std::string unsupported =
        " (meshes .glb/.gltf/.obj, textures PNG/JPEG/BMP/TGA, sounds WAV/MP3/FLAC, animations .json)";
    const std::vector<Case> cases = {
        {"Model.GLB", "glTF\x02\0\0\0", "mesh", ""},
        {"model.glb", "glT", "", "not a binary glTF file"},
        {"model.png", "glTF\x02\0\0\0", "", "the file content does not match its .png extension"},
        {"model.gltf", R"({"asset":{"version":"2.0"}})", "mesh", ""},
        {"model.gltf", R"({"buffers":[{"uri":"data:application/octet-stream;base64,AAAA"},5,{"byteLength":4}]})", "mesh",
         ""},
        {"model.gltf", R"({"buffers":[{"uri":"mesh.bin"}]})", "",
         ".gltf files must embed their buffers (data: URIs); use .glb instead"},
        {"model.gltf", R"({"buffers":[{"uri":5}]})", "",
         ".gltf files must embed their buffers (data: URIs); use .glb instead"},
        {"model.gltf", "[1]", "", "not a glTF JSON file"},
        {"model.gltf", "{broken", "", "not a glTF JSON file"},
        {"model.obj", "v 1 2 3\nf 1 1 1\n", "mesh", ""},
        {"model.obj", "# made by hand\nv 0 0 0\n", "mesh", ""},
        {"model.obj", "vt 0 0\nvn 0 1 0\n", "", "the OBJ file has no vertices"},
        {"image.png", kPng, "texture", ""},
        {"image.png", "\x89PN", "", "the file content does not match its .png extension"},
        {"photo.jpeg", "\xFF\xD8\xFF\xE0", "texture", ""},
        {"photo.JPG", "\xFF\xD8", "", "the file content does not match its .jpg extension"},
        {"image.bmp", "BM", "texture", ""},
        {"image.tga", std::string(18, '\0'), "", "the file content does not match its .tga extension"},
        {"image.tga", std::string(19, '\0'), "texture", ""},
        {"sound.wav", std::string("RIFF\0\0\0\0WAVE", 12), "sound", ""},
        {"sound.wav", std::string("RIFF\0\0\0\0WAV", 11), "", "the file content does not match its .wav extension"},
        {"sound.flac", "fLaC", "sound", ""},
        {"sound.mp3", "\xFF\xFB\x90\x00", "sound", ""},
        {"sound.mp3", "ID3\x03", "sound", ""},
        {"sound.mp3", "\xFF\xD0\x00", "", "the file content does not match its .mp3 extension"},
        {"sound.mp3", "\xFF\xFB", "", "the file content does not match its .mp3 extension"},
        {"walk.json", R"({"keyframes":[]})", "animation", ""},
        {"walk.json", "[1,2]", "", "animations must be keyframe JSON objects"},
        {"empty.png", "", "", "the file is empty"},
        {"empty.xyz", "", "", "the file is empty"},
        {"notes.xyz", "text", "", "unsupported file type .xyz" + unsupported},
        {"README", "text", "", "unsupported file type " + unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.bytes.size()));
        std::string error = "untouched";
        EXPECT_EQ(StudioApi::detectAssetType(c.name, c.bytes, error), c.type);
        EXPECT_EQ(error, c.type.empty() ? c.error : "untouched");
    }
}

TEST(AssetRouteTest, UploadRequestsAndResults) {
    auto upload = [](std::string fileName, std::string displayName) {
        return [=](SignedIn& env) { return env.api.uploadAsset(fileName, "texture", displayName, kPng); };
    };
    auto answer = [](int status, std::string body) {
        return [=](SignedIn& env) { env.fault("POST", "/v1/studio/assets", status, body); };
    };
    const std::vector<RouteCase<PlatformAsset>> cases = {
        {"a multipart upload", nullptr, upload("Rock.png", "My \"Rock\"\r\n"), true, "", 201,
         [](const PlatformAsset& asset, SignedIn& env) {
             EXPECT_EQ(asset.assetId, 5001);
             EXPECT_EQ(asset.name, "My _Rock___");
             EXPECT_EQ(asset.type, "texture");
             EXPECT_EQ(asset.contentId, "bvassetid://5001");
             EXPECT_EQ(asset.sha256, sha256Hex(kPng));
             EXPECT_EQ(asset.size, static_cast<std::int64_t>(kPng.size()));
             EXPECT_FALSE(asset.createdAt.empty());
             const TestRequest request = env.fake.server().requests().front();
             EXPECT_EQ(request.method, "POST");
             EXPECT_EQ(request.target, "/v1/studio/assets");
             EXPECT_EQ(*request.header("Authorization"), "Bearer " + env.api.session.sessionToken);
             const std::string prefix = "multipart/form-data; boundary=----BrivelStudio";
             const std::string& type = *request.header("Content-Type");
             ASSERT_EQ(type.compare(0, prefix.size(), prefix), 0);
             const std::string boundary = type.substr(type.find('=') + 1);
             EXPECT_EQ(boundary.size(), 16u + 32u);
             EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 16), std::string::npos);
             EXPECT_EQ(request.body,
                       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\ntexture\r\n" +
                           "--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nMy _Rock___\r\n" +
                           "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Rock.png\"" +
                           "\r\nContent-Type: application/octet-stream\r\n\r\n" + kPng + "\r\n--" + boundary + "--\r\n");
         }},
        {"a file name that could break the form", nullptr, upload("we\"ird\\name.png", "Rock"), true, "", 201,
         [](const PlatformAsset&, SignedIn& env) {
             const std::string body = env.fake.server().requests().front().body;
             EXPECT_NE(body.find("filename=\"we_ird_name.png\""), std::string::npos);
         }},
        {"an answer without a name keeps the name as typed", answer(201, R"({"assetId":"12"})"),
         upload("Rock.png", "My \"Rock\""), true, "", 201,
         [](const PlatformAsset& asset, SignedIn&) {
             EXPECT_EQ(asset.assetId, 12);
             EXPECT_EQ(asset.name, "My \"Rock\"");
             EXPECT_EQ(asset.type, "");
             EXPECT_EQ(asset.contentId, "bvassetid://12");
         }},
        {"an empty content id stays empty", answer(200, R"({"assetId":4,"contentId":""})"), upload("Rock.png", "Rock"),
         true, "", 200, [](const PlatformAsset& asset, SignedIn&) { EXPECT_EQ(asset.contentId, ""); }},
        {"the stored digest differs", answer(200, R"({"assetId":3,"sha256":"00"})"), upload("Rock.png", "Rock"), false,
         "Uploading the asset: the stored SHA-256 differs", 0},
        {"no asset id", answer(201, R"({"name":"Rock"})"), upload("Rock.png", "Rock"), false,
         "Uploading the asset: the response has no assetId", 0},
        {"asset id 0", answer(201, R"({"assetId":0})"), upload("Rock.png", "Rock"), false,
         "Uploading the asset: the response has no assetId", 0},
        {"not JSON", answer(201, "stored"), upload("Rock.png", "Rock"), false,
         "Uploading the asset: the response has no assetId", 0},
        {"refused with the raw file name as context", answer(413, R"({"error":"file too large"})"),
         upload("we\"ird.png", "Rock"), false, "Uploading we\"ird.png: file too large (HTTP 413)", 413},
        {"an ended session", [](SignedIn& env) { env.fake.expireSessions(); }, upload("Rock.png", "Rock"), false,
         "Uploading Rock.png: your session has expired or is not valid. Sign in again.", 401},
    };
    runRouteCases(cases);
}

TEST(AssetRouteTest, ListRequestsAndResults) {
    using Assets = std::vector<PlatformAsset>;
    // Three uploads: texture 5001, sound 5002, texture 5003; pages of two.
    auto threeAssets = [](SignedIn& env) {
        env.fake.setAssetPageSize(2);
        ASSERT_TRUE(env.api.uploadAsset("a.png", "texture", "A", kPng).ok);
        ASSERT_TRUE(env.api.uploadAsset("b.wav", "sound", "B", std::string("RIFF\0\0\0\0WAVE", 12)).ok);
        ASSERT_TRUE(env.api.uploadAsset("c.png", "texture", "C", kPng).ok);
    };
    auto next = std::make_shared<int>(0);
    auto list = [next](std::string filter, int page) {
        return [=](SignedIn& env) {
            *next = -7;
            return env.api.listAssets(filter, page, next.get());
        };
    };
    auto ids = [](std::vector<std::int64_t> expected, int nextPage, std::shared_ptr<int> written) {
        return [=](const Assets& assets, SignedIn&) {
            std::vector<std::int64_t> got;
            for (const PlatformAsset& asset : assets) got.push_back(asset.assetId);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(*written, nextPage);
        };
    };
    auto answer = [](int status, std::string body) {
        return [=](SignedIn& env) { env.fault("GET", "/v1/studio/assets", status, body); };
    };
    const std::vector<RouteCase<Assets>> cases = {
        {"the first page", threeAssets, list("", 1), true, "", 200, ids({5001, 5002}, 2, next),
         {"GET", "/v1/studio/assets?page=1", bearer(), ""}},
        {"the last page", threeAssets, list("", 2), true, "", 200, ids({5003}, 0, next),
         {"GET", "/v1/studio/assets?page=2", bearer(), ""}},
        {"page 0 asks for page 1", threeAssets, list("", 0), true, "", 200, ids({5001, 5002}, 2, next),
         {"GET", "/v1/studio/assets?page=1", bearer(), ""}},
        {"a negative page asks for page 1", nullptr, list("", -3), true, "", 200, ids({}, 0, next),
         {"GET", "/v1/studio/assets?page=1", bearer(), ""}},
        {"a type filter", threeAssets, list("texture", 1), true, "", 200, ids({5001, 5003}, 0, next),
         {"GET", "/v1/studio/assets?page=1&type=texture", bearer(), ""}},
        {"a filter is encoded", nullptr, list("a b/c", 1), true, "", 200, ids({}, 0, next),
         {"GET", "/v1/studio/assets?page=1&type=a%20b%2Fc", bearer(), ""}},
        {"assets without next", answer(200, R"({"assets":[{"assetId":1},{"assetId":2,"contentId":"x"}]})"),
         list("", 1), true, "", 200,
         [next](const Assets& assets, SignedIn&) {
             ASSERT_EQ(assets.size(), 2u);
             EXPECT_EQ(assets[0].contentId, "bvassetid://1");
             EXPECT_EQ(assets[1].contentId, "x");
             EXPECT_EQ(*next, 0);
         }},
        {"an array is no list", answer(200, R"([{"assetId":1}])"), list("", 1), true, "", 200, ids({}, 0, next)},
        {"a fractional next page", answer(200, R"({"assets":[],"next":3.7})"), list("", 1), true, "", 200,
         ids({}, 3, next)},
        {"a next page as text", answer(200, R"({"assets":[],"next":"2"})"), list("", 1), true, "", 200,
         ids({}, 0, next)},
        {"server error leaves the next page alone", answer(500, ""), list("", 1), false, "Loading your assets: HTTP 500",
         500, ids({}, -7, next)},
        {"not JSON leaves the next page alone", answer(200, "assets"), list("", 1), false,
         "Loading your assets: invalid JSON", 0, ids({}, -7, next)},
    };
    runRouteCases(cases);

    // The next-page pointer may be null.
    SignedIn env;
    EXPECT_TRUE(env.api.listAssets("", 1, nullptr).ok);
}

TEST(AssetRouteTest, UploadedAssetsAreServedToGames) {
    SignedIn env;
    const ApiResult<PlatformAsset> asset = env.api.uploadAsset("a.png", "texture", "A", kPng);
    ASSERT_TRUE(asset.ok) << asset.error;
    const HttpResponse bytes = Http::request("GET", env.api.base() + "/v1/assets/" + std::to_string(asset.value.assetId),
                                             {}, {}, 8000);
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.body, kPng);
}

}  // namespace
}  // namespace studio::routes
