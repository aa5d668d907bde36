/*
 * Builds the settings page that covers its parent, along with the small painted controls and the
 * trusted-host dialog it uses. A control writes to the settings, and their changed signal leads
 * back to syncFromSettings, which updates the controls with signals blocked so that nothing is
 * written twice. The lists of credentials and hosts follow the remote controller's signal in the
 * same way. A change of language or theme queues a full build, which replaces the header and
 * content but keeps the scroll area. The settings, controller and app state are borrowed and must
 * outlive the page.
 */
#include "views/settings/settings_screen.h"

#include "base/logger.h"
#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/remote/remote_source_controller.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/delayed_tooltip.h"
#include "ui/views/diagnostics.h"
#include "ui/views/hover_flag.h"
#include "ui/views/keyboard_shortcuts_dialog.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "views/settings/elided_label.h"
#include "views/settings/quick_actions_section.h"
#include "views/update/update_dialog.h"

#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrany {

namespace {

// Shown in the page's footer and in the licence window.
constexpr const char* kVersion = "1.1.2";

// Takes the colour by value, so the palette's own entry keeps its alpha. The range is 0 for clear
// to 1 for opaque.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// Keeps the widget's font family and replaces size and weight, so the painted and the labelled
// texts follow the application font.
QFont sizedFont(const QWidget* widget, double points, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QString& text, double points, QColor colour, QWidget* parent,
                  QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setFont(sizedFont(label, points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Long translations wrap instead of widening the page. A label that must stay on one line
    // switches this off afterwards.
    label->setWordWrap(true);
    return label;
}

// A heading above a bordered card holding the section's rows.
QWidget* makeSection(const QString& heading, QWidget* parent, QVBoxLayout*& content) {
    // Hands back two things: the whole section as the result, and through content the layout of
    // the card, where the caller adds its rows. The card owns that layout.
    const AppPalette& palette = paletteOf(parent);
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(makeLabel(heading, 13, palette.text, section, QFont::DemiBold));
    auto* card = new QFrame(section);
    // The name limits the style to the card. QLabel is a QFrame too, so a rule for plain QFrame
    // would draw a box around the labels inside.
    card->setObjectName(u"settingsCard"_qs);
    card->setStyleSheet(
        u"QFrame#settingsCard { background: %1; border: 1px solid %2; "
        "border-radius: 8px; }"_qs.arg(palette.surface.name(), palette.border.name()));
    content = new QVBoxLayout(card);
    content->setContentsMargins(16, 14, 16, 14);
    content->setSpacing(10);
    column->addWidget(card);
    return section;
}

// Takes over a switch that was made without a parent. The label is just text: a click on it does
// not turn the switch.
QWidget* makeSwitchRow(SettingsSwitch* toggle, const QString& label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    toggle->setParent(row);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    line->addWidget(makeLabel(label, 12, paletteOf(parent).text, row), 1);
    return row;
}

void clearLayout(QLayout* layout) {
    // Later: the click that asked for the rebuild may still be running in one
    // of these widgets.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deals with widgets placed directly in the layout. Deleting the item of a nested layout
        // would leave that layout's widgets behind, so rows are added here as widgets of their
        // own.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr); // out of the page's children at once
            widget->deleteLater();
        }
        delete item;
    }
}

// The controller has changed its memory maps before it writes the keychain, so
// the change holds for this session whatever the keychain answers; a refusal
// is logged, not shown.
void withKeychain(const std::function<void()>& change) {
    // Just the keychain's refusal is caught; any other exception goes on to the caller.
    try {
        change();
    } catch (const SecureStoreError& error) {
        logWarning(u"Keychain refused a change made on the settings screen"_qs,
                   QString::fromUtf8(error.what()));
    }
}

void showLicencePage(QWidget* parent) {
    // Lives on the stack until exec returns, which is why the button functions below can hold it
    // by reference.
    QDialog dialog(parent);
    dialog.setWindowTitle(u"Open-source licences"_qs);
    dialog.resize(560, 480);
    auto* column = new QVBoxLayout(&dialog);
    auto* text = new QTextBrowser(&dialog);
    text->setObjectName(u"licenceText"_qs);
    text->setOpenExternalLinks(false);
    // Both values are filled in by one call, so a percent sign in the first is not taken for a
    // placeholder. qVersion names the Qt library the program runs with, which can differ from the
    // one it was built against.
    text->setHtml(u"<h3>Kestrany %1</h3>"
                  "<p>This program uses the following open-source components, each under its own "
                  "licence:</p><ul>"
                  "<li><b>Qt %2</b> - GNU Lesser General Public License v3 (see \"About Qt\")</li>"
                  "<li><b>QtKeychain</b> - BSD 3-Clause License</li>"
                  "<li><b>OpenSSL</b> - Apache License 2.0</li>"
                  "<li><b>libarchive</b> - BSD 2-Clause License</li>"
                  "<li><b>zlib</b> - zlib License</li>"
                  "<li><b>tree-sitter</b> and its grammars - MIT License</li>"
                  "<li><b>Material Icons</b> - Apache License 2.0</li>"
                  "</ul>"_qs.arg(QString::fromLatin1(kVersion), QString::fromLatin1(qVersion())));
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* aboutQt = new AppTextButton(u"About Qt"_qs, [&dialog] { QMessageBox::aboutQt(&dialog); });
    buttons->addWidget(aboutQt);
    auto* close = new AppTextButton(localizationsOrEnglish(parent).closeAction(),
                                    [&dialog] { dialog.accept(); });
    buttons->addWidget(close);
    column->addLayout(buttons);
    dialog.exec();
}

} // namespace

