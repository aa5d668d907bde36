#pragma once

// What a page shows of one remote location: the phase of its fetch and, after a
// success, whether the content is text.

#include "remote/core/remote_fetch.h"

#include <QString>
#include <optional>

namespace kestrany {

enum class RemoteFetchPhase { idle, fetching, success, error };
enum class RemoteContentKind { text, binary };

struct RemoteFetchStatus {
    RemoteFetchPhase phase = RemoteFetchPhase::idle;
    double progress = 0.0; // 0.0..1.0
    std::optional<RemoteFetchErrorKind> errorKind;
    std::optional<QString> message;
    std::optional<int> statusCode; // HTTP status of a failed request
    std::optional<QString> contentType;
    std::optional<RemoteContentKind> contentKind; // set on success only
    friend bool operator==(const RemoteFetchStatus&, const RemoteFetchStatus&) = default;
};

} // namespace kestrany
