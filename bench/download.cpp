// Downloading a 50 MiB attachment from the local test network through the
// real download window (request, Base64 reply, encrypted attachment file,
// extraction by the engine, the file deleted), beside the engine's
// extraction of the same encrypted attachment file alone, in the same run.
//
// The test network runs in a child process of its own for the whole bench,
// so that its buffers are not counted; each measured run is a child process
// too, so that its wall time and its peak resident memory (getrusage of that
// child, through wait4) are its own. Each iteration runs, one after the
// other, the bare transfer of the same reply over a plain socket, the
// engine's extraction alone and the download. Printed: "vs_limit" (the
// median download over the median of the bare transfer plus the extraction,
// the least a download that transfers, then extracts, can take), the peak
// over the attachment's size, and the growth of the peak during the download
// (above what the program held once started) over the attachment's size.
#include "program/ProgramTestSupport.h"

#include "mailbox/Wdownload.h"
#include "mailbox/Window1.h"
#include "support/medians.h"
#include "testnet/httpwire.h"
#include "testnet/testclient.h"
#include "testnet/testnetwork.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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

namespace {

constexpr size_t kFileSize = 50u << 20;
constexpr size_t kKeySize = 4u << 20;
const char kMember[] = "cabinet";
const char kCorrespondent[] = "dupont";
const char kPassword[] = "mot-de-passe-bench";

struct Run {
    double seconds = 0;     // wall time of the measured part
    double peakBytes = 0;   // peak resident memory of the child
    double startBytes = 0;  // peak before the measured part began (download only)
    int status = -1;
};

// Runs fn in a child; fn writes the measured seconds and the peak before
// its measured part to the pipe, and its result is the exit code.
Run InChild(const std::function<int(int fd)> &fn)
{
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int code = fn(fds[1]);
        close(fds[1]);
        _exit(code);
    }
    close(fds[1]);
    Run r;
    double values[2] = {0, 0};
    const ssize_t got = read(fds[0], values, sizeof values);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        r.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (got != sizeof values)
        r.status = -1;
    r.seconds = values[0];
    r.startBytes = values[1];
    return r;
}

double PeakSoFar()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void Report(int fd, double seconds, double startBytes)
{
    const double values[2] = {seconds, startBytes};
    (void)!write(fd, values, sizeof values);
}

int Year()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

struct Fixture {
    Fixture()
    {
        const int year = Year();
        uint32_t seed = 7;
        for (const char *name : {kMember, kCorrespondent, "Master"})
            keys.write(testsupport::KeySpec::Named(name, year, testsupport::PatternKey(kKeySize, ++seed)));
        // Written in pieces, so that this process never holds the file.
        {
            std::ofstream out(source, std::ios::binary);
            const std::vector<uint8_t> piece = testsupport::PatternKey(1u << 20, 3);
            for (size_t done = 0; done < kFileSize; done += piece.size())
                out.write(reinterpret_cast<const char *>(piece.data()), static_cast<std::streamsize>(piece.size()));
        }
        packedOk = QORCrypterPieceJointe2(source.c_str(), packed.c_str(), kCorrespondent, keys.path().c_str(), kMember,
                                          1, 0) == 0;
        std::filesystem::remove(source);
        std::filesystem::create_directory(engineFolder);
        if (packedOk)
            startNetwork();
    }

    ~Fixture()
    {
        if (network > 0) {
            kill(network, SIGTERM);
            waitpid(network, nullptr, 0);
        }
    }

