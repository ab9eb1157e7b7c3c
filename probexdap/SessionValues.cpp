// The session's values: scopes, variables and their children, expressions,
// and the requests that change values and memory.
#include <algorithm>
#include <cctype>

#include "MemoryReference.h"
#include "RequestArguments.h"
#include "Session.h"

namespace probexdap {

namespace {

struct SfrEntry {
  const char* name;
  uint8_t address;
};
// The standard 8051 SFRs, by address.
constexpr SfrEntry kSfrs[] = {
    {"P0", 0x80},   {"SP", 0x81},   {"DPL", 0x82}, {"DPH", 0x83}, {"PCON", 0x87}, {"TCON", 0x88},
    {"TMOD", 0x89}, {"TL0", 0x8A},  {"TL1", 0x8B}, {"TH0", 0x8C}, {"TH1", 0x8D},  {"P1", 0x90},
    {"SCON", 0x98}, {"SBUF", 0x99}, {"P2", 0xA0},  {"IE", 0xA8},  {"P3", 0xB0},   {"IP", 0xB8},
    {"PSW", 0xD0},  {"ACC", 0xE0},  {"B", 0xF0},
};

// The Registers scope lists these names in this order.
constexpr const char* kRegisterOrder[] = {"r0", "r1", "r2", "r3", "r4",  "r5",   "r6",
                                          "r7", "a",  "b",  "sp", "psw", "dptr", "pc"};

// Whitespace is stripped from both ends; text that is all whitespace becomes empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
    ++first;
  return text.substr(first);
}

// Decodes 6 bits per character and emits a byte whenever 8 or more bits have gathered. It stops at
// the first '=', skips whitespace and fails on any other character. Example: "QQ==" has Q = 16,
// 16<<6|16 = 1040 with 12 bits, and 1040>>4 = 65 gives one byte; the 4 leftover bits are dropped.
std::optional<std::vector<uint8_t>> FromBase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else if (std::isspace(static_cast<unsigned char>(c)))
      continue;
    else
      return std::nullopt;
    // bits may wrap as an unsigned value; only its low bits, those not yet emitted, are ever read.
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

// A symbol the Globals scope shows: the program's own variables, not the
// SFRs and bits <8051.h> declares (the SFR scope shows those).
bool ShownAsGlobal(const debuginfo::Symbol& s) {
  return s.hasType && !s.type.IsFunction() && !s.IsCompilerTemporary() &&
         s.space != debuginfo::AddressSpace::Sfr && s.space != debuginfo::AddressSpace::SfrBit;
}

} // namespace

// --- Containers ----------------------------------------------------------------------------------

bool Session::ContainerValues(int reference, std::vector<NamedValue>* out, size_t* frameIndex,
                              std::string* error) {
  // References choose the container: fixed ones for registers, SFRs and globals, one per frame
  // from kLocalsReference up to kFirstReference, and above that the ones values_ handed out.
  // frameIndex stays 0 unless a frame or a remembered item sets it.
  const auto& info = program_.Info();
  const auto& frames = Frames();
  auto& values = values_->Values();
  *frameIndex = 0;
  // A symbol that cannot be read keeps its message in item.error, so one bad variable does not
  // fail the whole list.
  auto fromSymbol = [&](const debuginfo::Symbol& s, size_t frame) {
    NamedValue item{s.name, std::nullopt, "", s.name, "", ""};
    cvalues::Scope scope = ValueReader::ScopeOf(frames, frame);
    item.value = values.FromSymbol(s, scope.frame, scope.framePointer, &item.error);
    return item;
  };
  if (reference == kRegistersReference) {
    for (const char* name : kRegisterOrder)
      out->push_back({name, cvalues::RegisterValue(name), "", name, "", ""});
    return true;
  }
  if (reference == kSfrsReference) {
    for (const auto& sfr : kSfrs) {
      // Each SFR is shown as a one-byte unsigned value in hex at its address, with a d: memory
      // reference.
      cvalues::Value v;
      v.type = cvalues::IntegerType(1, false);
      v.hex = true;
      v.place.kind = cvalues::Place::Kind::Memory;
      v.place.address = sfr.address;
      out->push_back({sfr.name, v, "", FormatMemoryReference({'d', sfr.address}), "", ""});
    }
    return true;
  }
  if (reference == kGlobalsReference) {
    // Globals first, then each file's statics in a group of the file's own.
    std::vector<std::string> modules;
    // Globals are listed in symbol order. File statics are only gathered here, one module each, in
    // the order first seen.
    for (const auto& s : info.Symbols()) {
      if (!ShownAsGlobal(s))
        continue;
      if (s.scope == debuginfo::SymbolScope::Global)
        out->push_back(fromSymbol(s, 0));
      else if (s.scope == debuginfo::SymbolScope::File &&
               std::find(modules.begin(), modules.end(), s.module) == modules.end())
        modules.push_back(s.module);
    }
    for (const auto& module : modules)
      out->push_back({module + ".c", std::nullopt, "", "", module, ""});
    return true;
  }
  if (reference >= kLocalsReference && reference < ValueReader::kFirstReference) {
    // Example: kLocalsReference + 2 lists frame 2's locals.
    size_t index = static_cast<size_t>(reference - kLocalsReference);
    if (index >= frames.size()) {
      *error = "no frame " + std::to_string(index);
      return false;
    }
    *frameIndex = index;
    // Locals are the ones visible at the frame's lookup PC.
    for (const debuginfo::Symbol* s :
         info.VisibleLocals(ValueReader::ScopeOf(frames, index).lookupPc))
      out->push_back(fromSymbol(*s, index));
    return true;
  }
  const Expandable* item = values_->Recall(reference);
  // A reference that Recall no longer knows fails with the message below.
  if (item == nullptr) {
    *error = "no variables with reference " + std::to_string(reference) +
             " (references hold until the target runs)";
    return false;
  }
  *frameIndex = item->frame;
  if (item->kind == Expandable::Kind::FileStatics) {
    for (const auto& s : info.Symbols())
      if (ShownAsGlobal(s) && s.scope == debuginfo::SymbolScope::File && s.module == item->module)
        out->push_back(fromSymbol(s, 0));
    return true;
  }
  // A child without an expression of its own carries its parent's expression in childrenOf, so its
  // own children can still be found.
  for (auto& child : values.Children(item->value, item->expression))
    out->push_back({child.name, child.value, child.error, child.expression, "",
                    child.expression.empty() ? item->expression : ""});
  return true;
}

