/*
 * Finds the objects of a PDF file by number and reads them when asked. buildObjectStore first
 * follows the cross-reference sections from startxref, newest to oldest, filling a map from object
 * number to location; if that gives no usable catalog, a new store scans the raw bytes for object
 * headers instead. Later, resolve follows references through getObject, which parses at an offset
 * or loads a whole object stream, and caches what it reads. Reading can call back into the store
 * for stream lengths and filter parameters, so lookups nest; marks of the objects in progress and
 * a depth limit keep that finite.
 */
#include "pdf/pdf_object_store.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_parser.h"

#include <cstring>
#include <limits>

namespace kestrany {

namespace {

const QByteArray kStartxref = QByteArrayLiteral("startxref");
const QByteArray kTrailer = QByteArrayLiteral("trailer");

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whitespace of the recovery pattern: TAB, LF, VT, FF, CR, SPACE and 0xA0
// (not NUL, which the lexer counts as whitespace).
bool isScanSpace(char c) {
    // The cast matters where char is signed: byte 0xA0 would be negative and miss its case.
    switch (uchar(c)) {
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 32:
    case 0xA0:
        return true;
    default:
        return false;
    }
}

// Expects digits only, which the scan has already checked. Works left to right, "12" going through
// 1 to 1*10+2, and throws as soon as a step leaves the 64-bit range, so 9223372036854775808 is
// refused while the number one below it is accepted.
int64_t parseScanNumber(const char* begin, const char* end) {
    int64_t value = 0;
    for (const char* p = begin; p < end; ++p) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, int64_t(*p - '0'), &value))
            throw PdfFormatException(QStringLiteral("Invalid object number in \"N G obj\": ") +
                                     QString::fromLatin1(begin, end - begin));
    }
    return value;
}

// Keeps an object number marked as being read for the length of one lookup,
// and the nesting of lookups counted.
class LookupGuard {
  public:
    // The number must not be in the set yet: the destructor removes it unconditionally, so a
    // second guard for the same number would clear the outer one's mark. getObject tests for this
    // before it creates a guard. Being a destructor, the cleanup also runs when the lookup throws.
    LookupGuard(QSet<int64_t>& inProgress, int& depth, int64_t number)
        : inProgress_(inProgress), depth_(depth), number_(number) {
        inProgress_.insert(number_);
        ++depth_;
    }
    ~LookupGuard() {
        inProgress_.remove(number_);
        --depth_;
    }
    LookupGuard(const LookupGuard&) = delete;
    LookupGuard& operator=(const LookupGuard&) = delete;

  private:
    QSet<int64_t>& inProgress_;
    int& depth_;
    int64_t number_;
};

std::shared_ptr<const PdfDict> emptyDict() {
    static const std::shared_ptr<const PdfDict> empty = std::make_shared<PdfDict>();
    return empty;
}

// Reads up to width bytes, most significant first, and advances the caller's position: 01 F4 gives
// 500. When the data ends early it returns what was read so far, and a width of 0 gives 0 without
// moving.
uint64_t readBigEndian(const QByteArray& data, qsizetype& pos, int64_t width) {
    uint64_t value = 0;
    for (int64_t i = 0; i < width && pos < data.size(); ++i)
        value = (value << 8) | uchar(data[pos++]);
    return value;
}

} // namespace

// The minimum also keeps first() within the bytes of a short file; one of fewer than five bytes
// cannot match.
bool hasPdfHeader(const QByteArray& bytes) {
    // "%PDF-" must start at an offset from 0 to min(length, 1024) - 5.
    const qsizetype window = std::min<qsizetype>(bytes.size(), 1024);
    return QByteArrayView(bytes).first(window).indexOf(QByteArrayView("%PDF-")) >= 0;
}

qsizetype lastIndexOfBytes(QByteArrayView bytes, QByteArrayView pattern) {
    return bytes.lastIndexOf(pattern);
}

PdfObjectStore::PdfObjectStore(QByteArray bytes) : bytes_(std::move(bytes)) {}

