// 2D skeleton benchmarks, each figure beside its baseline in the same run:
//
//  world/200x40      the world transforms of 200 posed skeletons of 40 bones
//                    (Skeleton::updateWorldTransform), against a flat loop doing the same matrix
//                    arithmetic over plain arrays of the same local values and parent indices
//  pose/200x40       the whole pose update of those skeletons per frame: the animation state
//                    advanced, its animation applied (rotate and translate keys with bezier
//                    curves on every bone, colour keys on 6 slots) and the world transforms,
//                    against the same flat loop
//  frame/200x30      a frame of the director with 200 skeleton nodes of 30 region slots each,
//                    animating and drawing (headless view, render thread on, the frame timed
//                    until the render thread is done), against a frame of the same number of
//                    plain sprites (6000) of the same texture and size, standing still
//
// The skeletons are made here: a tree of 40 bones (each bone's parent is (i - 1) / 2), 30 slots
// on bones 10 to 39, one 128 x 64 atlas page of 16 x 16 regions. The summary prints each figure,
// its baseline and the ratio (ours / baseline: below 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/scene_table.h"
#include "csprite/csprite_file.h"
#include "csprite/res_2d_skeleton.h"
#include "csprite/res_csprite.h"
#include "csprite/skeleton_animation.h"
#include "engine/core/director.h"
#include "engine/nodes/scene.h"
#include "engine/nodes/sprite.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "resource/resource_install.h"
#include "skeleton2d/animation_state.h"
#include "skeleton2d/atlas.h"
#include "skeleton2d/skeleton.h"
#include "skeleton2d/skeleton_json.h"

namespace {

using namespace gx;

constexpr int kSkeletons = 200;
constexpr int kBones = 40;
constexpr int kSlots = 30;

std::string atlasText() {
    std::string text = "bench.png\nsize: 128,64\n";
    for (int i = 0; i < kSlots; ++i) {
        text += "r" + std::to_string(i) + "\n  xy: " + std::to_string(i % 8 * 16) + ", " + std::to_string(i / 8 * 16) +
                "\n  size: 16, 16\n";
    }
    return text;
}

std::string skeletonText() {
    std::string bones = "{\"name\":\"b0\"}", slots, attachments, timelines, colors;
    for (int i = 1; i < kBones; ++i) {
        bones += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b" + std::to_string((i - 1) / 2) +
                 "\",\"x\":" + std::to_string(10 + i % 5) + ",\"rotation\":" + std::to_string(i * 7 % 90) + "}";
    }
    for (int i = 0; i < kSlots; ++i) {
        const std::string n = std::to_string(i);
        slots += std::string(i ? "," : "") + "{\"name\":\"s" + n + "\",\"bone\":\"b" + std::to_string(10 + i) +
                 "\",\"attachment\":\"r" + n + "\"}";
        attachments += std::string(i ? "," : "") + "\"s" + n + "\":{\"r" + n + "\":{\"width\":16,\"height\":16}}";
    }
    for (int i = 0; i < kBones; ++i) {
        timelines += std::string(i ? "," : "") + "\"b" + std::to_string(i) +
                     "\":{\"rotate\":[{\"time\":0,\"angle\":0,\"curve\":[0.25,0,0.75,1]},{\"time\":0.5,\"angle\":" +
                     std::to_string(10 + i) + ",\"curve\":[0.3,0.1,0.6,1]},{\"time\":1,\"angle\":0}]," +
                     "\"translate\":[{\"time\":0,\"x\":0,\"y\":0},{\"time\":1,\"x\":4,\"y\":2}]}";
    }
    for (int i = 0; i < 6; ++i) {
        colors += std::string(i ? "," : "") + "\"s" + std::to_string(i) +
                  "\":{\"color\":[{\"time\":0,\"color\":\"ffffffff\"},{\"time\":1,\"color\":\"ff808080\"}]}";
    }
    return "{\"bones\":[" + bones + "],\"slots\":[" + slots + "],\"skins\":{\"default\":{" + attachments +
           "}},\"animations\":{\"run\":{\"bones\":{" + timelines + "},\"slots\":{" + colors + "}}}}";
}

struct Loaded {
    std::unique_ptr<skel2d::Atlas> atlas;
    std::unique_ptr<skel2d::SkeletonData> data;
};

Loaded load() {
    Loaded loaded;
    const std::string atlas = atlasText(), json = skeletonText();
    skel2d::AtlasReadResult atlasResult;
    loaded.atlas = skel2d::Atlas::read(atlas.data(), atlas.size(), "", {}, atlasResult);
    skel2d::SkeletonReadResult result;
    loaded.data = skel2d::readSkeletonJson(json.data(), json.size(), *loaded.atlas, result);
    if (!loaded.data) std::fprintf(stderr, "skeleton_bench: %s\n", result.error.c_str());
    return loaded;
}

// ---- world transforms and pose updates ----

struct Population {
    Loaded loaded = load();
    std::vector<std::unique_ptr<skel2d::Skeleton>> skeletons;
    std::vector<std::unique_ptr<skel2d::AnimationState>> states;

