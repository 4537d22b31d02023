// What the HTTP client and its reply decoder share: the error codes a request
// ends with, the bound of a reply's body, and a reply's header fields. Only
// QtCore containers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <utility>

namespace rbf {

// Header fields of a reply, in the order they came, names and values as sent.
struct HTTPHeaders {
    QList<std::pair<QByteArray, QByteArray>> fields;
    // The value of the first field of that name (letter case ignored); empty when none.
    QByteArray value(QByteArrayView name) const;
    bool contains(QByteArrayView name) const;
};

struct HTTPCodes {
    // Error codes given to HTTPSocket::Error.
    enum ErrorCode : int {
        BadAddress = 1,         // the address was refused; nothing was sent
        HostNotFound = 2,       // the host name did not resolve
        ConnectionRefused = 3,  // nothing listens at that address and port
        ConnectionClosed = 4,   // the server closed before the whole reply had come
        TlsFailed = 5,          // https: no TLS, or the certificate or host name did not verify
        BadReply = 6,           // the reply is not HTTP (status line, header, length or chunk) or goes past a bound
        NetworkFailed = 7,      // the connection stayed silent too long, or any other failure of the network
    };

    // The bound of a reply's body unless HTTPSocket::SetMaxReplyBytes says otherwise.
    static constexpr qint64 kDefaultMaxReplyBytes = 280000000;
};

}  // namespace rbf