// The returned reference outlives the temporary pointer because the dictionary is also held by
// trailer_ or by the static empty one. A store with no trailer thus reads as having an empty
// dictionary.
const PdfDict& PdfObjectStore::trailer() const {
    return *trailerPtr();
}

std::shared_ptr<const PdfDict> PdfObjectStore::trailerPtr() const {
    return trailer_ ? trailer_ : emptyDict();
}

// The closure keeps a pointer to this store, so it must not outlive it. A parser calling it
// re-enters getObject in the middle of a lookup, which is the nesting that LookupGuard tracks. A
// length that does not resolve to a number gives nullopt.
PdfLengthResolver PdfObjectStore::lengthResolver() {
    return [this](const PdfObjectPtr& value) -> std::optional<int64_t> {
        PdfObjectPtr resolved = resolve(value);
        if (const PdfNumber* number = resolved->asNumber())
            return number->intValue();
        return std::nullopt;
    };
}

PdfResolver PdfObjectStore::resolver() {
    return [this](const PdfObjectPtr& value) { return resolve(value); };
}

DecodedStream PdfObjectStore::decode(const PdfStream& stream) {
    return decodeStream(stream, resolver());
}

// Follows references by object number alone; the generation plays no part. If object 5 holds "6 0
// R" and object 6 holds "5 0 R", the third step meets 5 again and gives null. Only the outer value
// is resolved: references inside an array or dictionary stay as they are.
PdfObjectPtr PdfObjectStore::resolve(const PdfObjectPtr& value) {
    if (!value)
        return pdfNull();
    PdfObjectPtr current = value;
    QSet<int64_t> seen;
    while (const PdfRef* ref = current->asRef()) {
        if (seen.contains(ref->objectNumber()))
            return pdfNull(); // a cycle of references
        seen.insert(ref->objectNumber());
        current = getObject(ref->objectNumber());
    }
    return current;
}

// Tries the cache, then the location map; an unknown number is null, as PDF defines for references
// to missing objects. The nulls returned for a nested or failed read are not cached, so an inner
// null cannot hide the value that the outer lookup is still reading.
PdfObjectPtr PdfObjectStore::getObject(int64_t objectNumber) {
    if (auto cached = cache_.constFind(objectNumber); cached != cache_.constEnd())
        return *cached;
    const auto found = xref_.constFind(objectNumber);
    if (found == xref_.constEnd())
        return pdfNull();
    // An object whose reading needs itself (a /Length that refers to its own
    // stream, object streams inside each other) reads as null the second time,
    // and so does a lookup nested too deeply through other objects.
    if (inProgress_.contains(objectNumber) || lookupDepth_ >= kMaxLookupDepth)
        return pdfNull();
    const PdfXrefEntry entry = *found;
    LookupGuard guard(inProgress_, lookupDepth_, objectNumber);
    if (entry.type == PdfXrefEntry::Type::inObjectStream) {
        // Loading fills the cache for the objects of the stream that belong to it, so the answer
        // is taken from there. The default covers a stream that could not be read or does not list
        // this number.
        loadObjectStream(entry.streamNumber);
        return cache_.value(objectNumber, pdfNull());
    }
    // Offsets come from the file and can be anything; they are checked here, before the narrowing
    // to qsizetype.
    if (entry.offset < 0 || entry.offset >= bytes_.size())
        return pdfNull();
    PdfParser parser(bytes_, lengthResolver());
    try {
        PdfIndirectObject object = parser.parseIndirectObject(qsizetype(entry.offset));
        cache_.insert(objectNumber, object.object);
        return object.object;
    } catch (const PdfException&) {
        // A damaged object reads as null, so the rest of the document stays usable.
        return pdfNull();
    }
}

