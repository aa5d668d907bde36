/*
 * Shows a table of shortcuts on a card above a dimmed layer and blocks the caller until the card
 * is closed. The layer lives on the stack of showKeyboardShortcuts, owns the card as a child
 * widget and holds the event loop that keeps the call waiting. The button, Escape and a click
 * beside the card all end in closeCard, which quits that loop; the function then returns and the
 * layer and card are destroyed. The card is placed by hand, so its size is computed from the
 * content after everything has been added.
 */
#include "ui/views/keyboard_shortcuts_dialog.h"

#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrany {

namespace {

// The least room left around the card inside the window, both ways together.
constexpr int kWindowMargin = 24;

// The card sits on a dimmed layer over the whole window, as dialogs of this
// program do: a click on the layer outside the card closes it, so does Escape.
class ShortcutsLayer : public QWidget {
  public:
    explicit ShortcutsLayer(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("keyboardShortcutsLayer"));
        setGeometry(window->rect());
        // The layer is in no layout, so it watches the window's resizes to keep covering it. Qt
        // drops the filter by itself when the layer is destroyed.
        window->installEventFilter(this);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Null until showKeyboardShortcuts sets it; a press does nothing before then. The card is
    // owned through its Qt parent, not through this pointer.
    QWidget* card = nullptr;
    QEventLoop loop;

