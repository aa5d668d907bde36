/*
 * Builds the algorithm chip's popup menu and the options each entry stands for.
 * semanticLanguageFor derives a language from the two paths; that result decides whether the
 * semantic entry can be chosen. A chosen entry runs optionsWithAlgorithm on the options given at
 * opening time and passes the result to the callback. Nothing is stored here: the caller keeps the
 * options and supplies them again for the next menu.
 */
#include "views/text/bars/algorithm_menu.h"

#include "diff/language.h"
#include "ui/views/app_theme.h"
#include "views/text/bars/bar_texts.h"
#include "views/text/bars/popup_menu.h"

#include <QPointer>
#include <QWidget>

namespace kestrany {

namespace {

constexpr int kMenuWidth = 320;
constexpr int kDividerHeight = 6;
constexpr int kLabelPixels = 13;

} // namespace

std::optional<QString> semanticLanguageFor(const QString& leftPath, const QString& rightPath) {
    for (const QString& path : {leftPath, rightPath}) {
        const std::optional<QString> language = languageForPath(path);
        if (isSemanticLanguage(language))
            return language;
    }
    return std::nullopt;
}

// Example: going from semantic to patience gives diffAlgorithm patience and an empty language, so
// the semantic language does not linger in a line diff. The options passed in stay unchanged.
DiffOptions optionsWithAlgorithm(const DiffOptions& options, DiffAlgorithm choice,
                                 const std::optional<QString>& semanticLanguage) {
    DiffOptionsChanges changes;
    changes.diffAlgorithm = choice;
    // The outer optional set: the language is replaced, by none for a line algorithm.
    changes.language = std::optional<std::optional<QString>>(
        choice == DiffAlgorithm::semantic ? semanticLanguage : std::optional<QString>());
    return options.copyWith(changes);
}

QString algorithmLabel(DiffAlgorithm algorithm, const QWidget* place) {
    const AppLocalizations& texts = barTexts(place);
    switch (algorithm) {
    case DiffAlgorithm::myers:
        return texts.algorithmMyers();
    case DiffAlgorithm::patience:
        return texts.algorithmPatience();
    case DiffAlgorithm::histogram:
        return texts.algorithmHistogram();
    case DiffAlgorithm::semantic:
        return texts.algorithmSemantic();
    }
    // Reached only by a value outside the four enumerators.
    return QString();
}

PopupMenu* showAlgorithmMenu(QWidget* chip, const DiffOptions& options,
                             const std::optional<QString>& semanticLanguage,
                             DiffOptionsCallback onOptionsChanged) {
    const AppLocalizations& texts = barTexts(chip);
    // The descriptions wrap inside the menu's width (German and French ones
    // are wider than any window), so the menu's height follows them.
    auto* menu = new PopupMenu(chip, kMenuWidth);
    QFont labelFont(QStringLiteral("Courier New"));
    labelFont.setPixelSize(kLabelPixels);
    // The menu entries can outlive the chip, so they test this pointer before calling back.
    const QPointer<QWidget> guard(chip);
    const auto add = [&](DiffAlgorithm algorithm, const QString& description, bool enabled) {
        PopupMenuItem item;
        item.label = algorithmLabel(algorithm, chip);
        item.description = description;
        item.current = options.diffAlgorithm == algorithm;
        item.enabled = enabled;
        item.labelFont = labelFont;
        item.currentWeight = QFont::DemiBold;
        // Captured by value because this runs after showAlgorithmMenu has returned, when its
        // reference parameters and the add lambda are gone.
        menu->addEntry(item, [guard, options, algorithm, semanticLanguage, onOptionsChanged] {
            if (!guard || !onOptionsChanged)
                return;
            onOptionsChanged(optionsWithAlgorithm(options, algorithm, semanticLanguage));
        });
    };
    add(DiffAlgorithm::myers, texts.myersDescription(), true);
    add(DiffAlgorithm::patience, texts.patienceDescription(), true);
    add(DiffAlgorithm::histogram, texts.histogramDescription(), true);
    menu->addDivider(kDividerHeight);
    // Without a semantic language the entry stays visible but disabled, and its description gives
    // the reason instead.
    const bool semanticAvailable = semanticLanguage.has_value();
    add(DiffAlgorithm::semantic,
        semanticAvailable ? texts.semanticDescription() : texts.semanticUnavailable(),
        semanticAvailable);
    // For a chip 24 pixels high this is its local point (0, 24), the first row below it.
    menu->popupAt(chip->mapToGlobal(QPoint(0, chip->height())));
    return menu;
}

} // namespace kestrany
