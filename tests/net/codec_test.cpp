#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/Enums.h"
#include "core/Instance.h"
#include "core/ScriptError.h"
#include "net/ClientReplicator.h"
#include "net/Codec.h"
#include "support/netpeer/ServerBytes.h"

using brivel::test::ServerBytes;
namespace net = brivel::net;

namespace {

std::vector<uint8_t> encode(const brivel::Value& value) {
    net::Writer writer;
    writer.value(value, [](const brivel::Instance* instance) { return instance->netId; }, 0);
    return writer.bytes;
}

brivel::Value decode(const std::vector<uint8_t>& bytes,
                     std::function<std::shared_ptr<brivel::Instance>(uint32_t)> resolve = {}) {
    if (!resolve) {
        resolve = [](uint32_t) { return std::shared_ptr<brivel::Instance>(); };
    }
    net::Reader reader(bytes.data(), bytes.data() + bytes.size());
    return reader.value(resolve, 0);
}

std::string decodeError(const std::vector<uint8_t>& bytes) {
    try {
        decode(bytes);
    } catch (const net::DecodeError& error) {
        return error.what();
    }
    return "(no error)";
}

std::shared_ptr<brivel::ValueTable> tableOf(std::vector<std::pair<brivel::Value, brivel::Value>> pairs) {
    auto table = std::make_shared<brivel::ValueTable>();
    table->entries = std::move(pairs);
    return table;
}

}  // namespace

// Every value tag as the server's own builder writes it.
TEST(Codec, GoldenBytesOfEveryValueKind) {
    const brivel::EnumType* material = brivel::Enums::find("Material");
    ASSERT_NE(material, nullptr);
    auto part = std::make_shared<brivel::Instance>("Part");
    part->netId = 0x01020304;
    brivel::CFrame frame = brivel::CFrame::fromPosition({1, 2, 3});
    struct Case {
        const char* name;
        brivel::Value value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"nil", {}, {0x00}},
        {"false", false, {0x01}},
        {"true", true, {0x02}},
        {"number", 1.5, {0x03, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"string", "abc", {0x04, 3, 0, 0, 0, 'a', 'b', 'c'}},
        {"Vector2", brivel::Vec2{1, -2}, ServerBytes().u8(5).f64(1).f64(-2).bytes},
        {"Vector3", brivel::Vec3{1, 2, 3}, ServerBytes().vector3Value(1, 2, 3).bytes},
        {"CFrame", frame, ServerBytes().u8(7).cframe(1, 2, 3).bytes},
        {"Color3", brivel::Color3{0.5, 0.25, 1}, ServerBytes().color3Value(0.5f, 0.25f, 1.0f).bytes},
        {"EnumItem", brivel::EnumValue{material, material->items.front().value},
         ServerBytes().enumValue("Material", material->items.front().value).bytes},
        {"Instance", part, {0x0A, 0x04, 0x03, 0x02, 0x01}},
        {"table", tableOf({{"k", 2.0}}), ServerBytes().tableValue(1).stringValue("k").numberValue(2).bytes},
        {"BrickColor", brivel::BrickColorValue{194}, ServerBytes().u8(12).i32(194).bytes},
        {"UDim", brivel::UDim{0.5, 10}, ServerBytes().u8(13).f64(0.5).f64(10).bytes},
        {"UDim2", brivel::UDim2{{0.5, 10}, {1, -4}}, ServerBytes().u8(14).f64(0.5).f64(10).f64(1).f64(-4).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.value), c.bytes);
        brivel::Value back = decode(c.bytes, [&](uint32_t id) {
            return id == part->netId ? part : std::shared_ptr<brivel::Instance>();
        });
        EXPECT_EQ(back.type(), c.value.type());
        if (c.value.type() != brivel::ValueType::Table && c.value.type() != brivel::ValueType::CFrame) {
            EXPECT_TRUE(back == c.value);
        }
    }
}

TEST(Codec, ReadingFailuresCarryTheirTexts) {
    std::vector<uint8_t> nanVector = ServerBytes().vector3Value(1, std::nan(""), 3).bytes;
    std::vector<uint8_t> nanRotation = ServerBytes().u8(7).cframe(0, 0, 0, std::nanf(""), 0, 0, 1).bytes;
    std::vector<uint8_t> nested;
    for (int i = 0; i < 34; ++i) {
        ServerBytes level;
        level.tableValue(1).numberValue(1);
        nested.insert(nested.end(), level.bytes.begin(), level.bytes.end());
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "message truncated"},
        {"tag 15", {0x0F}, "unknown value tag"},
        {"short number", {0x03, 0, 0}, "message truncated"},
        {"string count beyond the message", {0x04, 5, 0, 0, 0, 'a'}, "invalid string length"},
        {"non-finite vector", nanVector, "non-finite vector"},
        {"non-finite rotation", nanRotation, "non-finite rotation"},
        {"enum without a type", ServerBytes().enumValue("", 0).bytes, "unknown enum item "},
        {"unknown enum", ServerBytes().enumValue("Nope", 1).bytes, "unknown enum item Nope"},
        {"table larger than its bytes", ServerBytes().tableValue(3).nilValue().nilValue().bytes, "invalid table size"},
        {"33 nested tables", nested, "table nesting too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.bytes), c.error);
    }
}

TEST(Codec, NumbersPassAnythingWhileVectorsMustBeFinite) {
    for (double v : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        brivel::Value back = decode(encode(v));
        EXPECT_EQ(std::isnan(v), std::isnan(back.get<double>()));
    }
    // A vector with NaN is written but refused when read.
    EXPECT_EQ(decodeError(encode(brivel::Vec3{0, std::nan(""), 0})), "non-finite vector");
    brivel::Value color = decode(encode(brivel::Color3{0.1, 0.2, 0.3}));
    EXPECT_EQ(color.get<brivel::Color3>().r, static_cast<double>(0.1f));
    // A zero quaternion reads as the identity rotation.
    brivel::Value frame = decode(ServerBytes().u8(7).cframe(4, 5, 6, 0, 0, 0, 0).bytes);
    EXPECT_EQ(frame.get<brivel::CFrame>().rotation.m[0], 1.0);
    EXPECT_EQ(frame.get<brivel::CFrame>().position.z, 6.0);
}

TEST(Codec, StringLimitAtItsEdge) {
    std::string edge(net::kMaxStringBytes, 'x');
    std::vector<uint8_t> bytes = encode(edge);
    EXPECT_EQ(decode(bytes).get<std::string>().size(), edge.size());
    net::Writer writer;
    try {
        writer.str(edge + "y");
        FAIL() << "no throw";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "string too long to send");
    }
    EXPECT_TRUE(writer.bytes.empty());
    std::vector<uint8_t> over = ServerBytes().u8(4).u32(net::kMaxStringBytes + 1).bytes;
    over.resize(over.size() + net::kMaxStringBytes + 1, 'x');
    EXPECT_EQ(decodeError(over), "invalid string length");
}

TEST(Codec, TableLimitsAtTheirEdges) {
    auto big = std::make_shared<brivel::ValueTable>();
    for (uint32_t i = 0; i < net::kMaxTablePairs; ++i) {
        big->entries.emplace_back(static_cast<double>(i), true);
    }
    std::vector<uint8_t> bytes = encode(big);
    EXPECT_EQ(decode(bytes).get<std::shared_ptr<brivel::ValueTable>>()->entries.size(), net::kMaxTablePairs);
    big->entries.emplace_back(-1.0, true);
    EXPECT_THROW(encode(big), std::length_error);
    std::vector<uint8_t> over = ServerBytes().tableValue(net::kMaxTablePairs + 1).bytes;
    over.resize(over.size() + 2 * (net::kMaxTablePairs + 1), 0x02);
    EXPECT_EQ(decodeError(over), "invalid table size");

    // 32 tables around a number pass; 33 do not, on either side.
    auto nest = [](int levels) {
        brivel::Value value = 1.0;
        for (int i = 0; i < levels; ++i) {
            value = tableOf({{1.0, value}});
        }
        return value;
    };
    EXPECT_NO_THROW(decode(encode(nest(32))));
    try {
        encode(nest(33));
        FAIL() << "no throw";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "table nesting too deep to send");
    }
}

TEST(Codec, UnresolvedReferencesInTables) {
    auto known = std::make_shared<brivel::Instance>("Folder");
    std::vector<uint8_t> bytes = ServerBytes()
                                     .tableValue(2)
                                     .instanceValue(9)  // key that cannot be found: pair dropped
                                     .numberValue(1)
                                     .stringValue("v")
                                     .instanceValue(9)  // value that cannot be found: nil kept
                                     .bytes;
    auto table = decode(bytes).get<std::shared_ptr<brivel::ValueTable>>();
    ASSERT_EQ(table->entries.size(), 1u);
    EXPECT_TRUE(table->entries[0].second.isNil());
    // No net id at all: written as FF FF FF FF, read as nil without asking the resolver.
    auto fresh = std::make_shared<brivel::Instance>("Folder");
    net::Writer writer;
    writer.value(brivel::Value(std::shared_ptr<brivel::Instance>()), {}, 0);
    EXPECT_EQ(writer.bytes, (std::vector<uint8_t>{0x0A, 0xFF, 0xFF, 0xFF, 0xFF}));
    bool asked = false;
    net::Reader reader(writer.bytes.data(), writer.bytes.data() + writer.bytes.size());
    EXPECT_TRUE(reader.value([&](uint32_t) { asked = true; return known; }, 0).isNil());
    EXPECT_FALSE(asked);
}

