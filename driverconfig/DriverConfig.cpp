/*
 * One DriverConfig, built on the first call and returned by reference to every caller.
 */
#include "driverconfig/DriverConfig.h"

// The function-local static is constructed once, on first use, so its fields hold the load values
// until ReadSettings or LoadMcuDescription overwrite them.
DriverConfig& GlobalDriverConfig() {
  static DriverConfig config;
  return config;
}
