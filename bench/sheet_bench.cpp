// Sprite-sheet benchmarks, as a table of named scenes.
//
//  decode/burst  200 sheets of 4 images each (PNG, 128 x 128, noisy so that decoding costs what
//                real art costs) asked for at once, their files arriving as the resource service
//                delivers them (4 per frame). "decoder": each sheet submitted as a sheet does (one
//                multi-image request), the decoder's update every frame, until every sheet is
//                delivered. "main loop": the same sheets decoded on the main thread in the frame
//                they arrive. Frames run back to back. Figures: the total time, the main thread's
//                worst frame, and the frames it took.
//  tool/2000     gamecore-tool sheet build on 2 000 frame files of 6 to 64 pixels a side; the
//                time of the whole build (reading, packing, writing the page PNGs) and the share
//                of the page area the frames fill. Baseline: the same rectangles on a plain shelf
//                packer (rows by height) for the fill.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_png.h"
#include "bench/scene_table.h"
#include "engine/render/image.h"
#include "resource/tex_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Scene;
using bench::encodePng;

constexpr int kSheets = 200;
constexpr int kImagesPerSheet = 4;
constexpr int kSide = 128;
constexpr int kToolFrames = 2000;
constexpr int kSheetsPerFrame = 4;   // the resource service delivers at most 4 files per frame

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Smooth gradients with a little noise: compresses like drawn art, not like a flat fill.
std::vector<unsigned char> artPng(int w, int h, std::mt19937& rng) {
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 2 + rng() % 8), p[1] = uint8_t(y * 2 + rng() % 8), p[2] = uint8_t((x + y) + rng() % 8);
            p[3] = (x + y) % 37 == 0 ? 0 : 255;
        }
    return encodePng(rgba, w, h);
}

const std::vector<std::vector<unsigned char>>& images() {
    static std::vector<std::vector<unsigned char>> made = [] {
        std::mt19937 rng(11);
        std::vector<std::vector<unsigned char>> out;
        for (int i = 0; i < kSheets * kImagesPerSheet; ++i) out.push_back(artPng(kSide, kSide, rng));
        return out;
    }();
    return made;
}

class CountingListener : public gx::DecodeProtocol {
public:
    void setDecodeData(std::vector<gx::TextureDecoderResult>& results, bool ok) override {
        ++delivered;
        allOk = allOk && ok && results.size() == kImagesPerSheet;
    }
    int delivered = 0;
    bool allOk = true;
};

// One sheet as a sheet resource submits it: one request with its four images.
void submitSheet(gx::TexDecoder* decoder, int sheet, gx::DecodeProtocol* listener) {
    decoder->BeginMultiDecode(kImagesPerSheet);
    for (int i = 0; i < kImagesPerSheet; ++i) {
        const auto& png = images()[size_t(sheet * kImagesPerSheet + i)];
        decoder->AppendMultiDecode(i, "bench", png.data(), unsigned(png.size()), nullptr, 0);
    }
    decoder->EndMultiDecode(listener, 1);
}

void decodeOnMainThread(benchmark::State& state, int sheet) {
    for (int i = 0; i < kImagesPerSheet; ++i) {
        const auto& png = images()[size_t(sheet * kImagesPerSheet + i)];
        gx::SrcImageInfo source;
        source.data.init(png.data(), png.size());
        gx::TextureDecoderResult result;
        result.image = new gx::Image();
        if (!gx::TexDecoder::DecodeImageImpl(source, result, 1)) state.SkipWithError("decode failed");
        result.image->release();
    }
}

// Both contenders get the sheets as the resource service hands over their files: at most
// kSheetsPerFrame per frame. Frames run back to back; a frame is everything the main thread does
// in it (submitting and delivering, or decoding).
void burstScene(benchmark::State& state, bool threaded) {
    double worst = 0, frames = 0, total = 0;
    for (auto _ : state) {
        gx::TexDecoder* decoder = threaded ? gx::TexDecoder::sharedTexDecoder() : nullptr;
        if (decoder) decoder->Start();
        CountingListener listener;
        Clock::time_point start = Clock::now();
        int next = 0, count = 0;
        while ((threaded ? listener.delivered : next) < kSheets) {
            Clock::time_point frameStart = Clock::now();
            for (int n = 0; n < kSheetsPerFrame && next < kSheets; ++n, ++next) {
                if (decoder) {
                    submitSheet(decoder, next, &listener);
                } else {
                    decodeOnMainThread(state, next);
                }
            }
            if (decoder) decoder->update(0);
            worst = std::max(worst, ms(Clock::now() - frameStart));
            ++count;
            if (decoder) std::this_thread::yield();
        }
        total += ms(Clock::now() - start);
        frames += count;
        if (!listener.allOk) state.SkipWithError("a sheet did not decode");
        if (decoder) gx::TexDecoder::destroyInstance();
    }
    state.counters["total_ms"] = total / double(state.iterations());
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames"] = frames / double(state.iterations());
}