    // The network's child: serves the encrypted attachment file of one message.
    void startNetwork()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::fflush(nullptr);
        network = fork();
        if (network == 0) {
            close(fds[0]);
            int argc = 1;
            char name[] = "bench_download_network";
            char *argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            sentorive::testnet::TestNetwork net;
            net.setMember(QString::fromLatin1(kMember), QByteArray(kPassword));
            QFile file(QString::fromStdString(packed));
            file.open(QIODevice::ReadOnly);
            id = net.addEnvelopeMessage(QStringLiteral("19/12/2026 09:30"), QStringLiteral("dupont@x"),
                                        QStringLiteral("pj"), QByteArray("corps"), false,
                                        {{QStringLiteral("examen.bin"), file.readAll(), {}}});
            const int port = net.listen() ? net.port() : 0;
            const int values[2] = {port, id};
            (void)!write(fds[1], values, sizeof values);
            close(fds[1]);
            _exit(port ? app.exec() : 1);
        }
        close(fds[1]);
        int values[2] = {0, 0};
        if (read(fds[0], values, sizeof values) == sizeof values) {
            port = values[0];
            id = values[1];
        }
        close(fds[0]);
    }

    // The bare transfer: the same request over a plain socket, the reply read
    // through a 1 MiB buffer and dropped. The first one also warms the
    // network, which encodes each attachment reply once.
    Run Wire()
    {
        return InChild([&](int fd) {
            using namespace sentorive::testnet;
            const QByteArray request = client::formPost(quint16(port), "/webmail/getpj.php",
                                                        {{"qormail", kMember},
                                                         {"password", dailyDigest(QDate::currentDate(), kPassword)},
                                                         {"id", QByteArray::number(id)},
                                                         {"fichier", "examen.bin"}});
            const auto t0 = std::chrono::steady_clock::now();
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s < 0 || connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
                return 1;
            if (write(s, request.constData(), size_t(request.size())) != request.size())
                return 1;
            std::vector<char> buffer(1u << 20);
            size_t total = 0;
            for (ssize_t n; (n = read(s, buffer.data(), buffer.size())) > 0;)
                total += size_t(n);
            close(s);
            Report(fd, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0);
            return total > std::filesystem::file_size(packed) ? 0 : 1;
        });
    }

    // The engine alone: the encrypted attachment file extracted into a folder.
    Run Extract()
    {
        std::filesystem::remove(engineFolder + "/examen.bin");
        return InChild([&](int fd) {
            const auto t0 = std::chrono::steady_clock::now();
            const int status = QORDecrypterPJ(packed.c_str(), (engineFolder + "/").c_str(), keys.path().c_str(), 0);
            Report(fd, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0);
            return status == 0 ? 0 : 1;
        });
    }

    // The program: started against the network, then one download through
    // the real window, measured from the request to the window's closing.
    Run Download()
    {
        return InChild([&](int fd) {
            programtest::ProgramRun run;
            run.makeClefs();
            for (const std::string &name : {std::string(kMember), std::string(kCorrespondent), std::string("Master")}) {
                const std::string file = name + "." + std::to_string(Year() - 1900);
                std::filesystem::copy_file(keys.keyPath(file), run.clefs().toStdString() + "/" + file);
            }
            run.writeFile(QString::fromLatin1(kMember) + QStringLiteral(".mdp"), QByteArray(kPassword));
            const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
            Window1::SetDirectoryUrlForTesting(base + QStringLiteral("quid.php"));
            if (!run.start() || !shelltest::waitUntil([] { return !theApp().fwebmailurl.isEmpty(); }, 20000))
                return 2;
            rbf::UITestScript ui;
            const QString target = run.root() + QStringLiteral("/Examen");
            const double before = PeakSoFar();
            const auto t0 = std::chrono::steady_clock::now();
            rbf::WindowRef<Wdownload> d = rbf::New<Wdownload>();
            d->Initcreate(id, QStringLiteral("examen.bin"), rbf::FolderItem(target),
                          int32_t(double(QFileInfo(QString::fromStdString(packed)).size()) * 1.333333));
            const bool closed = shelltest::waitUntil([&] { return !d; }, 120000);
            Report(fd, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), before);
            const bool extracted = QFileInfo(target + QStringLiteral("/examen.bin")).size() == qint64(kFileSize) &&
                                   !QFileInfo::exists(target + QStringLiteral("/Examen.qoz")) &&
                                   ui.URLs().size() == 1 && ui.Messages().isEmpty();
            return closed && extracted ? 0 : 3;
        });
    }

    testsupport::TempDir dir;
    testsupport::KeyFolder keys;
    std::string source = dir.file("examen.bin"), packed = dir.file("examen.qoz"), engineFolder = dir.file("moteur");
    bool packedOk = false;
    pid_t network = -1;
    int port = 0;
    int id = 0;
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

double AttachmentSize()
{
    return static_cast<double>(std::filesystem::file_size(Shared().packed));
}

// Each iteration runs the bare transfer and the engine's extraction right
// before the download, so that all three see the same load of the machine;
// vs_limit is the download's median over the median of the iterations'
// transfer plus extraction.
void BM_DownloadAndExtract(benchmark::State &state)
{
    Fixture &f = Shared();
    if (!f.packedOk || f.port == 0 || f.Wire().status != 0) {
        state.SkipWithError("no encrypted attachment file or no network");
        return;
    }
    std::vector<double> downloads, engines, wires, limits;
    double peak = 0, growth = 0, enginePeak = 0;
    for (auto _ : state) {
        const Run wire = f.Wire();
        const Run engine = f.Extract();
        const Run r = f.Download();
        if (wire.status != 0 || engine.status != 0 || r.status != 0) {
            state.SkipWithError(wire.status != 0     ? "the bare transfer failed"
                                : engine.status != 0 ? "the engine's extraction failed"
                                                     : "the download failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        downloads.push_back(r.seconds);
        engines.push_back(engine.seconds);
        wires.push_back(wire.seconds);
        limits.push_back(wire.seconds + engine.seconds);
        enginePeak = std::max(enginePeak, engine.peakBytes);
        peak = std::max(peak, r.peakBytes);
        growth = std::max(growth, r.peakBytes - r.startBytes);
    }
    const double download = testsupport::Median(downloads), engine = testsupport::Median(engines),
                 wire = testsupport::Median(wires), limit = testsupport::Median(limits);
    const double size = AttachmentSize();
    state.counters["vs_limit"] = download / limit;
    state.counters["peak_vs_file"] = peak / size;
    state.counters["growth_vs_file"] = growth / size;
    char label[400];
    std::snprintf(label, sizeof label,
                  "median download %.0f ms = %.2f x (bare transfer of the reply + extraction) (%.0f ms; transfer "
                  "%.0f ms, extraction %.0f ms); "
                  "peak %.0f MiB = %.2f x file (%.0f MiB), of which %.0f MiB = %.2f x file during the download; "
                  "engine alone peak %.0f MiB",
                  download * 1e3, download / limit, limit * 1e3, wire * 1e3, engine * 1e3, peak / (1 << 20),
                  peak / size, size / (1 << 20), growth / (1 << 20), growth / size, enginePeak / (1 << 20));
    state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_DownloadAndExtract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
