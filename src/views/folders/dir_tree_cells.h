#pragma once

// What one line of the folder tree shows, as values: each side's cell (stripe,
// expander, icon, name, badges, size and time) and the copy-arrow gutter
// between them. The view paints these looks and tests read them, so the rules
// live in one place and no pixels are needed to check them.

#include "folders/tree_rows.h"

#include <QColor>
#include <QString>
#include <vector>

namespace kestrany {

class AppLocalizations;
struct AppPalette;

enum class DirSide { left, right };

// The line's geometry, in pixels from a cell's left edge.
inline constexpr int kDirRowHeight = 26;
inline constexpr int kDirStripeWidth = 2;
inline constexpr int kDirIndentStep = 16;
inline constexpr int kDirIndentBase = 4;
inline constexpr int kDirExpanderWidth = 14;
inline constexpr int kDirIconPixels = 13;
inline constexpr int kDirIconGap = 5;
// A press this close to a directory cell's left edge (plus the indentation)
// hits the stripe, expander or icon, which expand the row.
inline constexpr int kDirExpandHitWidth = 41;

int dirIndentation(int depth);

struct DirBadge {
    QString text;
    QColor strong; // background at 15 %, border at 35 %
    QColor light;  // the text
    friend bool operator==(const DirBadge&, const DirBadge&) = default;
};

struct DirCellLook {
    bool present = false;                 // no entry on this side: an empty box
    DiffStatus status = DiffStatus::same; // same when absent, else the row's status
    QColor stripe;                        // transparent for same
    QString expanderIcon;                 // empty for a file row
    QString icon;
    QColor iconColour;
    QString name;
    QColor nameColour;
    bool nameMedium = false; // weight 500 for anything but same
    bool pending = false;    // a directory whose comparison is still running
    std::vector<DirBadge> badges;
    bool showsValues = false; // file rows show size and time
    QString sizeText;
    bool sizeHighlighted = false;
    QString timeText;
    bool timeHighlighted = false;
    QString toolTip;     // why the entry could not be read, if it could not
    bool pinned = false; // the entry marked for a cross comparison
};

// selectedAlone: the row is the only selected one (a full-strength stripe).
DirCellLook dirCellLook(const DirTreeRow& row, DirSide side, const AppPalette& palette,
                        const AppLocalizations& texts, bool selectedAlone = false);

struct DirGutterLook {
    bool showsArrows = false; // same rows show the plain band
    QColor background;
    // The left-pointing arrow copies the right entry to the left; the right-
    // pointing one the left entry to the right.
    bool copyToLeftEnabled = false;
    bool copyToRightEnabled = false;
    QString copyToLeftToolTip;
    QString copyToRightToolTip;
};

DirGutterLook dirGutterLook(const DirTreeRow& row, bool busy, const AppPalette& palette,
                            const AppLocalizations& texts);

// The entry's own status is that status, or one of its children's, at any depth.
bool subtreeHasStatus(const DirEntry& entry, DiffStatus status);

// The badges of a present cell.
std::vector<DirBadge> legendBadges(const DirTreeRow& row, DirSide side, DiffStatus cellStatus,
                                   const AppPalette& palette, const AppLocalizations& texts);

} // namespace kestrany