    Population() {
        for (int i = 0; i < kSkeletons; ++i) {
            skeletons.push_back(std::make_unique<skel2d::Skeleton>(loaded.data.get()));
            states.push_back(std::make_unique<skel2d::AnimationState>(loaded.data.get()));
            states.back()->setAnimation(0, "run", true);
            states.back()->update(0.013f * i);   // every skeleton at another time
            states.back()->apply(*skeletons.back());
        }
    }
};

// The same arithmetic over flat arrays: local values in, 2x3 world matrices out.
struct FlatPose {
    std::vector<float> local;    // 7 per bone: x, y, rotation, scaleX, scaleY, shearX, shearY
    std::vector<int> parent;
    std::vector<float> world;    // 6 per bone: a, b, c, d, x, y

    explicit FlatPose(const Population& population) {
        for (const auto& skeleton : population.skeletons) {
            const int base = static_cast<int>(parent.size());
            for (const skel2d::Bone& b : skeleton->bones()) {
                local.insert(local.end(), {b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY});
                parent.push_back(b.parent < 0 ? -1 : base + b.parent);
            }
        }
        world.resize(parent.size() * 6);
    }

    void update() {
        constexpr float kDeg = 3.14159265358979323846f / 180.f;
        for (size_t i = 0; i < parent.size(); ++i) {
            const float* l = &local[i * 7];
            float* w = &world[i * 6];
            const float rx = (l[2] + l[5]) * kDeg, ry = (l[2] + 90.f + l[6]) * kDeg;
            const float la = std::cos(rx) * l[3], lb = std::cos(ry) * l[4];
            const float lc = std::sin(rx) * l[3], ld = std::sin(ry) * l[4];
            if (parent[i] < 0) {
                w[0] = la, w[1] = lb, w[2] = lc, w[3] = ld, w[4] = l[0], w[5] = l[1];
                continue;
            }
            const float* p = &world[static_cast<size_t>(parent[i]) * 6];
            w[4] = p[0] * l[0] + p[1] * l[1] + p[4];
            w[5] = p[2] * l[0] + p[3] * l[1] + p[5];
            w[0] = p[0] * la + p[1] * lc, w[1] = p[0] * lb + p[1] * ld;
            w[2] = p[2] * la + p[3] * lc, w[3] = p[2] * lb + p[3] * ld;
        }
    }
};

bench::BenchFn worldTransforms() {
    return [](benchmark::State& state) {
        Population population;
        for (auto _ : state) {
            for (auto& skeleton : population.skeletons) skeleton->updateWorldTransform();
            benchmark::DoNotOptimize(population.skeletons.back()->bones().back().worldX);
        }
    };
}

bench::BenchFn poseUpdates() {
    return [](benchmark::State& state) {
        Population population;
        for (auto _ : state) {
            for (int i = 0; i < kSkeletons; ++i) {
                population.states[i]->update(1.f / 60);
                population.states[i]->apply(*population.skeletons[i]);
                population.skeletons[i]->updateWorldTransform();
            }
            benchmark::DoNotOptimize(population.skeletons.back()->bones().back().worldX);
        }
    };
}

bench::BenchFn flatLoop() {
    return [](benchmark::State& state) {
        Population population;
        FlatPose flat(population);
        for (auto _ : state) {
            flat.update();
            benchmark::DoNotOptimize(flat.world.back());
        }
    };
}

// ---- frames ----

std::vector<unsigned char> pagePng() {
    std::vector<unsigned char> raw(128 * 64 * 4);
    for (size_t i = 0; i < raw.size(); i += 4) raw[i] = 200, raw[i + 1] = 80, raw[i + 2] = 40, raw[i + 3] = 255;
    Image* image = new Image();
    image->initWithRawData(raw.data(), raw.size(), 128, 64, Texture2D::PixelFormat::RGBA8888);
    const std::string path = FileUtils::getInstance()->getWritablePath() + "skeleton_bench_page.png";
    image->saveToFile(path);
    image->release();
    Data bytes;
    FileUtils::getInstance()->getDataFromFile(path, bytes);
    FileUtils::getInstance()->removeFile(path);
    return bytes;
}

// Writes the bench skeleton's three files under the writable directory; returns the json's path.
std::string writeFiles() {
    FileUtils* files = FileUtils::getInstance();
    const std::string dir = files->getWritablePath() + "skeleton_bench/";
    files->createDirectory(dir);
    CspriteSheet sheet;
    CspriteSprite page;
    page.name = "page";
    page.baseTimeMs = 100;
    CspriteFrame frame;
    frame.width = 128, frame.height = 64, frame.timeMs = 100;
    page.frames.push_back(frame);
    sheet.sprites.push_back(page);
    sheet.images.resize(1);
    files->writeDataToFile(writeCsprite(sheet, {pagePng()}, {{}}), dir + "bench.csprite");
    files->writeStringToFile(atlasText(), dir + "bench.atlas");
    files->writeStringToFile(skeletonText(), dir + "bench.json");
    return dir + "bench.json";
}

struct Stage {
    Director* director = nullptr;
    Scene* scene = nullptr;
    int64_t clock = 0;

