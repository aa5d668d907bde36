#pragma once

// Hands the active catalogue to every screen below a root object. The root view
// installs one scope on its top-level object; AppLocalizations::of(place) walks
// from `place` up the parent chain to the nearest scope.

#include "ui/l10n/app_localizations.h"

#include <QObject>
#include <memory>

namespace kestrany {

class LocalizationScope : public QObject {
    Q_OBJECT
  public:
    // Creates the scope as a child of `root` (so it lives as long as the root).
    LocalizationScope(QObject* root, std::shared_ptr<const AppLocalizations> localizations);

    const AppLocalizations& localizations() const { return *localizations_; }

    // Replaces the catalogue (a change of language) and announces it twice: the
    // signal below, and a QEvent::LanguageChange sent to the root, which every
    // widget passes on to its children (dialogs and menus included). A screen
    // rebuilds its texts in changeEvent on LanguageChange; that reaches pages
    // that never learnt of the scope, and ones built after it was installed.
    void setLocalizations(std::shared_ptr<const AppLocalizations> localizations);

    // The scope installed directly on `object`, if any.
    static LocalizationScope* on(const QObject* object);

  Q_SIGNALS:
    void localizationsChanged();

  private:
    std::shared_ptr<const AppLocalizations> localizations_;
};

// The catalogue of the nearest scope above place; English when place is not
// (yet) inside one, so a page built before it is placed in the window still
// has its texts.
const AppLocalizations& localizationsOrEnglish(const QObject* place);

} // namespace kestrany
