// The hero skeleton of the 2D skeleton tests, written into a directory: the skeleton and atlas of
// tests/skeleton2d/fixtures and a sheet made here whose one image is the atlas page, coloured by
// region (body red with a dark top, head green, arm blue).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "csprite/csprite_file.h"

#include "../support/png_bytes.h"

namespace skeltest {

inline std::string fixtureText(const std::string& name) {
    std::ifstream in(std::string(GAMECORE_TEST_DATA) + "/../skeleton2d/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline uint32_t pagePixel(int x, int y) {
    if (x < 16) return y < 4 ? 0x400000ffu : 0xff0000ffu;    // body
    if (x < 24 && y < 16) return 0x00ff00ffu;                // head, stored turned
    if (x >= 32 && x < 40 && y < 24) return 0x0000ffffu;     // arm
    return 0;
}

inline std::vector<unsigned char> pageSheet() {
    gx::CspriteSheet sheet;
    gx::CspriteSprite page;
    page.name = "page";
    page.baseTimeMs = 100;
    gx::CspriteFrame frame;
    frame.width = 64, frame.height = 32, frame.timeMs = 100;
    page.frames.push_back(frame);
    sheet.sprites.push_back(page);
    sheet.images.resize(1);
    return gx::writeCsprite(sheet, {testimg::makePng(64, 32, pagePixel)}, {{}});
}

// Writes "<base>.json", "<base>.atlas" and "<base>.csprite" (the atlas names the page "hero.png",
// so the page's sheet is "<dir of base>/hero.csprite").
template <typename Dir>
void writeHero(const Dir& dir, const std::string& base, const std::string& json = fixtureText("hero.json"),
               const std::string& atlas = fixtureText("hero.atlas")) {
    dir.write(base + ".json", json);
    dir.write(base + ".atlas", atlas);
    std::vector<unsigned char> sheet = pageSheet();
    dir.write(base + ".csprite", std::string(sheet.begin(), sheet.end()));
}

}  // namespace skeltest
