// Throughput of the product's key-stream pass: both layers XOR-ed in place
// in one pass (QorXorTwoKeyStreams, as an envelope and an attachment use
// it), over data of 64 KiB, 1 MiB and 64 MiB with two keys of 1 MiB and of
// 1 MiB + 37 bytes (the streams wrap at different places), beside memcpy of
// the same data into a buffer of the same size that is already touched (a
// warm copy: no page is provided during the timing, as none is for the
// in-place pass). Both buffers start on a cache line, half a page apart:
// with source and target at nearly the same place in their pages, the
// string copy instructions slow down many times, which would flatter the
// pass.
//
// Each iteration times the copy and the pass one after the other, so that
// both see the same state of the machine. Printed: the medians and
// "pass_vs_memcpy", the memcpy median over the pass's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto.h"
#include "support/keyfile_writer.h"
#include "support/medians.h"

using namespace testsupport;

namespace {

constexpr size_t kKeySize = 1u << 20;

// size bytes at `offset` of a page-aligned block of its own.
class Buffer {
public:
    Buffer(size_t size, size_t offset)
        : block_(static_cast<char *>(std::aligned_alloc(4096, (size + offset + 4095) / 4096 * 4096))),
          data_(block_ + offset)
    {
        std::memset(block_, 1, size + offset);
    }
    ~Buffer() { std::free(block_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    char *data() const { return data_; }

private:
    char *block_;
    char *data_;
};

template <class Fn>
double Seconds(Fn &&work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FusedPassVsMemcpy(benchmark::State &state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> pattern = PatternKey(size, 42);
    Buffer data(size, 0), copy(size, 2048);
    std::memcpy(data.data(), pattern.data(), size);
    const std::vector<uint8_t> masterKey = PatternKey(kKeySize, 7), userKey = PatternKey(kKeySize + 37, 8);
    const TypKeyStreamView master{reinterpret_cast<const char *>(masterKey.data()),
                                  static_cast<uint32_t>(masterKey.size()), 1000};
    const TypKeyStreamView user{reinterpret_cast<const char *>(userKey.data()), static_cast<uint32_t>(userKey.size()),
                                77};
    std::vector<double> copies, passes;
    for (auto _ : state) {
        copies.push_back(Seconds([&] {
            std::memcpy(copy.data(), data.data(), size);
            benchmark::ClobberMemory();
        }));
        passes.push_back(Seconds([&] {
            QorXorTwoKeyStreams(data.data(), data.data(), size, master, 0, user, kKeyHeaderSize);
            benchmark::ClobberMemory();
        }));
        state.SetIterationTime(copies.back() + passes.back());
    }
    // The pass is its own inverse: an even number of passes leaves the data as it was.
    if (state.iterations() % 2 == 0 && std::memcmp(data.data(), pattern.data(), size) != 0) {
        state.SkipWithError("the pass did not give the data back");
        return;
    }
    const double copy_ = Median(copies), pass = Median(passes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * size));
    state.counters["memcpy_ms"] = copy_ * 1e3;
    state.counters["pass_ms"] = pass * 1e3;
    state.counters["pass_vs_memcpy"] = pass > 0 ? copy_ / pass : 0;
}

}  // namespace

BENCHMARK(BM_FusedPassVsMemcpy)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
