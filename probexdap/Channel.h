#pragma once
// The adapter's outgoing side: responses and events, numbered and framed,
// from any thread (the run thread sends `stopped`, the driver's threads send
// `output`).
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ProtocolStreams.h"

namespace probexdap {

using Json = nlohmann::json;

class Channel {
public:
  explicit Channel(platform::ProtocolChannel& out) : out_(out) {}

  void Respond(const Json& request, const Json& body = Json::object());
  void Fail(const Json& request, const std::string& message);
  void Event(const std::string& name, const Json& body = Json::object());

private:
  void Send(Json message);

  platform::ProtocolChannel& out_;
  std::mutex lock_;
  int seq_ = 1;
};

} // namespace probexdap
