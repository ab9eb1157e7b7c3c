/*
 * Runs a program once in batch mode. It parses the words after "exec", sizes code and XDATA memory
 * from an optional MCU description, loads the program into an erased image, attaches an optional
 * UART output, resets the core and runs it until one of its stop reasons. The final machine state
 * goes to stdout as one JSON line: registers, all IDATA, the SFRs, XDATA, step and cycle counts
 * and the stop reason. Memory must be sized before the program is loaded, and the image must be
 * attached before Reset.
 */
#include "Exec.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "McuFile.h"
#include "OptionTable.h"
#include "ProgramImage.h"
#include "mcs51/Cpu.h"
#include "mcs51/FileSerialSink.h"

namespace probesim::exec {
namespace {

constexpr uint32_t kFullCodeSpace = 65536;

struct Options {
  std::string program;
  std::optional<std::string> mcu;
  // Without --steps the step limit is UINT64_MAX.
  uint64_t steps = UINT64_MAX;
  // -1 means no stop address; a given address is parsed with 0xFFFF as its limit.
  int32_t untilPc = -1;
  std::optional<std::string> uart;
};

const OptionRow<Options> kOptions[] = {
    {"--mcu", Takes::Text, 0,
     [](Options& o, const OptionValue& v, std::string*) {
       o.mcu = v.text;
       return true;
     }},
    {"--steps", Takes::Text, 0,
     [](Options& o, const OptionValue& v, std::string* error) {
       if (!ParseNumber(v.text, UINT64_MAX, o.steps)) {
         *error = "bad step count: " + v.text;
         return false;
       }
       return true;
     }},
    {"--until-pc", Takes::Text, 0,
     [](Options& o, const OptionValue& v, std::string* error) {
       uint64_t pc = 0;
       if (!ParseNumber(v.text, 0xFFFF, pc)) {
         *error = "bad code address: " + v.text;
         return false;
       }
       o.untilPc = static_cast<int32_t>(pc);
       return true;
     }},
    {"--uart", Takes::Text, 0,
     [](Options& o, const OptionValue& v, std::string*) {
       o.uart = v.text;
       return true;
     }},
};

// The one word that is not an option: the program file.
bool ProgramWord(Options& o, const std::string& a, std::string* error) {
  // A word starting with '-' is an unknown option, except "-" alone, which is taken as a program
  // name.
  if (!a.empty() && a[0] == '-' && a != "-") {
    *error = "unknown option " + a;
    return false;
  }
  // A second bare word is refused rather than replacing the first.
  if (!o.program.empty()) {
    *error = "more than one program file";
    return false;
  }
  o.program = a;
  return true;
}

bool ParseArgs(const std::vector<std::string>& args, Options& o, std::string* error) {
  if (!ReadOptions<Options>(args, kOptions, o, error, ProgramWord))
    return false;
  // ReadOptions can succeed with no bare word at all, so the missing program file is caught here.
  if (o.program.empty()) {
    *error = "no program file";
    return false;
  }
  return true;
}

// Appends v as two lowercase hex digits, high nibble first: 0xA5 gives "a5".
void PutHex(std::string& out, uint8_t v) {
  static const char kDigits[] = "0123456789abcdef";
  out += kDigits[v >> 4];
  out += kDigits[v & 15];
}

const char* ReasonText(mcs51::StopReason r) {
  switch (r) {
  case mcs51::StopReason::StepLimit:
    return "steps";
  case mcs51::StopReason::UntilPc:
    return "until-pc";
  case mcs51::StopReason::Breakpoint:
    return "breakpoint";
  case mcs51::StopReason::SelfJump:
    return "self-jump";
  case mcs51::StopReason::Halted:
    return "halted";
  }
  // Reached only for a value outside the listed reasons; the JSON then holds an empty stop string.
  return "";
}

std::string StateJson(const mcs51::Cpu& cpu, mcs51::StopReason reason) {
  std::string j = "{";
  // Each number field ends with ", ", so the object must close with a string field (stop) to stay
  // valid JSON.
  auto num = [&](const char* name, uint64_t v) {
    j += "\"";
    j += name;
    j += "\": " + std::to_string(v) + ", ";
  };
  num("pc", cpu.Pc());
  num("acc", cpu.Acc());
  num("b", cpu.B());
  num("psw", cpu.Psw());
  num("sp", cpu.Sp());
  num("dptr", cpu.Dptr());
  j += "\"iram\": \"";
  // All 256 IDATA addresses become 512 hex characters.
  for (int a = 0; a < 256; ++a)
    PutHex(j, cpu.ReadIdata(static_cast<uint8_t>(a)));
  j += "\", \"sfr\": \"";
  // SFR space 0x80-0xFF is 128 bytes, or 256 characters.
  for (int a = 0x80; a < 0x100; ++a)
    PutHex(j, cpu.ReadSfr(static_cast<uint8_t>(a)));
  j += "\", \"xdata\": \"";
  // Reserves two characters per XDATA byte plus room for the closing fields, so a 64 KiB XDATA
  // grows the string once.
  j.reserve(j.size() + 2 * cpu.XdataSize() + 200);
  for (uint32_t a = 0; a < cpu.XdataSize(); ++a)
    PutHex(j, cpu.ReadXdata(a));
  j += "\", ";
  num("steps", cpu.Steps());
  num("cycles", cpu.Cycles());
  j += "\"stop\": \"";
  j += ReasonText(reason);
  j += "\"}\n";
  return j;
}

} // namespace

const char* ExecUsage() {
  return "exec FILE [--mcu FILE.ini|MODEL] [--steps N] [--until-pc ADDR] [--uart FILE|-]";
}

int ExecMain(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseArgs(args, o, &error)) {
    std::fprintf(stderr, "probexsim exec: %s\nusage: probexsim %s\n", error.c_str(), ExecUsage());
    return 2;
  }

