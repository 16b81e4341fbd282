// Effects whose particles are skinned models, on the real resource service and managers: the arm
// mesh written by the OGRE tools (with the hand-made skeleton) and the same arm imported from
// glTF by gamecore-tool, drawn as entity particles; and the host playing, from a script, an
// effect that uses every renderer kind. Mesh files are made at test time.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../engine/render_test_util.h"
#include "../mesh/model_files.h"
#include "csprite/res_csprite.h"
#include "engine/platform/file_utils.h"
#include "mesh/ent3d.h"
#include "mesh/mesh_install.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "particle_system/entity_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_technique.h"
#include "resource/resource_install.h"

namespace gx {
namespace {

namespace fs = std::filesystem;
using namespace modeltest;

// Rows of red, green, blue and white from the top: the arm shows where each row went.
std::string stripesPng() {
    std::vector<uint8_t> rgba;
    const uint8_t rows[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), rows[y], rows[y] + 4);
    }
    const std::vector<unsigned char> png = test::encodePng(4, 4, 4, rgba);
    return std::string(png.begin(), png.end());
}

// The OGRE tools turn the mesh tests' arm fixture into a "[MeshSerializer_v1.41]" file in `dir`.
std::string ogreArm(const ScopedTempDir& dir) {
    const std::string xml = std::string(GAMECORE_TEST_DATA) + "/../mesh/fixtures/arm.mesh.xml";
    const std::string log = dir.file("ogre.log");
    const std::string command = "cd '" + dir.dir() + "' && OgreXMLConverter -q '" + xml + "' arm.latest.mesh > ogre.log 2>&1" +
                                " && OgreMeshUpgrader -V 1.7 arm.latest.mesh arm.mesh >> ogre.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "the OGRE tools failed: " << readFile(log);
        return "";
    }
    return readFile(dir.file("arm.mesh"));
}

// assets/effect/{mesh,texture,script} in `dir`: both arms, their skeletons, the stripes and the
// effect files of the tests.
void writeAssets(const ScopedTempDir& dir) {
    const std::string mesh = ogreArm(dir);
    ASSERT_EQ(mesh.compare(2, 22, "[MeshSerializer_v1.41]"), 0) << "the version the tools were asked for";
    ASSERT_FALSE(mesh.empty());
    dir.write("assets/effect/mesh/arm.mesh", mesh);
    const std::vector<unsigned char> skeleton = armSkeleton();
    dir.write("assets/effect/mesh/arm.skeleton", std::string(skeleton.begin(), skeleton.end()));
    dir.write("gltf/arm.gltf", armGltf());
    const ToolRun run = runTool("mesh import " + dir.file("gltf/arm.gltf") + " --out " + dir.file("assets/effect/mesh") +
                                " --name arm_gltf");
    ASSERT_EQ(run.code, 0) << run.output;
    ASSERT_TRUE(fs::exists(dir.file("assets/effect/mesh/arm_gltf.skeleton")));
    dir.write("assets/effect/texture/stripes.png", stripesPng());
    const fs::path data(GAMECORE_TEST_DATA);
    const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(data / "render_effects/assets", dir.file("assets"), copy);
    fs::copy(data / "host_effects", dir.dir(), copy);
    fs::copy(data / "../lua/particles/assets/effect/texture/flare.png", dir.file("assets/effect/texture/flare.png"), copy);
}

class ModelEffect : public test::RenderFixture {
protected:
    void SetUp() override {
        installResourceService();
        installSpriteSheets();
        installModelResources();
        Ent3D::setSheetTextureGetter([](ResObj* sheet) { return static_cast<ResCsprite*>(sheet)->GetFirstTexture2D(); });
        start(kWidth, kHeight);
        writeAssets(dir_);
        FileUtils::getInstance()->addSearchPath(dir_.dir(), true);
        renderer()->setClearColor(Color4F(0.05f, 0.05f, 0.1f, 1));
    }
    void TearDown() override {
        Director::destroyInstance();
        Director::clearServices();
        ParticleDataManager::PurgeParticleDataMgr();
        for (auto slot : {StandardResManager::Meshes, StandardResManager::Skeletons, StandardResManager::SpriteSheets}) {
            setStandardResManagerFactory(slot, nullptr);
        }
        Ent3D::setSheetTextureGetter(nullptr);
        releaseModelResources();
        ResCspriteManager::destroyInstance();
        AutoreleasePool::getInstance()->clear();
    }

