#pragma once

// The one failure of the office readers: a file that can't be read, isn't a
// ZIP archive, lacks a part, holds a part over the size limit or XML that
// doesn't parse. The message is English and names the cause.

#include <QByteArray>
#include <QString>
#include <exception>

namespace kestrany {

class OfficeFormatException : public std::exception {
  public:
    explicit OfficeFormatException(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& message() const { return m_message; }

  private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace kestrany
