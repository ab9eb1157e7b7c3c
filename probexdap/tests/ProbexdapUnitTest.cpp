// The adapter's pieces that need no target: the base protocol's framing and
// the memory references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framing.h"
#include "MemoryReference.h"

namespace probexdap {
namespace {

// Feeds the text in pieces of `piece` bytes and collects what comes out:
// bodies as they are, errors as "!error".
std::vector<std::string> Frames(const std::string& text, size_t piece) {
  // Each piece is followed by draining Next until it returns nothing, so a frame that a piece
  // completes is collected before the next piece arrives. A frame with a non-empty error is
  // recorded as "!" plus the error text instead of its body.
  FrameReader reader;
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); i += piece) {
    reader.Feed(std::string_view(text).substr(i, piece));
    while (auto frame = reader.Next())
      out.push_back(frame->error.empty() ? frame->body : "!" + frame->error);
  }
  return out;
}

// The second body is empty, and the third carries "\r\n\r\n" inside its body, so the reader must
// take the body by its Content-Length and not by searching for a blank line. A piece size of 1000
// hands over the whole text at once; the smaller sizes split headers and bodies at every position.
TEST(Framing, MessagesComeWholeWhateverThePieces) {
  const std::string text = Frame("{\"a\":1}") + Frame("") + Frame("{\"b\":\"\r\n\r\n\"}");
  for (size_t piece : {1, 2, 3, 7, 1000})
    EXPECT_EQ(Frames(text, piece),
              (std::vector<std::string>{"{\"a\":1}", "", "{\"b\":\"\r\n\r\n\"}"}))
        << "pieces of " << piece;
}

// Pieces of 5 bytes cut the header fields in the middle, so field parsing must not depend on where
// a read ends.
TEST(Framing, HeaderFieldsAsTheBaseProtocolAllows) {
  // Any case, blanks around the value, other fields ignored.
  EXPECT_EQ(Frames("content-length:  2 \r\nContent-Type: application/json\r\n\r\n{}", 5),
            std::vector<std::string>{"{}"});
}

// Each bad header is followed by a valid frame. Exactly two results are expected: the error,
// matched by a substring of its text, and then "{}". This shows the reader reports the bad header
// once and resumes at the next message. "-1" counts as not a number, like "two".
TEST(Framing, BadHeadersAreReportedAndSkipped) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"Content-Length: two\r\n\r\n", "not a number"},
      {"Content-Length: -1\r\n\r\n", "not a number"},
      {"no colon here\r\n\r\n", "without a colon"},
      {"Content-Type: x\r\n\r\n", "without Content-Length"},
  };
  for (const auto& c : cases) {
    auto frames = Frames(std::string(c.text) + Frame("{}"), 4);
    ASSERT_EQ(frames.size(), 2u) << c.text;
    EXPECT_NE(frames[0].find(c.error), std::string::npos) << frames[0];
    EXPECT_EQ(frames[1], "{}") << "the next message after " << c.text;
  }
}

// The body is 10 bytes over kMaxBody. "{}" arriving second shows the refused body's bytes are
// skipped by count and are never read as the next header.
TEST(Framing, AnOversizedBodyIsRefusedAndPassedOver) {
  const size_t size = FrameReader::kMaxBody + 10;
  std::string text =
      "Content-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x') + Frame("{}");
  auto frames = Frames(text, 65536);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(frames[0].find("at most"), std::string::npos) << frames[0];
  EXPECT_EQ(frames[1], "{}");
}

// A header with no line end until after kMaxHeader + 100 bytes. More than one error may come
// before the valid frame, so only the first result and the last are checked.
TEST(Framing, AHeaderThatNeverEndsIsDropped) {
  auto frames =
      Frames(std::string(FrameReader::kMaxHeader + 100, 'h') + "\r\n\r\n" + Frame("{}"), 512);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_NE(frames[0].find("longer than"), std::string::npos) << frames[0];
  EXPECT_EQ(frames.back(), "{}");
}

// The parser folds an upper-case space letter to lower case. A bare number means the code space
// 'c'. Addresses take hex or decimal ("i:128"). Code addresses may pass 16 bits (0x18000), while
// 'x' stops at 0xFFFF and 'd' at 0xFF. Formatting pads 'x' addresses to four hex digits and 'd'
// addresses to two.
TEST(MemoryReferences, TheSpacesUvhostWrites) {
  struct Case {
    const char* text;
    char space;
    uint32_t address;
  } good[] = {{"x:0x100", 'x', 0x100}, {"X:0x100", 'x', 0x100}, {"d:0x30", 'd', 0x30},
              {"i:128", 'i', 128},     {"p:0x10", 'p', 0x10},   {"c:0xFFFF", 'c', 0xFFFF},
              {"0x0072", 'c', 0x72},   {"c:0x18000", 'c', 0x18000}};
  for (const auto& c : good) {
    auto ref = ParseMemoryReference(c.text);
    ASSERT_TRUE(ref) << c.text;
    EXPECT_EQ(ref->space, c.space) << c.text;
    EXPECT_EQ(ref->address, c.address) << c.text;
  }
  for (const char* bad : {"", "q:12", "x:", "x:0x10000", "d:0x100", "c:-1", "x:0xZZ", "main"})
    EXPECT_FALSE(ParseMemoryReference(bad)) << bad;
  EXPECT_EQ(FormatMemoryReference({'x', 0x100}), "x:0x0100");
  EXPECT_EQ(FormatMemoryReference({'d', 0x30}), "d:0x30");
}

// The padding follows the input length: one byte gives "==", two give "=", three give none. The
// last case shows that high byte values produce '/' and '+'.
TEST(MemoryReferences, Base64) {
  EXPECT_EQ(Base64({}), "");
  EXPECT_EQ(Base64({'f'}), "Zg==");
  EXPECT_EQ(Base64({'f', 'o'}), "Zm8=");
  EXPECT_EQ(Base64({'f', 'o', 'o'}), "Zm9v");
  EXPECT_EQ(Base64({0xFF, 0x00, 0xFE, 0x01}), "/wD+AQ==");
}

} // namespace
} // namespace probexdap
