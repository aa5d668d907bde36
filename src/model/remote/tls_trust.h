#pragma once

// The per-host TLS decision lives with the remote clients, which apply it.
#include "remote/core/tls_trust.h"
