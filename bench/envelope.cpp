// A 1 MiB message text encrypted into an envelope and decrypted again
// through the plugin class (RBCrypterMem4 then RBDecrypterMem4: filters,
// both layers, identifier, armour and back), beside the limit of this
// machine for the same work, measured in the same run and interleaved with
// the round trip, iteration by iteration:
//   - a SHA-1 of the MiB on the processor's SHA instructions (the library's
//     where the processor has none),
//   - a Base64 encoding and decoding of the MiB (a plain table coder),
//   - four passes of memcpy over the MiB, the speed the four XOR passes of
//     the two layers could at best reach,
//   - the two key header syncs (224 bytes written and synced to a file).
// Printed: the medians of the round trip and of the limit, and "ratio", the
// limit's median over the round trip's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "qorsha1.h"
#include "rbframework/plugin_host.h"
#include "support/keyfile_writer.h"
#include "support/medians.h"
#include "support/plugin_loader.h"
#include "support/quorvane_methods.h"
#include "support/temp_dir.h"

using namespace testsupport;
namespace q = testsupport::quorvane;

namespace {

constexpr size_t kTextSize = 1u << 20;
constexpr int kXorPasses = 4;

int CurrentYear()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// A good plain Base64 coder: three bytes to four symbols through a table of
// symbol pairs, and back through four tables of pre-shifted values, with no
// line ends and no checks.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Base64Tables {
    uint16_t pair[4096];
    uint32_t shifted[4][256];
};

const Base64Tables &Tables()
{
    static const Base64Tables tables = [] {
        Base64Tables t{};
        for (int v = 0; v < 4096; ++v) {
            const char two[2] = {kBase64[v >> 6], kBase64[v & 63]};
            std::memcpy(&t.pair[v], two, 2);
        }
        for (int i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(kBase64[i]);
            const uint32_t v = static_cast<uint32_t>(i);
            // Bytes in memory order: the first symbol gives the top 6 bits of the first byte.
            t.shifted[0][c] = v << 2;
            t.shifted[1][c] = (v >> 4) | ((v & 15) << 12);
            t.shifted[2][c] = ((v >> 2) << 8) | ((v & 3) << 22);
            t.shifted[3][c] = v << 16;
        }
        return t;
    }();
    return tables;
}

size_t Base64Encode(const unsigned char *in, size_t n, char *out)
{
    const uint16_t *pair = Tables().pair;
    char *o = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        const uint32_t four = uint32_t(pair[v >> 12]) | (uint32_t(pair[v & 4095]) << 16);
        std::memcpy(o, &four, 4);
    }
    if (i < n) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (i + 1 < n ? uint32_t(in[i + 1]) << 8 : 0);
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    return static_cast<size_t>(o - out);
}

// Decodes whole groups; out holds 3 bytes per group and one more.
size_t Base64Decode(const char *in, size_t n, unsigned char *out)
{
    const auto &d = Tables().shifted;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(in);
    unsigned char *o = out;
    for (size_t i = 0; i + 4 <= n; i += 4, o += 3) {
        const uint32_t v = d[0][s[i]] | d[1][s[i + 1]] | d[2][s[i + 2]] | d[3][s[i + 3]];
        std::memcpy(o, &v, 4);
    }
    return static_cast<size_t>(o - out);
}

