// Writes the seed corpus of the fuzz targets: small valid inputs made by the
// engine's own encoders (envelopes, layers, armour, containers, encrypted
// attachment files, signature blocks, key files) and a few HTTP replies, one
// folder per target.
//
//   fuzz_make_corpus <corpus folder> <source folder>
//
// The key folder is the one the targets decrypt with (same key bytes), so
// every encrypted seed decrypts there. Dates are fixed to 2013.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Qorsignature2.h"
#include "fuzz/fuzz_support.h"
#include "cryptinterface.h"
#include "cryptopj.h"
#include "support/engine_clock.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Seed reads this for each path it builds, so main must set it before the first seed function
// runs.
std::string gCorpus;

// The target's folder is made on demand, and one that already exists is no error. The path depends
// on the target and the name alone, so two seeds of one target need different names. The bytes are
// written by their length, zero bytes included, but a plain char pointer passed here ends at its
// first zero.
void Seed(const std::string &target, const std::string &name, std::string_view bytes)
{
    fs::create_directories(gCorpus + "/" + target);
    testsupport::WriteFileBytes(gCorpus + "/" + target + "/" + name, std::string(bytes));
}

// Builds the leading byte by count, because a zero written inside a string literal would end the
// text there. What the byte selects depends on the target: for demimer, for example, the same mail
// is seeded under both values.
std::string Mode(char mode, std::string_view rest)
{
    return std::string(1, mode) + std::string(rest);
}

// The first failure ends the whole run with status 1, unlike the 2 that main returns for wrong
// arguments. Seeds already written stay on disk.
void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_make_corpus: %s failed\n", what);
        std::exit(1);
    }
}

// Gives the same bytes on each run: 11, 48, 85 and so on, wrapping at 256, so that i = 7 gives 270
// & 255 = 14. As 37 is odd, 256 bytes in a row hold each value once; Pattern(300) therefore has
// them all, zero included, and then repeats its first 44.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xff);
    return bytes;
}

void ArmourSeeds()
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    const std::pair<const char *, std::string> inputs[] = {
        {"one_byte", "A"}, {"text", "Bonjour docteur, voici le compte rendu."}, {"binary_300", Pattern(300)}};
    for (const auto &[name, data] : inputs)
        Seed("asciitobin", name, fuzzsupport::Armour(data));
}

void LayerSeeds(const std::string &keys)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    utils.SetKeyFolderPath(keys.c_str());
    TypCryptoUnix cipher;
    cipher.InitCreate(&utils);
    // Two real layers one after the other: the second starts at the offset
    // the first one advanced the key file to.
    for (const char *name : {"layer_short", "layer_wraps"}) {
        std::string data = std::string(name) == "layer_short" ? std::string("Bonjour") : Pattern(2100);
        // The reference is taken again on each pass and killed and deleted at its end; the
        // advanced offset reaches the second pass through the key file, not through this object.
        TypFileRef *key = utils.GetFileRefForKeyName(fuzzsupport::kUserKeyFile);
        char *layer = nullptr;
        uint32_t length = 0;
        Require(cipher.Crypt(data.data(), static_cast<uint32_t>(data.size()), &layer, &length, key) == 0, "Crypt");
        // The layer is binary, so it is passed with its length. Seed has written it before the
        // next line releases it.
        Seed("uncrypt", name, Mode('\0', std::string_view(layer, length)));
        utils.MyDisposeptr(&layer, 0);
        key->Kill();
        delete key;
    }
    // Plain text under mode 1: nothing is encrypted here, so the key file does not advance.
    Seed("uncrypt", "wrap_text", Mode('\1', "Compte rendu d'examen"));
    cipher.Kill();
}

