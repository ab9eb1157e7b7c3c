// The staged Hidwire and Packwright against the virtual probe program
// (probexsim, strict about the protocol) through the real transport.
#include <gtest/gtest.h>

#include <vector>

#include "LLDevice.h"
#include "ProbeProtocol.h"
#include "Request.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "VirtualProbe.h"
#include "platform/Module.h"

namespace {

// A fresh virtual probe and a staged link over the KYRA_ICE tree. The link must be both ready and
// open before its request module is used.
TEST(VirtualProbeLink, ProgramsAndReadsBackTheCodeArea) {
  testsupport::VirtualProbe probe;
  ASSERT_TRUE(probe.Started()) << probe.Log();
  testsupport::StagedLink link("KYRA_ICE");
  ASSERT_TRUE(link.Ready());
  ASSERT_TRUE(link.Open());
  Request* r = link.req;

  // The info read is the first request on the new link. Only its success is checked, and a failure
  // prints the request's last error.
  uint8_t info[probe::probecmd::kInfoSize] = {};
  EXPECT_TRUE(r->ReadCmd_bytes(probe::kGroupProbe, probe::probecmd::kReadInfo, info, sizeof info))
      << r->GetLastError();

  const auto& code = probe::kCodeArea;
  // Each byte is i*13+5 cut to 8 bits, so the sequence repeats every 256 bytes. The last 44 bytes
  // of the 300 repeat the first 44.
  std::vector<uint8_t> image(300);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 13 + 5);
  // Four guard bytes of 0xCC past the 300 read back show whether the read stream wrote more than
  // it was asked. back[300] is checked below.
  std::vector<uint8_t> back(image.size() + 4, 0xCC);
  EXPECT_TRUE(r->WriteCmd(code.progGroup, probe::progcmd::kEnter));
  uint8_t id[4] = {};
  // The chip identifier is read only for the request's success. Its four bytes are not compared.
  EXPECT_TRUE(r->ReadCmd_bytes(code.progGroup, probe::progcmd::kReadChipId, id, 4));
  EXPECT_TRUE(r->WriteCmd(code.progGroup, code.eraseAll));
  EXPECT_TRUE(r->WriteCmd(code.progGroup, code.writeBegin));
  EXPECT_TRUE(r->WriteStream(code.progGroup, code.writeData, image.data(), 0, 300));
  EXPECT_TRUE(r->WriteCmd(code.progGroup, code.writeEnd));
  EXPECT_TRUE(r->WriteCmd(code.progGroup, code.readBegin));
  EXPECT_TRUE(r->ReadStream(code.progGroup, code.readData, back.data(), 0, 300));
  EXPECT_TRUE(r->WriteCmd(code.progGroup, code.readEnd));
  EXPECT_TRUE(r->WriteCmd(code.progGroup, probe::progcmd::kLeave));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
  EXPECT_EQ(0xCC, back[300]);
  EXPECT_EQ(LlOk, r->GetLastError());
  EXPECT_TRUE(link.dev->CloseLLDevice());

  EXPECT_EQ(0, probe.Stop()) << probe.Log(); // strict: no protocol complaint
}

} // namespace
