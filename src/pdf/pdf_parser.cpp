/*
 * Recursive descent over the lexer's tokens, with the lexer's position as the only state that
 * moves. One token picks the kind of object; arrays and dictionaries recurse with a depth count,
 * and a dictionary followed by the keyword "stream" becomes a stream whose bytes are measured in
 * the raw data instead of being tokenised. Where an object's meaning depends on what follows it,
 * the position is saved, tokens are read ahead, and the position is put back if they don't fit.
 */
#include "pdf/pdf_parser.h"

#include "pdf/pdf_error.h"

#include <cstring>

namespace kestrany {

namespace {

const QByteArray kEndstream = QByteArrayLiteral("endstream");

qsizetype findFrom(const QByteArray& data, QByteArrayView pattern, qsizetype from) {
    if (from < 0)
        from = 0;
    if (from > data.size())
        return -1;
    return data.indexOf(pattern, from);
}

} // namespace

PdfParser::PdfParser(QByteArray data, PdfLengthResolver lengthResolver)
    : lexer_(std::move(data)), lengthResolver_(std::move(lengthResolver)) {}

PdfObjectPtr PdfParser::parseObject(const PdfToken& token) {
    return parseAt(token, 0);
}

PdfObjectPtr PdfParser::parseNext() {
    return parseAt(lexer_.nextToken(), 0);
}

PdfObjectPtr PdfParser::parseAt(const PdfToken& token, int depth) {
    switch (token.kind) {
    case TokenType::integer: {
        // An integer may begin a reference, so up to two more tokens are read. In "[1 2 3]" the 1
        // sees 2 and 3 but no R, so the lexer goes back to just after the 1 and the 2 is parsed in
        // its own right.
        const qsizetype saved = lexer_.pos;
        const PdfToken second = lexer_.nextToken();
        if (second.kind == TokenType::integer) {
            const PdfToken third = lexer_.nextToken();
            if (third.isKeyword(u"R"))
                return pdfRef(token.intValue, second.intValue);
        }
        lexer_.pos = saved;
        return pdfInteger(token.intValue);
    }
    case TokenType::real:
        return pdfReal(token.realValue);
    case TokenType::name:
        return pdfName(token.text);
    case TokenType::string:
        return pdfString(token.bytes);
    case TokenType::arrayOpen: {
        // Bounds the recursion, and so the call stack: containers at depths 0 to 127 are accepted,
        // and one opened at depth 128 throws.
        if (depth >= kMaxNesting)
            throw PdfFormatException(QStringLiteral("Objects nested too deeply"));
        std::vector<PdfObjectPtr> items;
        for (;;) {
            const PdfToken next = lexer_.nextToken();
            // Running out of input also ends the array, keeping the items read so far.
            if (next.kind == TokenType::arrayClose || next.kind == TokenType::eof)
                break;
            items.push_back(parseAt(next, depth + 1));
        }
        return pdfArray(std::move(items));
    }
    case TokenType::dictOpen:
        if (depth >= kMaxNesting)
            throw PdfFormatException(QStringLiteral("Objects nested too deeply"));
        return parseDict(depth);
    case TokenType::keyword:
        if (token.text == u"true")
            return pdfBool(true);
        if (token.text == u"false")
            return pdfBool(false);
        return pdfNull();
    case TokenType::arrayClose:
    case TokenType::dictClose:
        return pdfNull();
    case TokenType::eof:
        break;
    }
    throw PdfFormatException(QStringLiteral("Unexpected end of input"));
}

PdfObjectPtr PdfParser::parseDict(int depth) {
    std::vector<PdfDict::Entry> entries;
    for (;;) {
        const PdfToken key = lexer_.nextToken();
        if (key.kind == TokenType::dictClose || key.kind == TokenType::eof)
            break;
        // Tokens that are not names are skipped until a key or the end turns up.
        if (key.kind != TokenType::name)
            continue;
        // Whatever comes next is the value: a key right before the closing
        // brackets takes them as a null value and the dictionary goes on past them.
        PdfObjectPtr value = parseAt(lexer_.nextToken(), depth + 1);
        entries.emplace_back(key.text, std::move(value));
    }
    auto dict = pdfDict(entries);
    const qsizetype saved = lexer_.pos;
    if (lexer_.nextToken().isKeyword(u"stream"))
        return parseStreamBody(dict);
    lexer_.pos = saved;
    return dict;
}

PdfObjectPtr PdfParser::parseStreamBody(std::shared_ptr<const PdfDict> dict) {
    const QByteArray& data = lexer_.data();
    const qsizetype n = data.size();
    qsizetype start = lexer_.pos;
    // Accepts CR LF, a lone LF or a lone CR after the keyword; at most one line end is skipped, as
    // further ones belong to the data.
    if (start < n && data[start] == '\r')
        ++start;
    if (start < n && data[start] == '\n')
        ++start;

    std::optional<int64_t> declared;
    if (PdfObjectPtr length = dict->get(QStringLiteral("Length"))) {
        if (const PdfNumber* number = length->asNumber())
            declared = number->intValue();
        else if (length->asRef() && lengthResolver_)
            declared = lengthResolver_(length);
    }

    qsizetype end = -1;
    // Comparing with the bytes that remain, before adding, keeps a huge length from overflowing
    // the sum below.
    if (declared && *declared >= 0 && *declared <= n - start) {
        qsizetype after = start + qsizetype(*declared);
        qsizetype probe = after;
        while (probe < n && (data[probe] == '\t' || data[probe] == '\n' || data[probe] == '\r' ||
                             data[probe] == ' '))
            ++probe;
        // The declared length counts only if "endstream" follows it, white space aside. For
        // "hello", LF, "endstream" and a length of 5, the probe matches at start + 6 while the
        // data ends at start + 5.
        if (n - probe >= kEndstream.size() &&
            std::memcmp(data.constData() + probe, kEndstream.constData(), kEndstream.size()) == 0)
            end = after;
    }
    // Without a confirmed length the data runs to the first "endstream", less one line end before
    // it; LF is removed before CR so that a CR LF pair goes whole.
    if (end < 0) {
        const qsizetype found = findFrom(data, kEndstream, start);
        if (found < 0)
            throw PdfFormatException(QStringLiteral("Unterminated stream (no endstream)"));
        end = found;
        if (end > start && data[end - 1] == '\n')
            --end;
        if (end > start && data[end - 1] == '\r')
            --end;
    }
    // Moves past the keyword so that the next token read comes after the stream, not from inside
    // its bytes.
    const qsizetype endKeyword = findFrom(data, kEndstream, end);
    lexer_.pos = endKeyword < 0 ? end : endKeyword + kEndstream.size();
    return std::make_shared<PdfStream>(std::move(dict), data, start, end - start);
}

PdfIndirectObject PdfParser::parseIndirectObject(qsizetype offset) {
    lexer_.pos = offset;
    const PdfToken first = lexer_.nextToken();
    const PdfToken second = lexer_.nextToken();
    const PdfToken third = lexer_.nextToken();
    if (first.kind != TokenType::integer || second.kind != TokenType::integer ||
        !third.isKeyword(u"obj"))
        throw PdfFormatException(QStringLiteral("Expected \"N G obj\" at offset ") +
                                 QString::number(offset) + QStringLiteral(", got ") +
                                 first.toString() + QLatin1Char(' ') + second.toString() +
                                 QLatin1Char(' ') + third.toString());
    PdfIndirectObject result;
    result.objectNumber = first.intValue;
    result.generation = second.intValue;
    // Reads only the object itself; a closing "endobj" is neither required nor consumed.
    result.object = parseNext();
    return result;
}

} // namespace kestrany
