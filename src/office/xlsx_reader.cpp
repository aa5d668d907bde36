/*
 * Turns the XML parts of an .xlsx package into a Workbook of typed cell texts. readWorkbook
 * unpacks the parts, follows relationships to the workbook part, and fills one WorkbookContext
 * with shared strings, styles and the date base before a sheet is read, because cells depend on
 * all three. readSheet gathers a <c> element into a RawCell, and cellValueOf turns that into a
 * value, sending plain numbers through numberValue and the serial-date helpers. Broken XML, a DTD,
 * a missing workbook or worksheet part or a bad reference ends the read with
 * OfficeFormatException, while absent relationships, strings or styles count as empty.
 */
#include "office/office_error.h"
#include "office/workbook.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrany {

namespace {

// Excel's grid limits, the last cell being XFD1048576. They bound the indexes taken from the file
// before readSheet sizes its vectors by them.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

using Parts = QHash<QString, QByteArray>; // normalized member name → content

// A reader over one part that refuses a DTD, so no entity (internal or
// external) is ever declared, let alone expanded.
class PartReader {
  public:
    PartReader(const QString& name, const QByteArray& content) : m_name(name), m_xml(content) {}

    // The next start element, or false at the end of the part.
    bool nextStart() {
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD)
                throw OfficeFormatException(m_name + QStringLiteral(": a DTD is not allowed"));
            if (token == QXmlStreamReader::StartElement)
                return true;
        }
        // atEnd() is also true after a parse error, so without this a part cut off in the middle
        // would pass for a complete one.
        check();
        return false;
    }

    // Character data up to the current element's end, nested elements included.
    QString elementText() {
        QString text;
        // Starts at 1 for the element the reader already stands on and ends at 0 on its end tag,
        // which is thereby consumed. `<t>a<b>c</b></t>` gives "ac".
        int depth = 1;
        while (depth > 0 && !m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement)
                --depth;
            else if (token == QXmlStreamReader::Characters)
                text += m_xml.text();
            else if (token == QXmlStreamReader::DTD)
                throw OfficeFormatException(m_name + QStringLiteral(": a DTD is not allowed"));
        }
        check();
        return text;
    }

    // Does nothing while the reader has no error. Needed after each token loop, because such a
    // loop ends the same way on an error as at the end of the part.
    void check() const {
        if (m_xml.hasError())
            throw OfficeFormatException(m_name + QStringLiteral(": ") + m_xml.errorString());
    }

    // The local name without its namespace prefix, so "x:row" and "row" match alike. The view
    // holds only until the next token is read.
    QStringView name() const { return m_xml.name(); }
    // Compares local names and ignores the namespace; the first match wins. An absent attribute
    // and an empty one both give an empty string, which is why hasAttribute exists.
    QString attribute(QStringView local) const {
        for (const auto& a : m_xml.attributes())
            if (a.name() == local)
                return a.value().toString();
        return {};
    }
    bool hasAttribute(QStringView local) const {
        for (const auto& a : m_xml.attributes())
            if (a.name() == local)
                return true;
        return false;
    }
    // Direct token access for loops that must also see end elements. nextStart's final check()
    // does not run there, so such a loop has to call check() itself.
    QXmlStreamReader& xml() { return m_xml; }

  private:
    // Used as the prefix of error messages, so a failure tells which part it came from.
    QString m_name;
    QXmlStreamReader m_xml;
};

// The name must already be normalized, as the keys are. The returned reference points into the
// hash and holds only while that stays unchanged.
const QByteArray& requirePart(const Parts& parts, const QString& name) {
    const auto it = parts.constFind(name);
    if (it == parts.constEnd())
        throw OfficeFormatException(name + QStringLiteral(" not found"));
    return it.value();
}