Json Session::ValueItem(const NamedValue& named, size_t frame, int parent) {
  auto& values = values_->Values();
  // variablesReference 0 tells the client the entry cannot be expanded.
  Json item = {{"name", named.name}, {"variablesReference", 0}};
  if (!named.module.empty()) {
    // The bool sum counts the module's statics that the Globals scope would show.
    int count = 0;
    for (const auto& s : program_.Info().Symbols())
      count +=
          ShownAsGlobal(s) && s.scope == debuginfo::SymbolScope::File && s.module == named.module;
    item["value"] = std::to_string(count) + (count == 1 ? " static variable" : " static variables");
    // The key is the module, so the same group keeps the same reference during a stop.
    item["variablesReference"] = values_->Remember(
        "statics:" + named.module, {Expandable::Kind::FileStatics, {}, "", named.module, 0});
    return item;
  }
  if (!named.value) {
    // A value that cannot be read shows its error in angle brackets and cannot be expanded.
    item["value"] = "<" + named.error + ">";
    return item;
  }
  const cvalues::Value& v = *named.value;
  item["value"] = values.Format(v);
  std::string type = values.TypeName(v);
  if (!type.empty())
    item["type"] = type;
  if (!named.evaluateName.empty())
    item["evaluateName"] = named.evaluateName;
  if (v.place.kind == cvalues::Place::Kind::Memory)
    item["memoryReference"] =
        FormatMemoryReference({static_cast<char>(v.place.space), v.place.address});
  if (values.Expandable(v)) {
    // The same expansion keeps its reference during a stop.
    std::string key = named.evaluateName.empty() ? std::to_string(parent) + "/" + named.name
                                                 : std::to_string(frame) + ":" + named.evaluateName;
    item["variablesReference"] = values_->Remember(
        key, {Expandable::Kind::Value, v,
              named.evaluateName.empty() ? named.childrenOf : named.evaluateName, "", frame});
  }
  return item;
}

void Session::Scopes(const Json& request) {
  int frame = Argument<int>(request, "frameId", 0);
  // The frame must exist in the cached stack. The Locals reference carries the frame as
  // kLocalsReference + frame.
  if (frame < 0 || static_cast<size_t>(frame) >= Frames().size()) {
    channel_.Fail(request, "no frame " + std::to_string(frame));
    return;
  }
  Json scopes = Json::array();
  scopes.push_back({{"name", "Locals"},
                    {"presentationHint", "locals"},
                    {"variablesReference", kLocalsReference + frame},
                    {"expensive", false}});
  scopes.push_back(
      {{"name", "Globals"}, {"variablesReference", kGlobalsReference}, {"expensive", false}});
  scopes.push_back({{"name", "Registers"},
                    {"presentationHint", "registers"},
                    {"variablesReference", kRegistersReference},
                    {"expensive", false}});
  scopes.push_back({{"name", "SFR"},
                    {"presentationHint", "registers"},
                    {"variablesReference", kSfrsReference},
                    {"expensive", false}});
  channel_.Respond(request, {{"scopes", scopes}});
}

