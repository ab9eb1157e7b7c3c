#pragma once
// The registers: the register cache, reading and writing them all through
// the RAM and SFR spaces, the program counter, and the register view the
// host shows (its tables and its getter and setter).
#include <cstdint>

#include "AgdiHost.h"
#include "DriverState.h"

namespace vantor {

void ReadAllRegisters();
void WriteAllRegisters(const RegisterSet& record);
void SetPc(uint32_t value);

// The register-view description handed to the host after a start.
agdi::RegisterViewDescription* RegisterView();
void RegisterGetter(uint8_t* item, uint32_t code);
uint32_t RegisterSetter(uint8_t* item, const void* value);

// The exports' bodies.
uint32_t RegAcc(uint32_t code, uint32_t number, void* value);
uint32_t AllReg(uint32_t code);

} // namespace vantor
