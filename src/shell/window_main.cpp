#include "shell/window/window_application.h"

// Entry of the window application, called by the executable after it loaded
// this module. argc and argv are the process's own.
extern "C" __attribute__((visibility("default"))) int kestranyWindowMain(int argc, char** argv) {
    return kestrany::runWindowApplication(argc, argv);
}
