/*
 * Builds the start page as one centred column: logo, supported formats, a panel with two path
 * fields, and a toggle that unfolds the recent comparisons. The column sits on a painted
 * background inside a StartDropZone, so typed paths, recent rows and dropped items all end in a
 * call on the tabs or the app state of the AppRoot. The small widgets at the top look up the
 * palette while painting and take their texts from outside. On a language change StartPage hands
 * the new texts down to its parts, and the recent list is rebuilt instead of being updated. That
 * list exists just while the toggle is expanded, and it holds its own snapshot of the entries.
 */
#include "shell/window/start_page.h"

#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/comparison_type.h"
#include "shell/window/app_root.h"
#include "shell/window/brand_marks.h"
#include "shell/window/start_drop_zone.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/buttons.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int kPanelWidth = 460;
constexpr int kFormatsRowMaxWidth = 480;
// Width of the box around the recent rows. The box's 1 px margins on both sides leave 578 for the
// scroll area inside.
constexpr int kRecentListWidth = 580;
// Upper bound for the whole box, its top and bottom margins included; rows beyond it are reached
// by scrolling.
constexpr int kRecentListMaxHeight = 280;
constexpr int kCornerGlowSide = 300;
constexpr int kTopStripHeight = 3;
constexpr std::chrono::milliseconds kToggleHoverFade(120);
constexpr std::chrono::milliseconds kRowHoverFade(100);

using ColourRole = QColor AppPalette::*;

// Replaces the colour's alpha instead of multiplying it, so a colour that is already translucent
// ends at exactly this opacity. The argument is a copy, which leaves the palette untouched.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(float(opacity));
    return colour;
}

QFont sizedFont(qreal points, QFont::Weight weight = QFont::Normal, qreal spacing = 0) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    // With a spacing of 0 the font keeps its default letter spacing, and no absolute spacing is
    // set at all.
    if (spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// One line of text in a palette colour looked up on every paint, so the theme
// in effect is always the one shown.
class PaletteText : public QWidget {
  public:
    // The font is stored on the widget so that sizeHint and paintEvent measure and draw with the
    // same one. Mouse events pass through to whatever lies beneath, and the fixed policy makes a
    // layout give the text exactly its hint.
    PaletteText(const QString& text, const QFont& font, ColourRole role, QWidget* parent = nullptr)
        : QWidget(parent), text_(text), role_(role) {
        setFont(font);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString text() const { return text_; }
    void setText(const QString& text) {
        text_ = text;
        // A new text usually has another width, so the surrounding layout must ask for the hint
        // again. The explicit repaint covers a text that happens to need the same size.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Rounded up plus one spare pixel, so that fractional advances don't clip the last glyph:
        // an advance of 40.2 gives 41 + 1 = 42.
        return QSize(int(std::ceil(metrics.horizontalAdvance(text_))) + 1,
                     int(std::ceil(metrics.height())));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(paletteOf(this).*role_);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

  private:
    QString text_;
    ColourRole role_;
};

// A Material icon in a palette colour.
class PaletteIcon : public QWidget {
  public:
    PaletteIcon(const QString& name, int size, ColourRole role, QWidget* parent = nullptr)
        : QWidget(parent), name_(name), size_(size), role_(role) {
        // The fixed square matches the icon size passed to the painter, so the icon fills the
        // widget without scaling.
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintMaterialIcon(painter, QRectF(rect()), name_, paletteOf(this).*role_, size_);
    }

  private:
    QString name_;
    int size_;
    ColourRole role_;
};

// The background, the top strip, the corner glow, under the page's column.
class StartBackground : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const AppPalette& palette = paletteOf(this);
        // The theme is judged by its background colour, as a dark one needs a fainter pattern
        // (0.05) than a light one (0.12) made from the text colour.
        const bool dark = palette.background.lightnessF() < 0.5;
        paintStartBackground(painter, QSizeF(size()),
                             withOpacity(palette.text, dark ? 0.05 : 0.12));
        // The gradient spans the current width, so its three colours stretch with the window and
        // the middle one stays in the centre.
        QLinearGradient strip(0, 0, width(), 0);
        strip.setColorAt(0, QColor(0xFF, 0xB0, 0x3A));
        strip.setColorAt(0.5, QColor(0xF8, 0x50, 0x00));
        strip.setColorAt(1, QColor(0xD6, 0x00, 0x6E));
        painter.fillRect(QRectF(0, 0, width(), kTopStripHeight), strip);
        // A square in the top right corner. The gradient is centred on that corner with a radius
        // equal to the side, so it reaches zero opacity at the square's left and bottom edges and
        // shows no seam there.
        const QRectF glow(width() - kCornerGlowSide, 0, kCornerGlowSide, kCornerGlowSide);
        QRadialGradient radial(glow.topRight(), kCornerGlowSide);
        radial.setColorAt(0, withOpacity(palette.accent, 0.07));
        radial.setColorAt(1, withOpacity(palette.accent, 0));
        painter.fillRect(glow, radial);
    }
};

// A rounded box with a fill and a 1 px border from the palette.
class PaletteBox : public QWidget {
  public:
    PaletteBox(ColourRole fill, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill), radius_(radius) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette& palette = paletteOf(this);
        QPainterPath path;
        // The path is inset by half a pixel because a 1 px pen is centred on it. At 0.5 the stroke
        // covers 0 to 1, which keeps the border crisp and inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        painter.fillPath(path, palette.*fill_);
        painter.setPen(QPen(palette.border, 1));
        painter.drawPath(path);
    }

  private:
    ColourRole fill_;
    qreal radius_;
};

