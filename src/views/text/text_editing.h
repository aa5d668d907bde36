#pragma once

// The pure editing rules moved below the widgets; this name stays for the
// files that still include it.

#include "text/text_editing.h"
