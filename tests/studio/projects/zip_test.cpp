// The ZIP reader and writer: round trips with Python's zipfile both ways, the exact bytes of what
// is written, the limits, and every way a damaged or hostile archive is refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "studio/projects/Digest.h"
#include "studio/projects/Zip.h"
#include "studio/shell/base/Base64.h"
#include "studio/shell/base/Files.h"
#include "platform/Prefault.h"
#include "support/ProcessMemory.h"
#include "support/process/ChildProcess.h"

namespace fs = std::filesystem;
using FileMap = std::map<std::string, std::string>;

namespace {

// ---- Archives made by hand, for what our writer never makes ----

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::string deflateRaw(const std::string& content) {
    z_stream stream {};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct RawEntry {
    std::string name;
    std::string data;  // as it lies in the archive
    std::uint32_t method = 0;
    std::uint32_t flags = 0x0800;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
};

RawEntry stored(const std::string& name, const std::string& content) {
    return {name, content, 0, 0x0800, studio::crc32(content), static_cast<std::uint32_t>(content.size()),
            static_cast<std::uint32_t>(content.size())};
}

RawEntry deflated(const std::string& name, const std::string& content) {
    const std::string data = deflateRaw(content);
    return {name, data, 8, 0x0800, studio::crc32(content), static_cast<std::uint32_t>(data.size()),
            static_cast<std::uint32_t>(content.size())};
}

// Local headers with their data, the central directory and the end record with `comment`.
std::string rawZip(const std::vector<RawEntry>& entries, const std::string& comment = "") {
    std::string out;
    std::vector<std::uint32_t> offsets;
    for (const RawEntry& e : entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out += "PK\x03\x04";
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, e.crc);
        put32(out, e.compressedSize);
        put32(out, e.size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name + e.data;
    }
    const auto directoryAt = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        out += "PK\x01\x02";
        put16(out, 20);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, e.crc);
        put32(out, e.compressedSize);
        put32(out, e.size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, offsets[i]);
        out += e.name;
    }
    const auto directorySize = static_cast<std::uint32_t>(out.size() - directoryAt);
    out += "PK\x05\x06";
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, directorySize);
    put32(out, directoryAt);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    return out + comment;
}

std::string patched(std::string bytes, std::size_t at, const std::string& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
}

std::string le16(std::uint32_t value) {
    std::string out;
    put16(out, value);
    return out;
}

std::string le32(std::uint32_t value) {
    std::string out;
    put32(out, value);
    return out;
}

// The result of reading, as one comparable text: "ok" or the error.
std::string readResult(const std::string& archive, FileMap& files) {
    std::string error;
    files = {{"stale", "entry"}};
    return studio::Zip::read(archive, files, error) ? "ok" : error;
}

std::string readResult(const std::string& archive) {
    FileMap files;
    return readResult(archive, files);
}

// ---- Python's zipfile on the other side ----

class ZipWithPython : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "studio-zip-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Runs the script with the arguments; false, with its error output shown, when it fails.
    bool python(const std::string& script, const std::vector<std::string>& arguments) {
        std::string error;
        const fs::path scriptPath = folder / "script.py";
        EXPECT_TRUE(studio::writeFileAtomic(scriptPath, script, error)) << error;
        brivel::test::ChildProcess child;
        child.program = BRIVEL_PYTHON3;
        child.arguments = {scriptPath.string()};
        child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());
        child.errorOutput = folder / "python.err";
        const int code = child.run([](int) {}, std::chrono::seconds(120));
        EXPECT_EQ(code, 0) << brivel::test::readText(child.errorOutput);
        return code == 0;
    }

    static FileMap filesOf(const nlohmann::json& files) {
        FileMap map;
        for (const auto& [name, base64] : files.items()) {
            std::string bytes;
            EXPECT_TRUE(studio::base64Decode(base64.get<std::string>(), bytes));
            map[name] = bytes;
        }
        return map;
    }

    static nlohmann::json jsonFile(const fs::path& path) {
        std::string text;
        EXPECT_TRUE(studio::readFile(path, text)) << path;
        return nlohmann::json::parse(text);
    }

    fs::path folder;
};

