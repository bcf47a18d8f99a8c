#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/test_support.h"

namespace {

using platform::InstanceLock;
using platform::LockResult;

TEST(InstanceLockTest, SecondHolderIsTurnedAwayUntilTheFirstReleases) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path lockPath = dir.path() / "orvel.lock";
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
  const std::filesystem::path lockPath = dir.path() / "orvel.lock";
  testing_support::WriteFile(lockPath, "");
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(lockPath), LockResult::ACQUIRED);
}

TEST(InstanceLockTest, FolderWhereNoFileCanBeMadeIsNoLockAtAll) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path lockPath = dir.path() / "orvel.lock";
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(dir.path() / "missing-folder" / "orvel.lock"), LockResult::UNAVAILABLE);
}

}  // namespace