double Seconds(const std::function<void()> &work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
        encoded.assign(kTextSize / 3 * 4 + 8, 0);
        decoded.assign(kTextSize + 4, 0);
        folder.write(KeySpec::Named("Master", CurrentYear(), PatternKey(8u << 20, 1)));
        folder.write(KeySpec::Named("membre", CurrentYear(), PatternKey(8u << 20, 2)));
        header = folder.write(KeySpec::Named("entete", CurrentYear(), PatternKey(8u << 20, 3)));
        // The limit's coder must be a real one.
        const size_t n = Base64Encode(reinterpret_cast<const unsigned char *>(text.data()), kTextSize, encoded.data());
        if (Base64Decode(encoded.data(), n, decoded.data()) < kTextSize ||
            std::memcmp(decoded.data(), text.data(), kTextSize) != 0)
            std::abort();
        crypt = QuorvanePlugin().bind<q::CrypterMem4Fn>(std::string("QuorvaneClass.") + q::kCrypterMem4);
        decrypt = QuorvanePlugin().bind<q::DecrypterMem4Fn>(std::string("QuorvaneClass.") + q::kDecrypterMem4);
    }

    // One key header written and synced, as an encryption does for each layer
    // (in a key file of the same size as the two the round trip uses).
    void SyncHeader() const
    {
        const int fd = ::open(header.c_str(), O_RDWR | O_CLOEXEC);
        char bytes[224] = {};
        if (fd < 0 || ::pread(fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes) ||
            ::pwrite(fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes) || ::fsync(fd) != 0)
            std::abort();
        ::close(fd);
    }

    std::string text;
    std::vector<char> copy, encoded;
    std::vector<unsigned char> decoded;
    KeyFolder folder;
    std::string header;
    q::CrypterMem4Fn crypt;
    q::DecrypterMem4Fn decrypt;
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_EnvelopeRoundTripVsLimit(benchmark::State &state)
{
    Fixture &f = Shared();
    // Without the SHA instructions the limit's SHA-1 is the library's, as the engine's is.
    const bool instructions = ::quorvane::Sha1InstructionsAvailable();
    rbf::PluginObject object = QuorvanePlugin().pluginClass(q::kClassName).newObject();
    std::vector<double> trips, limits, sha, base64, xorPasses, syncs;
    for (auto _ : state) {
        bool ok = true;
        const double trip = Seconds([&] {
            rbf::CallScope scope;
            RbfString envelope = nullptr, id = nullptr, body = nullptr, id2 = nullptr;
            int32_t s1 = f.crypt(object.get(), scope.string(f.text), &envelope, scope.string("membre"),
                                 scope.string(f.folder.path()), scope.string("dest1,dest2"), scope.string(""), &id);
            int32_t s2 = f.decrypt(object.get(), envelope, &body, scope.string(f.folder.path()), &id2);
            ok = s1 == 0 && s2 == 0 && rbf::CallScope::bytes(body).size() == kTextSize;
        });
        if (!ok) {
            state.SkipWithError("round trip failed");
            return;
        }
        const double s = Seconds([&] {
            unsigned char digest[::quorvane::kSha1Size];
            ::quorvane::Sha1({f.text}, digest,
                             instructions ? ::quorvane::Sha1Engine::Instructions : ::quorvane::Sha1Engine::Library);
            benchmark::DoNotOptimize(digest);
        });
        const double b = Seconds([&] {
            size_t n =
                Base64Encode(reinterpret_cast<const unsigned char *>(f.text.data()), kTextSize, f.encoded.data());
            benchmark::DoNotOptimize(Base64Decode(f.encoded.data(), n, f.decoded.data()));
            benchmark::ClobberMemory();
        });
        const double x = Seconds([&] {
            for (int i = 0; i < kXorPasses; ++i) {
                std::memcpy(f.copy.data(), f.text.data(), kTextSize);
                benchmark::ClobberMemory();
            }
        });
        const double y = Seconds([&] {
            f.SyncHeader();
            f.SyncHeader();
        });
        trips.push_back(trip);
        sha.push_back(s);
        base64.push_back(b);
        xorPasses.push_back(x);
        syncs.push_back(y);
        limits.push_back(s + b + x + y);
        state.SetIterationTime(trip);
    }
    const double trip = Median(trips), limit = Median(limits);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextSize));
    state.counters["trip_ms"] = trip * 1e3;
    state.counters["limit_ms"] = limit * 1e3;
    state.counters["ratio"] = trip > 0 ? limit / trip : 0;
    char label[240];
    std::snprintf(
        label, sizeof label,
        "median round trip %.3f ms, limit %.3f ms (SHA-1%s %.3f, Base64 %.3f, XOR %.3f, syncs %.3f), ratio %.2f",
        trip * 1e3, limit * 1e3, instructions ? "" : " without SHA instructions", Median(sha) * 1e3,
        Median(base64) * 1e3, Median(xorPasses) * 1e3, Median(syncs) * 1e3, trip > 0 ? limit / trip : 0);
    state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_EnvelopeRoundTripVsLimit)->Unit(benchmark::kMillisecond)->UseManualTime();
