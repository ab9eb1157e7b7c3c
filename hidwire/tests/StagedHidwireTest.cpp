// The staged Hidwire modules, loaded by file name as the driver and Progapi
// load them.
#include <gtest/gtest.h>

#include <cstring>

#include "LLDevice.h"
#include "ScriptedPeer.h"
#include "StagePaths.h"
#include "platform/Environment.h"
#include "platform/Module.h"

namespace {

// The parameter is the staging folder the module is loaded from.
class StagedHidwire : public ::testing::TestWithParam<const char*> {};

TEST_P(StagedHidwire, HandsOutOneDeviceThatReachesAVirtualProbe) {
  platform::Module module(testsupport::StagedModule("Hidwire", GetParam()));
  ASSERT_TRUE(module);
  auto get = module.Export<GetLLDeviceFn>("GetLLDevice");
  ASSERT_NE(nullptr, get);
  LLDevice* device = get();
  ASSERT_NE(nullptr, device);
  // A second call returns the same pointer: one device per process.
  EXPECT_EQ(device, get());

  testsupport::ScriptedPeer peer(kProbexVendorId, kProbexProductId,
                                 [](const testsupport::Report& in) {
                                   testsupport::Answer answer;
                                   answer.reports.push_back(in); // echo
                                   return answer;
                                 });
  ASSERT_TRUE(peer.Started()) << peer.Error();
  // Set after the module is loaded and before the open, since the virtual list is read again at
  // each look-up.
  platform::SetEnv("PROBEX_VIRTUAL", peer.Path());
  ASSERT_TRUE(device->OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_TRUE(device->IsLLDeviceExist());
  uint8_t out[64], in[64] = {};
  for (int i = 0; i < 64; ++i)
    out[i] = static_cast<uint8_t>(3 * i);
  // 64 bytes make exactly one report each way, so the echo hands back the same payload.
  ASSERT_TRUE(device->Send(out, 64));
  ASSERT_TRUE(device->Read(in, 64));
  EXPECT_EQ(0, std::memcmp(in, out, 64));
  EXPECT_EQ(LlOk, device->GetlastError());
  EXPECT_TRUE(device->CloseLLDevice());
  // The environment is process-wide, so the variable is removed for later tests.
  platform::UnsetEnv("PROBEX_VIRTUAL");
}

INSTANTIATE_TEST_SUITE_P(Folders, StagedHidwire, ::testing::Values("", "KYRA_ICE"));

} // namespace
