#pragma once

namespace kestrany {

// The window application from the process's arguments to its exit code.
int runWindowApplication(int argc, char** argv);

} // namespace kestrany
