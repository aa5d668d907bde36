/*
 * Implements the values of the PDF syntax: how they are narrowed to their concrete kind, compared,
 * printed and built. Each value carries a kind tag set by its constructor, and the as-methods,
 * equals and the shared-pointer casts near the end all rely on that tag instead of on run-time
 * type information. Containers hold shared pointers to other values, so printing an array or
 * dictionary recurses through its children. References print as numbers and are not followed here,
 * which keeps that recursion inside the written structure.
 */
#include "pdf/pdf_object.h"

#include <QHashFunctions>
#include <QLocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kestrany {

// This and the seven methods below test the tag and then use static_cast. The cast is valid only
// because each concrete class passes its own kind to the base constructor, so a new class must
// have a kind of its own. The pointer returned does not own the value; use dictPtr, arrayPtr or
// streamPtr to keep it alive.
const PdfBool* PdfObject::asBool() const {
    return kind_ == PdfObjectKind::boolean ? static_cast<const PdfBool*>(this) : nullptr;
}
const PdfNumber* PdfObject::asNumber() const {
    return kind_ == PdfObjectKind::number ? static_cast<const PdfNumber*>(this) : nullptr;
}
const PdfName* PdfObject::asName() const {
    return kind_ == PdfObjectKind::name ? static_cast<const PdfName*>(this) : nullptr;
}
const PdfString* PdfObject::asString() const {
    return kind_ == PdfObjectKind::string ? static_cast<const PdfString*>(this) : nullptr;
}
const PdfArray* PdfObject::asArray() const {
    return kind_ == PdfObjectKind::array ? static_cast<const PdfArray*>(this) : nullptr;
}
const PdfDict* PdfObject::asDict() const {
    return kind_ == PdfObjectKind::dict ? static_cast<const PdfDict*>(this) : nullptr;
}
const PdfStream* PdfObject::asStream() const {
    return kind_ == PdfObjectKind::stream ? static_cast<const PdfStream*>(this) : nullptr;
}
const PdfRef* PdfObject::asRef() const {
    return kind_ == PdfObjectKind::ref ? static_cast<const PdfRef*>(this) : nullptr;
}

// Identity is tested first, which is how strings, arrays, dictionaries and streams come to equal
// themselves, and also a real holding NaN. After the kind check, the as-calls on both sides cannot
// give nullptr.
bool PdfObject::equals(const PdfObject& other) const {
    if (this == &other)
        return true;
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case PdfObjectKind::null:
        return true;
    case PdfObjectKind::boolean:
        return asBool()->value() == other.asBool()->value();
    case PdfObjectKind::number: {
        const PdfNumber* a = asNumber();
        const PdfNumber* b = other.asNumber();
        // Two integers are compared as integers because a double holds only 53 significant bits:
        // 9007199254740993 and 9007199254740992 would become equal as doubles. A mixed pair such
        // as 2 and 2.0 goes through double.
        if (a->isInteger() && b->isInteger())
            return a->intValue() == b->intValue();
        return a->doubleValue() == b->doubleValue();
    }
    case PdfObjectKind::name:
        return asName()->text() == other.asName()->text();
    case PdfObjectKind::ref:
        return asRef()->objectNumber() == other.asRef()->objectNumber() &&
               asRef()->generation() == other.asRef()->generation();
    default:
        return false;
    }
}

QString PdfBool::toString() const {
    return value_ ? QStringLiteral("true") : QStringLiteral("false");
}

PdfNumber::PdfNumber(int64_t value)
    : PdfObject(PdfObjectKind::number), isInteger_(true), int_(value) {}
PdfNumber::PdfNumber(double value)
    : PdfObject(PdfObjectKind::number), isInteger_(false), real_(value) {}

// Converts in an order that matters: NaN compares false with both limits, so it has to be caught
// before them, and casting a double outside the 64-bit range is undefined, so saturation comes
// before the cast. For example -2.7 gives -2 and 1e30 gives the largest int64_t.
int64_t PdfNumber::intValue() const {
    if (isInteger_)
        return int_;
    if (std::isnan(real_))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (real_ >= limit)
        return std::numeric_limits<int64_t>::max();
    if (real_ <= -limit)
        return std::numeric_limits<int64_t>::min();
    return int64_t(std::trunc(real_));
}

double PdfNumber::doubleValue() const {
    return isInteger_ ? double(int_) : real_;
}

