/*
 * Reads probexsim's command line into SimOptions. Each accepted option is a row of kOptions handed
 * to ReadOptions. Rows built by Text and Flag copy the value or set a bool through a member
 * pointer, while the other rows check and convert their value in a lambda. --fault values in
 * either spelling go through ParseFault, which either appends a FaultTrigger or sets a chip
 * option. After the whole line is read, ParseOptions derives the slow-answer delay from the wait
 * time and requires --mcu unless help was asked for.
 */
#include "Options.h"

#include <algorithm>

#include "OptionTable.h"

namespace probesim {

namespace {

// "N" (the n-th request) or "GG:CC" (the first request with this group and
// command, hexadecimal).
bool ParseTrigger(const std::string& text, FaultTrigger& t) {
  auto colon = text.find(':');
  uint64_t a = 0, b = 0;
  if (colon == std::string::npos) {
    // Request numbers count from 1, so 0 is refused; the 32-bit limit matches
    // FaultTrigger::request.
    if (!ParseNumber(text, 0xFFFFFFFF, a) || a == 0)
      return false;
    t.request = uint32_t(a);
    return true;
  }
  // Both halves are hexadecimal bytes with an optional 0x. For example, "1A:03" sets group 0x1A
  // and code 3 and leaves request at 0, so the trigger matches by command instead of by count.
  if (!ParseHex(text.substr(0, colon), 0xFF, a) || !ParseHex(text.substr(colon + 1), 0xFF, b))
    return false;
  t.group = int(a);
  t.code = int(b);
  return true;
}

bool ParseFault(const std::string& text, SimOptions& o, std::string* error) {
  // Without '=' the whole text is the kind and arg is empty; "slow=4" splits into "slow" and "4".
  auto eq = text.find('=');
  std::string kind = text.substr(0, eq);
  std::string arg = eq == std::string::npos ? "" : text.substr(eq + 1);
  struct Named {
    const char* name;
    FaultKind kind;
  };
  // These kinds all need a trigger argument, and each occurrence appends its own FaultTrigger, so
  // repeated --fault options accumulate rather than replace one another.
  static const Named kTriggered[] = {{"timeout", FaultKind::Timeout},
                                     {"slow", FaultKind::Slow},
                                     {"report-id", FaultKind::ReportId},
                                     {"wrong-echo", FaultKind::WrongEcho},
                                     {"unplug", FaultKind::Unplug}};
  for (const auto& n : kTriggered) {
    if (kind == n.name) {
      FaultTrigger t;
      t.kind = n.kind;
      if (!ParseTrigger(arg, t)) {
        *error = "--fault " + kind + " needs =N (the n-th request) or =GG:CC (a command)";
        return false;
      }
      o.faults.push_back(t);
      return true;
    }
  }
  // The remaining kinds configure the chip directly instead of a trigger. id-zero, id-ones, locked
  // and stuck-lock ignore any text after '='. A later id fault overwrites an earlier idOverride.
  uint64_t v = 0;
  if (kind == "id-zero") {
    o.chip.idOverride = 0;
  } else if (kind == "id-ones") {
    o.chip.idOverride = 0xFFFFFFFF;
  } else if (kind == "id") {
    if (!ParseHex(arg, 0xFFFFFFFF, v)) {
      *error = "--fault id needs =HEX";
      return false;
    }
    o.chip.idOverride = uint32_t(v);
  } else if (kind == "locked") {
    o.chip.startLocked = true;
  } else if (kind == "stuck-lock") {
    o.chip.stuckLock = true;
  } else if (kind == "corrupt") {
    // Both "corrupt" and "corrupt=" leave arg empty and select the first programmed byte.
    if (arg.empty()) {
      o.chip.corruptFirst = true;
    } else if (ParseHex(arg, 0xFFFFFFFF, v)) {
      o.chip.corruptAddress = uint32_t(v);
    } else {
      *error = "--fault corrupt takes =HEXADDRESS or nothing";
      return false;
    }
  } else {
    *error = "unknown fault '" + kind + "' (see --help)";
    return false;
  }
  return true;
}

using Row = OptionRow<SimOptions>;
using Error = std::string*;

// Field is a pointer to a std::string member of SimOptions. The lambda captures nothing, so it
// converts to the plain function pointer that OptionRow::set holds, and each Field instantiation
// gets its own function.
template <auto Field> constexpr Row Text(const char* name) {
  return {name, Takes::Text, 0, [](SimOptions& o, const OptionValue& v, Error) {
            o.*Field = v.text;
            return true;
          }};
}

// Same pattern as Text for bool members; the row takes no value, so OptionValue::text is the empty
// string.
template <auto Field> constexpr Row Flag(const char* name) {
  return {name, Takes::Nothing, 0, [](SimOptions& o, const OptionValue&, Error) {
            o.*Field = true;
            return true;
          }};
}

// ReadOptions compares each word with every name here exactly, so spellings are case-sensitive.
// The three help spellings are separate rows setting the same field.
const Row kOptions[] = {
    Flag<&SimOptions::help>("--help"),
    Flag<&SimOptions::help>("-h"),
    Flag<&SimOptions::help>("/?"),
    Text<&SimOptions::mcu>("--mcu"),
    Text<&SimOptions::stateFile>("--state"),
    Text<&SimOptions::endpoint>("--endpoint"),
    Text<&SimOptions::tag>("--tag"),
    {"--pid", Takes::Number, 2,
     [](SimOptions& o, const OptionValue& v, Error error) {
       // The table's max of 2 only caps the number, so 0 still reaches this check and is refused
       // here.
       if (v.number != 1 && v.number != 2) {
         *error = "--pid is 1 or 2";
         return false;
       }
       o.productId = uint16_t(v.number);
       return true;
     }},
    {"--version", Takes::Text, 0,
     [](SimOptions& o, const OptionValue& v, Error) {
       o.probe.version = v.text;
       // Kept apart from the text itself, so even an empty --version "" counts as given.
       o.versionGiven = true;
       return true;
     }},
    {"--boot-version", Takes::Text, 0,
     [](SimOptions& o, const OptionValue& v, Error) {
       o.probe.bootVersion = v.text;
       return true;
     }},
    {"--wait-time", Takes::Number, 0xFFFF,
     [](SimOptions& o, const OptionValue& v, Error) {
       // The row's max of 0xFFFF makes this narrowing cast lossless, and the same holds for
       // --supply (max 1) and --lock-bit (max 7) below.
       o.probe.waitTimeMs = uint16_t(v.number);
       return true;
     }},
    {"--supply", Takes::Number, 1,
     [](SimOptions& o, const OptionValue& v, Error) {
       o.probe.supply = uint8_t(v.number);
       return true;
     }},
    {"--supply-mv", Takes::Text, 0,
     [](SimOptions& o, const OptionValue& v, Error error) {
       // "3300,5000" gives x = 3300 and y = 5000. A missing comma or either half above 0xFFFF
       // refuses the whole value.
       auto comma = v.text.find(',');
       uint64_t x = 0, y = 0;
       if (comma == std::string::npos || !ParseNumber(v.text.substr(0, comma), 0xFFFF, x) ||
           !ParseNumber(v.text.substr(comma + 1), 0xFFFF, y)) {
         *error = "--supply-mv takes two numbers: A,B";
         return false;
       }
       o.probe.supplyMillivolts[0] = uint16_t(x);
       o.probe.supplyMillivolts[1] = uint16_t(y);
       return true;
     }},
    {"--soft-reset", Takes::Text, 0,
     [](SimOptions& o, const OptionValue& v, Error error) {
       // Only these three exact lower-case words are accepted.
       if (v.text == "answer")
         o.probe.softReset = SoftResetMode::Answer;
       else if (v.text == "bootkick")
         o.probe.softReset = SoftResetMode::Bootkick;
       else if (v.text == "pid1")
         o.probe.softReset = SoftResetMode::ProductId1;
       else {
         *error = "--soft-reset is answer, bootkick or pid1";
         return false;
       }
       // Records that the mode was chosen, separately from the mode itself, since SoftResetMode
       // already has a default.
       o.softResetGiven = true;
       return true;
     }},
    Flag<&SimOptions::usbTiming>("--usb-timing"),
    Flag<&SimOptions::strict>("--strict"),
    Text<&SimOptions::traceFile>("--trace"),
    {"--locked", Takes::Nothing, 0,
     [](SimOptions& o, const OptionValue&, Error) {
       // Identical in effect to --fault locked.
       o.chip.startLocked = true;
       return true;
     }},
    {"--lock-byte", Takes::Text, 0,
     [](SimOptions& o, const OptionValue& v, Error error) {
       uint64_t n = 0;
       // The address is hexadecimal with or without 0x, up to 0xFFFF.
       if (!ParseHex(v.text, 0xFFFF, n)) {
         *error = "--lock-byte takes a hexadecimal address up to FFFF";
         return false;
       }
       o.chip.lockByteAddress = uint32_t(n);
       return true;
     }},
    {"--lock-bit", Takes::Number, 7,
     [](SimOptions& o, const OptionValue& v, Error) {
       o.chip.lockBit = uint8_t(v.number);
       return true;
     }},
    {"--fault", Takes::Text, 0,
     [](SimOptions& o, const OptionValue& v, Error error) { return ParseFault(v.text, o, error); }},
    {"--slow-delay", Takes::Number, 600000,
     [](SimOptions& o, const OptionValue& v, Error) {
       o.slowDelayMs = int(v.number);
       // Marks the delay as explicit so ParseOptions leaves it alone instead of raising it to the
       // wait time plus 500.
       o.slowDelayGiven = true;
       return true;
     }},
    Text<&SimOptions::quitFile>("--quit-file"),
    Flag<&SimOptions::stdinControl>("--stdin-control"),
    {"--cpu-hz", Takes::Number, 1000000000,
     [](SimOptions& o, const OptionValue& v, Error) {
       // The row's max keeps the value at or below 1000000000.
       o.cpuHz = v.number;
       return true;
     }},
    Text<&SimOptions::uartFile>("--uart"),
    {"--exit-after-idle", Takes::Number, 1000000,
     [](SimOptions& o, const OptionValue& v, Error) {
       // Whole seconds on the command line, stored as a double.
       o.exitAfterIdle = double(v.number);
       return true;
     }},
};

// --fault=KIND is --fault KIND; any other word is unknown.
bool OtherWord(SimOptions& o, const std::string& a, Error error) {
  // rfind with position 0 only matches at the start, so this is a prefix test; substr(8) drops
  // "--fault=", turning "--fault=slow=3" into "slow=3".
  if (a.rfind("--fault=", 0) == 0)
    return ParseFault(a.substr(8), o, error);
  *error = "unknown option '" + a + "' (see --help)";
  return false;
}

} // namespace

// The usage text returned for --help; its defaults and limits should be kept in step with kOptions
// and ParseFault when either changes.
std::string UsageText() {
  return R"(probexsim - the virtual Probex: a probe with a simulated Kyra MCU behind it

Usage: probexsim --mcu MODEL|FILE.ini [options]

The chip:
  --mcu MODEL|FILE      model name (looked up in KYRA_ICE/MODEL/MODEL.ini next to
                        this program) or the path of an MCU description file
  --state FILE          keep the chip's memories and protection in FILE: loaded at
                        start, saved after every change before it is acknowledged
  --locked              start with the code memory read-protected
  --lock-byte ADDR      MTP chips: code address of the lock byte (hex; default the
                        last code byte, at most 0xFFFF)
  --lock-bit N          MTP chips: number of the lock bit in that byte (default 7)

The probe:
  --endpoint PATH       endpoint to serve (default /tmp/probex/vid_1d7f&pid_000N on
                        Linux, \\.\pipe\probex-vid_1d7f&pid_000N on Windows)
  --tag TEXT            put TEXT into the default endpoint path
  --pid 1|2             product ID: 2 running its firmware (default), 1 waiting for
                        firmware (the version text then starts with "Bootkick")
  --version TEXT        version text of the information block
                        (default MODEL.03.03.03.01; MODEL.01.02.01, a V2
                        probe, for models of the KYRA_ICE/V2 folder)
  --boot-version TEXT   version text while the boot loader runs
                        (default Bootkick.03.00.00)
  --wait-time MS        read wait time reported in the information block (2000)
  --supply 0|1          supply selected at start: 0 = 3.3 V, 1 = 5 V
  --supply-mv A,B       millivolts reported for selector 0 and 1 (3300,5000)
  --soft-reset MODE     answer    : answer, keep the firmware
                        bootkick  : no answer, come back running the boot loader
                        pid1      : no answer, come back as product ID 1
                        (default: pid1 for version generation 01, else bootkick)
  --usb-timing          each report costs 1 ms, as on a full-speed HID probe

Checking and tracing:
  --strict              exit with status 3 when the host broke the protocol
  --trace FILE|-        write every report, both directions, as hex with a summary

Faults (repeatable):
  --fault timeout=T     no answer to request T
  --fault slow=T        answer request T only after --slow-delay ms (2500)
  --fault report-id=T   answer request T with report ID 1
  --fault wrong-echo=T  answer request T with the group echo unchanged
  --fault unplug=T      drop the connection on request T, as an unplugged probe
                        T is N (the n-th command packet, from 1) or GG:CC (the
                        first command with group GG and code CC, hexadecimal)
  --fault id-zero       the chip reads identifier 0
  --fault id-ones       the chip reads identifier 0xFFFFFFFF
  --fault id=HEX        the chip reads this identifier
  --fault locked        same as --locked
  --fault stuck-lock    the chip stays protected after the unlock
  --fault corrupt[=ADDR] one code byte comes out with its lowest bit flipped when
                        programmed: at ADDR (hex), else the first byte programmed
  --slow-delay MS       delay of a slow answer (default 2500, or the wait time
                        + 500 when that is longer)
  --cpu-hz N            clock of the chip's 8051 in debug mode and after
                        reset-and-run (12 clocks a machine cycle); default: as
                        fast as possible, a whole host core while a program
                        runs; tests pass 12000000 to keep runs cheap
  --uart FILE|-         write what the program sends through the serial port
                        in debug mode to FILE (- for standard output)

Ending:
  --quit-file FILE      end when FILE appears
  --stdin-control       end when standard input reaches its end or reads "quit"
  --exit-after-idle S   end after S seconds without a report
  Ctrl-C, SIGTERM       end

Exit status: 0, 3 when --strict and the host broke the protocol, 1 on a start-up
failure, 2 on a bad command line.
)";
}

bool ParseOptions(const std::vector<std::string>& args, SimOptions& o, std::string* error) {
  // On a refused word the function returns at once, and any fields set by earlier words stay set
  // in o.
  if (!ReadOptions<SimOptions>(args, kOptions, o, error, OtherWord))
    return false;
  // A slow answer must come after the host's wait: the one the information
  // block tells the driver, and the transport's own 2000 ms.
  if (!o.slowDelayGiven)
    o.slowDelayMs = std::max(o.slowDelayMs, int(o.probe.waitTimeMs) + 500);
  // With help requested, a missing --mcu is not an error, so --help works on its own.
  if (!o.help && o.mcu.empty()) {
    *error = "--mcu is required (see --help)";
    return false;
  }
  return true;
}

} // namespace probesim
