#pragma once

// The twelve fallback faces (Liberation Sans, Serif and Mono in regular,
// bold, italic and bold italic) that simple fonts without a usable embedded
// program are drawn with.
//
// The process holds one table, filled once from the font files; a render
// worker may instead install the bytes it was handed. Programs are immutable,
// so the table is shared by every thread behind one lock.

#include "pdf/fonts/truetype_program.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrany {

enum class SubstituteFamily { sans = 0, serif = 1, mono = 2 };

// family × 4 + (bold ? 2 : 0) + (italic ? 1 : 0).
int fallbackKey(SubstituteFamily family, bool bold, bool italic);
// "LiberationSans-Regular.ttf" and so on, by key; empty outside 0..11.
QString fallbackFontFileName(int key);

// The descriptor flags that choose a face.
namespace font_flags {
inline constexpr int64_t fixedPitch = 0x1, serif = 0x2, italic = 0x40, forceBold = 0x40000;
}

struct FallbackFace {
    SubstituteFamily family = SubstituteFamily::sans;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const FallbackFace&, const FallbackFace&) = default;
};

// By the base font name (subset prefix removed, lower-cased) and the
// descriptor flags.
FallbackFace substituteFaceFor(const QString& baseFontName, int64_t flags);

class FallbackFontTable {
  public:
    using ProgramPtr = std::shared_ptr<const TrueTypeProgram>;

    // Reads the twelve files from the first folder that holds each; a face
    // that is missing or does not parse is left out.
    void loadFrom(const QStringList& folders);
    // Parses the given bytes by key (failures left out) unless the table is
    // loaded with every one of those keys present already.
    void install(const QHash<int, QByteArray>& fontBytes);

    bool isLoaded() const;
    ProgramPtr program(int key) const;
    QHash<int, QByteArray> fontBytes() const;
    // The face's program, else its family's regular face, else none.
    ProgramPtr choose(const QString& baseFontName, int64_t flags) const;

  private:
    mutable std::mutex mutex_;
    QHash<int, ProgramPtr> programs_;
    QHash<int, QByteArray> bytes_;
    bool loaded_ = false;
};

// The folders searched for the fallback files: "assets/fonts" beside the
// executable (an installed program ships them there), then the system's
// Liberation folder.
QStringList fallbackFontFolders();

// The process-wide table.
FallbackFontTable& processFallbackFonts();
// Fills the process-wide table once (later calls return at once). Reading
// and parsing the twelve files takes a few milliseconds.
void loadFallbackFonts();
// A render worker's set-up from the bytes the user-interface thread handed it.
void installFallbackFonts(const QHash<int, QByteArray>& fontBytes);
// The process-wide table's choice for a simple font without a program.
std::shared_ptr<const TrueTypeProgram> chooseFallbackProgram(const QString& baseFontName,
                                                             int64_t flags);

} // namespace kestrany
