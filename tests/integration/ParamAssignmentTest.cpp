// "Name=value" on the command line must reach the plugin as the value the chosen host would
// send: element values or indices for options, on/off for switches, text untouched.
#include "ParamAssignment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ffgl/FfglAbi.h"

namespace vexo::tools {
namespace {

ParamInfo param(uint32_t index, const char* name, uint32_t type) {
  ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = type;
  return p;
}

std::vector<ParamInfo> table() {
  std::vector<ParamInfo> params = {
      param(0, "Zoom", ffgl::kTypeStandard), param(1, "Order", ffgl::kTypeOption),
      param(2, "Loop", ffgl::kTypeBoolean), param(3, "File", ffgl::kTypeFile),
      param(4, "Next Slide", ffgl::kTypeEvent)};
  // Element values deliberately differ from their positions, to tell the transports apart.
  params[1].elements = {{"Name", 10.f}, {"Oldest First", 20.f}, {"Shuffle", 30.f}};
  return params;
}

struct Case {
  const char* text;
  OptionTransport transport;
  uint32_t index;
  float value;
};

TEST(ParamAssignment, ResolvesValuesAsTheHostSendsThem) {
  const Case cases[] = {
      {"Zoom=2.5", OptionTransport::ElementValue, 0, 2.5f},
      {"zoom=3", OptionTransport::ElementValue, 0, 3.f},  // names match ignoring case
      {"Order=Oldest First", OptionTransport::ElementValue, 1, 20.f},
      {"Order=oldest first", OptionTransport::ElementIndex, 1, 1.f},
      {"Order=Shuffle", OptionTransport::ElementIndex, 1, 2.f},
      {"Order=2", OptionTransport::ElementValue, 1, 2.f},  // a number goes as it is
      {"Loop=off", OptionTransport::ElementValue, 2, 0.f},
      {"Loop=On", OptionTransport::ElementValue, 2, 1.f},
      {"Loop=1", OptionTransport::ElementValue, 2, 1.f},
      {"Next Slide=1", OptionTransport::ElementIndex, 4, 1.f},
  };
  const auto params = table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto assignment = parseAssignment(c.text);
    ASSERT_TRUE(assignment);
    ParamWrite write;
    std::string error;
    ASSERT_TRUE(resolveAssignment(*assignment, params, c.transport, write, error)) << error;
    EXPECT_EQ(write.index, c.index);
    EXPECT_FALSE(write.isText);
    EXPECT_EQ(write.value, c.value);
  }
}

TEST(ParamAssignment, TextKeepsEverythingAfterTheFirstEquals) {
  ParamWrite write;
  std::string error;
  const auto assignment = parseAssignment("File=/pics/a=b.jpg");
  ASSERT_TRUE(assignment);
  ASSERT_TRUE(resolveAssignment(*assignment, table(), OptionTransport::ElementValue, write, error));
  EXPECT_TRUE(write.isText);
  EXPECT_EQ(write.text, "/pics/a=b.jpg");
}

TEST(ParamAssignment, NonFiniteNumbersPassSoRefusalsCanBeTested) {
  ParamWrite write;
  std::string error;
  ASSERT_TRUE(
      resolveAssignment({"Zoom", "nan"}, table(), OptionTransport::ElementValue, write, error));
  EXPECT_TRUE(std::isnan(write.value));
}

TEST(ParamAssignment, RefusesWhatCannotBeSent) {
  const char* bad[] = {"Missing=1", "Zoom=abc", "Zoom=", "Order=Newest", "Loop=maybe", "Zoom=1x"};
  for (const char* text : bad) {
    ParamWrite write;
    std::string error;
    const auto assignment = parseAssignment(text);
    ASSERT_TRUE(assignment) << text;
    EXPECT_FALSE(
        resolveAssignment(*assignment, table(), OptionTransport::ElementValue, write, error))
        << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(ParamAssignment, NeedsANameAndAnEqualsSign) {
  EXPECT_FALSE(parseAssignment("Zoom"));
  EXPECT_FALSE(parseAssignment("=2"));
  EXPECT_TRUE(parseAssignment("Zoom="));
}

}  // namespace
}  // namespace vexo::tools
