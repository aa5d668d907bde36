#pragma once

// Ids of things the program makes (tabs, profiles): the creation time in
// microseconds since the epoch, as decimal text.

#include <QString>
#include <cstdint>

namespace kestrany {

// max(now, previous + 1): the clock's resolution and a tight loop would otherwise
// hand out the same microsecond twice. Strictly increasing within the process;
// safe to call from any thread.
int64_t nextTimeIdMicros();
QString nextTimeId();

} // namespace kestrany