QString PdfNumber::toString() const {
    if (isInteger_)
        return QString::number(int_);
    // Shortest form that reads back as the same double, with a point kept so
    // that a real never prints like an integer.
    QString text = QString::number(real_, 'g', QLocale::FloatingPointShortest);
    // A real 2 formats as "2" and becomes "2.0", while 1.5 already has its point. Text with an
    // exponent, such as "1e+300", is left alone, and so are infinities and NaN, where a suffix
    // would make nonsense.
    if (std::isfinite(real_) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString PdfName::toString() const {
    return QStringLiteral("/") + text_;
}

QString PdfString::toString() const {
    return QStringLiteral("(") + decodeTextString(bytes_) + QStringLiteral(")");
}

// The index is signed, so a negative one is rejected here before the cast to size_t could turn it
// into a huge position.
const PdfObjectPtr& PdfArray::operator[](qsizetype index) const {
    if (index < 0 || index >= size())
        throw std::out_of_range("PdfArray index out of range");
    return items_[size_t(index)];
}

// Items are dereferenced without a check, so the array must hold PdfNull and never a null pointer.
QString PdfArray::toString() const {
    QString out = QStringLiteral("[");
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        out += items_[i]->toString();
    }
    return out + QStringLiteral("]");
}

// Builds the ordered entries and the key index together; the index stores positions, which stay
// right because entries are only appended. For A=1, B=2, A=3 the third entry finds position 0 and
// overwrites its value, giving A=3, B=2.
PdfDict::PdfDict(const std::vector<Entry>& entries) : PdfObject(PdfObjectKind::dict) {
    for (const Entry& entry : entries) {
        auto found = index_.constFind(entry.first);
        if (found != index_.constEnd()) {
            entries_[size_t(*found)].second = entry.second;
            continue;
        }
        index_.insert(entry.first, qsizetype(entries_.size()));
        entries_.push_back(entry);
    }
}

PdfObjectPtr PdfDict::get(const QString& key) const {
    auto found = index_.constFind(key);
    return found == index_.constEnd() ? nullptr : entries_[size_t(*found)].second;
}

QString PdfDict::toString() const {
    QString out = QStringLiteral("<<");
    for (const Entry& entry : entries_)
        out += QStringLiteral(" /") + entry.first + QLatin1Char(' ') + entry.second->toString();
    return out + QStringLiteral(" >>");
}

// Clamps the range instead of failing. With a 100-byte source, offset 90 and length 20 become
// length 10, and offset 150 becomes an empty range at 100. A negative length means everything up
// to the end of the source.
PdfStream::PdfStream(std::shared_ptr<const PdfDict> dict, QByteArray source, qsizetype offset,
                     qsizetype length)
    : PdfObject(PdfObjectKind::stream), dict_(std::move(dict)), source_(std::move(source)),
      offset_(offset), length_(length) {
    if (!dict_)
        dict_ = std::make_shared<PdfDict>();
    // The range is checked once here, so rawData() can never reach outside the buffer.
    if (offset_ < 0 || offset_ > source_.size())
        offset_ = source_.size();
    // The offset must be valid before this test. Subtracting it from the size, rather than adding
    // the length to it, avoids an overflow with a huge length.
    if (length_ < 0 || length_ > source_.size() - offset_)
        length_ = source_.size() - offset_;
}

QByteArrayView PdfStream::rawData() const {
    return QByteArrayView(source_.constData() + offset_, length_);
}

QString PdfStream::toString() const {
    return QStringLiteral("stream(") + QString::number(length_) + QStringLiteral(" bytes) ") +
           dict_->toString();
}

QString PdfRef::toString() const {
    return QString::number(objectNumber_) + QLatin1Char(' ') + QString::number(generation_) +
           QStringLiteral(" R");
}

// Mixes the same two fields that operator== compares, so equal keys hash alike. The std::hash
// specialization calls this with the default seed.
size_t qHash(const PdfRefKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.objectNumber, key.generation);
}

QString PdfIndirectObject::toString() const {
    return QString::number(objectNumber) + QLatin1Char(' ') + QString::number(generation) +
           QStringLiteral(" obj ") + (object ? object->toString() : QStringLiteral("null")) +
           QStringLiteral(" endobj");
}

// One instance serves every caller, which immutability allows. The function-local static is
// initialized once even when threads race for it.
PdfObjectPtr pdfNull() {
    static const PdfObjectPtr instance = std::make_shared<PdfNull>();
    return instance;
}

PdfObjectPtr pdfBool(bool value) {
    static const PdfObjectPtr yes = std::make_shared<PdfBool>(true);
    static const PdfObjectPtr no = std::make_shared<PdfBool>(false);
    return value ? yes : no;
}

// Numbers, unlike null and booleans, get a new object on each call, so compare them with equals
// and not by pointer.
PdfObjectPtr pdfInteger(int64_t value) {
    return std::make_shared<PdfNumber>(value);
}
PdfObjectPtr pdfReal(double value) {
    return std::make_shared<PdfNumber>(value);
}
PdfObjectPtr pdfName(const QString& text) {
    return std::make_shared<PdfName>(text);
}
PdfObjectPtr pdfString(const QByteArray& bytes) {
    return std::make_shared<PdfString>(bytes);
}
PdfObjectPtr pdfArray(std::vector<PdfObjectPtr> items) {
    return std::make_shared<PdfArray>(std::move(items));
}
std::shared_ptr<const PdfDict> pdfDict(const std::vector<PdfDict::Entry>& entries) {
    return std::make_shared<PdfDict>(entries);
}
PdfObjectPtr pdfRef(int64_t objectNumber, int64_t generation) {
    return std::make_shared<PdfRef>(objectNumber, generation);
}

// Shares ownership with the argument instead of copying the value. The null test comes first
// because asDict needs an object to be called on.
std::shared_ptr<const PdfDict> dictPtr(const PdfObjectPtr& value) {
    return value && value->asDict() ? std::static_pointer_cast<const PdfDict>(value) : nullptr;
}
std::shared_ptr<const PdfArray> arrayPtr(const PdfObjectPtr& value) {
    return value && value->asArray() ? std::static_pointer_cast<const PdfArray>(value) : nullptr;
}
std::shared_ptr<const PdfStream> streamPtr(const PdfObjectPtr& value) {
    return value && value->asStream() ? std::static_pointer_cast<const PdfStream>(value) : nullptr;
}

// Bytes FE FF 00 41 give "A", and FE FF alone gives an empty string. Each pair becomes one UTF-16
// unit, so a surrogate pair is simply two units in a row. The uchar casts stop bytes from 0x80 up
// being sign-extended where char is signed.
QString decodeTextString(const QByteArray& bytes) {
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) {
        QString text;
        text.reserve((bytes.size() - 2) / 2);
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
            text += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
        return text;
    }
    return QString::fromLatin1(bytes);
}

} // namespace kestrany
