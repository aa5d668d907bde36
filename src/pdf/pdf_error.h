#pragma once

// The reader's one family of errors. Every failure the reader itself raises is a
// PdfException (malformed data, a filter it does not know, an encrypted file, a
// font kind it does not handle, a page it cannot render); callers that absorb
// one broken object catch PdfException and nothing wider.

#include <QString>
#include <exception>
#include <string>

namespace kestrany {

class PdfException : public std::exception {
  public:
    explicit PdfException(QString message);
    const QString& message() const { return message_; }
    // "PdfFormatException" and so on: the text form starts with it.
    virtual QString className() const { return QStringLiteral("PdfException"); }
    // The class name, ": " and the message.
    QString toString() const;
    const char* what() const noexcept override;

  private:
    QString message_;
    mutable std::string what_;
};

// Malformed or unreadable data.
class PdfFormatException : public PdfException {
  public:
    using PdfException::PdfException;
    QString className() const override { return QStringLiteral("PdfFormatException"); }
};

// A stream filter the reader does not know.
class PdfUnsupportedFilterException : public PdfException {
  public:
    using PdfException::PdfException;
    QString className() const override { return QStringLiteral("PdfUnsupportedFilterException"); }
};

class PdfEncryptedException : public PdfException {
  public:
    using PdfException::PdfException;
    QString className() const override { return QStringLiteral("PdfEncryptedException"); }
};

// Valid data of a kind the reader does not handle (fonts, predefined CMaps).
class PdfUnsupportedException : public PdfException {
  public:
    using PdfException::PdfException;
    QString className() const override { return QStringLiteral("PdfUnsupportedException"); }
};

// A page that could not be rendered.
class PdfRenderException : public PdfException {
  public:
    using PdfException::PdfException;
    QString className() const override { return QStringLiteral("PdfRenderException"); }
};

} // namespace kestrany