void EnvelopeSeeds(const std::string &keys)
{
    // Room for 40 characters and a closing zero. The second call below passes nullptr in this
    // place.
    char id[41] = {};
    char *envelope = nullptr;
    Require(crypterMem4("Bonjour,\nle patient va bien.\n", &envelope, fuzzsupport::kUserName, keys.c_str(),
                        "dr.a@medecin.quorvane.test", "", "", "#SUBJECT#Suivi#ENDSUBJECT#", id) == 0,
            "crypterMem4");
    // The envelope is taken as zero-terminated text, unlike the layers above, which carry a
    // length.
    Seed("decryptermem4", "envelope_with_id", Mode('\0', envelope));
    // Released before the next call stores a new block in the same pointer.
    QorvDisposePtr(envelope);
    Require(crypterMem4("", &envelope, fuzzsupport::kUserName, keys.c_str(), "a", "b", "c", "", nullptr) == 0,
            "crypterMem4");
    Seed("decryptermem4", "envelope_empty", Mode('\0', envelope));
    QorvDisposePtr(envelope);
    Seed("decryptermem4", "wrap_plain", Mode('\1', "Texte\r#DESTBEGIN#a,b,c#DESTEND##IDBEGIN#0123#IDEND#"));
}

void SignatureSeeds()
{
    testsupport::TempDir dir;
    const std::string key = dir.file("cle.key");
    // Needs a POSIX shell and the openssl program on the path. Its error output is dropped, so
    // only Require's message shows a failure. The key is new on each run, so the signed seeds
    // differ from run to run even with the clock fixed.
    Require(std::system(("openssl genrsa -out '" + key + "' 2048 2>/dev/null").c_str()) == 0, "openssl genrsa");
    const std::string folder = dir.path() + "/";
    struct Case {
        const char *name;
        const char *text;
        // The second case sets both values and has a ****FIN**** line in the middle of its own
        // text, with more text after it.
        long intelligent, notary;
    } cases[] = {{"signed_plain", "Bonjour\rResultat normal.\r", 0, 0},
                 {"signed_notary", "Texte\r****FIN****\rsuite\r", 1, 42}};
    for (const Case &c : cases) {
        char *signedText = nullptr;
        Require(LowQorsignature(c.text, &signedText, "cle", folder.c_str(), "", c.intelligent, c.notary, 1) == 0,
                "LowQorsignature");
        Seed("splitsignedblock", c.name, signedText);
        QorvDisposePtr(signedText);
    }
    // The laboratory form of a block.
    TypQorSignature2 signer;
    signer.InitCreate();
    Require(signer.LoadPrivateKey("cle", folder.c_str(), "", true) == 0, "LoadPrivateKey");
    std::string block;
    // The text signed here and the one put before the block in the seed are written out twice and
    // must stay identical, or the block would no longer belong to its text.
    Require(signer.Low_GetSignBlock("Analyse\r", block, 0) == 0, "Low_GetSignBlock");
    Seed("splitsignedblock", "signed_lab", "Analyse\r" + TypQorSignature2::Texiser(block));
    signer.Kill();
}

void MimeSeeds(const std::string &source)
{
    // The splitter's own test mails.
    for (const char *name : {"plain_lf.eml", "qp_crlf.eml", "nested_lf.eml", "encoded_names.eml", "html_single.eml"}) {
        const std::string mail = testsupport::ReadFileBytes(source + "/tests/engine/mime_corpus/" + name);
        Seed("demimer", std::string("folders_") + name, Mode('\0', mail));
        // Only the nested mail is seeded under both modes; the other four go in under mode 0
        // alone.
        if (std::string_view(name) == "nested_lf.eml")
            Seed("demimer", std::string("files_") + name, Mode('\1', mail));
    }
    Seed("deisochaine", "latin1_q", "Subject: =?ISO-8859-1?Q?R=E9sultat_d'analyse?=");
    // Two encoded words side by side: the blank between them is not part of the decoded text, so
    // the underscore at the start of the second one supplies the space.
    Seed("deisochaine", "utf8_b", "=?UTF-8?B?UsOpc3VsdGF0?= =?utf-8?q?_=C3=A9t=C3=A9?=");
    Seed("deisochaine", "mixed", "Objet =?iso-8859-1?b?6XTp?= et =?UTF-8?Q?caf=C3=A9?= fin");
}

