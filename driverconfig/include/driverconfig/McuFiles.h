#pragma once
// The driver's support folder, the MCU models it serves and their description
// files. Paths are 8-bit text in the system code page, joined with this
// build's path separator.
#include <cstdint>
#include <string>
#include <vector>

#include "McuDescription.h"

// Folder of the loaded driver module, ending with the path separator; empty
// when the driver module is not loaded.
std::string GetDriverFolder();
// File name of the driver module in this build ("Vantor8051.dll" / ".so").
std::string DriverModuleFileName();

// Names of the folders directly inside a folder, in enumeration order; empty
// when the folder cannot be listed.
std::vector<std::string> ListSubfolders(const std::string& folder);
// Models of the current probe (the folders below KYRA_ICE, "V2" included) and
// of the V2 probe (the folders below KYRA_ICE/V2).
std::vector<std::string> ListMcus();
std::vector<std::string> ListV2Mcus();

// Hexadecimal text, "0x" optional, letters in either case; other characters are
// skipped and only the last eight digits count. Only the first 31 characters
// are read.
uint32_t ParseHexText(const std::string& text);

// Path of a model's description file below the driver folder.
std::string McuDescriptionPath(const std::string& name);
// Reads a description file into a record; false (record untouched) when the
// file cannot be opened. Missing keys take the fallbacks of the key table.
bool LoadMcuDescriptionFile(const std::string& path, McuDescription& mcu);
// LoadMcuDescriptionFile of the model's file into GlobalDriverConfig().Mcu.
bool LoadMcuDescription(const std::string& name);
