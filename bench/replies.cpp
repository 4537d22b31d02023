// Webmail replies built to be slow to read, of 1 MiB and 4 MiB, read as the
// main window reads them: a list full of stray closing marks, a list of
// opening marks whose ">" comes only at the end, and an attachment block of
// stray name marks. Prints each pair of times and their ratio (linear
// reading gives about 4).
#include "mailbox/MailboxReplies.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr qsizetype kMiB = 1 << 20;

QString filled(const QString &head, const QString &unit, const QString &tail, qsizetype size)
{
    QString reply = head;
    reply.reserve(size);
    while (reply.size() + unit.size() + tail.size() <= size)
        reply += unit;
    return reply + tail;
}

QString strayClosingMarks(qsizetype size)
{
    return filled(QStringLiteral("<sid>s</sid><NB>2000000000</NB>"), QStringLiteral("</ME"),
                  QStringLiteral("<ME><ID>1</ID></ME>"), size);
}

QString openingMarksWithoutEnd(qsizetype size)
{
    return filled(QStringLiteral("<sid>s</sid><NB>2000000000</NB>"), QStringLiteral("<ME</ME"), QStringLiteral(">"),
                  size);
}

QString strayNameMarks(qsizetype size)
{
    return filled(QStringLiteral("<ID>7</ID><MES>m</MES><BLOCKPJ><NBPJ>100</NBPJ>"), QStringLiteral("</n</s"),
                  QStringLiteral("<n>a</n><s>1</s></BLOCKPJ>"), size);
}

void BM_StrayClosingMarks(benchmark::State &state)
{
    // From the bytes, as the main window reads a list.
    const QByteArray reply = strayClosingMarks(state.range(0) * kMiB).toLatin1();
    for (auto _ : state)
        benchmark::DoNotOptimize(sentorive::ReadMessageListReplyLatin1(reply).rows.size());
}

void BM_OpeningMarksWithoutEnd(benchmark::State &state)
{
    // From the bytes, as the main window reads a list.
    const QByteArray reply = openingMarksWithoutEnd(state.range(0) * kMiB).toLatin1();
    for (auto _ : state)
        benchmark::DoNotOptimize(sentorive::ReadMessageListReplyLatin1(reply).rows.size());
}

void BM_StrayAttachmentMarks(benchmark::State &state)
{
    const QString reply = strayNameMarks(state.range(0) * kMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(sentorive::ReadMessageReply(reply).attachments.size());
}

BENCHMARK(BM_StrayClosingMarks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpeningMarksWithoutEnd)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrayAttachmentMarks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *name : {"BM_StrayClosingMarks", "BM_OpeningMarksWithoutEnd", "BM_StrayAttachmentMarks"}) {
        const double one = reporter.time(std::string(name) + "/1"), four = reporter.time(std::string(name) + "/4");
        if (one > 0 && four > 0)
            std::printf("%s: 1 MiB %.2f ms, 4 MiB %.2f ms, ratio %.2f (linear: 4)\n", name + 3, one, four, four / one);
    }
    benchmark::Shutdown();
    return 0;
}
