// Any text as a .cdb (and as a listing beside it): the reader must not crash,
// and what it accepts must hold together when a debugger asks about every
// address, line, variable and type it names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/ValueFormat.h"

using namespace debuginfo;

namespace {

// Aborting makes the fuzzer record the input as a crash.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, ".cdb reader: %s\n", what);
  std::abort();
}

// Gathers every function bound and line address, then checks the lookups at each of them and at
// the address just after.
void Check(const DebugInfo& info, std::span<const uint8_t> bytes) {
  std::vector<uint32_t> addresses;
  for (const auto& f : info.Functions()) {
    if (f.start)
      addresses.push_back(*f.start);
    if (f.end)
      addresses.push_back(*f.end);
  }
  for (const auto& r : info.Lines().Records())
    addresses.push_back(r.address);
  for (uint32_t address : addresses) {
    // address + 1 probes just past each bound, and wraps to 0 after 0xFFFFFFFF.
    for (uint32_t at : {address, address + 1}) {
      const auto* f = info.FunctionAt(at);
      if (f != nullptr && (!f->start || *f->start > at || (f->end && *f->end < at)))
        Fail("FunctionAt answers a function that does not hold the address");
      const auto* line = info.LineAt(at);
      // A line answer must lie inside the function found for the same address, at or before that
      // address.
      if (line != nullptr && (f == nullptr || line->address > at || line->address < *f->start))
        Fail("LineAt answers a record outside the address's function");
      // The result is ignored; this call only has to return without crashing.
      info.DescribeCode(at);
      for (const auto* s : info.VisibleLocals(at)) {
        if (s->scope != SymbolScope::Local || f == nullptr || s->function != f->name)
          Fail("a visible local of another function");
        info.LocationAt(*s, {at, true});
        info.LocationAt(*s, {at, false});
      }
    }
  }
  // Each recorded line must have at least one start address and must resolve to itself.
  for (const auto& r : info.Lines().Records()) {
    const auto starts = info.Lines().AddressesOf(r.file, r.line);
    if (starts.empty())
      Fail("a recorded line without addresses");
    const auto resolved = info.Lines().Resolve(r.file, r.line);
    if (!resolved || resolved->line != r.line)
      Fail("a line with code resolves elsewhere");
  }
  for (const auto& f : info.Functions()) {
    const auto body = info.BodyStart(f);
    if (body && (*body < *f.start || (f.end && *body > *f.end)))
      Fail("a body outside its function");
  }
  // The first module, or an empty name when there are none, scopes the struct lookups.
  FormatContext context{&info, info.Modules().empty() ? std::string() : info.Modules().front()};
  for (const auto& s : info.Symbols()) {
    info.LocationAt(s, {0, true});
    if (s.hasType) {
      FormatValue(s.type, bytes, context);
      SizeOf(s.type, context);
      DecodePointer(s.type, bytes);
      TypeName(s.type);
    }
  }
  for (const auto& type : info.Structs()) {
    for (const auto& m : type.members)
      FormatValue(m.type, bytes, context);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto listings = ParseListing(text);
  for (const auto& listed : listings) {
    if (listed.name.empty())
      Fail("a listed symbol without a name");
  }
  // The same text is read both as the listing and as the .cdb.
  const auto result = ParseCdb(text, "fuzz.cdb", listings);
  if (result.ok != result.error.empty())
    Fail("ok and error disagree");
  if (result.ok)
    Check(result.info, std::span<const uint8_t>(data, size < 64 ? size : 64));
  return 0;
}
