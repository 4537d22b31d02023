// A mailbox kept in a folder, for the standalone test network. Layout:
//
//   <folder>/<name>.msg    one message: header lines "Name: value" up to the
//                          first empty line, then the body bytes ("MES") as
//                          they stand (an envelope or a plain body). Names,
//                          without regard to case: Id, Date, From, Subject,
//                          Read (0 or 1), Count (the listed attachment count,
//                          when it is not to be the number of files).
//   <folder>/<name>.pj/    its attachments: each file is an encrypted
//                          attachment file, listed under its file name.
//   <folder>/journal.txt   optional: one journal line per text line, fields
//                          separated by tabs: rx or tx, date, peer, status,
//                          follow-up (empty: none), subject; "#" starts a comment.
//
// Message files are read in name order. Text is ISO-8859-1, as on the wire.
// Changes the webmail makes (read flags, deletions) stay in memory.
#pragma once

#include <QString>

namespace sentorive::testnet {

class TestNetwork;

// Adds the folder's messages and journal to the network. On a fault returns
// false with a message naming the file (and line) in *error; the network is
// then left without any message of the folder.
bool loadMailboxFolder(const QString &folder, TestNetwork &network, QString *error);

}  // namespace sentorive::testnet