// Keeps the trailing slash, so a file name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a folder gives "".
QString folderOf(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target as a normalized part name, "." and ".." resolved.
QString resolveTarget(const QString& base, const QString& target) {
    // A leading slash counts from the package root, anything else from the folder of the part that
    // owns the relationship. From "xl/workbook.xml", "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml" and "../a.xml" becomes "a.xml".
    QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folderOf(base) + target;
    QStringList out;
    for (const QString& piece : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            // A ".." above the package root is dropped, so the result cannot climb out of the
            // package.
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(piece);
    }
    // The same normalization as for the keys of Parts; without it a lookup of the target could
    // miss its part.
    return normalizedMemberName(out.join(QLatin1Char('/')));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty name gives "_rels/.rels", the
// relationships of the package itself.
QString relsPartOf(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

struct Relationship {
    QString type;
    QString target; // resolved part name
};

// Relationships by Id, which is how the workbook's <sheet> elements name them. A part without a
// .rels part has none, and the caller then falls back on default names. Of a repeated Id the last
// one stays.
std::map<QString, Relationship> readRelationships(const Parts& parts, const QString& ofPart) {
    std::map<QString, Relationship> rels;
    const QString name = relsPartOf(ofPart);
    const auto it = parts.constFind(name);
    if (it == parts.constEnd())
        return rels;
    PartReader reader(name, it.value());
    while (reader.nextStart()) {
        if (reader.name() != QLatin1String("Relationship"))
            continue;
        // An external target is an address outside the package and must not be resolved as a part
        // name.
        if (reader.attribute(u"TargetMode") == QLatin1String("External"))
            continue;
        rels[reader.attribute(u"Id")] = {reader.attribute(u"Type"),
                                         resolveTarget(ofPart, reader.attribute(u"Target"))};
    }
    return rels;
}

// ---- number formats --------------------------------------------------------

enum class NumberKind { number, date, time, dateTime };

// Scans once for date and time letters, counting "m" as a date for the time being, and scans again
// once a time was found to decide the date without "m". "mm:ss" thus ends as time, "mmm yy" as
// date and "yyyy-mm-dd hh:mm" as dateTime.
NumberKind classifyFormatCode(const QString& code) {
    bool date = false;
    bool time = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i);
        // Quoted text is literal: in `0 "days"` the d, y and s must not turn a number into a date.
        if (inQuotes) {
            inQuotes = ch != QLatin1Char('"');
            continue;
        }
        if (ch == QLatin1Char('"')) {
            inQuotes = true;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            ++i; // the next character is literal or padding
        } else if (ch == QLatin1Char(';')) {
            break; // the first section decides
        } else if (ch == QLatin1Char('[')) {
            // Brackets hold colours, conditions, locales or elapsed time. Only the last, such as
            // [h] or [mm], says anything about the kind; the rest is skipped whole, or the "d" of
            // [Red] would read as a day. An unclosed bracket ends the scan with what was found so
            // far.
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            static const QRegularExpression elapsed(QStringLiteral("^(h+|m+|s+)$"));
            if (elapsed.match(inner).hasMatch())
                time = true;
            i = end;
        } else {
            const QChar lower = ch.toLower();
            if (lower == QLatin1Char('y') || lower == QLatin1Char('d') || lower == QLatin1Char('m'))
                date = true;
            if (lower == QLatin1Char('h') || lower == QLatin1Char('s'))
                time = true;
            // The "m" letters of "am/pm" still reach the date test on later turns. As time is set
            // here, the second scan drops them again.
            if (lower == QLatin1Char('a') && (code.mid(i, 5).toLower() == QLatin1String("am/pm") ||
                                              code.mid(i, 3).toLower() == QLatin1String("a/p")))
                time = true;
        }
    }
    // An "m" beside hours or seconds is minutes: only y and d make a date then.
    if (time) {
        // This scan has to skip the same quotes, escapes, brackets and later sections as the
        // first, or a literal "d" would bring the date back.
        bool dayOrYear = false;
        bool quoted = false;
        for (qsizetype i = 0; i < code.size(); ++i) {
            const QChar ch = code.at(i);
            if (ch == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted &&
                     (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')))
                ++i;
            else if (!quoted && ch == QLatin1Char('[')) {
                const qsizetype end = code.indexOf(QLatin1Char(']'), i);
                i = end < 0 ? code.size() : end;
            } else if (!quoted && ch == QLatin1Char(';'))
                break;
            else if (!quoted &&
                     (ch.toLower() == QLatin1Char('y') || ch.toLower() == QLatin1Char('d')))
                dayOrYear = true;
        }
        date = dayOrYear;
    }
    if (date && time)
        return NumberKind::dateTime;
    if (date)
        return NumberKind::date;
    if (time)
        return NumberKind::time;
    return NumberKind::number;
}

// For ids the styles part gives no format code for: 14 is a date, 20 a time, 22 both. An id
// outside these ranges, 0 included, counts as a plain number.
NumberKind classifyBuiltInFormat(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberKind::time;
    if (id == 22)
        return NumberKind::dateTime;
    return NumberKind::number;
}

struct Styles {
    // The position in the vector is the index cells refer to, so plain number formats need their
    // entry too.
    std::vector<NumberKind> cellFormats; // by the cell's s index
};

// Relies on the number formats standing before cellXfs, as the schema orders them, since an <xf>
// is classified as soon as it is met. A code given in the file goes before the built-in meaning of
// its id.
Styles readStyles(const QString& name, const QByteArray& content) {
    Styles styles;
    QHash<int, QString> codes;
    PartReader reader(name, content);
    // <xf> elements also occur under cellStyleXfs. Counting those would shift the index of every
    // cell format.
    bool inCellXfs = false;
    while (!reader.xml().atEnd()) {
        const auto token = reader.xml().readNext();
        if (token == QXmlStreamReader::DTD)
            throw OfficeFormatException(name + QStringLiteral(": a DTD is not allowed"));
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("numFmt")) {
            codes.insert(reader.attribute(u"numFmtId").toInt(), reader.attribute(u"formatCode"));
        } else if (reader.name() == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && reader.name() == QLatin1String("xf")) {
            const int id = reader.attribute(u"numFmtId").toInt();
            const auto code = codes.constFind(id);
            styles.cellFormats.push_back(code != codes.constEnd() ? classifyFormatCode(*code)
                                                                  : classifyBuiltInFormat(id));
        }
    }
    reader.check();
    return styles;
}

// ---- strings ---------------------------------------------------------------

// The text of an <si> or <is> element: its <t> texts joined, phonetic runs
// (<rPh>) left out. The reader stands on the element's start.
QString stringItemText(PartReader& reader) {
    QString text;
    int depth = 1;
    // Counts open <rPh> elements. A <t> inside one is a reading aid for the text beside it, and
    // joining it would repeat the word in another script.
    int phonetic = 0;
    auto& xml = reader.xml();
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                text += reader.elementText();
                // elementText() has consumed the </t>, so its end never reaches the branch below
                // and the level added above is taken back here.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        } else if (token == QXmlStreamReader::DTD) {
            throw OfficeFormatException(QStringLiteral("a DTD is not allowed"));
        }
    }
    reader.check();
    return text;
}

