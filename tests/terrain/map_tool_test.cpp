// gamecore-tool map against the game's reader: a description with text-grid and PNG-mask zone
// planes becomes a map file in both layouts, read back field by field, and slice sheets the sheet
// reader accepts; info and render show what is in it; bad descriptions are refused. Then the
// end-to-end run: a tool-built map loads into a map instance in the host and streams as the
// script pans the camera, with screenshots of the world (terrain, a tile, the hero playing a walk
// from a tool-built sheet, a UI sprite on top) matching their references; then the script walks
// the hero along a findWay path and checks every object, zone and tile event against its own account.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../engine/render_test_util.h"
#include "../support/png_bytes.h"
#include "../support/temp_dir.h"
#include "../update/tool_run.h"
#include "csprite/csprite_file.h"
#include "terrain/map_file.h"

namespace gx {
namespace {

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

packtest::ToolRun tool(const std::string& args) { return packtest::runTool(GAMECORE_TOOL, args); }

class MapToolTest : public ::testing::Test {
protected:
    // A 300 x 100 scene of 128-pixel slices (3 x 1), zone planes 5 x 4 cells of 60 x 30.
    void SetUp() override {
        for (int column = 1; column <= 3; ++column) {
            if (column == 2) continue;   // one slice without an image
            testimg::Bytes png = testimg::makePng(128, 128, [&](int, int) { return 0x336699ffu + uint32_t(column); });
            dir.write("src/slices/01" + std::string(column < 10 ? "0" : "") + std::to_string(column) + ".png",
                      std::string(png.begin(), png.end()));
        }
        // Jump mask: a grey 5 x 4 PNG, cell (x, y) = 9 on the diagonal.
        testimg::Bytes mask = testimg::makePng(5, 4, [](int x, int y) { return x == y ? 0x090909ffu : 0x000000ffu; });
        dir.write("src/jump.png", std::string(mask.begin(), mask.end()));
    }

    std::string description(const std::string& extra = "") {
        return R"({
          "width": 300, "height": 100, "sliceSize": 128, "name": "\\maps\\field_", "slices": "slices",
          "miniMap": {"name": "field_mini.png", "width": 150, "height": 50},
          "background": {"name": "sky.png", "params": [1, 2, 0.5, 3, 4, 5, 6]},
          "tiles": [{"kind": 3, "resource": "tree.csprite", "layer": 20, "position": [100, 40],
                     "box": [90, 30, 110, 50], "rotation": 30, "scale": [2, 0.5], "showLevel": 4}],
          "particles": [{"kind": 5, "resource": "smoke.xml", "position": [250, 60], "box": [240, 50, 260, 70]}],
          "zones": {"zone": ["01256", "11111", "00000", "77777"], "jump": "jump.png",
                    "area": ["78900", "00000", "00000", "0000z"]})" +
               extra + "}";
    }

    std::string build(const std::string& desc, const std::string& options, packtest::ToolRun& run) {
        dir.write("src/map.json", desc);
        const std::string out = dir.file("out/maps/field.map");
        std::system(("mkdir -p '" + dir.file("out/maps") + "'").c_str());
        run = tool("map build '" + dir.file("src/map.json") + "' '" + out + "' --content '" + dir.file("out") + "' " + options);
        return out;
    }

