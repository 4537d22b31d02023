// A 1 MiB message text encrypted into an envelope and decrypted again
// through the plugin class (RBCrypterMem4 then RBDecrypterMem4: filters,
// both layers, armour and back), beside memcpy of the same bytes in the same
// run. The round trip must reach at least a tenth of memcpy's throughput.
//
// memcpy is measured into a buffer already in use (BM_Memcpy) and into a
// fresh block (BM_MemcpyToNewBlock); "vs_memcpy" and "vs_memcpy_new_block"
// on the round-trip line are its ratios to both. Key files live in the
// system temporary folder; each encryption writes and syncs two key headers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "rbframework/plugin_host.h"
#include "support/keyfile_writer.h"
#include "support/plugin_loader.h"
#include "support/quorvane_methods.h"
#include "support/temp_dir.h"

using namespace testsupport;
namespace q = testsupport::quorvane;

namespace {

constexpr size_t kTextSize = 1u << 20;

int CurrentYear()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

struct Fixture {
    Fixture()
    {
        // A French medical letter in Windows-1252, repeated to 1 MiB.
        const std::string line = "Cher confr\xE8re, je vous adresse M. Dupont pour un avis \xE9galement urgent.\n";
        while (text.size() + line.size() <= kTextSize)
            text += line;
        text.append(kTextSize - text.size(), 'x');
        copy.assign(kTextSize, 0);
        folder.write(KeySpec::Named("Master", CurrentYear(), PatternKey(8u << 20, 1)));
        folder.write(KeySpec::Named("membre", CurrentYear(), PatternKey(8u << 20, 2)));
        crypt = QuorvanePlugin().bind<q::CrypterMem4Fn>(std::string("QuorvaneClass.") + q::kCrypterMem4);
        decrypt = QuorvanePlugin().bind<q::DecrypterMem4Fn>(std::string("QuorvaneClass.") + q::kDecrypterMem4);
    }

    double MemcpySeconds(bool newBlock)
    {
        double best = 1e9;
        for (int i = 0; i < 50; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            char *target = newBlock ? static_cast<char *>(std::malloc(kTextSize)) : copy.data();
            std::memcpy(target, text.data(), kTextSize);
            benchmark::ClobberMemory();
            if (newBlock)
                std::free(target);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }

    std::string text;
    std::vector<char> copy;
    KeyFolder folder;
    q::CrypterMem4Fn crypt;
    q::DecrypterMem4Fn decrypt;
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_Memcpy(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        std::memcpy(f.copy.data(), f.text.data(), kTextSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextSize));
}

void BM_MemcpyToNewBlock(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        char *target = static_cast<char *>(std::malloc(kTextSize));
        std::memcpy(target, f.text.data(), kTextSize);
        benchmark::ClobberMemory();
        std::free(target);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextSize));
}

void BM_EnvelopeRoundTrip(benchmark::State &state)
{
    Fixture &f = Shared();
    rbf::PluginObject object = QuorvanePlugin().pluginClass(q::kClassName).newObject();
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rbf::CallScope scope;
        RbfString envelope = nullptr, id = nullptr, body = nullptr, id2 = nullptr;
        int32_t s1 = f.crypt(object.get(), scope.string(f.text), &envelope, scope.string("membre"),
                             scope.string(f.folder.path()), scope.string("dest1,dest2"), scope.string(""), &id);
        int32_t s2 = f.decrypt(object.get(), envelope, &body, scope.string(f.folder.path()), &id2);
        if (s1 != 0 || s2 != 0 || rbf::CallScope::bytes(body).size() != kTextSize)
            state.SkipWithError("round trip failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double perCall = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextSize));
    state.counters["vs_memcpy"] = f.MemcpySeconds(false) / perCall;
    state.counters["vs_memcpy_new_block"] = f.MemcpySeconds(true) / perCall;
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_MemcpyToNewBlock);
BENCHMARK(BM_EnvelopeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