void KeyFileSeeds()
{
    testsupport::KeySpec sound = testsupport::KeySpec::Named("membre", 2013, testsupport::PatternKey(64, 3));
    Seed("verificationcrcclefs", "sound", testsupport::KeyFileBytes(sound));
    Seed("infoclefs", "sound", Mode('\1', testsupport::KeyFileBytes(sound)));
    // A copy of the sound key, so the two files differ only through the three fields set below.
    testsupport::KeySpec bad = sound;
    bad.crc = 0x12345678u;
    bad.offset = 10;
    bad.nummessage = 3;
    Seed("verificationcrcclefs", "crc_differs", testsupport::KeyFileBytes(bad));
    // infoclefs takes a mode byte before the key file, while verificationcrcclefs takes the bare
    // file.
    Seed("infoclefs", "crc_differs", Mode('\0', testsupport::KeyFileBytes(bad)));
}

// Builds a container in memory, without encryption, and returns its bytes as a copy. Recipients
// are one comma-separated text, which may be empty.
std::string Container(int entries, const char *recipients)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    TypPieceJointe container;
    container.InitCreate(&utils);
    container.SetExpediteur("dr.a@medecin.quorvane.test");
    container.SetDestinataire(recipients);
    for (int i = 0; i < entries; ++i) {
        TypInfo info = {};
        info.fFileType = QorFourCharCode("????");
        info.fCreator = QorFourCharCode("????");
        // The first entry is short readable text; later ones are binary and differ in size: 150
        // bytes for i = 1, 200 for i = 2.
        std::string data = i == 0 ? std::string("Compte rendu\n") : Pattern(100 + 50 * i);
        char *block = utils.MyNewPtrUnfilled(static_cast<uint32_t>(data.size()));
        std::memcpy(block, data.data(), data.size());
        const std::string name = "piece" + std::to_string(i) + (i == 0 ? ".txt" : ".bin");
        Require(container.AddBlock(&info, block, static_cast<int32_t>(data.size()), name.c_str()) == 0, "AddBlock");
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    Require(container.GetStruct(&bytes, &length) == 0, "GetStruct");
    // Copied by length before the engine's buffer is released and the container killed.
    std::string out(bytes, length);
    utils.MyDisposeptr(&bytes, 0);
    container.Kill();
    return out;
}

void AttachmentSeeds(const std::string &keys)
{
    Seed("loadstruct", "one_entry", Container(1, "dr.b@medecin.quorvane.test"));
    Seed("loadstruct", "three_entries", Container(3, "dr.b@medecin.quorvane.test,dr.c@medecin.quorvane.test"));
    Seed("decrypterpj", "wrap_one_entry", Mode('\1', Container(1, "dr.b@medecin.quorvane.test")));
    Seed("decrypterpj", "wrap_two_entries", Mode('\1', Container(2, "")));

    // A real encrypted attachment file of two files.
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.file("resultat.txt"), "Resultat: normal\n");
    testsupport::WriteFileBytes(dir.file("image.bin"), Pattern(700));
    // The list joins the paths with "|", so a file name put here must not contain that character.
    const std::string list = dir.file("resultat.txt") + "|" + dir.file("image.bin");
    const std::string target = dir.file("envoi.qoz");
    Require(QORCrypterPieceJointe2(list.c_str(), target.c_str(), fuzzsupport::kUserName, keys.c_str(),
                                   "dr.b@medecin.quorvane.test", 1, 0) == 0,
            "QORCrypterPieceJointe2");
    Seed("decrypterpj", "file_two_entries", Mode('\0', testsupport::ReadFileBytes(target)));
}

// Writes the six leading bytes that FuzzExtractXMLBlock reads back: n at 0, the position at 1 to
// 4, the selector at 5. The two must change together. The position is copied with memcpy because
// offset 1 is not aligned for an int32_t.
std::string TagSeed(int8_t n, int32_t pos, uint8_t selector, std::string_view reply)
{
    std::string out(6, '\0');
    out[0] = static_cast<char>(n);
    std::memcpy(out.data() + 1, &pos, 4);
    out[5] = static_cast<char>(selector);
    return out + std::string(reply);
}

