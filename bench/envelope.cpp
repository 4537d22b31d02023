// A message text (4 KiB, 64 KiB, 1 MiB, 16 MiB) encrypted into an envelope
// and decrypted again through the plugin class (RBCrypterMem4 then
// RBDecrypterMem4: filters, both layers, identifier, armour and back),
// beside the limit of this machine for the same work, measured in the same
// run and interleaved with the round trip, iteration by iteration:
//   - a SHA-1 of the text by OpenSSL's libcrypto (independent of the engine),
//   - a Base64 encoding and decoding of the text, by the faster in this run
//     of a plain table coder and OpenSSL's block coder,
//   - four passes of memcpy over the text (warm buffers), the speed the four
//     XOR passes of the two layers could at best reach,
//   - the two key header syncs (224 bytes written and synced to a file).
// Printed: the medians of the round trip and of each part, "ratio", the
// serial limit (the sum of the parts) over the round trip, and
// "ratio_overlapped", the limit with the digest and the syncs run beside
// the rest (the largest of SHA-1, syncs, and Base64 + memcpy) over the
// round trip.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "rbframework/plugin_host.h"
#include "support/keyfile_writer.h"
#include "support/medians.h"
#include "support/plugin_loader.h"
#include "support/quorvane_methods.h"
#include "support/temp_dir.h"

using namespace testsupport;
namespace q = testsupport::quorvane;

namespace {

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

// OpenSSL's block coder, both ways (its decoder also takes whole groups).
size_t OpensslEncode(const unsigned char *in, size_t n, char *out)
{
    return static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out), in, static_cast<int>(n)));
}

size_t OpensslDecode(const char *in, size_t n, unsigned char *out)
{
    const int decoded = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char *>(in), static_cast<int>(n));
    return decoded < 0 ? 0 : static_cast<size_t>(decoded);
}

struct Fixture {
    Fixture()
    {
        folder.write(KeySpec::Named("Master", CurrentYear(), PatternKey(8u << 20, 1)));
        folder.write(KeySpec::Named("membre", CurrentYear(), PatternKey(8u << 20, 2)));
        header = folder.write(KeySpec::Named("entete", CurrentYear(), PatternKey(8u << 20, 3)));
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

// A French medical letter in Windows-1252, repeated to `size` bytes, and
// the buffers of the limit's work on it.
struct Text {
    explicit Text(size_t size) : copy(size, 0), encoded(size / 3 * 4 + 8, 0), decoded(size + 4, 0)
    {
        const std::string line = "Cher confr\xE8re, je vous adresse M. Dupont pour un avis \xE9galement urgent.\n";
        while (text.size() + line.size() <= size)
            text += line;
        text.append(size - text.size(), 'x');
        // The limit's coders must be real ones.
        for (auto [encode, decode] :
             {std::pair{&Base64Encode, &Base64Decode}, std::pair{&OpensslEncode, &OpensslDecode}}) {
            std::fill(decoded.begin(), decoded.end(), 0);
            const size_t n = encode(reinterpret_cast<const unsigned char *>(text.data()), size, encoded.data());
            if (decode(encoded.data(), n, decoded.data()) < size || std::memcmp(decoded.data(), text.data(), size) != 0)
                std::abort();
        }
    }
    std::string text;
    std::vector<char> copy, encoded;
    std::vector<unsigned char> decoded;
};

void BM_EnvelopeRoundTripVsLimit(benchmark::State &state)
{
    Fixture &f = Shared();
    const size_t size = static_cast<size_t>(state.range(0));
    Text t(size);
    rbf::PluginObject object = QuorvanePlugin().pluginClass(q::kClassName).newObject();
    std::vector<double> trips, sha, tableBase64, opensslBase64, xorPasses, syncs;
    auto base64 = [&](size_t (*encode)(const unsigned char *, size_t, char *),
                      size_t (*decode)(const char *, size_t, unsigned char *)) {
        return Seconds([&] {
            const size_t n = encode(reinterpret_cast<const unsigned char *>(t.text.data()), size, t.encoded.data());
            benchmark::DoNotOptimize(decode(t.encoded.data(), n, t.decoded.data()));
            benchmark::ClobberMemory();
        });
    };
    for (auto _ : state) {
        bool ok = true;
        const double trip = Seconds([&] {
            rbf::CallScope scope;
            RbfString envelope = nullptr, id = nullptr, body = nullptr, id2 = nullptr;
            int32_t s1 = f.crypt(object.get(), scope.string(t.text), &envelope, scope.string("membre"),
                                 scope.string(f.folder.path()), scope.string("dest1,dest2"), scope.string(""), &id);
            int32_t s2 = f.decrypt(object.get(), envelope, &body, scope.string(f.folder.path()), &id2);
            ok = s1 == 0 && s2 == 0 && rbf::CallScope::view(body).size() == size;
        });
        if (!ok) {
            state.SkipWithError("round trip failed");
            return;
        }
        sha.push_back(Seconds([&] {
            unsigned char digest[SHA_DIGEST_LENGTH];
            SHA1(reinterpret_cast<const unsigned char *>(t.text.data()), size, digest);
            benchmark::DoNotOptimize(digest);
        }));
        tableBase64.push_back(base64(&Base64Encode, &Base64Decode));
        opensslBase64.push_back(base64(&OpensslEncode, &OpensslDecode));
        xorPasses.push_back(Seconds([&] {
            for (int i = 0; i < kXorPasses; ++i) {
                std::memcpy(t.copy.data(), t.text.data(), size);
                benchmark::ClobberMemory();
            }
        }));
        syncs.push_back(Seconds([&] {
            f.SyncHeader();
            f.SyncHeader();
        }));
        trips.push_back(trip);
        state.SetIterationTime(trip);
    }
    const double trip = Median(trips), s = Median(sha), x = Median(xorPasses), y = Median(syncs);
    const double table = Median(tableBase64), openssl = Median(opensslBase64), b = std::min(table, openssl);
    const double limit = s + b + x + y, overlapped = std::max({s, y, b + x});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["trip_ms"] = trip * 1e3;
    state.counters["limit_ms"] = limit * 1e3;
    state.counters["ratio"] = trip > 0 ? limit / trip : 0;
    state.counters["ratio_overlapped"] = trip > 0 ? overlapped / trip : 0;
    char label[320];
    std::snprintf(label, sizeof label,
                  "median round trip %.3f ms, serial limit %.3f ms (SHA-1 %.3f, Base64 %.3f by the %s coder, "
                  "XOR %.3f, syncs %.3f), ratio %.2f, overlapped limit %.3f ms, ratio %.2f",
                  trip * 1e3, limit * 1e3, s * 1e3, b * 1e3, table <= openssl ? "table" : "OpenSSL", x * 1e3, y * 1e3,
                  trip > 0 ? limit / trip : 0, overlapped * 1e3, trip > 0 ? overlapped / trip : 0);
    state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_EnvelopeRoundTripVsLimit)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
