// The message text that the composer writes and reads back: the patient
// header of 13 lines, the body, the end markers; the recipient lists and the
// subject word of the send request; the prefill of a reply or a forward.
// Pure functions of texts, without windows.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sentorive {

// The patient fields of the compose window, as typed.
struct PatientFields {
    QString code, nom, prenom, adresse1, adresse2, cp, ville;
    QString jn, mn, an;  // birth day, month, year
    QString ss, numdossier;
    QString jdossier, mdossier, adossier;  // file day, month, year
    QString aqs;
    bool publiable = false;

    bool operator==(const PatientFields &) const = default;
};

inline const QString kEndMarker = QStringLiteral("****FIN****");
inline const QString kEndFileMarker = QStringLiteral("****FINFICHIER****");

// The leading whole number of a text (after blanks, with its sign); 0 when
// the text does not begin with a number. Values beyond the 32-bit range are
// held at its ends.
int leadingNumber(const QString &text);

// A recipient row's key name: the cleaned address up to its first "@".
QString recipientKeyName(const QString &address);

// The 13 header lines, each followed by "\n"; every field on one line.
QString patientHeader(const PatientFields &fields, const QString &senderKey, const QString &firstRecipientKey);

// The whole message text: with the patient header, the body and, unless the
// text already holds one of them, the end markers; without it the body alone.
QString buildMessageText(bool withPatient, const PatientFields &fields, const QString &body, const QString &senderKey,
                         const QStringList &addresses);

// The engine's destination list: the key names joined by ","; every
// address is taken on one line.
QString recipientKeyList(const QStringList &addresses);
// "<TO>" + cleaned address + "</TO>" for every address, back to back.
QString recipientTagList(const QStringList &addresses);

// A one-line field as it goes into the message text, the subject and the
// tag lists: CR, LF, tab and every other control character become one blank
// each, so that a pasted line break cannot add lines to the patient header
// or reach a request raw.
QString oneLine(const QString &field);

// The message text as it travels, in the engine's bytes (Windows-1252): see
// QuorvaneClass::EngineMessageText. The characters that cannot travel, not
// even in a plain form, are added to `cannotTravel`.
QByteArray engineMessageText(const QString &text, QString *cannotTravel = nullptr);
// The same, as the text that the correspondent reads.
QString sendableText(const QString &text);

// The subject in ISO-8859-1, the character set of its "Q" word: one line,
// the characters outside ISO-8859-1 in their plain forms ("œ" "oe", "€"
// "EUR", "’" "'"...), "?" for those that have none, which are added to
// `cannotTravel`.
QString sendableSubject(const QString &subject, QString *cannotTravel = nullptr);
// The subject word of the send request: the "=?ISO-8859-1?Q?" word of
// sendableSubject.
QString subjectWord(const QString &subject);

// What a reply or a forward puts into a new compose window.
struct Prefill {
    QString recipient;     // the address of the row a reply adds; "" for a forward
    bool patient = false;  // a patient header was read
    PatientFields fields;  // read from the header when `patient`
    QString body;          // the banner and the rest of the text
};

// The year field after a prefill: a year of fewer than 4 characters becomes
// 1900 + y when y is above the current year minus 2000, else 2000 + y.
QString expandYear(const QString &year, int currentYear);

// Reads a received message for a reply (sender given) or a forward (sender
// empty). `mailDomain` is added to a sender without "@".
Prefill prefillFrom(const QString &date, const QString &sender, const QString &body, const QString &mailDomain,
                    int currentYear);

}  // namespace sentorive
