// The address spaces by the letters SDCC writes and by name, and what the
// symbols know of themselves.
#include "debuginfo/Symbols.h"
#include "CdbFields.h"

namespace debuginfo {

// Judged by the name alone, through the cdb field rules.
bool Symbol::IsCompilerTemporary() const {
  return cdb::IsCompilerTemporaryName(name);
}

// Maps the single address-space letter of a .cdb record to an AddressSpace. Any letter without a
// case, lower case included, gives Unknown rather than an error, so callers must handle Unknown.
AddressSpace SpaceFromLetter(char letter) {
  switch (letter) {
  case 'A':
    return AddressSpace::ExternalStack;
  case 'B':
    return AddressSpace::Stack;
  case 'C':
    return AddressSpace::Code;
  case 'D':
    return AddressSpace::CodeStatic;
  case 'E':
    return AddressSpace::Data;
  case 'F':
    return AddressSpace::Xdata;
  case 'G':
    return AddressSpace::Idata;
  case 'H':
    return AddressSpace::Bit;
  case 'I':
    return AddressSpace::Sfr;
  case 'J':
    return AddressSpace::SfrBit;
  case 'P':
    return AddressSpace::Pdata;
  case 'R':
    return AddressSpace::Register;
  case 'Z':
    return AddressSpace::Member;
  default:
    return AddressSpace::Unknown;
  }
}

// Human-readable name for each space. Code and CodeStatic share "CODE", so the text cannot tell
// them apart, and values without a case give "unknown".
const char* SpaceName(AddressSpace space) {
  switch (space) {
  case AddressSpace::ExternalStack:
    return "external stack";
  case AddressSpace::Stack:
    return "stack";
  case AddressSpace::Code:
    return "CODE";
  case AddressSpace::CodeStatic:
    return "CODE";
  case AddressSpace::Data:
    return "DATA";
  case AddressSpace::Xdata:
    return "XDATA";
  case AddressSpace::Idata:
    return "IDATA";
  case AddressSpace::Bit:
    return "BIT";
  case AddressSpace::Sfr:
    return "SFR";
  case AddressSpace::SfrBit:
    return "SFR bit";
  case AddressSpace::Pdata:
    return "PDATA";
  case AddressSpace::Register:
    return "registers";
  case AddressSpace::Member:
    return "member";
  default:
    return "unknown";
  }
}

} // namespace debuginfo