// ---------------------------------------------------------------------------

SettingsLinks SettingsLinks::standard() {
    return {u"https://kestrany.app/docs"_qs, u"https://kestrany.app/app-privacy"_qs,
            u"support@kestrany.app"_qs};
}

// The page checks pickFile, openAddress, showShortcuts and showLicences before calling them, so a
// caller may leave any of these empty and the matching control then does nothing.
SettingsScreenServices SettingsScreenServices::system() {
    SettingsScreenServices services;
    services.pickFile = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
    // Serves web addresses and mailto links alike; the desktop picks the program.
    services.openAddress = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    services.showShortcuts = [](QWidget* parent) {
        const AppLocalizations& texts = localizationsOrEnglish(parent);
        showKeyboardShortcuts(parent, texts.keyboardShortcuts(), texts.closeAction());
    };
    services.showLicences = showLicencePage;
    services.profiles = ProfilesSectionServices::system();
    return services;
}

// Each name is written in its own language, so users find theirs whatever the page shows. The
// codes carry no region, because syncFromSettings cuts the region off before it looks a language
// up. English must stay first: index 0 is the fallback there.
const QList<InterfaceLanguage>& interfaceLanguages() {
    static const QList<InterfaceLanguage> languages = {
        {u"en"_qs, u"English"_qs},
        {u"de"_qs, u"Deutsch"_qs},
        {u"es"_qs, u"Espa\u00F1ol"_qs},
        {u"fr"_qs, u"Fran\u00E7ais"_qs},
        {u"pt"_qs, u"Portugu\u00EAs"_qs},
        {u"zh"_qs, u"\u4E2D\u6587\uFF08\u7B80\u4F53\uFF09"_qs},
        {u"ja"_qs, u"\u65E5\u672C\u8A9E"_qs},
    };
    return languages;
}

// In seconds and in ascending order, on which the tie rule of shownWatchInterval depends. Entries
// of 60 or more should be whole minutes, since the list shows them divided by 60.
const QList<int>& watchIntervalChoices() {
    static const QList<int> choices = {15, 30, 60, 120, 300};
    return choices;
}

// Finds the choice nearest to a stored interval that may not be on the list. For 45 both 30 and 60
// are 15 away, and the later 60 wins; 0 gives 15 and 1000 gives 300.
int shownWatchInterval(int seconds) {
    int best = watchIntervalChoices().first();
    for (int choice : watchIntervalChoices())
        if (std::abs(choice - seconds) <= std::abs(best - seconds))
            best = choice; // ascending, so a tie goes to the larger
    return best;
}

// Names a mode for both the dialog's radio buttons and the list of trusted hosts, so the two
// agree.
QString trustModeLabel(TlsTrustMode mode) {
    switch (mode) {
    case TlsTrustMode::systemDefault:
        return u"System default"_qs;
    case TlsTrustMode::pinSha256:
        return u"Pinned certificate"_qs;
    case TlsTrustMode::customCa:
        return u"Custom CA"_qs;
    case TlsTrustMode::allowSelfSigned:
        return u"Allow self-signed"_qs;
    }
    // Reached just by a value outside the enumeration. Without a default label in the switch,
    // compilers can warn when a new mode has no name here.
    return {};
}

// Makes an entry from typed text, or nothing when a required part is blank. The host " nas.local "
// with self-signed allowed gives an entry for "nas.local" whatever the value holds; the same host
// pinned with a value of spaces gives nothing.
std::optional<TlsTrustEntry> buildTrustEntry(const QString& host, TlsTrustMode mode,
                                             const QString& value) {
    TlsTrustEntry entry;
    entry.host = host.trimmed();
    entry.mode = mode;
    if (entry.host.isEmpty())
        return std::nullopt;
    const QString trimmed = value.trimmed();
    // The value goes into the field that belongs to the mode; the other one keeps its default.
    switch (mode) {
    case TlsTrustMode::allowSelfSigned:
    case TlsTrustMode::systemDefault:
        return entry;
    case TlsTrustMode::pinSha256:
        if (trimmed.isEmpty())
            return std::nullopt;
        entry.sha256 = trimmed;
        return entry;
    case TlsTrustMode::customCa:
        if (trimmed.isEmpty())
            return std::nullopt;
        entry.caPemPath = trimmed;
        return entry;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

SettingsItem::SettingsItem(const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), hover_(new HoverFlag(this)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
}

// The mark is set from outside, by syncFromSettings. A click does not select the item by itself;
// it changes the setting, and the mark follows.
void SettingsItem::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

// Measures in the heavier weight used when selected, so selecting an item neither clips its text
// nor moves its neighbours. A text 40 pixels wide gives 72 and is raised to the minimum of 96; one
// of 80 gives 112.
QSize SettingsItem::sizeHint() const {
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    return {std::max(96, QFontMetrics(font).horizontalAdvance(text()) + 32), 64};
}

void SettingsItem::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the one-pixel border falls on whole pixels and stays sharp
    // under antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor colour = selected_ ? palette.accent : palette.text;
    // Being selected outranks hovering: a selected item keeps its tint under the pointer.
    QColor fill = selected_ ? withAlpha(palette.accent, 0.08)
                            : (hover_->value() ? palette.surfaceRaised : palette.surface);
    painter.setPen(QPen(selected_ ? palette.accent : palette.border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    paintMaterialIcon(painter, QRectF(0, 8, width(), 24), icon_, colour, 20);
    QFont font = this->font();
    if (selected_)
        font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(0, 36, width(), 22), Qt::AlignCenter, text());
}

// Being checkable, the base class flips the state on a click and sends toggled. It sends the same
// signal when code sets the state, which is why syncFromSettings blocks signals.
SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is 6 pixels lower than the widget and rounded by half its height. For a widget of
    // 36 by 20 it is 14 high, the knob is 16 across, and it sits at x 2 when off and at 36 - 16 -
    // 2 = 18 when on.
    const QRectF track(1, 3, width() - 2, height() - 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? palette.accent : palette.border);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = height() - 4;
    const double x = isChecked() ? width() - knob - 2 : 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, 2, knob, knob));
    // The control is painted by hand, so it must show the keyboard focus itself.
    if (hasFocus()) {
        painter.setPen(QPen(palette.accent, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
}

SettingsChipButton::SettingsChipButton(const QString& icon, const QString& label,
                                       std::function<void()> action, bool destructive,
                                       QWidget* parent)
    : QAbstractButton(parent), icon_(icon), destructive_(destructive), hover_(new HoverFlag(this)) {
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected once and reading action_ at each click, so setAction can replace the function
    // without touching the connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_ && !busy_)
            action_();
    });
    // Goes through the setter so that a button made without an action starts out disabled.
    setAction(std::move(action));
}

