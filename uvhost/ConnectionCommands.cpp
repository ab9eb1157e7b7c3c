// Connection commands: the program, the start and end of a connection, the
// download, the driver's menu, dialogs and settings.
#include "Interpreter.h"
#include "driverconfig/DriverConfig.h"
#include "flashdialog/FlashDownloadOptions.h"

namespace uvhost {

namespace {

bool ParseLoad(const std::string&, Words words, const ParseContext&, Parsed* out,
               std::string* error) {
  // The single word is stored whole, so any @ADDR suffix reaches Interpreter::Load together with
  // the file name.
  if (words.size() != 1) {
    *error = "usage: load FILE[@ADDR]";
    return false;
  }
  out->text = words[0];
  return true;
}

bool RunLoad(Interpreter& session, const std::string&, const Parsed& args) {
  return session.Load(args.text);
}

// Serves both start and start-debug; debug mode is chosen by the command's name.
bool RunStart(Interpreter& session, const std::string& command, const Parsed&) {
  bool debug = command == "start-debug";
  // Refusing here means the driver is never started twice without an end in between.
  if (session.Host().Started())
    return session.Fail(command, "already connected (end first)");
  agdihost::Outcome started = session.Host().Start(debug);
  JsonObject json;
  json.Add("result", started.result);
  // When Failed reports the status as a failure, the command returns false; the driver's result
  // code is in both the message and the JSON.
  if (session.Failed(command, started.status,
                     "the driver did not start (" + std::to_string(started.result) + ")", json))
    return false;
  return session.Ok(command, debug ? "connected, debug mode" : "connected", json);
}

bool RunDownload(Interpreter& session, const std::string& command, const Parsed&) {
  agdihost::Outcome done = session.Host().Download();
  JsonObject json;
  json.Add("result", done.result);
  if (session.Failed(command, done.status,
                     "the download failed (" + std::to_string(done.result) + ")", json))
    return false;
  return session.Ok(command, "done", json);
}

bool RunReset(Interpreter& session, const std::string& command, const Parsed&) {
  // A failed reset reports with no extra text.
  if (session.Failed(command, session.Host().Reset().status, ""))
    return false;
  return session.Ok(command, "done");
}

bool RunEnd(Interpreter& session, const std::string& command, const Parsed&) {
  // Checking Started first means an end without a connection fails with a message instead of
  // calling into the driver.
  if (!session.Host().Started())
    return session.Fail(command, "not connected");
  session.Host().End();
  return session.Ok(command, "connection ended");
}

bool ParseMenu(const std::string& name, Words words, const ParseContext&, Parsed* out,
               std::string*) {
  // update-flash ignores its words and always names the fixed entry. menu joins all its words, so
  // "menu Update Flash" calls the entry "Update Flash".
  out->text = name == "update-flash" ? "Update Flash" : Join(words, 0);
  // Listing the menu needs no connection; calling an entry does.
  if (name == "menu" && !out->text.empty())
    out->needs = Needs::Connection;
  return true;
}

bool ParseUpdateFlash(const std::string& name, Words words, const ParseContext& context,
                      Parsed* out, std::string* error) {
  // The && stops on the first failure, so the text is set only when the command had no arguments;
  // ParseMenu gets an empty word list because update-flash does not use one.
  return ParseNoArguments(name, words, context, out, error) &&
         ParseMenu(name, {}, context, out, error);
}

bool RunMenu(Interpreter& session, const std::string& command, const Parsed& args) {
  if (args.text.empty()) {
    std::vector<std::string> entries = session.Host().MenuEntries();
    std::string list;
    for (const std::string& e : entries)
      list += (list.empty() ? "\"" : ", \"") + e + "\"";
    return session.Ok(command, list.empty() ? "no entries" : list,
                      JsonObject().Add("entries", entries));
  }
  std::string why;
  if (!session.Host().CallMenu(args.text, &why))
    return session.Fail(command, why);
  // Checked after the entry returns, so an entry that makes the driver post a loss is reported as
  // a failure even though the call itself succeeded.
  if (session.Host().TakeLostNotice())
    return session.Fail(command, "the connection was lost");
  return session.Ok(command, "\"" + args.text + "\" done", JsonObject().Add("entry", args.text));
}

// The IDE's capability calls; both block until their window is gone.
bool RunCapability(Interpreter& session, const std::string& command, const Parsed&) {
  // Only the command name chooses the call: setup opens the settings dialog, and anything else
  // starts the EEPROM tool.
  auto result = command == "setup" ? session.Host().SetupDialog() : session.Host().EepromTool();
  // An empty result means the driver has no capability export; a value, even 0, counts as done.
  if (!result)
    return session.Fail(command, "the driver does not export DllUv3Cap");
  return session.Ok(command, "done", JsonObject().Add("result", *result));
}

// The dialog's options without its window: on systems without the IDE's
// desktop this is how a user sets the download options.
bool RunOptions(Interpreter& session, const std::string& command, const Parsed&) {
  // Works on a copy of the global configuration; showing the options reads it and does not store
  // anything.
  DriverConfig config = GlobalDriverConfig();
  std::string text;
  std::vector<JsonObject> items;
  for (const auto& option : flashdialog::ShowFlashDownloadOptions(config)) {
    // Each option takes one indented line, for example "Verify = true  (true|false)". An empty
    // value is printed as "-", and unchangeable options are marked [fixed].
    text += "\n  " + option.name + " = " + (option.value.empty() ? "-" : option.value);
    if (!option.choices.empty())
      text += "  (" + Join(option.choices, 0, "|") + ")";
    if (!option.changeable)
      text += "  [fixed]";
    JsonObject item;
    item.Add("name", option.name).Add("label", option.label).Add("value", option.value);
    item.Add("changeable", option.changeable);
    // The dialog always shows this box clear, but a start reads the stored
    // value and loads the code with its information when it is set.
    if (option.name == "Info_enable") {
      const char* stored = config.Settings.Info_enable ? "true" : "false";
      text += std::string("  stored ") + stored + " (what a start uses)";
      item.Add("stored", stored);
    }
    items.push_back(item);
  }
  return session.Ok(command, "Flash Download settings:" + text, JsonObject().Add("options", items));
}

bool ParseOption(const std::string&, Words words, const ParseContext&, Parsed* out,
                 std::string* error) {
  // Exactly two words are required, so a value containing spaces cannot be given.
  if (words.size() != 2) {
    *error = "usage: option NAME VALUE";
    return false;
  }
  out->text = words[0];
  out->value = words[1];
  return true;
}

bool RunOption(Interpreter& session, const std::string& command, const Parsed& args) {
  const std::string& value = args.value;
  DriverConfig config = GlobalDriverConfig();
  // The change is applied to a copy of the global configuration. Only OptionChange::Done counts as
  // success; every other outcome is turned into the failure text by DescribeOptionChange.
  auto change = flashdialog::ChangeFlashDownloadOption(config, args.text, value);
  if (change != flashdialog::OptionChange::Done)
    return session.Fail(command, flashdialog::DescribeOptionChange(change));
  return session.Ok(command, args.text + " = " + value,
                    JsonObject().Add("name", args.text).Add("value", value));
}

} // namespace

// Appends this group's entries to the shared table. Each entry holds the name, usage, help text,
// required state, parser and runner. Needs is only the starting requirement, which ParseMenu
// raises for a menu call. start, start-debug and end need nothing because their runners check the
// connection themselves.
void AddConnectionCommands(std::vector<Command>& table) {
  table.insert(
      table.end(),
      {
          {"load", "load FILE[@ADDR]",
           "program to download: Intel HEX (.hex .ihx), or a raw\n"
           "binary placed at ADDR (default 0); reads FILE.map for\n"
           "symbols and FILE.cdb (sdcc --debug) for C lines",
           Needs::Nothing, ParseLoad, RunLoad},
          {"start", "start", "connect for a download only", Needs::Nothing, ParseNoArguments,
           RunStart},
          {"start-debug", "start-debug", "connect and enter debug mode", Needs::Nothing,
           ParseNoArguments, RunStart},
          {"download", "download", "program the loaded image into the flash", Needs::Connection,
           ParseNoArguments, RunDownload},
          {"reset", "reset", "reset the target", Needs::Connection, ParseNoArguments, RunReset},
          {"update-flash", "update-flash", "the driver's menu entry \"Update Flash\"",
           Needs::Connection, ParseUpdateFlash, RunMenu},
          {"menu", "menu [ENTRY]", "list the driver's menu, or call an entry", Needs::Nothing,
           ParseMenu, RunMenu},
          {"end", "end", "end the connection", Needs::Nothing, ParseNoArguments, RunEnd},
          {"setup", "setup", "the driver's \"Flash Download\" settings dialog (Windows)",
           Needs::Nothing, ParseNoArguments, RunCapability},
          {"options", "options", "the Flash Download settings, as the dialog shows them",
           Needs::Nothing, ParseNoArguments, RunOptions},
          {"option", "option NAME VALUE",
           "change one (e.g. option Verify false, option VDD 3.3V);\n"
           "stored in Vantor/DebugSettings.ini as the dialog's OK does",
           Needs::Nothing, ParseOption, RunOption},
          {"eeprom-tool", "eeprom-tool", "start the EEPROM writer tool (Windows)", Needs::Nothing,
           ParseNoArguments, RunCapability},
      });
}

} // namespace uvhost
