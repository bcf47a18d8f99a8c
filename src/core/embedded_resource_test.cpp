/*
 * Checks resource lookup against a fake function table that fails at a chosen step, then against
 * the native table with real ids. The fixture swaps platform::g_resourceApi around each of its
 * tests, so both kinds share one process.
 */
#include "core/embedded_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/resources.h"

namespace {

// A resource table whose steps can be made to fail one at a time.
struct FakeResources {
  static inline int failingStep = 0;  // 1 find, 2 size, 3 load, 4 lock
  static inline const std::uint8_t kBytes[] = {1, 2, 3};

  static platform::ResourceHandle Find(std::uint16_t) { return failingStep == 1 ? nullptr : kBytes; }
  static std::uint32_t Size(platform::ResourceHandle) { return failingStep == 2 ? 0 : 3; }
  static platform::ResourceMemory Load(platform::ResourceHandle h) { return failingStep == 3 ? nullptr : h; }
  static const std::uint8_t* Lock(platform::ResourceMemory) { return failingStep == 4 ? nullptr : kBytes; }
};

class FakeResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The step number is static and outlives a test: the failure loop leaves it at 4, which would
    // make the next test's view throw at the lock.
    FakeResources::failingStep = 0;
    platform::g_resourceApi = &api_;
  }
  // The fake table dies with the fixture, so a pointer left on it would dangle when the native
  // resources are looked up.
  void TearDown() override { platform::g_resourceApi = &platform::NativeResourceApi(); }

 private:
  platform::ResourceApi api_{FakeResources::Find, FakeResources::Size, FakeResources::Load,
                             FakeResources::Lock};
};

TEST_F(FakeResourceTest, EveryFailingStepRaisesCodeOne) {
  for (int step = 1; step <= 4; ++step) {
    FakeResources::failingStep = step;
    try {
      EmbeddedResource resource(104);
      ADD_FAILURE() << "step " << step << " did not fail";
    } catch (const errortype& error) {
      EXPECT_EQ(error.code, ResourceLoadFailed);
    }
  }
}

// A view shows the locked bytes where they lie; a copy shows the same ones.
TEST_F(FakeResourceTest, AViewShowsTheLockedBytes) {
  const EmbeddedResource resource(104);
  const EmbeddedResource copy = resource;
  EXPECT_EQ(copy.data(), FakeResources::kBytes);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy.Bytes(), std::string_view("\x01\x02\x03", 3));
}

TEST(EmbeddedResourceTest, EveryShippedIdResolvesAndOthersDoNot) {
  // 113 is left out because only Windows carries it.
  for (std::uint16_t id : {104, 105, 106, 112, 114, 115}) {
    EmbeddedResource resource(id);
    EXPECT_GT(resource.size(), 0u) << id;
  }
  // 103 and 107 lie just outside the run 104 to 106.
  for (std::uint16_t id : {0, 103, 107, 120}) EXPECT_THROW(EmbeddedResource{id}, errortype) << id;
}

}  // namespace