// The action decides whether the button can be used: an empty function disables it, greys it and
// takes away the hand cursor, and a later one brings all that back.
void SettingsChipButton::setAction(std::function<void()> action) {
    action_ = std::move(action);
    setEnabled(bool(action_));
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Swaps the icon for a ring and holds back the action on a click. It leaves the enabled state
// alone, so a caller that wants the button greyed as well clears its action too.
void SettingsChipButton::setBusy(bool busy) {
    busy_ = busy;
    update();
}

// Disabled is tested first, so a destructive button without an action is muted, not red.
QColor SettingsChipButton::colour() const {
    const AppPalette& palette = paletteOf(this);
    if (!isEnabled())
        return palette.textMuted;
    return destructive_ ? palette.removedStrong : palette.accent;
}

// Must match paintEvent in font and spacing. The extra 42 pixels cover the 30 before the text and
// the 4 after it, with a little to spare: a text of 100 gives a width of 142, of which 108 are
// left for the text.
QSize SettingsChipButton::sizeHint() const {
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    return {QFontMetrics(font).horizontalAdvance(text()) + 16 + 16 + 6 + 4, 32};
}

void SettingsChipButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = this->colour();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withAlpha(colour, 0.6), 1));
    // The hover tint is left out on a disabled button, which would otherwise look clickable.
    painter.setBrush(isEnabled() && hover_->value() ? withAlpha(colour, 0.08) : Qt::transparent);
    painter.drawRoundedRect(box, 6, 6);
    const QRectF iconBox(8, (height() - 16) / 2.0, 16, 16);
    if (busy_) {
        painter.setPen(QPen(colour, 2));
        painter.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree. The arc starts at the top and runs three
        // quarters of the way round clockwise, leaving a gap; it is drawn still, with no timer
        // turning it.
        painter.drawArc(iconBox.adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
    } else {
        paintMaterialIcon(painter, iconBox, icon_, colour, 16);
    }
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(30, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

// The action is fixed for the button's life. With an empty one no connection is made, and a click
// does nothing although the button stays enabled.
SettingsIconButton::SettingsIconButton(const QString& icon, const QString& tooltip,
                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), hover_(new HoverFlag(this)) {
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    if (action)
        connect(this, &QAbstractButton::clicked, this, std::move(action));
}

void SettingsIconButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hover_->value()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.surfaceRaised);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // With 9 pixels before the 18 of the icon, it is centred in a button of 36 by 36; another size
    // needs other numbers here.
    paintMaterialIcon(painter, QRectF(9, 9, 18, 18), icon_, palette.textSecondary, 18);
}

// The address serves twice, as what a click passes to open and as the tooltip, so users can see
// where the link leads before following it.
SupportLink::SupportLink(const QString& label, const QString& address, QColor colour,
                         std::function<void(const QString&)> open, QWidget* parent)
    : QAbstractButton(parent), address_(address), colour_(colour),
      tooltip_(std::make_unique<DelayedTooltip>(kTooltipDelay, [this] { showTooltip(); })),
      hover_(new HoverFlag(this)) {
    setText(label);
    setToolTip(address);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this, open = std::move(open)] {
        if (open)
            open(address_);
    });
}

// Defined here, where DelayedTooltip is a complete type, which the unique_ptr needs to destroy it.
SupportLink::~SupportLink() = default;

// Runs when the delay is over, by which time the pointer may have left or the link may be hidden;
// then nothing is shown.
void SupportLink::showTooltip() {
    if (!isVisible() || !hover_->value())
        return;
    tooltipShown_ = true;
    // Placed at the link's lower left corner, so the tooltip does not cover the text.
    QToolTip::showText(mapToGlobal(QPoint(0, height())), address_, this);
}

bool SupportLink::event(QEvent* event) {
    // The delayed tooltip sees each event first, and one that it handles goes no further, so the
    // base class does not act on it as well.
    if (tooltip_ && tooltip_->handle(*event))
        return true;
    // Leaving or hiding the link ends the tooltip's showing, so the flag is cleared for the next
    // time.
    if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
        tooltipShown_ = false;
    return QAbstractButton::event(event);
}

