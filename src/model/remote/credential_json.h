#pragma once

// Reading a credential back from its saved JSON form: an object whose "t" names
// the kind, followed by the kind's fields.

#include "remote/core/remote_credential.h"

#include <QJsonObject>
#include <optional>

namespace kestrany {

// Nothing for an unknown "t" (the none and default-chain kinds have no saved
// form), a missing required text, an optional field that is neither text nor
// null, or a "headers" that is no object. Never fails otherwise.
std::optional<RemoteCredential> credentialFromJson(const QJsonObject& object);

} // namespace kestrany
