#pragma once
// What the files of the session's requests share: the client-visible
// numbers (thread and variable references) and reading a request's
// arguments.
#include "Channel.h"

namespace probexdap {

constexpr int kThreadId = 1;
constexpr int kGlobalsReference = 1;
constexpr int kRegistersReference = 2;
constexpr int kSfrsReference = 3;
constexpr int kLocalsReference = 100; // + the frame's index
// From ValueReader::kFirstReference: expandable values, handed out per stop.

// The named argument of a request, or otherwise when it is absent or null.
template <typename T> T Argument(const Json& request, const char* name, T otherwise) {
  const Json& args = request.contains("arguments") ? request["arguments"] : Json::object();
  if (!args.is_object() || !args.contains(name) || args[name].is_null())
    return otherwise;
  return args[name].get<T>();
}

} // namespace probexdap