// The "L" or "R" badge of a path row.
class SideBadge : public QWidget {
  public:
    SideBadge(const QString& letter, QWidget* parent) : QWidget(parent), letter_(letter) {
        setFont(sizedFont(10, QFont::Bold, 0.5));
        const QFontMetricsF metrics(font());
        // Leaves 7 px beside the letter on each side and 2 px above and below. The badge is sized
        // once here, since its letter doesn't change.
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(letter_))) + 14,
                     int(std::ceil(metrics.height())) + 4);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(path, paletteOf(this).accent);
        painter.setFont(font());
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, letter_);
    }

  private:
    QString letter_;
};

// The browse button of a path row: a bare folder icon that opens its menu.
class BrowseButton : public QWidget {
  public:
    // The menu is not owned by the button. In pathRow both are children of the same box, so they
    // go away together.
    BrowseButton(QMenu* menu, const QString& tooltip, QWidget* parent)
        : QWidget(parent), menu_(menu) {
        setFixedSize(16, 16);
        setToolTip(tooltip);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release inside the icon, so a press can be called off by dragging away. The menu
        // opens with its top left corner at the icon's bottom left, and popup returns at once
        // instead of waiting for a choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            menu_->popup(mapToGlobal(QPoint(0, height())));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintMaterialIcon(painter, QRectF(rect()), QStringLiteral("folder_open_outlined"),
                          paletteOf(this).textSecondary, 16);
    }

  private:
    QMenu* menu_;
};

// A left-to-right row that wraps its items onto further lines, each line centred.
class WrapRow : public QWidget {
  public:
    WrapRow(int maxWidth, int spacing, int lineSpacing, QWidget* parent = nullptr)
        : QWidget(parent), maxWidth_(maxWidth), spacing_(spacing), lineSpacing_(lineSpacing) {}
    // Takes ownership through the parent and measures at once, so the item's content should be
    // complete before it is added. Otherwise relayout has to be called again later.
    void add(QWidget* item) {
        item->setParent(this);
        items_.append(item);
        relayout();
    }
    // After an item changed its size (a new language's label).
    void relayout() {
        // Measures at the maximum width first, shrinks the row to what the lines need, then
        // positions the items at that width. The line breaks stay the same: an item that
        // overflowed the maximum also overflows the narrower width. The second call can't be left
        // to resizeEvent, which doesn't come when the total size is unchanged.
        setFixedSize(place(maxWidth_, false));
        place(width(), true);
    }

  protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

