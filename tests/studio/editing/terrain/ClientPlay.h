#pragma once
// Package files as the client plays them: signed with a test key, opened by the engine's package
// reader, the place loaded, and physics attached with the package's meshes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DataModel.h"
#include "physics/PhysicsWorld.h"
#include "platform/AssetStore.h"
#include "platform/Crypto.h"
#include "platform/Package.h"
#include "platform/PlaceLoader.h"
#include "platform/TrustedKeyStore.h"
#include "render/MeshCache.h"
#include "studio/shell/base/PackageFiles.h"

namespace studio::test {

struct ClientPlay {
    brivel::PackageContents contents;
    std::shared_ptr<brivel::DataModel> game = brivel::DataModel::create();
    brivel::AssetStore assets;
    brivel::MeshCache meshes{&assets};
    brivel::PhysicsWorld world;

    // False with `error` when the package does not open or its place does not load.
    bool load(const PackageFiles& files, std::string& error) {
        brivel::crypto::Ed25519Seed seed{};
        seed.fill(7);
        brivel::crypto::Ed25519SecretKey secretKey;
        brivel::crypto::Ed25519PublicKey publicKey;
        brivel::Package::keyPairFromSeed(seed, secretKey, publicKey);
        const std::string package = brivel::Package::build(files, "test-key", secretKey);
        brivel::TrustedKeyStore keys;
        keys.keys.push_back({"test-key", std::vector<std::uint8_t>(publicKey.begin(), publicKey.end())});
        if (!brivel::Package::open(package, keys, "", contents, error)) return false;
        brivel::PlaceInfo info;
        if (!brivel::PlaceLoader::load(*game, contents.files->at("place.json"), *contents.files, info, error)) {
            return false;
        }
        assets.packageFiles = contents.files;
        game->assetStore = &assets;
        world.attach(*game, &meshes);
        return true;
    }
};

}  // namespace studio::test