    bool start() {
        installResourceService();
        installSpriteSheets();
        director = Director::getInstance();
        director->setClock([this] { return clock += 16667; });
        GLView* view = GLView::createHeadless("skeleton bench", 1136, 640);
        if (!view) return false;
        director->setOpenGLView(view);
        scene = Scene::create();
        director->runWithScene(scene);
        return true;
    }
    void frame() {
        director->mainLoop();
        director->getRenderer()->finish();
    }
    ~Stage() {
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
    }
};

bench::BenchFn skeletonFrame() {
    return [](benchmark::State& state) {
        Stage stage;
        if (!stage.start()) return state.SkipWithError("no headless GL view");
        const std::string file = writeFiles();
        std::vector<SkeletonAnimation*> nodes;
        for (int i = 0; i < kSkeletons; ++i) {
            SkeletonAnimation* node = SkeletonAnimation::createWithFile(file.c_str(), "run", true);
            node->setPosition(Vec2(40 + i % 20 * 55, 40 + i / 20 * 60));
            node->setScale(0.5f);
            stage.scene->addChild(node);
            nodes.push_back(node);
        }
        for (int i = 0; i < 600 && !nodes.back()->isDataReady(); ++i) stage.frame();
        for (int i = 0; i < 5; ++i) stage.frame();   // the page texture
        if (!nodes.back()->isDataReady()) return state.SkipWithError("the skeleton did not load");
        for (auto _ : state) stage.frame();
    };
}

bench::BenchFn spriteFrame() {
    return [](benchmark::State& state) {
        Stage stage;
        if (!stage.start()) return state.SkipWithError("no headless GL view");
        std::vector<unsigned char> png = pagePng();
        Image* image = new Image();
        image->initWithImageData(png.data(), png.size());
        Texture2D* texture = new Texture2D();
        texture->initWithImage(image);
        image->release();
        for (int i = 0; i < kSkeletons * kSlots; ++i) {
            Sprite* sprite = Sprite::createWithTexture(texture, Rect(i % 8 * 16, i / 8 % 4 * 16, 16, 16));
            sprite->setPosition(Vec2(40 + i / kSlots % 20 * 55 + i % 5 * 3, 40 + i / kSlots / 20 * 60 + i % 7 * 3));
            sprite->setScale(0.5f);
            stage.scene->addChild(sprite);
        }
        texture->release();
        for (int i = 0; i < 5; ++i) stage.frame();
        for (auto _ : state) stage.frame();
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<bench::Scene> table = {
        {"world/200x40", {{"skeletons", worldTransforms()}, {"flat loop", flatLoop()}}},
        {"pose/200x40", {{"skeletons", poseUpdates()}, {"flat loop", flatLoop()}}},
        {"frame/200x30", {{"skeleton nodes", skeletonFrame()}, {"6000 sprites", spriteFrame()}}},
    };
    bench::RunOptions options{benchmark::kMicrosecond};
    options.realTime = true;
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        bench::printTimeSummary(table, reporter, {16, 16, 14, 10}, options.unit);
    });
}
