#pragma once

// Copying the newest log records for a problem report.

#include <QString>

class QWidget;

namespace kestrany {

class OutlinedIconButton;

inline constexpr int kDiagnosticsSnackBarMs = 4000;

// Puts diagnosticsText() on the clipboard, then shows the confirmation for
// 4 seconds when the place is still shown.
void copyDiagnostics(QWidget* place, const QString& confirmation);

// The settings screen's button: outlined, with the bug-report icon.
OutlinedIconButton* makeDiagnosticsButton(const QString& label, const QString& confirmation,
                                          QWidget* parent);

} // namespace kestrany
