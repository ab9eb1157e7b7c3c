#pragma once
// The host's memory spaces: tagged addresses, the memory block table with its
// attribute words and write-through cache, and the transfers to the debug
// port.
#include <cstdint>

#include "DriverState.h"

namespace vantor {

// Block of the table that holds an address, and the address's place in it.
uint32_t BlockIndex(uint32_t address);
uint32_t BlockOffset(uint32_t address);

// Creates block 0 (CODE bank 0) and gives its words the value 7.
void PrepareAttributes(MemoryCache& cache);
void FreeAllBlocks(MemoryCache& cache);
// Creates the block when absent and sets count words from offset to
// (word & 0xA007) | value. The range is cut at the block's end.
void SetAttributes(MemoryCache& cache, uint32_t address, uint32_t offset, uint32_t count,
                   uint16_t value);
// The attribute word of an address (word at address & 0xFFFF of its block);
// null when the block is absent.
uint16_t* AttributeOf(MemoryCache& cache, uint32_t address);

// Failed transfers are reported on the link.
void ReadTargetMemory(MemoryCache& cache, ProbeLink& link, const McuDescription& mcu,
                      uint32_t address, uint8_t* buffer, uint32_t length);
// Returns 0, or length when no chunk was of a known space.
uint32_t WriteTargetMemory(MemoryCache& cache, RegisterState& registers, ProbeLink& link,
                           const McuDescription& mcu, uint32_t address, const uint8_t* buffer,
                           uint32_t length);
// Write-through: the bytes now in the target at address become valid in the
// cache.
void CacheWrittenBytes(MemoryCache& cache, uint32_t address, const uint8_t* bytes, uint32_t length);
void InvalidateRange(MemoryCache& cache, uint32_t address, uint32_t length);
// After every stop, step and go: the register cache and the RAM the program
// may have changed.
void InvalidateAfterRun(MemoryCache& cache, RegisterState& registers);

// The exports' bodies.
uint32_t MemAcc(DriverState& s, uint32_t code, uint8_t* buffer, void* addressRecord,
                uint32_t length);
uint32_t MemAtt(DriverState& s, uint32_t code, uint32_t value, void* rangeRecord);

} // namespace vantor
