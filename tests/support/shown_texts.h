#pragma once

// What a window shows a user in words, and which of it is an English catalogue
// text where the interface language has a text of its own. The words are
// taken where a user meets them: every text a visible widget paints (read off
// a paint device whose engine records text items, one widget at a time so each
// text names its widget), the tooltips and field hints of visible widgets, and
// the entries of the menus they own.

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/catalogue_index.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextItem>
#include <QWidget>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany::testing {

struct ShownText {
    QString text;
    const QWidget* widget = nullptr;
    QString how; // "painted", "tooltip", "hint" or "menu"
};

// Keeps the text items drawn on it: each as drawn, with its font's family,
// and as lines, joining the pieces of one line that the font fallback cut
// apart (a Japanese text with a Latin word in it).
class TextRecordingEngine final : public QPaintEngine {
  public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        items.push_back({item.text(), item.font().family()});
        const QPointF origin = state ? state->transform().map(at) : at;
        if (!lines.empty() && std::abs(origin.y() - lastY) < 0.5 &&
            std::abs(origin.x() - lastEnd) < 2.0) {
            lines.back() += item.text();
        } else {
            lines.push_back(item.text());
        }
        lastY = origin.y();
        lastEnd = origin.x() + item.width();
    }
    struct Item {
        QString text;
        QString fontFamily;
    };
    std::vector<Item> items;
    std::vector<QString> lines;

  private:
    qreal lastY = 0;
    qreal lastEnd = 0;
};

// A paint device of the given size for QWidget::render that records the texts
// painted on it in its engine.
class TextRecordingDevice final : public QPaintDevice {
  public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextRecordingEngine engine;

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

  private:
    QSize size_;
};

namespace detail {

inline QString withoutMnemonic(QString text) {
    return text.replace(QRegularExpression(QStringLiteral("&(?!&)")), QString());
}

} // namespace detail

// Every text shown by root and its visible descendants.
inline std::vector<ShownText> shownTexts(QWidget* root) {
    std::vector<ShownText> shown;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || widget->size().isEmpty())
            continue;
        // The menus a shown widget opens (they are hidden until then).
        for (QMenu* menu : widget->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
            for (const QAction* action : menu->actions())
                if (!action->isSeparator() && !action->text().isEmpty())
                    shown.push_back({detail::withoutMnemonic(action->text()), widget, u"menu"_qs});
        if (!widget->toolTip().isEmpty())
            shown.push_back({widget->toolTip(), widget, u"tooltip"_qs});
        if (const auto* field = qobject_cast<const QLineEdit*>(widget);
            field && !field->placeholderText().isEmpty())
            shown.push_back({field->placeholderText(), widget, u"hint"_qs});
        if (const auto* box = qobject_cast<const QPlainTextEdit*>(widget);
            box && !box->placeholderText().isEmpty())
            shown.push_back({box->placeholderText(), widget, u"hint"_qs});
        TextRecordingDevice device(widget->size());
        widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
        for (const QString& line : device.engine.lines)
            if (!line.trimmed().isEmpty())
                shown.push_back({line.trimmed(), widget, u"painted"_qs});
    }
    return shown;
}

// Tells English catalogue texts from those of one other language. A message
// with arguments is matched as a pattern (a text argument stands for any
// text, a count for any number); a plural message by each of its forms; a text
// of several lines also by each line, as it is painted line by line.
class EnglishCatalogueTexts {
  public:
    explicit EnglishCatalogueTexts(QStringView language) {
        const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(u"en");
        const std::unique_ptr<AppLocalizations> own = lookupAppLocalizations(language);
        const auto& messages = l10n::catalogueMessages();
        for (std::size_t index = 0; index < messages.size(); ++index) {
            const l10n::MessageInfo& message = messages[index];
            if (message.sameInEveryLanguage || message.compactCount)
                continue;
            const QStringList englishForms = patternsOf(*english, index, message);
            const QStringList ownForms = patternsOf(*own, index, message);
            for (const QString& pattern : englishForms) {
                if (ownForms.contains(pattern) || literalLetters(pattern) < 2)
                    continue;
                entries_.push_back(
                    {QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(pattern)), message.key});
            }
        }
    }

    // The key of the English message that text is; none when it is not one
    // (or is the language's own text too).
    std::optional<QString> keyOf(const QString& text) const {
        for (const Entry& entry : entries_)
            if (entry.pattern.match(text).hasMatch())
                return entry.key;
        return std::nullopt;
    }

  private:
    struct Entry {
        QRegularExpression pattern;
        QString key;
    };

    static constexpr char16_t kTextArgument = u'\uE000';
    static constexpr int kCountArgument = 987654;

    static QStringList patternsOf(const AppLocalizations& texts, std::size_t index,
                                  const l10n::MessageInfo& message) {
        bool counted = false;
        for (const l10n::PlaceholderInfo& placeholder : message.placeholders)
            counted = counted || placeholder.isInteger;
        QStringList patterns;
        for (const int count : counted ? QList<int>{0, 1, kCountArgument} : QList<int>{0}) {
            QVariantList args;
            for (const l10n::PlaceholderInfo& placeholder : message.placeholders)
                args.append(placeholder.isInteger ? QVariant(count)
                                                  : QVariant(QString(QChar(kTextArgument))));
            const QString text = l10n::invokeMessage(texts, index, args);
            QStringList pieces{text};
            if (text.contains(u'\n'))
                pieces += text.split(u'\n', Qt::SkipEmptyParts);
            for (const QString& piece : pieces) {
                QString pattern = QRegularExpression::escape(piece.trimmed());
                pattern.replace(QRegularExpression::escape(QString(QChar(kTextArgument))),
                                u"(.+)"_qs);
                pattern.replace(QString::number(kCountArgument), u"\\d+"_qs);
                if (!patterns.contains(pattern))
                    patterns.append(pattern);
            }
        }
        return patterns;
    }

    static int literalLetters(const QString& pattern) {
        QString literal = pattern;
        literal.remove(u"(.+)"_qs).remove(u"\\d+"_qs);
        int letters = 0;
        for (const QChar c : literal)
            letters += c.isLetter() ? 1 : 0;
        return letters;
    }

    std::vector<Entry> entries_;
};

} // namespace kestrany::testing
