// A dictionary that enumerates its entries in insertion order.
// Setting an existing key replaces its value and keeps its place.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

namespace rbf {

// Keeps the pairs in one list and finds a key by scanning from the front with exact letter case,
// so a lookup takes longer as entries are added.
class Dictionary {
public:
    void setValue(const QString &key, const QVariant &value)
    {
        for (auto &e : entries_) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
        // Reached only when no entry has the key, which keeps keys unique; remove relies on this
        // when it stops at the first match.
        entries_.append({key, value});
    }
    QVariant value(const QString &key, const QVariant &fallback = {}) const
    {
        for (const auto &e : entries_)
            if (e.first == key)
                return e.second;
        return fallback;
    }
    // Tells a missing key from one stored with an invalid QVariant, which value() returns alike by
    // default.
    bool hasKey(const QString &key) const
    {
        for (const auto &e : entries_)
            if (e.first == key)
                return true;
        return false;
    }
    void remove(const QString &key)
    {
        for (qsizetype i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) {
                // Later entries move down one place: removing "b" from a, b, c makes key(1) "c".
                entries_.removeAt(i);
                return;
            }
    }
    void clear() { entries_.clear(); }
    qsizetype count() const { return entries_.size(); }
    // The index counts from 0 and must be below count().
    const QString &key(qsizetype index) const { return entries_[index].first; }
    const QVariant &valueAt(qsizetype index) const { return entries_[index].second; }
    const QList<std::pair<QString, QVariant>> &entries() const { return entries_; }

private:
    QList<std::pair<QString, QVariant>> entries_;
};

}  // namespace rbf
