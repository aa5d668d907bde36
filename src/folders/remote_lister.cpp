/*
 * Gives the abstract lister's vtable one home: its only non-pure virtual, defined out of line.
 */
#include "folders/remote_lister.h"

namespace kestrany {

RemoteLister::~RemoteLister() = default;

} // namespace kestrany
