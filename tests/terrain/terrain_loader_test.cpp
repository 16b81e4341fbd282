// The map loader through the real resource service: what its map receives and in which order,
// the separate block file (also when it arrives first), the load callback on success and failure,
// and a second load cancelling the first.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "engine/base/log.h"
#include "hand_map.h"
#include "terrain/map_instance.h"
#include "terrain/terrain_res_loader.h"
#include "terrain_support.h"

namespace gx {
namespace {

// Default stream formatting drops trailing zeros, so 100 prints as "100" and 1.5 as "1.5". The
// expected call lines rely on this; std::to_string would give "1.500000".
std::string str(const Vec2& v) {
    std::ostringstream o;
    o << v.x << "," << v.y;
    return o.str();
}
std::string str(const Vec3& v) {
    std::ostringstream o;
    o << v.x << "," << v.y << "," << v.z;
    return o.str();
}

// Writes down every call in order.
class RecordingMap : public ITerrainMapTarget {
public:
    // Tests compare or measure this list as a whole, so a missing, extra or swapped call shows up.
    // It keeps growing until a test clears it, which must happen before each further load on the
    // same map.
    std::vector<std::string> calls;
    void add(const std::string& call) { calls.push_back(call); }

    // The two size getters are left out of the journal. Their values agree with the 17x20 planes
    // expected for the 1000 x 600 scene: 1000 / 60 rounds up to 17 and 600 / 30 is 20.
    int GetLogicTileWidth() const override { return 60; }
    int GetLogicTileHeight() const override { return 30; }
    void SetPathFinderVersion(int32_t v) override { add("SetPathFinderVersion " + std::to_string(v)); }
    void SetSceneInfo(int32_t w, int32_t h, int32_t s) override {
        add("SetSceneInfo " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(s));
    }
    void SetMiniMapInfo(int32_t w, int32_t h, const std::string& name) override {
        add("SetMiniMapInfo " + std::to_string(w) + " " + std::to_string(h) + " " + name);
    }
    void SetBackGroundInfo(const MapBackGroundInfo& b) override { add("SetBackGroundInfo " + b.name); }
    bool LoadTerrainData(const SGlobalTerrainData* d) override {
        add("LoadTerrainData " + d->namePrefix + " " + std::to_string(d->slicesAcross) + "x" + std::to_string(d->slicesDown));
        return true;
    }
    bool CreateTile(int32_t kind, const std::string& name, const std::string& res) override {
        add("CreateTile " + std::to_string(kind) + " " + name + " " + res);
        return true;
    }
    // add returns void, so the comma expression records the call and then yields true as the
    // result. The setters below use the same form.
    bool SetTileOutLayer(const std::string& n, uint32_t l) override { return add("SetTileOutLayer " + n + " " + std::to_string(l)), true; }
    bool SetTileBox(const std::string& n, const AABB& b) override { return add("SetTileBox " + n + " " + str(b.min) + " " + str(b.max)), true; }
    bool SetTilePosition(const std::string& n, const Vec2& p) override { return add("SetTilePosition " + n + " " + str(p)), true; }
    bool SetTileScale(const std::string& n, const Vec2& s) override { return add("SetTileScale " + n + " " + str(s)), true; }
    bool SetTileOrient(const std::string& n, const Quaternion& q) override {
        // Rounding to whole degrees keeps float noise out of the text, so an angle of 89.9999
        // still reads 90. The rotation axis is not recorded.
        return add("SetTileOrient " + n + " " + std::to_string(int(std::lround(glm::degrees(glm::angle(q)))))), true;
    }
    bool SetTileShowLevel(const std::string& n, int32_t l) override { return add("SetTileShowLevel " + n + " " + std::to_string(l)), true; }
    bool UpdateObject(const std::string& n) override { return add("UpdateObject " + n), true; }
    void CreateZoneInfo(const ZonePlanes& z) override {
        // Besides the size, one jump cell is sampled: column 16, row 19, the last cell of a 17x20
        // grid. Planes read with a wrong offset or row length would be likely to give another
        // number there.
        add("CreateZoneInfo " + std::to_string(z.width) + "x" + std::to_string(z.height) + " " +
            std::to_string(z.At(ZonePlanes::kJump, 16, 19)));
    }
    void OnLoadedTerrainData() override { add("OnLoadedTerrainData"); }
};

// Must be created with new, because Free deletes it. The journal is held by reference and belongs
// to the fixture, so what happened to the callback can still be read once the object is gone.
class RecordingCallback : public ITerrianLoadCallBack {
public:
    explicit RecordingCallback(std::vector<std::string>& journal, const std::string& name) : journal_(journal), name_(name) {}
    void LoadTerrianFinish(bool ok) override { journal_.push_back(name_ + (ok ? " finished" : " failed")); }
    // No expected journal contains a progress line, so a progress report during one of these loads
    // would make the exact comparisons fail.
    void LoadTerrianProgress(uint32_t, uint32_t, double) override { journal_.push_back(name_ + " progress"); }
    void Free() override {
        journal_.push_back(name_ + " freed");
        delete this;
    }

private:
    std::vector<std::string>& journal_;
    std::string name_;
};

class TerrainLoaderTest : public terraintest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        hand.sizeZones();
        // The base SetUp has to run first, since it installs the resource service that is handed
        // to the loader here.
        owned.reset(new TerrainResLoader(&map, ResService::getInstance()));
    }
    void TearDown() override {
        // The loader goes first, while the service, the map and the journal all still exist. Left
        // to member destruction, it would outlive ended, which is declared after it and so
        // destroyed before it.
        owned.reset();
        EngineFixture::TearDown();
    }
    void writeBytes(const std::string& name, const handmap::Bytes& bytes) {
        write(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
    // Waits for the service as well as the loader: the loader can be done while requests are still
    // queued, as when a test delivers the files by hand.
    bool settle() { return pumpUntil([&] { return !owned->isPending() && ResService::getInstance()->GetRequestCount() == 0; }); }
    RecordingCallback* callback(const std::string& name) { return new RecordingCallback(ended, name); }

    handmap::Map hand;
    RecordingMap map;
    std::unique_ptr<TerrainResLoader> owned;
    TerrainResLoader& loader() { return *owned; }
    std::vector<std::string> ended;
};

// Several tests depend on the layout of this list: LoadTerrainData is at index 3 and
// CreateZoneInfo is last. Moving either means adjusting the tests that index, insert or count by
// position.
const std::vector<std::string> kStreamOrder = {
    "SetSceneInfo 1000 600 256",
    "SetMiniMapInfo 200 120 mini.png",
    "SetBackGroundInfo sky.png",
    "LoadTerrainData maps/hill_ 4x3",
    "CreateTile 3 ter_sprite_1 tree.csprite",
    "SetTileOutLayer ter_sprite_1 20",
    "SetTileBox ter_sprite_1 90,540,0 110,560,0",
    "SetTilePosition ter_sprite_1 100,550",
    "SetTileScale ter_sprite_1 1.5,0.5",
    "SetTileOrient ter_sprite_1 90",
    "UpdateObject ter_sprite_1",
    "CreateTile 1 ter_sprite_2 fire.csprite",
    "SetTileOutLayer ter_sprite_2 21",
    "SetTileBox ter_sprite_2 290,80,0 310,120,0",
    "SetTilePosition ter_sprite_2 300,100",
    "SetTileScale ter_sprite_2 1,1",
    "SetTileOrient ter_sprite_2 0",
    "UpdateObject ter_sprite_2",
    "CreateTile 5 ter_partical_1 smoke.xml",
    "SetTileBox ter_partical_1 650,60,0 750,140,0",   // a particle's box is not flipped
    "SetTilePosition ter_partical_1 700,500",
    "SetTileScale ter_partical_1 2,2",
    "SetTileOrient ter_partical_1 45",
    "SetTileOutLayer ter_partical_1 22",
    "SetTileShowLevel ter_partical_1 7",
    "CreateZoneInfo 17x20 181",   // 50 + 16 * 7 + 19
};

TEST_F(TerrainLoaderTest, TheMapReceivesTheRecordsInOrderInBothLayouts) {
    writeBytes("maps/hill.map", handmap::stream(hand));
    loader().asyncLoad("maps/hill.map", callback("load"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(map.calls, kStreamOrder);
    EXPECT_EQ(ended, (std::vector<std::string>{"load finished", "load freed"}));
    EXPECT_EQ(loader().getSceneHeight(), 600);

    // The fixed layout: the version goes to the path finder first, particles are updated too.
    std::vector<std::string> fixedOrder = kStreamOrder;
    fixedOrder.insert(fixedOrder.begin(), "SetPathFinderVersion 12");
    // end() - 1 puts the line just before CreateZoneInfo, so the particle's update follows its
    // show level and the planes still come last.
    fixedOrder.insert(fixedOrder.end() - 1, "UpdateObject ter_partical_1");
    hand.version = 12;
    writeBytes("maps/hill12.map", handmap::fixed(hand));
    map.calls.clear();
    ended.clear();
    loader().asyncLoad("maps/hill12.map", callback("fixed"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(map.calls, fixedOrder);
    EXPECT_EQ(ended, (std::vector<std::string>{"fixed finished", "fixed freed"}));
}

TEST_F(TerrainLoaderTest, MissingAndCorruptFilesApplyNothingAndReportFailure) {
    handmap::Bytes corrupt = handmap::stream(hand);
    corrupt.resize(corrupt.size() / 2);   // the zlib stream is cut
    writeBytes("cut.map", corrupt);
    // Set only after the cut file was built, so each file is wrong in one way. The count is
    // refused before the map hears anything, which is why the calls must stay empty for this case
    // too.
    hand.declaredSprites = 5000;
    writeBytes("counts.map", handmap::stream(hand));
    struct Case {
        const char* file;
        const char* line;
    };
    for (const Case& c : {Case{"missing.map", "Can't Find Terrain Data!"},
                          Case{"cut.map", "Terrain map file refused: map file: the compressed body does not inflate"},
                          Case{"counts.map", "Terrain map file refused: map file: 5000 tile sprites do not fit"}}) {
        SCOPED_TRACE(c.file);
        // A new capture for each case, so a line logged by an earlier file cannot satisfy a later
        // check.
        LogCapture log;
        map.calls.clear();
        ended.clear();
        loader().asyncLoad(c.file, callback("load"));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(map.calls.empty());
        EXPECT_EQ(ended, (std::vector<std::string>{"load failed", "load freed"}));
        EXPECT_TRUE(log.contains(c.line)) << (log.lines().empty() ? "" : log.lines().back());
    }
}

TEST_F(TerrainLoaderTest, ABlockFileBringsTheZonePlanesAndTheLoadEndsWithIt) {
    // The planes are copied before being cleared from the map. The map file then carries none, and
    // a CreateZoneInfo call can only come from the block file.
    handmap::Bytes zones = hand.zones;
    hand.zones.clear();
    writeBytes("maps/hill.map", handmap::stream(hand));
    writeBytes("maps/hill.block", zones);
    // Three bytes are needed per cell: 17 * 20 * 3 = 1020. Dropping three leaves the 1017 named in
    // the expected log line.
    writeBytes("maps/short.block", handmap::Bytes(zones.begin(), zones.end() - 3));
    loader().asyncLoad("maps/hill.map", callback("load"), "maps/hill.block");
    ASSERT_TRUE(settle());
    EXPECT_EQ(map.calls, kStreamOrder);   // the planes come last, from the block file
    EXPECT_EQ(ended, (std::vector<std::string>{"load finished", "load freed"}));

    struct Case {
        const char* block;
        const char* line;
    };
    for (const Case& c : {Case{"maps/none.block", "Can't Find Terrain block data!"},
                          Case{"maps/short.block", "Terrain block file refused: zone planes: 1017 bytes where 17x20 cells need 1020"}}) {
        SCOPED_TRACE(c.block);
        LogCapture log;
        map.calls.clear();
        ended.clear();
        loader().asyncLoad("maps/hill.map", callback("load"), c.block);
        ASSERT_TRUE(settle());
        // The map's records are applied even though the block file fails; just the final
        // CreateZoneInfo is absent. The load as a whole still counts as failed.
        EXPECT_EQ(map.calls.size(), kStreamOrder.size() - 1);   // the map, without planes
        EXPECT_EQ(ended, (std::vector<std::string>{"load failed", "load freed"}));
        EXPECT_TRUE(log.contains(c.line));
    }
}

// The block file may be delivered first; its bytes wait until the map gave the zone size.
TEST_F(TerrainLoaderTest, ABlockFileThatArrivesFirstWaitsForItsMap) {
    handmap::Bytes zones = hand.zones;
    hand.zones.clear();
    handmap::Bytes file = handmap::stream(hand);
    loader().asyncLoad("maps/a.map", callback("load"), "maps/a.block");
    // The handles tell the loader which of its two requests a result belongs to. Reading them here
    // lets the test deliver both results itself in a fixed order, without depending on the
    // worker's timing.
    const unsigned int mapHandle = loader().getMapHandle(), blockHandle = loader().getBlockHandle();
    ASSERT_NE(mapHandle, 0u);
    ASSERT_NE(blockHandle, 0u);
    ResLoadInfo block{RequestFile, kResLoadOk, zones.data(), int32_t(zones.size())};
    loader().OperationCompleted(blockHandle, block);
    EXPECT_TRUE(map.calls.empty());
    EXPECT_TRUE(ended.empty());
    ResLoadInfo mapInfo{RequestFile, kResLoadOk, file.data(), int32_t(file.size())};
    // The map's arrival completes everything within this one call: its records, then the waiting
    // planes, then the callback. No frame is pumped before the checks.
    loader().OperationCompleted(mapHandle, mapInfo);
    EXPECT_EQ(map.calls, kStreamOrder);
    EXPECT_EQ(ended, (std::vector<std::string>{"load finished", "load freed"}));
    // The service's own deliveries of the two (missing) files come later and are not the loader's.
    ASSERT_TRUE(settle());
    EXPECT_EQ(ended.size(), 2u);
}

TEST_F(TerrainLoaderTest, ASecondLoadCancelsTheFirst) {
    writeBytes("first.map", handmap::stream(hand));
    // The changed prefix appears in the LoadTerrainData line, which shows which of the two files
    // reached the map.
    hand.name = "second_";
    writeBytes("second.map", handmap::stream(hand));
    loader().asyncLoad("first.map", callback("first"));
    loader().asyncLoad("second.map", callback("second"));
    // Checked before any frame runs, so the first callback must be freed inside the second
    // asyncLoad call.
    EXPECT_EQ(ended, (std::vector<std::string>{"first freed"}));   // freed, never told
    ASSERT_TRUE(settle());
    ASSERT_FALSE(map.calls.empty());
    EXPECT_EQ(map.calls[3], "LoadTerrainData second_ 4x3");
    // Exactly one load's worth of calls, so the cancelled file contributed nothing.
    EXPECT_EQ(map.calls.size(), kStreamOrder.size());
    EXPECT_EQ(ended, (std::vector<std::string>{"first freed", "second finished", "second freed"}));
    // Stopping with nothing pending frees nothing twice.
    loader().Stop();
    EXPECT_EQ(ended.size(), 3u);
}

// The map instance sets up one terrain node and keeps what the map file said; its tiles wait in
// the broadphase for the camera.
TEST_F(TerrainLoaderTest, TheMapInstanceKeepsTheMapAndSetsUpItsTerrain) {
    writeBytes("maps/hill.map", handmap::stream(hand));
    // This local map hides the fixture's recording one, and the fixture's loader takes no part in
    // this test.
    MapInstance* map = new MapInstance();
    map->asyncLoadTerrainFile("maps/hill.map", callback("load"));
    // settle() watches the fixture's own loader, which is idle here, so the wait is for the two
    // journal lines instead: finished, then freed.
    ASSERT_TRUE(pumpUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ(ended[0], "load finished");
    EXPECT_EQ(map->GetSceneWidth(), 1000);
    EXPECT_EQ(map->GetMiniMapRes(), "mini.png");
    ASSERT_EQ(map->GetTiles().size(), 3u);
    EXPECT_STREQ(map->GetTiles()[2].name.c_str(), "ter_partical_1");
    EXPECT_FALSE(map->GetTiles()[0].rendered);
    EXPECT_GT(map->Zones().getZoneWidth(), 0);
    ASSERT_NE(map->getNode(), nullptr);
    EXPECT_EQ(map->getNode()->getData().slicesAcross, 4);
    // The same 256 that SetSceneInfo receives as its third number in the recorded order.
    EXPECT_EQ(map->getNode()->getLoadExtent(), 256.f);
    map->release();
}

}  // namespace
}  // namespace gx
