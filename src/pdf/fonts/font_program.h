#pragma once

// A font's glyph program: an embedded CFF or TrueType program, or one of the
// fallback faces. Programs are immutable once parsed and may be shared between
// threads; every outline call builds its own path.

#include "pdf/fonts/pdf_path.h"

#include <memory>

namespace kestrany {

class FontProgram {
  public:
    enum class Kind { cff, trueType };

    virtual ~FontProgram() = default;
    virtual Kind kind() const = 0;
    // Glyph space units per em: 1000 for most CFF programs, 2048 for most
    // TrueType programs.
    virtual int unitsPerEm() const = 0;
    // The outline of one glyph in program units, y up; empty when the glyph id
    // is outside the program or the glyph has no outline. A glyph whose data
    // is broken throws PdfFormatException: that glyph fails alone, the program
    // stays usable for every other glyph.
    virtual PdfPath glyphOutline(int glyphId) const = 0;
};

using FontProgramPtr = std::shared_ptr<const FontProgram>;

} // namespace kestrany