  // Without a description the core gets a full 64 KiB code space and 64 KiB of XDATA.
  uint32_t codeSize = kFullCodeSpace;
  uint32_t xramSize = mcs51::Cpu::kDefaultXramSize;
  if (o.mcu) {
    McuDescription mcu;
    std::string model;
    if (!LoadMcu(*o.mcu, mcu, &model, &error)) {
      std::fprintf(stderr, "probexsim exec: %s\n", error.c_str());
      return 1;
    }
    // With a description, XDATA comes only from it: a missing or non-positive XramSize gives the
    // core no XDATA instead of the default.
    xramSize = mcu.XramSize > 0 ? static_cast<uint32_t>(mcu.XramSize) : 0;
    // A code size of 0, or of 64 KiB or more, keeps the full space; 8192 gives an 8 KiB image.
    if (mcu.CodeSize > 0 && static_cast<uint32_t>(mcu.CodeSize) < kFullCodeSpace)
      codeSize = static_cast<uint32_t>(mcu.CodeSize);
  }

  // Bytes the program does not set stay 0xFF, as in erased memory.
  std::vector<uint8_t> code(codeSize, 0xFF);
  if (!LoadProgram(o.program, code, &error)) {
    std::fprintf(stderr, "probexsim exec: %s\n", error.c_str());
    return 1;
  }

  std::FILE* uart = nullptr;
  bool closeUart = false;
  if (o.uart) {
    // With "-", UART output goes to stdout ahead of the JSON line.
    if (*o.uart == "-") {
      uart = stdout;
    } else {
      uart = std::fopen(o.uart->c_str(), "wb");
      if (!uart) {
        std::fprintf(stderr, "probexsim exec: cannot create %s\n", o.uart->c_str());
        return 1;
      }
      // Only a file opened here is closed; stdout stays open for the JSON.
      closeUart = true;
    }
  }

  mcs51::Cpu cpu(xramSize);
  cpu.AttachCode(code.data(), static_cast<uint32_t>(code.size()));
  // The sink lives to the end of ExecMain, past the run that writes through it.
  std::unique_ptr<mcs51::FileSerialSink> sink;
  if (uart) {
    sink = std::make_unique<mcs51::FileSerialSink>(uart);
    cpu.SetSerialSink(sink.get());
  }
  // Reset comes after the code is attached, so the run starts from the reset state with the
  // program in place.
  cpu.Reset();

  mcs51::RunOptions run;
  run.maxSteps = o.steps;
  run.untilPc = o.untilPc;
  // A jump to itself, such as SJMP $, ends the run instead of spinning until the step limit.
  run.stopOnSelfJump = true;
  mcs51::RunResult result = cpu.Run(run);

  if (closeUart)
    std::fclose(uart);
  std::string json = StateJson(cpu, result.reason);
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fflush(stdout);
  // The exit code is 0 whatever the stop reason; the reason is carried in the JSON.
  return 0;
}

} // namespace probesim::exec