  private:
    // Lays the items out within width; answers the size the lines take.
    QSize place(int width, bool move) {
        // Starts with one empty line, so that lines.last() is valid for the first item and also
        // when there are no items.
        QList<QList<QWidget*>> lines(1);
        int lineWidth = 0;
        for (QWidget* item : items_) {
            const int w = item->sizeHint().width();
            // An item moves to a new line when gap and item no longer fit: in 480 with spacing 16,
            // a line at 400 takes an item of 64 (exactly 480) but not one of 70 (486). The check
            // for an empty line keeps an item wider than the row from leaving a blank line before
            // it.
            if (!lines.last().isEmpty() && lineWidth + spacing_ + w > width) {
                lines.append(QList<QWidget*>());
                lineWidth = 0;
            }
            lineWidth += (lines.last().isEmpty() ? 0 : spacing_) + w;
            lines.last().append(item);
        }
        int used = 0;
        int y = 0;
        QList<int> widths;
        for (const auto& line : lines) {
            int w = 0;
            for (QWidget* item : line)
                w += item->sizeHint().width();
            // Gaps lie between items, so three items add two spacings. The bound at 0 covers the
            // empty line of a row without items.
            w += spacing_ * std::max(0, int(line.size()) - 1);
            widths.append(w);
            used = std::max(used, w);
        }
        // Second pass: stacks the lines and, when move is set, centres each one by its own width.
        // A line of 300 in a row of 480 starts at x = 90. With move false nothing is touched and
        // just the height is gathered.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            int x = move ? (width - widths[i]) / 2 : 0;
            int h = 0;
            for (QWidget* item : lines[i]) {
                const QSize hint = item->sizeHint();
                if (move)
                    item->setGeometry(x, y, hint.width(), hint.height());
                x += hint.width() + spacing_;
                // The tallest item sets the line's height; lower ones stay aligned to its top.
                h = std::max(h, hint.height());
            }
            y += h + (i + 1 < lines.size() ? lineSpacing_ : 0);
        }
        // The width is at least 1 even for an empty row, and at most the given width even if a
        // single item is wider.
        return QSize(std::min(width, std::max(used, 1)), y);
    }

    int maxWidth_;
    int spacing_;
    int lineSpacing_;
    // Plain pointers to child widgets. An item must not be deleted while the row is still laid
    // out, as place would use it.
    QList<QWidget*> items_;
};

} // namespace

// Picks the largest fitting unit, testing from minutes upward. An age of 90 minutes fails the
// minutes test and gives "1h ago". A future timestamp has fewer than one minute and so reads "Just
// now".
QString formatRelativeTime(const QDateTime& timestamp, const QDateTime& now) {
    // Whole units, truncated toward zero; a future timestamp has a negative age.
    const qint64 ms = timestamp.msecsTo(now);
    const qint64 minutes = ms / 60'000;
    if (minutes < 1)
        return QStringLiteral("Just now");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = ms / 3'600'000;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("h ago");
    // Counts spans of 24 hours, not calendar days: 47 hours make 1 and read "Yesterday", 48 hours
    // make 2. From 7 days on the date itself is shown.
    const qint64 days = ms / 86'400'000;
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days < 7)
        return QString::number(days) + QStringLiteral(" days ago");
    return timestamp.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The dialogs of the platform as default pickers. Both return an empty string when the user
// cancels, which the menus in pathRow take as no choice.
StartPageServices systemStartPageServices() {
    StartPageServices services;
    services.pickFile = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
    services.pickFolder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent); };
    return services;
}

