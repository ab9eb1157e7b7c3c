#pragma once
// The four process-wide values of the programming API: the device and the
// request module, and the two libraries they come from.
#include "LLDevice.h"
#include "Request.h"
#include "platform/Module.h"

namespace progapi {

struct Binding {
  LLDevice* device = nullptr;
  Request* module = nullptr;
  platform::ModuleHandle transportLibrary = nullptr;
  platform::ModuleHandle requestLibrary = nullptr;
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

// Message box with the API's caption.
void ShowApiMessage(const char* text);

} // namespace progapi
