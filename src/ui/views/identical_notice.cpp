/*
 * Reports an identical comparison in one of two ways: a snack bar that goes by itself, or a modal
 * dialog whose button runs a callback. The dialog builds its own frame, since it is a frameless
 * translucent window whose rounded card is drawn in paintEvent. It overrides reject() with
 * nothing, so the user is left with the button.
 */
#include "ui/views/identical_notice.h"

#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int snackBarMs = 2000;
constexpr qreal dialogRadius = 6;
constexpr int dialogMinimumWidth = 280;
constexpr int titleSize = 14;

// A dialog that neither a click outside it nor Escape dismisses.
class IdenticalDialog : public QDialog {
  public:
    IdenticalDialog(QWidget* parent, const QString& title, const QString& confirmLabel,
                    std::function<void()> endProgram)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
        // The corners outside the rounded card stay see-through; without this the window would
        // show as a full rectangle.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(true);
        setMinimumWidth(dialogMinimumWidth);
        // Taken from the parent, as in paintEvent, so the title and the surface behind it come
        // from the same theme.
        const AppPalette& palette = paletteOf(parent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        titleLabel_ = new QLabel(title, this);
        titleLabel_->setFont(appFont(titleSize));
        titleLabel_->setWordWrap(true);
        QPalette titlePalette = titleLabel_->palette();
        titlePalette.setColor(QPalette::WindowText, palette.text);
        titleLabel_->setPalette(titlePalette);
        auto* titleBox = new QVBoxLayout;
        titleBox->setContentsMargins(24, 24, 24, 20);
        titleBox->addWidget(titleLabel_);
        column->addLayout(titleBox);
        auto* actions = new QHBoxLayout;
        actions->setContentsMargins(16, 0, 16, 12);
        actions->addStretch(1);
        button_ = new AppTextButton(confirmLabel, std::move(endProgram), AppColours::accent,
                                    std::nullopt, this);
        actions->addWidget(button_);
        column->addLayout(actions);
    }

    AppTextButton* button() const { return button_; }

  protected:
    // QDialog sends both through reject(), so an empty body is enough to keep the dialog open.
    void reject() override {} // Escape and window-close requests do nothing
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(parentWidget());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette.border, 1));
        painter.setBrush(palette.surface);
        // Inset by half the pen's width so the 1 px border falls on whole pixels: at a width of
        // 280 the line is centred on 0.5 and 279.5 and covers exactly 0 to 280.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dialogRadius,
                                dialogRadius);
    }

  private:
    QLabel* titleLabel_;
    AppTextButton* button_;
};

} // namespace

QWidget* showIdenticalNotice(QWidget* place, bool identicalPopup, const QString& notice,
                             const QString& confirmLabel, std::function<void()> endProgram) {
    if (!identicalPopup)
        return showSnackBar(place, notice, snackBarMs);
    // Calling an empty std::function throws, so the default is filled in before the button
    // receives it.
    if (!endProgram)
        endProgram = [] { QCoreApplication::exit(0); };
    // Parented to the top-level window, not to place itself, so the dialog belongs to the whole
    // window and is destroyed with it.
    auto* dialog =
        new IdenticalDialog(place->window(), notice, confirmLabel, std::move(endProgram));
    // open() returns at once, unlike exec(), which is why the caller can be handed the dialog
    // while it is still showing.
    dialog->open();
    return dialog;
}

} // namespace kestrany
