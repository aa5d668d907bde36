#pragma once

namespace kestrany {

// Errors the toolkit reports go to the app logger at SEVERE (warnings at
// WARNING) and then on to Qt's own console report.
void installToolkitErrorHook();

} // namespace kestrany