// Unpacks an object stream: the decoded data starts with N pairs of object number and offset, and
// the offsets count from First. With First 10 and pairs "11 0 12 25", object 11 is parsed at byte
// 10 and object 12 at byte 35. All of them are cached in one pass, so the stream is decoded once.
void PdfObjectStore::loadObjectStream(int64_t streamNumber) {
    if (loadedObjectStreams_.contains(streamNumber))
        return;
    // Marked before reading, since reading the stream can lead back here for the same number. The
    // mark stays after a failure too, so a bad stream is not tried again.
    loadedObjectStreams_.insert(streamNumber);
    const PdfObjectPtr object = getObject(streamNumber);
    const PdfStream* stream = object->asStream();
    if (!stream)
        return;
    const DecodedStream decoded = decode(*stream);
    const PdfNumber* count = resolve(stream->dict().get(QStringLiteral("N")))->asNumber();
    const PdfNumber* first = resolve(stream->dict().get(QStringLiteral("First")))->asNumber();
    if (!count)
        throw PdfFormatException(QStringLiteral("Object stream /N is not a number"));
    if (!first)
        throw PdfFormatException(QStringLiteral("Object stream /First is not a number"));
    const int64_t n = count->intValue();
    const int64_t firstOffset = first->intValue();

    PdfParser parser(decoded.data, lengthResolver());
    PdfLexer& lexer = parser.lexer();
    // The pairs are collected before any object is parsed, because parser and pair reading share
    // one lexer and parsing moves its position.
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (int64_t i = 0; i < n; ++i) {
        const PdfToken number = lexer.nextToken();
        const PdfToken offset = lexer.nextToken();
        // An N larger than the real list ends here: past the data the lexer gives eof tokens,
        // which are not integers.
        if (number.kind != TokenType::integer || offset.kind != TokenType::integer)
            break;
        pairs.emplace_back(number.intValue, offset.intValue);
    }
    for (const auto& [number, offset] : pairs) {
        const auto entry = xref_.constFind(number);
        // Takes only objects that the map places in this very stream. After an update the object
        // may live elsewhere, and the old copy here must not enter the cache. An object already
        // cached is kept, so pointers to it stay valid.
        if (entry == xref_.constEnd() || entry->type != PdfXrefEntry::Type::inObjectStream ||
            entry->streamNumber != streamNumber || cache_.contains(number))
            continue;
        int64_t at = 0;
        if (__builtin_add_overflow(firstOffset, offset, &at) || at < 0 || at >= decoded.data.size())
            continue;
        try {
            // Objects in a stream have no "N G obj" header, so parseNext is used and not
            // parseIndirectObject.
            lexer.pos = qsizetype(at);
            cache_.insert(number, parser.parseNext());
        } catch (const PdfException&) {
            // That one object stays unreadable; the others still load.
        }
    }
}

// Searches from the end because each incremental update appends its own startxref, and the last
// one describes the newest state. The offset is returned unchecked; readXrefChain tests its range.
int64_t PdfObjectStore::readStartxref() const {
    const qsizetype at = lastIndexOfBytes(bytes_, kStartxref);
    if (at < 0)
        throw PdfFormatException(QStringLiteral("No startxref found"));
    PdfLexer lexer(bytes_);
    lexer.pos = at + kStartxref.size();
    const PdfToken token = lexer.nextToken();
    if (token.kind != TokenType::integer)
        throw PdfFormatException(QStringLiteral("startxref not followed by an offset"));
    return token.intValue;
}

// The first entry for a number wins. The chain is read from newest to oldest, so this lets an
// update override earlier sections.
void PdfObjectStore::addEntry(int64_t objectNumber, const PdfXrefEntry& entry) {
    if (xref_.contains(objectNumber))
        return;
    xref_.insert(objectNumber, entry);
    order_.push_back(objectNumber);
}

// The opposite rule, for the forward scan: a later definition replaces the entry, while the number
// keeps its first place in order_.
void PdfObjectStore::setEntry(int64_t objectNumber, const PdfXrefEntry& entry) {
    if (!xref_.contains(objectNumber))
        order_.push_back(objectNumber);
    xref_.insert(objectNumber, entry);
}