void Session::Variables(const Json& request) {
  int reference = Argument<int>(request, "variablesReference", 0);
  std::vector<NamedValue> named;
  size_t frame = 0;
  std::string error;
  if (!ContainerValues(reference, &named, &frame, &error)) {
    channel_.Fail(request, error);
    return;
  }
  // Paging, when the client asks for part of a long list.
  size_t start = static_cast<size_t>(std::max(Argument<int>(request, "start", 0), 0));
  // count 0 means every item from start on. Example: start 10 and count 5 give items 10 to 14.
  size_t count = static_cast<size_t>(std::max(Argument<int>(request, "count", 0), 0));
  Json list = Json::array();
  for (size_t i = start; i < named.size() && (count == 0 || i < start + count); ++i)
    list.push_back(ValueItem(named[i], frame, reference));
  channel_.Respond(request, {{"variables", list}});
}

// --- Expressions ---------------------------------------------------------------------------------

std::optional<cvalues::Value> Session::EvaluateValue(const std::string& expression, int frameIndex,
                                                     std::string* error) {
  const auto& frames = Frames();
  // An empty stack, or a frame out of range, fails with "no frame n".
  if (frames.empty() || frameIndex < 0 || static_cast<size_t>(frameIndex) >= frames.size()) {
    *error = "no frame " + std::to_string(frameIndex);
    return std::nullopt;
  }
  return values_->Evaluator().Evaluate(
      expression, ValueReader::ScopeOf(frames, static_cast<size_t>(frameIndex)), error);
}

std::optional<EvaluatedValue> Session::EvaluateIn(const std::string& expression, int frameIndex,
                                                  std::string* error) {
  auto value = EvaluateValue(expression, frameIndex, error);
  if (!value)
    return std::nullopt;
  auto& values = values_->Values();
  EvaluatedValue result{values.Format(*value), values.TypeName(*value), std::nullopt};
  const auto& type = value->type;
  // Only scalars get a truth value: no arrays, no functions, and no struct or void without
  // declarators. A pointer to a struct does count as a scalar.
  bool scalar = !type.IsArray() && !type.IsFunction() &&
                !(type.declarators.empty() && (type.base.kind == debuginfo::BaseKind::Struct ||
                                               type.base.kind == debuginfo::BaseKind::Void));
  if (scalar) {
    std::string why;
    result.truth = values_->Evaluator().Truth(*value, &why);
  }
  return result;
}

void Session::Evaluate(const Json& request) {
  // The trimmed expression also serves as the evaluate name, and 0 is the parent reference for the
  // key of an unnamed value.
  std::string expression = Trimmed(Argument<std::string>(request, "expression", ""));
  int frame = Argument<int>(request, "frameId", 0);
  std::string error;
  auto value = EvaluateValue(expression, frame, &error);
  if (!value) {
    channel_.Fail(request, error);
    return;
  }
  Json item = ValueItem({expression, value, "", expression, "", ""}, static_cast<size_t>(frame), 0);
  // Only value, reference, type and memory reference are taken from the variable form;
  // evaluateName is left out.
  Json body = {{"result", item["value"]}, {"variablesReference", item["variablesReference"]}};
  for (const char* key : {"type", "memoryReference"})
    if (item.contains(key))
      body[key] = item[key];
  channel_.Respond(request, body);
}

// --- Changing values -----------------------------------------------------------------------------

void Session::Changed(const cvalues::Value& target) {
  const auto& place = target.place;
  // A value in memory announces its address and size. Registers, bits and the PC announce no
  // memory change, only the refresh.
  if (place.kind == cvalues::Place::Kind::Memory)
    Changed(static_cast<char>(place.space), place.address, values_->Values().SizeOf(target));
  else
    Changed(0, 0, 0); // registers, a bit, the PC: no memory reference of their own
}

void Session::Changed(char space, uint32_t address, uint32_t count) {
  // The memory event is sent only when the client asked for such events and a space is known.
  // invalidated is sent only to clients that refresh on it.
  if (clientWatchesMemory_ && space != 0)
    channel_.Event("memory", {{"memoryReference", FormatMemoryReference({space, address})},
                              {"offset", 0},
                              {"count", count}});
  if (clientRefreshes_)
    channel_.Event("invalidated", {{"areas", Json::array({"variables"})}, {"threadId", kThreadId}});
}