// Cells of type "s" store a position in this vector, so an <si> without text must still add its
// empty string, or later indexes would point to the wrong entry.
std::vector<QString> readSharedStrings(const QString& name, const QByteArray& content) {
    std::vector<QString> strings;
    PartReader reader(name, content);
    while (reader.nextStart())
        if (reader.name() == QLatin1String("si"))
            strings.push_back(stringItemText(reader));
    return strings;
}

// ---- values ----------------------------------------------------------------

// How far, in microseconds, the moment a serial's text stands for may lie from
// the double it reads as: the double's own last-digit noise (a serial near
// 45,000 carries about 0.6 µs) or half a unit of the text's last digit,
// whichever is larger. LibreOffice writes 15 significant digits, so
// "45351.5730208333" (13:45:09) is only known to ±4.3 µs; Excel writes 17.
// Capped well below a millisecond: a text with few digits stands for its
// value as written.
double serialToleranceMicroseconds(const QString& raw) {
    constexpr double kNoise = 2.0;
    constexpr double kCap = 50.0;
    const qsizetype e = raw.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    const QString mantissa = e < 0 ? raw : raw.left(e);
    const int exponent = e < 0 ? 0 : raw.mid(e + 1).toInt();
    const qsizetype point = mantissa.indexOf(QLatin1Char('.'));
    // An exponent moves the point: "4.53515730208333E4" has 14 fraction digits, but its last digit
    // counts 1e-10 days. Half of that is about 4.3 µs, the same as for "45351.5730208333".
    const qsizetype fractionDigits = point < 0 ? 0 : mantissa.size() - point - 1;
    const double halfUnitDays = 0.5 * std::pow(10.0, -double(fractionDigits - exponent));
    // With 12 fraction digits half a unit is 0.04 µs and is raised to 2; with one, as in
    // "45351.5", it would be over an hour and is cut to 50.
    return std::clamp(halfUnitDays * 86400e6, kNoise, kCap);
}

// Rounds toward minus infinity where "/" rounds toward zero: floorDiv(-1, 1000) is -1. The
// remainder a - floorDiv(a, b) * b is then never negative for a positive b, as the microsecond
// digits of moments before the epoch need.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Microseconds from a serial day count, rounded to the whole millisecond when
// one lies within the tolerance, so the noise of the written digits never
// shows as a moment a hair before the one the cell holds.
qint64 serialToMicroseconds(double serial, double toleranceUs) {
    // Whole days are scaled as integers and stay exact; only the fraction goes through floating
    // point. floor keeps that fraction at 0 or above for negative serials too: -1.25 is day -2
    // plus 0.75.
    const double days = std::floor(serial);
    qint64 us = qint64(days) * 86400000000LL + std::llround((serial - days) * 86400000000.0);
    // The nearest whole millisecond. "45351.5730208333" comes out about 3 µs short of 13:45:09,
    // within its tolerance of 4.3, and so becomes exactly 13:45:09.000.
    const qint64 ms = floorDiv(us + 500, 1000) * 1000;
    if (double(std::llabs(us - ms)) <= toleranceUs)
        us = ms;
    return us;
}

