#pragma once

// Runs the content streams of one page, and of the form XObjects it draws,
// into a PdfPageContent. Only what text extraction and painting need is
// tracked: the transformation, colours and alpha, the line width, the text
// state and clipping. Operators never fail on bad operands; anything else that
// throws (a broken object, an unsupported filter) aborts the page with a
// PdfException, which the caller handles per page.
//
//   ContentRun run;                                  // one per document and thread
//   for (int i = 0; i < int(doc.pages.size()); ++i) {
//       ContentInterpreter interpreter(doc.store, run);
//       PdfPageContent content = interpreter.interpretPage(doc.pages[i], i);
//   }

#include "pdf/content/pdf_display_list.h"
#include "pdf/fonts/font_cache.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_lexer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kestrany {

// What the interpreters of one extraction or one rendering share: the fonts
// loaded by reference, and in outline mode the glyph outlines per font.
struct ContentRun {
    bool outlineMode = false; // collect glyph outlines for painting
    PdfFontCache fonts;
    std::vector<FontOutlineCache> outlineCaches;
    QHash<const PdfFont*, int> outlineCacheIndex;
    // Fonts whose outline cache was made stay alive, so no address is reused.
    std::vector<PdfFontPtr> keptFonts;
};

PdfMatrix multiply(const PdfMatrix& m, const PdfMatrix& n); // m first, then n
PdfMatrix translation(double tx, double ty);

struct GraphicsState {
    PdfMatrix ctm;
    PdfFontPtr font;
    QString fontResourceName;
    double fontSize = 0;
    double charSpacing = 0;
    double wordSpacing = 0;
    double horizontalScaling = 1; // a factor: Tz / 100
    double leading = 0;
    double rise = 0;
    int renderMode = 0;
    double lineWidth = 1;
    PdfDeviceColor fillColor;
    PdfDeviceColor strokeColor;
    double fillAlpha = 1;
    double strokeAlpha = 1;
};

// An operand of a content-stream operator.
struct PdfOperand;
using PdfOperandArray = std::vector<PdfOperand>;
using PdfOperandDict = std::vector<std::pair<QString, PdfOperand>>;
struct PdfOperandName {
    QString text; // without the slash
    friend bool operator==(const PdfOperandName&, const PdfOperandName&) = default;
};
struct PdfOperand {
    std::variant<std::monostate, bool, double, PdfOperandName, QByteArray,
                 std::shared_ptr<const PdfOperandArray>, std::shared_ptr<const PdfOperandDict>>
        value;
    bool isNumber() const { return std::holds_alternative<double>(value); }
    const double* number() const { return std::get_if<double>(&value); }
    const PdfOperandName* name() const { return std::get_if<PdfOperandName>(&value); }
    const QByteArray* string() const { return std::get_if<QByteArray>(&value); }
    const PdfOperandArray* array() const;
    const PdfOperandDict* dict() const;
    const PdfOperand* find(const QString& key) const; // in a dictionary operand
};
using PdfOperands = std::vector<PdfOperand>;

// Operand i as a double; 0 when there is none or it is not a number.
double numberOperand(const PdfOperands& operands, qsizetype i);

// Forms nested deeper than this (the page is 0) draw nothing.
inline constexpr int kMaxContentFormDepth = 12;

class ContentInterpreter {
  public:
    ContentInterpreter(std::shared_ptr<PdfObjectStore> store, ContentRun& run, int formDepth = 0);

    PdfPageContent interpretPage(const PdfPage& page, int pageIndex);

    // The inner steps, public for the tests and for a form's child interpreter.
    void runContentStream(const QByteArray& bytes, std::shared_ptr<const PdfDict> resources);
    void executeOperator(const QString& op, const PdfOperands& operands);

    GraphicsState& state() { return state_; }
    const PdfMatrix& textMatrix() const { return textMatrix_; }
    const std::vector<PdfDisplayItem>& items() const { return items_; }
    int openClips() const { return clipCount_; }

  private:
    void doXObject(const QString& name);
    void runForm(const PdfStream& form);
    void drawImageXObject(const PdfStream& image);
    void readInlineImage(PdfLexer& lexer);
    void paintPath(bool evenOdd, bool fill, bool stroke);
    void openSubpath();
    void addPoint(PathSegment::Kind kind, double x, double y);
    void closeSubpath();
    void setFillFromOperands(const PdfOperands& operands, bool stroke);
    // Text showing.
    void setFont(const PdfOperands& operands);
    void moveTextPosition(double tx, double ty);
    void showStrings(const std::vector<QByteArray>& strings);
    void showTextArray(const PdfOperandArray& elements);
    void showString(const QByteArray& bytes, std::vector<ShownGlyph>& glyphs);
    void emitTextRun(std::vector<ShownGlyph> glyphs);
    int outlineCacheIndex(const PdfFontPtr& font);
    FontOutlineCache* outlineCacheFor(const PdfFontPtr& font);

    std::shared_ptr<PdfObjectStore> store_;
    ContentRun& run_;
    int formDepth_;
    std::vector<PdfDisplayItem> items_;
    GraphicsState state_;
    std::vector<GraphicsState> stateStack_;
    int clipCount_ = 0;
    std::vector<int> clipCountStack_;
    int64_t unsavedStates_ = 0; // q beyond the saved-state limit
    std::shared_ptr<const PdfDict> resources_ = std::make_shared<PdfDict>();
    PdfMatrix textMatrix_;
    PdfMatrix lineMatrix_;
    PdfPath path_;
    bool subpathOpen_ = false;
    double currentX_ = 0, currentY_ = 0;
    double startX_ = 0, startY_ = 0;
    bool clipPending_ = false;
    bool clipEvenOdd_ = false;
};

// A render worker's whole step, on any thread: the fallback faces from the
// bytes the user-interface thread handed over (installFallbackFonts), the
// document opened again from its bytes, and the page interpreted with glyph
// outlines. Reader failures pass as they are; "Page index N out of range." and
// any other failure ("Failed to interpret page N: ...") as PdfRenderException.
PdfPageContent interpretPageForRendering(const QByteArray& fileBytes,
                                         const QHash<int, QByteArray>& fallbackFontBytes,
                                         int pageIndex);

// The page's decoded content (the streams of an array each followed by LF),
// cached in the page.
QByteArray pageContentBytes(const PdfPage& page);

// The box of a glyph of width (in em) under a text rendering matrix: the hull
// of (0, −0.2), (w, −0.2), (0, 0.8), (w, 0.8).
PdfBox glyphBox(const PdfMatrix& trm, double widthEm);

// Colour spaces of images.
struct ParsedColorSpace {
    PdfImageColorSpace kind = PdfImageColorSpace::unknown;
    std::optional<QByteArray> palette;
    int hival = 0;
};
ParsedColorSpace parseColorSpace(const PdfObjectPtr& value, PdfObjectStore& store);
PdfImageColorSpace colorSpaceByName(const QString& name);

// An Indexed palette larger than this many entries is refused (unknown):
// a byte hival allows 256, and a huge one would only allocate.
inline constexpr int kMaxIndexedEntries = 4096;

} // namespace kestrany
