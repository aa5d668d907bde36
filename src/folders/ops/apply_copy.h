#pragma once

// The entries after a copy, changed in place on the user-interface thread so
// that the tree shows the copy at once, without a new scan.

#include "folders/ops/copy_plan.h"

#include <QString>

namespace kestrany {

// For one copied row (source: the left entry when toRight, else the right):
//   - no entry on the target side: a new one (the source's name, kind, size
//     and expanded flag; the target path; same; modified now) with copies of
//     the source's listed children below the target path, appended to the
//     row's target-side siblings and made the row's target entry;
//   - an entry there: both same. For folders the two subtrees are matched by
//     name: pairs become same, a source child the target lacked (it was just
//     copied) gets a copy of its own below the target, and an entry only the
//     target has keeps its status, so its folders do not read same.
// Then the row's parents, source side first, are rolled up (rollUpDirStatus).
// The pages recount their top level afterwards.
void applyCopyToModel(bool toRight, DirTreeRow& row, const QString& targetPath);

// applyCopyToModel for every row, in order.
void applyCopiedRows(std::vector<CopiedRow>& rows);

} // namespace kestrany