// How a workbook counts its days.
enum class DateBase {
    // Excel's 1900 system: serial 1 is 1 January 1900, and a 29 February 1900
    // that never was is counted, so serials before it are one day later than
    // the plain count from 30 December 1899. No serial lies below 0.
    legacy1900,
    // The plain count from 30 December 1899, before it too ("dateCompatibility"
    // off, as LibreOffice writes it): serial 2 is 1 January 1900, -18109 is
    // 1 June 1850.
    plain1899,
    // The 1904 system: serial 0 is 1 January 1904.
    from1904,
};

// The earliest serial of the plain count the reader takes as a moment:
// 1 January of the year 1.
constexpr double kEarliestPlainSerial = -693593.0;

// Gives the moment to the millisecond, or nullopt for a serial without a date in this base;
// numberValue then shows the cell as a number.
std::optional<QDateTime> serialToDateTime(double serial, DateBase base, double toleranceUs) {
    const double lowest = base == DateBase::plain1899 ? kEarliestPlainSerial : 0.0;
    // Written as !(serial >= lowest) so that a NaN, which fails any comparison, is turned away as
    // well.
    if (!(serial >= lowest) || serial > 2958466.0)
        return std::nullopt;
    QDate epoch = base == DateBase::from1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // Counting from 31 December makes serial 1 the 1st of January 1900 and serial 59 the 28th of
    // February. Serial 60, the day that never was, counts from the 30th and lands on 28 February
    // too; 61 is 1 March.
    if (base == DateBase::legacy1900 && serial < 60)
        epoch = QDate(1899, 12, 31);
    const qint64 us = serialToMicroseconds(serial, toleranceUs);
    QDateTime dt(epoch, QTime(0, 0), QTimeZone::utc());
    dt = dt.addMSecs(floorDiv(us, 1000));
    // The range test alone is not enough: serial 2958466 already falls in the year 10000, and the
    // 1904 epoch gets there with smaller serials.
    if (!dt.isValid() || dt.date().year() < 1 || dt.date().year() > 9999)
        return std::nullopt;
    return dt;
}

// microseconds is the part below the millisecond, 0 to 999, written as three more digits: 45 after
// .123 gives ".123045Z". With 0 the text keeps three fraction digits.
QString isoUtcText(const QDateTime& dt, int microseconds) {
    QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds != 0)
        text += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

