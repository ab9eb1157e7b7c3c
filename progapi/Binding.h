#pragma once
// The four process-wide values of the programming API: the device and the
// request module, and the two libraries they come from.
#include <string>

#include "LLDevice.h"
#include "Request.h"
#include "platform/Module.h"

namespace progapi {

struct Binding {
  Binding() = default;
  // Runs while this library is unloaded: libraries still bound stay loaded
  // (see platform::Module::Release); FreeDLL is the way to unload them.
  ~Binding() {
    transportLibrary.Release();
    requestLibrary.Release();
  }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  LLDevice* device = nullptr;
  Request* module = nullptr;
  platform::Module transportLibrary;
  platform::Module requestLibrary;
  // A probe is open through this library (Device_Init or usb_OpenLLDevice);
  // listing the probes must then leave the device alone.
  bool deviceOpen = false;
};

// The one binding of the process.
Binding& Bound();

// Loads whatever is not held yet from this library's own folder and binds the
// device to the request module. Shows its own message box on failure.
bool LoadAndBind();

// Releases the request module and unloads both libraries; the next
// LoadAndBind starts afresh.
void ReleaseAll();

// Folder this library was loaded from, with its trailing separator; empty
// when it cannot be told.
std::string OwnFolder();

// The probe list with each free probe's version text (see ListProbes in
// Progapi.h); empty when there is no probe. False when the transport cannot
// list probes.
bool ListProbesText(std::string* text);

// Message box with the API's caption.
void ShowApiMessage(const char* text);

} // namespace progapi
