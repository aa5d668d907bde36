#pragma once

// The algorithm chip's menu: Myers, Patience, Histogram, a divider and the
// semantic entry, which only a pair with a semantic language can choose.

#include "diff/diff_types.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kestrany {

class PopupMenu;

using DiffOptionsCallback = std::function<void(const DiffOptions&)>;

// The left path's language when it has a semantic front end, else the right
// path's when that has one, else none.
std::optional<QString> semanticLanguageFor(const QString& leftPath, const QString& rightPath);

// The options after choosing `choice`: the language becomes semanticLanguage for
// the semantic algorithm and none otherwise; the right language is left as it
// was (the page settles both again when it recomputes).
DiffOptions optionsWithAlgorithm(const DiffOptions& options, DiffAlgorithm choice,
                                 const std::optional<QString>& semanticLanguage);

// The label of an algorithm on the chip and in the menu.
QString algorithmLabel(DiffAlgorithm algorithm, const QWidget* place);

// Opens the menu directly below chip (its top-left at the chip's bottom-left).
// Choosing an entry, the current one included, hands the new options to
// onOptionsChanged while the chip still exists. Returns the open menu.
PopupMenu* showAlgorithmMenu(QWidget* chip, const DiffOptions& options,
                             const std::optional<QString>& semanticLanguage,
                             DiffOptionsCallback onOptionsChanged);

} // namespace kestrany
