#pragma once

// The notice shown when a comparison finds both sides identical.

#include <QString>
#include <functional>

class QWidget;

namespace kestrany {

// Without the popup (the usual case): a 2-second snack bar with notice. With it
// (the program was started with "--identical-popup"): a dialog titled notice
// that only its one button closes, and that button ends the program with exit
// code 0 through endProgram (by default QCoreApplication::exit(0)).
// The caller passes the app state's identicalPopup flag and the localised
// texts; the returned widget is the snack bar or the dialog.
QWidget* showIdenticalNotice(QWidget* place, bool identicalPopup, const QString& notice,
                             const QString& confirmLabel, std::function<void()> endProgram = {});

} // namespace kestrany
