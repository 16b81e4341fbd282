// Rendering benchmarks, each figure beside its baseline in the same run:
//
//  sprites/<n>/<px>           a frame of n sprites of one texture shown at px pixels, batched
//                             (the renderer's default), on the headless view (Mesa llvmpipe),
//                             render thread on, against the same frame with batching off (one
//                             draw call per sprite)
//  stream/<bytes>/<k>         records of <bytes> on average from one thread to another through
//                             ThreadedStreamBuffer (the render thread's hand-over), published
//                             every <k> records (1: each record; the renderer publishes every 32
//                             commands and at the end of a frame), the reader releasing each one,
//                             against the same records through a std::deque behind a mutex and a
//                             condition variable, one heap block per record, published (pushed
//                             under one lock, one notify) every <k> records as well
//
// Everything is timed in real time (the work is spread over two threads). A frame is timed from
// the start of the director's frame to the end of its execution on the render thread (the
// benchmark waits for the executor, so the GPU side is counted too). The summary prints each
// figure, its baseline and the ratio (ours / baseline: below 1 means ours is faster).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/director.h"
#include "engine/nodes/scene.h"
#include "engine/nodes/sprite.h"
#include "engine/platform/gl_view.h"
#include "engine/render/render_executor.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "foundation/threaded_stream_buffer.h"
#include "bench/headless_frame.h"
#include "bench/scene_table.h"

namespace {

using namespace gx;

// ---- sprites ----

void spriteFrame(benchmark::State& state, bool batched, int shownPixels, int sprites) {
    const int kSprites = sprites;
    const float kScale = static_cast<float>(shownPixels) / 16;
    Director* director = bench::headlessDirector(state);
    if (!director) return;
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    Texture2D* texture = bench::flatTexture(16, 200);
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setScale(kScale);
        sprite->setPosition(static_cast<float>(i * 37 % 1136), static_cast<float>(i * 91 % 640));
        scene->addChild(sprite);
    }
    Renderer* renderer = director->getRenderer();
    renderer->setBatchingEnabled(batched);
    director->mainLoop();
    renderer->finish();
    // The frame is done when the GL has drawn it, not when the commands are handed over.
    auto finishGL = [](RenderExecutor&) { glFinish(); };
    for (auto _ : state) {
        director->mainLoop();
        renderer->runOnExecutor(finishGL);
    }
    state.counters["draw_calls"] = static_cast<double>(renderer->getLastFrameStats().drawCalls);
    Director::destroyInstance();
}

// ---- the command stream ----

// Record sizes cycle through a fixed pattern around the mean, like the renderer's mix of small
// state records and larger vertex chunks.
std::vector<uint32_t> recordSizes(uint32_t mean) {
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < 64; ++i) sizes.push_back(std::max<uint32_t>(8, mean / 2 + (i * 37 % 64) * mean / 64));
    return sizes;
}

constexpr int kRecords = 200000;

void streamRing(benchmark::State& state, uint32_t meanBytes, int publishEvery) {
    const std::vector<uint32_t> sizes = recordSizes(meanBytes);
    std::vector<uint8_t> source(4096, 7);
    int64_t bytes = 0;
    for (auto _ : state) {
        ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 1 << 20);
        std::thread reader([&] {
            uint64_t sum = 0;
            for (int i = 0; i < kRecords; ++i) {
                const uint32_t size = sizes[static_cast<size_t>(i) % sizes.size()];
                const auto* p = static_cast<const uint8_t*>(buffer.GetReadDataPointer(size, 4));
                sum += p[0] + p[size - 1];
                buffer.ReadReleaseData();
            }
            benchmark::DoNotOptimize(sum);
        });
        for (int i = 0; i < kRecords; ++i) {
            const uint32_t size = sizes[static_cast<size_t>(i) % sizes.size()];
            std::memcpy(buffer.GetWriteDataPointer(size, 4), source.data(), size);
            if ((i + 1) % publishEvery == 0) buffer.WriteSubmitData();
            bytes += size;
        }
        buffer.WriteSubmitData();
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}

// The producer hands over every `publishEvery` records (one lock, one notify); the reader takes
// what has been handed over in one lock and releases the records one by one.
void streamDeque(benchmark::State& state, uint32_t meanBytes, int publishEvery) {
    const std::vector<uint32_t> sizes = recordSizes(meanBytes);
    std::vector<uint8_t> source(4096, 7);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::vector<uint8_t>> queue;
        std::thread reader([&] {
            uint64_t sum = 0;
            std::deque<std::vector<uint8_t>> taken;
            for (int i = 0; i < kRecords; ++i) {
                if (taken.empty()) {
                    std::unique_lock<std::mutex> lock(mutex);
                    ready.wait(lock, [&] { return !queue.empty(); });
                    taken.swap(queue);
                }
                std::vector<uint8_t> record = std::move(taken.front());
                taken.pop_front();
                sum += record[0] + record.back();
            }
            benchmark::DoNotOptimize(sum);
        });
        std::vector<std::vector<uint8_t>> pending;
        for (int i = 0; i < kRecords; ++i) {
            const uint32_t size = sizes[static_cast<size_t>(i) % sizes.size()];
            pending.emplace_back(source.begin(), source.begin() + size);
            bytes += size;
            if ((i + 1) % publishEvery != 0 && i + 1 != kRecords) continue;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (std::vector<uint8_t>& record : pending) queue.push_back(std::move(record));
            }
            pending.clear();
            ready.notify_one();
        }
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}

bench::BenchFn frame(bool batched, int pixels, int sprites) {
    return [=](benchmark::State& state) { spriteFrame(state, batched, pixels, sprites); };
}

bench::BenchFn ring(uint32_t bytes, int every) {
    return [=](benchmark::State& state) { streamRing(state, bytes, every); };
}

bench::BenchFn deque(uint32_t bytes, int every) {
    return [=](benchmark::State& state) { streamDeque(state, bytes, every); };
}

std::vector<bench::Scene> scenes() {
    std::vector<bench::Scene> table = {
        {"sprites/10000/1px", {{"batched", frame(true, 1, 10000)}, {"unbatched", frame(false, 1, 10000)}}},
        {"sprites/10000/16px", {{"batched", frame(true, 16, 10000)}, {"unbatched", frame(false, 16, 10000)}}},
        {"sprites/0 (empty frame)", {{"batched", frame(true, 1, 0)}, {"unbatched", frame(false, 1, 0)}}},
    };
    for (uint32_t bytes : {64u, 512u}) {
        for (int every : {1, 32}) {
            table.push_back({"stream/" + std::to_string(bytes) + "/" + std::to_string(every),
                             {{"ring", ring(bytes, every)}, {"deque", deque(bytes, every)}}});
        }
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<bench::Scene> table = scenes();
    bench::RunOptions options{benchmark::kMillisecond};
    options.realTime = true;
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        bench::printTimeSummary(table, reporter, {24, 8, 10, 10}, options.unit);
    });
}
