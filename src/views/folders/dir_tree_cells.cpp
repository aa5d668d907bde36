/*
 * Turns a row of the tree into plain values that can be painted without further decisions.
 * dirCellLook takes the status of the whole row, derives colours, icon and texts from it and asks
 * legendBadges for the badges; dirGutterLook does the same for the arrows between the sides. Both
 * cells of a row thus share one status, while the side decides which entry supplies name, values
 * and badges. No state is kept, so a look has to be computed again after the row, palette or
 * language changes.
 */
#include "views/folders/dir_tree_cells.h"

#include "ui/l10n/app_localizations.h"
#include "ui/views/palette.h"
#include "views/folders/dir_tree_format.h"

namespace kestrany {

namespace {

constexpr qreal kStripeAlphaShared = 0.5;
constexpr qreal kGutterTintAlpha = 0.07;

// Scales the alpha the colour already has instead of replacing it: 0.5 scaled by 0.07 gives 0.035.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// The light colour of a status: names and file icons.
QColor statusLight(DiffStatus status, const AppPalette& palette, const QColor& same) {
    switch (status) {
    case DiffStatus::same:
        return same;
    case DiffStatus::moved:
        return palette.movedText;
    // One-sided entries share the colour of modified ones; their badges tell them apart. There is
    // no default branch, so a compiler that checks switches can point out a new status.
    case DiffStatus::added:
    case DiffStatus::removed:
    case DiffStatus::modified:
        break;
    }
    return palette.modifiedText;
}

// Has no colour of its own for same and would return the modified one, so callers handle same
// before they call this.
QColor statusStrong(DiffStatus status, const AppPalette& palette) {
    return status == DiffStatus::moved ? palette.movedStrong : palette.modifiedStrong;
}

DirBadge addedBadge(const QString& text, const AppPalette& palette) {
    return {text, palette.addedStrong, palette.addedText};
}

DirBadge removedBadge(const QString& text, const AppPalette& palette) {
    return {text, palette.removedStrong, palette.removedText};
}

DirBadge modifiedBadge(const QString& text, const AppPalette& palette) {
    return {text, palette.modifiedStrong, palette.modifiedText};
}

} // namespace

// Depth 0 starts at 4 px, depth 2 at 2 * 16 + 4 = 36 px.
int dirIndentation(int depth) {
    return depth * kDirIndentStep + kDirIndentBase;
}

// Searches depth first and stops at the first match. Without a match it visits the whole subtree,
// so it costs most on large folders that lack the status.
bool subtreeHasStatus(const DirEntry& entry, DiffStatus status) {
    if (entry.status == status)
        return true;
    for (const DirEntryPtr& child : entry.children)
        if (child && subtreeHasStatus(*child, status))
            return true;
    return false;
}

std::vector<DirBadge> legendBadges(const DirTreeRow& row, DirSide side, DiffStatus cellStatus,
                                   const AppPalette& palette, const AppLocalizations& texts) {
    const DirEntryPtr& entry = side == DirSide::left ? row.left : row.right;
    std::vector<DirBadge> badges;
    if (!entry)
        return badges;
    if (!row.isDirectory()) {
        // File rows carry fixed English badges.
        if (cellStatus == DiffStatus::added)
            badges.push_back(addedBadge(QStringLiteral("RIGHT ONLY"), palette));
        else if (cellStatus == DiffStatus::removed)
            badges.push_back(removedBadge(QStringLiteral("LEFT ONLY"), palette));
        else if (cellStatus == DiffStatus::modified)
            badges.push_back(modifiedBadge(QStringLiteral("CHANGED"), palette));
        // Files that are same or moved get here with no badge.
        return badges;
    }
    // This side has an entry, as checked above. If either side is missing it must be the other
    // one, so the side alone names the badge.
    if (!row.left || !row.right) {
        if (side == DirSide::right)
            badges.push_back(addedBadge(texts.rightOnlyCaps(), palette));
        else
            badges.push_back(removedBadge(texts.leftOnlyCaps(), palette));
        return badges;
    }
    // A two-sided directory says what lies below it only while it is closed.
    if (row.isExpanded())
        return badges;
    if (cellStatus == DiffStatus::modified)
        badges.push_back(modifiedBadge(texts.changedBadge(), palette));
    // The flag is tested before the recursive search, which then runs only where it may find
    // something. Each side looks for its own kind: a folder with just a left-only file below it
    // gets the badge in its left cell and none in the right.
    if (cellStatus == DiffStatus::removed || entry->hasOneSidedDescendant) {
        if (side == DirSide::left && subtreeHasStatus(*entry, DiffStatus::removed))
            badges.push_back(removedBadge(texts.leftOnlyCaps(), palette));
        if (side == DirSide::right && subtreeHasStatus(*entry, DiffStatus::added))
            badges.push_back(addedBadge(texts.rightOnlyCaps(), palette));
    }
    return badges;
}

DirCellLook dirCellLook(const DirTreeRow& row, DirSide side, const AppPalette& palette,
                        const AppLocalizations& texts, bool selectedAlone) {
    const DirEntryPtr& entry = side == DirSide::left ? row.left : row.right;
    DirCellLook look;
    if (!entry)
        return look;
    look.present = true;
    look.status = rowStatus(row);
    const bool directory = row.isDirectory();
    const bool expanded = row.isExpanded();
    look.stripe = look.status == DiffStatus::same
                      ? QColor(Qt::transparent)
                      : withAlpha(statusStrong(look.status, palette),
                                  selectedAlone ? 1.0 : kStripeAlphaShared);
    look.nameColour = statusLight(look.status, palette, palette.text);
    look.nameMedium = look.status != DiffStatus::same;
    look.name = entry->name;
    look.toolTip = entry->error;
    if (directory) {
        look.expanderIcon =
            expanded ? QStringLiteral("expand_more") : QStringLiteral("chevron_right");
        look.icon = expanded ? QStringLiteral("folder_open") : QStringLiteral("folder");
        look.iconColour = look.status == DiffStatus::same ? palette.textSecondary : palette.accent;
        look.pending = entry->pending;
    } else {
        look.icon = iconForFileName(entry->name);
        look.iconColour = look.nameColour;
    }
    look.badges = legendBadges(row, side, look.status, palette, texts);
    // A name that is a file on one side and a folder on the other makes a row
    // of the left entry's kind; its values are shown only for a file row.
    look.showsValues = !directory;
    if (look.showsValues) {
        // An unknown size is written like an empty file, "0B".
        look.sizeText = formatEntrySize(entry->size.value_or(0));
        look.timeText = formatEntryTime(entry->modified);
        if (row.left && row.right) {
            // Unknown counts as 0 here too, so an unknown size next to a size of 0 is not
            // highlighted.
            look.sizeHighlighted = row.left->size.value_or(0) != row.right->size.value_or(0);
            // Compares the written texts, not the times: 10:15:05 and 10:15:40 on the same day
            // both read "10:15" and are not highlighted.
            look.timeHighlighted =
                formatEntryTime(row.left->modified) != formatEntryTime(row.right->modified);
        }
    }
    return look;
}

DirGutterLook dirGutterLook(const DirTreeRow& row, bool busy, const AppPalette& palette,
                            const AppLocalizations& texts) {
    DirGutterLook look;
    const DiffStatus status = rowStatus(row);
    if (status == DiffStatus::same) {
        look.background = palette.backgroundDeep;
        return look;
    }
    look.showsArrows = true;
    look.background = withAlpha(statusStrong(status, palette), kGutterTintAlpha);
    // An arrow needs an entry to copy from. In a row that exists only on the right, just the
    // left-pointing arrow is enabled. Busy disables both, but the tooltips below do not depend on
    // it.
    look.copyToLeftEnabled = !busy && row.right != nullptr;
    look.copyToRightEnabled = !busy && row.left != nullptr;
    look.copyToLeftToolTip = row.right ? texts.copyFromRightToLeft() : texts.noRightSideEntry();
    look.copyToRightToolTip = row.left ? texts.copyFromLeftToRight() : texts.noLeftSideEntry();
    return look;
}

} // namespace kestrany
