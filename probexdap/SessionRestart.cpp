// Restarting the program, and the sources the program is built from.
#include "Session.h"

#include <fstream>

#include "RequestArguments.h"

namespace probexdap {

std::string Session::FileContentsKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  // FNV-1a over the bytes: a changed program, not an attacker, is looked for.
  uint64_t hash = 0xcbf29ce484222325ull;
  uint64_t size = 0;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      hash = (hash ^ static_cast<uint8_t>(buffer[i])) * 0x100000001b3ull;
      ++size;
    }
  }
  return std::to_string(size) + ":" + std::to_string(hash);
}

void Session::Restart(const Json& request) {
  if (state_ == State::Configuring) {
    channel_.Fail(request, "the session is not configured yet (configurationDone first)");
    return;
  }
  if (state_ == State::Running) {
    pause_ = true;
    host_->Stop();
  }
  JoinRun();
  // The client may hand the launch arguments again, edited; the chip, the
  // driver and the kind of session stay those of the start.
  Json args = launchArguments_;
  const Json& outer = request.contains("arguments") ? request["arguments"] : Json::object();
  if (outer.is_object() && outer.contains("arguments") && outer["arguments"].is_object())
    for (const auto& [key, value] : outer["arguments"].items())
      if (key != "mcu" && key != "driver")
        args[key] = value;
  const Json restarted = {{"arguments", args}};
  ProgramFiles files = ProgramFilesOf(restarted);
  stopOnEntry_ = Argument<bool>(restarted, "stopOnEntry", false);
  bool download = !attached_ && Argument<bool>(restarted, "download", true);
  std::string key = FileContentsKey(files.program);
  // Downloaded again only when the program file changed since the last
  // download (or when another file is named): flash wears, and takes time.
  bool reload = key.empty() || key != downloadedKey_ || files.program != programFiles_.program ||
                files.debugInfo != programFiles_.debugInfo ||
                files.sourceDirs != programFiles_.sourceDirs;
  std::string error;
  if (reload) {
    if (!program_.Load(files, &error)) {
      // The session goes on with the program it has.
      std::string kept;
      program_.Load(programFiles_, &kept);
      channel_.Fail(request, error);
      state_ = State::Stopped;
      return;
    }
    programFiles_ = files;
    instructionStarts_.clear();
  }
  bool flash = download && (key.empty() || key != downloadedKey_);
  view_->Invalidate();
  framesValid_ = false;
  if (flash) {
    host_->End();
    host_->SetProgram(program_.Segments());
    if (!Connect(true, &error)) {
      std::string said = DriverSaid();
      state_ = State::Ended;
      channel_.Fail(request, said.empty() ? error : error + ": " + said);
      channel_.Event("terminated");
      return;
    }
  } else if (!host_->Reset().ok()) {
    channel_.Fail(request, "the driver could not reset the target");
    state_ = State::Stopped;
    return;
  }
  // The breakpoints again, at the new program's addresses, with the
  // client's numbers; their hit counts start again.
  std::vector<Json> changed;
  {
    std::vector<std::pair<std::string, std::vector<int>>> lineIds;
    std::vector<int> functionIds, instructionIds;
    {
      std::lock_guard<std::mutex> lock(breakpointLock_);
      for (auto& [file, list] : lineBreakpoints_) {
        std::vector<int> ids;
        for (const auto& bp : list)
          ids.push_back(bp.id);
        lineIds.emplace_back(file, ids);
        Release(list);
      }
      for (const auto& bp : functionBreakpoints_)
        functionIds.push_back(bp.id);
      for (const auto& bp : instructionBreakpoints_)
        instructionIds.push_back(bp.id);
      Release(functionBreakpoints_);
      Release(instructionBreakpoints_);
    }
    auto collect = [&](const Json& items) {
      for (const auto& item : items)
        changed.push_back(item);
    };
    for (auto& [file, ids] : lineIds)
      if (auto it = breakpointArguments_.lines.find(file); it != breakpointArguments_.lines.end())
        collect(PlaceLineBreakpoints(Json(it->second), ids));
    if (!breakpointArguments_.functions.is_null())
      collect(PlaceFunctionBreakpoints(Json(breakpointArguments_.functions), functionIds));
    if (!breakpointArguments_.instructions.is_null())
      collect(PlaceInstructionBreakpoints(Json(breakpointArguments_.instructions), instructionIds));
  }
  channel_.Respond(request);
  ForwardDriverBoxes();
  channel_.Event("output", {{"category", "console"},
                            {"output", flash ? "restarted: the changed program was downloaded\n"
                                             : "restarted: the target was reset\n"}});
  if (reload)
    for (const auto& item : changed)
      channel_.Event("breakpoint", {{"reason", "changed"}, {"breakpoint", item}});
  state_ = State::Stopped;
  Go();
}

void Session::LoadedSources(const Json& request) {
  Json sources = Json::array();
  for (const std::string& file : program_.Info().Lines().Files())
    sources.push_back(SourceOf(file));
  channel_.Respond(request, {{"sources", sources}});
}

} // namespace probexdap