    // Frames until the effect's meshes, skeletons and textures are in (read on the workers).
    bool readyWithin(MyParticleSystem* system, int frames = 600) {
        for (int i = 0; i < frames; ++i) {
            frame();
            if (system->IsReady()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    ScopedTempDir dir_{"gamecore_model_effect_"};
};

// Each technique's particle is an arm playing "action": at 0.5 s of animation the elbows bend by
// 45 degrees; the glTF arm also turns with its particle and takes the particle's tint.
TEST_P(ModelEffect, ParticlesDrawnAsSkinnedModels) {
    MyParticleSystem* arms = MyParticleSystem::Create("models");
    arms->SetCycle(true);
    arms->setPosition(Vec2(128, 30));
    scene_->addChild(arms);
    ASSERT_EQ(arms->GetNumTechniques(), 2u);
    auto* ogre = dynamic_cast<EntityParticleRenderer*>(arms->GetTechnique(0)->GetRender());
    auto* gltf = dynamic_cast<EntityParticleRenderer*>(arms->GetTechnique(1)->GetRender());
    ASSERT_TRUE(ogre && gltf);
    EXPECT_EQ(ogre->getType(), 1);
    EXPECT_EQ(ogre->GetModelCount(), 1u);
    EXPECT_EQ(gltf->GetEntityAxis(), Vec3(0, 0, 1));
    EXPECT_FALSE(arms->IsReady()) << "nothing is loaded yet";
    ASSERT_TRUE(readyWithin(arms));
    EXPECT_TRUE(ogre->GetEntity(0).model->GetMesh()->HasSkeleton());

    // From here on the frames are the same on every run.
    arms->ResetData();
    std::srand(42);
    test::Pixels pixels;
    for (int i = 0; i < 38; ++i) pixels = frame();   // born at 0.25 s, 0.5 s of animation
    EXPECT_EQ(ogre->GetVisibleCount(), 1u);
    EXPECT_EQ(gltf->GetVisibleCount(), 1u);
    const AnimationStateSet* states = ogre->GetEntity(0).model->getAnimationStates();
    ASSERT_NE(states, nullptr);
    expectMatchesReference(pixels, "entity_arms", 12);

    // An expired particle gives its model back.
    arms->GetTechnique(0)->ResetData();
    EXPECT_EQ(ogre->GetVisibleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModelEffect, ::testing::Bool(), test::modeName);

#ifdef GAMECORE_HOST_BINARY
// The host plays every renderer kind from a script (host_effects/main.lua); the threaded and the
// single-thread renderer save the same picture, and it matches the reference.
int runHost(const ScopedTempDir& dir, bool threaded) {
    const std::string command = "cd '" + dir.dir() + "' && GAMECORE_RENDER_THREAD=" + (threaded ? "1" : "0") + " '" +
                                GAMECORE_HOST_BINARY + "' --assets '" + dir.dir() + "' --writable '" +
                                dir.file("writable") + "' --view headless --size 568x320 --dt 0.02 --frames 2000" +
                                " > '" + dir.file("host.log") + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EveryRendererKind, ScriptPlaysItInTheHost) {
    ScopedTempDir dir("gamecore_every_kind_");
    writeAssets(dir);
    test::Pixels shots[2];
    for (bool threaded : {true, false}) {
        ASSERT_EQ(runHost(dir, threaded), 0) << readFile(dir.file("host.log"));
        const std::string log = readFile(dir.file("host.log"));
        EXPECT_EQ(log.find("[LUA ERROR]"), std::string::npos) << log;
        EXPECT_EQ(log.find("TEST FAILED"), std::string::npos) << log;
        ASSERT_TRUE(test::readPng(dir.file("every_kind.png"), shots[threaded ? 0 : 1])) << readFile(dir.file("host.log"));
        fs::remove(dir.file("every_kind.png"));
    }
    EXPECT_EQ(shots[0].rgba, shots[1].rgba) << "threaded and single-thread frames differ";
    test::expectMatchesReferencePng(shots[0], "every_kind", 12);
}
#endif

}  // namespace
}  // namespace gx
