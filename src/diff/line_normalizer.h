#pragma once

// Engine-internal: the normalisation of one diff's options, set up once so that
// interning a whole file does not look the pattern cache up per line.

#include "diff/diff_types.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace kestrany::detail {

// Unicode White_Space plus the byte-order mark: what trimming removes.
bool isTrimWhitespace(char16_t unit);
// The ECMAScript `\s` class: the trimming set without NEXT LINE (U+0085).
bool isEcmaScriptSpace(char16_t unit);

class LineNormalizer {
  public:
    explicit LineNormalizer(const DiffOptions& options);

    // True when every line normalises to itself, so callers may compare the
    // lines as given.
    bool isIdentity() const { return identity_; }

    QString operator()(const QString& line) const;

  private:
    QList<QRegularExpression> patterns_;
    bool ignoreCase_;
    bool ignoreLineEndings_;
    bool ignoreTrailingWhitespace_;
    bool ignoreAllWhitespace_;
    bool identity_;
};

} // namespace kestrany::detail
