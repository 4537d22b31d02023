// The attachment download against the local test network: attachments
// packed by the real engine from the correspondent for the member, a place
// where the member names new folders, and the message shown with its
// attachment selected.
#pragma once

#include "ReaderTestSupport.h"

#include "mailbox/Wdownload.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <utility>

namespace downloadtest {

using readertest::Endpoint;

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// The names in a folder, sorted, "." names included.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class DownloadRun : public readertest::ReaderRun {
public:
    QString place() const { return QString::fromStdString(place_.path()); }
    QString at(const QString &name) const { return place() + QLatin1Char('/') + name; }

    // An encrypted attachment file holding the files, made by the engine
    // from the correspondent for the member.
    QByteArray pack(const QList<std::pair<QString, QByteArray>> &files) const
    {
        const QString source = at(QStringLiteral(".sources"));
        QDir().mkpath(source);
        QStringList paths;
        for (const auto &[name, bytes] : files) {
            writeFile(source + QLatin1Char('/') + name, bytes);
            paths << source + QLatin1Char('/') + name;
        }
        const QString packed = source + QStringLiteral("/packed.qoz");
        int32_t status;
        {
            QuorvaneClass engine;
            status = engine.RBCrypterPieceJointe2(
                QuorvaneClass::EnginePath(paths.join(QLatin1Char('|'))), QuorvaneClass::EnginePath(packed),
                readertest::kCorrespondent, QuorvaneClass::EnginePath(theApp().fkeyfolderpath), readertest::kMember, 1);
        }
        EXPECT_EQ(status, 0) << "packing failed";
        const QByteArray bytes = readFile(packed);
        QDir(source).removeRecursively();
        return bytes;
    }

    // Lists a message with this attachment, shows it and selects the attachment.
    bool showWithAttachment(const QString &name, const QByteArray &qoz, const QString &listedSize = {})
    {
        addEncrypted(QStringLiteral("Compte-rendu"), QStringLiteral("Voir la pièce jointe"), false,
                     {{name, qoz, listedSize}});
        w->BevelConnexion()->Push();
        if (!shelltest::waitUntil([&] { return w->ListBox1()->ListCount() == 1; }, 8000))
            return false;
        const qsizetype before = net.log(Endpoint::Message).size();
        w->ListBox1()->SetListIndex(0);
        if (!waitForMessage(int(before) + 1) || w->ListBox2()->ListCount() != 1)
            return false;
        w->ListBox2()->SetListIndex(0);
        return w->PushButton1()->Enabled();
    }

private:
    testsupport::TempDir place_;
};

}  // namespace downloadtest
