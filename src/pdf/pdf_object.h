#pragma once

// The values of the PDF object syntax. Every value is immutable once built and
// shared through PdfObjectPtr; copies of a pointer are cheap and safe to hand
// to another thread (the store that made them is not).
//
// A PdfObjectPtr returned by the reader is never null, with one exception:
// PdfDict::get gives nullptr for an absent key. PdfObjectStore::resolve takes
// nullptr and gives PdfNull, so store.resolve(dict.get("Key")) is always safe.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrany {

enum class PdfObjectKind { null, boolean, number, name, string, array, dict, stream, ref };

class PdfObject;
class PdfBool;
class PdfNumber;
class PdfName;
class PdfString;
class PdfArray;
class PdfDict;
class PdfStream;
class PdfRef;

using PdfObjectPtr = std::shared_ptr<const PdfObject>;

class PdfObject {
  public:
    virtual ~PdfObject() = default;
    PdfObject(const PdfObject&) = delete;
    PdfObject& operator=(const PdfObject&) = delete;

    PdfObjectKind kind() const { return kind_; }
    bool isNull() const { return kind_ == PdfObjectKind::null; }

    // The value as that kind, or nullptr when it is another kind. A stream is
    // not a dictionary here: asStream()->dict() gives its dictionary.
    const PdfBool* asBool() const;
    const PdfNumber* asNumber() const;
    const PdfName* asName() const;
    const PdfString* asString() const;
    const PdfArray* asArray() const;
    const PdfDict* asDict() const;
    const PdfStream* asStream() const;
    const PdfRef* asRef() const;

    // The text form used in messages and dumps: 12, /Name, (text), [1 2],
    // << /K 1 >>, stream(N bytes) << ... >>, 5 0 R.
    virtual QString toString() const = 0;

    // Value equality of the simple kinds: null, booleans, numbers (an integer
    // equals a real of the same value), names and references. Strings, arrays,
    // dictionaries and streams are equal only to themselves.
    bool equals(const PdfObject& other) const;

  protected:
    explicit PdfObject(PdfObjectKind kind) : kind_(kind) {}

  private:
    PdfObjectKind kind_;
};

class PdfNull final : public PdfObject {
  public:
    PdfNull() : PdfObject(PdfObjectKind::null) {}
    QString toString() const override { return QStringLiteral("null"); }
};

class PdfBool final : public PdfObject {
  public:
    explicit PdfBool(bool value) : PdfObject(PdfObjectKind::boolean), value_(value) {}
    bool value() const { return value_; }
    QString toString() const override;

  private:
    bool value_;
};

class PdfNumber final : public PdfObject {
  public:
    explicit PdfNumber(int64_t value);
    explicit PdfNumber(double value);
    bool isInteger() const { return isInteger_; }
    // Truncated toward zero; a real beyond the 64-bit range saturates and a
    // NaN gives 0.
    int64_t intValue() const;
    double doubleValue() const;
    QString toString() const override;

  private:
    bool isInteger_;
    int64_t int_ = 0;
    double real_ = 0;
};

class PdfName final : public PdfObject {
  public:
    explicit PdfName(QString text) : PdfObject(PdfObjectKind::name), text_(std::move(text)) {}
    // The name without its slash, #xx escapes decoded, each byte one character (0..255).
    const QString& text() const { return text_; }
    QString toString() const override;

  private:
    QString text_;
};

class PdfString final : public PdfObject {
  public:
    explicit PdfString(QByteArray bytes)
        : PdfObject(PdfObjectKind::string), bytes_(std::move(bytes)) {}
    // The raw bytes of a literal or hexadecimal string.
    const QByteArray& bytes() const { return bytes_; }
    QString toString() const override;

  private:
    QByteArray bytes_;
};

