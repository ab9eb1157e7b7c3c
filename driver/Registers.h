#pragma once
// The registers: the register cache, reading and writing them all through
// the RAM and SFR spaces, the program counter, and the register view the
// host shows (its tables and its getter and setter).
#include <cstdint>

#include "AgdiHost.h"
#include "DriverState.h"

namespace vantor {

// The PC in the form the host addresses code with: 0xFF on top and, on
// banked code memory, the page the CPU fetches from above the 16-bit PC the
// probe reports. False when the probe failed (reported on the link).
bool ReadTaggedPc(ProbeLink& link, const McuDescription& mcu, uint32_t* tagged);
// The page bits of a tagged PC on banked code memory, from the code bank SFR.
uint32_t PageBits(const McuDescription& mcu, uint8_t codeBank);
// A PC read while running or at the end of a run into the register cache, and
// into lastPc and the host's current-PC variable (hostPc) where asked.
enum PcPlaces : unsigned { PcCache = 1, PcLast = 2, PcHost = 4 };
void StorePc(RegisterState& registers, uint32_t pc, unsigned places, uint32_t* hostPc = nullptr);

// Nothing while the cache is valid or the target runs.
void ReadAllRegisters(RegisterState& registers, ProbeLink& link, const McuDescription& mcu,
                      bool targetRunning);
// Writes the record (which may be the cache itself) through the RAM and SFR
// spaces and the PC; the memory cache keeps the register banks true.
void WriteAllRegisters(RegisterState& registers, MemoryCache& memory, ProbeLink& link,
                       const RegisterSet& record);
void SetPc(RegisterState& registers, ProbeLink& link, uint32_t value);

// The register-view description handed to the host after a start. Its getter
// and setter are the host's callbacks, without context: they reach the
// driver's record themselves.
agdi::RegisterViewDescription* RegisterView();
void RegisterGetter(uint8_t* item, uint32_t code);
uint32_t RegisterSetter(uint8_t* item, const void* value);

// The exports' bodies.
uint32_t RegAcc(DriverState& s, uint32_t code, uint32_t number, void* value);
uint32_t AllReg(DriverState& s, uint32_t code);

} // namespace vantor
