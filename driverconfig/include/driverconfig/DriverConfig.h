#pragma once
// The driver's one configuration object: the user's download options followed
// by the selected MCU's description.
#include <cstddef>

#include "FlashDownloadSettings.h"
#include "McuDescription.h"

struct DriverConfig {
  FlashDownloadSettings Settings;
  McuDescription Mcu;
};
static_assert(offsetof(DriverConfig, Mcu) == 1024);
static_assert(sizeof(DriverConfig) == 1024 + 48);

// The configuration of the loaded driver; holds the load values until
// ReadSettings and LoadMcuDescription fill it.
DriverConfig& GlobalDriverConfig();
