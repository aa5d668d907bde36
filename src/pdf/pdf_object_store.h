#pragma once

// A document's objects: the cross-reference map (classic tables, cross-reference
// streams, hybrid files, incremental updates, or a scan of the whole file when
// those are missing or broken), and a cache filled as objects are first asked
// for. Objects inside object streams are read when the stream is first needed.
//
// A store belongs to one thread: lookups fill its cache. It is not copyable;
// a PdfDocument and its pages share it.

#include "pdf/pdf_filters.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

struct PdfXrefEntry {
    enum class Type { offset = 1, inObjectStream = 2 };
    Type type = Type::offset;
    int64_t offset = 0;       // Type::offset: the byte offset of "N G obj"
    int64_t streamNumber = 0; // Type::inObjectStream: the object stream's number
};

class PdfObjectStore {
  public:
    explicit PdfObjectStore(QByteArray bytes);
    PdfObjectStore(const PdfObjectStore&) = delete;
    PdfObjectStore& operator=(const PdfObjectStore&) = delete;

    const QByteArray& bytes() const { return bytes_; }

    // The object with that number: from the cache, else by its cross-reference
    // entry. PdfNull when there is no entry or the object cannot be parsed.
    PdfObjectPtr getObject(int64_t objectNumber);
    // Follows references (cycles and missing objects give PdfNull); nullptr
    // gives PdfNull, so resolve(dict.get("Key")) needs no check.
    PdfObjectPtr resolve(const PdfObjectPtr& value);
    // A resolver for decodeStream and the font loaders; it refers to this store.
    PdfResolver resolver();
    // decodeStream with this store's resolver.
    DecodedStream decode(const PdfStream& stream);

    // The newest section's trailer, or an empty dictionary before one is read.
    const PdfDict& trailer() const;
    std::shared_ptr<const PdfDict> trailerPtr() const;

    // The cross-reference map, by object number; order() lists the numbers in
    // the order they were first entered.
    const QHash<int64_t, PdfXrefEntry>& xref() const { return xref_; }
    const std::vector<int64_t>& order() const { return order_; }
    bool isCached(int64_t objectNumber) const { return cache_.contains(objectNumber); }

    // The steps of building a store, public for the tests.
    int64_t readStartxref() const;
    void readXrefChain(int64_t offset);
    // offset is where the keyword "xref" stands.
    std::shared_ptr<const PdfDict> readXrefTable(int64_t offset);
    std::shared_ptr<const PdfDict> readXrefStream(int64_t offset);
    // originalError is the text form of the error that stopped normal reading.
    void recoverXref(const QString& originalError);
    void loadObjectStream(int64_t streamNumber);

    // How deep object lookups may nest through indirect /Length values and
    // object streams before a lookup gives PdfNull.
    static constexpr int kMaxLookupDepth = 16;

  private:
    void addEntry(int64_t objectNumber, const PdfXrefEntry& entry);
    void setEntry(int64_t objectNumber, const PdfXrefEntry& entry);
    std::shared_ptr<const PdfDict> readSection(int64_t offset);
    PdfLengthResolver lengthResolver();

    QByteArray bytes_;
    QHash<int64_t, PdfXrefEntry> xref_;
    std::vector<int64_t> order_;
    QHash<int64_t, PdfObjectPtr> cache_;
    QSet<int64_t> loadedObjectStreams_;
    QSet<int64_t> inProgress_;
    int lookupDepth_ = 0;
    std::shared_ptr<const PdfDict> trailer_;
};

// The store from the cross-reference chain when it leads to a catalog, else
// from the recovery scan. Throws PdfFormatException "Unrecoverable PDF (no
// catalog found). Original error: ..." when even the scan finds no catalog.
std::unique_ptr<PdfObjectStore> buildObjectStore(const QByteArray& bytes);

// Utilities.
bool hasPdfHeader(const QByteArray& bytes);
qsizetype lastIndexOfBytes(QByteArrayView bytes, QByteArrayView pattern);

} // namespace kestrany