// Uses the 11 points of paintEvent. The underline drawn on hover does not change the width, so the
// link keeps its place.
QSize SupportLink::sizeHint() const {
    QFont font = this->font();
    font.setPointSizeF(11);
    return {QFontMetrics(font).horizontalAdvance(text()) + 4, QFontMetrics(font).height() + 4};
}

void SupportLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setUnderline(hover_->value());
    painter.setFont(font);
    painter.setPen(colour_);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------

TrustedHostDialog::TrustedHostDialog(RemoteSourceController& remote, QWidget* parent)
    : QDialog(parent), remote_(remote) {
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    const AppPalette& palette = paletteOf(parent);
    setWindowTitle(texts.addTrustedHost());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(10);
    column->addWidget(makeLabel(texts.addTrustedHost(), 15, palette.text, this));
    host_ = new QLineEdit(this);
    host_->setObjectName(u"trustedHostField"_qs);
    host_->setPlaceholderText(u"Host"_qs);
    host_->setMinimumWidth(380);
    column->addWidget(host_);
    column->addWidget(makeLabel(texts.trustMode(), 12, palette.textSecondary, this));
    selfSigned_ = new QRadioButton(trustModeLabel(TlsTrustMode::allowSelfSigned), this);
    pinned_ = new QRadioButton(trustModeLabel(TlsTrustMode::pinSha256), this);
    customCa_ = new QRadioButton(trustModeLabel(TlsTrustMode::customCa), this);
    // Chosen before the signals are connected: showValueField uses value_, which is made further
    // down.
    selfSigned_->setChecked(true);
    // The three share a parent and so exclude each other. A change sends toggled from the one
    // switched off and the one switched on; showValueField ignores the argument and reads the mode
    // afresh.
    for (QRadioButton* radio : {selfSigned_, pinned_, customCa_}) {
        column->addWidget(radio);
        connect(radio, &QRadioButton::toggled, this, &TrustedHostDialog::showValueField);
    }
    value_ = new QLineEdit(this);
    value_->setObjectName(u"trustValueField"_qs);
    column->addWidget(value_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(new AppTextButton(
        texts.cancelAction(), [this] { reject(); }, palette.textMuted));
    auto* add = new AppTextButton(
        texts.addTrustedHost(), [this] { confirm(); }, palette.accent, QFont::Bold);
    add->setObjectName(u"confirmTrustedHost"_qs);
    actions->addWidget(add);
    column->addLayout(actions);
    // Brings the value field in line with the first choice, which needs no value and so hides it.
    showValueField();
}

// Self-signed is the answer when neither of the others is checked, so the result is one of the
// three modes offered and not the system default.
TlsTrustMode TrustedHostDialog::mode() const {
    if (pinned_->isChecked())
        return TlsTrustMode::pinSha256;
    if (customCa_->isChecked())
        return TlsTrustMode::customCa;
    return TlsTrustMode::allowSelfSigned;
}

// One field serves both modes that need a value. Its text stays when the mode changes; just the
// hint and the visibility differ.
void TrustedHostDialog::showValueField() {
    const TlsTrustMode chosen = mode();
    value_->setVisible(chosen != TlsTrustMode::allowSelfSigned);
    value_->setPlaceholderText(chosen == TlsTrustMode::pinSha256 ? u"Certificate SHA-256 (hex)"_qs
                                                                 : u"Path to CA bundle (PEM)"_qs);
}

void TrustedHostDialog::confirm() {
    const std::optional<TlsTrustEntry> entry =
        buildTrustEntry(host_->text(), mode(), value_->text());
    // With the host or a needed value blank the dialog stays open, keeping what was typed.
    if (!entry)
        return;
    // The dialog closes even when the keychain refuses, since the refusal is caught here and the
    // entry holds for the session.
    withKeychain([&] { remote_.saveTlsTrustEntry(*entry); });
    accept();
}

// ---------------------------------------------------------------------------

SettingsScreen::SettingsScreen(AppSettings& settings, RemoteSourceController* remote,
                               SettingsScreenServices services, QWidget* parent,
                               SettingsLinks links)
    : SettingsScreen(settings, remote, nullptr, std::move(services), parent, std::move(links)) {}

// The remote controller and the app state may be null: the page then leaves out the credential and
// host lists, or the profiles section.
SettingsScreen::SettingsScreen(AppSettings& settings, RemoteSourceController* remote,
                               AppState* profiles, SettingsScreenServices services, QWidget* parent,
                               SettingsLinks links)
    : QWidget(parent), settings_(settings), remote_(remote), profiles_(profiles),
      services_(std::move(services)), links_(std::move(links)),
      editorText_(settings.externalEditor()), ftpPasswordText_(settings.ftpAnonymousPassword()) {
    setObjectName(u"settingsScreen"_qs);
    // Promises Qt that each paint covers the whole widget, so nothing is cleared beforehand.
    // paintEvent keeps the promise by filling its full rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent) {
        // The page lies over its parent outside any layout, so it watches the parent's resizing to
        // keep covering it.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Needs the layout and the scroll area made above. It ends with a first syncFromSettings, so
    // the signals can be connected afterwards.
    build();
    connect(&settings_, &AppSettings::changed, this, &SettingsScreen::syncFromSettings);
    if (remote_)
        connect(remote_, &RemoteSourceController::changed, this,
                &SettingsScreen::rebuildRemoteLists);
}

const AppLocalizations& SettingsScreen::texts() const {
    return localizationsOrEnglish(this);
}

void SettingsScreen::build() {
    const AppLocalizations& texts = this->texts();
    const AppPalette& palette = paletteOf(this);
    // The constructor installs this kind of layout, so the cast holds.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The header bar and the scrolled content are made afresh on a change of
    // language; the scroll area itself stays, and with it the position.
    if (QLayoutItem* header = column->count() > 0 ? column->takeAt(0) : nullptr) {
        header->widget()->hide();
        header->widget()->deleteLater();
        delete header;
        // With the header's item gone the scroll area's is now first. It must go too, or the new
        // header would be added below the scroll area.
        delete column->takeAt(0); // the scroll area's item; the area stays
    }
    // These refer to widgets that are about to go. They are cleared before the new ones are made,
    // so nothing reaches an old control through them in between.
    themeItems_.clear();
    remoteLists_ = nullptr;
    ftpPassword_ = nullptr;
    interval_ = nullptr;

    auto* header = new QWidget(this);
    header->setObjectName(u"settingsHeader"_qs);
    header->setFixedHeight(44);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, palette.backgroundDeep);
    header->setPalette(headerPalette);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 4, 12, 4);
    headerRow->setSpacing(8);
    auto* back = new SettingsIconButton(
        u"arrow_back"_qs, texts.tourBack(), [this] { Q_EMIT closeRequested(); }, header);
    back->setObjectName(u"settingsBackButton"_qs);
    headerRow->addWidget(back);
    headerRow->addWidget(
        makeLabel(texts.settingsTitle(), 14, palette.text, header, QFont::DemiBold), 1);
    column->addWidget(header);
    column->addWidget(scroll_, 1);

    // Read before the old content is taken out, since the bar's range follows the content, and set
    // again once the new content is in.
    const int scrolled = scroll_->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setObjectName(u"settingsContent"_qs);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(24, 20, 24, 20);
    sections->setSpacing(24);
    // The braces are evaluated from left to right, so the sections are made in the order in which
    // they appear.
    for (QWidget* section :
         {buildAppearance(), buildLanguage(), buildExternalEditor(), buildRemote(), buildProfiles(),
          buildQuickActions(), buildUpdates(), buildDiagnostics(), buildFooter()})
        if (section) // the profiles need the app state
            sections->addWidget(section);
    sections->addStretch(1);
    // The scroll area stretches its widget to the full view, so the limited content sits inside a
    // wider one that centres it.
    content->setMaximumWidth(760);
    auto* centre = new QWidget;
    auto* centring = new QHBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(content, 0, Qt::AlignHCenter);
    // The old content goes later, like the header above.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    scroll_->setWidget(centre);
    scroll_->verticalScrollBar()->setValue(scrolled);
    // The new controls are still at their defaults; this fills them from the settings.
    syncFromSettings();
}