// Peeks at one token to choose between the two forms of a section, leaving the choice of position
// to the reader called. A negative offset is moved to the end of the data, where the lexer gives
// eof.
std::shared_ptr<const PdfDict> PdfObjectStore::readSection(int64_t offset) {
    PdfLexer lexer(bytes_);
    lexer.pos = offset < 0 ? bytes_.size() : qsizetype(offset);
    if (lexer.peekToken().isKeyword(u"xref"))
        return readXrefTable(offset);
    return readXrefStream(offset);
}

// Walks the sections through Prev. The set of visited offsets stops a file whose Prev entries form
// a loop, and an offset outside the file ends the walk without an error, keeping what was read.
void PdfObjectStore::readXrefChain(int64_t offset) {
    QSet<int64_t> visited;
    std::optional<int64_t> next = offset;
    while (next) {
        const int64_t at = *next;
        next.reset();
        if (at < 0 || at >= bytes_.size() || visited.contains(at))
            break;
        visited.insert(at);
        const std::shared_ptr<const PdfDict> dict = readSection(at);
        // Only the first section sets the trailer, so the newest one supplies Root.
        if (!trailer_)
            trailer_ = dict;
        // A hybrid file's table comes with a cross-reference stream for the
        // objects it keeps in object streams; the table's own entries win.
        if (PdfObjectPtr stm = dict->get(QStringLiteral("XRefStm"))) {
            if (const PdfNumber* number = stm->asNumber()) {
                if (!visited.contains(number->intValue())) {
                    visited.insert(number->intValue());
                    // Read after the table, since addEntry keeps what is already there, and before
                    // Prev, so its entries still override older sections. Its dictionary is
                    // ignored: the chain goes on from the table's own Prev.
                    readSection(number->intValue());
                }
            }
        }
        if (PdfObjectPtr prev = dict->get(QStringLiteral("Prev")))
            if (const PdfNumber* number = prev->asNumber())
                next = number->intValue();
    }
}

// Reads subsections, each a first number and a count followed by three tokens per entry: "3 2"
// describes objects 3 and 4. Only entries marked n are recorded. Malformed input ends the reading
// with an empty dictionary, but entries added before it remain; without a Root, buildObjectStore
// then turns to the scan.
std::shared_ptr<const PdfDict> PdfObjectStore::readXrefTable(int64_t offset) {
    PdfParser parser(bytes_);
    PdfLexer& lexer = parser.lexer();
    lexer.pos = offset < 0 ? bytes_.size() : qsizetype(offset);
    lexer.nextToken(); // "xref"
    for (;;) {
        const PdfToken token = lexer.nextToken();
        if (token.isKeyword(u"trailer")) {
            auto dict = dictPtr(parser.parseNext());
            return dict ? dict : emptyDict();
        }
        if (token.kind != TokenType::integer)
            return emptyDict();
        const PdfToken count = lexer.nextToken();
        if (count.kind != TokenType::integer)
            return emptyDict();
        for (int64_t i = 0; i < count.intValue; ++i) {
            const PdfToken entryOffset = lexer.nextToken();
            const PdfToken generation = lexer.nextToken();
            const PdfToken kind = lexer.nextToken();
            // This also ends a subsection whose count exceeds the data, since eof tokens are not
            // integers.
            if (entryOffset.kind != TokenType::integer || generation.kind != TokenType::integer)
                return emptyDict();
            int64_t number = 0;
            if (__builtin_add_overflow(token.intValue, i, &number))
                return emptyDict();
            if (kind.isKeyword(u"n"))
                addEntry(number, {PdfXrefEntry::Type::offset, entryOffset.intValue, 0});
        }
    }
}