void TagSeeds()
{
    const std::string list = "<ME><ID>12</ID><email>dr.a@medecin.quorvane.test</email></ME>"
                             "<ME><ID>13</ID><email>dr.b@medecin.quorvane.test</email></ME>";
    Seed("extractxmlblock", "list_me", TagSeed(1, 1, 0, list));
    // Selector 1 is "ID" in the target's table, so n = 2 from position 1 reads "13", and the walk
    // that follows finds no third block. The selectors are indexes into that table: reordering it
    // changes what these seeds test.
    Seed("extractxmlblock", "second_id", TagSeed(2, 1, 1, list));
    Seed("extractxmlblock", "directory", TagSeed(1, 1, 6, "<utilisateur>Dr A</utilisateur><ville>Lyon</ville>"));
    // 200 lies past the table's ten names, so the first line, LOCALTIME, becomes the tag and only
    // the text after the line feed is read as the reply.
    Seed("extractxmlblock", "own_tag", TagSeed(1, 1, 200, "LOCALTIME\n<LOCALTIME>2013-03-05 09:07</LOCALTIME>"));
}

// The HTTP reply target: bound bytes, cut place, close flag, then the reply.
void HttpReplySeeds()
{
    auto seed = [](const char *name, unsigned char bound, unsigned char headerBound, bool close,
                   std::string_view reply) {
        // Five bytes come before the reply; the cut place takes two of them, 0 and 23, the same in
        // each seed.
        std::string bytes{char(bound), char(headerBound), char(0), char(23), char(close ? 1 : 0)};
        Seed("httpreply", name, bytes + std::string(reply));
    };
    seed("length", 255, 255, false, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nServer: t\r\n\r\nhello");
    seed("until_close", 255, 255, true, "HTTP/1.0 200 OK\r\n\r\n<LISTE><NB>0</NB></LISTE>");
    // Chunk sizes are hexadecimal: "a" announces the ten characters of ", world!!!". The first
    // chunk carries an extension, and a trailer field follows the last one.
    seed("chunked", 255, 255, false,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\na\r\n, world!!!\r\n0\r\nX-T: "
         "y\r\n\r\n");
    seed("interim", 255, 255, true, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n");
    seed("bare_line_feeds", 255, 255, true, "HTTP/1.0 302 Found\nLocation: http://x/\nContent-Length: 2\n\nhi");
    seed("small_bound", 1, 255, true, "HTTP/1.0 200 OK\r\n\r\n" + std::string(60, 'x'));
    seed("small_header_bound", 255, 2, false, "HTTP/1.0 200 OK\r\nX-A: " + std::string(40, 'a') + "\r\n\r\n");
    // The chunk announces ten bytes (A), but only three arrive before the close.
    seed("cut_short", 255, 255, true, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\nabc");
}

void UserExportSeeds()
{
    // The second record has its email first and upper-case tags. A hex digit typed straight after
    // an escape such as \x99 would be read as part of it.
    Seed("userexport", "export_two",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<utilisateurs>\n"
         "<utilisateur><nom>Dupont</nom><ville>Lyon</ville><email>dupont@medecin.quorvane.test</email></utilisateur>\n"
         "<utilisateur><email>durand@quorvane-sante.test</email><VILLE>L\xe2\x80\x99Ha\xc3\xbf</VILLE>"
         "<NOM>O'Neil \"Jo\"</NOM></utilisateur>\n</utilisateurs>\n");
    // The first record has no email, the next three share one address with no name, then A, then
    // B, and the last has an empty email.
    Seed("userexport", "skipped_and_duplicate",
         "<utilisateur><nom>Sans adresse</nom></utilisateur><utilisateur><email>a@x</email></utilisateur>"
         "<utilisateur><nom>A</nom><email>a@x</email></utilisateur><utilisateur><nom>B</nom><email>a@x</email>"
         "</utilisateur><utilisateur><nom>&amp;</nom><email></email></utilisateur>");
}

void ProgramReplySeeds()
{
    Seed("journalreply", "rx_tx_err",
         "<rx><L><T>05/03/2013 09:07</T><E>dr.a@medecin.quorvane.test</E><S>Lu</S><I>1</I><DS>Lu le 06/03</DS>"
         "<SU>Bilan</SU></L><L><T>04/03/2013</T><E>dr.b@medecin.quorvane.test</E><S>Non lu</S><SU>Suite</SU></L></rx>"
         "<tx><L><T>03/03/2013</T><D>dr.c@medecin.quorvane.test</D><S>Remis</S><SU>Demande</SU></L></tx>"
         "<ERR>partiel</ERR>");
    // The received block holds two lines but gives one row, as the second has no T. The fields are
    // searched forward in a fixed order, so S standing before E is missed and the status stays
    // empty. In the sent line the search for "<D" already matches "<DS>", so "d" is read as the
    // peer and not as the follow-up.
    Seed("journalreply", "out_of_order",
         "<RX><l><T>t</T><S>s</S><E>e</E></l><L><E>x</E></L></RX><tx><L><T>u</T>"
         "<I>1</I><DS>d</DS></L></tx>");
    Seed("journalreply", "err_only", "<ERR>WRONGPASS</ERR>\n");
    Seed("pjbase64", "reply", "<ID>4</ID><PJBASE64>UVVPUi0yMDAAAAAEY2FiaW5ldA==</PJBASE64>");
    // The same base64 text as in the seed above, broken by CR LF and bare LF, in a block whose
    // opening tag is lower case with an attribute.
    Seed("pjbase64", "lines", "<pjbase64 t=1>UVVPUi0y\r\nMDAAAAAE\nY2FiaW5l\r\ndA==\r\n</PJBASE64>");
    // Has no tags: it serves the part of the target that decodes the whole input as a block's
    // text.
    Seed("pjbase64", "unpadded", "UVVPUi0yMDAAAAAEY2FiaW5ldA");
    Seed("pjbase64", "no_block", "<ERR>NOFILE</ERR>");
}

void SenderPageSeeds()
{
    Seed("senderpage", "page",
         "<!DOCTYPE html><html><head><meta charset=utf-8><title>Dr A</title></head><body>"
         "<!-- fiche --><p class=fiche>Dr <b>Dupont</b>, cardiologue<br/><a href='x.php?a=1&amp;b=2' "
         "target=_blank>fiche</a><ul><li>Lyon<li>Paris</ul><table><tr><td>1 <= 2<td>3 > 2</table></body></html>");
    std::string nested;
    // The count must stay above kMaxSenderPageDepth for this seed to go past the bound.
    for (int i = 0; i < 300; ++i)
        nested += "<div>";
    Seed("senderpage", "nested_past_the_bound", nested + "Dr A");
    // The closing marks in the quoted values and in the comment close nothing, so three elements
    // are still open at the end.
    Seed("senderpage", "quoted_closing_marks", "<div title=\"</div>\"><div data-x='</div>'><div><!-- </div> -->x");
    Seed("senderpage", "unclosed", "<font>a<font>b<li>c<li><b>d</DIV></b >< i>e<!x </i>");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <source folder>\n", argv[0]);
        return 2;
    }
    gCorpus = argv[1];
    // Lives until main returns, so the seed functions below all run under this fixed time.
    testsupport::ScopedEngineClock clock(2013, 3, 5, 9, 7, 4);
    // A key folder of its own with the targets' key bytes: encrypting
    // advances its key files, the targets' folder stays fresh.
    fuzzsupport::FuzzKeys keys;
    ArmourSeeds();
    // This call, EnvelopeSeeds and AttachmentSeeds encrypt with the same folder, so changing their
    // order can change the bytes of the later encrypted seeds.
    LayerSeeds(keys.path());
    EnvelopeSeeds(keys.path());
    SignatureSeeds();
    MimeSeeds(argv[2]);
    KeyFileSeeds();
    AttachmentSeeds(keys.path());
    TagSeeds();
    HttpReplySeeds();
    UserExportSeeds();
    ProgramReplySeeds();
    SenderPageSeeds();
    return 0;
}
