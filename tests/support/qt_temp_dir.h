// A temporary folder for the tests written with Qt's file calls: a TempDir
// (in the process's private temporary folder, removed when it goes) with its
// path as a QString.
#pragma once

#include "support/temp_dir.h"

#include <QString>

namespace testsupport {

class QtTempDir {
public:
    QString path() const { return QString::fromStdString(dir_.path()); }
    QString filePath(const QString &name) const { return path() + QLatin1Char('/') + name; }
    bool isValid() const { return true; }  // TempDir throws when it cannot make the folder

private:
    TempDir dir_;
};

}  // namespace testsupport