QWidget* SettingsScreen::buildAppearance() {
    const AppLocalizations& texts = this->texts();
    const AppPalette& palette = paletteOf(this);
    QVBoxLayout* rows = nullptr;
    QWidget* section = makeSection(texts.appearanceSection(), this, rows);
    rows->addWidget(makeLabel(texts.colorTheme(), 12, palette.textSecondary, section));
    auto* themes = new QHBoxLayout;
    themes->setSpacing(8);
    const struct {
        const char16_t* icon;
        QString label;
        ThemeMode mode;
        const char16_t* name;
    } choices[] = {
        {u"dark_mode", texts.themeDark(), ThemeMode::dark, u"themeItem_dark"},
        {u"light_mode", texts.themeLight(), ThemeMode::light, u"themeItem_light"},
        {u"brightness_auto", texts.themeSystem(), ThemeMode::system, u"themeItem_system"},
    };
    for (const auto& choice : choices) {
        auto* item = new SettingsItem(QString::fromUtf16(choice.icon), choice.label, section);
        item->setObjectName(QString::fromUtf16(choice.name));
        // Copied for the click function, since the table of choices ends with this call.
        const ThemeMode mode = choice.mode;
        // Writes the setting and nothing else. The mark moves when the settings report the change,
        // so it shows what was really stored.
        connect(item, &QAbstractButton::clicked, this,
                [this, mode] { settings_.setThemeMode(mode); });
        // Kept as a number beside its item; syncFromSettings turns it back into a mode to find the
        // item to mark.
        themeItems_.append({item, int(mode)});
        themes->addWidget(item);
    }
    themes->addStretch(1);
    rows->addLayout(themes);

    // Made without a parent; makeSwitchRow puts it into its row, which then owns it.
    syntax_ = new SettingsSwitch;
    syntax_->setObjectName(u"syntaxHighlightingSwitch"_qs);
    connect(syntax_, &QAbstractButton::toggled, this,
            [this](bool on) { settings_.setSyntaxHighlighting(on); });
    rows->addWidget(makeSwitchRow(syntax_, texts.syntaxHighlightingLabel(), section));
    minimap_ = new SettingsSwitch;
    minimap_->setObjectName(u"showMinimapSwitch"_qs);
    connect(minimap_, &QAbstractButton::toggled, this,
            [this](bool on) { settings_.setShowMinimap(on); });
    rows->addWidget(makeSwitchRow(minimap_, texts.showMinimapLabel(), section));

    auto* shortcuts = new OutlinedIconButton(
        u"keyboard"_qs, texts.viewKeyboardShortcuts(),
        [this] {
            if (services_.showShortcuts)
                services_.showShortcuts(this);
        },
        std::nullopt, section);
    shortcuts->setObjectName(u"viewShortcutsButton"_qs);
    rows->addWidget(shortcuts, 0, Qt::AlignLeft);
    return section;
}