class PdfArray final : public PdfObject {
  public:
    explicit PdfArray(std::vector<PdfObjectPtr> items)
        : PdfObject(PdfObjectKind::array), items_(std::move(items)) {}
    const std::vector<PdfObjectPtr>& items() const { return items_; }
    qsizetype size() const { return qsizetype(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    // Throws std::out_of_range outside 0..size()-1.
    const PdfObjectPtr& operator[](qsizetype index) const;
    QString toString() const override;

  private:
    std::vector<PdfObjectPtr> items_;
};

class PdfDict final : public PdfObject {
  public:
    using Entry = std::pair<QString, PdfObjectPtr>;
    PdfDict() : PdfObject(PdfObjectKind::dict) {}
    // A repeated key keeps its first place and takes the last value.
    explicit PdfDict(const std::vector<Entry>& entries);

    // The entry as written (not resolved), or nullptr when the key is absent.
    PdfObjectPtr get(const QString& key) const;
    PdfObjectPtr operator[](const QString& key) const { return get(key); }
    bool containsKey(const QString& key) const { return index_.contains(key); }
    // Keys in the order of their first appearance.
    const std::vector<Entry>& entries() const { return entries_; }
    qsizetype size() const { return qsizetype(entries_.size()); }
    QString toString() const override;

  private:
    std::vector<Entry> entries_;
    QHash<QString, qsizetype> index_;
};

class PdfStream final : public PdfObject {
  public:
    // The raw data is the range [offset, offset + length) of source; source is
    // the parsed buffer, shared rather than copied.
    PdfStream(std::shared_ptr<const PdfDict> dict, QByteArray source, qsizetype offset,
              qsizetype length);
    const PdfDict& dict() const { return *dict_; }
    const std::shared_ptr<const PdfDict>& dictPtr() const { return dict_; }
    // The still encoded bytes, a view into the parsed buffer; valid while the stream lives.
    QByteArrayView rawData() const;
    qsizetype rawLength() const { return length_; }
    QString toString() const override;

  private:
    std::shared_ptr<const PdfDict> dict_;
    QByteArray source_;
    qsizetype offset_;
    qsizetype length_;
};

class PdfRef final : public PdfObject {
  public:
    PdfRef(int64_t objectNumber, int64_t generation)
        : PdfObject(PdfObjectKind::ref), objectNumber_(objectNumber), generation_(generation) {}
    int64_t objectNumber() const { return objectNumber_; }
    int64_t generation() const { return generation_; }
    QString toString() const override;

  private:
    int64_t objectNumber_;
    int64_t generation_;
};

// A reference as a value: the key of caches (the font cache). Equal when both
// numbers are equal.
struct PdfRefKey {
    int64_t objectNumber = 0;
    int64_t generation = 0;
    friend bool operator==(const PdfRefKey&, const PdfRefKey&) = default;
};
inline PdfRefKey refKey(const PdfRef& ref) {
    return {ref.objectNumber(), ref.generation()};
}
size_t qHash(const PdfRefKey& key, size_t seed = 0) noexcept;

// One object read with its "N G obj" header.
struct PdfIndirectObject {
    int64_t objectNumber = 0;
    int64_t generation = 0;
    PdfObjectPtr object;
    QString toString() const;
};

// Shared instances and builders.
PdfObjectPtr pdfNull();
PdfObjectPtr pdfBool(bool value);
PdfObjectPtr pdfInteger(int64_t value);
PdfObjectPtr pdfReal(double value);
PdfObjectPtr pdfName(const QString& text);
PdfObjectPtr pdfString(const QByteArray& bytes);
PdfObjectPtr pdfArray(std::vector<PdfObjectPtr> items);
std::shared_ptr<const PdfDict> pdfDict(const std::vector<PdfDict::Entry>& entries);
PdfObjectPtr pdfRef(int64_t objectNumber, int64_t generation);

// The value as a shared pointer of its kind, or nullptr when it is another kind
// (or null): for keeping a dictionary, array or stream beyond the call.
std::shared_ptr<const PdfDict> dictPtr(const PdfObjectPtr& value);
std::shared_ptr<const PdfArray> arrayPtr(const PdfObjectPtr& value);
std::shared_ptr<const PdfStream> streamPtr(const PdfObjectPtr& value);

// Follows references until a value that is not one; a filter resolver or a
// font loader is handed one of these (PdfObjectStore::resolver()).
using PdfResolver = std::function<PdfObjectPtr(const PdfObjectPtr&)>;

} // namespace kestrany

template <> struct std::hash<kestrany::PdfRefKey> {
    size_t operator()(const kestrany::PdfRefKey& key) const noexcept {
        return kestrany::qHash(key);
    }
};

namespace kestrany {

// A text string: UTF-16BE after the bytes FE FF (a single last byte ignored),
// else one character per byte.
QString decodeTextString(const QByteArray& bytes);

} // namespace kestrany
