// The form encoding of long values, which goes through runs of letters and
// digits many bytes at a time: every byte value at every place of a run
// gives what the character rule gives.
#include "rbframework/dictionary.h"
#include "rbframework/httpsocket.h"

#include <QByteArray>
#include <QByteArrayView>

#include <gtest/gtest.h>

using rbf::HTTPSocket;

namespace {

// The rule, a byte at a time: the listed characters as "%XX", a blank as
// "+", every other byte as it is.
QByteArray byRule(QByteArrayView bytes)
{
    const QByteArrayView escaped = "%&=,/\\][{}`~-_()*^$#!+;<>\r\n";
    QByteArray out;
    for (const char c : bytes) {
        if (escaped.contains(c))
            out += '%' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
        else
            out += c == ' ' ? '+' : c;
    }
    return out;
}

TEST(HttpFormEncoding, EveryByteAtEveryPlaceOfALongRun)
{
    const QByteArray run = "AZaz09Mm5QqZzYy0123456789abcdefghijKLMNOPQRSTUVWXYZ";
    for (int b = 0; b < 256; ++b)
        for (qsizetype at = 0; at <= run.size(); ++at) {
            QByteArray value = run;
            value.insert(at, char(b));
            ASSERT_EQ(HTTPSocket::EncodeFormValue(value), byRule(value)) << "byte " << b << " at " << at;
        }
}

TEST(HttpFormEncoding, AnEnvelopeSizedValue)
{
    // Armour-like text: letters and digits with "+", "/", "=" and line ends.
    QByteArray value;
    for (int i = 0; i < 200000; ++i)
        value += "QUJDRGVm+/" + QByteArray::number(i % 97) + (i % 7 ? "" : "=\n");
    rbf::Dictionary form;
    form.setValue(QStringLiteral("message"), value);
    EXPECT_EQ(HTTPSocket::FormBody(form), "message=" + byRule(value));
}

}  // namespace