// Reads the binary form, where each entry is three big-endian fields with the byte widths given in
// W. With W [1 2 1], the bytes 01 01 F4 00 mean type 1 at offset 500. The parser gets no length
// resolver here, as the map that it would need is still being built.
std::shared_ptr<const PdfDict> PdfObjectStore::readXrefStream(int64_t offset) {
    PdfParser parser(bytes_);
    const qsizetype at = offset < 0 ? bytes_.size() : qsizetype(offset);
    const PdfIndirectObject object = parser.parseIndirectObject(at);
    const std::shared_ptr<const PdfStream> stream = streamPtr(object.object);
    if (!stream)
        throw PdfFormatException(QStringLiteral("Expected an xref stream"));
    const QByteArray data = decode(*stream).data;
    const PdfDict& dict = stream->dict();

    // The raw pointer stays valid after the temporary from resolve is gone, because the
    // dictionary, the cache or the shared null still holds the value.
    const PdfArray* w = resolve(dict.get(QStringLiteral("W")))->asArray();
    if (!w || w->size() < 3)
        throw PdfFormatException(QStringLiteral("xref stream missing /W"));
    int64_t widths[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const PdfNumber* number = resolve(w->items()[size_t(i)])->asNumber();
        if (!number)
            throw PdfFormatException(QStringLiteral("xref stream missing /W"));
        widths[i] = number->intValue();
        // A field wider than eight bytes cannot hold a 64-bit value, and a
        // negative width means nothing.
        if (widths[i] < 0 || widths[i] > 8)
            throw PdfFormatException(QStringLiteral("xref stream /W field out of range"));
    }
    // With no bytes per entry the data would never run out.
    if (widths[0] + widths[1] + widths[2] == 0)
        throw PdfFormatException(QStringLiteral("xref stream /W has no fields"));

    int64_t size = 0;
    if (const PdfNumber* number = resolve(dict.get(QStringLiteral("Size")))->asNumber())
        size = number->intValue();
    // Index lists pairs of first number and count: [0 3 10 2] covers 0, 1, 2, 10 and 11. Without
    // it the entries run from 0 up to Size, and without Size there are none.
    std::vector<int64_t> index;
    if (const PdfArray* array = resolve(dict.get(QStringLiteral("Index")))->asArray())
        for (const PdfObjectPtr& item : array->items())
            if (const PdfNumber* number = item->asNumber())
                index.push_back(number->intValue());
    if (index.empty())
        index = {0, size};

    qsizetype pos = 0;
    for (size_t p = 0; p + 1 < index.size(); p += 2) {
        const int64_t first = index[p];
        const int64_t count = index[p + 1];
        for (int64_t k = 0; k < count; ++k) {
            // The data, not the count, bounds the loop, so a huge count in the file costs nothing.
            // The position runs on across the pairs, so once the data is used up the remaining
            // pairs stop here at once.
            if (pos >= data.size())
                break;
            int64_t number = 0;
            if (__builtin_add_overflow(first, k, &number))
                break;
            // A type field of width 0 means type 1, the default set by the PDF format.
            const uint64_t type = widths[0] == 0 ? 1 : readBigEndian(data, pos, widths[0]);
            const uint64_t field = readBigEndian(data, pos, widths[1]);
            // The value is not needed, but the call must stay: it moves the position to the next
            // entry.
            readBigEndian(data, pos, widths[2]);
            const int64_t value = int64_t(field);
            if (type == 1)
                addEntry(number, {PdfXrefEntry::Type::offset, value, 0});
            else if (type == 2)
                addEntry(number, {PdfXrefEntry::Type::inObjectStream, 0, value});
        }
    }
    return stream->dictPtr();
}