// Reads an archive and reports its entries as JSON; testzip checks every CRC.
constexpr const char* kPythonReads = R"PY(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
    out = {"bad": z.testzip(), "count": len(infos), "files": {}, "infos": []}
    for info in infos[:1000]:
        out["files"][info.filename] = base64.b64encode(z.read(info)).decode()
        out["infos"].append([info.filename, info.flag_bits, info.compress_type, list(info.date_time),
                             info.extract_version])
json.dump(out, open(sys.argv[2], "w"))
)PY";

// Writes an archive of the kind named by argv[3] and the files it should read as, as JSON.
constexpr const char* kPythonWrites = R"PY(
import base64, io, json, random, sys, zipfile
kind = sys.argv[3]
rng = random.Random(47)
words = ["part", "model", "script", "local", "function", "end", "Vector3", "0.5", "{", "}"]
text = " ".join(rng.choice(words) for _ in range(400000)).encode()
noise = bytes(rng.getrandbits(8) for _ in range(100000))
files = {}

class Unseekable:  # makes zipfile write data descriptors after each entry
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()

target = open(sys.argv[1], "wb")
with zipfile.ZipFile(Unseekable(target) if kind == "descriptors" else target, "w",
                     compression=zipfile.ZIP_DEFLATED) as z:
    def add(name, data, method=zipfile.ZIP_DEFLATED):
        z.writestr(zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10)), data, compress_type=method)
        files[name] = data
    if kind in ("deflate", "descriptors"):
        add("place.json", b'{"format": 1}')
        add("scripts/Main.luau", text)
        add("assets/noise.bin", noise)
        add("assets/empty.txt", b"")
        add("assets/stored.txt", b"kept as it is", zipfile.ZIP_STORED)
        add("K\u00e4se/\u00fcber.txt", "gr\u00fc\u00df".encode())
        z.writestr("assets/sub/", b"")  # a folder entry
        if kind == "deflate":
            z.comment = b"c" * 65535
    elif kind == "topfolder":
        z.writestr("MyGame/", b"")
        add("MyGame/place.json", b"{}")
        add("MyGame/scripts/a.luau", b"print(1)")
    elif kind == "many":
        for i in range(65536):
            add("f/%05d.txt" % i, str(i).encode(), zipfile.ZIP_STORED)
target.close()
json.dump({"files": {k: base64.b64encode(v).decode() for k, v in files.items()}}, open(sys.argv[2], "w"))
)PY";

TEST_F(ZipWithPython, PythonReadsWhatWeWrite) {
    const FileMap files = {
        {"place.json", "{\"format\": 1}"},
        {"scripts/Main.luau", std::string(200000, 'x') + "print(1)"},
        {"assets/binary.bin", std::string("\0\x01\xFF\r\n", 5)},
        {"assets/empty.txt", ""},
        {"K\xC3\xA4se/\xC3\xBC" "ber.txt", "gr\xC3\xBC\xC3\x9F"},
    };
    std::string archive, error;
    ASSERT_TRUE(studio::Zip::write(files, archive, error)) << error;
    ASSERT_TRUE(studio::writeFileAtomic(folder / "ours.zip", archive, error)) << error;
    ASSERT_TRUE(python(kPythonReads, {(folder / "ours.zip").string(), (folder / "read.json").string()}));

    const nlohmann::json read = jsonFile(folder / "read.json");
    EXPECT_TRUE(read["bad"].is_null()) << read["bad"];
    EXPECT_EQ(filesOf(read["files"]), files);
    for (const auto& info : read["infos"]) {
        EXPECT_EQ(info[1], 0x0800) << info;                                      // UTF-8 names
        EXPECT_EQ(info[2], 0) << info;                                           // stored
        EXPECT_EQ(info[3], nlohmann::json::parse("[1980, 1, 1, 0, 0, 0]")) << info;
        EXPECT_EQ(info[4], 20) << info;
    }
    FileMap back;
    ASSERT_TRUE(studio::Zip::read(archive, back, error)) << error;
    EXPECT_EQ(back, files);
}

