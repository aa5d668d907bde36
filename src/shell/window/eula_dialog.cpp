/*
 * Covers its parent widget with the licence page and holds the caller in exec() until the
 * agreement is accepted or the page is destroyed. The constructor builds a hidden page with a
 * spinner and queues loadText, which swaps in the text once an event loop runs. Accepting stores
 * the consent, emits accepted() and then closed(), which ends the loop in exec(), while declining
 * hands over to the exit function. accepted_ holds the result, and closed_ keeps late or repeated
 * calls from acting on a finished page.
 */
#include "shell/window/eula_dialog.h"

#include "model/app_settings.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"

#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextFrame>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

namespace kestrany {

namespace {

constexpr int kTitleSize = 16;
constexpr int kLineSize = 12;
constexpr int kTextSize = 11;
constexpr int kTextLineHeightPercent = 160;
constexpr int kPagePadding = 24;
constexpr int kTextPaddingX = 24;
constexpr int kTextPaddingY = 16;
constexpr int kButtonRowPadding = 16;
constexpr int kButtonGap = 12;

// The automatic background fill is what paints the Window colour; a plain child widget would
// otherwise show its parent through.
QWidget* divider(const QColor& colour, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

// The returned reference stays valid for the caller: the fallback is built once, on first use, and
// kept until static destruction.
const AppLocalizations& textsAt(const QObject* place) {
    if (const AppLocalizations* texts = AppLocalizations::of(place))
        return *texts;
    // Outside every scope (a programming error): English rather than a crash.
    static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(u"en");
    return *english;
}

} // namespace

// std::_Exit runs no destructors or atexit handlers and need not flush open streams, so anything
// that must last has to be written before this call.
void EulaDialog::exitAtOnce(int code) {
    // Nothing was agreed and nothing can have been edited behind the page, so
    // the process ends here rather than unwinding the event loops, which would
    // let the start-up sequence carry on as if the page had closed.
    std::_Exit(code);
}

EulaDialog::EulaDialog(AppSettings& settings, QWidget* over, ExitProcess exitProcess,
                       const QString& assetPath)
    : QWidget(over), settings_(settings), exitProcess_(std::move(exitProcess)) {
    const AppPalette& palette = paletteOf(over);
    const AppLocalizations& texts = textsAt(over);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // An explicit hide keeps the page from appearing along with its parent; exec() shows it.
    hide();
    if (over) {
        setGeometry(over->rect());
        // A child does not follow its parent's size outside a layout, so eventFilter watches for
        // resizes and copies the new rectangle.
        over->installEventFilter(this);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The title and the line under it are the same in every language.
    auto* title = new QLabel(QStringLiteral("End User License Agreement"), this);
    title->setFont(appFont(kTitleSize, QFont::DemiBold));
    setTextColour(title, palette.text);
    title->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, 4);
    column->addWidget(title);
    auto* line =
        new QLabel(QStringLiteral("Please read and accept the agreement to use Kestrany."), this);
    line->setFont(appFont(kLineSize));
    line->setWordWrap(true);
    setTextColour(line, palette.textSecondary);
    line->setContentsMargins(kPagePadding, 0, kPagePadding, 12);
    column->addWidget(line);
    column->addWidget(divider(palette.border, this));

    auto* areaHost = new QWidget(this);
    area_ = new QStackedLayout(areaHost);
    spinner_ = new ProgressPanel(QString(), std::nullopt, std::nullopt, areaHost);
    area_->addWidget(spinner_);
    column->addWidget(areaHost, 1);
    column->addWidget(divider(palette.border, this));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(kButtonRowPadding, kButtonRowPadding, kButtonRowPadding,
                            kButtonRowPadding);
    row->setSpacing(0);
    row->addStretch(1);
    decline_ = new AppTextButton(
        texts.declineAndQuit(), [this] { decline(); }, std::nullopt, std::nullopt, this);
    row->addWidget(decline_);
    row->addSpacing(kButtonGap);
    accept_ = new PrimaryButton(
        texts.acceptAgreement(), [this] { accept(); }, this);
    row->addWidget(accept_);
    column->addLayout(row);

    // The load waits for the next turn of an event loop, after the constructor has returned. With
    // the page as context object, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this, assetPath] { loadText(assetPath); });
}

void EulaDialog::loadText(const QString& assetPath) {
    // The page can already be accepted and waiting for its deferred deletion when this queued call
    // arrives.
    if (closed_)
        return;
    QFile file(assetPath);
    if (!file.open(QIODevice::ReadOnly))
        return; // the spinner stays; the buttons still work
    text_ = QString::fromUtf8(file.readAll());

    const AppPalette& palette = paletteOf(this);
    textView_ = new QTextEdit(this);
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Its own rule, over the text-field look of the application's style sheet.
    textView_->setStyleSheet(QStringLiteral("QTextEdit, QTextEdit:focus { background: transparent; "
                                            "color: %1; border: none; padding: 0; }")
                                 .arg(palette.textSecondary.name()));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(kTextSize);
    textView_->setFont(mono);
    textView_->document()->setDefaultFont(mono);
    textView_->document()->setDocumentMargin(0);
    // The text goes in before the frame margins and line height, because setting plain text
    // rebuilds the document's content and the block format applies only to blocks that exist.
    textView_->setPlainText(*text_);
    QTextFrameFormat frame = textView_->document()->rootFrame()->frameFormat();
    // Margins on the root frame belong to the document, so the top and bottom ones scroll with the
    // text and the scroll bar stays at the edge of the page.
    frame.setLeftMargin(kTextPaddingX);
    frame.setRightMargin(kTextPaddingX);
    frame.setTopMargin(kTextPaddingY);
    frame.setBottomMargin(kTextPaddingY);
    textView_->document()->rootFrame()->setFrameFormat(frame);
    QTextCursor all(textView_->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat lines;
    lines.setLineHeight(kTextLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    lines.setAlignment(Qt::AlignLeading);
    // Merging changes only the line height and alignment of the selected blocks. At 160 percent, a
    // line naturally 15 px high takes 24 px.
    all.mergeBlockFormat(lines);
    textView_->moveCursor(QTextCursor::Start);

    area_->addWidget(textView_);
    area_->setCurrentWidget(textView_);
}

bool EulaDialog::exec() {
    // The page can be destroyed while the loop runs, for example with its parent. The guarded
    // pointer is then null and the result is false, without reading a member of the dead object.
    QPointer<EulaDialog> self(this);
    if (!closed_) {
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
        QEventLoop loop;
        connect(this, &EulaDialog::closed, &loop, &QEventLoop::quit);
        // Without this second connection, destroying an open page would leave the loop waiting for
        // a closed() that cannot come.
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return self && self->accepted_;
}

void EulaDialog::accept() {
    if (closed_)
        return;
    QPointer<EulaDialog> self(this);
    // The consent is stored before any signal goes out, so listeners of accepted() already find it
    // in the settings.
    settings_.setEulaAccepted();
    accepted_ = true;
    Q_EMIT accepted();
    // A listener may have deleted the page, or closed it through a nested accept(); either way the
    // rest must not run again.
    if (!self || closed_)
        return;
    closed_ = true;
    hide();
    Q_EMIT closed();
    // Deletion is deferred because this call usually comes from the click handler of a button that
    // the page owns.
    if (self)
        deleteLater();
}

// Leaves accepted_ and closed_ as they are: if the exit function is empty or returns, the page
// stays open and exec() goes on waiting.
void EulaDialog::decline() {
    if (exitProcess_)
        exitProcess_(0);
}

void EulaDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).surface);
}

// Escape that arrives here is swallowed too, so it does not close the page.
void EulaDialog::keyPressEvent(QKeyEvent* event) {
    // Keys the text did not use stop here instead of reaching the screen below.
    event->accept();
}

bool EulaDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed; passing the event on lets the parent handle it as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrany
