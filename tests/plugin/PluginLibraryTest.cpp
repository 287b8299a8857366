// The built plugin library as a host finds it: its exports and what it tells about itself
// before any instance exists (no GL needed).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "PluginLoader.h"

namespace vexo::test {
namespace {

TEST(PluginLibrary, ExportsExactlyTheTwoEntryPoints) {
  for (const char* library : {VEXO_SLIDES_PATH, VEXO_PDF_PATH}) {
    SCOPED_TRACE(library);
    // nm lists the dynamic symbols each library defines. Only lines with three fields are kept,
    // and their third field is the symbol name. The field widths 63, 7 and 899 keep sscanf within
    // its arrays.
    const std::string command = std::string("nm -D --defined-only '") + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
      char address[64], kind[8], name[900];
      if (std::sscanf(line, "%63s %7s %899s", address, kind, name) == 3) names.insert(name);
    }
    // pclose gives nm's exit status. A failed nm is therefore reported, rather than passing as an
    // empty name set.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"SetLogCallback", "plugMain"}));
  }
}

class SlidesLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.ok()) << plugin.error(); }
  PluginLoader plugin;
};

TEST_F(SlidesLibrary, IdentityAndThumbnailBeforeInitialise) {
  const auto* info = static_cast<const ffgl::PluginInfo*>(plugin.call(ffgl::kGetInfo, 0u).ptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::string(info->uniqueId, 4), "KPLV");
  // The name field holds 16 bytes and is not necessarily terminated. The std::string copy adds a
  // terminator, and STREQ stops at the first zero.
  EXPECT_STREQ(std::string(info->name, 16).c_str(), "Vexo Slides");
  EXPECT_EQ(info->apiMajor, 2u);
  EXPECT_EQ(info->apiMinor, 3u);
  EXPECT_EQ(info->pluginType, ffgl::kPluginTypeSource);

  const auto* ext =
      static_cast<const ffgl::ExtendedInfo*>(plugin.call(ffgl::kGetExtendedInfo, 0u).ptr);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->versionMajor, 1u);
  EXPECT_EQ(ext->versionMinor, 0u);
  EXPECT_STREQ(ext->description,
               "Pick any picture: every picture in that folder becomes a slide. Transitions, "
               "auto play, BPM, live folder watch.");

  // The thumbnail is fetched in two calls. The first call, with no pixel buffer, reports the size.
  // The second call fills a 160 x 120 word buffer that the caller owns.
  ffgl::ThumbnailStruct thumbnail{0, 0, nullptr};
  EXPECT_EQ(plugin.call(ffgl::kGetThumbnail, &thumbnail).ui, ffgl::kSuccess);
  ASSERT_EQ(thumbnail.width, 160u);
  ASSERT_EQ(thumbnail.height, 120u);
  std::vector<uint32_t> words(160 * 120, 0);
  thumbnail.pixels = words.data();
  EXPECT_EQ(plugin.call(ffgl::kGetThumbnail, &thumbnail).ui, ffgl::kSuccess);
  for (uint32_t word : words) ASSERT_EQ(word & 0xFFu, 0xFFu);  // opaque everywhere
  // The first word is compared with the centre pixel at row 60, column 80, so a plain
  // single-colour fill would fail.
  EXPECT_NE(words.front(), words[60 * 160 + 80]);               // a picture, not a fill

  // The current initialise code is accepted, while the retired one is refused.
  EXPECT_EQ(plugin.call(ffgl::kInitialiseV2, 0u).ui, ffgl::kSuccess);
  EXPECT_EQ(plugin.call(ffgl::kInitialiseRetired, 0u).ui, ffgl::kFail);
}

TEST_F(SlidesLibrary, ParameterScanInOwnUnits) {
  EXPECT_EQ(plugin.call(ffgl::kGetNumParameters, 0u).ui, 37u);
  EXPECT_STREQ(PluginLoader::asText(plugin.call(ffgl::kGetParameterName, 6u)), "Order");
  EXPECT_STREQ(PluginLoader::asText(plugin.call(ffgl::kGetParameterName, 14u)), "Seconds");
  EXPECT_EQ(PluginLoader::asFloat(plugin.call(ffgl::kGetParameterDefault, 14u)), 5.0f);
  EXPECT_EQ(PluginLoader::asFloat(plugin.call(ffgl::kGetParameterDefault, 19u)), 1.0f);
  EXPECT_STREQ(PluginLoader::asText(plugin.call(ffgl::kGetParameterDefault, 0u)), "");
  EXPECT_EQ(plugin.call(ffgl::kGetParameterType, 0u).ui, ffgl::kTypeFile);

  // The range query gives Seconds a range of 0.5 to 60. This matches the Player clamping 0.1 up to
  // 0.5.
  ffgl::RangeQuery seconds{14, {0, 0}};
  EXPECT_EQ(plugin.call(ffgl::kGetRange, &seconds).ui, ffgl::kSuccess);
  EXPECT_EQ(seconds.range.min, 0.5f);
  EXPECT_EQ(seconds.range.max, 60.0f);

  char group[64] = {};
  // The buffer length passed is one less than its size, leaving the zeroed last byte as a
  // terminator.
  ffgl::StringQuery groupQuery{14, {group, sizeof group - 1}};
  EXPECT_EQ(plugin.call(ffgl::kGetParamGroup, &groupQuery).ui, ffgl::kSuccess);
  EXPECT_STREQ(group, "Auto Play");

  // Transition at index 9 has 9 elements, 0 to 8, which is why a Player write of 9 clamps to 8.
  // Element 7's name and value match its display text.
  EXPECT_EQ(plugin.call(ffgl::kGetNumParameterElements, 9u).ui, 9u);
  ffgl::ElementQuery pageCurl{9, 7};
  EXPECT_STREQ(PluginLoader::asText(plugin.call(ffgl::kGetParameterElementName, &pageCurl)),
               "Page Curl");
  EXPECT_EQ(PluginLoader::asFloat(plugin.call(ffgl::kGetParameterElementValue, &pageCurl)), 7.0f);

  // There are 13 extensions, so index 12 is the last valid one.
  EXPECT_EQ(plugin.call(ffgl::kGetNumFileParameterExtensions, 0u).ui, 13u);
  ffgl::ElementQuery psd{0, 7};
  EXPECT_STREQ(PluginLoader::asText(plugin.call(ffgl::kGetFileParameterExtension, &psd)), "psd");
  ffgl::ElementQuery avif{0, 12};
  EXPECT_STREQ(PluginLoader::asText(plugin.call(ffgl::kGetFileParameterExtension, &avif)), "avif");
}

}  // namespace
}  // namespace vexo::test
