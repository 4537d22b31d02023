// Throughput of one key-stream layer (apply and remove) over 64 MiB of data
// with a 1 MiB key file, beside memcpy of the same data into a fresh block
// of the same size made by the engine's own allocation (a layer hands out a
// new block, whose pages the system must provide first).
//
// Each iteration times a memcpy into a fresh block, a layer applied and a
// layer removed, one after the other, so that all three see the same state
// of the machine. Printed: the medians and "apply_vs_memcpy" /
// "remove_vs_memcpy", the memcpy median over the layer's median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto.h"
#include "cryptounix.h"
#include "support/keyfile_writer.h"
#include "support/medians.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

constexpr size_t kDataSize = 64u << 20;
constexpr size_t kKeySize = 1u << 20;

struct Fixture {
    Fixture() : data(kDataSize)
    {
        auto pattern = PatternKey(kDataSize, 42);
        std::memcpy(data.data(), pattern.data(), kDataSize);
        keyPath = folder.write(KeySpec::Named("membre", 2013, PatternKey(kKeySize, 7)));
        utils.InitCreate(nullptr);
        utils.SetKeyFolderPath(folder.path().c_str());
        cipher.InitCreate(&utils);
    }

    KeyFolder folder;
    std::vector<char> data;
    std::string keyPath;
    TypUtilsUnix utils;
    TypCryptoUnix cipher;
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

template <class Fn>
double Seconds(Fn &&work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LayerVsMemcpy(benchmark::State &state)
{
    Fixture &f = Shared();
    std::vector<double> copies, applies, removes;
    for (auto _ : state) {
        const double copy = Seconds([&] {
            char *target = f.utils.MyNewPtrUnfilled(kDataSize);
            std::memcpy(target, f.data.data(), kDataSize);
            benchmark::DoNotOptimize(target);
            benchmark::ClobberMemory();
            f.utils.MyDisposeptr(&target, 0);
        });
        char *layer = nullptr;
        uint32_t layerLength = 0;
        int32_t applied = 0, removed = 0;
        const double apply = Seconds([&] {
            TypFileRefUnix key;
            key.InitCreate(&f.utils);
            key.fPath = f.keyPath;
            applied = f.cipher.Crypt(f.data.data(), kDataSize, &layer, &layerLength, &key);
            benchmark::DoNotOptimize(layer);
            benchmark::ClobberMemory();
        });
        const double remove = Seconds([&] {
            char *plain = nullptr;
            uint32_t plainLength = 0;
            removed = f.cipher.UnCrypt(layer, layerLength, &plain, &plainLength);
            benchmark::DoNotOptimize(plain);
            benchmark::ClobberMemory();
            f.utils.MyDisposeptr(&plain, 0);
        });
        f.utils.MyDisposeptr(&layer, 0);
        if (applied != 0 || removed != 0) {
            state.SkipWithError("the layer failed");
            return;
        }
        copies.push_back(copy);
        applies.push_back(apply);
        removes.push_back(remove);
        state.SetIterationTime(copy + apply + remove);
    }
    const double copy = Median(copies), apply = Median(applies), remove = Median(removes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(3 * kDataSize));
    state.counters["memcpy_ms"] = copy * 1e3;
    state.counters["apply_ms"] = apply * 1e3;
    state.counters["remove_ms"] = remove * 1e3;
    state.counters["apply_vs_memcpy"] = apply > 0 ? copy / apply : 0;
    state.counters["remove_vs_memcpy"] = remove > 0 ? copy / remove : 0;
}

}  // namespace

BENCHMARK(BM_LayerVsMemcpy)->Unit(benchmark::kMillisecond)->UseManualTime();