QWidget* SettingsScreen::buildLanguage() {
    const AppLocalizations& texts = this->texts();
    const AppPalette& palette = paletteOf(this);
    QVBoxLayout* rows = nullptr;
    QWidget* section = makeSection(texts.languageSetting(), this, rows);
    auto* row = new QHBoxLayout;
    row->addWidget(makeLabel(texts.languageSetting(), 12, palette.text, section), 1);
    language_ = new QComboBox(section);
    language_->setObjectName(u"languageChoice"_qs);
    for (const InterfaceLanguage& language : interfaceLanguages())
        language_->addItem(language.name, language.code);
    // This signal comes from the user's choice, not from setting the index in code. The code is
    // read from the item's data, so the order of the list and the names shown do not matter.
    connect(language_, &QComboBox::activated, this,
            [this](int index) { settings_.setLocale(language_->itemData(index).toString()); });
    row->addWidget(language_);
    rows->addLayout(row);
    return section;
}

QWidget* SettingsScreen::buildExternalEditor() {
    const AppLocalizations& texts = this->texts();
    const AppPalette& palette = paletteOf(this);
    QVBoxLayout* rows = nullptr;
    QWidget* section = makeSection(texts.externalEditorLabel(), this, rows);
    rows->addWidget(
        makeLabel(texts.externalEditorCommandHint(), 12, palette.textSecondary, section));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    editor_ = new QLineEdit(section);
    editor_->setObjectName(u"externalEditorField"_qs);
    QFont mono(u"Courier New"_qs);
    mono.setStyleHint(QFont::Monospace);
    editor_->setFont(mono);
    editor_->setPlaceholderText(u"e.g. code, notepad, /usr/bin/vim"_qs);
    // Taken from the kept text, not from the settings, which hold it trimmed. Someone typing "code
    // " before an argument keeps the space through a rebuild, although "code" is what is stored.
    editor_->setText(editorText_);
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editorText_ = text;
        commitEditor();
    });
    connect(editor_, &QLineEdit::returnPressed, this, &SettingsScreen::commitEditor);
    row->addWidget(editor_, 1);
    auto* browse = new SettingsChipButton(
        u"folder_open"_qs, texts.browseAction(),
        [this] {
            if (!services_.pickFile)
                return;
            const QString path = services_.pickFile(this);
            if (path.isEmpty())
                return;
            // Setting the field's text in code does not send textEdited, so the kept text and the
            // setting are updated by hand here.
            editorText_ = path;
            if (editor_)
                editor_->setText(path);
            commitEditor();
        },
        false, section);
    browse->setObjectName(u"externalEditorBrowse"_qs);
    row->addWidget(browse);
    rows->addLayout(row);
    return section;
}

// Stores the trimmed text and leaves the field as typed, so spaces do not vanish under the cursor.
void SettingsScreen::commitEditor() {
    settings_.setExternalEditor(editorText_.trimmed());
}

QWidget* SettingsScreen::buildRemote() {
    const AppLocalizations& texts = this->texts();
    const AppPalette& palette = paletteOf(this);
    QVBoxLayout* rows = nullptr;
    QWidget* section = makeSection(texts.remoteSourcesSection(), this, rows);
    // Without a controller remoteLists_ stays null and the section holds just the watch interval
    // and the FTP password, which live in the settings.
    if (remote_) {
        auto* lists = new QWidget(section);
        remoteLists_ = new QVBoxLayout(lists);
        remoteLists_->setContentsMargins(0, 0, 0, 0);
        remoteLists_->setSpacing(8);
        rows->addWidget(lists);
        rebuildRemoteLists();
    }

    rows->addWidget(makeLabel(texts.watchForChanges(), 12, palette.text, section, QFont::DemiBold));
    auto* watchRow = new QHBoxLayout;
    watchRow->addWidget(makeLabel(texts.watchIntervalDescription(), 12, palette.textMuted, section),
                        1);
    interval_ = new QComboBox(section);
    interval_->setObjectName(u"watchIntervalChoice"_qs);
    // An interval of 30 is shown as 30 seconds and one of 120 as 2 minutes; the item's data holds
    // seconds in both cases.
    for (int seconds : watchIntervalChoices())
        interval_->addItem(
            seconds < 60 ? texts.secondsCount(seconds) : texts.minutesCount(seconds / 60), seconds);
    connect(interval_, &QComboBox::activated, this, [this](int index) {
        settings_.setRemoteWatchInterval(interval_->itemData(index).toInt());
    });
    watchRow->addWidget(interval_);
    rows->addLayout(watchRow);

    // The password anonymous FTP logins send: servers ask for an e-mail-like
    // text, so the user may want their own address here.
    auto* ftpRow = new QHBoxLayout;
    ftpRow->addWidget(makeLabel(u"Anonymous FTP password"_qs, 12, palette.textSecondary, section),
                      1);
    ftpPassword_ = new QLineEdit(section);
    ftpPassword_->setObjectName(u"ftpAnonymousPasswordField"_qs);
    ftpPassword_->setText(ftpPasswordText_);
    ftpPassword_->setMinimumWidth(220);
    // Like the editor field, this keeps the text as typed for a rebuild and stores it trimmed.
    // syncFromSettings leaves both fields alone, so the cursor is not disturbed while typing.
    connect(ftpPassword_, &QLineEdit::textEdited, this, [this](const QString& text) {
        ftpPasswordText_ = text;
        settings_.setFtpAnonymousPassword(text.trimmed());
    });
    ftpRow->addWidget(ftpPassword_);
    rows->addLayout(ftpRow);
    return section;
}

