#pragma once

// Tokens to objects. A parser reads one object at a time from its lexer; the
// object store gives it a length resolver so that a stream whose /Length is an
// indirect reference can be measured (without one, such a stream is measured
// by searching for "endstream").

#include "pdf/pdf_lexer.h"
#include "pdf/pdf_object.h"

#include <functional>
#include <optional>

namespace kestrany {

using PdfLengthResolver = std::function<std::optional<int64_t>(const PdfObjectPtr&)>;

class PdfParser {
  public:
    explicit PdfParser(QByteArray data, PdfLengthResolver lengthResolver = {});

    PdfLexer& lexer() { return lexer_; }

    // The object that starts with token; reads further tokens as needed.
    // Throws PdfFormatException "Unexpected end of input", "Unterminated
    // stream (no endstream)", or when arrays and dictionaries nest deeper than
    // kMaxNesting.
    PdfObjectPtr parseObject(const PdfToken& token);
    PdfObjectPtr parseNext();
    // "N G obj" and the object after it, at a byte offset of the data.
    PdfIndirectObject parseIndirectObject(qsizetype offset);

    static constexpr int kMaxNesting = 128;

  private:
    PdfObjectPtr parseAt(const PdfToken& token, int depth);
    PdfObjectPtr parseDict(int depth);
    PdfObjectPtr parseStreamBody(std::shared_ptr<const PdfDict> dict);

    PdfLexer lexer_;
    PdfLengthResolver lengthResolver_;
};

} // namespace kestrany