// After a write: the value as it reads now, in the shape both requests answer.
Json Session::WrittenValue(const cvalues::Value& target, const std::string& name, size_t frame,
                           const std::string& evaluateName) {
  // Built through ValueItem, so the answer shows the value as it reads after the write.
  Json item = ValueItem({name, target, "", evaluateName, "", ""}, frame, 0);
  Json body = {{"value", item["value"]}, {"variablesReference", item["variablesReference"]}};
  if (item.contains("type"))
    body["type"] = item["type"];
  return body;
}

void Session::SetVariable(const Json& request) {
  int reference = Argument<int>(request, "variablesReference", 0);
  std::string name = Argument<std::string>(request, "name", "");
  std::string text = Argument<std::string>(request, "value", "");
  std::vector<NamedValue> named;
  size_t frame = 0;
  std::string error;
  if (!ContainerValues(reference, &named, &frame, &error)) {
    channel_.Fail(request, error);
    return;
  }
  // The name is looked up in the same listing the client saw; with duplicate names, the first one
  // is set.
  auto it =
      std::find_if(named.begin(), named.end(), [&](const NamedValue& n) { return n.name == name; });
  if (it == named.end()) {
    channel_.Fail(request, "no variable '" + name + "' here");
    return;
  }
  if (!it->value) {
    channel_.Fail(request, name + ": " + (it->error.empty() ? "not a value" : it->error));
    return;
  }
  cvalues::Value target = *it->value;
  if (!values_->Evaluator().Assign(target, text, ValueReader::ScopeOf(Frames(), frame), &error)) {
    channel_.Fail(request, "cannot set " + name + ": " + error);
    return;
  }
  framesValid_ = false; // SP, PC or the stack may have changed
  // The response goes before the events that Changed sends.
  channel_.Respond(request, WrittenValue(target, name, frame, it->evaluateName));
  Changed(target);
}

void Session::SetExpression(const Json& request) {
  std::string expression = Trimmed(Argument<std::string>(request, "expression", ""));
  std::string text = Argument<std::string>(request, "value", "");
  int frame = Argument<int>(request, "frameId", 0);
  std::string error;
  auto target = EvaluateValue(expression, frame, &error);
  if (!target) {
    channel_.Fail(request, error);
    return;
  }
  // A computed result has no storage to write to, so it is refused before Assign is tried.
  if (target->place.kind == cvalues::Place::Kind::Computed) {
    channel_.Fail(request, "cannot set " + expression +
                               ": it names no variable, memory or register, only a value");
    return;
  }
  if (!values_->Evaluator().Assign(
          *target, text, ValueReader::ScopeOf(Frames(), static_cast<size_t>(frame)), &error)) {
    channel_.Fail(request, "cannot set " + expression + ": " + error);
    return;
  }
  framesValid_ = false;
  channel_.Respond(request,
                   WrittenValue(*target, expression, static_cast<size_t>(frame), expression));
  Changed(*target);
}

void Session::WriteMemory(const Json& request) {
  std::string text = Argument<std::string>(request, "memoryReference", "");
  auto ref = ParseMemoryReference(text);
  if (!ref) {
    channel_.Fail(request, "not a memory reference: \"" + text +
                               "\" (write x:0x100, d:0x30, i:0x80, p:0x10 or c:0x100)");
    return;
  }
  auto data = FromBase64(Argument<std::string>(request, "data", ""));
  if (!data) {
    channel_.Fail(request, "\"data\" is not base64");
    return;
  }
  int64_t first = static_cast<int64_t>(ref->address) + Argument<int64_t>(request, "offset", 0);
  int64_t size = SpaceSize(ref->space);
  bool allowPartial = Argument<bool>(request, "allowPartial", false);
  // first equal to size is allowed only for empty data.
  if (first < 0 || first > size || (first == size && !data->empty())) {
    channel_.Fail(request, "outside the space of " + text);
    return;
  }
  // Example: a space of 0x100 bytes, first 0xF8 and 16 bytes. With allowPartial the data is cut to
  // 8 bytes and bytesWritten is 8; without it the request fails.
  if (first + static_cast<int64_t>(data->size()) > size) {
    if (!allowPartial) {
      channel_.Fail(request, "the write goes past the end of the space of " + text);
      return;
    }
    data->resize(static_cast<size_t>(size - first));
  }
  std::string error;
  if (!view_->Write(ref->space, static_cast<uint32_t>(first), *data, &error)) {
    channel_.Fail(request, error);
    return;
  }
  // The write may have touched the stack, so the cached frames are dropped.
  framesValid_ = false;
  channel_.Respond(request, {{"bytesWritten", data->size()}});
  Changed(ref->space, static_cast<uint32_t>(first), static_cast<uint32_t>(data->size()));
}

} // namespace probexdap
