/*
 * Maps merge sources and accept modes to colours and menu labels, and supplies the catalogue and
 * the line font to the widgets that draw a merge.
 */
#include "views/merge/merge_texts.h"

#include "ui/l10n/localization_scope.h"

#include <QWidget>
#include <memory>

namespace kestrany {

const AppLocalizations& mergeTextsOf(const QWidget* widget) {
    return localizationsOrEnglish(widget);
}

QColor mergeSourceColour(const AppPalette& palette, MergeLineSource source) {
    switch (source) {
    case MergeLineSource::left:
        return palette.leftBackground;
    case MergeLineSource::right:
        return palette.rightBackground;
    case MergeLineSource::unchanged:
        break;
    }
    return {};
}

// The size is rounded to whole pixels and kept at 1 or more, as QFont takes no pixel size of zero
// or less: 0.3 gives 1.
QFont mergeLineFont(double pixelSize) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

QString acceptModeLabel(const AppLocalizations& texts, AcceptMode mode) {
    switch (mode) {
    case AcceptMode::left:
        return texts.acceptLeft();
    case AcceptMode::right:
        return texts.acceptRight();
    case AcceptMode::bothLeftFirst:
        return texts.bothLeftThenRight();
    case AcceptMode::bothRightFirst:
        return texts.bothRightThenLeft();
    }
    // Reached only by a value outside the four modes; the label is then empty.
    return {};
}

} // namespace kestrany