    // quit() only asks the loop to leave: exec() returns after the current event handler has
    // finished, so the layer is not destroyed while its own or the button's handler is still
    // running.
    void closeCard() {
        hide();
        loop.quit();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Only observes: the window must still handle the event itself.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Black at 138 of 255, about 54 %, so the window stays visible underneath.
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Presses that the card and its labels leave unhandled also arrive here, in the layer's
        // coordinates, hence the test against the card's geometry. A press on the layer goes no
        // further, so the window below does not react to it.
        if (card && !card->geometry().contains(event->position().toPoint()))
            closeCard();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Keys the focused child does not use come up to the layer too, so Escape also works while
        // the button has the focus.
        if (event->key() == Qt::Key_Escape)
            closeCard();
    }
};

QFont monospace(int pixelSize) {
    // The style hint below lets Qt pick another fixed-width font where no family of this name
    // exists.
    QFont font(QStringLiteral("monospace"), -1);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

const QList<std::pair<QString, QString>>& keyboardShortcutRows() {
    // Built on the first call and kept from then on, so the returned reference stays valid for the
    // callers.
    static const QList<std::pair<QString, QString>> rows = {
        {u"Save file"_qs, u"Ctrl+S"_qs},
        {u"Undo"_qs, u"Ctrl+Z"_qs},
        {u"Redo"_qs, u"Ctrl+Shift+Z / Ctrl+Y"_qs},
        {u"Next diff"_qs, u"F7"_qs},
        {u"Previous diff"_qs, u"Shift+F7"_qs},
        {u"Search"_qs, u"Ctrl+F"_qs},
        {u"New tab"_qs, u"Ctrl+T"_qs},
        {u"Close tab"_qs, u"Ctrl+W"_qs},
        {u"Switch tab"_qs, u"Ctrl+1\u20139"_qs},
        {u"Font size larger"_qs, u"Ctrl+Scroll Up"_qs},
        {u"Font size smaller"_qs, u"Ctrl+Scroll Down"_qs},
        {u"Add anchor"_qs, u"Ctrl+Click (left then right)"_qs},
        {u"Compare clipboard"_qs, u"Ctrl+Shift+V"_qs},
        {u"Select/compare files (dir view)"_qs, u"Space"_qs},
        {u"Keyboard shortcuts"_qs, u"Ctrl+?"_qs},
    };
    return rows;
}

void showKeyboardShortcuts(QWidget* parent, const QString& title, const QString& closeLabel) {
    if (!parent)
        return;
    const AppPalette& palette = paletteOf(parent);
    ShortcutsLayer layer(parent->window());
    auto* card = new QFrame(&layer);
    layer.card = card;
    card->setObjectName(QStringLiteral("keyboardShortcutsDialog"));
    // The selector names the card because a style sheet also reaches the children, and QLabel is a
    // QFrame: a plain QFrame rule would put a border around the labels.
    card->setStyleSheet(QStringLiteral("QFrame#keyboardShortcutsDialog { background: %1; border: "
                                       "1px solid %2; border-radius: 6px; }")
                            .arg(palette.surface.name(), palette.border.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 12);

    auto* heading = new QLabel(title, card);
    heading->setFont(appFont(14, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(palette.text.name()));
    column->addWidget(heading);

    // Created without a parent; the scroll area takes ownership in setWidget.
    auto* table = new QWidget();
    table->setObjectName(QStringLiteral("shortcutTable"));
    table->setStyleSheet(
        QStringLiteral("QWidget#shortcutTable { background: %1; }").arg(palette.surface.name()));
    auto* grid = new QGridLayout(table);
    grid->setVerticalSpacing(0);
    const QString capStyle =
        QStringLiteral(
            "color: %1; background: %2; border: 1px solid %3; border-radius: 3px; padding: 0 4px;")
            .arg(palette.textSecondary.name(), palette.backgroundDeep.name(),
                 palette.border.name());
    int row = 0;
    for (const auto& [action, keys] : keyboardShortcutRows()) {
        auto* actionLabel = new QLabel(action, table);
        actionLabel->setFont(appFont(12));
        actionLabel->setStyleSheet(
            QStringLiteral("color: %1; padding: 4px 0; border: none;").arg(palette.text.name()));
        auto* cap = new QLabel(keys, table);
        cap->setFont(monospace(11));
        cap->setStyleSheet(capStyle);
        // The cell's trailing stretch keeps the key cap as wide as its text; placed in the grid
        // directly, it would fill the column.
        auto* capCell = new QWidget(table);
        auto* capRow = new QHBoxLayout(capCell);
        capRow->setContentsMargins(0, 4, 0, 4);
        capRow->addWidget(cap);
        capRow->addStretch(1);
        grid->addWidget(actionLabel, row, 0);
        grid->addWidget(capCell, row, 1);
        ++row;
    }
    auto* scroll = new QScrollArea(card);
    scroll->setWidget(table);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The only stretching item, so a lack of height is taken from the table and not from the
    // heading or the button.
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // Capturing the stack-allocated layer by reference works because the button is its descendant
    // and the function stays in loop.exec() while the button can be clicked.
    buttons->addWidget(new AppTextButton(
        closeLabel, [&layer] { layer.closeCard(); }, palette.accent, std::nullopt, card));
    column->addLayout(buttons);

    // The card takes the size of its content, as far as the window allows: the
    // table scrolls only vertically, in a window too low for all of it, and then
    // the card is widened by the scroll bar so no column is cut.
    card->ensurePolished(); // the style sheets' paddings count in the sizes
    const QMargins margins =
        column->contentsMargins() + card->contentsMargins() +
        QMargins(card->frameWidth(), card->frameWidth(), card->frameWidth(), card->frameWidth());
    const int spacing = column->spacing();
    const QSize tableSize = table->sizeHint();
    // Two spacings for the three items of the column: heading, table and button row.
    const int naturalHeight = margins.top() + heading->sizeHint().height() + spacing +
                              tableSize.height() + spacing + buttons->sizeHint().height() +
                              margins.bottom();
    // A content height of 700 in a window 600 high is cut to 576, which leaves 12 above and 12
    // below once centred.
    const int height = std::min(naturalHeight, layer.height() - kWindowMargin);
    const int scrollBar =
        height < naturalHeight ? scroll->verticalScrollBar()->sizeHint().width() : 0;
    const int contentWidth = std::max(
        {tableSize.width() + scrollBar, heading->sizeHint().width(), buttons->sizeHint().width()});
    const int width =
        std::min(margins.left() + contentWidth + margins.right(), layer.width() - kWindowMargin);
    const QSize size(width, height);
    card->setGeometry(QRect(
        QPoint((layer.width() - size.width()) / 2, (layer.height() - size.height()) / 2), size));
    layer.show();
    // Puts the layer above its sibling widgets in the window.
    layer.raise();
    // Takes the focus from the page below so that Escape reaches the layer without a click first.
    layer.setFocus();
    layer.loop.exec();
}

} // namespace kestrany