TEST_F(ZipWithPython, WeReadWhatPythonWritesWithDeflate) {
    const struct {
        const char* kind;
        const char* stripped;  // the top folder we take off, if any
    } kinds[] = {{"deflate", ""}, {"descriptors", ""}, {"topfolder", "MyGame/"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const fs::path zip = folder / (std::string(k.kind) + ".zip");
        const fs::path expectedJson = folder / (std::string(k.kind) + ".json");
        ASSERT_TRUE(python(kPythonWrites, {zip.string(), expectedJson.string(), k.kind}));
        FileMap expected;
        for (auto& [name, bytes] : filesOf(jsonFile(expectedJson)["files"]))
            expected[name.substr(std::string(k.stripped).size())] = bytes;

        std::string archive, error;
        ASSERT_TRUE(studio::readFile(zip, archive));
        FileMap files;
        ASSERT_TRUE(studio::Zip::read(archive, files, error)) << error;
        EXPECT_EQ(files, expected);
    }
}

TEST_F(ZipWithPython, MoreThan65535FilesGoBothWaysThroughAZip64EndRecord) {
    FileMap files;
    for (int i = 0; i < 65536; ++i) files["f/" + std::to_string(i)] = std::to_string(i * 3);
    std::string archive, error;
    ASSERT_TRUE(studio::Zip::write(files, archive, error)) << error;
    // The end record says 65535; the zip64 record before it and its locator hold the count.
    const std::size_t end = archive.size() - 22;
    EXPECT_EQ(archive.substr(end + 8, 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(archive.substr(end - 20, 4), "PK\x06\x07");
    EXPECT_EQ(archive.substr(end - 76, 4), "PK\x06\x06");
    ASSERT_TRUE(studio::writeFileAtomic(folder / "many.zip", archive, error)) << error;
    ASSERT_TRUE(python(kPythonReads, {(folder / "many.zip").string(), (folder / "read.json").string()}));
    const nlohmann::json read = jsonFile(folder / "read.json");
    EXPECT_TRUE(read["bad"].is_null()) << read["bad"];
    EXPECT_EQ(read["count"], 65536);
    FileMap back;
    ASSERT_TRUE(studio::Zip::read(archive, back, error)) << error;
    EXPECT_EQ(back, files);

    ASSERT_TRUE(python(kPythonWrites, {(folder / "python.zip").string(), (folder / "python.json").string(), "many"}));
    ASSERT_TRUE(studio::readFile(folder / "python.zip", archive));
    ASSERT_TRUE(studio::Zip::read(archive, back, error)) << error;
    EXPECT_EQ(back, filesOf(jsonFile(folder / "python.json")["files"]));

    // One file fewer needs no zip64 record.
    files.erase(files.begin());
    ASSERT_TRUE(studio::Zip::write(files, archive, error)) << error;
    EXPECT_EQ(archive.substr(archive.size() - 22 + 8, 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(archive.find("PK\x06\x06"), std::string::npos);
    ASSERT_TRUE(studio::Zip::read(archive, back, error)) << error;
    EXPECT_EQ(back, files);
}

TEST(StudioZip, WrittenBytesAreExact) {
    std::string archive = "unchanged", error;
    ASSERT_TRUE(studio::Zip::write({}, archive, error));
    EXPECT_EQ(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    FileMap files;
    EXPECT_EQ(readResult(archive, files), "ok");
    EXPECT_TRUE(files.empty());

    ASSERT_TRUE(studio::Zip::write({{"a.txt", "hello"}}, archive, error));
    const std::string crc = le32(studio::crc32("hello"));
    const std::string local = std::string("PK\x03\x04\x14\x00\x00\x08\x00\x00\x00\x00\x21\x00", 14) + crc +
                              le32(5) + le32(5) + le16(5) + le16(0) + "a.txt" + "hello";
    const std::string central = std::string("PK\x01\x02\x14\x00\x14\x00\x00\x08\x00\x00\x00\x00\x21\x00", 16) + crc +
                                le32(5) + le32(5) + le16(5) + std::string(12, '\0') + le32(0) + "a.txt";
    const std::string endRecord = std::string("PK\x05\x06\0\0\0\0\x01\x00\x01\x00", 12) + le32(51) + le32(40) + le16(0);
    EXPECT_EQ(archive, local + central + endRecord);
}

TEST(StudioZip, SafePaths) {
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        {"place.json", true},
        {"scripts/Main.luau", true},
        {"K\xC3\xA4se/\xF0\x9F\xA7\x80.txt", true},
        {std::string(512, 'a'), true},
        {"a/" + std::string(510, 'b'), true},
        {"...", true},
        {"a b/c~d", true},
        {std::string(513, 'a'), false},
        {"", false},
        {"/abs", false},
        {"a/", false},
        {"a//b", false},
        {"./a", false},
        {"a/./b", false},
        {"../a", false},
        {"a/..", false},
        {"a\\b", false},
        {"c:a", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"a\x1F" "b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(studio::Zip::isSafePath(c.path), c.safe) << c.path;
}

TEST(StudioZip, TheWriterRefusesWhatItCannotWriteAndLeavesTheOutputAlone) {
    FileMap many;
    for (int i = 0; i < 100001; ++i) many[std::to_string(i)] = "";
    std::string archive = "unchanged", error;
    EXPECT_FALSE(studio::Zip::write(many, archive, error));
    EXPECT_EQ(error, "too many files (100001, at most 100000)");
    many.erase(many.begin());
    EXPECT_TRUE(studio::Zip::write(many, archive, error));

    for (const std::string& path : std::vector<std::string> {"ok.txt", "a/../b", "x\\y", std::string(513, 'p')}) {
        archive = "unchanged";
        const bool written = studio::Zip::write({{"a.txt", "1"}, {path, "2"}}, archive, error);
        if (path == "ok.txt") {
            EXPECT_TRUE(written);
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(error, "unsafe path in bundle: " + path);
        EXPECT_EQ(archive, "unchanged");
    }

    // 2 GiB and one byte of data, refused before anything is copied.
    FileMap large;
    for (const auto& [name, size] : {std::pair {"a", 1u << 30}, std::pair {"b", (1u << 30) + 1}}) {
        std::string& bytes = large[name];
        bytes.reserve(size);
        brivel::prefaultForWriting(bytes.data(), size);
        bytes.resize(size, name[0]);
    }
    archive = "unchanged";
    EXPECT_FALSE(studio::Zip::write(large, archive, error));
    EXPECT_EQ(error, "the bundle is larger than 2 GiB");
    EXPECT_EQ(archive, "unchanged");
}

TEST(StudioZip, DamagedAndHostileArchivesAreRefusedWithTheirReason) {
    const std::string one = rawZip({stored("a.txt", "hello")});
    // Offsets in `one`: local header 0, its data 35, central header 40, end record 91.
    const std::size_t central = 40, end = 91;
    const std::string text(5000, 't');
    const RawEntry packed = deflated("d.bin", text);
    RawEntry tooSmall = packed, tooLarge = packed, damaged = packed, truncated = packed, wrongCrc = packed;
    tooSmall.size -= 1;
    tooLarge.size += 1;
    damaged.data = std::string(damaged.data.size(), '\xFF');
    truncated.data.resize(truncated.data.size() / 2);
    truncated.compressedSize = static_cast<std::uint32_t>(truncated.data.size());
    wrongCrc.crc ^= 1;
    RawEntry huge1 = stored("h1", ""), huge2 = stored("h2", "");
    huge1.size = 0x7FFFFFFF;
    huge2.size = 2;

    std::string zip64Count;  // a zip64 record of 100001 entries, its locator and the end record
    zip64Count += "PK\x06\x06";
    put64(zip64Count, 44);
    put16(zip64Count, 45);
    put16(zip64Count, 45);
    put32(zip64Count, 0);
    put32(zip64Count, 0);
    put64(zip64Count, 100001);
    put64(zip64Count, 100001);
    put64(zip64Count, 0);
    put64(zip64Count, 0);
    std::string locator = "PK\x06\x07";
    put32(locator, 0);
    put64(locator, 0);
    put32(locator, 1);
    const std::string emptyEnd = patched(rawZip({}), 8, "\xFF\xFF\xFF\xFF");

    const struct {
        const char* what;
        std::string archive;
        std::string error;
    } cases[] = {
        {"21 bytes", std::string(21, '\0'), "too small"},
        {"no end record", std::string(100, 'x'), "no end of central directory"},
        {"end record beyond the longest comment", one + std::string(65536, 'c'), "no end of central directory"},
        {"zip64 locator pointing past the end", patched(locator, 8, le32(1000)) + emptyEnd, "bad zip64 record"},
        {"zip64 locator pointing at no record", std::string(56, 'z') + locator + emptyEnd, "bad zip64 record"},
        {"zip64 record of too many entries", zip64Count + locator + emptyEnd, "more than 100000 entries"},
        {"directory out of range", patched(one, end + 16, le32(100)), "central directory out of range"},
        {"directory larger than the archive", patched(one, end + 12, le32(0xFFFFFFF0)), "central directory out of range"},
        {"bad directory signature", patched(one, central, "PK\x01\x03"), "bad central directory entry"},
        {"more entries than headers", patched(one, end + 10, le16(2)), "bad central directory entry"},
        {"name past the end", patched(one, central + 28, le16(0xFFFF)), "truncated central directory"},
        {"encrypted", patched(one, central + 8, le16(0x0801)), "a.txt is encrypted"},
        {"zip64 sizes", patched(one, central + 20, le32(0xFFFFFFFF)), "a.txt needs zip64 sizes"},
        {"zip64 offset", patched(one, central + 42, le32(0xFFFFFFFF)), "a.txt needs zip64 sizes"},
        {"bzip2", patched(one, central + 10, le16(12)), "a.txt uses an unsupported compression method"},
        {"more than 2 GiB declared", rawZip({huge1, huge2}), "more than 2 GiB uncompressed"},
        {"parent folder", rawZip({stored("../evil", "x")}), "unsafe path ../evil"},
        {"absolute", rawZip({stored("/etc/evil", "x")}), "unsafe path /etc/evil"},
        {"backslash", rawZip({stored("a\\..\\evil", "x")}), "unsafe path a\\..\\evil"},
        {"drive", rawZip({stored("C:evil", "x")}), "unsafe path C:evil"},
        {"empty part", rawZip({stored("a//b", "x")}), "unsafe path a//b"},
        {"empty name", rawZip({stored("", "x")}), "unsafe path "},
        {"control byte, shown as ?", rawZip({stored("a\nb", "x")}), "unsafe path a?b"},
        {"too long", rawZip({stored(std::string(513, 'n'), "x")}), "unsafe path " + std::string(512, 'n')},
        {"duplicate", rawZip({stored("a.txt", "1"), stored("a.txt", "2")}), "duplicate path a.txt"},
        {"bad local signature", patched(one, 0, "PK\x03\x05"), "bad local header for a.txt"},
        {"local header past the end", patched(one, central + 42, le32(100)), "bad local header for a.txt"},
        {"data past the end", patched(one, central + 20, le32(1000)), "a.txt is truncated"},
        {"stored 2 GiB in a few bytes", patched(patched(one, central + 20, le32(0x7FFFFFFF)), central + 24,
                                                  le32(0x7FFFFFFF)),
         "a.txt is truncated"},
        {"stored sizes differ", patched(one, central + 24, le32(4)), "a.txt: stored size mismatch"},
        {"stored data changed", patched(one, 35, "j"), "a.txt fails its CRC check"},
        {"deflated, declared too small", rawZip({tooSmall}), "d.bin does not decompress to its declared size"},
        {"deflated, declared too large", rawZip({tooLarge}), "d.bin does not decompress to its declared size"},
        {"deflated, damaged", rawZip({damaged}), "d.bin does not decompress to its declared size"},
        {"deflated, cut short", rawZip({truncated}), "d.bin does not decompress to its declared size"},
        {"deflated, wrong CRC", rawZip({wrongCrc}), "d.bin fails its CRC check"},
    };
    for (const auto& c : cases) {
        FileMap files;
        EXPECT_EQ(readResult(c.archive, files), "invalid zip: " + c.error) << c.what;
        EXPECT_TRUE(files.empty()) << c.what;
    }

    // What the reader does accept around the same edges.
    FileMap files;
    EXPECT_EQ(readResult(one, files), "ok");
    EXPECT_EQ(readResult(rawZip({stored("a.txt", "hello")}, std::string(65535, 'c')), files), "ok");
    EXPECT_EQ(files, (FileMap {{"a.txt", "hello"}}));
    EXPECT_EQ(readResult(rawZip({packed, stored("e", "")}), files), "ok");
    EXPECT_EQ(files, (FileMap {{"d.bin", text}, {"e", ""}}));
}

TEST(StudioZip, AnEntryDeclaring2GiBInAFewBytesIsRefusedWithoutAllocatingIt) {
    RawEntry liar = deflated("big.bin", std::string(1000, 'x'));
    liar.size = 0x7FFFFFFF;
    const std::string archive = rawZip({liar});
    brivel::test::resetPeak();
    const std::uint64_t before = brivel::test::statusBytes("VmRSS");
    EXPECT_EQ(readResult(archive), "invalid zip: big.bin does not decompress to its declared size");
    const std::uint64_t peak = brivel::test::statusBytes("VmHWM");
    ASSERT_GT(before, 0u);
    EXPECT_LT(peak, before + (64u << 20));

    // The same claim at the ratio deflate can reach is tried, and fails without keeping memory.
    liar.size = 1032 * liar.compressedSize;
    EXPECT_EQ(readResult(rawZip({liar})), "invalid zip: big.bin does not decompress to its declared size");
}

TEST(StudioZip, OneCommonTopFolderHoldingPlaceJsonIsTakenOff) {
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
        FileMap expected;
    } cases[] = {
        {"all under a top folder with place.json",
         {stored("Game/place.json", "{}"), stored("Game/scripts/a.luau", "1")},
         {{"place.json", "{}"}, {"scripts/a.luau", "1"}}},
        {"folder entries pass over",
         {stored("Game/", ""), stored("Game/place.json", "{}"), stored("Game/s/", ""), stored("Game/s/a", "1")},
         {{"place.json", "{}"}, {"s/a", "1"}}},
        {"place.json at the root stays",
         {stored("place.json", "{}"), stored("Game/place.json", "{}")},
         {{"place.json", "{}"}, {"Game/place.json", "{}"}}},
        {"no place.json in the top folder",
         {stored("Game/project.json", "{}"), stored("Game/s/place.json", "{}")},
         {{"Game/project.json", "{}"}, {"Game/s/place.json", "{}"}}},
        {"a file outside the top folder",
         {stored("Game/place.json", "{}"), stored("Other/x", "1")},
         {{"Game/place.json", "{}"}, {"Other/x", "1"}}},
        {"a file at the root",
         {stored("Game/place.json", "{}"), stored("readme", "1")},
         {{"Game/place.json", "{}"}, {"readme", "1"}}},
    };
    for (const auto& c : cases) {
        FileMap files;
        EXPECT_EQ(readResult(rawZip(c.entries), files), "ok") << c.what;
        EXPECT_EQ(files, c.expected) << c.what;
    }
}

}  // namespace
