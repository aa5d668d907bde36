#include "diff/normalize.h"

#include "base/logger.h"
#include "diff/line_normalizer.h"

namespace kestrany {

namespace detail {

bool isTrimWhitespace(char16_t unit) {
    switch (unit) {
    case 0x0009: // tab
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0020: // space
    case 0x0085: // next line
    case 0x00A0: // no-break space
    case 0x1680: // ogham space mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x202F: // narrow no-break space
    case 0x205F: // medium mathematical space
    case 0x3000: // ideographic space
    case 0xFEFF: // byte-order mark
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A; // en quad .. hair space
    }
}

bool isEcmaScriptSpace(char16_t unit) {
    return unit != 0x0085 && isTrimWhitespace(unit);
}

namespace {

// Collapses every run of ECMAScript whitespace to one blank, then trims both
// ends with the wider trimming set (which also takes a NEXT LINE at an end).
QString collapseWhitespace(const QString& text) {
    QString collapsed;
    collapsed.reserve(text.size());
    bool inRun = false;
    for (const QChar ch : text) {
        if (isEcmaScriptSpace(ch.unicode())) {
            if (!inRun)
                collapsed.append(u' ');
            inRun = true;
        } else {
            collapsed.append(ch);
            inRun = false;
        }
    }
    qsizetype begin = 0;
    qsizetype end = collapsed.size();
    while (begin < end && isTrimWhitespace(collapsed.at(begin).unicode()))
        ++begin;
    while (end > begin && isTrimWhitespace(collapsed.at(end - 1).unicode()))
        --end;
    if (begin == 0 && end == collapsed.size())
        return collapsed;
    return collapsed.mid(begin, end - begin);
}

QString trimEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && isTrimWhitespace(text.at(end - 1).unicode()))
        --end;
    return end == text.size() ? text : text.left(end);
}

QString trimBoth(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimWhitespace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isTrimWhitespace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

LineNormalizer::LineNormalizer(const DiffOptions& options)
    : ignoreCase_(options.ignoreCase), ignoreLineEndings_(options.ignoreLineEndings),
      ignoreTrailingWhitespace_(options.ignoreTrailingWhitespace),
      ignoreAllWhitespace_(options.ignoreAllWhitespace) {
    if (!options.ignorePatterns.isEmpty())
        patterns_ = compileIgnorePatterns(options.ignorePatterns);
    identity_ = patterns_.isEmpty() && !ignoreCase_ && !ignoreLineEndings_ &&
                !ignoreTrailingWhitespace_ && !ignoreAllWhitespace_;
}

QString LineNormalizer::operator()(const QString& line) const {
    if (identity_)
        return line;
    // Patterns see the raw line and stay case-sensitive whatever the options.
    for (const QRegularExpression& pattern : patterns_) {
        if (pattern.match(line).hasMatch())
            return ignoredLineMarker();
    }
    QString text = line;
    if (ignoreLineEndings_ && text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    if (ignoreAllWhitespace_)
        text = collapseWhitespace(text);
    else if (ignoreTrailingWhitespace_)
        text = trimEnd(text);
    if (ignoreCase_)
        text = text.toLower();
    return text;
}

} // namespace detail

const QString& ignoredLineMarker() {
    static const QString marker = QString(QChar(0)) + QStringLiteral("__IGNORED__") + QChar(0);
    return marker;
}

QString normalizeLineForCompare(const QString& line, const DiffOptions& options) {
    return detail::LineNormalizer(options)(line);
}

QList<QRegularExpression> compileIgnorePatterns(const QString& patterns) {
    // One cache per thread: each background worker compiles a pattern text once
    // and keeps it for its lifetime; nothing is shared between threads.
    thread_local QHash<QString, QList<QRegularExpression>> cache;
    const auto cached = cache.constFind(patterns);
    if (cached != cache.constEnd())
        return cached.value();

    QList<QRegularExpression> compiled;
    const QStringList pieces = patterns.split(u'\n');
    for (const QString& rawPiece : pieces) {
        const QString piece = detail::trimBoth(rawPiece);
        if (piece.isEmpty())
            continue;
        QRegularExpression expression(piece);
        if (!expression.isValid()) {
            logWarning(QStringLiteral("Invalid ignore pattern \"") + piece + u'"',
                       expression.errorString());
            continue;
        }
        compiled.append(expression);
    }
    cache.insert(patterns, compiled);
    return compiled;
}

LineIds internLines(const QStringList& lines, const DiffOptions& options, InternTable& table) {
    const detail::LineNormalizer normalize(options);
    LineIds ids;
    ids.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines) {
        const QString key = normalize(line);
        auto it = table.constFind(key);
        if (it == table.constEnd())
            it = table.insert(key, static_cast<uint32_t>(table.size()));
        ids.push_back(it.value());
    }
    return ids;
}

} // namespace kestrany
