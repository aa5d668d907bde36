#pragma once

// Bounds-checked big-endian reads over a font program. Every read outside the
// bytes throws PdfFormatException with the reader's own message, so a corrupt
// offset in a font never reads outside its buffer.

#include "pdf/pdf_error.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace kestrany::font_bytes {

class Reader {
  public:
    // what: the program kind used in the message ("CFF", "TrueType").
    Reader(QByteArrayView data, const char* what) : data_(data), what_(what) {}

    QByteArrayView data() const { return data_; }
    qsizetype size() const { return data_.size(); }
    // Whether [pos, pos + count) lies inside the data.
    bool contains(qsizetype pos, qsizetype count) const {
        return pos >= 0 && count >= 0 && pos <= data_.size() && count <= data_.size() - pos;
    }
    void require(qsizetype pos, qsizetype count) const {
        if (!contains(pos, count))
            fail(pos);
    }

    uint8_t u8(qsizetype pos) const {
        require(pos, 1);
        return uint8_t(data_[pos]);
    }
    uint16_t u16(qsizetype pos) const {
        require(pos, 2);
        return uint16_t(uint8_t(data_[pos]) << 8 | uint8_t(data_[pos + 1]));
    }
    int16_t s16(qsizetype pos) const { return int16_t(u16(pos)); }
    uint32_t u24(qsizetype pos) const {
        require(pos, 3);
        return uint32_t(uint8_t(data_[pos])) << 16 | uint32_t(uint8_t(data_[pos + 1])) << 8 |
               uint8_t(data_[pos + 2]);
    }
    uint32_t u32(qsizetype pos) const {
        require(pos, 4);
        return uint32_t(uint8_t(data_[pos])) << 24 | uint32_t(uint8_t(data_[pos + 1])) << 16 |
               uint32_t(uint8_t(data_[pos + 2])) << 8 | uint8_t(data_[pos + 3]);
    }
    // An unsigned value of 1 to 4 bytes.
    uint32_t uN(qsizetype pos, int bytes) const {
        switch (bytes) {
        case 1:
            return u8(pos);
        case 2:
            return u16(pos);
        case 3:
            return u24(pos);
        default:
            return u32(pos);
        }
    }

    [[noreturn]] void fail(qsizetype pos) const {
        throw PdfFormatException(
            QStringLiteral("%1: read past the end of the program (offset %2 of %3 bytes).")
                .arg(QLatin1StringView(what_))
                .arg(pos)
                .arg(data_.size()));
    }

  private:
    QByteArrayView data_;
    const char* what_;
};

} // namespace kestrany::font_bytes
