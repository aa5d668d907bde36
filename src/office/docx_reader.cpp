#include "office/docx_reader.h"

#include "diff/line_diff.h"
#include "office/office_error.h"

#include <QStringDecoder>

namespace kestrany {

namespace {

const QString kDocumentPart = QStringLiteral("word/document.xml");

// The paragraph pattern "<w:p[ >].*?</w:p>" and the run pattern
// "<w:t(?:\s[^>]*)?>([^<]*)</w:t>" are found by hand, with the same matches a
// pattern engine gives: leftmost first, no overlap, a paragraph ending at the
// first end tag after its start. A pattern engine tries every later start
// again after a failed one, and each try scans on to the same end tag, '>' or
// '<': many unclosed start tags made that quadratic in the part's size (a
// document part may be hundreds of megabytes). Here each such scan is found
// once and reused while the starts move forward, so the work stays linear.

// The first position at or after `from` holding `needle`, for calls whose
// `from` never decreases: an answer at or after the new `from` is still the
// first one, and once none is left none comes later, so each stretch of text
// is scanned once.
class ForwardFinder {
  public:
    ForwardFinder(QStringView text, QStringView needle) : text_(text), needle_(needle) {}
    qsizetype at(qsizetype from) {
        if (none_)
            return -1;
        if (found_ < from) {
            found_ = text_.indexOf(needle_, from);
            none_ = found_ < 0;
        }
        return found_;
    }

  private:
    QStringView text_;
    QStringView needle_;
    qsizetype found_ = -1;
    bool none_ = false;
};

// The pattern engine's \s without Unicode properties.
bool isPatternSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

QString decodePredefinedEntities(QString text) {
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The texts of the run matches inside one paragraph, decoded and joined.
QString paragraphLine(QStringView body) {
    static const QString runStart = QStringLiteral("<w:t");
    static const QString runEnd = QStringLiteral("</w:t>");
    QString line;
    ForwardFinder tagClose(body, u">");
    ForwardFinder textEnd(body, u"<");
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = body.indexOf(runStart, from);
        if (start < 0)
            break;
        const qsizetype after = start + runStart.size();
        if (after >= body.size())
            break;
        qsizetype close = -1;
        if (body[after] == u'>')
            close = after;
        else if (isPatternSpace(body[after]))
            close = tagClose.at(after + 1);
        else {
            from = start + 1; // w:tab, w:tbl, …
            continue;
        }
        if (close < 0)
            break; // no '>' after this start, so none after any later one
        const qsizetype textStop = textEnd.at(close + 1);
        if (textStop < 0)
            break;
        if (body.sliced(textStop).startsWith(runEnd)) {
            const QString text =
                decodePredefinedEntities(body.sliced(close + 1, textStop - close - 1).toString());
            if (!text.isEmpty())
                line += text;
            from = textStop + runEnd.size();
        } else {
            from = start + 1;
        }
    }
    return line;
}

} // namespace

QStringList docxParagraphLines(const QString& xml) {
    static const QString paragraphStart = QStringLiteral("<w:p");
    static const QString paragraphEnd = QStringLiteral("</w:p>");
    QStringList lines;
    const QStringView text(xml);
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(paragraphStart, from);
        if (start < 0)
            break;
        const qsizetype after = start + paragraphStart.size();
        if (after >= text.size())
            break;
        if (text[after] != u' ' && text[after] != u'>') {
            from = start + 1; // w:pPr, w:proofErr, the empty <w:p/>
            continue;
        }
        const qsizetype end = text.indexOf(paragraphEnd, after + 1);
        if (end < 0)
            break; // no end tag after this start, so none after any later one
        const qsizetype stop = end + paragraphEnd.size();
        lines.append(paragraphLine(text.sliced(start, stop - start)));
        from = stop;
    }
    return lines;
}

DocxReadOutcome readDocx(const QString& path, const ZipLimits& limits) {
    try {
        const auto members = readZipMembers(
            path, [](const QString& name) { return name.endsWith(kDocumentPart); }, limits);
        if (members.empty())
            throw OfficeFormatException(kDocumentPart + QStringLiteral(" not found"));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString xml = decoder.decode(members.front().content);
        if (decoder.hasError())
            return {std::nullopt, kDocumentPart + QStringLiteral(" is not valid UTF-8")};
        return {docxParagraphLines(xml), QString()};
    } catch (const OfficeFormatException& error) {
        return {std::nullopt, error.message()};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, QStringLiteral("not enough memory to read the document")};
    }
}

std::optional<QStringList> readDocxLines(const QString& path, const ZipLimits& limits) {
    return readDocx(path, limits).lines;
}

WordDiffResult runWordDiff(const WordDiffRequest& request) {
    const DocxReadOutcome left = readDocx(request.leftPath);
    const DocxReadOutcome right = readDocx(request.rightPath);
    if (!left.lines || !right.lines) {
        QStringList reasons;
        if (!left.lines)
            reasons.append(QStringLiteral("Left file: ") + left.error);
        if (!right.lines)
            reasons.append(QStringLiteral("Right file: ") + right.error);
        return {std::nullopt, QStringLiteral("failedToReadWordFiles"), reasons.join(u'\n')};
    }
    return {computeLineDiff(*left.lines, *right.lines, request.options), std::nullopt, QString()};
}

} // namespace kestrany
