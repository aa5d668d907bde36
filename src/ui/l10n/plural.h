#pragma once

// Plural selection of the catalogue. Every language uses the same rule; what
// differs is which forms a message has in that language (Japanese and Chinese
// texts mostly have the other form only, some messages have a zero form).

#include <QtGlobal>

namespace kestrany {

enum class PluralForm { zero, one, other };

// The zero form for 0 when the message has one, the one form for exactly 1 when
// it has one, else the other form (so 0 without a zero form reads "0 …").
constexpr PluralForm selectPluralForm(qint64 count, bool hasZeroForm, bool hasOneForm) {
    if (count == 0 && hasZeroForm)
        return PluralForm::zero;
    if (count == 1 && hasOneForm)
        return PluralForm::one;
    return PluralForm::other;
}

} // namespace kestrany