// Nested tables cannot reserve more than the message's budget: each table's pairs are counted
// before they are reserved.
TEST(Codec, NestedTableCountsDoNotOverReserve) {
    ServerBytes bytes;
    for (int i = 0; i < 30; ++i) {
        bytes.tableValue(4000);
    }
    bytes.bytes.resize(bytes.bytes.size() + 8000, 0x01);
    EXPECT_EQ(decodeError(bytes.bytes), "message decodes to too much data");
}

// A value is one byte on the wire and tens of bytes in memory: every message is decoded within a
// budget of 16 times its size (and a small allowance), so that no packet costs 40 times its size.
TEST(Codec, DecodedValuesStayWithinTheMessagesBudget) {
    // A table of `pairs` pairs, each written by `pair`.
    auto table = [](ServerBytes& out, uint32_t pairs, const std::function<void(ServerBytes&, uint32_t)>& pair) {
        out.tableValue(pairs);
        for (uint32_t i = 0; i < pairs; ++i) {
            pair(out, i);
        }
    };
    auto arguments = [&](int count, uint32_t pairs, const std::function<void(ServerBytes&, uint32_t)>& pair) {
        ServerBytes out;
        out.u8(static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i) {
            table(out, pairs, pair);
        }
        return out.bytes;
    };
    auto index = [](ServerBytes& out, uint32_t i) { out.numberValue(i); };
    // Tables of 65536 (true, true) pairs: 1 MB here (the replicator's test sends 7.6 MB).
    ServerBytes trues;
    trues.u8(8);
    for (int i = 0; i < 8; ++i) {
        trues.tableValue(65536);
        trues.bytes.resize(trues.bytes.size() + 2 * 65536, 0x02);
    }
    const struct {
        const char* name;
        std::vector<uint8_t> message;
        bool accepted;
    } cases[] = {
        // The hostile ones: (true, true) pairs, and pairs of empty tables.
        {"pairs of true", trues.bytes, false},
        {"pairs of empty tables",
         arguments(1, 65536, [](ServerBytes& out, uint32_t) { out.tableValue(0).tableValue(0); }), false},
        // What games send: lists of flags, of empty tables, of small records, and many nils.
        {"a list of flags", arguments(1, 65536, [&](ServerBytes& out, uint32_t i) { index(out, i); out.boolValue(true); }),
         true},
        {"a list of empty tables",
         arguments(1, 65536, [&](ServerBytes& out, uint32_t i) { index(out, i); out.tableValue(0); }), true},
        {"a list of records", arguments(1, 20000, [&](ServerBytes& out, uint32_t i) {
             index(out, i);
             out.tableValue(2).stringValue("x").boolValue(true).stringValue("y").boolValue(false);
         }),
         true},
        {"255 nils", ServerBytes().u8(255).raw(std::vector<uint8_t>(255, 0)).bytes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::Reader reader(c.message.data(), c.message.data() + c.message.size());
        try {
            brivel::ClientReplicator::readArgs(reader, [](uint32_t) { return std::shared_ptr<brivel::Instance>(); });
            EXPECT_TRUE(c.accepted);
        } catch (const net::DecodeError& error) {
            EXPECT_FALSE(c.accepted);
            EXPECT_STREQ(error.what(), "message decodes to too much data");
        }
    }
}

TEST(Codec, ArgumentListLimit) {
    std::vector<brivel::Value> args(255, brivel::Value(1.0));
    net::Writer writer;
    brivel::ClientReplicator::writeArgs(writer, args, {});
    EXPECT_EQ(writer.bytes[0], 255);
    args.emplace_back(1.0);
    net::Writer over;
    try {
        brivel::ClientReplicator::writeArgs(over, args, {});
        FAIL() << "no throw";
    } catch (const brivel::ScriptError& error) {
        EXPECT_STREQ(error.what(), "too many arguments to send (max 255)");
    }
    EXPECT_TRUE(over.bytes.empty());
}
