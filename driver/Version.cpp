/*
 * Splits the probe's version text into dot-separated parts on the link, and prints the banner
 * through the host one line at a time. TakePart returns the text before the first dot and erases
 * that text along with the dot. Without a dot it returns the whole text and leaves it in place, so
 * every later part repeats it.
 */
#include "Version.h"

#include "Connection.h"
#include "DriverState.h"
#include "HostLink.h"

namespace vantor {

namespace {
std::string TakePart(std::string& text) {
  size_t dot = text.find('.');
  if (dot == std::string::npos)
    return text;
  std::string part = text.substr(0, dot);
  text.erase(0, dot + 1);
  return part;
}

// Each banner line is formatted into a 200-byte buffer first.
template <typename... Args> void BannerLine(const char* format, Args... args) {
  char line[200];
  FormatDriverText(line, sizeof line, format, args...);
  HostPrint("%s", line);
}
} // namespace

// For "kyra.03.1.2.x" the parts are KYRA, 03, 1 and 2, and versionRest is X.
void SplitVersion(ProbeLink& link, const std::string& versionText) {
  std::string text = UpperCase(versionText);
  link.versionPart1 = TakePart(text);
  link.versionPart2 = TakePart(text);
  link.versionPart3 = TakePart(text);
  link.versionPart4 = TakePart(text);
  if (link.versionPart2 == "03")
    link.versionRest = text;
}

void PrintBanner(const ProbeLink& link, const DriverConfig& config) {
  const McuDescription& m = config.Mcu;
  std::string version = UpperCase(link.probeInfo.VersionText());
  // The MCU name is the text before the first dot, or all of it when there is no dot.
  std::string mcu = version.substr(0, version.find('.'));
  BannerLine("*** Vantor Probex Plug-in Version : V3.001 *** \n");
  BannerLine("MCU              :            %TS \n", mcu.c_str());
  BannerLine("ROM Size         :            %d KB\n", m.CodeSize / 1024);
  BannerLine("XRAM Size        :            %d Byte\n", m.XramSize);
  BannerLine("Breakpoint       :            %d  \n", m.BpNum);
  // Only versions 01 and 03 print a version line; 03 also prints the rest, the supply voltage and
  // the clock speed.
  if (link.versionPart2 == "01")
    BannerLine("Probex Version    :            %TS.%TS.%TS \n", link.versionPart2.c_str(),
               link.versionPart3.c_str(), link.versionPart4.c_str());
  if (link.versionPart2 == "03") {
    BannerLine("Probex Version    :            %TS.%TS.%TS.%TS \n", link.versionPart2.c_str(),
               link.versionPart3.c_str(), link.versionPart4.c_str(), link.versionRest.c_str());
    float volts = static_cast<float>(link.probeInfo.PowerMillivolts()) / 1000.0f;
    BannerLine("Power Voltage    :            %f V\n", static_cast<double>(volts));
    BannerLine("Clk Speed        :            %TS \n",
               config.Settings.Clkfrequency == 0 ? "FULL SPEED" : "LOW SPEED");
  }
}

} // namespace vantor
