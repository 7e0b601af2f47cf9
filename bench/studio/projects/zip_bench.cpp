// The ZIP bundle reader and writer on 1 GiB of data, each beside the plain work it cannot beat:
// zlib inflating the same entries, and CRC-32 plus memcpy of the same files, each both into fresh
// memory (as a real read or write needs) and into a warm buffer. Compare bytes_per_second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Prefault.h"
#include "studio/projects/Digest.h"
#include "studio/projects/Zip.h"

namespace {

constexpr std::size_t kEntrySize = 16u << 20;
constexpr int kEntries = 64;  // 64 x 16 MiB = 1 GiB
constexpr std::int64_t kTotal = std::int64_t {kEntrySize} * kEntries;

// Text shaped like place files and scripts, so it deflates about as real bundles do.
std::string sampleText(std::size_t size, std::uint64_t seed) {
    static const char* const kWords[] = {"\"class\": \"Part\"", "\"Size\": [4, 1.2, 2]", "local", "function",
                                         "end", "Vector3.new(", "0.5", "\"children\": [", "]", "}",
                                         "game:GetService(\"Players\")", "\n\t\t", "if", "then", "return"};
    std::string text;
    text.reserve(size + 64);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    while (text.size() < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        text += kWords[state % std::size(kWords)];
        text += (state >> 20) % 3 == 0 ? std::to_string((state >> 24) % 1000) : " ";
    }
    text.resize(size);
    return text;
}

std::string deflateRaw(const std::string& content) {
    z_stream stream {};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// An archive of kEntries deflated entries that all hold the same 16 MiB: what another tool makes.
struct DeflatedBundle {
    std::string archive;
    std::string compressed;  // one entry's deflate stream
};

DeflatedBundle deflatedBundle() {
    DeflatedBundle bundle;
    const std::string content = sampleText(kEntrySize, 1);
    const std::uint32_t crc = studio::crc32(content);
    bundle.compressed = deflateRaw(content);
    std::string central;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "data/" + std::to_string(i) + ".json";
        const auto offset = static_cast<std::uint32_t>(bundle.archive.size());
        for (std::string* out : {&bundle.archive, &central}) {
            *out += out == &central ? "PK\x01\x02" : "PK\x03\x04";
            if (out == &central) put16(*out, 20);
            put16(*out, 20);
            put16(*out, 0x0800);
            put16(*out, 8);
            put16(*out, 0);
            put16(*out, 0x21);
            put32(*out, crc);
            put32(*out, static_cast<std::uint32_t>(bundle.compressed.size()));
            put32(*out, static_cast<std::uint32_t>(kEntrySize));
            put16(*out, static_cast<std::uint32_t>(name.size()));
            put16(*out, 0);
            if (out == &central) {
                put16(*out, 0);  // comment
                put16(*out, 0);  // disk
                put16(*out, 0);  // internal attributes
                put32(*out, 0);  // external attributes
                put32(*out, offset);
            }
            *out += name;
        }
        bundle.archive += bundle.compressed;
    }
    const auto directoryAt = static_cast<std::uint32_t>(bundle.archive.size());
    bundle.archive += central;
    bundle.archive += "PK\x05\x06";
    put32(bundle.archive, 0);
    put16(bundle.archive, kEntries);
    put16(bundle.archive, kEntries);
    put32(bundle.archive, static_cast<std::uint32_t>(central.size()));
    put32(bundle.archive, directoryAt);
    put16(bundle.archive, 0);
    return bundle;
}

// One read before timing, so that an allocator told to keep freed memory
// (MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=68719476736) times the reader on warm
// memory; by default every read gets fresh memory from the system, as a real one does.
void BM_ZipReadDeflated1GiB(benchmark::State& state) {
    const DeflatedBundle bundle = deflatedBundle();
    {
        std::map<std::string, std::string> files;
        std::string error;
        studio::Zip::read(bundle.archive, files, error);
    }
    for (auto _ : state) {
        std::map<std::string, std::string> files;
        std::string error;
        if (!studio::Zip::read(bundle.archive, files, error)) state.SkipWithError(error.c_str());
        state.PauseTiming();
        files.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(kTotal * state.iterations());
    state.counters["compressed_MiB"] = static_cast<double>(bundle.archive.size()) / (1 << 20);
}
BENCHMARK(BM_ZipReadDeflated1GiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// zlib alone on the same streams. Argument 0: into fresh buffers of the entries' sizes, kept
// until the pass ends, as any reader's output must be; 1: into one warm buffer, the decoding alone.
void BM_ZlibInflateSameData(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    const DeflatedBundle bundle = deflatedBundle();
    const auto warmOutput = std::make_unique<char[]>(kEntrySize);
    std::memset(warmOutput.get(), 0, kEntrySize);
    for (auto _ : state) {
        std::vector<std::unique_ptr<char[]>> outputs;
        for (int i = 0; i < kEntries; ++i) {
            if (!warm) outputs.emplace_back(new char[kEntrySize]);
            char* output = warm ? warmOutput.get() : outputs.back().get();
            z_stream stream {};
            inflateInit2(&stream, -MAX_WBITS);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bundle.compressed.data()));
            stream.avail_in = static_cast<uInt>(bundle.compressed.size());
            stream.next_out = reinterpret_cast<Bytef*>(output);
            stream.avail_out = static_cast<uInt>(kEntrySize);
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
            inflateEnd(&stream);
            benchmark::DoNotOptimize(output);
        }
        state.PauseTiming();
        outputs.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(kTotal * state.iterations());
    state.SetLabel(warm ? "warm buffer" : "fresh buffers");
}
BENCHMARK(BM_ZlibInflateSameData)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

std::map<std::string, std::string> storedFiles() {
    std::map<std::string, std::string> files;
    const std::string pattern = sampleText(kEntrySize, 2);
    for (int i = 0; i < kEntries; ++i) {
        std::string& bytes = files["data/" + std::to_string(i) + ".json"];
        bytes.reserve(kEntrySize);
        brivel::prefaultForWriting(bytes.data(), kEntrySize);
        bytes = pattern;
        bytes[0] = static_cast<char>('a' + i % 26);
    }
    return files;
}

// Argument 0: a new archive string each time, as a single save makes; 1: the same string again,
// whose room the writer reuses.
void BM_ZipWriteStored1GiB(benchmark::State& state) {
    const bool reuse = state.range(0) == 1;
    const std::map<std::string, std::string> files = storedFiles();
    std::string archive, error;
    for (auto _ : state) {
        if (!studio::Zip::write(files, archive, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(archive.data());
        if (!reuse) {
            state.PauseTiming();
            std::string().swap(archive);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(kTotal * state.iterations());
    state.SetLabel(reuse ? "reused archive" : "new archive");
}
BENCHMARK(BM_ZipWriteStored1GiB)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// CRC-32 and memcpy of the same files. Argument 0: into a fresh 1 GiB buffer each time; 1: into
// one warm buffer.
void BM_Crc32AndMemcpySameData(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    const std::map<std::string, std::string> files = storedFiles();
    std::unique_ptr<char[]> output(new char[kTotal]);
    if (warm) std::memset(output.get(), 0, kTotal);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& [name, bytes] : files) {
            benchmark::DoNotOptimize(studio::crc32(bytes));
            std::memcpy(output.get() + at, bytes.data(), bytes.size());
            at += bytes.size();
        }
        benchmark::ClobberMemory();
        if (!warm) {
            state.PauseTiming();
            output.reset();
            output.reset(new char[kTotal]);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(kTotal * state.iterations());
    state.SetLabel(warm ? "warm buffer" : "fresh buffer");
}
BENCHMARK(BM_Crc32AndMemcpySameData)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
