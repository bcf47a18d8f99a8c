#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/test_support.h"

namespace {

using platform::InstanceLock;
using platform::LockResult;

TEST(InstanceLockTest, SecondHolderIsTurnedAwayUntilTheFirstReleases) {
  testing_support::ScopedTempDir dir;
  auto first = std::make_unique<InstanceLock>();
  ASSERT_EQ(first->Acquire("orvel.lock"), LockResult::ACQUIRED);
  EXPECT_TRUE(std::filesystem::exists("orvel.lock"));

  InstanceLock second;
  EXPECT_EQ(second.Acquire("orvel.lock"), LockResult::HELD_ELSEWHERE);

  first.reset();
  EXPECT_FALSE(std::filesystem::exists("orvel.lock")) << "an orderly release leaves no file behind";
  InstanceLock third;
  EXPECT_EQ(third.Acquire("orvel.lock"), LockResult::ACQUIRED);
}

TEST(InstanceLockTest, StaleFileOfAnEndedRunIsTakenOver) {
  testing_support::ScopedTempDir dir;
  testing_support::WriteFile("orvel.lock", "");
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire("orvel.lock"), LockResult::ACQUIRED);
}

TEST(InstanceLockTest, FolderWhereNoFileCanBeMadeIsNoLockAtAll) {
  testing_support::ScopedTempDir dir;
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(std::filesystem::path("missing-folder") / "orvel.lock"), LockResult::UNAVAILABLE);
}

}  // namespace