// Each entry sets either a fixed text or a label method, never both. The method pointer decides
// which one is used, and it is kept for the later change of language.
SupportedFormatsRow::SupportedFormatsRow(const AppLocalizations& texts, QWidget* parent)
    : QWidget(parent) {
    using Label = QString (AppLocalizations::*)() const;
    // "PDF", "Word", "Excel" and "Git" are the same in every language.
    const struct {
        const char16_t* icon;
        const char16_t* fixed;
        Label label;
    } items[] = {
        {u"picture_as_pdf_outlined", u"PDF", nullptr},
        {u"description_outlined", u"Word", nullptr},
        {u"table_chart_outlined", u"Excel", nullptr},
        {u"image_outlined", nullptr, &AppLocalizations::imagesLabel},
        {u"folder_zip_outlined", nullptr, &AppLocalizations::archivesLabel},
        {u"source_outlined", u"Git", nullptr},
        {u"cloud_outlined", nullptr, &AppLocalizations::remoteLabel},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new WrapRow(kFormatsRowMaxWidth, 16, 10, this);
    row_ = row;
    for (const auto& item : items) {
        auto* cell = new QWidget;
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(5);
        cellLayout->addWidget(
            new PaletteIcon(QString::fromUtf16(item.icon), 13, &AppPalette::textMuted));
        auto* label =
            new PaletteText(item.label ? (texts.*item.label)() : QString::fromUtf16(item.fixed),
                            sizedFont(11.5, QFont::Normal, 0.2), &AppPalette::textMuted);
        // The shared object name makes the labels findable with findChildren, as PaletteText is
        // local to this source file.
        label->setObjectName(QStringLiteral("formatLabel"));
        cellLayout->addWidget(label);
        cell->adjustSize();
        row->add(cell);
        // Remembers just the labels that depend on the language; the fixed ones are left alone by
        // applyTexts.
        if (item.label)
            translated_.append({label, item.label});
    }
    layout->addWidget(row_, 0, Qt::AlignHCenter);
}

// All texts are replaced before the one relayout at the end, because the line breaks follow from
// the hints of all cells together. A label's parent is its cell, which has to grow or shrink with
// it.
void SupportedFormatsRow::applyTexts(const AppLocalizations& texts) {
    for (const auto& [label, text] : translated_) {
        // The stored pointers have a plain widget type since PaletteText is unknown outside this
        // source file. The cast holds because the constructor puts nothing else into translated_.
        static_cast<PaletteText*>(label)->setText((texts.*text)());
        label->parentWidget()->adjustSize();
    }
    static_cast<WrapRow*>(row_)->relayout();
}

// The rows are built before the button, yet their signal handlers use both fields and compare_. No
// field may therefore receive text until all three exist.
QuickComparePanel::QuickComparePanel(AppRoot& root, Submit onSubmit, QWidget* parent)
    : QWidget(parent), root_(root), onSubmit_(std::move(onSubmit)),
      services_(systemStartPageServices()) {
    const AppLocalizations& texts = root_.texts();
    setFixedWidth(kPanelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pathRow(true, left_, leftMenu_));
    column->addSpacing(8);
    column->addWidget(pathRow(false, right_, rightMenu_));
    column->addSpacing(16);
    compare_ = new PrimaryButton(
        texts.compareAction(), [this] { submit(); }, this);
    column->addWidget(compare_);
    column->addSpacing(10);
    caption_ =
        new PaletteText(texts.orDropFilesAnywhere(), sizedFont(11), &AppPalette::textMuted, this);
    column->addWidget(caption_, 0, Qt::AlignHCenter);
    // Sets the starting state: both fields are empty here, so the button begins disabled.
    updateCompareEnabled();
}

void QuickComparePanel::applyTexts(const AppLocalizations& texts) {
    for (QLineEdit* field : {left_, right_})
        field->setPlaceholderText(texts.filePathOrUrlHint());
    for (QMenu* menu : {leftMenu_, rightMenu_}) {
        const QList<QAction*> entries = menu->actions();
        // Relies on the order in which pathRow adds the entries, file first and folder second. A
        // new entry in front of them would shift these indexes.
        entries.at(0)->setText(texts.chooseFile());
        entries.at(1)->setText(texts.chooseFolder());
    }
    for (QWidget* button : browseButtons_)
        button->setToolTip(texts.browseForFileOrFolder());
    compare_->setLabel(texts.compareAction());
    static_cast<PaletteText*>(caption_)->setText(texts.orDropFilesAnywhere());
}

// Builds one side's row and hands back its field and menu through the reference parameters, which
// are the members for that side.
QWidget* QuickComparePanel::pathRow(bool left, QLineEdit*& field, QMenu*& menu) {
    const AppLocalizations& texts = root_.texts();
    const AppPalette& palette = paletteOf(&root_);
    auto* box = new PaletteBox(&AppPalette::surface, 8, this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(0);
    row->addWidget(new SideBadge(left ? QStringLiteral("L") : QStringLiteral("R"), box));
    row->addSpacing(10);
    field = new QLineEdit(box);
    field->setFrame(false);
    QFont mono(QStringLiteral("Courier New"));
    mono.setPointSizeF(12);
    field->setFont(mono);
    field->setPlaceholderText(texts.filePathOrUrlHint());
    QPalette colours = field->palette();
    // A transparent base lets the rounded fill of the surrounding box show through the field.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, palette.text);
    colours.setColor(QPalette::PlaceholderText, palette.textMuted);
    field->setPalette(colours);
    field->setAutoFillBackground(false);
    // textChanged also fires for setText, unlike textEdited, so a path chosen in a dialog enables
    // the button just as typing does.
    connect(field, &QLineEdit::textChanged, this, &QuickComparePanel::updateCompareEnabled);
    connect(field, &QLineEdit::returnPressed, this, &QuickComparePanel::submit);
    row->addWidget(field, 1);
    menu = new QMenu(box);
    // Both menu actions keep this pointer, so each menu fills the field of its own row.
    QLineEdit* target = field;
    menu->addAction(texts.chooseFile(), this, [this, target] {
        // The picker is read from services_ at the click, not when the menu is built. A missing
        // picker behaves like a cancelled dialog: the path is empty and the field keeps its text.
        const QString path = services_.pickFile ? services_.pickFile(this) : QString();
        if (!path.isEmpty())
            target->setText(path);
    });
    menu->addAction(texts.chooseFolder(), this, [this, target] {
        const QString path = services_.pickFolder ? services_.pickFolder(this) : QString();
        if (!path.isEmpty())
            target->setText(path);
    });
    auto* browse = new BrowseButton(menu, texts.browseForFileOrFolder(), box);
    browseButtons_.append(browse);
    row->addWidget(browse);
    return box;
}

void QuickComparePanel::updateCompareEnabled() {
    // One filled side is enough, and blanks alone don't count as filled.
    compare_->setEnabled(!left_->text().trimmed().isEmpty() || !right_->text().trimmed().isEmpty());
}

// Reached by the button and by the Enter key in either field. Enter doesn't look at the button's
// enabled state, so the check for two empty sides is repeated here. The paths are handed on
// trimmed and one may be empty: "  a.txt " beside a blank field submits "a.txt" and "".
void QuickComparePanel::submit() {
    const QString left = left_->text().trimmed();
    const QString right = right_->text().trimmed();
    if (left.isEmpty() && right.isEmpty())
        return;
    if (onSubmit_)
        onSubmit_(left, right);
}

// The button just reports the tap; it doesn't flip its own state. The owner decides and calls
// setExpanded back.
RecentToggleButton::RecentToggleButton(const QString& label, std::function<void()> onTap,
                                       QWidget* parent)
    : QWidget(parent), label_(label), onTap_(std::move(onTap)),
      hover_(new HoverFlag(this, kToggleHoverFade)) {
    setFont(sizedFont(12));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RecentToggleButton::setLabel(const QString& label) {
    label_ = label;
    updateGeometry();
    update();
}

void RecentToggleButton::setExpanded(bool expanded) {
    // Both states use icons of the same size, so a repaint is enough and the layout isn't asked
    // again.
    expanded_ = expanded;
    update();
}

QSize RecentToggleButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int text = int(std::ceil(metrics.horizontalAdvance(label_)));
    const int height = std::max(14, int(std::ceil(metrics.height())));
    // Left padding, icon, gap, text, gap, arrow and right padding, in the order paintEvent walks
    // through them. A text 100 wide gives 162. A change to one of these numbers must be made in
    // both places.
    return QSize(12 + 14 + 6 + text + 4 + 14 + 12, height + 12);
}

void RecentToggleButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
}

void RecentToggleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = paletteOf(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, hoverFadeIn(palette.surfaceRaised, hover_->progress()));
    const qreal cy = height() / 2.0;
    qreal x = 12;
    paintMaterialIcon(painter, QRectF(x, cy - 7, 14, 14),
                      expanded_ ? QStringLiteral("expand_less") : QStringLiteral("history"),
                      palette.textSecondary, 14);
    x += 14 + 6;
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(label_);
    painter.setFont(font());
    painter.setPen(palette.textSecondary);
    // One extra pixel keeps rounding from cutting the text; the arrow's position below uses the
    // exact width.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     label_);
    x += textWidth + 4;
    paintMaterialIcon(painter, QRectF(x, cy - 7, 14, 14),
                      expanded_ ? QStringLiteral("keyboard_arrow_up")
                                : QStringLiteral("keyboard_arrow_down"),
                      palette.textMuted, 14);
}

