#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/test_support.h"

namespace {

using platform::InstanceLock;
using platform::LockResult;

TEST(InstanceLockTest, SecondHolderIsTurnedAwayUntilTheFirstReleases) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path lockPath = dir.Path() / "orvel.lock";
  auto first = std::make_unique<InstanceLock>();
  ASSERT_EQ(first->Acquire(lockPath), LockResult::ACQUIRED);
  EXPECT_TRUE(std::filesystem::exists(lockPath));

  InstanceLock second;
  EXPECT_EQ(second.Acquire(lockPath), LockResult::HELD_ELSEWHERE);

  first.reset();
  EXPECT_FALSE(std::filesystem::exists(lockPath)) << "an orderly release leaves no file behind";
  InstanceLock third;
  EXPECT_EQ(third.Acquire(lockPath), LockResult::ACQUIRED);
}

TEST(InstanceLockTest, StaleFileOfAnEndedRunIsTakenOver) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path lockPath = dir.Path() / "orvel.lock";
  testing_support::WriteFile(lockPath, "");
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(lockPath), LockResult::ACQUIRED);
}

TEST(InstanceLockTest, TurnedAwayRunLeavesTheHoldersFileInPlace) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path lockPath = dir.Path() / "orvel.lock";
  InstanceLock holder;
  ASSERT_EQ(holder.Acquire(lockPath), LockResult::ACQUIRED);
  for (int run = 0; run < 2; ++run) {
    InstanceLock refused;
    EXPECT_EQ(refused.Acquire(lockPath), LockResult::HELD_ELSEWHERE);
  }
  EXPECT_TRUE(std::filesystem::exists(lockPath));
  InstanceLock third;
  EXPECT_EQ(third.Acquire(lockPath), LockResult::HELD_ELSEWHERE) << "the lock went with the file";
}

// An entry under the lock's name that is not a lock file of ours: the run
// cannot tell whether another holds the folder, so it must not go on as if
// no lock existed, and the entry (and what a link leads to) stays as it is.
TEST(InstanceLockTest, EntryThatIsNoLockFileIsUnusableAndLeftAlone) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path lockPath = dir.Path() / "orvel.lock";
  const std::filesystem::path outside = dir.Path() / "outside.txt";
  testing_support::WriteFile(outside, "the player's");
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& lock, const std::filesystem::path& outside);
  } cases[] = {
      {"folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }},
#ifndef _WIN32
      {"link to a file", [](const auto& lock, const auto& to) { std::filesystem::create_symlink(to, lock); }},
      {"dangling link", [](const auto& lock,
                           const auto& to) { std::filesystem::create_symlink(to.string() + ".none", lock); }},
#endif
  };
  for (const Case& c : cases) {
    c.make(lockPath, outside);
    {
      InstanceLock lock;
      EXPECT_EQ(lock.Acquire(lockPath), LockResult::UNUSABLE) << c.what;
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(lockPath))) << c.what;
    EXPECT_EQ(testing_support::ReadFile(outside), "the player's") << c.what;
    EXPECT_FALSE(std::filesystem::exists(outside.string() + ".none")) << c.what;
    std::filesystem::remove(lockPath);
  }
}

TEST(InstanceLockTest, FolderWhereNoFileCanBeMadeIsNoLockAtAll) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path lockPath = dir.Path() / "orvel.lock";
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(dir.Path() / "missing-folder" / "orvel.lock"), LockResult::UNAVAILABLE);
}

}  // namespace
