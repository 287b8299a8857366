// The parameters a Player registers, as the host and the engine see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc/FolderScan.h"
#include "ffgl/FfglAbi.h"
#include "plugin/ParamTable.h"
#include "plugin/Player.h"
#include "plugin/ProductConfig.h"

namespace vexo {
namespace {

// The Document-mode configuration, declared here beside the Slides one so both tables can be
// built; DocumentRows and the default test use it.
const ProductConfig kDocumentConfig{PlayerMode::Document, "Vexo Pages"};

// One expected parameter as the host sees it: `elements` stays empty for every type but Option,
// and `minimum`, `maximum` and `defaultValue` are in the parameter's own units.
struct Row {
  ParamId id;
  const char* name;
  uint32_t type;
  const char* group;
  float defaultValue;
  float minimum;
  float maximum;
  std::vector<std::string> elements;
};

using ffgl::kTypeAlpha;
using ffgl::kTypeBoolean;
using ffgl::kTypeBrightness;
using ffgl::kTypeEvent;
using ffgl::kTypeFile;
using ffgl::kTypeHue;
using ffgl::kTypeOption;
using ffgl::kTypeSaturation;
using ffgl::kTypeStandard;
using ffgl::kTypeText;

// Host-index order. Option ranges are those of the element indices.
const std::vector<Row> kSlidesRows = {
    {ParamId::File, "File", kTypeFile, "Slides", 0, 0, 1, {}},
    {ParamId::Prev, "Prev Slide", kTypeEvent, "Slides", 0, 0, 1, {}},
    {ParamId::Next, "Next Slide", kTypeEvent, "Slides", 0, 0, 1, {}},
    {ParamId::Slide, "Slide", kTypeStandard, "Slides", 0, 0, 1, {}},
    {ParamId::First, "First Slide", kTypeEvent, "Slides", 0, 0, 1, {}},
    {ParamId::Last, "Last Slide", kTypeEvent, "Slides", 0, 0, 1, {}},
    {ParamId::Order, "Order", kTypeOption, "Slides", 0, 0, 3,
     {"Name", "Oldest First", "Newest First", "Shuffle"}},
    {ParamId::WatchFolder, "Watch Folder", kTypeBoolean, "Slides", 1, 0, 1, {}},
    {ParamId::JumpToNew, "Jump To New", kTypeBoolean, "Slides", 0, 0, 1, {}},
    {ParamId::Transition, "Transition", kTypeOption, "Transition", 1, 0, 8,
     {"Cut", "Fade", "Slide", "Push", "Zoom", "Wipe", "Flip", "Page Curl", "Blur"}},
    {ParamId::Duration, "Duration", kTypeStandard, "Transition", 0.8f, 0, 3, {}},
    {ParamId::Direction, "Direction", kTypeOption, "Transition", 0, 0, 4,
     {"Auto", "Left", "Right", "Up", "Down"}},
    {ParamId::AutoPlay, "Auto Play", kTypeBoolean, "Auto Play", 1, 0, 1, {}},
    {ParamId::Timing, "Timing", kTypeOption, "Auto Play", 0, 0, 1, {"Seconds", "Beats (BPM)"}},
    {ParamId::Seconds, "Seconds", kTypeStandard, "Auto Play", 5, 0.5f, 60, {}},
    {ParamId::Beats, "Beats", kTypeOption, "Auto Play", 3, 0, 5, {"1", "2", "4", "8", "16", "32"}},
    {ParamId::Loop, "Loop", kTypeBoolean, "Auto Play", 1, 0, 1, {}},
    {ParamId::Layout, "Layout", kTypeOption, "Layout", 0, 0, 3,
     {"Single", "Two Up", "Scroll Vertical", "Scroll Horizontal"}},
    {ParamId::Fit, "Fit", kTypeOption, "Layout", 0, 0, 4,
     {"Fit", "Fill", "Stretch", "Fit Width", "Fit Height"}},
    {ParamId::Zoom, "Zoom", kTypeStandard, "Layout", 1, 1, 8, {}},
    {ParamId::PanX, "Pan X", kTypeStandard, "Layout", 0, -1, 1, {}},
    {ParamId::PanY, "Pan Y", kTypeStandard, "Layout", 0, -1, 1, {}},
    {ParamId::Rotate, "Rotate", kTypeOption, "Layout", 0, 0, 3, {"0", "90", "180", "270"}},
    {ParamId::Margin, "Margin", kTypeStandard, "Layout", 0, 0, 0.4f, {}},
    {ParamId::Spacing, "Spacing", kTypeStandard, "Layout", 0.02f, 0, 0.25f, {}},
    {ParamId::ScrollSpeed, "Scroll Speed", kTypeStandard, "Layout", 0, -1, 1, {}},
    {ParamId::Motion, "Motion", kTypeOption, "Layout", 0, 0, 3,
     {"Off", "Slow Zoom In", "Slow Zoom Out", "Ken Burns"}},
    {ParamId::MotionAmount, "Motion Amount", kTypeStandard, "Layout", 0.5f, 0, 1, {}},
    {ParamId::Background, "Background", kTypeOption, "Look", 2, 0, 2,
     {"Transparent", "Color", "Blur Fill"}},
    {ParamId::BgHue, "BG Color", kTypeHue, "Look", 0, 0, 1, {}},
    {ParamId::BgSaturation, "BG Color_Sat", kTypeSaturation, "Look", 0, 0, 1, {}},
    {ParamId::BgBrightness, "BG Color_Bri", kTypeBrightness, "Look", 0, 0, 1, {}},
    {ParamId::BgAlpha, "BG Color_Alpha", kTypeAlpha, "Look", 1, 0, 1, {}},
    {ParamId::Shadow, "Shadow", kTypeStandard, "Look", 0, 0, 1, {}},
    {ParamId::Corners, "Corners", kTypeStandard, "Look", 0, 0, 1, {}},
    {ParamId::SlideNumber, "Slide Number", kTypeBoolean, "Look", 0, 0, 1, {}},
    {ParamId::Quality, "Quality", kTypeOption, "Look", 0, 0, 1, {"Sharp", "Fast"}},
};

// What the host reads (the kit's declarations) and what the engine keeps (descriptors,
// values, host indices) must both follow the rows.
void expectRows(const Player& player, const std::vector<Row>& rows) {
  // Both counts are asserted, not expected, because the loop indexes rows, `paramInfo` and
  // `descriptors` by the same `i` and would run past a shorter list.
  ASSERT_EQ(player.numParameters(), rows.size());
  ASSERT_EQ(player.descriptors().size(), rows.size());
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // Dereferenced without a check: the size assertion above is what keeps `i` inside the
    // registered range.
    const ffgl::ParamInfo& host = *player.paramInfo(i);
    const ParamDescriptor& engine = player.descriptors()[i];
    // The position of a row in the table is its host index, so a ParamId must map back to exactly
    // that position.
    EXPECT_EQ(player.hostIndexOf(row.id), static_cast<int32_t>(i));
    EXPECT_EQ(engine.id, row.id);
    EXPECT_EQ(host.name, row.name);
    // Sixteen characters is the longest name checked for; "BG Color_Alpha" has 14.
    EXPECT_LE(host.name.size(), 16u);  // some hosts show no more
    EXPECT_EQ(host.type, row.type);
    EXPECT_EQ(host.group, row.group);
    EXPECT_EQ(host.minimum, row.minimum);
    EXPECT_EQ(host.maximum, row.maximum);
    EXPECT_EQ(host.elementNames, row.elements);
    // Element values are their own indices 0, 1, 2 ..., which is why every Option row has minimum
    // 0 and maximum one less than its element count: Transition has nine elements and maximum 8.
    for (size_t e = 0; e < host.elementValues.size(); ++e)
      EXPECT_EQ(host.elementValues[e], static_cast<float>(e));
    // String types (File and, in Document mode, Password) carry an empty default text instead of a
    // float default.
    if (ffgl::isStringType(row.type)) {
      EXPECT_EQ(host.defaultText, "");
    } else {
      EXPECT_EQ(host.defaultValue, row.defaultValue);  // own units, never squeezed into 0..1
      // The fallback -99 can only come back when the id is not found, so a match proves the engine
      // holds the same default the host was told.
      EXPECT_EQ(player.paramValue(row.id, -99.0f), row.defaultValue);
    }
  }
}

// The Slides product registers the rows above and none of the three Document-only ids.
TEST(ParamTable, SlidesRows) {
  Player player(kSlidesProductConfig);
  expectRows(player, kSlidesRows);
  for (ParamId id : {ParamId::Password, ParamId::AutoTrim, ParamId::Paper})
    EXPECT_EQ(player.hostIndexOf(id), -1);
  // An id with no host index yields whatever fallback the caller passes.
  EXPECT_EQ(player.paramValue(ParamId::Paper, -1.0f), -1.0f);  // unregistered: the fallback
}

// The File chooser offers exactly the files a folder scan takes for pictures, among every
// extension a picture might carry.
TEST(ParamTable, FileChooserOffersWhatTheFolderScanTakes) {
  Player player(kSlidesProductConfig);
  // Index 0 is File in both tables, so this is the File chooser's extension list.
  const std::vector<std::string>& offered = player.paramInfo(0)->fileExtensions;
  // The check runs both ways: every extension the scan takes must be offered and every offered one
  // must be taken, so "pdf" passes whether the scan accepts it or not, as long as both sides
  // agree.
  for (const char* extension : {"jpg", "jpeg", "jpe", "jfif", "png", "apng", "gif", "bmp", "dib",
                                "tga", "icb", "psd", "webp", "heic", "heif", "hif", "heics",
                                "avif", "avifs", "tif", "tiff", "pdf"}) {
    const bool isOffered = std::find(offered.begin(), offered.end(), extension) != offered.end();
    EXPECT_EQ(isPicture(std::string("a.") + extension), isOffered) << extension;
  }
}

// The Document table is built from the Slides rows by edits rather than written out, so any change
// to a shared row is checked in both modes.
TEST(ParamTable, DocumentRows) {
  std::vector<Row> rows;
  // Each row is copied by value, so the edits below leave kSlidesRows untouched.
  for (Row row : kSlidesRows) {
    switch (row.id) {
      case ParamId::Order:
      case ParamId::WatchFolder:
      case ParamId::JumpToNew:
        // The three folder-only rows have no place in Document mode and are dropped.
        continue;
      case ParamId::Transition:
      case ParamId::AutoPlay:
      case ParamId::Background:
        row.defaultValue = 0;
        break;
      case ParamId::Duration:
        row.defaultValue = 0.5f;
        break;
      case ParamId::Layout:
        row.maximum = 4;
        // Five layouts instead of four, so the maximum is 4; "Two Pages + Cover" sits at element
        // 2, pushing the scroll layouts up by one.
        row.elements = {"Single Page", "Two Pages", "Two Pages + Cover", "Scroll Vertical",
                        "Scroll Horizontal"};
        break;
      default:
        break;
    }
    if (std::string(row.group) == "Slides") row.group = "PDF";
    // The original name is kept in its own string because the comparisons below reassign
    // `row.name`; each comparison looks at the name before any rename.
    const std::string name = row.name;
    if (name == "Prev Slide") row.name = "Prev Page";
    if (name == "Next Slide") row.name = "Next Page";
    if (name == "Slide") row.name = "Page";
    if (name == "First Slide") row.name = "First Page";
    if (name == "Last Slide") row.name = "Last Page";
    if (name == "Slide Number") row.name = "Page Number";
    // Order of insertion matters: Auto Trim lands just before Scroll Speed and Paper just before
    // Background, while Password is pushed after Last Page.
    if (row.id == ParamId::ScrollSpeed)
      rows.push_back({ParamId::AutoTrim, "Auto Trim", kTypeBoolean, "Layout", 0, 0, 1, {}});
    if (row.id == ParamId::Background)
      rows.push_back({ParamId::Paper, "Paper", kTypeOption, "Look", 0, 0, 3,
                      {"White", "Transparent", "Remove White", "Dark Mode"}});
    rows.push_back(row);
    if (row.id == ParamId::Last)
      rows.push_back({ParamId::Password, "Password", kTypeText, "PDF", 0, 0, 1, {}});
  }

  Player player(kDocumentConfig);
  // 37 Slides rows, minus Order, Watch Folder and Jump To New, plus Auto Trim, Paper and Password,
  // gives 37 again.
  EXPECT_EQ(rows.size(), 37u);
  expectRows(player, rows);
  // The Document chooser offers nothing but PDF files.
  EXPECT_EQ(player.paramInfo(0)->fileExtensions, std::vector<std::string>{"pdf"});
  for (ParamId id : {ParamId::Order, ParamId::WatchFolder, ParamId::JumpToNew})
    EXPECT_EQ(player.hostIndexOf(id), -1);
}

// Every registered parameter of both products, including Event and String ones, is fed its own
// declared default.
TEST(ParamTable, EveryDefaultPassesTheInstancesOwnSetters) {
  // The kit applies each default through the setters after construction; a refusal would
  // make instantiation fail.
  for (const ProductConfig& config : {kSlidesProductConfig, kDocumentConfig}) {
    Player player(config);
    for (uint32_t i = 0; i < player.numParameters(); ++i) {
      const ffgl::ParamInfo& info = *player.paramInfo(i);
      SCOPED_TRACE(info.name);
      if (ffgl::isStringType(info.type)) {
        // String parameters go through the text setter; for File this is the empty default text.
        EXPECT_EQ(player.SetTextParameter(i, info.defaultText.c_str()), ffgl::kSuccess);
      } else {
        EXPECT_EQ(player.SetFloatParameter(i, info.defaultValue), ffgl::kSuccess);
        // Reading back the exact value shows the setter stores it as given, with no clamping or
        // rescaling.
        EXPECT_EQ(player.GetFloatParameter(i), info.defaultValue);
      }
    }
    // Event parameters get their default 0 here, which must count as no press: nothing is queued
    // and no Slide seek is requested.
    EXPECT_TRUE(player.takeFrameControls().pendingEvents.empty());
    EXPECT_FALSE(player.takeFrameControls().slideSeekPending);
  }
}

TEST(ParamTable, LayoutElementToLayoutMode) {
  struct Case {
    PlayerMode mode;
    float element;
    LayoutMode expected;
  };
  // The same element means different layouts per mode: element 2 is Scroll Vertical for Slides but
  // Two Pages + Cover for Document; 7 above the Document range gives its last layout and -2 below
  // it gives Single.
  const Case cases[] = {
      {PlayerMode::Slides, 0, LayoutMode::Single},
      {PlayerMode::Slides, 1, LayoutMode::TwoUp},
      {PlayerMode::Slides, 2, LayoutMode::ScrollVertical},
      {PlayerMode::Slides, 3, LayoutMode::ScrollHorizontal},
      {PlayerMode::Document, 2, LayoutMode::TwoUpCover},
      {PlayerMode::Document, 4, LayoutMode::ScrollHorizontal},
      {PlayerMode::Document, 7, LayoutMode::ScrollHorizontal},
      {PlayerMode::Document, -2, LayoutMode::Single},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layoutModeFor(c.mode, c.element), c.expected) << c.element;
}

}  // namespace
}  // namespace vexo