// The row receives finished texts and doesn't compute them itself, so its time text stays as it
// was until the list is rebuilt.
RecentComparisonRow::RecentComparisonRow(const RecentComparison& entry, const QString& typeLabel,
                                         const QString& timeText, bool isLast,
                                         std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), entry_(entry), typeLabel_(typeLabel), timeText_(timeText), isLast_(isLast),
      onTap_(std::move(onTap)), hover_(new HoverFlag(this, kRowHoverFade)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString RecentComparisonRow::iconName() const {
    return entry_.type == ComparisonType::directory ? QStringLiteral("folder_outlined")
                                                    : QStringLiteral("insert_drive_file_outlined");
}

QSize RecentComparisonRow::sizeHint() const {
    // Two path lines with 1 px between them.
    const qreal paths = 2 * QFontMetricsF(sizedFont(11)).height() + 1;
    const qreal side =
        QFontMetricsF(sizedFont(9)).height() + 4 + 3 + QFontMetricsF(sizedFont(10)).height();
    // The taller column decides, plus the 8 px above and below that paintEvent cuts off. With path
    // lines of 15 and side texts of 12 and 14, the columns are 31 and 33, so the row is 49 high.
    // The font sizes must match those in paintEvent.
    return QSize(kRecentListWidth, int(std::ceil(std::max(paths, side))) + 16);
}

void RecentComparisonRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
}

void RecentComparisonRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(rect(), hoverFadeIn(palette.surfaceRaised, hover_->progress()));
    if (!isLast_) {
        painter.setPen(QPen(palette.border, 0.5));
        // A pen of 0.5 centred at 0.25 above the bottom edge fills exactly the last half pixel of
        // the row, so the next row doesn't paint over it.
        painter.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
    }
    const QRectF content = QRectF(rect()).adjusted(12, 8, -12, -8);
    paintMaterialIcon(painter, QRectF(content.left(), content.center().y() - 7, 14, 14), iconName(),
                      palette.textSecondary, 14);

    // The end column: the type label on its chip, then the time text.
    const QFont chipFont = sizedFont(9);
    const QFont timeFont = sizedFont(10);
    const QFontMetricsF chipMetrics(chipFont);
    const QFontMetricsF timeMetrics(timeFont);
    // The chip has 5 px of padding on each side of its label.
    const qreal chipWidth = chipMetrics.horizontalAdvance(typeLabel_) + 10;
    // Chip and time are both aligned right, and the wider of them sets how much room the paths
    // have to give up.
    const qreal endWidth = std::max(chipWidth, timeMetrics.horizontalAdvance(timeText_));
    const qreal endHeight = chipMetrics.height() + 4 + 3 + timeMetrics.height();
    const qreal endTop = content.center().y() - endHeight / 2;
    const QRectF chip(content.right() - chipWidth, endTop, chipWidth, chipMetrics.height() + 4);
    QPainterPath chipPath;
    chipPath.addRoundedRect(chip, 3, 3);
    painter.fillPath(chipPath, palette.backgroundDeep);
    painter.setFont(chipFont);
    painter.setPen(palette.textSecondary);
    painter.drawText(chip, Qt::AlignCenter, typeLabel_);
    painter.setFont(timeFont);
    painter.setPen(palette.textMuted);
    painter.drawText(
        QRectF(content.right() - endWidth, chip.bottom() + 3, endWidth, timeMetrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, timeText_);

    // The middle column: both full paths, cut at their end when too long.
    const qreal left = content.left() + 14 + 10;
    const qreal right = content.right() - endWidth - 10;
    // In a row 578 wide with an end column of 60, the paths run from 36 to 496 and get 460. The
    // bound at 0 keeps a very narrow row from passing a negative width on.
    const qreal width = std::max<qreal>(0, right - left);
    const QFont pathFont = sizedFont(11);
    const QFontMetricsF pathMetrics(pathFont);
    const qreal pathsTop = content.center().y() - (2 * pathMetrics.height() + 1) / 2;
    painter.setFont(pathFont);
    painter.setPen(palette.text);
    painter.drawText(QRectF(left, pathsTop, width, pathMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     pathMetrics.elidedText(entry_.leftPath, Qt::ElideRight, width));
    // Drawn apart from the second path, so that it keeps its own colour and is never cut off
    // together with a long path.
    const QString arrow = QStringLiteral("\u2194  ");
    const qreal arrowWidth = pathMetrics.horizontalAdvance(arrow);
    const qreal secondTop = pathsTop + pathMetrics.height() + 1;
    painter.setPen(palette.textMuted);
    painter.drawText(QRectF(left, secondTop, arrowWidth + 1, pathMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, arrow);
    // The second path loses the arrow's width, so it is shortened earlier than the first one.
    const qreal rightWidth = std::max<qreal>(0, width - arrowWidth);
    painter.setPen(palette.textSecondary);
    painter.drawText(QRectF(left + arrowWidth, secondTop, rightWidth, pathMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     pathMetrics.elidedText(entry_.rightPath, Qt::ElideRight, rightWidth));
}

// Builds either a single line of text for an empty list or a box of scrolling rows. The list is
// not updated afterwards; StartPage replaces it as a whole. The tap handlers look up entries_ by
// index, so entries_ must keep its content and order for the view's lifetime.
RecentComparisonsList::RecentComparisonsList(const QList<RecentComparison>& entries,
                                             const QString& emptyText, const QString& fileLabel,
                                             const QString& folderLabel, Select onSelect,
                                             QWidget* parent)
    : QWidget(parent), entries_(entries) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (entries_.isEmpty()) {
        emptyText_ = new PaletteText(emptyText, sizedFont(12), &AppPalette::textMuted, this);
        layout->addWidget(emptyText_, 0, Qt::AlignHCenter);
        return;
    }
    auto* box = new PaletteBox(&AppPalette::surface, 8, this);
    box->setFixedWidth(kRecentListWidth);
    auto* boxLayout = new QVBoxLayout(box);
    // Keeps the scroll area off the 1 px border that PaletteBox paints, which it would otherwise
    // cover.
    boxLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the rows take the width of the viewport, so they get narrower when a vertical scroll
    // bar needs room, as the horizontal one is switched off.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget below passes it to the scroll area.
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    int height = 0;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const RecentComparison& entry = entries_[i];
        // The tap hands on the entry by its position in the list this view was built from.
        auto* row = new RecentComparisonRow(
            entry, entry.type == ComparisonType::file ? fileLabel : folderLabel,
            formatRelativeTime(entry.timestamp), i + 1 == entries_.size(), [this, i, onSelect] {
                if (onSelect)
                    onSelect(entries_[i]);
            });
        rowsLayout->addWidget(row);
        rows_.append(row);
        height += row->sizeHint().height();
    }
    scroll->setWidget(rows);
    boxLayout->addWidget(scroll);
    // The 2 stands for the box's top and bottom margins. Rows of 49 make a box of 149 for three
    // entries; six would need 296 and are capped at 280, so they scroll.
    box->setFixedHeight(std::min(kRecentListMaxHeight, height + 2));
    layout->addWidget(box, 0, Qt::AlignHCenter);
}

// Builds the page from the inside out: the background with its column first, then the drop zone
// around it, then the layout that lets the zone fill the page.
StartPage::StartPage(AppRoot& root, QWidget* parent) : QWidget(parent), root_(root) {
    const AppLocalizations& texts = root_.texts();
    // Has no parent yet; the drop zone created further down takes ownership of it.
    auto* background = new StartBackground;
    // One mark for each corner. They are children of the background, which deletes them, so no
    // pointers are kept.
    for (const bool top : {true, false})
        for (const bool left : {true, false})
            new CornerMark(top, left, background);

    auto* outer = new QVBoxLayout(background);
    outer->setContentsMargins(0, 0, 0, 0);
    // Equal stretches above and below the column keep it centred vertically, also when the recent
    // list makes it taller.
    outer->addStretch(1);
    auto* columnHolder = new QWidget(background);
    column_ = new QVBoxLayout(columnHolder);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(new LogoMark(72), 0, Qt::AlignHCenter);
    column_->addSpacing(24);
    column_->addWidget(new Wordmark(22, 6, QFont::Black), 0, Qt::AlignHCenter);
    column_->addSpacing(8);
    tagline_ = new PaletteText(texts.compareFilesFoldersMore(), sizedFont(13, QFont::Normal, 1),
                               &AppPalette::textSecondary);
    column_->addWidget(tagline_, 0, Qt::AlignHCenter);
    column_->addSpacing(18);
    formats_ = new SupportedFormatsRow(texts);
    column_->addWidget(formats_, 0, Qt::AlignHCenter);
    column_->addSpacing(28);
    panel_ = new QuickComparePanel(root_, [this](const QString& left, const QString& right) {
        root_.tabs().openComparison(left, right);
    });
    column_->addWidget(panel_, 0, Qt::AlignHCenter);
    column_->addSpacing(20);
    toggle_ = new RecentToggleButton(texts.recentComparisonsTitle(),
                                     [this] { setRecentExpanded(!recentExpanded_); });
    column_->addWidget(toggle_, 0, Qt::AlignHCenter);
    // The gap between toggle and list. It is a widget rather than layout spacing so that it can be
    // hidden, and a collapsed page keeps no empty strip.
    listSpace_ = new QWidget;
    listSpace_->setFixedHeight(12);
    listSpace_->hide();
    column_->addWidget(listSpace_);
    outer->addWidget(columnHolder, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    // Single items need a choice of tab kind and go to openDroppedItem. Pairs go straight to
    // openComparison, where the folder flag isn't passed on.
    zone_ = new StartDropZone(
        background,
        [this](const QString& path, bool isDirectory) { openDroppedItem(path, isDirectory); },
        [this](const QString& first, const QString& second, bool) {
            root_.tabs().openComparison(first, second);
        },
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(zone_);

    // Queued: the tab list notifies when a tab is added, before it records the
    // pair among the recent comparisons.
    connect(&root_.appState(), &AppState::changed, this, &StartPage::rebuildRecentList,
            Qt::QueuedConnection);
}

// root_.texts() is read afresh in applyTexts, so it must already answer in the new language when
// this event arrives.
void StartPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
}

void StartPage::applyTexts() {
    const AppLocalizations& texts = root_.texts();
    // The cast relies on the constructor having created the tagline as a PaletteText.
    static_cast<PaletteText*>(tagline_)->setText(texts.compareFilesFoldersMore());
    formats_->applyTexts(texts);
    panel_->applyTexts(texts);
    toggle_->setLabel(texts.recentComparisonsTitle());
    if (list_ != nullptr)
        rebuildRecentList();
}

void StartPage::setServices(StartPageServices services) {
    panel_->setServices(std::move(services));
}

// The flag is stored first, because rebuildRecentList reads it to decide whether a new list is
// built.
void StartPage::setRecentExpanded(bool expanded) {
    recentExpanded_ = expanded;
    toggle_->setExpanded(expanded);
    rebuildRecentList();
}

// Runs on a toggle, on a change of the app state and on a change of language while the list is
// open. The old list is always dropped; a new one follows just in the expanded state, so list_ is
// null exactly while the page is collapsed.
void StartPage::rebuildRecentList() {
    if (list_ != nullptr) {
        // deleteLater leaves the old list alive until control returns to the event loop. Taking it
        // out of the layout and hiding it prevents two lists from showing at once.
        column_->removeWidget(list_);
        list_->hide();
        // Later: a row's own tap may be what brought us here.
        list_->deleteLater();
        list_ = nullptr;
    }
    listSpace_->setVisible(recentExpanded_);
    if (!recentExpanded_)
        return;
    const AppLocalizations& texts = root_.texts();
    list_ = new RecentComparisonsList(
        root_.tabs().recentComparisonList(), texts.noRecentComparisonsYet(), texts.fileLabel(),
        texts.folderLabel(), [this](const RecentComparison& entry) { openRecent(entry); });
    column_->addWidget(list_, 0, Qt::AlignHCenter);
}

void StartPage::openRecent(const RecentComparison& entry) {
    // Copied: collapsing the list schedules the rows (and their entries) for deletion.
    const QString left = entry.leftPath;
    const QString right = entry.rightPath;
    // Collapsing comes before opening, so a change notice from the new tab finds the flag cleared
    // and doesn't build the list again.
    setRecentExpanded(false);
    root_.tabs().openComparison(left, right);
}

// The folder test comes first, so a folder whose name looks like an archive still opens as a
// folder. Files are then split by isArchivePath into archive tabs and plain file tabs.
void StartPage::openDroppedItem(const QString& path, bool isDirectory) {
    if (isDirectory)
        root_.appState().newTab(ComparisonType::directory, std::nullopt, path);
    else if (isArchivePath(path))
        root_.tabs().addArchiveTab(path, QString());
    else
        root_.appState().newTab(ComparisonType::file, std::nullopt, path);
}

} // namespace kestrany
