// Credential store on libsecret: one schema of our own, the entry name as its
// one attribute, items in the default collection (the login keyring).
#include "rbframework/credentials.h"

#include <QByteArray>

// GLib's headers use "signals" as a name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace rbf {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = {
        "org.sentorive.Password",
        SECRET_SCHEMA_NONE,
        {
            {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

// Overwrites a copy of a secret before its memory is given back.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        bytes.fill('\0');
    bytes.clear();
}

}  // namespace

bool CredentialStore::Store(const QString &entry, const QString &value)
{
    const QByteArray name = entry.toUtf8();
    const QByteArray label = "Sentorive: " + name;
    QByteArray secret = value.toUtf8();
    GError *error = nullptr;
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
                                   &error, "entry", name.constData(), nullptr);
    wipe(secret);
    if (error) {
        g_error_free(error);
        return false;
    }
    return ok;
}

std::optional<QString> CredentialStore::Read(const QString &entry)
{
    const QByteArray name = entry.toUtf8();
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(schema(), nullptr, &error, "entry", name.constData(), nullptr);
    if (error) {
        g_error_free(error);
        if (found)
            secret_password_free(found);
        return std::nullopt;
    }
    if (!found)
        return std::nullopt;
    QString value = QString::fromUtf8(found);
    secret_password_free(found);
    return value;
}

}  // namespace rbf
