// Players drawing in one GL context share its programs and their warm-up: built by the first
// InitGL, deleted by the last DeInitGL in either order, and a context the host destroyed
// first is forgotten, its names never deleted in the next one. Each test makes its own
// contexts.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

#include "EglContext.h"
#include "render/FrameRenderer.h"
#include "render/Programs.h"

namespace vexo {
namespace {

std::unique_ptr<FrameRenderer> makeRenderer() {
  return std::make_unique<FrameRenderer>(std::make_shared<Channel>(), [] {});
}

// The status card of an instance without pages: draws with the page, rect and text programs.
bool drawsCleanly(FrameRenderer& renderer) {
  DocumentState document;
  PlaybackPosition position;
  FrameInputs in;
  in.outputW = 64;
  in.outputH = 48;
  in.document = &document;
  in.position = &position;
  in.now = 1.0;
  while (glGetError() != GL_NO_ERROR) {
  }
  renderer.drawFrame(in);
  return glGetError() == GL_NO_ERROR;
}

TEST(SharedPrograms, TwoPlayersOfOneContextShareTheWarmUpAndSurviveEitherOrder) {
  tools::EglContext context;
  ASSERT_TRUE(context.create(64, 48)) << context.error();
  for (bool firstLeavesFirst : {true, false}) {
    auto first = makeRenderer(), second = makeRenderer();
    const int64_t builds = programBuilds();
    ASSERT_TRUE(first->initGL(64, 48));
    EXPECT_EQ(programBuilds(), builds + 1);
    ASSERT_TRUE(second->initGL(64, 48));
    EXPECT_EQ(programBuilds(), builds + 1) << "the second player compiled again";
    const GLuint page = first->programs().page;
    EXPECT_EQ(second->programs().page, page);

    FrameRenderer& leaving = firstLeavesFirst ? *first : *second;
    FrameRenderer& staying = firstLeavesFirst ? *second : *first;
    leaving.deInitGL();
    EXPECT_TRUE(glIsProgram(page)) << "deleted while another player draws with it";
    EXPECT_TRUE(drawsCleanly(staying));
    staying.deInitGL();
    EXPECT_FALSE(glIsProgram(page)) << "the last player leaves them behind";
  }
}

TEST(SharedPrograms, AContextDestroyedFirstIsForgottenNotDeletedInTheNext) {
  auto gone = makeRenderer();
  {
    tools::EglContext first;
    ASSERT_TRUE(first.create(64, 48)) << first.error();
    ASSERT_TRUE(gone->initGL(64, 48));
  }  // the host destroys the context without DeInitGL
  tools::EglContext next;
  ASSERT_TRUE(next.create(64, 48)) << next.error();
  auto player = makeRenderer();
  const int64_t builds = programBuilds();
  ASSERT_TRUE(player->initGL(64, 48));
  EXPECT_EQ(programBuilds(), builds + 1) << "the gone context's programs were taken";
  gone->deInitGL();  // late, in the other context: must delete nothing of it
  EXPECT_TRUE(glIsProgram(player->programs().page));
  EXPECT_TRUE(drawsCleanly(*player));
  player->deInitGL();
}

}  // namespace
}  // namespace vexo
