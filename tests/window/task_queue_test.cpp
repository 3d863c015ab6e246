// The queue through which other threads hand a window its tasks: order, one wake per
// batch, many posting threads, and what is left when the window goes.
#include "window/task_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TaskQueue, WakesOncePerBatchAndRunsItInOrder) {
    int wakes = 0;
    TaskQueue queue([&wakes] { return ++wakes > 0; });
    std::vector<std::string> ran;
    queue.Post([&] { ran.push_back("1"); });
    queue.Post([&] {
        ran.push_back("2");
        // Queued while the batch runs: runs in the same batch, after those before it.
        queue.Post([&] { ran.push_back("2b"); });
    });
    queue.Post([&] { ran.push_back("3"); });
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(ran.empty());

    queue.Drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3", "2b"}));
    EXPECT_EQ(wakes, 1);

    // The batch is over: the next task wakes the thread again.
    queue.Post([&] { ran.push_back("4"); });
    EXPECT_EQ(wakes, 2);
    queue.Drain();
    EXPECT_EQ(ran.back(), "4");
    queue.Drain();  // woken with nothing queued: nothing runs
    EXPECT_EQ(ran.size(), 5u);
}

TEST(TaskQueue, TheWakeIsCalledOutsideTheLock) {
    // A wake that drains at once, as a window on the posting thread could: the queue
    // is free to take again.
    TaskQueue* self = nullptr;
    TaskQueue queue([&self] {
        self->Drain();
        return true;
    });
    self = &queue;
    int ran = 0;
    queue.Post([&] { ++ran; });
    queue.Post([&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

TEST(TaskQueue, TasksFromManyThreadsRunOnceEachOnTheWindowsThreadInEachThreadsOrder) {
    // A window thread that drains when woken, as a toolkit's event loop does.
    std::mutex mutex;
    std::condition_variable woken;
    bool wakePending = false;
    bool secondWake = false;  // one while another was on its way
    TaskQueue queue([&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (wakePending) secondWake = true;
        wakePending = true;
        woken.notify_one();
        return true;
    });

    constexpr int kPosters = 4;
    constexpr int kTasksEach = 2000;
    std::vector<std::vector<int>> ranByPoster(kPosters);  // the window thread's alone
    bool ranElsewhere = false;  // the window thread's alone, like the lists
    bool done = false;
    std::thread window([&] {
        while (!done) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                woken.wait(lock, [&] { return wakePending; });
                wakePending = false;
            }
            queue.Drain();
        }
    });

    std::vector<std::thread> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([&, poster] {
            for (int i = 0; i < kTasksEach; ++i) {
                queue.Post([&, poster, i] {
                    if (std::this_thread::get_id() != window.get_id()) ranElsewhere = true;
                    ranByPoster[poster].push_back(i);
                });
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    queue.Post([&] { done = true; });
    window.join();

    for (int poster = 0; poster < kPosters; ++poster) {
        const std::vector<int>& ran = ranByPoster[poster];
        ASSERT_EQ(ran.size(), static_cast<std::size_t>(kTasksEach)) << poster;
        for (int i = 0; i < kTasksEach; ++i) ASSERT_EQ(ran[i], i) << poster;
    }
    EXPECT_FALSE(ranElsewhere);
    EXPECT_FALSE(secondWake);
}

// A wake that the toolkit refuses (a message queue that is full) is asked again for a
// moment; refused for good, it is not taken as on its way: the next task asks anew, and
// the tasks of both batches run once a wake comes through. Without that, every later
// task (the end of a run, which enables Close) would wait for ever.
TEST(TaskQueue, AWakeThatIsRefusedIsAskedAgain) {
    struct Case {
        const char* name;
        int refusals;     // wakes refused before one is taken
        int wakesForTwo;  // wakes asked for, over two posts before any drain
        bool firstWoken;  // the first post's wake came through
    } cases[] = {
        {"refused once", 1, 2, true},
        {"refused for good, then taken", 10, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        int refusalsLeft = c.refusals;
        TaskQueue queue([&] {
            ++asked;
            return refusalsLeft-- <= 0;
        });
        std::vector<int> ran;
        queue.Post([&] { ran.push_back(1); });
        EXPECT_EQ(asked > c.refusals, c.firstWoken);
        queue.Post([&] { ran.push_back(2); });
        EXPECT_EQ(asked, c.wakesForTwo);
        queue.Drain();
        EXPECT_EQ(ran, (std::vector<int>{1, 2}));
        // The batch is over, and the wake that came through counted: one more per post.
        queue.Post([&] { ran.push_back(3); });
        EXPECT_EQ(asked, c.wakesForTwo + 1);
    }
}

TEST(TaskQueue, TasksLeftWhenTheWindowGoesAreDroppedUnrun) {
    auto captured = std::make_shared<int>(0);
    bool ran = false;
    {
        TaskQueue queue([] { return true; });
        queue.Post([captured, &ran] { ran = true; });
        EXPECT_EQ(captured.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(captured.use_count(), 1);  // the task itself went with the queue
}

}  // namespace
