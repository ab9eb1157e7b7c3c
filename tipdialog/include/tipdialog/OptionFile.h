#pragma once
// The option file "KyraM4E.ini" in which the tip dialog stores the user's
// main-clock choice and from which the KyraM3 plug-in hands it to its host
// (event 24): the one beside the plug-in and its tip module, whatever the
// host's current directory. Earlier tips stored the choice in the current
// directory's file; a choice found there still counts.
#include <cstdint>
#include <string>

class IniDocument;

namespace tipdialog {

// The option file in a folder that ends with its separator, as the plug-in
// names it: folder + "//KyraM4E.ini".
std::string OptionFileIn(const std::string& folder);
// Where earlier tips stored the choice: relative to the current directory.
extern const char* const kCurrentDirectoryOptionFile;

// The stored clock choice (1: above 4 MHz, anything else below): key "clk" of
// section "option" in the loaded option file; when it holds none, the one in
// an existing current-directory file (read only, never created or rewritten);
// 0 when neither holds one.
int32_t StoredClock(const IniDocument& options);

} // namespace tipdialog
