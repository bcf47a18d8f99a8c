#include "core/embedded_resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

// A resource table whose steps can be made to fail one at a time.
struct FakeResources {
  static inline int failingStep = 0;  // 1 find, 2 size, 3 load, 4 lock
  static inline int releases = 0;
  static inline const std::uint8_t bytes[] = {1, 2, 3};

  static platform::ResourceHandle Find(std::uint16_t) { return failingStep == 1 ? nullptr : bytes; }
  static std::uint32_t Size(platform::ResourceHandle) { return failingStep == 2 ? 0 : 3; }
  static platform::ResourceMemory Load(platform::ResourceHandle h) { return failingStep == 3 ? nullptr : h; }
  static const std::uint8_t* Lock(platform::ResourceMemory) { return failingStep == 4 ? nullptr : bytes; }
  static void Release(platform::ResourceMemory) { ++releases; }
};

class FakeResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeResources::failingStep = 0;
    FakeResources::releases = 0;
    platform::g_resourceApi = &api_;
  }
  void TearDown() override { platform::g_resourceApi = &platform::NativeResourceApi(); }

 private:
  platform::ResourceApi api_{FakeResources::Find, FakeResources::Size, FakeResources::Load,
                             FakeResources::Lock, FakeResources::Release};
};

TEST_F(FakeResourceTest, EveryFailingStepRaisesCodeOneAndReleasesNothing) {
  for (int step = 1; step <= 4; ++step) {
    FakeResources::failingStep = step;
    try {
      EmbeddedResource resource(104);
      ADD_FAILURE() << "step " << step << " did not fail";
    } catch (const errortype& error) {
      EXPECT_EQ(error.code, ResourceLoadFailed);
    }
  }
  EXPECT_EQ(FakeResources::releases, 0);
}

TEST_F(FakeResourceTest, ReleasesOnceHowEverOftenAsked) {
  {
    EmbeddedResource resource(104);
    EXPECT_EQ(resource.size, 3u);
    resource.Release();
    EXPECT_EQ(resource.data, nullptr);
    EXPECT_EQ(resource.size, 0u);
    EXPECT_NE(resource.handle, nullptr);
    resource.Release();
  }
  EXPECT_EQ(FakeResources::releases, 1);
}

TEST(EmbeddedResourceTest, EveryShippedIdResolvesAndOthersDoNot) {
  for (std::uint16_t id : {104, 105, 106, 112, 114, 115}) {
    EmbeddedResource resource(id);
    EXPECT_GT(resource.size, 0u) << id;
  }
  for (std::uint16_t id : {0, 103, 107, 120}) EXPECT_THROW(EmbeddedResource{id}, errortype) << id;
}

TEST(WriteResourceToFileTest, WritesTheArchiverByteForByte) {
  testing_support::ScopedTempDir dir;
  ASSERT_TRUE(WriteResourceToFile(kArchiverId, "7za.exe"));
  EmbeddedResource archiver(kArchiverId);
  EXPECT_EQ(ReadFile("7za.exe"),
            std::string(reinterpret_cast<const char*>(archiver.data), archiver.size));
}

TEST(WriteResourceToFileTest, NeverReplacesAnExistingFile) {
  testing_support::ScopedTempDir dir;
  std::ofstream("book.zip", std::ios::binary) << "keep me";
  EXPECT_FALSE(WriteResourceToFile(kManualArchiveId, "book.zip"));
  EXPECT_EQ(ReadFile("book.zip"), "keep me");
  fs::create_directory("folder");
  EXPECT_FALSE(WriteResourceToFile(kManualArchiveId, "folder"));
  EXPECT_FALSE(WriteResourceToFile(kManualArchiveId, fs::path("missing") / "book.zip"));
}

TEST(WriteResourceToFileTest, AMissingResourceRaisesCodeOneAndCreatesNothing) {
  testing_support::ScopedTempDir dir;
  EXPECT_THROW(WriteResourceToFile(999, "x.bin"), errortype);
  EXPECT_FALSE(fs::exists("x.bin"));
}

}  // namespace
