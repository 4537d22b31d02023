// Composing and sending a letter of 1 MiB as "Envoyer" does it, without the
// windows: the message text built (patient header, body, end markers), made
// sendable and converted for the engine, the subject word, the envelope made
// through the plugin class, and the form body of the send request; beside
// the envelope alone (the same call on text already converted), measured in
// the same run and interleaved, iteration by iteration. Printed: the medians
// and "ratio", the compose path's median over the envelope's.
#include "composer/MessageText.h"
#include "rbframework/httpsocket.h"
#include "shell/QuorvaneClass.h"
#include "shell/RequestForm.h"
#include "support/keyfile_writer.h"
#include "support/medians.h"
#include "support/plugin_loader.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <QDate>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace testsupport;

namespace {

// Counted in UTF-16 code units, since it is compared with QString sizes: 1,048,576 units, which is
// 2 MiB in memory before conversion.
constexpr qsizetype kBodySize = qsizetype(1) << 20;

// Unlike the attachment bench, this one does not pin the engine's clock, so the key files are made
// for the real current year. tm_year counts from 1900, hence the addition.
int CurrentYear()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// The time includes destroying whatever work declares locally, so the engine object and buffers of
// each lambda below are paid for inside its measurement.
double Seconds(const std::function<void()> &work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Everything here is prepared once and only read by the measured code. The plugin is bound first,
// before any QuorvaneClass object is created.
struct Fixture {
    Fixture()
    {
        QuorvaneClass::BindPlugin(QuorvanePluginPath());
        folder.write(KeySpec::Named("Master", CurrentYear(), PatternKey(8u << 20, 1)));
        folder.write(KeySpec::Named("membre", CurrentYear(), PatternKey(8u << 20, 2)));
        folderPath = QByteArray::fromStdString(folder.path());
        // A French letter: accents on most lines, now and then "œ", "€",
        // "…", "–", a no-break space and typographic quotation marks.
        const QString line = QStringLiteral(
            "Cher confrère, je vous adresse Mme Lefèvre pour un avis : cœur – “souffle” à 5\u00A0€… bien à vous.\n");
        // Whole lines are added while they fit, so the loop stops less than one line short of
        // kBodySize. The filler count below is therefore between 0 and line.size() - 1, and the
        // body ends at exactly kBodySize.
        while (body.size() + line.size() <= kBodySize)
            body += line;
        body += QString(kBodySize - body.size(), QLatin1Char('x'));
        fields.code = QStringLiteral("P-0042");
        fields.nom = QStringLiteral("Lefèvre");
        fields.prenom = QStringLiteral("Hélène");
        fields.cp = QStringLiteral("69003");
        fields.ville = QStringLiteral("Lyon");
        fields.jn = QStringLiteral("5");
        fields.mn = QStringLiteral("3");
        fields.an = QStringLiteral("1945");
        addresses = {QStringLiteral("dupont@medecin.quorvane.test"), QStringLiteral("martin@medecin.quorvane.test")};
        // Built from the same arguments as the text in the timed compose path, so both
        // measurements encrypt the same message and differ only in the work around the envelope.
        converted = sentorive::engineMessageText(
            sentorive::buildMessageText(true, fields, body, QStringLiteral("membre"), addresses));
    }

    KeyFolder folder;
    QByteArray folderPath;
    QString body;
    sentorive::PatientFields fields;
    QStringList addresses;
    QByteArray converted;
};

void BM_ComposeVsEnvelope(benchmark::State &state)
{
    // Static, so that the keys and the text are built once even if the library calls this function
    // several times while settling the iteration count.
    static Fixture f;
    std::vector<double> composes, envelopes;
    qsizetype formBytes = 0;
    for (auto _ : state) {
        bool ok = true;
        const double compose = Seconds([&] {
            const QString text =
                sentorive::buildMessageText(true, f.fields, f.body, QStringLiteral("membre"), f.addresses);
            // Must stay empty for the iteration to count; it is tested together with the engine's
            // zero return code below.
            QString cannotTravel;
            const QByteArray bytes = sentorive::engineMessageText(text, &cannotTravel);
            const QString word = sentorive::subjectWord(QStringLiteral("Avis cardiologique – “urgent”"));
            QuorvaneClass engine;
            QByteArray envelope, id;
            ok = engine.RBCrypterMem4(bytes, envelope, "membre", f.folderPath,
                                      QuorvaneClass::EngineText(sentorive::recipientKeyList(f.addresses)), QByteArray(),
                                      id) == 0 &&
                 cannotTravel.isEmpty();
            rbf::Dictionary form = sentorive::makeRequestForm(QStringLiteral("membre"), QStringLiteral("mot-de-passe"),
                                                              QStringLiteral("3.0"), QDate::currentDate());
            form.setValue(QStringLiteral("xmldest"), sentorive::recipientTagList(f.addresses));
            form.setValue(QStringLiteral("sujet"), word);
            form.setValue(QStringLiteral("message"), envelope);
            // The form is only encoded, not sent, so no network time enters the figure.
            const QByteArray wire = rbf::HTTPSocket::FormBody(form);
            formBytes = wire.size();
            benchmark::DoNotOptimize(wire.data());
        });
        const double envelope = Seconds([&] {
            QuorvaneClass engine;
            QByteArray envelope, id;
            // A failed compose short-circuits this call; the meaningless time that results is
            // dropped by the check that follows.
            ok = ok && engine.RBCrypterMem4(f.converted, envelope, "membre", f.folderPath, "dupont,martin",
                                            QByteArray(), id) == 0;
            benchmark::DoNotOptimize(envelope.data());
        });
        if (!ok) {
            state.SkipWithError("encryption failed");
            return;
        }
        composes.push_back(compose);
        envelopes.push_back(envelope);
        // Only the compose time drives the library's own timing and iteration count; the
        // envelope's time appears just in the counters and label.
        state.SetIterationTime(compose);
    }
    // Each median is taken separately, then divided: medians of 12 ms and 10 ms give a ratio of
    // 1.20, whatever the individual pairs were.
    const double compose = Median(composes), envelope = Median(envelopes);
    state.counters["compose_ms"] = compose * 1e3;
    state.counters["envelope_ms"] = envelope * 1e3;
    state.counters["ratio"] = envelope > 0 ? compose / envelope : 0;
    char label[200];
    std::snprintf(label, sizeof label,
                  "median compose and send %.3f ms, envelope alone %.3f ms, ratio %.2f (form body %lld bytes)",
                  compose * 1e3, envelope * 1e3, envelope > 0 ? compose / envelope : 0.0,
                  static_cast<long long>(formBytes));
    state.SetLabel(label);
}

BENCHMARK(BM_ComposeVsEnvelope)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
