#pragma once

// CMaps: the /ToUnicode map of any font (codes to text) and the /Encoding
// CMap of a composite font (bytes to codes, codes to CIDs). One token-level
// parse reads both; usecmap is not followed (a CMap that only includes
// another one gives empty tables), so no CMap can lead the parse elsewhere.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kestrany {

// Codes are the big-endian values of 1 to 4 bytes; entries with longer
// strings are skipped.
using CMapCode = uint32_t;

struct CodespaceRange {
    int byteCount = 1; // the length of the low string
    CMapCode low = 0;
    CMapCode high = 0;
    friend bool operator==(const CodespaceRange&, const CodespaceRange&) = default;
};

struct CidRange {
    CMapCode low = 0;
    CMapCode high = 0;
    int firstCid = 0;
    friend bool operator==(const CidRange&, const CidRange&) = default;
};

// A bfrange: either an incrementing start text (its UTF-16 units, the last
// one counting up with the code) or one text per code from low upward.
struct BfRange {
    CMapCode low = 0;
    CMapCode high = 0;
    bool isArray = false;
    QString startUnits; // !isArray
    QStringList texts;  // isArray
};

// What one parse collects, every list in file order.
struct CMapData {
    std::vector<CodespaceRange> codespaceRanges;
    std::vector<CidRange> cidRanges;
    QHash<CMapCode, int> cidChars;
    QHash<CMapCode, QString> bfChars;
    std::vector<BfRange> bfRanges;
};

CMapData parseCMapData(const QByteArray& bytes);

// Big-endian UTF-16 units; an odd last byte is one more unit of its own value.
QString decodeUtf16Be(const QByteArray& bytes);

class ToUnicodeCMap {
  public:
    static ToUnicodeCMap parse(const QByteArray& bytes);

    // The bfchar map, then the first bfrange holding the code; empty when none.
    QString lookup(CMapCode code) const;

    QHash<CMapCode, QString> bfChars;
    std::vector<BfRange> bfRanges;
};

// One code of a shown string.
struct CMapCodeUnit {
    int byteCount = 1;
    CMapCode code = 0;
    friend bool operator==(const CMapCodeUnit&, const CMapCodeUnit&) = default;
};

class CidCMap {
  public:
    // Identity-H and Identity-V alike (vertical writing is not distinguished).
    static CidCMap identityCMap();
    static CidCMap parse(const QByteArray& bytes);

    // The identity CMap cuts 2-byte codes, a CMap without codespace ranges
    // 1-byte codes; otherwise the shortest byte count whose code lies in a
    // range of that count, else the shortest byte count anyway.
    std::vector<CMapCodeUnit> splitCodes(const QByteArray& bytes) const;
    // The cidchar map, then the first cidrange holding the code, then the
    // code itself for the identity CMap and 0 otherwise.
    int cidForCode(CMapCode code) const;

    bool identity = false;
    std::vector<CodespaceRange> codespaceRanges;
    std::vector<CidRange> cidRanges;
    QHash<CMapCode, int> cidChars;
};

} // namespace kestrany
