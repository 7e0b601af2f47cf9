#include "platform/TrustedKeyStore.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/FileBytes.h"
#include "platform/Hex.h"

namespace brivel {

bool TrustedKeyStore::loadJson(const std::string& text, std::string& error) {
    using nlohmann::json;
    try {
        const json doc = json::parse(text);
        const json& list = doc.at("keys");
        if (list.is_null()) return true;
        // Only an array is a list of keys; anything else gets the library's type message.
        if (!list.is_array()) (void)list.get<json::array_t>();
        for (const json& entry : list) {
            TrustedKey key;
            key.id = entry.at("id").get<std::string>();
            const std::string hex = entry.at("publicKey").get<std::string>();
            if (!fromHex(hex, key.publicKey) || key.publicKey.size() != 32) {
                error = "trusted key '" + key.id + "' must be 64 hex characters";
                return false;
            }
            keys.push_back(std::move(key));
        }
    } catch (const json::exception& e) {
        error = std::string("invalid trusted key file: ") + e.what();
        return false;
    }
    return true;
}

bool TrustedKeyStore::loadFile(const std::string& path, std::string& error) {
    std::string text;
    if (!readFileBytes(path, text)) {
        error = "cannot open " + path;
        return false;
    }
    return loadJson(text, error);
}

const TrustedKey* TrustedKeyStore::find(const std::string& id) const {
    for (const TrustedKey& key : keys)
        if (key.id == id) return &key;
    return nullptr;
}

}  // namespace brivel
