#pragma once
// The host's breakpoint records, as the IDE keeps them: a linked list whose
// head pointer the driver is given (AG_Init 0x030E) and walks from its run
// thread. Each record holds the fields the driver reads at their offsets in
// AgdiHost.h (next, flags, address, remaining count, command text).
//
// The list itself takes no lock: Host changes it only while no driver call
// that walks it can be in progress (see Host.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace agdihost {

struct Breakpoint {
  int id = 0;
  uint32_t address = 0; // tagged
  uint32_t type = 0;    // agdi::kBpType*
  uint32_t count = 1;   // passes until it stops
  std::string command;  // empty: none
  bool enabled = true;
  std::unique_ptr<uint8_t[]> record; // what the driver reads

  void* Record() const { return record.get(); }
  uint32_t Remaining() const;
  void SetRemaining(uint32_t remaining);
};

class BreakpointList {
public:
  BreakpointList() = default;
  BreakpointList(const BreakpointList&) = delete;
  BreakpointList& operator=(const BreakpointList&) = delete;

  // What AG_Init 0x030E binds: the address of the pointer to the first record.
  void* HeadAddress() { return &head_; }

  // Appends a record, its remaining count = count; id 0 takes the next
  // number after every one used so far.
  Breakpoint& Add(uint32_t address, uint32_t type, bool enabled, uint32_t count,
                  const std::string& command, int id = 0);
  void SetEnabled(Breakpoint& breakpoint, bool enabled);
  void Remove(int id);
  void Clear();

  Breakpoint* Find(int id);
  // The first enabled breakpoint at this address (low 24 bits compared).
  Breakpoint* EnabledAt(uint32_t address);
  std::vector<Breakpoint*> All();

private:
  void Relink();

  void* head_ = nullptr;
  int nextId_ = 1;
  std::vector<std::unique_ptr<Breakpoint>> list_;
};

} // namespace agdihost