// Pads but never cuts: 5 gives "05" and 125 stays "125".
QString twoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Rounded to the whole second, with hours running past 24 as in elapsed time: 1.5 gives
// "36:00:00". Expects a serial of 0 or more, which numberValue tests first.
QString timeText(double serial) {
    const qint64 seconds = std::llround(serial * 86400.0);
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

// Tries the kind the format asks for, then integer, then decimal, and keeps the raw text if it is
// no number. In the 1900 system a date-styled "-5" has no date and so comes back as the integer
// -5.
CellValue numberValue(const QString& raw, NumberKind kind, DateBase base) {
    bool ok = false;
    const double number = raw.toDouble(&ok);
    if (ok && kind == NumberKind::time && std::isfinite(number) && number >= 0)
        return {CellValueKind::time, timeText(number)};
    if (ok && (kind == NumberKind::date || kind == NumberKind::dateTime) && std::isfinite(number)) {
        const double tolerance = serialToleranceMicroseconds(raw);
        if (const auto dt = serialToDateTime(number, base, tolerance)) {
            if (kind == NumberKind::date) {
                // A date format does not show the time of day, so it is cut off: 45351.573 becomes
                // 2024-02-29T00:00:00.000Z.
                const QDateTime midnight(dt->date(), QTime(0, 0), QTimeZone::utc());
                return {CellValueKind::date, isoUtcText(midnight, 0)};
            }
            // dt holds whole milliseconds only, so the rest is worked out again from the serial.
            // It must use the same tolerance, or the added digits would belong to a differently
            // rounded moment.
            const qint64 us = serialToMicroseconds(number, tolerance);
            return {CellValueKind::dateTime, isoUtcText(*dt, int(us - floorDiv(us, 1000) * 1000))};
        }
    }
    // Whole numbers are read from the text and not from the double, which would lose digits above
    // 2^53. One too long for 64 bits goes on to the decimal form, and "5.0" does not match here
    // and stays a decimal.
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    if (whole.match(raw).hasMatch()) {
        bool fits = false;
        const qlonglong value = raw.toLongLong(&fits);
        if (fits)
            return {CellValueKind::integer, QString::number(value)};
    }
    if (ok && std::isfinite(number))
        return {CellValueKind::decimal, decimalText(number)};
    return {CellValueKind::text, raw};
}

// A "T" marks a date with a time; otherwise the text is tried as a date and then as a time of day.
// nullopt means none fits, and the caller keeps the text.
std::optional<CellValue> isoDateValue(const QString& raw) {
    if (raw.contains(QLatin1Char('T'))) {
        QDateTime dt = QDateTime::fromString(raw, Qt::ISODateWithMs);
        if (!dt.isValid())
            return std::nullopt;
        // A text without an offset is parsed as local time. Its clock reading is kept and
        // relabelled as UTC; converting it would make the result depend on the machine's time
        // zone. "13:45:09" stays so, while "13:45:09+02:00" becomes 11:45:09.
        if (dt.timeSpec() == Qt::LocalTime)
            dt = QDateTime(dt.date(), dt.time(), QTimeZone::utc());
        dt = dt.toUTC();
        return CellValue{CellValueKind::dateTime, isoUtcText(dt, 0)};
    }
    if (const QDate d = QDate::fromString(raw, Qt::ISODate); d.isValid())
        return CellValue{CellValueKind::date,
                         isoUtcText(QDateTime(d, QTime(0, 0), QTimeZone::utc()), 0)};
    if (const QTime t = QTime::fromString(raw, Qt::ISODateWithMs); t.isValid())
        return CellValue{CellValueKind::time, t.toString(QStringLiteral("HH:mm:ss"))};
    return std::nullopt;
}

// ---- cell references and shared formulas -----------------------------------

struct Position {
    int row = -1;
    int col = -1;
};

// "B12" → row 11, col 1; invalid parts give -1.
Position parseCellRef(QStringView ref) {
    // Letters count in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, so column 27 from 0. Stopping
    // at the grid limit also keeps long input from overflowing. -1 and -2 both mean no position,
    // and callers test for a negative row.
    Position p;
    qsizetype i = 0;
    long long col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > kMaxColumns)
            return {-2, -2};
        ++i;
    }
    long long row = 0;
    const qsizetype digitsFrom = i;
    while (i < ref.size() && ref[i].isDigit()) {
        row = row * 10 + ref[i].digitValue();
        if (row > kMaxRows)
            return {-2, -2};
        ++i;
    }
    // The whole text must be letters followed by digits: "A", "12", "A0" and "$A$1" are all
    // refused.
    if (i != ref.size() || i == 0 || (digitsFrom == i) || row == 0 || col == 0)
        return {-1, -1};
    p.row = int(row - 1);
    p.col = int(col - 1);
    return p;
}

