/*
 * Builds Debug Adapter Protocol responses and events as JSON and passes each through one locked
 * Send. Send stamps the next sequence number, frames the JSON with its Content-Length and writes
 * it to the output channel. The lock keeps the numbering and the bytes of messages from different
 * threads from interleaving.
 */
#include "Channel.h"

#include "Framing.h"

namespace probexdap {

namespace {
// Falls back when the request is not an object or lacks the member, so even a malformed request
// gets an answer, with request_seq 0 and an empty command.
Json Field(const Json& request, const char* name, Json otherwise) {
  if (request.is_object() && request.contains(name))
    return request[name];
  return otherwise;
}
} // namespace

void Channel::Respond(const Json& request, const Json& body) {
  Send({{"type", "response"},
        {"request_seq", Field(request, "seq", 0)},
        {"command", Field(request, "command", "")},
        {"success", true},
        {"body", body}});
}

// The message is sent twice: as the response's message and as the format of the error body, which
// is marked showUser.
void Channel::Fail(const Json& request, const std::string& message) {
  Send({{"type", "response"},
        {"request_seq", Field(request, "seq", 0)},
        {"command", Field(request, "command", "")},
        {"success", false},
        {"message", message},
        {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}});
}

void Channel::Event(const std::string& name, const Json& body) {
  Send({{"type", "event"}, {"event", name}, {"body", body}});
}

void Channel::Send(Json message) {
  std::lock_guard<std::mutex> lock(lock_);
  // Numbers are taken under the lock, so they rise from 1 in the order the messages are written.
  message["seq"] = seq_++;
  // Invalid UTF-8 from the target or the driver is replaced, never thrown.
  std::string text = Frame(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  out_.Write(text.data(), text.size()); // a client that is gone ends the input too
}

} // namespace probexdap
