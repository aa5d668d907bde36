#pragma once

// The one way the engine reaches the language front ends.

#include "diff/usir/usir_node.h"

#include <QString>
#include <optional>

namespace kestrany::frontends {

// The tree of `text` by the front end of `language` ("rust", ...); nullopt for
// a language without a front end here and when the front end gives up.
std::optional<UsirNode> parseWithFrontEnd(const QString& language, const QString& text);

// Whether a front end for `language` is built in.
bool hasFrontEnd(const QString& language);

struct FrontEnd;
// The front end of `language` when its entry is the template's alone
// (parseWithTemplate on it), so that a StagedParse on it gives that entry's
// tree; nullptr for the others.
const FrontEnd* stagedFrontEnd(const QString& language);

} // namespace kestrany::frontends