// The inverse of the letters in parseCellRef. This base 26 has no zero digit, hence the n - 1:
// column 27 gives n = 28, so "B", then n = 1, so "A", together "AB".
QString columnLetters(int col) {
    QString letters;
    for (int n = col + 1; n >= 1; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// The master formula of a shared group moved by (dr, dc): relative cell
// references shift, "$" parts, string literals and quoted sheet names stay,
// function names are no references. Whole-column and whole-row ranges (A:A,
// 1:1) are left as they are.
QString shiftFormula(const QString& formula, int dr, int dc) {
    // The lookbehind keeps a match from starting inside a name or number. The lookahead rejects
    // functions such as LOG10( and sheet names such as Q1!; its digits also stop the pattern from
    // settling for the shorter "LOG1".
    static const QRegularExpression ref(QStringLiteral(
        "(?<![A-Za-z0-9_.])(\\$?)([A-Za-z]{1,3})(\\$?)([0-9]{1,7})(?![A-Za-z0-9_(!])"));
    QString out;
    qsizetype done = 0;
    QChar quote; // the quote character of the literal the scan is in, or null
    qsizetype scan = 0;
    auto matches = ref.globalMatch(formula);
    while (matches.hasNext()) {
        const auto m = matches.next();
        // The quote state is carried from match to match, so the text is scanned once. A doubled
        // quote inside a literal closes and reopens it, which leaves the state right.
        for (; scan < m.capturedStart(); ++scan) {
            const QChar ch = formula.at(scan);
            if (quote.isNull() && (ch == QLatin1Char('"') || ch == QLatin1Char('\'')))
                quote = ch;
            else if (ch == quote)
                quote = QChar();
        }
        // A skipped match needs no copying: done stays where it is, so the text goes out unchanged
        // with the next piece or the tail.
        if (!quote.isNull())
            continue;
        const Position p = parseCellRef(QString(m.captured(2) + m.captured(4)));
        // Looks like a reference but lies outside the grid, as XFE1 does, so it is taken for a
        // name and left alone.
        if (p.row < 0)
            continue;
        // A "$" pins its own part only. Moved by one row and two columns, "A1+$B$2" becomes
        // "C2+$B$2".
        const int col = m.captured(1).isEmpty() ? p.col + dc : p.col;
        const int row = m.captured(3).isEmpty() ? p.row + dr : p.row;
        if (col < 0 || row < 0 || col >= kMaxColumns || row >= kMaxRows)
            continue;
        out += formula.mid(done, m.capturedStart() - done);
        out += m.captured(1) + columnLetters(col) + m.captured(3) + QString::number(row + 1);
        done = m.capturedEnd();
    }
    return out + formula.mid(done);
}

struct SharedFormula {
    // The cell the text was written for; a member's shift is its own position minus this one.
    Position origin;
    QString text;
};

// ---- sheets ----------------------------------------------------------------

struct WorkbookContext {
    std::vector<QString> sharedStrings;
    Styles styles;
    // Stays as it is when the workbook part sets neither date attribute.
    DateBase dateBase = DateBase::legacy1900;
};

// One <c> element as written. It is collected first and interpreted afterwards, because the
// meaning of <v> depends on the type, the style and the presence of <f>.
struct RawCell {
    QString type;
    int style = 0;
    // nullopt means there was no <v> at all, which differs from an empty one.
    std::optional<QString> value;
    std::optional<QString> inlineText;
    bool hasFormula = false;
    QString formula;
    QString sharedIndex;
    bool sharedMaster = false;
};

// The order of the tests decides what a formula cell shows. With t="b" it is the stored boolean,
// with "str" or "e" the stored result, and with a number the formula itself: `<f>A1+1</f><v>3</v>`
// without a type gives "A1+1". nullopt stands for a cell without a value.
std::optional<CellValue> cellValueOf(const RawCell& c, const WorkbookContext& ctx,
                                     const QString& part) {
    const QString& t = c.type;
    if (t == QLatin1String("inlineStr"))
        return c.inlineText ? std::optional(CellValue{CellValueKind::text, *c.inlineText})
                            : std::nullopt;
    if (t == QLatin1String("s")) {
        if (!c.value)
            return std::nullopt;
        bool ok = false;
        const qlonglong index = c.value->trimmed().toLongLong(&ok);
        // An index outside the table ends the read, since a blank cell would hide that its text is
        // lost.
        if (!ok || index < 0 || index >= qlonglong(ctx.sharedStrings.size()))
            throw OfficeFormatException(part + QStringLiteral(": shared string ") + *c.value +
                                        QStringLiteral(" does not exist"));
        return CellValue{CellValueKind::text, ctx.sharedStrings[size_t(index)]};
    }
    if (t == QLatin1String("b")) {
        if (!c.value)
            return std::nullopt;
        const QString v = c.value->trimmed();
        const bool truth = v == QLatin1String("1") || v == QLatin1String("true");
        return CellValue{CellValueKind::boolean,
                         truth ? QStringLiteral("true") : QStringLiteral("false")};
    }
    if (t == QLatin1String("e") || t == QLatin1String("str")) {
        if (c.value)
            return CellValue{CellValueKind::formula, *c.value};
        if (c.hasFormula)
            return CellValue{CellValueKind::formula, c.formula};
        return std::nullopt;
    }
    if (c.hasFormula)
        return CellValue{CellValueKind::formula, c.formula};
    // A cell that carries only a style, such as `<c r="B2" s="3"/>`, ends here: it takes a place
    // in the row but has no value.
    if (!c.value)
        return std::nullopt;
    if (t == QLatin1String("d")) {
        if (auto v = isoDateValue(c.value->trimmed()))
            return v;
        return CellValue{CellValueKind::text, *c.value};
    }
    // A style index outside the table, or a workbook without styles, means a plain number, so its
    // dates show as serials.
    const NumberKind kind = c.style >= 0 && size_t(c.style) < ctx.styles.cellFormats.size()
                                ? ctx.styles.cellFormats[size_t(c.style)]
                                : NumberKind::number;
    return numberValue(c.value->trimmed(), kind, ctx.dateBase);
}

// Builds a grid addressed by row and column, with rows as long as their last cell. Positions come
// from the "r" attributes, or are counted on from the previous row or cell where these are left
// out.
Sheet readSheet(const QString& sheetName, const QString& part, const QByteArray& content,
                const WorkbookContext& ctx) {
    Sheet sheet;
    sheet.name = sheetName;
    // Formula groups by their "si" index, which is unique within one sheet only, so the map is not
    // shared between sheets.
    std::map<QString, SharedFormula> shared;
    PartReader reader(part, content);
    int nextRow = 0;
    int currentRow = -1;
    int nextCol = 0;
    while (reader.nextStart()) {
        if (reader.name() == QLatin1String("row")) {
            const QString r = reader.attribute(u"r");
            if (r.isEmpty()) {
                currentRow = nextRow;
            } else {
                bool ok = false;
                const int n = r.toInt(&ok);
                if (!ok || n < 1 || n > kMaxRows)
                    throw OfficeFormatException(part + QStringLiteral(": bad row number ") + r);
                currentRow = n - 1;
            }
            nextRow = currentRow + 1;
            nextCol = 0;
            continue;
        }
        if (reader.name() != QLatin1String("c"))
            continue;
        Position pos{currentRow < 0 ? 0 : currentRow, nextCol};
        const QString ref = reader.attribute(u"r");
        if (!ref.isEmpty()) {
            // The cell's own reference wins over the row and column counted so far, and cells
            // without one continue after it.
            pos = parseCellRef(ref);
            if (pos.row < 0)
                throw OfficeFormatException(part + QStringLiteral(": bad cell reference ") + ref);
        }
        nextCol = pos.col + 1;
        if (currentRow < 0)
            nextRow = pos.row + 1;

        RawCell cell;
        cell.type = reader.attribute(u"t");
        // Style 0 is the first entry of cellXfs and not "no style", so it may still carry a date
        // format.
        cell.style = reader.hasAttribute(u"s") ? reader.attribute(u"s").toInt() : 0;
        auto& xml = reader.xml();
        // Reads up to the cell's own end tag, which nextStart would pass over. elementText and
        // stringItemText consume the ends of <v>, <is> and <f> themselves.
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c"))
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("v")) {
                cell.value = reader.elementText();
            } else if (xml.name() == QLatin1String("is")) {
                cell.inlineText = stringItemText(reader);
            } else if (xml.name() == QLatin1String("f")) {
                cell.hasFormula = true;
                // The attributes must be read before elementText() moves the reader on, after
                // which they are gone.
                const bool isShared = reader.attribute(u"t") == QLatin1String("shared");
                cell.sharedIndex = isShared ? reader.attribute(u"si") : QString();
                cell.formula = reader.elementText();
                if (isShared && !cell.formula.isEmpty())
                    shared[cell.sharedIndex] = {pos, cell.formula};
                else if (isShared) {
                    // A member of a shared group carries no text: it is the
                    // group's formula moved to this cell.
                    const auto master = shared.find(cell.sharedIndex);
                    if (master != shared.end())
                        cell.formula =
                            shiftFormula(master->second.text, pos.row - master->second.origin.row,
                                         pos.col - master->second.origin.col);
                }
            }
        }
        // The loop above also ends on a parse error; checking here keeps a half-read cell out of
        // the sheet.
        reader.check();

        // Grows only, so cells may come in any order and skipped rows stay empty. The reference to
        // the row is taken after this, since resizing can move the rows.
        if (size_t(pos.row) >= sheet.rows.size())
            sheet.rows.resize(size_t(pos.row) + 1);
        SheetRow& row = sheet.rows[size_t(pos.row)];
        if (size_t(pos.col) >= row.size())
            row.resize(size_t(pos.col) + 1);
        // If a position occurs twice, the later cell replaces the earlier.
        row[size_t(pos.col)] = Cell{cellValueOf(cell, ctx, part)};
        sheet.columnCount = std::max(sheet.columnCount, pos.col + 1);
    }
    // Rows count up to the last one holding a <c>; trailing <row> elements without cells add
    // nothing.
    sheet.rowCount = int(sheet.rows.size());
    return sheet;
}

