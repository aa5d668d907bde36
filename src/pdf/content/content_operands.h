#pragma once

// Reading operand values from a content stream's tokens, shared by the
// operator loop and the inline-image parameters.

#include "pdf/content/content_interpreter.h"

namespace kestrany {

// One value: numbers as doubles, names, strings, [ an array, << a dictionary,
// true and false; anything else (other keywords, ], >>, the end) null.
PdfOperand parseOperandValue(const PdfToken& token, PdfLexer& lexer);

} // namespace kestrany
