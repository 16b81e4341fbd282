// Rendering benchmarks, each figure beside its baseline in the same run:
//
//  sprites/10000/batched      a frame of 10 000 sprites of one texture, batched (the renderer's
//                             default), on the headless view (Mesa llvmpipe), render thread on
//  sprites/10000/unbatched    the same frame with batching off: one draw call per sprite
//  stream/ring/<bytes>/<n>    records of <bytes> on average from one thread to another through
//                             ThreadedStreamBuffer (the render thread's hand-over), published
//                             every <n> records (1: each record; the renderer publishes every 32
//                             commands and at the end of a frame); the reader releases each one
//  stream/deque/<bytes>            the same records through a mutex-protected std::deque with a
//                             condition variable, one heap block per record
//
// A frame is timed from the start of the director's frame to the end of its execution on the
// render thread (the benchmark waits for the executor, so the GPU side is counted too).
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

namespace {

using namespace gx;

// ---- sprites ----

void spriteFrame(benchmark::State& state, bool batched) {
    const int kSprites = static_cast<int>(state.range(1));
    const float kScale = static_cast<float>(state.range(0)) / 16;
    Director* director = Director::getInstance();
    int64_t clock = 0;
    director->setClock([&clock] { return clock += 16667; });   // simulated time: no frame pacing
    GLView* view = GLView::createHeadless("bench", 1136, 640);
    if (!view) {
        state.SkipWithError("no headless GL view");
        return;
    }
    director->setOpenGLView(view);
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    std::vector<uint8_t> pixels(16 * 16 * 4, 200);
    auto* texture = Texture2D::create();
    texture->initWithData(pixels.data(), pixels.size(), Texture2D::PixelFormat::RGBA8888, 16, 16);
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

void streamRing(benchmark::State& state) {
    const std::vector<uint32_t> sizes = recordSizes(static_cast<uint32_t>(state.range(0)));
    const int publishEvery = static_cast<int>(state.range(1));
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

void streamDeque(benchmark::State& state) {
    const std::vector<uint32_t> sizes = recordSizes(static_cast<uint32_t>(state.range(0)));
    std::vector<uint8_t> source(4096, 7);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::vector<uint8_t>> queue;
        std::thread reader([&] {
            uint64_t sum = 0;
            for (int i = 0; i < kRecords; ++i) {
                std::vector<uint8_t> record;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ready.wait(lock, [&] { return !queue.empty(); });
                    record = std::move(queue.front());
                    queue.pop_front();
                }
                sum += record[0] + record.back();
            }
            benchmark::DoNotOptimize(sum);
        });
        for (int i = 0; i < kRecords; ++i) {
            const uint32_t size = sizes[static_cast<size_t>(i) % sizes.size()];
            std::vector<uint8_t> record(source.begin(), source.begin() + size);
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::move(record));
            }
            ready.notify_one();
            bytes += size;
        }
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK_CAPTURE(spriteFrame, sprites/10000/batched, true)->Args({1, 10000})->Args({16, 10000})->Args({1, 0})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(spriteFrame, sprites/10000/unbatched, false)->Args({1, 10000})->Args({16, 10000})->Args({1, 0})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(streamRing)->Name("stream/ring")->Args({64, 1})->Args({64, 32})->Args({512, 1})->Args({512, 32})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(streamDeque)->Name("stream/deque")->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
