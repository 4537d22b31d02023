// Packing a 100 MiB file into an encrypted attachment file and extracting
// it again, beside cp of the same file in the same run.
//
// Each run happens in a child process of its own, so that its wall time and
// its peak resident memory (getrusage of that child, through wait4) are its
// own. Printed per benchmark: "vs_cp" (wall time over the wall time of cp
// run right before each run) and "peak_vs_file" (peak resident memory over
// the file's size), with the peak in MiB; "median_vs_cp" is the ratio of
// the medians.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cryptopj.h"
#include "support/engine_clock.h"
#include "support/keyfile_writer.h"
#include "support/medians.h"
#include "support/temp_dir.h"

extern char **environ;

using namespace testsupport;

namespace {

constexpr size_t kFileSize = 100u << 20;
constexpr size_t kKeySize = 4u << 20;

struct Run {
    double seconds = 0;
    double peakBytes = 0;
    int status = -1;
};

// Runs fn in a child; its exit code is fn's result (0 for success).
Run InChild(const std::function<int()> &fn)
{
    std::fflush(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn() == 0 ? 0 : 1);
    Run r;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

Run Cp(const std::string &from, const std::string &to)
{
    std::vector<std::string> args = {"cp", from, to};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run r;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

struct Fixture {
    Fixture()
    {
        keys.write(KeySpec::Named("Master", 2013, PatternKey(kKeySize, 1)));
        keys.write(KeySpec::Named("membre", 2013, PatternKey(kKeySize, 2)));
        // Written in pieces, so that this process never holds the file.
        std::ofstream out(source, std::ios::binary);
        const std::vector<uint8_t> piece = PatternKey(1u << 20, 3);
        for (size_t done = 0; done < kFileSize; done += piece.size())
            out.write(reinterpret_cast<const char *>(piece.data()), static_cast<std::streamsize>(piece.size()));
        out.close();
        std::filesystem::create_directory(folder);
        Pack();  // the file the extraction reads, and warm caches
        CopyOnce();
    }

    Run Pack()
    {
        std::filesystem::remove(packed);
        return InChild([&] {
            return QORCrypterPieceJointe2(source.c_str(), packed.c_str(), "membre", keys.path().c_str(), "membre", 1,
                                          0);
        });
    }

    Run Extract()
    {
        std::filesystem::remove(folder + "/document.bin");
        return InChild([&] { return QORDecrypterPJ(packed.c_str(), (folder + "/").c_str(), keys.path().c_str(), 0); });
    }

    Run CopyOnce()
    {
        std::filesystem::remove(copy);
        return Cp(source, copy);
    }

    ScopedEngineClock clock{2013, 3, 5};
    TempDir dir;
    KeyFolder keys;
    std::string source = dir.file("document.bin"), packed = dir.file("pj.qoz"), copy = dir.file("copie.bin"),
                folder = dir.file("recu");
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

// Each iteration runs cp of the same file right before the measured run, so
// that both see the same load of the machine; vs_cp is the ratio of the
// sums, median_vs_cp the ratio of the medians.
void Measure(benchmark::State &state, const std::function<Run()> &run)
{
    Fixture &f = Shared();
    double peak = 0, total = 0, cpTotal = 0;
    std::vector<double> runs, cps;
    for (auto _ : state) {
        const double cp = f.CopyOnce().seconds;
        Run r = run();
        if (r.status != 0) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peakBytes);
        total += r.seconds;
        cpTotal += cp;
        runs.push_back(r.seconds);
        cps.push_back(cp);
    }
    const double medianRun = Median(runs), medianCp = Median(cps);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
    state.counters["vs_cp"] = total / cpTotal;
    state.counters["median_vs_cp"] = medianRun / medianCp;
    state.counters["peak_MiB"] = peak / (1 << 20);
    state.counters["peak_vs_file"] = peak / static_cast<double>(kFileSize);
    char label[200];
    std::snprintf(label, sizeof label,
                  "median wall %.1f ms = %.2f x cp (%.1f ms), sums %.2f x cp, peak %.0f MiB = %.2f x file",
                  medianRun * 1e3, medianRun / medianCp, medianCp * 1e3, total / cpTotal, peak / (1 << 20),
                  peak / static_cast<double>(kFileSize));
    state.SetLabel(label);
}

void BM_Cp(benchmark::State &state)
{
    Measure(state, [] { return Shared().CopyOnce(); });
}
void BM_Pack(benchmark::State &state)
{
    Measure(state, [] { return Shared().Pack(); });
}
void BM_Extract(benchmark::State &state)
{
    Measure(state, [] { return Shared().Extract(); });
}

}  // namespace

BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
