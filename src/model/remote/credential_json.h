#pragma once

// A credential's saved JSON form: an object whose first member "t" names the
// kind, followed by the kind's fields in a fixed order, absent optional fields
// as null.

#include "remote/core/remote_credential.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace kestrany {

// Nothing for an unknown "t" (the none and default-chain kinds have no saved
// form), a missing required text, an optional field that is neither text nor
// null, or a "headers" that is no object. Never fails otherwise.
std::optional<RemoteCredential> credentialFromJson(const QJsonObject& object);

// The JSON text, members in the saved order; nothing for the none and
// default-chain kinds, which have no saved form.
std::optional<QString> credentialToJsonText(const RemoteCredential& credential);

} // namespace kestrany
