#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataModel.h"
#include "core/Log.h"
#include "net/ClientReplicator.h"
#include "support/netpeer/ServerBytes.h"

namespace brivel::test {

// A replicator over a fresh data model that records what it sends and the log lines it writes.
class ReplicatorFixture : public ::testing::Test {
protected:
    struct Sent {
        std::vector<uint8_t> bytes;
        bool reliable;
    };

    void SetUp() override {
        Log::setVerbose(true);
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            if (category == "Net") {
                lines.push_back((level == LogLevel::Warn ? "WARN " : level == LogLevel::Debug ? "DEBUG " : "INFO ") +
                                std::string(message));
            }
        });
        replicator.onProtocolError = [this](const std::string& reason) { errors.push_back(reason); };
    }
    void TearDown() override {
        Log::setSink({});
        Log::setVerbose(false);
    }

    void receive(const ServerBytes& message) { replicator.handleMessage(message.bytes.data(), message.bytes.size()); }
    bool logged(const std::string& line) const {
        for (const auto& l : lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<DataModel> dataModel = DataModel::create();
    std::vector<Sent> sent;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    ClientReplicator replicator{*dataModel, [this](const std::vector<uint8_t>& bytes, bool reliable) {
                                    sent.push_back({bytes, reliable});
                                }};
};

}  // namespace brivel::test