// Matched as an ending, because the transitional and strict forms of the format use different URIs
// in front of it.
const QString kRelationshipTypeSuffixOffice = QStringLiteral("/officeDocument");

} // namespace

// Exact, case-sensitive match, nullptr if there is none. The pointer goes into sheets and holds
// only until that vector changes.
const Sheet* Workbook::sheet(const QString& name) const {
    for (const Sheet& s : sheets)
        if (s.name == name)
            return &s;
    return nullptr;
}

// A finite result always carries a point or an exponent, so a decimal never looks like an integer
// cell: 5 gives "5.0".
QString decimalText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // -0.0 == 0 is true, so the sign has to be asked for separately. Zero is settled here, before
    // the digit handling.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // Shortest digits and exponent from the scientific form "d.ddde±x".
    const QString sci = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    QString mantissa = sci.left(e);
    const int exponent = sci.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith(QLatin1Char('-'));
    if (negative)
        mantissa.remove(0, 1);
    // The bare digits without sign and point; the exponent then says where the point goes.
    const QString digits = QString(mantissa).remove(QLatin1Char('.'));
    QString text;
    // Very large and very small values keep the scientific form: 1e21 gives "1e+21" and 1e-7 gives
    // "1e-7", while 0.000001 is still written out.
    if (exponent >= 21 || exponent < -6) {
        text = digits.left(1);
        if (digits.size() > 1)
            text += QLatin1Char('.') + digits.mid(1);
        text += QLatin1Char('e') + QString(exponent >= 0 ? QStringLiteral("+") : QString()) +
                QString::number(exponent);
    } else if (exponent < 0) {
        // 0.00025 has digits "25" and exponent -4, so three zeros follow the point.
        text = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        // 1500 has digits "15" and exponent 3: two zeros fill up to the point, giving "1500.0".
        text =
            digits + QString(exponent + 1 - digits.size(), QLatin1Char('0')) + QStringLiteral(".0");
    } else {
        // 12.34 has digits "1234" and exponent 1, so the point falls after two digits.
        text = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    }
    return negative ? QLatin1Char('-') + text : text;
}

