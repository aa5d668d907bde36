/*
 * Asks the user whether to go on with a server whose host key is unknown and passes the choice to
 * a callback. DialogHostKeyPrompt opens a HostKeyDialog without blocking; each button there calls
 * choose(), which emits decided() and then closes the dialog. Two connections on the dialog share
 * one flag, so the callback gets either the choice or, if the dialog goes away without one, a
 * cancel.
 */
#include "views/ssh/host_key_dialog.h"

#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr qreal kCornerRadius = 6;
constexpr int kTitleSize = 14;
constexpr int kContentSize = 12;
constexpr int kMinimumWidth = 420;

QLabel* dialogLabel(QWidget* parent, const QString& text, int size, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(appFont(size));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText); // host names come from the user's input
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A host containing a colon, such as an IPv6 address, is put in brackets so that its last group
// can't be read as a port: ::1 with port 2222 gives [::1]:2222. Port 22 is left out, so ::1 with
// port 22 gives [::1].
QString hostText(const UnknownHostKey& key) {
    const QString host = key.host.contains(u':') ? u'[' + key.host + u']' : key.host;
    return key.port == 22 ? host : host + u':' + QString::number(key.port);
}

} // namespace

HostKeyDialog::HostKeyDialog(const UnknownHostKey& key, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("hostKeyDialog"));
    // Keeps the corners outside the rounded outline see-through; the visible background comes from
    // paintEvent() alone.
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(kMinimumWidth);
    const AppPalette& palette = paletteOf(parent);

    auto* column = new QVBoxLayout(this);
    // Right and bottom margins are zero because the two nested layouts bring their own: the text
    // ends 24 from the right edge, the buttons 16.
    column->setContentsMargins(24, 24, 0, 0);
    column->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 24, 8);
    text->setSpacing(12);
    text->addWidget(
        dialogLabel(this, QStringLiteral("Unknown host key"), kTitleSize, palette.text));
    text->addWidget(dialogLabel(
        this,
        QStringLiteral("The authenticity of %1 cannot be established. Compare the fingerprint "
                       "with the one published for this server before you continue.")
            .arg(hostText(key)),
        kContentSize, palette.textSecondary));
    fingerprint_ =
        dialogLabel(this, key.keyType + u' ' + key.fingerprint, kContentSize, palette.text);
    fingerprint_->setObjectName(QStringLiteral("hostKeyFingerprint"));
    // Replaces the font set by dialogLabel(), so it must come after that call. Equal character
    // widths help when comparing fingerprints by eye.
    fingerprint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(fingerprint_);
    column->addLayout(text);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 16, 12);
    actions->addStretch(1);
    cancel_ = new AppTextButton(
        QStringLiteral("Cancel"), [this] { choose(HostKeyDecision::cancel); }, std::nullopt,
        std::nullopt, this);
    once_ = new AppTextButton(
        QStringLiteral("Accept once"), [this] { choose(HostKeyDecision::acceptOnce); },
        std::nullopt, std::nullopt, this);
    remember_ = new AppTextButton(
        QStringLiteral("Accept and remember"),
        [this] { choose(HostKeyDecision::acceptAndRemember); }, AppColours::accent, QFont::Bold,
        this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    once_->setObjectName(QStringLiteral("acceptOnceButton"));
    remember_->setObjectName(QStringLiteral("acceptRememberButton"));
    actions->addWidget(cancel_);
    actions->addWidget(once_);
    actions->addWidget(remember_);
    column->addLayout(actions);
}

AppTextButton* HostKeyDialog::button(HostKeyDecision decision) const {
    switch (decision) {
    case HostKeyDecision::acceptOnce:
        return once_;
    case HostKeyDecision::acceptAndRemember:
        return remember_;
    case HostKeyDecision::cancel:
        return cancel_;
    }
    // Reached only for a value outside the three enumerators.
    return nullptr;
}

QString HostKeyDialog::fingerprintText() const {
    return fingerprint_->text();
}

// Only the first choice counts; later calls return before emitting. The decision goes out before
// done(), because done() also starts the deletion of a dialog that has WA_DeleteOnClose set.
void HostKeyDialog::choose(HostKeyDecision decision) {
    if (decision_)
        return;
    decision_ = decision;
    Q_EMIT decided(decision);
    done(decision == HostKeyDecision::cancel ? QDialog::Rejected : QDialog::Accepted);
}

void HostKeyDialog::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    // A pen 1 wide straddles its path, so the half-pixel inset keeps the whole border inside the
    // widget: at width 420 the path runs from 0.5 to 419.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
}

// With no parent the answer is a cancel, given before this call returns. Otherwise the call
// returns at once and the answer comes later from the event loop, so whatever the callback
// captures must live until then.
void DialogHostKeyPrompt::askUnknownHost(const UnknownHostKey& key,
                                         std::function<void(HostKeyDecision)> answer) {
    if (!parent_) {
        answer(HostKeyDecision::cancel);
        return;
    }
    auto* dialog = new HostKeyDialog(key, parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dialog destroyed with its parent before any choice counts as cancel.
    auto answered = std::make_shared<bool>(false);
    // The flag is set before the callback runs, so even if the callback destroys the dialog, the
    // destroyed handler below doesn't answer a second time.
    QObject::connect(dialog, &HostKeyDialog::decided, dialog,
                     [answer, answered](HostKeyDecision decision) {
                         *answered = true;
                         answer(decision);
                     });
    QObject::connect(dialog, &QObject::destroyed, [answer, answered] {
        if (!*answered)
            answer(HostKeyDecision::cancel);
    });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

} // namespace kestrany
