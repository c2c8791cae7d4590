/*
 * Tests mutexes that are found by name within one process. One test follows how long a name exists
 * as handles open and close; the other takes the lock through one handle and tries it from other
 * threads through a second handle of the same name.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/NamedMutex.h"

namespace {

TEST(NamedMutex, ANameExistsWhileAnyHandleIsOpen) {
    {
        NamedMutex first("sv-test-name");
        EXPECT_FALSE(first.AlreadyExisted());
        NamedMutex second("sv-test-name");
        EXPECT_TRUE(second.AlreadyExisted());
        NamedMutex other("sv-test-other");
        EXPECT_FALSE(other.AlreadyExisted());
        {
            NamedMutex third("sv-test-name");
            EXPECT_TRUE(third.AlreadyExisted());
        }
    }
    // The block's end closed the earlier handles, so the name counts as new again.
    NamedMutex again("sv-test-name");
    EXPECT_FALSE(again.AlreadyExisted());
    NamedMutex caseMatters("SV-TEST-NAME");
    EXPECT_FALSE(caseMatters.AlreadyExisted());
}

TEST(NamedMutex, HandlesOfOneNameShareOneRecursiveLock) {
    NamedMutex mine("sv-test-lock");
    std::unique_lock<NamedMutex> held(mine);
    mine.lock();  // the owner may take it again
    mine.unlock();

    std::atomic<int> result{-1};
    // The attempt needs its own thread: the lock is recursive, so try_lock on the owning thread
    // would succeed. The extra lock and unlock above leave one hold in place, hence the expected
    // 0.
    std::thread other([&] {
        NamedMutex theirs("sv-test-lock");
        result = theirs.try_lock() ? 1 : 0;
        if (result == 1) theirs.unlock();
    });
    other.join();
    EXPECT_EQ(result, 0);

    held.unlock();
    std::thread after([&] {
        NamedMutex theirs("sv-test-lock");
        std::lock_guard<NamedMutex> guard(theirs);
        result = 2;
    });
    after.join();
    EXPECT_EQ(result, 2);
}

}  // namespace