// Rebuilds the map and the trailer without any cross-reference data. It expects a new store, since
// a trailer already set would end the search for a catalog. An object number or generation too
// large for 64 bits throws out of the scan.
void PdfObjectStore::recoverXref(const QString& originalError) {
    // The scan works on the bytes themselves: every "N G obj" header, the
    // last definition of a number winning.
    const char* d = bytes_.constData();
    const qsizetype n = bytes_.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isAsciiDigit(d[i])) {
            ++i;
            continue;
        }
        const qsizetype numberStart = i;
        while (i < n && isAsciiDigit(d[i]))
            ++i;
        const qsizetype numberEnd = i;
        qsizetype j = i;
        while (j < n && isScanSpace(d[j]))
            ++j;
        if (j == numberEnd)
            continue; // i stands on a byte that is neither digit nor space
        const qsizetype generationStart = j;
        while (j < n && isAsciiDigit(d[j]))
            ++j;
        const qsizetype generationEnd = j;
        if (generationEnd == generationStart) {
            i = generationStart;
            continue;
        }
        while (j < n && isScanSpace(d[j]))
            ++j;
        // White space is required before "obj", and the remaining length is tested before memcmp
        // reads three bytes. In "7 12 0 obj" the first try takes 7 and 12, fails here and restarts
        // at 12, which then matches as object 12.
        if (j == generationEnd || n - j < 3 || std::memcmp(d + j, "obj", 3) != 0) {
            // The generation's digits may start a header of their own.
            i = generationStart;
            continue;
        }
        const int64_t number = parseScanNumber(d + numberStart, d + numberEnd);
        // Called only for its overflow check; the generation itself is not stored.
        parseScanNumber(d + generationStart, d + generationEnd);
        // The offset is that of the first digit of the number, where parseIndirectObject expects
        // the header to begin.
        setEntry(number, {PdfXrefEntry::Type::offset, int64_t(numberStart), 0});
        i = j + 3;
    }

    const qsizetype trailerAt = lastIndexOfBytes(bytes_, kTrailer);
    if (trailerAt >= 0) {
        PdfParser parser(bytes_);
        parser.lexer().pos = trailerAt + kTrailer.size();
        try {
            auto dict = dictPtr(parser.parseNext());
            // A trailer without Root cannot lead to the pages, so it is passed over and the
            // catalog search below gets its turn.
            if (dict && dict->containsKey(QStringLiteral("Root")))
                trailer_ = dict;
        } catch (const PdfException&) {
            // No usable trailer: look for the catalog below.
        }
    }
    // Parses the objects in order of first appearance until one is a dictionary with Type Catalog,
    // then makes a minimal trailer pointing at it. This must follow the complete scan: getObject
    // caches, so an object read earlier would remain even after a later definition replaced its
    // entry.
    if (!trailer_) {
        const std::vector<int64_t> numbers = order_;
        for (const int64_t number : numbers) {
            const PdfObjectPtr object = getObject(number);
            const PdfDict* dict = object->asDict();
            if (!dict)
                continue;
            const PdfObjectPtr type = dict->get(QStringLiteral("Type"));
            if (type && type->asName() && type->asName()->text() == u"Catalog") {
                trailer_ = pdfDict({{QStringLiteral("Root"), pdfRef(number, 0)}});
                break;
            }
        }
    }
    if (!trailer_)
        throw PdfFormatException(
            QStringLiteral("Unrecoverable PDF (no catalog found). Original error: ") +
            originalError);
}

// Accepts the normal reading only if Root resolves to a dictionary, since a chain can be read
// without error and still point to wrong places. Failures of either exception family become text
// for the recovery's own message. An exception thrown by the recovery itself reaches the caller.
std::unique_ptr<PdfObjectStore> buildObjectStore(const QByteArray& bytes) {
    auto store = std::make_unique<PdfObjectStore>(bytes);
    QString error;
    try {
        store->readXrefChain(store->readStartxref());
        if (store->resolve(store->trailer().get(QStringLiteral("Root")))->asDict())
            return store;
        error = PdfFormatException(QStringLiteral("Trailer has no /Root catalog")).toString();
    } catch (const PdfException& e) {
        error = e.toString();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // A second store is used because the first may hold entries, a trailer and cached objects from
    // the failed attempt, which would mix with the scan's results.
    auto fresh = std::make_unique<PdfObjectStore>(bytes);
    fresh->recoverXref(error);
    return fresh;
}

} // namespace kestrany
