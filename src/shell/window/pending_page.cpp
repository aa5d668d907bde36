/*
 * Shows a comparison as labels: its title, a small grid with a header and a path for each side,
 * and a notice beneath. The constructor builds the labels once and fills them in two ways:
 * applyTexts writes the words that depend on the language, setTab those that come from the tab.
 * Either can run again later without touching the other's labels. The text getters read straight
 * from the labels, so no copy of the tab is kept.
 */
#include "shell/window/pending_page.h"

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/palette.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrany {

namespace {

QLabel* label(QWidget* parent, int pointSize, bool bold) {
    auto* result = new QLabel(parent);
    QFont font = result->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    result->setFont(font);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Titles and paths come from the tab, so the format is fixed: a name with angle brackets in it
    // is shown as it is instead of being taken for rich text.
    result->setTextFormat(Qt::PlainText);
    return result;
}

void setColour(QLabel* target, const QColor& colour) {
    QPalette palette = target->palette();
    palette.setColor(QPalette::WindowText, colour);
    target->setPalette(palette);
}

} // namespace

PendingComparisonPanel::PendingComparisonPanel(const AppLocalizations& texts,
                                               const QString& pageName, const ComparisonTab& tab,
                                               QWidget* parent)
    : QWidget(parent), pageName_(pageName), title_(label(this, 13, true)),
      left_(label(this, 11, false)), right_(label(this, 11, false)),
      leftHeader_(label(this, 10, true)), rightHeader_(label(this, 10, true)),
      notice_(label(this, 11, false)) {
    const AppPalette& colours = paletteOf(this);
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* sides = new QGridLayout;
    sides->setHorizontalSpacing(12);
    for (QLabel* header : {leftHeader_, rightHeader_})
        setColour(header, colours.textMuted);
    for (QLabel* side : {left_, right_})
        setColour(side, colours.textSecondary);
    sides->addWidget(leftHeader_, 0, 0);
    sides->addWidget(left_, 0, 1);
    sides->addWidget(rightHeader_, 1, 0);
    sides->addWidget(right_, 1, 1);
    column->addLayout(sides);
    column->addSpacing(12);

    setColour(notice_, colours.textMuted);
    column->addWidget(notice_, 0, Qt::AlignHCenter);
    applyTexts(texts);
    setTab(tab);
}

void PendingComparisonPanel::applyTexts(const AppLocalizations& texts) {
    leftHeader_->setText(texts.leftHeader());
    rightHeader_->setText(texts.rightHeader());
    notice_->setText(texts.comparisonNotAvailableYet());
}

void PendingComparisonPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The panel keeps no reference to the texts it was built with, so they are looked up again
    // here. Title and paths stay as setTab left them.
    if (event->type() == QEvent::LanguageChange)
        applyTexts(localizationsOrEnglish(this));
}

void PendingComparisonPanel::setTab(const ComparisonTab& tab) {
    title_->setText(tab.title);
    // Archive tabs start with empty sides and name their archives instead.
    const bool archive = tab.type == ComparisonType::archive;
    // Each side decides for itself: an archive tab with leftPath "src/a" and an empty rightPath
    // shows "src/a" on the left and rightArchivePath on the right.
    left_->setText(archive && tab.leftPath.isEmpty() ? tab.leftArchivePath : tab.leftPath);
    right_->setText(archive && tab.rightPath.isEmpty() ? tab.rightArchivePath : tab.rightPath);
    // Has to follow the lines above, which have just set the left label to the empty path. One
    // filled side is enough to keep the repository from being shown.
    if (tab.type == ComparisonType::git && tab.leftPath.isEmpty() && tab.rightPath.isEmpty())
        left_->setText(tab.repoPath);
}

QString PendingComparisonPanel::titleText() const {
    return title_->text();
}
QString PendingComparisonPanel::leftText() const {
    return left_->text();
}
QString PendingComparisonPanel::rightText() const {
    return right_->text();
}

} // namespace kestrany
