// The staged programming bundle as outside programs load it: Progapi with the
// real Hidwire and Packwright beside it, on the virtual probe or on nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "LLDevice.h"
#include "MessageBoxLog.h"
#include "Progapi.h"
#include "StagePaths.h"
#include "TempDir.h"
#include "TextLines.h"
#include "VirtualProbe.h"
#include "platform/EndpointServer.h"
#include "platform/Environment.h"
#include "platform/Module.h"

namespace {

using testsupport::Lines;

class StagedProgapi : public testing::Test {
protected:
  void SetUp() override {
    library_ = platform::Module(testsupport::StagedModule("Progapi"));
    ASSERT_TRUE(library_);
  }
  void TearDown() override {
    if (library_) {
      Fn<progapi::DeviceDeInitFn>("Device_DeInit")();
      library_.Reset();
    }
    platform::UnsetEnv("PROBEX_VIRTUAL");
  }
  template <typename F> F Fn(const char* name) {
    F function = library_.Export<F>(name);
    EXPECT_NE(function, nullptr) << name;
    return function;
  }
  int32_t DeviceError() { return Fn<int32_t (*)()>("usb_GetlastError")(); }
  Lines Boxes() { return boxes_.Boxes(); }

  testsupport::TempDir dir_{"staged-api"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  platform::Module library_;
};

// Device_Init closes the device after a failed open; closing nothing must not
// replace "no device" by a failed close.
TEST_F(StagedProgapi, FailedDeviceInitLeavesNoDeviceAsTheReason) {
  platform::SetEnv("PROBEX_VIRTUAL",
                   platform::DefaultEndpointPath(kProbexVendorId, kProbexProductId, "absent"));
  EXPECT_EQ(Fn<progapi::DeviceInitFn>("Device_Init")(), 1);
  EXPECT_EQ(DeviceError(), LlNoDevice);
  EXPECT_EQ(Boxes(), (Lines{"Vantor\tNo probex found!!!"}));
}

TEST_F(StagedProgapi, DeviceInitOnTheVirtualProbeThenDeInit) {
  testsupport::VirtualProbe probe;
  ASSERT_TRUE(probe.Started()) << probe.Log();
  ASSERT_EQ(Fn<progapi::DeviceInitFn>("Device_Init")(), 0);
  ASSERT_EQ(Fn<progapi::NoArgFn>("User_Enter_ProgState")(), 0);
  uint32_t id = 0;
  EXPECT_EQ(Fn<progapi::GetIdFn>("User_GetID")(&id), 0);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(Fn<progapi::NoArgFn>("User_Exit_ProgState")(), 0);
  EXPECT_EQ(Fn<progapi::DeviceDeInitFn>("Device_DeInit")(), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

} // namespace
