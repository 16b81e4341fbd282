// Three threads read one pack while a fourth merges a patch into it (run under ThreadSanitizer
// too): every read sees a whole file, either as it was or as the patch has it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pack_test_support.h"
#include "update/zpack/zpack.h"

using namespace packtest;

namespace {

// Builds a target pack and an overlapping patch pack, then checks every concurrent read against
// the texts that before() and after() can regenerate for any index. An atomic flag, set once the
// merge returns, moves the readers from accepting either state to demanding the merged one.
// Mismatches are only counted in the threads and asserted after the joins; the pack is then
// reopened and compared file by file.
constexpr int kFiles = 240;

std::string before(int i) { return repeatText("before " + std::to_string(i) + " ", 200 + 37 * i); }
std::string after(int i) { return repeatText("after " + std::to_string(i) + " ", 300 + 53 * i); }
std::string name(int i) { return "data/file" + std::to_string(i) + ".bin"; }

// Every second file is stored compressed, as the content tool does.
void store(zp::IPackage* pack, const std::string& file, const std::string& content, int i) {
    if (i % 2 == 0) {
        ASSERT_TRUE(put(pack, file, content));
        return;
    }
    std::string packed(compressBound(content.size()), '\0');
    // Goes in as the buffer's capacity and comes back as the compressed size, so the add below
    // passes length, not packed.size().
    uLongf length = packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(content.data()),
                       content.size()),
              Z_OK);
    ASSERT_TRUE(pack->addPackData(file.c_str(), zp::stringHash(file.c_str()),
                                  reinterpret_cast<const unsigned char*>(packed.data()),
                                  static_cast<unsigned int>(content.size()), zp::kFileCompressed,
                                  static_cast<unsigned int>(length), 0, false));
}

}  // namespace

TEST(PackThreads, ThreeReadersAndAMerger) {
    TempDir dir;
    zp::IPackage* target = zp::create(dir.file("game.data").c_str());
    for (int i = 0; i < kFiles / 2; ++i) store(target, name(i), before(i), i);
    target->flush();
    zp::IPackage* patch = zp::create(dir.file("patch.data").c_str());
    // With 240 files the target holds 0-119 and the patch 60-239: 0-59 stay as they were, 60-119
    // are replaced and 120-239 are new.
    for (int i = kFiles / 4; i < kFiles; ++i) store(patch, name(i), after(i), i);
    patch->flush();

    std::atomic<bool> merged{false};
    std::atomic<int> torn{0}, reads{0};
    auto reader = [&](int seed) {
        unsigned state = seed;
        bool lastPass = false;
        while (!lastPass) {
            // Sampled before the pass, so a merge that ends midway cannot make the strict check
            // apply to earlier reads. Each reader also makes one full pass after the merge.
            lastPass = merged.load();
            for (int n = 0; n < 200; ++n) {
                state = state * 1103515245u + 12345u;
                // The shift drops the generator's low bits, which repeat with short periods.
                int i = static_cast<int>((state >> 8) % kFiles);
                std::string got = get(target, name(i));
                bool ok = got == after(i) || (i < kFiles / 2 && got == before(i)) || (i >= kFiles / 2 && got == "<missing>");
                if (lastPass) ok = i < kFiles / 4 ? got == before(i) : got == after(i);
                if (!ok) ++torn;
                unsigned int origin = 0;
                if (target->getFileInfo(name(i).c_str(), nullptr, 0, &origin) && origin == 0) ++torn;
                ++reads;
            }
        }
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) readers.emplace_back(reader, r + 1);
    std::thread merger([&] {
        EXPECT_TRUE(target->patch(patch, nullptr, nullptr, false));
        merged.store(true);
    });
    merger.join();
    for (std::thread& t : readers) t.join();

    EXPECT_EQ(torn.load(), 0);
    // Three final passes alone give exactly 600 reads, so more means some pass began before the
    // flag was set.
    EXPECT_GT(reads.load(), 600);
    zp::close(patch);
    zp::close(target);
    target = zp::open(dir.file("game.data").c_str());
    ASSERT_NE(target, nullptr);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(get(target, name(i)), i < kFiles / 4 ? before(i) : after(i));
    zp::close(target);
}
