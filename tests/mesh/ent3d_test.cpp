// The 3D entity on the real engine: mesh and skeleton load through the resource service and the
// director's standard managers, the entity skins on the processor and draws through the
// renderer's vertex buffers, on the render thread and in single-thread mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "../engine/render_test_util.h"
#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/nodes/node.h"
#include "mesh/animation_state.h"
#include "mesh/ent3d.h"
#include "mesh/mesh_install.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "model_files.h"
#include "resource/resource_install.h"

using namespace gx;
using namespace gx::test;
using namespace modeltest;

namespace {

// Draws one entity the way the particle renderer does: PreDraw with the frame's step, then Draw.
class ModelNode : public Node {
public:
    void draw(Renderer*, const Mat4& transform, uint32_t) override {
        if (entity && entity->PreDraw(step)) entity->Draw(transform * place);
        step = 0.f;
    }
    Ent3D* entity = nullptr;
    float step = 0.f;
    Mat4 place{1.f};
};

// A sprite-sheet stand-in for the director's sheet slot: its one texture is a solid colour.
class SheetRes : public ResObj {
public:
    SheetRes(const char* name, ResObjManager* manager) : ResObj(name, manager) {}
    ~SheetRes() override {
        if (texture) texture->release();
    }
    void PresentImpl() override {
        texture = makeTexture(2, 2, [](int, int) { return Color4B{255, 255, 0, 255}; });
        texture->retain();
    }
    Texture2D* texture = nullptr;
};

class SheetManager : public ResObjManager {
public:
    ResObj* Create(const char* name, unsigned int handle) override {
        auto* sheet = new SheetRes(name, this);
        sheet->SetHandle(handle);
        AddResource(sheet);
        return sheet;
    }
};

Texture2D* sheetTexture(ResObj* sheet) { return static_cast<SheetRes*>(sheet)->texture; }

class EntityRender : public RenderFixture {
protected:
    void SetUp() override {
        installResourceService();
        installModelResources();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, [] { return new SheetManager(); });
        Ent3D::setSheetTextureGetter(&sheetTexture);
        start(kWidth, kHeight);
        node_ = new ModelNode();
        node_->init();
        scene_->addChild(node_);
        node_->release();
    }
    void TearDown() override {
        entities_.clear();   // before the managers go
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::Meshes, nullptr);
        setStandardResManagerFactory(StandardResManager::Skeletons, nullptr);
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        Ent3D::setSheetTextureGetter(nullptr);
        ModelMeshManager::releaseInstance();
        Skeleton3DManager::releaseInstance();
        AutoreleasePool::getInstance()->clear();
    }

    Ent3D& entity() { return *entities_.emplace_back(std::make_unique<Ent3D>()); }

    // Frames until the entity can draw (its files are read on the resource worker).
    bool loadedWithin(Ent3D& e, int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            frame();
            if (e.PreDraw(0.f)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::string writeArm() {
        const std::string mesh = ogreMesh(dir_, "arm");
        const std::vector<unsigned char> skeleton = armSkeleton();
        dir_.write("arm.skeleton", std::string(skeleton.begin(), skeleton.end()));
        return dir_.file("arm.mesh");
    }

    Texture2D* stripes() {
        // Rows of red, green, blue and white from the top: the arm shows where each row went.
        return makeTexture(4, 4, [](int, int y) {
            static const Color4B rows[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
            return rows[y];
        });
    }

    ScopedTempDir dir_{"gamecore_ent3d_"};
    ModelNode* node_ = nullptr;
    std::vector<std::unique_ptr<Ent3D>> entities_;
};

Vec3 skinnedPosition(const Ent3D& e, uint32_t vertex) {
    float p[3];
    std::memcpy(p, e.getSkinnedVertices() + vertex * e.GetMesh()->GetVertexSize(), sizeof p);
    return Vec3(p[0], p[1], p[2]);
}

}  // namespace

// The OGRE-written arm with the hand-made skeleton, "action" enabled before anything loaded: the
// elbow bends 45 degrees at 0.5 s and 90 at 1 s, in the pixels and in the skinned vertices.
TEST_P(EntityRender, SkinnedArmAtTwoAnimationTimes) {
    const std::string path = writeArm();
    Ent3D& arm = entity();
    arm.SetAnimationEnable("action", true, true);
    arm.SetMesh(path.c_str());
    Texture2D* texture = stripes();
    texture->retain();
    arm.setTexture(texture);
    arm.SetMaterialType(MT_ALPHA);
    EXPECT_FALSE(arm.PreDraw(0.f)) << "nothing is loaded yet";
    ASSERT_TRUE(loadedWithin(arm));
    ASSERT_NE(arm.getAnimationStates(), nullptr);
    AnimationState* action = arm.getAnimationStates()->getAnimationState("action");
    ASSERT_TRUE(action->getEnabled()) << "enabled once the skeleton arrived";
    EXPECT_TRUE(action->getLoop());
    EXPECT_EQ(arm.getBoneCount(), 2);

    node_->entity = &arm;
    node_->place = glm::translate(Mat4(1.f), Vec3(128, 40, 0)) * glm::scale(Mat4(1.f), Vec3(1.2f));
    arm.ResetData();
    node_->step = 0.5f;
    const Pixels bent45 = frame();
    EXPECT_FLOAT_EQ(action->getTimePosition(), 0.5f);
    expectMatchesReference(bent45, "ent3d_arm_045");

    node_->step = 0.5f;
    const Pixels bent90 = frame();
    EXPECT_FLOAT_EQ(action->getTimePosition(), 1.f);
    expectMatchesReference(bent90, "ent3d_arm_090");
    // Forearm corner (10, 80) turns about the elbow (0, 40) to (-40, 50); the shoulder stays.
    const Vec3 corner = skinnedPosition(arm, 5);
    EXPECT_NEAR(corner.x, -40.f, 1e-3f);
    EXPECT_NEAR(corner.y, 50.f, 1e-3f);
    EXPECT_EQ(skinnedPosition(arm, 0), Vec3(-10, 0, 0));
    EXPECT_EQ(std::memcmp(arm.GetMesh()->GetVertexBuffer() + 5 * 20 + 12, arm.getSkinnedVertices() + 5 * 20 + 12, 8), 0)
        << "texture coordinates are not skinned";

    Ent3D& second = entity();
    second.SetMesh(path.c_str());
    EXPECT_EQ(second.GetMesh(), arm.GetMesh()) << "entities share the mesh resource";
    node_->entity = nullptr;
    texture->release();

    // Every entity gone, nothing holds the files any more: recycling frees them all.
    entities_.clear();
    ModelMeshManager::getInstance()->RecycleRes();
    Skeleton3DManager::getInstance()->RecycleRes();
    EXPECT_EQ(ModelMeshManager::getInstance()->GetAllResourceCount(), 0u);
    EXPECT_EQ(Skeleton3DManager::getInstance()->GetAllResourceCount(), 0u);
}

#ifdef GAMECORE_TOOL
// The same arm imported from glTF by gamecore-tool draws the same pixels as the one the OGRE tools
// wrote with the hand-made skeleton.
TEST_P(EntityRender, ArmImportedFromGltfMatchesTheSameReference) {
    dir_.write("gltf/arm.gltf", armGltf());
    const ToolRun run = runTool("mesh import " + dir_.file("gltf/arm.gltf"));
    ASSERT_EQ(run.code, 0) << run.output;
    Ent3D& arm = entity();
    arm.SetMesh(dir_.file("gltf/arm.mesh").c_str());
    arm.SetAnimationEnable("action", true, true);
    Texture2D* texture = stripes();
    texture->retain();
    arm.setTexture(texture);
    arm.SetMaterialType(MT_ALPHA);
    ASSERT_TRUE(loadedWithin(arm));
    node_->entity = &arm;
    node_->place = glm::translate(Mat4(1.f), Vec3(128, 40, 0)) * glm::scale(Mat4(1.f), Vec3(1.2f));
    arm.ResetData();
    node_->step = 1.f;
    expectMatchesReference(frame(), "ent3d_arm_090");
    node_->entity = nullptr;
    texture->release();
}
#endif

// A mesh without a skeleton draws as soon as its buffers exist, with its vertex colours times the
// texture times the blend colour; it never has animation states. Its texture comes from a sprite
// sheet through the director's sheet slot (then replaced by a white one to show the colours).
TEST_P(EntityRender, UnskinnedMeshDrawsWithVertexColours) {
    dir_.write("tile.mesh", ogreMesh(dir_, "tile"));
    Ent3D& tile = entity();
    tile.SetMesh(dir_.file("tile.mesh").c_str());
    dir_.write("yellow.csprite", "sheet");
    tile.SetMaterialTexture(dir_.file("yellow.csprite").c_str());
    tile.SetMaterialType(MT_ALPHA);
    for (int i = 0; i < 400 && !tile.getTexture(); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(tile.getTexture(), nullptr) << "the sheet's texture arrives with the sheet";
    Texture2D* white = makeTexture(2, 2, [](int, int) { return Color4B{255, 255, 255, 255}; });
    white->retain();
    tile.setTexture(white);
    tile.SetBlendColor(Color4F(1, 1, 1, 1));
    ASSERT_TRUE(loadedWithin(tile));
    EXPECT_EQ(tile.getAnimationStates(), nullptr);
    EXPECT_FALSE(tile.SetAnimationEnable("action", false, false)) << "never enabled: nothing to disable";
    node_->entity = &tile;
    node_->place = glm::translate(Mat4(1.f), Vec3(64, 32, 0)) * glm::scale(Mat4(1.f), Vec3(128, 128, 1));
    const Pixels pixels = frame();
    EXPECT_TRUE(near(pixels.atScene(66, 34), Color4B{255, 0, 0, 255}, 12)) << str(pixels.atScene(66, 34));
    EXPECT_TRUE(near(pixels.atScene(189, 34), Color4B{0, 255, 0, 255}, 12)) << str(pixels.atScene(189, 34));
    EXPECT_TRUE(near(pixels.atScene(66, 157), Color4B{0, 0, 255, 255}, 12)) << str(pixels.atScene(66, 157));
    tile.SetBlendColor(Color4F(0.5f, 0.5f, 0.5f, 1));
    const Pixels dimmed = frame();
    EXPECT_TRUE(near(dimmed.atScene(66, 34), Color4B{128, 0, 0, 255}, 12)) << str(dimmed.atScene(66, 34));
    node_->entity = nullptr;
    white->release();
}

// A mesh whose weights name bones its skeleton lacks is refused with a line, never skinned.
TEST_P(EntityRender, MeshBonesPastTheSkeletonAreRefused) {
    SubMesh s;
    s.vertexCount = 3;
    s.indices = {0, 1, 2};
    s.declaration = {{0, VET_FLOAT3, VES_POSITION, 0, 0}};
    s.streams = {{0, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}}};
    s.assignments = {{0, 0, 1.f}, {1, 1, 1.f}, {2, 5, 1.f}};
    const std::vector<unsigned char> mesh = meshFile({s}, "arm.skeleton");
    dir_.write("bad.mesh", std::string(mesh.begin(), mesh.end()));
    const std::vector<unsigned char> skeleton = armSkeleton();
    dir_.write("arm.skeleton", std::string(skeleton.begin(), skeleton.end()));
    LogCapture log;
    Ent3D& bad = entity();
    bad.SetMesh(dir_.file("bad.mesh").c_str());
    for (int i = 0; i < 400 && !log.contains("uses bone 5"); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(log.contains("uses bone 5 but its skeleton")) << (log.lines().empty() ? "" : log.lines().back());
    EXPECT_FALSE(bad.PreDraw(0.1f));
}

// The script state closes after the director's purge, which destroys the managers with every
// mesh, skeleton and sheet: entities let go then, loaded or still waiting for their files, touch
// none of them, and no manager is left behind.
TEST_P(EntityRender, EntitiesLetGoAfterThePurgeTouchNothing) {
    const std::string path = writeArm();
    dir_.write("yellow.csprite", "sheet");
    Ent3D& loaded = entity();
    loaded.SetMesh(path.c_str());
    loaded.SetMaterialTexture(dir_.file("yellow.csprite").c_str());
    ASSERT_TRUE(loadedWithin(loaded));
    for (int i = 0; i < 400 && !loaded.getTexture(); ++i) frame();
    ASSERT_NE(loaded.getTexture(), nullptr);
    ASSERT_NE(loaded.GetSkeleton(), nullptr);

    dir_.write("other.mesh", readFile(path));
    Ent3D& waiting = entity();
    waiting.SetMesh(dir_.file("other.mesh").c_str());
    waiting.SetMaterialTexture(dir_.file("other.csprite").c_str());

    Director::destroyInstance();
    EXPECT_EQ(ModelMeshManager::getInstanceIfExists(), nullptr);
    EXPECT_EQ(Skeleton3DManager::getInstanceIfExists(), nullptr);
    EXPECT_EQ(getStandardResManager(StandardResManager::SpriteSheets), nullptr);
    entities_.clear();
    releaseModelResources();   // nothing left to drop
    EXPECT_EQ(ModelMeshManager::getInstanceIfExists(), nullptr);
}

// The texture an entity draws is its own reference: the sheet it came from may be replaced and
// freed through recycling before the next sheet has arrived.
TEST_P(EntityRender, TextureOutlivesItsRecycledSheet) {
    dir_.write("tile.mesh", ogreMesh(dir_, "tile"));
    dir_.write("first.csprite", "sheet");
    Ent3D& tile = entity();
    tile.SetMesh(dir_.file("tile.mesh").c_str());
    tile.SetMaterialTexture(dir_.file("first.csprite").c_str());
    tile.SetMaterialType(MT_ALPHA);
    ASSERT_TRUE(loadedWithin(tile));
    for (int i = 0; i < 400 && !tile.getTexture(); ++i) frame();
    Texture2D* first = tile.getTexture();
    ASSERT_NE(first, nullptr);

    tile.SetMaterialTexture(dir_.file("missing.csprite").c_str());   // never arrives
    ResObjManager* sheets = getStandardResManager(StandardResManager::SpriteSheets);
    sheets->RecycleRes();
    EXPECT_EQ(sheets->GetByName(dir_.file("first.csprite").c_str()), nullptr) << "the first sheet was freed";
    EXPECT_EQ(tile.getTexture(), first);
    node_->entity = &tile;
    node_->place = glm::translate(Mat4(1.f), Vec3(64, 32, 0)) * glm::scale(Mat4(1.f), Vec3(128, 128, 1));
    // The red corner times the yellow texture stays red; no texture would leave it black.
    const Pixels pixels = frame();
    EXPECT_TRUE(near(pixels.atScene(66, 34), Color4B{255, 0, 0, 255}, 12)) << str(pixels.atScene(66, 34));
    node_->entity = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, EntityRender, ::testing::Bool(), modeName);