// Called while the page is built and on each change signal of the controller. It returns at once
// when there is no controller or no list to fill.
void SettingsScreen::rebuildRemoteLists() {
    if (!remote_ || !remoteLists_)
        return;
    const AppLocalizations& texts = this->texts();
    const AppPalette& palette = paletteOf(this);
    QWidget* owner = remoteLists_->parentWidget();
    clearLayout(remoteLists_);

    // Captures this function's locals by reference and is used just within this call. The remove
    // function is passed by value and moved into the button, which keeps it.
    auto listRow = [&](const QString& text, const QString& name, std::function<void()> remove) {
        auto* row = new QWidget(owner);
        row->setObjectName(name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* label = new ElidedLabel(text, row);
        label->setFont(sizedFont(label, 12));
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, palette.text);
        label->setPalette(colours);
        // Lets the label shrink below the width of its text, so a long name is cut short and does
        // not widen the page; the tooltip shows it whole.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setToolTip(text);
        line->addWidget(label, 1);
        auto* bin = new SettingsIconButton(u"delete_outline"_qs, texts.deleteAction(),
                                           std::move(remove), row);
        bin->setObjectName(u"removeButton"_qs);
        line->addWidget(bin);
        remoteLists_->addWidget(row);
    };

    remoteLists_->addWidget(
        makeLabel(texts.savedCredentials(), 12, palette.text, owner, QFont::DemiBold));
    QStringList ids = remote_->deviceCredentials().keys();
    std::sort(ids.begin(), ids.end()); // code-unit order
    // Each button keeps its own copy of the id. The row is not removed here: the controller's
    // change signal rebuilds the lists.
    for (const QString& id : ids)
        listRow(id, u"credentialRow"_qs,
                [this, id] { withKeychain([&] { remote_->deleteSavedCredential(id); }); });
    if (ids.isEmpty()) {
        remoteLists_->addWidget(
            makeLabel(texts.noSavedCredentials(), 12, palette.textMuted, owner));
    } else {
        // Offered just when there is something to clear, in the destructive colour.
        auto* clear = new SettingsChipButton(
            u"cleaning_services"_qs, texts.clearAllCredentials(),
            [this] { withKeychain([&] { remote_->clearSavedCredentials(); }); }, true, owner);
        clear->setObjectName(u"clearCredentialsButton"_qs);
        remoteLists_->addWidget(clear, 0, Qt::AlignLeft);
    }

    remoteLists_->addWidget(
        makeLabel(texts.trustedHostsHttps(), 12, palette.text, owner, QFont::DemiBold));
    QStringList hosts = remote_->tlsTrust().keys();
    std::sort(hosts.begin(), hosts.end());
    // A row reads like "nas.local", a middle dot and "Custom CA". Removal goes by the host alone,
    // not by the text shown.
    for (const QString& host : hosts)
        listRow(host + u"  \u00B7  "_qs + trustModeLabel(remote_->tlsTrust().value(host).mode),
                u"trustRow"_qs,
                [this, host] { withKeychain([&] { remote_->deleteTlsTrustEntry(host); }); });
    if (hosts.isEmpty())
        remoteLists_->addWidget(makeLabel(texts.noTrustedHosts(), 12, palette.textMuted, owner));
    auto* add = new SettingsChipButton(
        u"add"_qs, texts.addTrustedHost(),
        [this] {
            // Modal and on the stack. Nothing refreshes the list afterwards, as an entry saved by
            // the dialog arrives through the controller's change signal.
            TrustedHostDialog dialog(*remote_, this);
            dialog.exec();
        },
        false, owner);
    add->setObjectName(u"addTrustedHostButton"_qs);
    remoteLists_->addWidget(add, 0, Qt::AlignLeft);
}

QWidget* SettingsScreen::buildProfiles() {
    // The caller skips a null section, so without the app state not even the heading appears.
    if (!profiles_)
        return nullptr;
    QVBoxLayout* rows = nullptr;
    QWidget* section = makeSection(texts().ignoreProfiles(), this, rows);
    // The services are passed as a copy, because each rebuild of the page makes a new section that
    // needs them again.
    rows->addWidget(new ProfilesSection(*profiles_, services_.profiles, section));
    return section;
}

QWidget* SettingsScreen::buildQuickActions() {
    QVBoxLayout* rows = nullptr;
    QWidget* section = makeSection(texts().systemIntegrationSection(), this, rows);
    rows->addWidget(new QuickActionsSection(QuickActionsSection::Services::system(), section));
    return section;
}

QWidget* SettingsScreen::buildUpdates() {
    const AppLocalizations& texts = this->texts();
    QVBoxLayout* rows = nullptr;
    QWidget* section = makeSection(texts.updatesSection(), this, rows);
    autoUpdates_ = new SettingsSwitch;
    autoUpdates_->setObjectName(u"autoCheckUpdatesSwitch"_qs);
    // Writes the setting alone; whether the switch is on comes from syncFromSettings, as for the
    // two switches of the appearance section.
    connect(autoUpdates_, &QAbstractButton::toggled, this,
            [this](bool on) { settings_.setAutoCheckUpdates(on); });
    rows->addWidget(makeSwitchRow(autoUpdates_, texts.checkForUpdatesAutomatically(), section));
    checkUpdates_ = new UpdateCheckButton(UpdateCheckButton::standard(settings_), section);
    checkUpdates_->setObjectName(u"checkForUpdatesButton"_qs);
    rows->addWidget(checkUpdates_, 0, Qt::AlignLeft);
    return section;
}

