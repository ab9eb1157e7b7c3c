// Decodes instructions for the comparison with s51: each input line is
// "address hexbytes" (hexadecimal, the bytes as one run of digits); each
// output line is "address length target text", the target "-" for none.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mcs51isa/Decode.h"

int main() {
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    char* end = nullptr;
    unsigned long address = std::strtoul(line, &end, 16);
    std::vector<uint8_t> bytes;
    for (char* p = end; *p;) {
      while (*p == ' ')
        ++p;
      if (!std::isxdigit(static_cast<unsigned char>(p[0])) ||
          !std::isxdigit(static_cast<unsigned char>(p[1])))
        break;
      bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
      p += 2;
    }
    auto in = mcs51isa::Decode(bytes, static_cast<uint16_t>(address));
    if (!in) {
      std::printf("%04lx ? too few bytes\n", address);
      continue;
    }
    char target[8] = "-";
    if (in->target)
      std::snprintf(target, sizeof target, "%04x", *in->target);
    std::printf("%04x %u %s %s\n", in->address, in->length, target, in->text.c_str());
  }
  return 0;
}
