#include "office/docx_reader.h"

#include "diff/line_diff.h"
#include "office/office_error.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace kestrany {

namespace {

const QString kDocumentPart = QStringLiteral("word/document.xml");

// A paragraph start tag with no attributes or attributes after a blank (not
// w:pPr, w:proofErr, nor the self-closing <w:p/>), up to the first end tag.
const QRegularExpression& paragraphPattern() {
    static const QRegularExpression pattern(QStringLiteral("<w:p[ >].*?</w:p>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// A text element with or without attributes (xml:space), not w:tab or w:tbl.
const QRegularExpression& runPattern() {
    static const QRegularExpression pattern(QStringLiteral("<w:t(?:\\s[^>]*)?>([^<]*)</w:t>"));
    return pattern;
}

QString decodePredefinedEntities(QString text) {
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

QStringList docxParagraphLines(const QString& xml) {
    QStringList lines;
    auto paragraphs = paragraphPattern().globalMatch(xml);
    while (paragraphs.hasNext()) {
        const QRegularExpressionMatch paragraph = paragraphs.next();
        const QStringView body = paragraph.capturedView(0);
        QString line;
        auto runs = runPattern().globalMatch(body);
        while (runs.hasNext()) {
            const QString text = decodePredefinedEntities(runs.next().captured(1));
            if (!text.isEmpty())
                line += text;
        }
        lines.append(line);
    }
    return lines;
}

std::optional<QStringList> readDocxLines(const QString& path, const ZipLimits& limits) {
    try {
        const auto members = readZipMembers(
            path, [](const QString& name) { return name.endsWith(kDocumentPart); }, limits);
        if (members.empty())
            throw OfficeFormatException(kDocumentPart + QStringLiteral(" not found"));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString xml = decoder.decode(members.front().content);
        if (decoder.hasError())
            return std::nullopt;
        return docxParagraphLines(xml);
    } catch (const OfficeFormatException&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

WordDiffResult runWordDiff(const WordDiffRequest& request) {
    const auto left = readDocxLines(request.leftPath);
    const auto right = readDocxLines(request.rightPath);
    if (!left || !right)
        return {std::nullopt, QStringLiteral("failedToReadWordFiles")};
    return {computeLineDiff(*left, *right, request.options), std::nullopt};
}

} // namespace kestrany