// ---- the tool ----

struct ToolSet {
    std::string dir;
    std::vector<std::pair<int, int>> sizes;
};

const ToolSet& toolFrames() {
    static ToolSet set = [] {
        ToolSet made;
        char pattern[] = "/tmp/gamecore_sheet_bench_XXXXXX";
        made.dir = std::string(mkdtemp(pattern));
        std::mt19937 rng(5);
        std::string json = "{\"animations\": [";
        for (int i = 0; i < kToolFrames; ++i) {
            int w = 6 + int(rng() % 59), h = 6 + int(rng() % 59);
            std::vector<unsigned char> rgba(size_t(w) * h * 4, 200);
            std::vector<unsigned char> png = encodePng(rgba, w, h);
            std::string name = "f" + std::to_string(i) + ".png";
            if (FILE* f = std::fopen((made.dir + "/" + name).c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
            }
            made.sizes.push_back({w, h});
            json += std::string(i ? "," : "") + "{\"name\": \"a" + std::to_string(i) + "\", \"frames\": [\"" + name + "\"]}";
        }
        json += "]}";
        if (FILE* f = std::fopen((made.dir + "/sheet.json").c_str(), "wb")) {
            std::fwrite(json.data(), 1, json.size(), f);
            std::fclose(f);
        }
        return made;
    }();
    return set;
}

void toolScene(benchmark::State& state) {
    double fill = 0, total = 0;
    const std::string out = toolFrames().dir + "/out.csprite";
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::string command = std::string(GAMECORE_TOOL) + " sheet build '" + toolFrames().dir + "' '" + out + "'";
        FILE* pipe = popen(command.c_str(), "r");
        char line[512] = {0};
        if (!pipe || !std::fgets(line, sizeof line, pipe)) state.SkipWithError("the tool did not run");
        if (pipe && pclose(pipe) != 0) state.SkipWithError("the tool failed");
        const char* used = std::strstr(line, "pages, ");
        if (used) fill = std::atof(used + 7);
        total += ms(Clock::now() - start);
    }
    state.counters["fill_percent"] = fill;
    state.counters["total_ms"] = total / double(state.iterations());
}

// Rows sorted by height, each as high as its first rectangle; pages of the same width the tool
// picks, the last cut to its height.
void shelfScene(benchmark::State& state) {
    double fill = 0;
    for (auto _ : state) {
        std::vector<std::pair<int, int>> sizes = toolFrames().sizes;
        long long area = 0;
        for (auto& s : sizes) area += (long long)s.first * s.second, s.first += 1, s.second += 1;
        int width = 1;
        while (width < int(std::ceil(std::sqrt(double(area))))) width <<= 1;
        std::sort(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.second > b.second; });
        int x = 0, y = 0, row = 0;
        for (auto& s : sizes) {
            if (x + s.first > width) x = 0, y += row, row = 0;
            if (row == 0) row = s.second;
            x += s.first;
        }
        fill = 100.0 * double(area) / double((long long)width * (y + row));
        benchmark::DoNotOptimize(fill);
    }
    state.counters["fill_percent"] = fill;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = {
        {"decode/burst",
         {{"decoder", [](benchmark::State& s) { burstScene(s, true); }, 3},
          {"main loop", [](benchmark::State& s) { burstScene(s, false); }, 3}}},
        {"tool/2000", {{"gamecore-tool", toolScene, 3}, {"shelf packer", shelfScene, 3}}},
    };
    const bench::RunOptions options{benchmark::kMillisecond, 0.2, true, 3};
    const bench::RateLayout layout{13,
                                   14,
                                   {"total ms", 9, 1, "total_ms", nullptr},
                                   {{"worst fr ms", 12, 2, "worst_frame_ms", nullptr},
                                    {"frames", 7, 0, "frames", nullptr},
                                    {"fill %", 7, 1, "fill_percent", nullptr}}};
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) { bench::printRateSummary(table, reporter, layout); },
        [] {
            images();
            toolFrames();
        },
        [] { std::filesystem::remove_all(toolFrames().dir); });
}