    ScopedTempDir dir{"gamecore_map_tool_"};
    // keep: set GAMECORE_KEEP_MAP_TOOL=1 to look at the files of a failed run
};

TEST_F(MapToolTest, BuiltMapsReadBackInBothLayoutsWithTheirSliceSheets) {
    for (const char* layout : {"stream", "fixed"}) {
        SCOPED_TRACE(layout);
        packtest::ToolRun run;
        const std::string out = build(description(), std::string("--layout ") + layout, run);
        ASSERT_EQ(run.code, 0) << run.output;
        EXPECT_NE(run.output.find("2 slice sheets (1 without an image)"), std::string::npos) << run.output;
        std::vector<unsigned char> bytes = readFile(out);
        MapFile m;
        std::string error;
        ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), 60, 30, m, error)) << error;
        EXPECT_EQ(MapLayoutOfVersion(m.version), std::string(layout) == "fixed" ? MapLayout::kFixed : MapLayout::kStream);
        EXPECT_EQ(m.scene.width, 300);
        EXPECT_EQ(m.scene.height, 100);
        EXPECT_EQ(m.scene.sliceSize, 128);
        EXPECT_EQ(m.scene.name, "\\maps\\field_");
        EXPECT_EQ(m.miniMap.name, "field_mini.png");
        EXPECT_EQ(m.miniMap.width, 150);
        EXPECT_EQ(m.background.name, "sky.png");
        EXPECT_EQ(m.background.p2, 0.5f);
        EXPECT_EQ(m.background.p6, 6);
        ASSERT_EQ(m.tileSprites.size(), 1u);
        const MapTileRecord& tree = m.tileSprites[0];
        EXPECT_EQ(tree.kind, 3);
        EXPECT_EQ(tree.resource, "tree.csprite");
        EXPECT_EQ(tree.outLayer, 20u);
        EXPECT_EQ(tree.x, 100);
        EXPECT_EQ(tree.y, 40);
        EXPECT_EQ(tree.left, 90);
        EXPECT_EQ(tree.bottom, 50);
        EXPECT_EQ(tree.rotation, 30);
        EXPECT_EQ(tree.scaleX, 2.f);
        EXPECT_EQ(tree.showLevel, 4);
        ASSERT_EQ(m.particles.size(), 1u);
        EXPECT_EQ(m.particles[0].resource, "smoke.xml");
        EXPECT_EQ(m.particles[0].scaleY, 1.f);
        ASSERT_TRUE(m.zones.Valid());
        EXPECT_EQ(m.zones.width, 5);
        EXPECT_EQ(m.zones.height, 4);
        EXPECT_EQ(m.zones.cells[0 * 4 + 0], 0);    // plane 0, cell (0, 0), column by column
        EXPECT_EQ(m.zones.cells[3 * 4 + 0], 5);    // cell (3, 0)
        EXPECT_EQ(m.zones.cells[4 * 4 + 3], 7);    // cell (4, 3)
        EXPECT_EQ(m.zones.At(ZonePlanes::kJump, 2, 2), 9);
        EXPECT_EQ(m.zones.At(ZonePlanes::kJump, 2, 1), 0);
        EXPECT_EQ(m.zones.At(ZonePlanes::kArea, 2, 0), 9);
        EXPECT_EQ(m.zones.At(ZonePlanes::kArea, 4, 3), 35);
        // The slices are sheets named as the game asks for them.
        for (const char* name : {"out/maps/field_0101.csprite", "out/maps/field_0103.csprite"}) {
            std::vector<unsigned char> sheetBytes = readFile(dir.file(name));
            CspriteSheet sheet;
            ASSERT_TRUE(parseCsprite(sheetBytes.data(), sheetBytes.size(), sheet, error)) << name << ": " << error;
            ASSERT_EQ(sheet.sprites.size(), 1u);
            EXPECT_EQ(sheet.sprites[0].frames[0].width, 128);
        }
        EXPECT_TRUE(readFile(dir.file("out/maps/field_0102.csprite")).empty());
    }
    // --block leaves the planes to a separate block file of exactly 3 x W x H bytes.
    packtest::ToolRun run;
    const std::string out = build(description(), "--block '" + dir.file("out/maps/field.block") + "'", run);
    ASSERT_EQ(run.code, 0) << run.output;
    std::vector<unsigned char> bytes = readFile(out), block = readFile(dir.file("out/maps/field.block"));
    MapFile m;
    std::string error;
    ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), 60, 30, m, error)) << error;
    EXPECT_FALSE(m.zones.Valid());
    ZonePlanes zones;
    ASSERT_TRUE(ReadZoneBlock(block.data(), block.size(), 5, 4, zones, error)) << error;
    EXPECT_EQ(zones.At(ZonePlanes::kZone, 3, 0), 5);
}

