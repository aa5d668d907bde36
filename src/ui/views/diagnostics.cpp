/*
 * Copies the diagnostics text to the clipboard and builds the button that does so.
 */
#include "ui/views/diagnostics.h"

#include "base/logger.h"
#include "ui/views/buttons.h"
#include "ui/views/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace kestrany {

void copyDiagnostics(QWidget* place, const QString& confirmation) {
    QGuiApplication::clipboard()->setText(diagnosticsText(), QClipboard::Clipboard);
    // A null place still gets the text copied, only without a confirmation.
    const QPointer<QWidget> guard(place);
    if (guard && guard->isVisible())
        showSnackBar(guard, confirmation, kDiagnosticsSnackBarMs);
}

OutlinedIconButton* makeDiagnosticsButton(const QString& label, const QString& confirmation,
                                          QWidget* parent) {
    auto* button =
        new OutlinedIconButton(QStringLiteral("bug_report"), label, nullptr, std::nullopt, parent);
    // Set after construction because the action captures the button itself; this also enables the
    // button, which was created without an action.
    button->setOnPressed([button, confirmation] { copyDiagnostics(button, confirmation); });
    return button;
}

} // namespace kestrany
