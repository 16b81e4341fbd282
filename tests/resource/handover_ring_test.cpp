// The hand-over the resource service's workers use, on its own: a producer that sleeps while the
// ring is full and a consumer that sleeps while it is empty, each woken only through the other's
// notifyIfWaiting, as the service's workers and its main thread do. A wake-up lost in either
// direction leaves both asleep; a value lost or doubled breaks the sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "resource/handover_ring.h"
#include "resource/worker_signal.h"

#include "../support/time_scale.h"

using namespace gx;

namespace {

struct Pair {
    HandoverRing<int> ring;
    WorkerSignal producerSignal;   // the producer waits for room
    WorkerSignal consumerSignal;   // the consumer waits for values
    explicit Pair(int slots) : ring(slots) {}
};

void produce(Pair& pair, int count) {
    for (int value = 1; value <= count; ++value) {
        pair.producerSignal.waitUntil([&] { return pair.ring.TryWrite(value); });
        pair.consumerSignal.notifyIfWaiting();
    }
}

std::vector<int> consume(Pair& pair, int count) {
    std::vector<int> seen;
    seen.reserve(count);
    while (static_cast<int>(seen.size()) < count) {
        pair.consumerSignal.waitUntil([&] { return !pair.ring.IsEmpty(); });
        int value = 0;
        while (pair.ring.Read(value)) seen.push_back(value);
        pair.producerSignal.notifyIfWaiting();
    }
    return seen;
}

TEST(HandoverRing, BothSidesSleepAndWakeWithoutLosingAValue) {
    // Small rings make the producer find them full most of the time: every slot count from one
    // that alternates the two sides on each value to one that lets a burst through.
    for (int slots : {1, 2, 8}) {
        SCOPED_TRACE("slots " + std::to_string(slots));
        constexpr int kValues = 20000;
        Pair pair(slots);
        std::thread producer([&] { produce(pair, kValues); });
        auto consumer = std::async(std::launch::async, [&] { return consume(pair, kValues); });
        if (consumer.wait_for(test::scaled(std::chrono::seconds(60))) != std::future_status::ready) {
            // A lost wake-up: both threads sleep and cannot be joined.
            std::fprintf(stderr, "TEST FAILED: the hand-over stalled with %d slots\n", slots);
            std::_Exit(1);
        }
        producer.join();
        const std::vector<int> seen = consumer.get();
        ASSERT_EQ(seen.size(), static_cast<size_t>(kValues));
        for (int i = 0; i < kValues; ++i) ASSERT_EQ(seen[i], i + 1) << "out of order or lost at " << i;
        EXPECT_TRUE(pair.ring.IsEmpty());
    }
}

TEST(HandoverRing, AFullRingRefusesAndKeepsWhatItHolds) {
    HandoverRing<int> ring(2);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_TRUE(ring.TryWrite(1));
    EXPECT_TRUE(ring.TryWrite(2));
    EXPECT_TRUE(ring.IsFull());
    EXPECT_FALSE(ring.TryWrite(3));
    int value = 0;
    ASSERT_TRUE(ring.Read(value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(ring.Read(value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(ring.Read(value));
    EXPECT_EQ(value, 2) << "an empty ring leaves the destination untouched";
}

}  // namespace