TEST_F(MapToolTest, InfoAndRenderShowWhatIsInTheFile) {
    packtest::ToolRun run;
    const std::string out = build(description(), "", run);
    ASSERT_EQ(run.code, 0) << run.output;
    run = tool("map info '" + out + "'");
    ASSERT_EQ(run.code, 0) << run.output;
    for (const char* line : {"version 1 (stream layout)", "scene: 300x100 pixels, slices of 128, name \"\\maps\\field_\"",
                             "tile sprites: 1, particles: 1",
                             "tile sprite 1: kind 3, tree.csprite, layer 20, at (100, 40), box (90, 30)-(110, 50), rotation 30",
                             "particle 1: kind 5, smoke.xml",
                             "zones: 5x4 cells: walkable 11, blocked 6, shadow 1, safe 1, safe shadow 1, jump 4, fly 2, water 2"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
    const std::string png = dir.file("zones.png");
    run = tool("map render '" + out + "' '" + png + "' --scale 2");
    ASSERT_EQ(run.code, 0) << run.output;
    test::Pixels pixels;
    ASSERT_TRUE(test::readPng(png, pixels));
    EXPECT_EQ(pixels.width, 10);
    EXPECT_EQ(pixels.height, 8);
    EXPECT_TRUE(test::near(pixels.at(7, 0), Color4B{60, 120, 220, 255})) << test::str(pixels.at(7, 0));   // safe
    EXPECT_TRUE(test::near(pixels.at(3, 2), Color4B{230, 210, 40, 255})) << test::str(pixels.at(3, 2));   // (1, 1): jump
    EXPECT_TRUE(test::near(pixels.at(1, 4), Color4B{0, 0, 0, 255})) << test::str(pixels.at(1, 4));        // (0, 2): blocked
    // A broken file is refused by both.
    dir.write("bad.map", std::string(20, 'x'));
    run = tool("map info '" + dir.file("bad.map") + "'");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("map file:"), std::string::npos) << run.output;
}

TEST_F(MapToolTest, BadDescriptionsAreRefused) {
    struct Case {
        std::string desc;
        const char* message;
    };
    const Case cases[] = {
        {R"({"width": -5, "height": 100, "sliceSize": 128})", "\"width\" and \"height\" must be"},
        {R"({"width": 300, "height": 100, "sliceSize": 0})", "\"sliceSize\" must be positive"},
        {R"({"width": 300, "height": 100, "sliceSize": 128, "zones": {"zone": ["000"]}})", "a zone grid needs 4 rows"},
        {R"({"width": 300, "height": 100, "sliceSize": 128, "zones": {"zone": ["0000", "1", "1", "1"]}})",
         "zone grid row 0 needs 5 characters"},
        {R"({"width": 300, "height": 100, "sliceSize": 128, "zones": {"zone": ["0000#", "00000", "00000", "00000"]}})",
         "'#' is not 0-9 or a-z"},
        {R"({"width": 300, "height": 100, "sliceSize": 128, "logicTile": [30, 30], "zones": {"jump": "jump.png"}})",
         "the mask is 5x4, the zone planes are 10x4"},
        {R"({"width": 300, "height": 100, "sliceSize": 128, "tiles": [{"kind": 3}]})", "a tile has no \"resource\""},
        {R"({"width": 300, "height": 100, "sliceSize": 128, "layout": "other"})", "\"layout\" is"},
        {"not json", "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        packtest::ToolRun run;
        build(c.desc, "", run);
        EXPECT_EQ(run.code, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// The whole path: tool-built map and slices, loaded and streamed by a script in the host.
TEST_F(MapToolTest, AScriptLoadsAToolBuiltMapAndPansAcrossIt) {
    const std::string src = dir.file("world"), assets = dir.file("assets");
    ASSERT_EQ(std::system(("mkdir -p '" + src + "/slices' '" + assets + "/maps'").c_str()), 0);
    for (int row = 1; row <= 20; ++row) {
        for (int column = 1; column <= 20; ++column) {
            testimg::Bytes png = testimg::makePng(64, 64, [&](int x, int y) -> uint32_t {
                if (x < 2 || y < 2) return 0x101010ffu;                       // grid lines on top and left
                if (x < 12 && y > 52) return 0xffffffffu;                     // a mark in the lower-left corner
                return uint32_t(20 + column * 11) << 24 | uint32_t(20 + row * 11) << 16 | 0x60u << 8 | 0xffu;
            });
            char name[32];
            std::snprintf(name, sizeof name, "/slices/%02d%02d.png", row, column);
            dir.write("world" + std::string(name), std::string(png.begin(), png.end()));
        }
    }
    // Zone planes of 22 x 43 cells: row 0 starts "0125", a wall in column 10 over rows 1-30.
    std::string zoneRows;
    for (int y = 0; y < 43; ++y) {
        std::string row = y ? std::string(22, '1') : "0125" + std::string(18, '1');
        if (y >= 1 && y <= 30) row[10] = '0';
        zoneRows += std::string(y ? "," : "") + "\"" + row + "\"";
    }
    // A sprite-sheet tile showing one of the slice sheets (centred on (850, 770) in the world, the
    // file counting y downwards), an animated tile (a flag at (1050, 850)) and three particle
    // effects along the walk.
    dir.write("world/world.json", R"({"width": 1280, "height": 1280, "sliceSize": 64, "name": "maps/world_",
        "slices": "slices", "miniMap": {"name": "maps/world_mini.png", "width": 128, "height": 128},
        "tiles": [{"kind": 3, "resource": "maps/world_1314.csprite", "layer": 40, "position": [850, 510], "box": [818, 478, 882, 542]},
                  {"kind": 1, "resource": "fx/flag.csprite", "layer": 40, "position": [1050, 430], "box": [1030, 410, 1070, 450],
                   "scale": [4, 4]}],
        "particles": [{"kind": 5, "resource": "fx/spark", "position": [330, 580], "box": [320, 690, 340, 710]},
                      {"kind": 5, "resource": "fx/spark", "position": [930, 380], "box": [920, 890, 940, 910]},
                      {"kind": 5, "resource": "fx/spark", "position": [1200, 1180], "box": [1190, 90, 1210, 110]}],
        "zones": {"zone": [)" + zoneRows + "]}}");
    testimg::Bytes badge = testimg::makePng(40, 20, [](int, int) { return 0xe03030ffu; });
    dir.write("assets/ui/badge.png", std::string(badge.begin(), badge.end()));
    // The hero's walk: four frames of 100 ms, a figure whose legs swing and whose white mark on
    // the chest moves with the frame number, so each shot shows which frame it caught.
    for (int i = 0; i < 4; ++i) {
        const int swing = i == 0 ? -2 : i == 2 ? 2 : 0;
        testimg::Bytes png = testimg::makePng(16, 24, [&](int x, int y) -> uint32_t {
            if (y < 7) return x >= 5 && x <= 10 ? 0xffd0a0ffu : 0u;                        // head
            if (y < 16) {
                if (y >= 9 && y <= 11 && x >= 3 + 3 * i && x <= 4 + 3 * i) return 0xffffffffu;   // frame mark
                return x >= 3 && x <= 12 ? 0x2040e0ffu : 0u;                                 // body
            }
            const bool leg = (x >= 4 + swing && x <= 6 + swing) || (x >= 9 - swing && x <= 11 - swing);
            return leg ? 0x202020ffu : 0u;
        });
        dir.write("hero/walk" + std::to_string(i) + ".png", std::string(png.begin(), png.end()));
    }
    dir.write("hero/sheet.json", R"({"animations": [{"name": "walk", "time": 100, "loop": 0,
        "frames": ["walk0.png", "walk1.png", "walk2.png", "walk3.png"]}]})");
    ASSERT_EQ(std::system(("mkdir -p '" + assets + "/chars' '" + assets + "/fx'").c_str()), 0);
    packtest::ToolRun sheetRun = tool("sheet build '" + dir.file("hero") + "' '" + assets + "/chars/hero.csprite'");
    ASSERT_EQ(sheetRun.code, 0) << sheetRun.output;
    // The flag: three frames of 100 ms, red, green, yellow.
    const uint32_t flagColours[] = {0xe02020ffu, 0x20c040ffu, 0xf0e020ffu};
    for (int i = 0; i < 3; ++i) {
        testimg::Bytes png = testimg::makePng(12, 16, [&](int x, int y) -> uint32_t {
            if (x < 2) return 0x503010ffu;                         // the pole
            return y < 7 ? flagColours[i] : 0u;
        });
        dir.write("flag/flag" + std::to_string(i) + ".png", std::string(png.begin(), png.end()));
    }
    dir.write("flag/sheet.json", R"({"animations": [{"name": "wave", "time": 100, "loop": 0,
        "frames": ["flag0.png", "flag1.png", "flag2.png"]}]})");
    sheetRun = tool("sheet build '" + dir.file("flag") + "' '" + assets + "/fx/flag.csprite'");
    ASSERT_EQ(sheetRun.code, 0) << sheetRun.output;
    packtest::ToolRun run = tool("map build '" + src + "/world.json' '" + assets + "/maps/world.map' --content '" + assets + "'");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("400 slice sheets (0 without an image)"), std::string::npos) << run.output.substr(run.output.size() - 300);
    std::vector<unsigned char> corrupt = readFile(assets + "/maps/world.map");
    corrupt.resize(corrupt.size() - 40);   // the end of the compressed body is cut off
    dir.write("assets/maps/corrupt.map", std::string(corrupt.begin(), corrupt.end()));
    std::vector<unsigned char> script = readFile(std::string(GAMECORE_TEST_DATA) + "/host_map/main.lua");
    dir.write("assets/main.lua", std::string(script.begin(), script.end()));
    const std::string command = "cd '" + dir.dir() + "' && '" + GAMECORE_HOST_BINARY + "' --assets '" + assets +
                                "' --writable '" + dir.file("writable") +
                                "' --view headless --size 320x240 --dt 0.02 --frames 5000 --event 2500:touch:60,40 2>host.log";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    std::vector<unsigned char> log = readFile(dir.file("host.log"));
    const std::string text(log.begin(), log.end());
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("scripts ended the run with code 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("[LUA ERROR]"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't Find Terrain Data!"), std::string::npos) << text;   // the missing map
    EXPECT_NE(text.find("Terrain map file refused: map file: the compressed body does not inflate"), std::string::npos)
        << text;
    EXPECT_NE(text.find("camera (0, 0): 252 slices resident, 0 pooled, first maps/world_0101.csprite"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("TerrainGrid load failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("tile sheet failed"), std::string::npos) << text;
    EXPECT_NE(text.find("walk events:"), std::string::npos) << text;
    EXPECT_NE(text.find("walked to the touched cell (11, 17)"), std::string::npos) << text;
    for (const char* shot : {"map_host_origin", "map_host_middle"}) {
        SCOPED_TRACE(shot);
        test::Pixels pixels;
        ASSERT_TRUE(test::readPng(dir.file(std::string(shot) + ".png"), pixels));
        test::expectMatchesReferencePng(pixels, shot, 8);
    }
}

}  // namespace
}  // namespace gx
