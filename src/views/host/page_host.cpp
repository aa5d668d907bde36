#include "views/host/page_host.h"

namespace kestrany {

PageHost::~PageHost() = default;

} // namespace kestrany
