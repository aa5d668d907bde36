// Text showing: Tf, the line moves and the four showing operators. Each
// showing operation adds at most one PdfTextRun; in outline mode the outlines
// of the glyphs shown are collected once per font and glyph id.

#include "pdf/content/content_interpreter.h"
#include "pdf/pdf_error.h"

#include <algorithm>

namespace kestrany {

QString PdfTextRun::toString() const {
    return QStringLiteral("PdfTextRun(%1 glyphs, /%2)").arg(glyphs.size()).arg(fontResourceName);
}

// All four corners are mapped because a rotation, skew or mirroring in trm can make any of them
// the extreme one. With a plain 12-unit scale moved to (100, 700) and a width of 0.5, the box runs
// from (100, 697.6) to (106, 709.6).
PdfBox glyphBox(const PdfMatrix& trm, double widthEm) {
    const double xs[4] = {0, widthEm, 0, widthEm};
    const double ys[4] = {-0.2, -0.2, 0.8, 0.8};
    PdfBox box{trm.mapX(xs[0], ys[0]), trm.mapY(xs[0], ys[0]), trm.mapX(xs[0], ys[0]),
               trm.mapY(xs[0], ys[0])};
    for (int i = 1; i < 4; ++i) {
        const double x = trm.mapX(xs[i], ys[i]);
        const double y = trm.mapY(xs[i], ys[i]);
        box.x0 = std::min(box.x0, x);
        box.x1 = std::max(box.x1, x);
        box.y0 = std::min(box.y0, y);
        box.y1 = std::max(box.y1, y);
    }
    return box;
}

// Operands are counted from the end, so surplus leading ones are ignored. Without a name just
// before the last operand the current font stays and only the size changes, to 0 when there is no
// operand at all.
void ContentInterpreter::setFont(const PdfOperands& operands) {
    const qsizetype n = qsizetype(operands.size());
    if (n >= 2 && operands[size_t(n - 2)].name()) {
        state_.fontSize = numberOperand(operands, n - 1);
        state_.fontResourceName = operands[size_t(n - 2)].name()->text;
        PdfObjectPtr fonts = store_->resolve(resources_->get(QStringLiteral("Font")));
        state_.font = run_.fonts.fontForResource(fonts->asDict(), state_.fontResourceName, *store_);
        return;
    }
    state_.fontSize = n >= 1 ? numberOperand(operands, n - 1) : 0;
}

// The offset is measured from the start of the current line, not from where the last glyph ended,
// and in the line's own units: under a line matrix that scales by 2, tx = 10 moves 20. Both
// matrices must change together, since showing text advances textMatrix_ alone.
void ContentInterpreter::moveTextPosition(double tx, double ty) {
    lineMatrix_ = multiply(translation(tx, ty), lineMatrix_);
    textMatrix_ = lineMatrix_;
}

// Hands out an index rather than a pointer, because a later push_back may move the caches.
int ContentInterpreter::outlineCacheIndex(const PdfFontPtr& font) {
    if (auto it = run_.outlineCacheIndex.constFind(font.get()); it != run_.outlineCacheIndex.cend())
        return *it;
    FontOutlineCache cache;
    FontProgramPtr program = font->outlineProgram();
    // A missing program or a size of zero or less falls back to 1000 units.
    cache.unitsPerEm = program && program->unitsPerEm() > 0 ? program->unitsPerEm() : 1000;
    run_.outlineCaches.push_back(std::move(cache));
    const int index = int(run_.outlineCaches.size()) - 1;
    run_.outlineCacheIndex.insert(font.get(), index);
    run_.keptFonts.push_back(font);
    return index;
}

// The pointer holds only until another font's cache is added; showString keeps it for one string,
// during which none is.
FontOutlineCache* ContentInterpreter::outlineCacheFor(const PdfFontPtr& font) {
    if (!run_.outlineMode || !font || !font->outlineProgram())
        return nullptr;
    return &run_.outlineCaches[size_t(outlineCacheIndex(font))];
}

// Appends to glyphs and moves textMatrix_ past each one. Without a font it adds nothing and the
// position stays.
void ContentInterpreter::showString(const QByteArray& bytes, std::vector<ShownGlyph>& glyphs) {
    const PdfFontPtr font = state_.font;
    if (!font)
        return;
    FontOutlineCache* cache = outlineCacheFor(font);
    const FontProgramPtr program = cache ? font->outlineProgram() : nullptr;
    const bool simple = font->kind() == PdfFont::Kind::simple;
    const double th = state_.horizontalScaling;
    const double tfs = state_.fontSize;
    for (const DecodedGlyph& glyph : font->decodeGlyphs(bytes)) {
        const PdfMatrix trm =
            multiply(multiply({tfs * th, 0, 0, tfs, 0, state_.rise}, textMatrix_), state_.ctm);
        if (cache && !cache->outlines.contains(glyph.glyphId)) {
            PdfPath outline;
            try {
                outline = program->glyphOutline(glyph.glyphId);
            } catch (const PdfException&) {
                // A broken glyph draws nothing; the font's other glyphs still do.
            }
            // A failed outline is stored too, as an empty path, so the glyph is not tried again
            // each time it is shown.
            cache->outlines.insert(glyph.glyphId, std::move(outline));
        }
        glyphs.push_back({glyph.glyphId, glyphBox(trm, glyph.width / 1000), trm, glyph.text});
        // Word spacing goes by the character code, not the decoded text, and not at all in fonts
        // of another kind.
        const double wordSpacing = simple && glyph.code == 32 ? state_.wordSpacing : 0;
        // Width 500 at size 12 with character spacing 1 advances 7 units, or 3.5 at a horizontal
        // scaling of 0.5, which shrinks the spacing as well.
        const double tx = (glyph.width / 1000 * tfs + state_.charSpacing + wordSpacing) * th;
        textMatrix_ = multiply(translation(tx, 0), textMatrix_);
    }
}

// Reading the state after the glyphs were shown is sound because showing changes only textMatrix_.
void ContentInterpreter::emitTextRun(std::vector<ShownGlyph> glyphs) {
    if (glyphs.empty())
        return;
    PdfTextRun run;
    run.fontResourceName = state_.fontResourceName;
    run.glyphs = std::move(glyphs);
    run.fillColor = state_.fillColor;
    run.fillAlpha = state_.fillAlpha;
    run.renderMode = state_.renderMode;
    if (run_.outlineMode && state_.font && state_.font->outlineProgram())
        run.outlineCacheIndex = outlineCacheIndex(state_.font);
    items_.push_back(std::move(run));
}

void ContentInterpreter::showStrings(const std::vector<QByteArray>& strings) {
    std::vector<ShownGlyph> glyphs;
    for (const QByteArray& bytes : strings)
        showString(bytes, glyphs);
    emitTextRun(std::move(glyphs));
}

void ContentInterpreter::showTextArray(const PdfOperandArray& elements) {
    std::vector<ShownGlyph> glyphs;
    for (const PdfOperand& element : elements) {
        if (const QByteArray* bytes = element.string()) {
            showString(*bytes, glyphs);
        } else if (const double* n = element.number()) {
            // Numbers are thousandths of the font size and are subtracted: at size 12 and full
            // scaling, -250 moves 3 units forward and 120 moves 1.44 back. The gap is not recorded
            // in the run; it shows only in the matrices of the glyphs that follow.
            const double tx = -*n / 1000 * state_.fontSize * state_.horizontalScaling;
            textMatrix_ = multiply(translation(tx, 0), textMatrix_);
        }
    }
    emitTextRun(std::move(glyphs));
}

} // namespace kestrany