Workbook readWorkbook(const QString& path, const ZipLimits& limits) {
    Parts parts;
    // Only XML and relationship members are asked for; images and other media play no part in cell
    // values.
    for (ZipMember& member : readZipMembers(
             path,
             [](const QString& name) {
                 return name.endsWith(QLatin1String(".xml")) ||
                        name.endsWith(QLatin1String(".rels"));
             },
             limits)) {
        const QString key = normalizedMemberName(member.name);
        // If two members share a normalized name, the first in the archive's order is kept.
        if (!parts.contains(key))
            parts.insert(key, std::move(member.content));
    }

    QString workbookPart = QStringLiteral("xl/workbook.xml");
    // The empty name stands for the package itself, whose relationships say where the workbook
    // part lies. The usual path above serves when they do not.
    for (const auto& [id, rel] : readRelationships(parts, QString()))
        if (rel.type.endsWith(kRelationshipTypeSuffixOffice))
            workbookPart = rel.target;
    const auto rels = readRelationships(parts, workbookPart);

    WorkbookContext ctx;
    // Names beside the workbook part, used unless a relationship gives another.
    QString stringsPart = folderOf(workbookPart) + QStringLiteral("sharedstrings.xml");
    QString stylesPart = folderOf(workbookPart) + QStringLiteral("styles.xml");
    for (const auto& [id, rel] : rels) {
        if (rel.type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = rel.target;
        else if (rel.type.endsWith(QLatin1String("/styles")))
            stylesPart = rel.target;
    }
    // Both parts are optional: a workbook may hold no shared text. A cell that then still refers
    // to a string fails in cellValueOf.
    if (const auto it = parts.constFind(stringsPart); it != parts.constEnd())
        ctx.sharedStrings = readSharedStrings(stringsPart, it.value());
    if (const auto it = parts.constFind(stylesPart); it != parts.constEnd())
        ctx.styles = readStyles(stylesPart, it.value());

    struct SheetRef {
        QString name;
        QString part;
    };
    // Sheets are listed first and read after the loop, when the date base from the same part is
    // settled.
    std::vector<SheetRef> refs;
    {
        PartReader reader(workbookPart, requirePart(parts, workbookPart));
        while (reader.nextStart()) {
            if (reader.name() == QLatin1String("workbookPr")) {
                const auto isOn = [&](QStringView name) {
                    const QString v = reader.attribute(name);
                    return v == QLatin1String("1") || v == QLatin1String("true");
                };
                // Not the opposite of isOn: an absent attribute is neither on nor off and leaves
                // the default in force.
                const auto isOff = [&](QStringView name) {
                    const QString v = reader.attribute(name);
                    return v == QLatin1String("0") || v == QLatin1String("false");
                };
                if (isOn(u"date1904"))
                    ctx.dateBase = DateBase::from1904;
                else if (isOff(u"dateCompatibility"))
                    ctx.dateBase = DateBase::plain1899;
            } else if (reader.name() == QLatin1String("sheet")) {
                QString rid;
                // The relationship id is the namespaced "r:id". attribute() ignores namespaces and
                // could return a plain "id" instead.
                for (const auto& a : reader.xml().attributes())
                    if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                        rid = a.value().toString();
                const auto rel = rels.find(rid);
                // Chart sheets and dialog sheets hold no cells.
                if (rel == rels.end() || !rel->second.type.endsWith(QLatin1String("/worksheet")))
                    continue;
                refs.push_back({reader.attribute(u"name"), rel->second.target});
            }
        }
    }

    Workbook workbook;
    for (const SheetRef& ref : refs) {
        // Sheets are looked up by name, so a second one of the same name could never be found. The
        // first is kept and the other part is not read.
        if (workbook.sheet(ref.name))
            continue;
        workbook.sheets.push_back(readSheet(ref.name, ref.part, requirePart(parts, ref.part), ctx));
    }
    return workbook;
}

} // namespace kestrany
