// sentorive-testnet: the local test network as a program. It serves the
// directory, webmail and journal requests on 127.0.0.1 until it is stopped.

#include "testnet/mailboxfolder.h"
#include "testnet/testnetwork.h"
#ifdef SENTORIVE_TESTNET_DEMO
#include "testnet/demofill.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <functional>

using namespace sentorive::testnet;

namespace {

QTextStream &out()
{
    // Made at the first call rather than at program start, and shared by all callers, so their
    // text goes through one buffer in order.
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// The endpoints an option names ("liste", "getmessage.php", "all": none);
// false, with the message said, when a name is unknown.
bool endpointsOf(const QStringList &names, const QString &option, QList<std::optional<Endpoint>> *endpoints)
{
    for (const QString &name : names) {
        bool all = false;
        // A name is refused only when the result is empty and "all" was not recognised. An empty
        // value that gets past this check therefore stands for every endpoint, and the loops in
        // run() read it that way.
        const auto e = endpointFromName(name, &all);
        if (!e && !all) {
            err() << "sentorive-testnet: --" << option << ": unknown endpoint \"" << name
                  << "\" (quid, liste, getmessage, setmessagestatus, delmessagestatus, getpj, "
                     "sendsentormessage, getinfosender, journal or all)\n";
            return false;
        }
        endpoints->append(e);
    }
    return true;
}

// What the options ask for, checked before anything is made or served.
struct Config {
    // 0 lets the system choose a free port; parseOptions replaces it with the default port when
    // the option is not given.
    quint16 port = 0;
    QString member;
    QString passwordPath;  // "": no password file
    QString mailbox;       // "": no mailbox folder
    bool demo = false;
    bool makeKeys = false;
#ifdef SENTORIVE_TESTNET_DEMO
    DemoOptions demoOptions;
#endif
    bool wrongpass = false;
    // The endpoint is not optional here, unlike in the two lists below: parseOptions refuses "all"
    // for this option.
    QList<std::pair<Endpoint, int>> wrongpassOn;  // endpoint, requests to refuse (-1: every one)
    bool nowebmail = false;
    // Optional, so that a version given as empty text stays distinct from no version given, in
    // which case run() leaves the network's own setting alone.
    std::optional<QString> clientVersion;
    QList<std::pair<std::optional<Endpoint>, QString>> errorReplies;  // no endpoint: every one
    QList<std::pair<std::optional<Endpoint>, Delivery>> deliveries;   // in the order they apply
    bool quiet = false;
};

// One line per request: what came, and how it was answered. The password
// digest is never printed, only whether it was good.
void printRequest(const LoggedRequest &r)
{
    // Method and path can be empty, for example when a request was refused before its request line
    // was understood; "?" then keeps the columns in place. A status of 0 is shown as no answer.
    QString line = QString::fromLatin1(r.request.method.isEmpty() ? QByteArray("?") : r.request.method) + u' ' +
                   QString::fromLatin1(r.request.path().isEmpty() ? QByteArray("?") : r.request.path()) + u' ' +
                   (r.httpStatus ? QString::number(r.httpStatus) : QStringLiteral("(no answer)"));
    for (const auto &[name, value] : r.fields) {
        line += u' ' + QString::fromLatin1(name) + u'=';
        // This test must stay ahead of the one for size, so that neither the digest nor its length
        // reaches the output. Other values are replaced by their size when they are over 60 bytes
        // or hold a line feed, which keeps a request on one line: 60 bytes are printed, 61 become
        // "(61 bytes)".
        if (name == "password")
            line += r.passwordAccepted ? QStringLiteral("(good)") : QStringLiteral("(refused)");
        else if (value.size() > 60 || value.contains('\n'))
            line += QStringLiteral("(%1 bytes)").arg(value.size());
        else
            line += QString::fromLatin1(value);
    }
    out() << line << '\n';
    // The event loop may run for hours, so the line is pushed out now instead of waiting in the
    // stream's buffer.
    out().flush();
}

// Reads the options into a configuration; 0, or the exit code after the
// message was said.
int parseOptions(const QCoreApplication &app, Config *config)
{
    // Each refusal below says its message and returns 2 at once, which can leave *config half
    // filled; the caller must not use it unless the result is 0.
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("The local test network: the directory (quid.php), the member's webmail and the journal "
                       "service on 127.0.0.1, for one member and one mailbox kept in memory."));
    p.addHelpOption();
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("port"),
                                  QString::number(TestNetwork::defaultPort));
    const QCommandLineOption member(QStringLiteral("member"),
                                    QStringLiteral("The member's key name (\"qormail\"); without it any is taken."),
                                    QStringLiteral("name"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("File whose whole content is the member's password."),
                                          QStringLiteral("file"));
    const QCommandLineOption mailbox(
        QStringLiteral("mailbox"), QStringLiteral("Load the messages of a mailbox folder."), QStringLiteral("folder"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Fill the mailbox with demo messages, encrypted with the keys of "
                                                 "<folder>/Clefs through the plugin (needs --member and "
                                                 "--correspondent; the password defaults to "
                                                 "<folder>/Clefs/<member>.mdp)."),
                                  QStringLiteral("folder"));
    const QCommandLineOption correspondent(QStringLiteral("correspondent"),
                                           QStringLiteral("Demo: the key name of the correspondent who sends the "
                                                          "encrypted messages."),
                                           QStringLiteral("name"));
    const QCommandLineOption makeKeys(QStringLiteral("make-keys"),
                                      QStringLiteral("Demo: first make the key folder <folder>/Clefs (master, member "
                                                     "and correspondent keys of this year, random key bytes, and "
                                                     "<member>.mdp with a random password); existing files are "
                                                     "kept."));
    const QCommandLineOption plugin(QStringLiteral("plugin"),
                                    QStringLiteral("Demo: path of the plugin library libquorvaneplugin.so."),
                                    QStringLiteral("path"));
    const QCommandLineOption wrongpass(QStringLiteral("wrongpass"),
                                       QStringLiteral("Refuse every password (\"WRONGPASS\")."));
    const QCommandLineOption wrongpassOn(
        QStringLiteral("wrongpass-on"),
        QStringLiteral("Refuse the password (\"WRONGPASS\") of the endpoint's first <count> requests, or of every "
                       "one without a count (repeatable)."),
        QStringLiteral("endpoint[=count]"));
    const QCommandLineOption nowebmail(QStringLiteral("nowebmail"),
                                       QStringLiteral("The directory answers \"NOWEBMAIL\"."));
    const QCommandLineOption error(QStringLiteral("error"),
                                   QStringLiteral("The endpoint answers <ERR>text</ERR> (repeatable)."),
                                   QStringLiteral("endpoint=text"));
    const QCommandLineOption cver(QStringLiteral("cver"),
                                  QStringLiteral("The list reply announces this newest client version."),
                                  QStringLiteral("version"));
    const QCommandLineOption slow(QStringLiteral("slow"),
                                  QStringLiteral("Trickle the endpoint's replies (repeatable; \"all\" for every one)."),
                                  QStringLiteral("endpoint"));
    // The defaults of this option and the next are texts that go through the same number checks as
    // typed values, so those checks pass when the options are not given.
    const QCommandLineOption slowChunk(QStringLiteral("slow-chunk"), QStringLiteral("Bytes per write when slow."),
                                       QStringLiteral("bytes"), QStringLiteral("16"));
    const QCommandLineOption slowDelay(QStringLiteral("slow-delay"),
                                       QStringLiteral("Milliseconds between writes when slow."), QStringLiteral("ms"),
                                       QStringLiteral("40"));
    const QCommandLineOption cut(QStringLiteral("cut"),
                                 QStringLiteral("Close the endpoint's replies half way (repeatable)."),
                                 QStringLiteral("endpoint"));
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("Accept the endpoint's requests and never answer (repeatable)."),
                                    QStringLiteral("endpoint"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Do not print a line per request."));
    p.addOptions({port, member, passwordFile, mailbox, demo, correspondent, makeKeys, plugin, wrongpass, wrongpassOn,
                  nowebmail, error, cver, slow, slowChunk, slowDelay, cut, silent, quiet});
    // Ends the program itself for --help and for unknown options or missing values, so the code
    // below sees only options that were parsed.
    p.process(app);

    if (!p.positionalArguments().isEmpty()) {
        err() << "sentorive-testnet: unexpected argument \"" << p.positionalArguments().first() << "\"\n";
        return 2;
    }
    bool ok = false;
    const uint portValue = p.value(port).toUInt(&ok);
    // The upper bound has to be checked before the cast to quint16: 65536 would wrap to 0 and
    // silently mean any free port. toUInt already refuses text that is no number, and negative
    // ones.
    if (!ok || portValue > 65535) {
        err() << "sentorive-testnet: --port takes a number from 0 to 65535\n";
        return 2;
    }
    config->port = quint16(portValue);
    if (p.isSet(mailbox) && p.isSet(demo)) {
        err() << "sentorive-testnet: give --mailbox or --demo, not both\n";
        return 2;
    }
    config->member = p.value(member);
    config->mailbox = p.value(mailbox);
    config->demo = p.isSet(demo);
    config->makeKeys = p.isSet(makeKeys);

    if (config->demo) {
#ifdef SENTORIVE_TESTNET_DEMO
        DemoOptions &demoOptions = config->demoOptions;
        demoOptions.quorvaneFolder = p.value(demo);
        demoOptions.member = p.value(member);
        demoOptions.correspondent = p.value(correspondent);
        demoOptions.pluginPath = p.value(plugin);
        // Key names become file names in the key folder.
        const auto goodName = [](const QString &n) {
            // A "/" or ".." would lead out of the key folder when the name is put into a path, and
            // a zero character cannot be part of a file name. The comparison with "Master" is
            // exact, so "master" passes.
            return !n.isEmpty() && !n.contains(u'/') && !n.contains(QChar(0)) && n != u"." && n != u".." &&
                   n != u"Master";
        };
        if (!goodName(demoOptions.member) || !goodName(demoOptions.correspondent) ||
            demoOptions.member == demoOptions.correspondent) {
            err() << "sentorive-testnet: --demo needs --member and --correspondent: two different key names, "
                     "without \"/\", other than Master\n";
            return 2;
        }
#else
        // The option is declared in every build, so that a build without the demo gives this
        // reason instead of calling --demo unknown.
        err() << "sentorive-testnet: this build has no demo fill (the plugin host was not built)\n";
        return 2;
#endif
    } else if (p.isSet(makeKeys) || p.isSet(correspondent) || p.isSet(plugin)) {
        err() << "sentorive-testnet: --make-keys, --correspondent and --plugin go with --demo\n";
        return 2;
    }

    config->passwordPath = p.value(passwordFile);
    // A password file named by the user comes first. Otherwise --demo k with --member a gives
    // "k/Clefs/a.mdp". The file need not exist yet, since run() opens it only after the keys were
    // made.
    if (config->passwordPath.isEmpty() && config->demo && p.isSet(member))
        config->passwordPath = p.value(demo) + QStringLiteral("/Clefs/") + p.value(member) + QStringLiteral(".mdp");

    // Faults.
    config->wrongpass = p.isSet(wrongpass);
    config->nowebmail = p.isSet(nowebmail);
    for (const QString &item : p.values(wrongpassOn)) {
        const qsizetype eq = item.indexOf(u'=');
        // -1 stays when there is no "=", and means no limit. "liste=2" gives the endpoint "liste"
        // and 2; "liste=" and "liste=0" are both refused.
        int count = -1;
        if (eq >= 0) {
            count = item.mid(eq + 1).toInt(&ok);
            if (!ok || count < 1) {
                err() << "sentorive-testnet: --wrongpass-on takes endpoint or endpoint=count (a number above 0)\n";
                return 2;
            }
        }
        QList<std::optional<Endpoint>> endpoints;
        if (!endpointsOf({eq < 0 ? item : item.left(eq)}, QStringLiteral("wrongpass-on"), &endpoints))
            return 2;
        for (const auto &e : endpoints) {
            // An empty value means "all" was given. It must be turned away before *e is read
            // below, because there would be no endpoint in it.
            if (!e) {
                err() << "sentorive-testnet: --wrongpass-on takes one endpoint (--wrongpass refuses every one)\n";
                return 2;
            }
            config->wrongpassOn.append({*e, count});
        }
    }
    if (p.isSet(cver))
        config->clientVersion = p.value(cver);
    for (const QString &item : p.values(error)) {
        const qsizetype eq = item.indexOf(u'=');
        // Only the first "=" separates, so the text may contain more of them: "liste=a=b" answers
        // "a=b".
        const QString text = eq < 0 ? QString() : item.mid(eq + 1);
        if (eq < 0 || text.isEmpty()) {
            err() << "sentorive-testnet: --error takes endpoint=text\n";
            return 2;
        }
        QList<std::optional<Endpoint>> endpoints;
        if (!endpointsOf({item.left(eq)}, QStringLiteral("error"), &endpoints))
            return 2;
        for (const auto &e : endpoints)
            config->errorReplies.append({e, text});
    }
    // Both slow settings are checked even without --slow, so a bad number is reported whether or
    // not it would be used. They are single values, shared by all endpoints that are slowed.
    const int chunk = p.value(slowChunk).toInt(&ok);
    if (!ok || chunk < 1) {
        err() << "sentorive-testnet: --slow-chunk takes a number above 0\n";
        return 2;
    }
    const int delay = p.value(slowDelay).toInt(&ok);
    if (!ok || delay < 0) {
        err() << "sentorive-testnet: --slow-delay takes a number of milliseconds\n";
        return 2;
    }
    // Adds one entry with the same delivery for each endpoint the option names. The option's own
    // name is passed on so that the message about an unknown endpoint points to the right one.
    const auto deliveryOption = [&](const QCommandLineOption &o, Delivery d) {
        QList<std::optional<Endpoint>> endpoints;
        if (!endpointsOf(p.values(o), o.names().first(), &endpoints))
            return false;
        for (const auto &e : endpoints)
            config->deliveries.append({e, d});
        return true;
    };
    // The || runs left to right, which fixes the order of the list: slow, then cut, then silent,
    // whatever the order on the command line. run() applies them in that order, so for "--silent
    // liste --slow liste" the silent delivery is set last.
    if (!deliveryOption(slow, Delivery::slow(chunk, delay)) || !deliveryOption(cut, Delivery::cut()) ||
        !deliveryOption(silent, Delivery::silent()))
        return 2;
    config->quiet = p.isSet(quiet);
    return 0;
}

#ifdef SENTORIVE_TESTNET_DEMO
// Prints the notes of a demo step; 0, or 1 once it said why the step failed.
int demoStepEnded(bool done, const QStringList &notes, const QString &error)
{
    // The notes are printed for a failed step too, ahead of the error, so the user sees how far it
    // came.
    for (const QString &n : notes)
        out() << "demo: " << n << '\n';
    if (done)
        return 0;
    err() << "sentorive-testnet: demo: " << error << '\n';
    return 1;
}
#endif

// Makes what the configuration asks for and serves it; the exit code when
// that fails, else the event loop's.
int run(QCoreApplication &app, const Config &config)
{
    TestNetwork net;
#ifdef SENTORIVE_TESTNET_DEMO
    // Must come before the password is read: the default password file of the demo is the
    // <member>.mdp that this step can create.
    if (config.demo && config.makeKeys) {
        QStringList notes;
        QString keyError;
        const bool made = makeDemoKeys(config.demoOptions, &notes, &keyError);
        if (const int code = demoStepEnded(made, notes, keyError))
            return code;
    }
#endif

    QByteArray password;
    if (!config.passwordPath.isEmpty()) {
        QFile f(config.passwordPath);
        if (!f.open(QIODevice::ReadOnly)) {
            err() << "sentorive-testnet: the password file " << config.passwordPath << " cannot be read\n";
            return 2;
        }
        // The bytes are taken as they are, without trimming. A line feed at the end of the file
        // becomes part of the password, and so changes the digest that a client has to send.
        password = f.readAll();
    }
    net.setMember(config.member, password);

    net.setRefusePassword(config.wrongpass);
    // This overload takes an endpoint and a count, while the one above switches the refusal for
    // all of them. A count of -1 comes from an option without "=count".
    for (const auto &[e, count] : config.wrongpassOn)
        net.setRefusePassword(e, count);
    net.setNoWebmail(config.nowebmail);
    if (config.clientVersion)
        net.setClientVersion(*config.clientVersion);
    // The network takes error replies for one endpoint at a time, so an entry without an endpoint
    // is spread over all values from 0 to Endpoint::Journal. This holds only while Journal has the
    // highest value: "all" would miss an endpoint declared after it. Entries are applied in
    // command-line order, so in "--error all=x --error liste=y" the text "y" is set last for
    // "liste".
    for (const auto &[e, text] : config.errorReplies)
        for (int i = 0; i <= int(Endpoint::Journal); ++i)
            if (!e || *e == Endpoint(i))
                net.setErrorReply(Endpoint(i), text);
    for (const auto &[e, delivery] : config.deliveries) {
        if (e)
            net.setDelivery(*e, delivery);
        else
            net.setDelivery(delivery);
    }

    // Listening comes before the mailbox is filled, so a port that is taken is reported without
    // loading a folder first. It ends with 1, while a bad option or an unreadable password file or
    // mailbox ends with 2.
    if (!net.listen(config.port)) {
        err() << "sentorive-testnet: cannot listen on 127.0.0.1:" << config.port << ": " << net.errorString() << '\n';
        return 1;
    }

    QString loadError;
    // parseOptions lets only one of --mailbox and --demo through, so at most one of the two fills
    // runs and loadError serves both.
    if (!config.mailbox.isEmpty() && !loadMailboxFolder(config.mailbox, net, &loadError)) {
        err() << "sentorive-testnet: " << loadError << '\n';
        return 2;
    }
#ifdef SENTORIVE_TESTNET_DEMO
    if (config.demo) {
        QStringList notes;
        const bool filled = fillDemo(net, config.demoOptions, &notes, &loadError);
        if (const int code = demoStepEnded(filled, notes, loadError))
            return code;
    }
#endif

    // Passing net as the context ties the connection to its lifetime. With --quiet nothing is
    // connected and the requests are served without a line.
    if (!config.quiet)
        QObject::connect(&net, &TestNetwork::requestReceived, &net, &printRequest);

    // Comes after the fill, so that the count includes the loaded messages. It is flushed because
    // app.exec() does not return until the program is to end, and someone waiting for these lines
    // would otherwise not see them.
    out() << "sentorive-testnet listening on " << net.baseUrl() << '\n'
          << "  directory:    " << net.directoryUrl() << '\n'
          << "  webmail root: " << net.webmailRoot() << '\n'
          << "  journal:      " << net.journalUrl() << '\n'
          << "  messages:     " << net.messages().size() << '\n';
    out().flush();
    return app.exec();
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to exist before the options are processed and before run() makes the network, since both
    // the parser and the event loop need the application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sentorive-testnet"));
    Config config;
    // Any code other than 0 ends the program here, before a network object exists.
    if (const int code = parseOptions(app, &config))
        return code;
    return run(app, config);
}
