// The HTML page the message view shows for a message text, and the host
// label of its links.
#include "mailbox/Window1.h"

#include <gtest/gtest.h>

namespace {

QString link(const QString &href, const QString &label)
{
    // The href sits in single quotes, so a raw apostrophe in the address would end the attribute
    // early; hence the &#39; in the apostrophe row.
    return QStringLiteral("[<A href='") + href + QStringLiteral("' target=_blank>Lien https vers : ") + label +
           QStringLiteral("...</A>]");
}

// Pins two different escape rules. In running text >= becomes &ge;, ° becomes &deg; and & stays as
// it is; inside an href & becomes &amp;, ° stays and >= becomes &gt;=. An address turns into a
// link only when a blank or line break follows it, so one that ends the text stays plain.
TEST(MessageHtml, ConversionTable)
{
    const struct {
        const char *name;
        // Qt reads these narrow literals as UTF-8, so the rows with ° need the source saved in
        // that encoding.
        QString text;
        QString page;  // between <pre> and </pre>
    } cases[] = {
        {"empty", "", ""},
        {"markup escaped", "a<b>c", "a&lt;b&gt;c"},
        {"comparisons and degree", "x>=1 y<=2 30°", "x&ge;1 y&le;2 30&deg;"},
        {"typed line break shown as text", "a<BR>b", "a&lt;BR&gt;b"},
        {"ampersand left alone", "a & b &lt;", "a & b &lt;"},
        {"CR LF is one break", "a\r\nb", "a<BR>b"},
        {"lone CR and LF", "a\rb\nc", "a<BR>b<BR>c"},
        {"LF then CR is two", "a\n\rb", "a<BR><BR>b"},
        {"Reply-To any case", "reply-to: x\r\nREPLY-TO", "<B>Reply-To</B>: x<BR><B>Reply-To</B>"},
        {"link before a blank", "va https://h.test/p?q=1 ok", "va " + link("https://h.test/p?q=1", "h.test") + " ok"},
        {"link before a line end", "https://h.test/a\r\nb", link("https://h.test/a", "h.test") + "<BR>b"},
        {"link at the very end stays text", "fin https://h.test/x", "fin https://h.test/x"},
        {"http is not a link", "voir http://h.test/ ici", "voir http://h.test/ ici"},
        {"redirection gives one link", "https://r.test/?u=https://x.test/ z",
         link("https://r.test/?u=https://x.test/", "r.test") + " z"},
        {"scheme alone", "https:// x", link("https://", "") + " x"},
        {"capitals", "HTTPS://H.TEST/A x", link("HTTPS://H.TEST/A", "H.TEST") + " x"},
        {"apostrophe in the address", "https://h.test/l'a x", link("https://h.test/l&#39;a", "h.test") + " x"},
        {"tab does not end an address", "https://a.test\tb c", link("https://a.test\tb", "a.test\tb") + " c"},
        {"two links", "https://a.test/ et https://b.test:81/ .",
         link("https://a.test/", "a.test") + " et " + link("https://b.test:81/", "b.test:81") + " ."},
        {"user part and port", "https://u@h.test:8443/x y", link("https://u@h.test:8443/x", "h.test:8443") + " y"},
        {"escaped text inside an address", "https://a.test/x<y z", link("https://a.test/x&lt;y", "a.test") + " z"},
        {"later address without an end", "https://a.test/ puis https://b.test",
         link("https://a.test/", "a.test") + " puis https://b.test"},
        // The address in the link is the address as written; the page's
        // escapes and bold "Reply-To" stay outside it.
        {"Reply-To inside an address", "https://h.test/reply-to?x=1 z",
         link("https://h.test/reply-to?x=1", "h.test") + " z"},
        {"Reply-To as the host", "https://Reply-To.test/x z",
         link("https://Reply-To.test/x", "<B>Reply-To</B>.test") + " z"},
        {"ampersand in an address", "https://h.test/?a=1&b=2&amp;c z",
         link("https://h.test/?a=1&amp;b=2&amp;amp;c", "h.test") + " z"},
        {"degree and comparisons in an address", "https://h.test/37°?a>=1 z",
         link("https://h.test/37°?a&gt;=1", "h.test") + " z"},
    };
    for (const auto &c : cases) {
        // All rows share one EXPECT line, so the row name is what tells failures apart.
        SCOPED_TRACE(c.name);
        // The wrapper is added here, so the "empty" row expects "<pre></pre>" and not an empty
        // string.
        EXPECT_EQ(Window1::ConversionHTML(c.text), QStringLiteral("<pre>") + c.page + QStringLiteral("</pre>"));
    }
}

TEST(MessageHtml, RooturlTable)
{
    const struct {
        QString address;
        QString host;
    } cases[] = {
        {"https://h.test:8443/chemin/page", "h.test:8443"},
        {"https://user@h.test/x", "h.test"},
        {"https://a@b@c.test/x", "b@c.test"},
        {"https://h.test?x=1", "h.test"},
        {"http://h.test/x", "h.test"},
        {"https://", ""},
        {"ftp://h.test/x", "ftp://h.test"},
        {"https:/x/y", "https:/x"},
        {"", ""},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed address identifies the
    // row, as this table has no names.
    for (const auto &c : cases)
        EXPECT_EQ(Window1::Rooturl(c.address), c.host) << c.address.toStdString();
}

}  // namespace