QWidget* SettingsScreen::buildDiagnostics() {
    const AppLocalizations& texts = this->texts();
    QVBoxLayout* rows = nullptr;
    // The catalogue's copy action serves as the heading of its section.
    QWidget* section = makeSection(texts.copyDiagnosticsAction(), this, rows);
    rows->addWidget(
        makeDiagnosticsButton(texts.copyDiagnosticsAction(), texts.diagnosticsCopied(), section), 0,
        Qt::AlignLeft);
    auto* licences = new OutlinedIconButton(
        u"description"_qs, texts.openSourceLicences(),
        [this] {
            if (services_.showLicences)
                services_.showLicences(this);
        },
        std::nullopt, section);
    licences->setObjectName(u"licencesButton"_qs);
    rows->addWidget(licences, 0, Qt::AlignLeft);
    return section;
}

QWidget* SettingsScreen::buildFooter() {
    const AppLocalizations& texts = this->texts();
    const AppPalette& palette = paletteOf(this);
    auto* footer = new QWidget(this);
    auto* lines = new QVBoxLayout(footer);
    lines->setSpacing(4);
    // Copied into each link, and looks at the service when clicked, so a page without it has links
    // that do nothing.
    auto open = [this](const QString& address) {
        if (services_.openAddress)
            services_.openAddress(address);
    };
    lines->addWidget(new SupportLink(texts.documentationLink(), links_.documentation,
                                     palette.accent, open, footer),
                     0, Qt::AlignHCenter);
    lines->addWidget(
        new SupportLink(texts.privacyPolicy(), links_.privacy, palette.textSecondary, open, footer),
        0, Qt::AlignHCenter);
    auto* bugs = new QHBoxLayout;
    bugs->setSpacing(0);
    bugs->addStretch(1);
    auto* bugsLabel = makeLabel(u"Bugs & feature requests: "_qs, 11, palette.textMuted, footer);
    // Stays on one line, since the mail link follows directly beside it.
    bugsLabel->setWordWrap(false);
    bugs->addWidget(bugsLabel);
    // Shows the bare address but opens it with the mailto prefix, which is therefore also in its
    // tooltip.
    auto* mail = new SupportLink(links_.supportEmail, u"mailto:"_qs + links_.supportEmail,
                                 palette.accent, open, footer);
    mail->setObjectName(u"supportMailLink"_qs);
    bugs->addWidget(mail);
    bugs->addStretch(1);
    lines->addLayout(bugs);
    auto* version = makeLabel(u"Version %1"_qs.arg(QString::fromLatin1(kVersion)), 11,
                              palette.textMuted, footer);
    version->setAlignment(Qt::AlignHCenter);
    lines->addWidget(version);
    // The year is taken when the page is built, so it changes with the next build.
    auto* rights =
        makeLabel(texts.rightsNotice(QDate::currentDate().year()), 11, palette.textMuted, footer);
    rights->setAlignment(Qt::AlignHCenter);
    lines->addWidget(rights);
    return footer;
}

// Brings the controls in line with the settings, after a build and on each change signal. It is
// written for controls that may not be there, and leaves the two text fields alone.
void SettingsScreen::syncFromSettings() {
    for (const auto& [item, mode] : themeItems_)
        item->setSelected(ThemeMode(mode) == settings_.themeMode());
    for (SettingsSwitch* toggle : {syntax_, minimap_, autoUpdates_}) {
        if (!toggle)
            continue;
        // Setting a switch sends toggled, which would write the value straight back while the
        // settings are still reporting the change.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(toggle == syntax_    ? settings_.syntaxHighlighting()
                           : toggle == minimap_ ? settings_.showMinimap()
                                                : settings_.autoCheckUpdates());
    }
    if (language_) {
        // With no language chosen, the one the texts are in is shown. Cutting at the first hyphen
        // and then at the first underscore turns "pt-BR" into "pt" and "zh_Hans_CN" into "zh",
        // which the list knows.
        const QString shown = settings_.locale().value_or(texts().localeName());
        const int index = language_->findData(shown.section(u'-', 0, 0).section(u'_', 0, 0));
        const QSignalBlocker quiet(language_);
        language_->setCurrentIndex(index >= 0 ? index : 0); // an unsupported language: English
    }
    if (interval_) {
        const QSignalBlocker quiet(interval_);
        // The nearest choice is always on the list, so an entry is found. A stored 45 is shown as
        // one minute but stays 45 in the settings until the user picks something.
        interval_->setCurrentIndex(
            interval_->findData(shownWatchInterval(settings_.remoteWatchIntervalSeconds())));
    }
}

void SettingsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Rebuilt on the next turn of the loop: the language and the theme change
    // from inside the signals of the page's own controls. The cards and labels
    // take their colours when built, so a new theme rebuilds them too.
    const bool restyle =
        event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange;
    // The flag folds several changes in one turn, such as a new language and a new palette, into
    // one rebuild. An event that comes before the scroll area exists has nothing to rebuild.
    if (restyle && scroll_ && !rebuildQueued_) {
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the build, so a change that arrives during it can queue another.
            rebuildQueued_ = false;
            build();
        });
    }
}

// Just watches: the base class's answer is returned, so the parent still handles its own resize.
bool SettingsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Covers the full rectangle, not just the part asked for, as the opaque paint attribute set in
    // the constructor requires.
    painter.fillRect(rect(), paletteOf(this).background);
}

} // namespace kestrany
