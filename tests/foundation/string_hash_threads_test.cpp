// Hashing from several threads at once, as the resource workers do, with no start-up call made
// first: the crypt table must already be complete when the first thread hashes.
#include "foundation/string_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace gx;

namespace {

TEST(StringHashThreads, ConcurrentFirstUseAgreesEverywhere) {
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("res/sheet_" + std::to_string(i) + ".csprite");

    constexpr int kThreads = 8;
    std::vector<std::vector<uint32_t>> results(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (const std::string& name : names) results[t].push_back(hashString(name.c_str(), 0));
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(results[t][i], hashString(names[i].c_str(), 0)) << names[i];
        }
    }
}

}  // namespace
