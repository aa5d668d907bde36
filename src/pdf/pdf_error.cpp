/*
 * Builds an error's text on demand; what() keeps it in a member so the returned pointer outlives
 * the call.
 */
#include "pdf/pdf_error.h"

namespace kestrany {

PdfException::PdfException(QString message) : message_(std::move(message)) {}

QString PdfException::toString() const {
    return className() + QStringLiteral(": ") + message_;
}

const char* PdfException::what() const noexcept {
    if (what_.empty())
        what_ = toString().toStdString();
    return what_.c_str();
}

} // namespace kestrany
