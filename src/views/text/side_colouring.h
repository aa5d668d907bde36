#pragma once

// Syntax colouring of both sides of a text comparison, off the UI thread: each
// side with a language runs highlightLines in its own worker, both at once, on
// copies of the lines; the results come back together on the caller's thread.

#include "text/syntax/highlight.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kestrany {

// One side's pieces per line, shared and never changed; null when the side is
// not coloured (no language, colouring off, or the highlighter failed).
using SharedHighlights = std::shared_ptr<const HighlightedLines>;

struct SideHighlights {
    SharedHighlights left;
    SharedHighlights right;
};

// Calls onDone on context's thread once both sides are back (a side without a
// language gives null at once). Nothing is delivered once context is
// destroyed; the workers never touch context.
void colourSidesInBackground(QObject* context, const QStringList& leftLines,
                             const std::optional<QString>& leftLanguage,
                             const QStringList& rightLines,
                             const std::optional<QString>& rightLanguage, bool dark,
                             std::function<void(SideHighlights)> onDone);

} // namespace kestrany
