/*
 * Builds the search row from child widgets and turns typing, keys and button taps into the
 * callbacks in Actions, testing that a callback is set before calling it. It looks for nothing
 * itself: text goes out through onText, and hits come in through setMatches, which fills the count
 * label and arms or disarms the step buttons. The last count and index are kept so that a change
 * of language can rebuild the label. One event filter, installed on the icon and the editor,
 * paints the first and catches the keys of the second.
 */
#include "views/text/search_field.h"

#include "ui/l10n/app_localizations.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "views/text/hover_controls.h"
#include "views/text/line_painting.h"
#include "views/text/text_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace kestrany {

namespace {

constexpr int kEdgeInset = 10;
constexpr int kIconSize = 14;
constexpr int kFieldFontSize = 12;
constexpr int kCountFontSize = 11;

// Changes one role in a copy of the widget's own palette, so the colours set for other roles stay:
// the editor gets Text and PlaceholderText in two calls.
void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

SearchField::SearchField(const QString& objectName, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(objectName);
    setFixedHeight(kHeight);
    const AppLocalizations& texts = textLocalizations(this);
    const AppPalette& palette = paletteOf(this);

    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the pixel row where paintEvent draws the
    // border.
    row->setContentsMargins(kEdgeInset, 0, kEdgeInset, 1);
    row->setSpacing(6);
    icon_ = new QWidget(this);
    icon_->setFixedSize(kIconSize, kIconSize);
    icon_->installEventFilter(this);
    row->addWidget(icon_);

    editor_ = new QLineEdit(this);
    editor_->setObjectName(objectName + QStringLiteral("Editor"));
    editor_->setFrame(false);
    editor_->setFont(lineFont(kFieldFontSize));
    editor_->setPlaceholderText(texts.searchHint());
    editor_->installEventFilter(this);
    setTextColour(editor_, QPalette::Text, palette.text);
    setTextColour(editor_, QPalette::PlaceholderText, palette.textMuted);
    row->addWidget(editor_, 1);
    // textChanged also fires when the text is set from code, so setText on editor() reaches onText
    // as typing does.
    connect(editor_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (actions_.onText)
            actions_.onText(text);
    });

    count_ = new QLabel(this);
    count_->setFont(lineFont(kCountFontSize));
    row->addWidget(count_);

    const auto button = [&](const QString& icon, const QString& tip, std::function<void()> tap) {
        auto* b =
            new GutterIconButton(icon, tip, std::move(tap), std::nullopt, kIconSize + 4, this);
        row->addWidget(b);
        return b;
    };
    previous_ = button(QStringLiteral("keyboard_arrow_up"), texts.previousMatch(), [this] {
        if (actions_.onStep)
            actions_.onStep(-1);
    });
    next_ = button(QStringLiteral("keyboard_arrow_down"), texts.nextMatch(), [this] {
        if (actions_.onStep)
            actions_.onStep(+1);
    });
    close_ = button(QStringLiteral("close"), texts.closeSearch(), [this] {
        if (actions_.onClose)
            actions_.onClose();
    });
    // Must come last: it uses the editor, the label and both step buttons. With the editor still
    // empty it hides the count and replaces the two step taps given above with empty functions.
    setMatches(0, -1);
}

void SearchField::retranslate() {
    const AppLocalizations& texts = textLocalizations(this);
    editor_->setPlaceholderText(texts.searchHint());
    previous_->setToolTip(texts.previousMatch());
    next_->setToolTip(texts.nextMatch());
    close_->setToolTip(texts.closeSearch());
    // The count text is translated too, so it is built again from the stored numbers.
    setMatches(matchCount_, matchIndex_);
}

void SearchField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Built before the field is placed in the window, and again on every
    // change of language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
}

// currentIndex counts from 0 and the label from 1: setMatches(7, 2) shows position 3 of 7. The
// step buttons depend on count alone, the label on the editor's text as well.
void SearchField::setMatches(int count, int currentIndex) {
    matchCount_ = count;
    matchIndex_ = currentIndex;
    const AppLocalizations& texts = textLocalizations(this);
    const AppPalette& palette = paletteOf(this);
    // Asked of the editor rather than of count, since zero hits for an empty query must not read
    // as a failed search.
    if (editor_->text().isEmpty()) {
        count_->clear();
        count_->hide();
    } else if (count > 0) {
        count_->setText(texts.matchPosition(currentIndex + 1, count));
        setTextColour(count_, QPalette::WindowText, palette.textSecondary);
        count_->show();
    } else {
        count_->setText(texts.noResults());
        setTextColour(count_, QPalette::WindowText, palette.textMuted);
        count_->show();
    }
    previous_->setOnTap(count > 0 ? std::function<void()>([this] {
        if (actions_.onStep)
            actions_.onStep(-1);
    })
                                  : std::function<void()>());
    next_->setOnTap(count > 0 ? std::function<void()>([this] {
        if (actions_.onStep)
            actions_.onStep(+1);
    })
                              : std::function<void()>());
}

QString SearchField::countText() const {
    // isVisibleTo tells whether the label itself was hidden, so the text is also returned while
    // the window is not shown yet.
    return count_->isVisibleTo(this) ? count_->text() : QString();
}

void SearchField::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), palette.border);
}

// Returning true ends the event here: the icon's own painting does not run, and the editor never
// sees Escape, Return or Enter, even when the callback is unset. Other keys go on to the editor.
bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == icon_ && event->type() == QEvent::Paint) {
        QPainter painter(icon_);
        paintMaterialIcon(painter, QRectF(icon_->rect()), QStringLiteral("search"),
                          paletteOf(this).textMuted, kIconSize);
        return true;
    }
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (actions_.onClose)
                actions_.onClose();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Sent whatever the hit count, unlike the buttons, so onStep has to cope with a step
            // while there are no hits.
            if (actions_.onStep)
                actions_.onStep(key->modifiers().testFlag(Qt::ShiftModifier) ? -1 : +1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrany
