// Choosing one probe among several, and the claim that keeps two programs
// off one probe.
#include <gtest/gtest.h>

#include "ProbeChoice.h"
#include "platform/Environment.h"
#include "platform/ProbeClaim.h"

namespace {

using platform::HidInterface;
using platform::HidKind;

// Real devices first (their names carry the IDs), then endpoints; a keyboard
// and a device of another maker in between, which the probe list skips.
const std::vector<HidInterface> kInterfaces = {
    {"/dev/hidraw0", "/dev/hidraw0#vid_046d&pid_c31c", HidKind::Device},
    {"/dev/hidraw1", "/dev/hidraw1#vid_1d7f&pid_0002", HidKind::Device},
    {"/dev/hidraw2", "/dev/hidraw2#vid_1d7f&pid_0003", HidKind::Device},
    {"/tmp/p/a-vid_1d7f&pid_0001", "/tmp/p/a-vid_1d7f&pid_0001", HidKind::Endpoint},
    {"/tmp/p/b-vid_1d7f&pid_0002", "/tmp/p/b-vid_1d7f&pid_0002", HidKind::Endpoint},
};

// One named choice and the paths ApplyChoice should return for it against kInterfaces.
struct ChoiceCase {
  const char* name;
  std::string choice;
  std::vector<std::string> paths; // what the look-up may try, in order
};

class ApplyChoiceTest : public testing::TestWithParam<ChoiceCase> {};

// Only paths are compared, in order, so both which interfaces come back and their order are
// checked.
TEST_P(ApplyChoiceTest, NamesAtMostOneProbe) {
  std::vector<std::string> paths;
  for (const auto& item : hidwire::ApplyChoice(kInterfaces, GetParam().choice))
    paths.push_back(item.path);
  EXPECT_EQ(paths, GetParam().paths);
}

// Traced on kInterfaces: hidraw0 has another vendor ID and hidraw2 a product ID the probe list
// does not take, so the probes are hidraw1, endpoint a and endpoint b at indexes 0 to 2. 002
// parses to 2, 3 is past the end, twenty digits exceed the nine-digit index limit and are compared
// as a path, and -1 is not all digits, so it is a path too.
INSTANTIATE_TEST_SUITE_P(
    Choices, ApplyChoiceTest,
    testing::Values(ChoiceCase{"NoneLeavesEverything",
                               "",
                               {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2",
                                "/tmp/p/a-vid_1d7f&pid_0001", "/tmp/p/b-vid_1d7f&pid_0002"}},
                    ChoiceCase{"IndexZeroIsTheFirstProbe", "0", {"/dev/hidraw1"}},
                    ChoiceCase{"IndexCountsWaitingProbes", "1", {"/tmp/p/a-vid_1d7f&pid_0001"}},
                    ChoiceCase{"LeadingZeros", "002", {"/tmp/p/b-vid_1d7f&pid_0002"}},
                    ChoiceCase{"IndexPastTheEnd", "3", {}},
                    ChoiceCase{"HugeIndex", "99999999999999999999", {}},
                    ChoiceCase{
                        "Path", "/tmp/p/b-vid_1d7f&pid_0002", {"/tmp/p/b-vid_1d7f&pid_0002"}},
                    ChoiceCase{"PathComparedAsWritten", "/tmp/p/B-vid_1d7f&pid_0002", {}},
                    ChoiceCase{"NegativeIsAPath", "-1", {}}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Changes the process environment and the own choice, and ends with both cleared so later tests
// see no choice.
TEST(ProbeChoice, OwnChoiceTakesThePlaceOfTheVariable) {
  // While no own choice is set, the variable alone decides.
  platform::SetEnv(hidwire::kProbeChoiceVariable, "1");
  EXPECT_EQ(hidwire::CurrentChoice(), "1");
  hidwire::SetChoice("/dev/hidraw1");
  EXPECT_EQ(hidwire::CurrentChoice(), "/dev/hidraw1");
  hidwire::SetChoice(nullptr);
  EXPECT_EQ(hidwire::CurrentChoice(), "1");
  platform::UnsetEnv(hidwire::kProbeChoiceVariable);
  EXPECT_EQ(hidwire::CurrentChoice(), "");
}

TEST(ProbeClaim, OneHolderAtATime) {
  const std::string path = "/tmp/p/claim-test-vid_1d7f&pid_0002";
  // Claims are keyed by path: the same path is refused while held, another path is not, and giving
  // a claim back makes its path claimable again.
  platform::ProbeClaim* first = platform::ClaimProbe(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(platform::ClaimProbe(path), nullptr) << "a second claim while held";
  platform::ProbeClaim* other = platform::ClaimProbe(path + "x");
  EXPECT_NE(other, nullptr) << "another probe is free";
  platform::ReleaseProbeClaim(other);
  platform::ReleaseProbeClaim(first);
  platform::ProbeClaim* again = platform::ClaimProbe(path);
  EXPECT_NE(again, nullptr) << "free again once given back";
  platform::ReleaseProbeClaim(again);
}

} // namespace
