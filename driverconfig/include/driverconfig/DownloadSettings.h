#pragma once
// The user's download options in "DebugSettings.ini", section "Option", in
// the folder "Vantor" below the current directory.
#include "FlashDownloadSettings.h"
#include "inifile/IniDocument.h"

// Fills the record from the settings file; a missing file is created from the
// record's current values. Always true: an unwritable file is not an error.
bool ReadSettings(FlashDownloadSettings& settings);
// Stores the record in the settings file, keeping the file's other content.
// Returns the result of SaveAs (IniOk).
IniResult WriteSettings(const FlashDownloadSettings& settings);

// The same over GlobalDriverConfig().Settings.
bool ReadSettings();
IniResult WriteSettings();
