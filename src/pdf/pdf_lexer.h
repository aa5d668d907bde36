#pragma once

// Bytes to tokens of the PDF syntax: the whole file, the decoded data of an
// object stream, a content stream or a CMap. The lexer never fails: malformed
// input gives skipped bytes, lenient numbers and padded hexadecimal strings.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kestrany {

enum class TokenType {
    integer,
    real,
    name,
    string,
    arrayOpen,
    arrayClose,
    dictOpen,
    dictClose,
    keyword,
    eof
};

struct PdfToken {
    TokenType kind = TokenType::eof;
    int64_t intValue = 0; // integer
    double realValue = 0; // real
    QString text;         // name (without its slash) and keyword, one character per byte
    QByteArray bytes;     // string, decoded

    bool isKeyword(QStringView word) const { return kind == TokenType::keyword && text == word; }
    // "int(5)", "real(1.5)", "name(/Type)", "string(3 bytes)", "kw(obj)",
    // and the member name for the other kinds ("arrayOpen", "eof", ...).
    QString toString() const;
};

bool isPdfWhitespace(char byte);
bool isPdfDelimiter(char byte);

class PdfLexer {
  public:
    explicit PdfLexer(QByteArray data) : data_(std::move(data)) {}

    // The next token; the position moves past it. At the end of the data an
    // eof token, and the position stays there.
    PdfToken nextToken();
    // The next token with the position put back.
    PdfToken peekToken();

    const QByteArray& data() const { return data_; }
    // The byte position, public so that a parser or the store can save, move
    // and restore it. Any value is safe: outside the data the lexer reads eof.
    qsizetype pos = 0;

  private:
    QByteArray data_;
};

} // namespace kestrany
