#pragma once

// A preferences store on a temporary INI file, so no test touches the user's.

#include "support/temp_dir.h"

#include <QSettings>
#include <memory>

namespace kestrany::testing {

class TempSettings {
  public:
    TempSettings() : path_(dir_.filePath(QStringLiteral("prefs.ini"))) { reopen(); }
    QSettings& store() { return *store_; }
    // Flushes and reads the file again, as the next start of the program would.
    QSettings& reopen() {
        if (store_)
            store_->sync();
        store_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
        return *store_;
    }
    const QString& path() const { return path_; }

  private:
    TempDir dir_;
    QString path_;
    std::unique_ptr<QSettings> store_;
};

} // namespace kestrany::testing
