// Throughput of one key-stream layer (apply and remove) over 64 MiB of data
// with a 1 MiB key file, beside memcpy of the same buffer in the same run.
//
// Two memcpy figures are printed: into a buffer already in use
// (BM_Memcpy, "vs_memcpy" on the layer lines) and into a fresh block made by
// the engine's own allocation (BM_MemcpyToNewBlock, "vs_memcpy_new_block"),
// since a layer hands out a new block and the system must provide (zero)
// its pages first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto.h"
#include "cryptounix.h"
#include "support/keyfile_writer.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

constexpr size_t kDataSize = 64u << 20;
constexpr size_t kKeySize = 1u << 20;

struct Fixture {
    Fixture() : data(kDataSize), copy(kDataSize)
    {
        auto pattern = PatternKey(kDataSize, 42);
        std::memcpy(data.data(), pattern.data(), kDataSize);
        std::memset(copy.data(), 1, kDataSize);
        keyPath = folder.write(KeySpec::Named("membre", 2013, PatternKey(kKeySize, 7)));
        utils.InitCreate(nullptr);
        utils.SetKeyFolderPath(folder.path().c_str());
        cipher.InitCreate(&utils);
    }

    // Seconds for one memcpy of the buffer (best of a few), into the buffer
    // in use or into a new block of the engine's allocation.
    double MemcpySeconds(bool newBlock)
    {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            char *target = newBlock ? utils.MyNewPtrUnfilled(kDataSize) : copy.data();
            std::memcpy(target, data.data(), kDataSize);
            benchmark::ClobberMemory();
            if (newBlock)
                utils.MyDisposeptr(&target, 0);
            auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        }
        return best;
    }

    KeyFolder folder;
    std::vector<char> data, copy;
    std::string keyPath;
    TypUtilsUnix utils;
    TypCryptoUnix cipher;
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State &state, double layerSeconds)
{
    Fixture &f = Shared();
    double warm = f.MemcpySeconds(false), fresh = f.MemcpySeconds(true);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDataSize));
    state.counters["vs_memcpy"] = warm / layerSeconds;
    state.counters["vs_memcpy_new_block"] = fresh / layerSeconds;
}

void BM_Memcpy(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        std::memcpy(f.copy.data(), f.data.data(), kDataSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDataSize));
}

void BM_MemcpyToNewBlock(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        char *target = f.utils.MyNewPtrUnfilled(kDataSize);
        std::memcpy(target, f.data.data(), kDataSize);
        benchmark::ClobberMemory();
        f.utils.MyDisposeptr(&target, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDataSize));
}

void BM_ApplyLayer(benchmark::State &state)
{
    Fixture &f = Shared();
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        TypFileRefUnix key;
        key.InitCreate(&f.utils);
        key.fPath = f.keyPath;
        char *out = nullptr;
        uint32_t outLength = 0;
        if (f.cipher.Crypt(f.data.data(), kDataSize, &out, &outLength, &key) != 0)
            state.SkipWithError("Crypt failed");
        benchmark::DoNotOptimize(out);
        f.utils.MyDisposeptr(&out, 0);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Report(state, total / static_cast<double>(state.iterations()));
}

void BM_RemoveLayer(benchmark::State &state)
{
    Fixture &f = Shared();
    TypFileRefUnix key;
    key.InitCreate(&f.utils);
    key.fPath = f.keyPath;
    char *layer = nullptr;
    uint32_t layerLength = 0;
    if (f.cipher.Crypt(f.data.data(), kDataSize, &layer, &layerLength, &key) != 0) {
        state.SkipWithError("Crypt failed");
        return;
    }
    char header[kKeyHeaderSize];
    std::memcpy(header, layer, kKeyHeaderSize);
    double total = 0;
    for (auto _ : state) {
        std::memcpy(layer, header, kKeyHeaderSize);   // UnCrypt leaves the header in host order
        auto t0 = std::chrono::steady_clock::now();
        char *out = nullptr;
        uint32_t outLength = 0;
        if (f.cipher.UnCrypt(layer, layerLength, &out, &outLength) != 0)
            state.SkipWithError("UnCrypt failed");
        benchmark::DoNotOptimize(out);
        f.utils.MyDisposeptr(&out, 0);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    f.utils.MyDisposeptr(&layer, 0);
    Report(state, total / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyToNewBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
