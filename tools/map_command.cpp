// gamecore-tool map build | info | render: world map files for content authors.
//
//   map build DESC OUT [--content DIR] [--layout stream|fixed]
//       writes the map file OUT from the JSON description DESC and turns every slice image of the
//       description's slice folder into a slice sheet under DIR (default: OUT's folder), named as
//       the game asks for it: <name><row:02><column:02>.csprite (row 1 is the bottom row).
//   map info FILE [--logic-tile WxH]       header, counts, tiles and zone statistics
//   map render FILE OUT.png [--scale N] [--logic-tile WxH]   the zone planes as a picture
//
// The description (JSON; paths relative to the description's folder):
//   {
//     "layout": "stream",          "stream" (compressed, version 1) or "fixed" (version 0)
//     "version": 1,                written as it is (overrides "layout"; 12 = fixed, path finder 12)
//     "width": 1000, "height": 600,   scene size in pixels
//     "sliceSize": 256,            side of a terrain slice in pixels
//     "name": "maps/hill_",        slice name prefix
//     "slices": "slices",          folder of slice images named <row:02><column:02>.png (or .jpg)
//     "logicTile": [60, 30],       logic tile size the zone planes are cut in (default 60 x 30)
//     "miniMap": { "name": "mini.png", "width": 200, "height": 120 },
//     "background": { "name": "sky.png", "params": [0, 0, 1.0, 0, 0, 0, 0] },
//     "tiles":     [ { "kind": 3, "resource": "tree.csprite", "layer": 20, "position": [100, 50],
//                      "box": [90, 40, 110, 60], "rotation": 0, "scale": [1, 1], "showLevel": 0 } ],
//     "particles": [ ... the same fields ... ],
//     "zones": { "zone": "zone.png", "jump": ["..9..", ...], "area": ... }
//   }
// Tile coordinates are the file's: pixels from the top-left corner, y growing downwards. Each zone
// plane is a PNG mask (cell (x, y) = the red channel of pixel (x, y), the image exactly W x H) or a
// text grid (row y = cell row y; '0'-'9' give 0-9, 'a'-'z' give 10-35). Without "zone" every cell
// is walkable (1); without "jump" or "area" their cells are 0. With "noZones": true the map file
// carries no planes (a separate block file holds them: `--block FILE` writes it).
//
// Exit codes: 0 done, 1 a file could not be read, decoded or written, 2 the command line or the
// description is wrong.
#include <rapidjson/document.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/render/image.h"
#include "engine/render/texture2d.h"
#include "terrain/map_file.h"
#include "tools/sheet_build.h"
#include "tools/tool_io.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: gamecore-tool map build DESC OUT [--content DIR] [--layout stream|fixed] [--block FILE]\n"
    "       gamecore-tool map info FILE [--logic-tile WxH]\n"
    "       gamecore-tool map render FILE OUT.png [--scale N] [--logic-tile WxH]\n"
    "  build writes a map file and its slice sheets from a JSON description; info prints the header,\n"
    "  the tiles and zone statistics; render draws the zone planes as a PNG.\n";

// Why a step stopped. It is passed by reference down the call chain; its fields mean something
// only after a function has returned false, and an outer function may put the file or key name in
// front of the message.
struct Failure {
    int code = kOk;
    std::string message;
};

// Returns false in every case, so that a step can record its failure and leave in one statement:
// return fail(...).
bool fail(Failure& failure, int code, const std::string& message) {
    failure = Failure{code, message};
    return false;
}

// The part before the last slash: "maps/a.json" gives "maps", "a.json" gives "." and "/a.json"
// gives an empty string, which still joins correctly once "/" and a name are added.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// ---- reading the description ----

bool readInt(const rapidjson::Value& v, const char* key, int32_t& out) {
    // An absent key counts as success and leaves out as it was, so callers put the default there
    // first. This holds for readString and readNumbers too; only a present value of the wrong type
    // or length gives false.
    if (!v.HasMember(key)) return true;
    // IsInt also refuses numbers written with a fraction, such as 3.0, and those outside the
    // 32-bit signed range.
    if (!v[key].IsInt()) return false;
    out = v[key].GetInt();
    return true;
}

bool readString(const rapidjson::Value& v, const char* key, std::string& out) {
    if (!v.HasMember(key)) return true;
    if (!v[key].IsString()) return false;
    out = v[key].GetString();
    return true;
}

// [a, b, ...] of `n` numbers.
bool readNumbers(const rapidjson::Value& v, const char* key, size_t n, std::vector<double>& out) {
    if (!v.HasMember(key)) return true;
    const rapidjson::Value& a = v[key];
    // The length must match exactly, since callers index the result up to n - 1 without checking
    // it again.
    if (!a.IsArray() || a.Size() != n) return false;
    out.clear();
    for (const auto& e : a.GetArray()) {
        if (!e.IsNumber()) return false;
        out.push_back(e.GetDouble());
    }
    return true;
}

bool readTile(const rapidjson::Value& v, gx::MapTileRecord& t, std::string& why) {
    if (!v.IsObject()) return why = "a tile is not an object", false;
    // Read as signed because readInt knows only int32_t, then stored unsigned below: -1 becomes
    // 4294967295.
    int32_t layer = 0;
    std::vector<double> pos = {0, 0}, box = {0, 0, 0, 0}, scale = {1, 1};
    bool ok = readInt(v, "kind", t.kind) && readString(v, "resource", t.resource) && readInt(v, "layer", layer) &&
              readNumbers(v, "position", 2, pos) && readNumbers(v, "box", 4, box) && readInt(v, "rotation", t.rotation) &&
              readNumbers(v, "scale", 2, scale) && readInt(v, "showLevel", t.showLevel);
    if (!ok) return why = "a tile field has the wrong type or length", false;
    if (t.resource.empty()) return why = "a tile has no \"resource\"", false;
    t.outLayer = uint32_t(layer);
    // The casts cut fractions off toward zero, so a position of 10.9 is stored as 10 and -10.9 as
    // -10.
    t.x = int32_t(pos[0]), t.y = int32_t(pos[1]);
    t.left = int32_t(box[0]), t.top = int32_t(box[1]), t.right = int32_t(box[2]), t.bottom = int32_t(box[3]);
    t.scaleX = float(scale[0]), t.scaleY = float(scale[1]);
    return true;
}

// Appends the entries to out in list order. A missing key is an empty list; the first bad entry
// ends the whole build, with the key in front of its reason, as in "tiles: a tile is not an
// object".
bool readTiles(const rapidjson::Value& doc, const char* key, std::vector<gx::MapTileRecord>& out, Failure& failure) {
    if (!doc.HasMember(key)) return true;
    if (!doc[key].IsArray()) return fail(failure, kUsage, std::string("\"") + key + "\" is not a list");
    for (const auto& v : doc[key].GetArray()) {
        gx::MapTileRecord t;
        std::string why;
        if (!readTile(v, t, why)) return fail(failure, kUsage, std::string(key) + ": " + why);
        out.push_back(t);
    }
    return true;
}

// One zone plane from a PNG mask or a text grid.
bool readPlane(const rapidjson::Value& source, const std::string& base, gx::ZonePlanes& zones, gx::ZonePlanes::Plane plane,
               Failure& failure) {
    // The size was fixed by Resize in readZones; a source must match it exactly, because nothing
    // here scales or pads.
    const int w = zones.width, h = zones.height;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (source.IsArray()) {
        if (int(source.Size()) != h) return fail(failure, kUsage, "a zone grid needs " + std::to_string(h) + " rows (" + size + ")");
        for (int y = 0; y < h; ++y) {
            if (!source[y].IsString() || int(source[y].GetStringLength()) != w)
                return fail(failure, kUsage, "zone grid row " + std::to_string(y) + " needs " + std::to_string(w) + " characters");
            const char* row = source[y].GetString();
            for (int x = 0; x < w; ++x) {
                char c = row[x];
                // For example '7' gives 7, 'c' gives 2 + 10 = 12 and 'z' gives 35; capitals and
                // anything else give -1 and are refused.
                int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : -1;
                if (value < 0) return fail(failure, kUsage, std::string("zone grid: '") + c + "' is not 0-9 or a-z");
                zones.At(plane, x, y) = uint8_t(value);
            }
        }
        return true;
    }
    if (!source.IsString()) return fail(failure, kUsage, "a zone plane is a PNG file name or a list of rows");
    std::string path = base + "/" + source.GetString(), error;
    std::vector<unsigned char> bytes;
    if (!tool::readWholeFile(path, bytes, error)) return fail(failure, kFailed, error);
    gx::Image* image = new gx::Image();
    bool ok = image->initWithImageData(bytes.data(), bytes.size()) && !image->isCompressed();
    // Bytes from one pixel to the next. It stays 0 when decoding failed, so that the format of an
    // unset image is not looked up.
    int stride = ok ? int(gx::Texture2D::formatInfo(image->getPixelFormat()).bitsPerPixel / 8) : 0;
    ok = ok && stride >= 1 && stride <= 4;
    bool fits = ok && image->getWidth() == w && image->getHeight() == h;
    // Takes the first byte of each pixel as the cell value: with 3 bytes a pixel and w = 10, cell
    // (2, 1) comes from byte (10 + 2) * 3 = 36. Without the fits test a smaller picture would be
    // read past its end.
    for (int y = 0; fits && y < h; ++y)
        for (int x = 0; x < w; ++x) zones.At(plane, x, y) = image->getData()[(size_t(y) * w + x) * stride];
    std::string found = ok ? std::to_string(image->getWidth()) + "x" + std::to_string(image->getHeight()) : "";
    image->release();
    // An undecodable file ends with code 1, a mask of the wrong size with 2, as a mistake in the
    // description.
    if (!ok) return fail(failure, kFailed, path + ": not a PNG or JPEG image");
    if (!fits) return fail(failure, kUsage, path + ": the mask is " + found + ", the zone planes are " + size);
    return true;
}

// Everything the description yields. readBuild fills it before runBuild writes the first file, so
// a description that is refused leaves no output behind.
struct Build {
    gx::MapFile map;
    std::string slices;   // folder of slice images
    // Used to work out the size of the planes. ReadMapFile is handed a tile size as well, so info
    // and render need --logic-tile with the same numbers when they are not the default.
    int tileWidth = gx::kDefaultLogicTileWidth, tileHeight = gx::kDefaultLogicTileHeight;
    bool noZones = false;
};

// Checks and stores the fields outside the tile lists and the zones. It must run before readZones,
// which needs the scene size and the tile size from here.
bool readScene(const rapidjson::Document& doc, Build& b, Failure& failure) {
    gx::MapFile& m = b.map;
    std::string layout = "stream";
    m.version = 1;
    bool ok = readString(doc, "layout", layout) && (layout == "stream" || layout == "fixed");
    if (!ok) return fail(failure, kUsage, "\"layout\" is \"stream\" or \"fixed\"");
    // The version is settled in three steps, the later one winning: the layout gives 1 or 0, a
    // "version" key replaces that, and --layout in runBuild replaces both. So "version": 12 with
    // --layout fixed ends as 0.
    if (layout == "fixed") m.version = 0;
    ok = readInt(doc, "version", m.version) && readInt(doc, "width", m.scene.width) &&
         readInt(doc, "height", m.scene.height) && readInt(doc, "sliceSize", m.scene.sliceSize) &&
         readString(doc, "name", m.scene.name) && readString(doc, "slices", b.slices);
    if (!ok) return fail(failure, kUsage, "a scene field has the wrong type");
    if (m.scene.width <= 0 || m.scene.height <= 0 || m.scene.width > gx::kMapMaxSceneSide || m.scene.height > gx::kMapMaxSceneSide)
        return fail(failure, kUsage, "\"width\" and \"height\" must be 1.." + std::to_string(gx::kMapMaxSceneSide));
    // A size of 0 would make buildSlices divide by zero.
    if (m.scene.sliceSize <= 0) return fail(failure, kUsage, "\"sliceSize\" must be positive");
    std::vector<double> tile = {double(b.tileWidth), double(b.tileHeight)};
    if (!readNumbers(doc, "logicTile", 2, tile) || tile[0] < 1 || tile[1] < 1)
        return fail(failure, kUsage, "\"logicTile\" is [width, height] of positive numbers");
    b.tileWidth = int(tile[0]), b.tileHeight = int(tile[1]);
    if (doc.HasMember("miniMap")) {
        const auto& v = doc["miniMap"];
        if (!v.IsObject() || !readString(v, "name", m.miniMap.name) || !readInt(v, "width", m.miniMap.width) ||
            !readInt(v, "height", m.miniMap.height))
            return fail(failure, kUsage, "\"miniMap\" is { name, width, height }");
    }
    if (doc.HasMember("background")) {
        const auto& v = doc["background"];
        // Seven zeros when "params" is missing; when present it must have all seven numbers, of
        // which only the third (p2) keeps its fraction.
        std::vector<double> p(7, 0);
        if (!v.IsObject() || !readString(v, "name", m.background.name) || !readNumbers(v, "params", 7, p))
            return fail(failure, kUsage, "\"background\" is { name, params: [7 numbers] }");
        gx::MapBackGroundInfo& bg = m.background;
        bg.p0 = int32_t(p[0]), bg.p1 = int32_t(p[1]), bg.p2 = float(p[2]);
        bg.p3 = int32_t(p[3]), bg.p4 = int32_t(p[4]), bg.p5 = int32_t(p[5]), bg.p6 = int32_t(p[6]);
    }
    if (doc.HasMember("noZones") && doc["noZones"].IsBool()) b.noZones = doc["noZones"].GetBool();
    return true;
}

bool readZones(const rapidjson::Document& doc, const std::string& base, Build& b, Failure& failure) {
    int w = 0, h = 0;
    // Also refuses a size with no cells, so the planes have at least one cell in each direction
    // when they are read.
    if (!gx::ZoneSizeOf(b.map.scene.width, b.map.scene.height, b.tileWidth, b.tileHeight, w, h) || w == 0 || h == 0)
        return fail(failure, kUsage, "the zone planes of this scene are too large");
    // Must come before readPlane, which takes the size from the planes and writes into their
    // cells. Planes without a source keep the values set here.
    b.map.zones.Resize(w, h);
    if (!doc.HasMember("zones")) return true;
    const auto& zones = doc["zones"];
    if (!zones.IsObject()) return fail(failure, kUsage, "\"zones\" is { zone, jump, area }");
    const std::pair<const char*, gx::ZonePlanes::Plane> planes[] = {
        {"zone", gx::ZonePlanes::kZone}, {"jump", gx::ZonePlanes::kJump}, {"area", gx::ZonePlanes::kArea}};
    for (const auto& p : planes) {
        if (zones.HasMember(p.first) && !readPlane(zones[p.first], base, b.map.zones, p.second, failure)) {
            // Puts the plane in front, and runBuild adds the file, giving for example "map.json:
            // zones.jump: zone grid row 3 needs 17 characters".
            failure.message = std::string("zones.") + p.first + ": " + failure.message;
            return false;
        }
    }
    return true;
}

bool readBuild(const std::string& descPath, Build& b, Failure& failure) {
    std::vector<unsigned char> text;
    std::string error;
    if (!tool::readWholeFile(descPath, text, error)) return fail(failure, kFailed, error);
    rapidjson::Document doc;
    doc.Parse(reinterpret_cast<const char*>(text.data()), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return fail(failure, kUsage, "not a JSON object");
    const std::string base = folderOf(descPath);
    if (!readScene(doc, b, failure) || !readTiles(doc, "tiles", b.map.tileSprites, failure) ||
        !readTiles(doc, "particles", b.map.particles, failure) || !readZones(doc, base, b, failure))
        return false;
    // An empty folder name stays empty: for runBuild it means that there are no slice sheets to
    // make.
    if (!b.slices.empty()) b.slices = base + "/" + b.slices;
    return true;
}

// ---- building ----

bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes, Failure& failure) {
    // The temporary file lies beside the target, so the rename stays in one file system and
    // replaces an old file in one step; a failed write leaves the old one as it was.
    std::string temp = path + ".part", error;
    if (!tool::writeWholeFile(temp, bytes.data(), bytes.size(), error) || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return fail(failure, kFailed, error.empty() ? path + ": cannot write" : error);
    }
    return true;
}

// Every slice image of the folder becomes one sheet of one frame ("main"), made by the sheet tool.
bool buildSlices(const Build& b, const std::string& content, int& built, int& missing, Failure& failure) {
    const gx::MapSceneInfo& s = b.map.scene;
    // Rounded up so that a partial slice at the edge counts: 1000 x 600 pixels with slices of 256
    // give 1255 / 256 = 4 across and 855 / 256 = 3 down.
    const int across = (s.width + s.sliceSize - 1) / s.sliceSize, down = (s.height + s.sliceSize - 1) / s.sliceSize;
    const std::string prefix = gx::NormaliseSceneName(s.name);
    // A path prefix, not a folder. If normalising leaves the name "maps/hill_" as it is and
    // content is "out", row 1 column 2 goes to "out/maps/hill_0102.csprite", and "out/maps" is the
    // folder to make.
    const std::string target = content + "/" + prefix;
    if (!tool::makeDirectories(folderOf(target))) return fail(failure, kFailed, folderOf(target) + ": cannot make the folder");
    built = missing = 0;
    for (int row = 1; row <= down; ++row) {
        for (int column = 1; column <= across; ++column) {
            char stem[16];
            std::snprintf(stem, sizeof stem, "%02d%02d", row, column);
            std::string image;
            for (const char* ext : {".png", ".jpg"}) {
                // The empty test makes a PNG win when both kinds exist.
                if (image.empty() && tool::isRegularFile(b.slices + "/" + stem + ext)) image = std::string(stem) + ext;
            }
            if (image.empty()) {
                // Not an error: the count is reported at the end, and the build goes on.
                ++missing;
                continue;
            }
            // The image name is only digits and an extension, so it needs no escaping inside the
            // JSON. It carries no folder, because b.slices is handed over separately.
            std::string desc = "{\"padding\": 0, \"animations\": [{\"name\": \"main\", \"frames\": [\"" + image + "\"]}]}";
            std::string error;
            if (!buildSheetFromDescription(b.slices, desc, target + stem + ".csprite", error))
                return fail(failure, kFailed, "slice " + image + ": " + error);
            ++built;
        }
    }
    return true;
}

// The options of all three verbs in one place; a verb reads the ones it knows and ignores the
// rest, so "info FILE --scale 2" is accepted.
struct Args {
    std::vector<std::string> files;
    std::string content, layout, block;
    int scale = 4;
    int tileWidth = gx::kDefaultLogicTileWidth, tileHeight = gx::kDefaultLogicTileHeight;
};

// Writes the block file, then the map, then the sheets, and stops at the first failure, leaving in
// place what was already written.
bool runBuild(const Args& args, Failure& failure) {
    if (args.files.size() != 2) return fail(failure, kUsage, "build needs DESC and OUT");
    Build b;
    if (!readBuild(args.files[0], b, failure)) {
        failure.message = args.files[0] + ": " + failure.message;
        return false;
    }
    if (args.layout == "fixed") b.map.version = 0;
    if (args.layout == "stream") b.map.version = 1;
    std::vector<uint8_t> block;
    if (!args.block.empty() || b.noZones) {
        // The cells are copied out before the planes are replaced by empty ones. --block alone is
        // enough to take them out of the map; noZones alone takes them out without writing them
        // anywhere.
        block = b.map.zones.cells;
        b.map.zones = gx::ZonePlanes();
    }
    if (!args.block.empty() && !writeAtomically(args.block, block, failure)) return false;
    if (!writeAtomically(args.files[1], gx::WriteMapFile(b.map), failure)) return false;
    int built = 0, missing = 0;
    if (!b.slices.empty() &&
        !buildSlices(b, args.content.empty() ? folderOf(args.files[1]) : args.content, built, missing, failure))
        return false;
    std::printf("%s: %s layout, %dx%d pixels, %zu tile sprites, %zu particles, %d slice sheets (%d without an image)\n",
                args.files[1].c_str(), gx::MapLayoutOfVersion(b.map.version) == gx::MapLayout::kFixed ? "fixed" : "stream",
                b.map.scene.width, b.map.scene.height, b.map.tileSprites.size(), b.map.particles.size(), built, missing);
    return true;
}

bool loadMap(const Args& args, gx::MapFile& map, Failure& failure) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!tool::readWholeFile(args.files[0], bytes, error)) return fail(failure, kFailed, error);
    if (!gx::ReadMapFile(bytes.data(), bytes.size(), args.tileWidth, args.tileHeight, map, error))
        return fail(failure, kFailed, args.files[0] + ": " + error);
    return true;
}

void printTiles(const char* title, const std::vector<gx::MapTileRecord>& tiles) {
    for (size_t i = 0; i < tiles.size(); ++i) {
        const gx::MapTileRecord& t = tiles[i];
        std::printf("%s %zu: kind %d, %s, layer %u, at (%d, %d), box (%d, %d)-(%d, %d), rotation %d, scale (%g, %g), "
                    "show level %d\n",
                    title, i + 1, t.kind, t.resource.c_str(), t.outLayer, t.x, t.y, t.left, t.top, t.right, t.bottom,
                    t.rotation, t.scaleX, t.scaleY, t.showLevel);
    }
}

void printZones(const gx::ZonePlanes& z) {
    if (!z.Valid()) {
        std::printf("zones: none in the file\n");
        return;
    }
    // One cell adds to exactly one of the first five counts, so these sum to width * height. Jump,
    // fly and water come on top and may overlap: a cell that is both flying and water adds to
    // both.
    std::map<std::string, int> counts;
    for (int x = 0; x < z.width; ++x) {
        for (int y = 0; y < z.height; ++y) {
            uint8_t zone = z.At(gx::ZonePlanes::kZone, x, y), area = z.At(gx::ZonePlanes::kArea, x, y);
            ++counts[zone == gx::kZoneBlocked ? "blocked" : zone == gx::kZoneShadow ? "shadow" : zone == gx::kZoneSafe ? "safe"
                     : zone == gx::kZoneSafeShadow ? "safe shadow" : "walkable"];
            if (z.At(gx::ZonePlanes::kJump, x, y) == gx::kJumpCell) ++counts["jump"];
            if (area == gx::kAreaFly || area == gx::kAreaFlyWater) ++counts["fly"];
            if (area == gx::kAreaWater || area == gx::kAreaFlyWater) ++counts["water"];
        }
    }
    std::printf("zones: %dx%d cells:", z.width, z.height);
    // operator[] gives 0 for a kind that did not occur. strcmp is 0 only for the last key, which
    // ends the line instead of adding a comma.
    for (const char* key : {"walkable", "blocked", "shadow", "safe", "safe shadow", "jump", "fly", "water"})
        std::printf(" %s %d%s", key, counts[key], std::strcmp(key, "water") ? "," : "\n");
}

bool runInfo(const Args& args, Failure& failure) {
    if (args.files.size() != 1) return fail(failure, kUsage, "info needs FILE");
    gx::MapFile m;
    if (!loadMap(args, m, failure)) return false;
    const gx::MapSceneInfo& s = m.scene;
    const bool fixed = gx::MapLayoutOfVersion(m.version) == gx::MapLayout::kFixed;
    // The temporary string built for the unpacked size lives until the end of the whole printf
    // call, so its c_str() stays valid there.
    std::printf("%s: version %d (%s layout)%s\n", args.files[0].c_str(), m.version, fixed ? "fixed" : "stream",
                fixed ? "" : (", " + std::to_string(m.unpackedSize) + " bytes unpacked").c_str());
    std::printf("scene: %dx%d pixels, slices of %d, name \"%s\"\n", s.width, s.height, s.sliceSize, s.name.c_str());
    std::printf("minimap: \"%s\" %dx%d\n", m.miniMap.name.c_str(), m.miniMap.width, m.miniMap.height);
    std::printf("background: \"%s\"\n", m.background.name.c_str());
    std::printf("tile sprites: %zu, particles: %zu\n", m.tileSprites.size(), m.particles.size());
    printTiles("tile sprite", m.tileSprites);
    printTiles("particle", m.particles);
    printZones(m.zones);
    return true;
}

// One pixel block per cell: the zone colour, jump cells yellow, water tinted blue, flying cells
// lightened. The top row of the picture is cell row 0.
void cellColour(const gx::ZonePlanes& z, int x, int y, unsigned char rgb[3]) {
    // Values not listed, the plain walkable ones among them, take the green given as the fallback
    // below.
    static const std::map<int, std::array<unsigned char, 3>> kZone = {
        {gx::kZoneBlocked, {0, 0, 0}}, {gx::kZoneShadow, {90, 90, 90}}, {gx::kZoneSafe, {60, 120, 220}},
        {gx::kZoneSafeShadow, {40, 70, 140}}};
    auto found = kZone.find(z.At(gx::ZonePlanes::kZone, x, y));
    std::array<unsigned char, 3> c = found != kZone.end() ? found->second : std::array<unsigned char, 3>{70, 170, 70};
    // The steps build on one another: jump replaces the zone colour, water then sets blue to 255,
    // and flying last moves red and green halfway to 255 and leaves blue. A walkable cell that is
    // both flying and water goes from (70, 170, 70) to (70, 170, 255) and ends as (162, 212, 255).
    if (z.At(gx::ZonePlanes::kJump, x, y) == gx::kJumpCell) c = {230, 210, 40};
    uint8_t area = z.At(gx::ZonePlanes::kArea, x, y);
    if (area == gx::kAreaWater || area == gx::kAreaFlyWater) c[2] = 255;
    if (area == gx::kAreaFly || area == gx::kAreaFlyWater) c = {uint8_t((c[0] + 255) / 2), uint8_t((c[1] + 255) / 2), c[2]};
    std::memcpy(rgb, c.data(), 3);
}

bool runRender(const Args& args, Failure& failure) {
    if (args.files.size() != 2) return fail(failure, kUsage, "render needs FILE and OUT.png");
    gx::MapFile m;
    if (!loadMap(args, m, failure)) return false;
    const gx::ZonePlanes& z = m.zones;
    if (!z.Valid()) return fail(failure, kFailed, args.files[0] + ": the file carries no zone planes");
    const int n = args.scale, w = z.width * n, h = z.height * n;
    if (w > gx::Image::kMaxSide || h > gx::Image::kMaxSide) return fail(failure, kUsage, "the picture would pass 4096 pixels; lower --scale");
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    // Integer division turns a pixel into its cell: at scale 4, pixels 4 to 7 belong to cell 1.
    // The rows follow each other without padding, 3 bytes a pixel.
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) cellColour(z, px / n, py / n, &rgb[(size_t(py) * w + px) * 3]);
    // Released on success and failure alike, before ok is looked at; saveToFile runs only when the
    // pixels were accepted.
    gx::Image* image = new gx::Image();
    bool ok = image->initWithRawData(rgb.data(), rgb.size(), w, h, gx::Texture2D::PixelFormat::RGB888) &&
              image->saveToFile(args.files[1]);
    image->release();
    if (!ok) return fail(failure, kFailed, args.files[1] + ": cannot write");
    std::printf("%s: %dx%d cells at %d pixels each\n", args.files[1].c_str(), z.width, z.height, n);
    return true;
}

// argv[0] is "map" and argv[1] the verb, so reading starts at 2. Options and files may mix, and a
// repeated option keeps its last value.
bool parseArgs(int argc, char** argv, Args& args, Failure& failure) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // An option standing last has no value, fails this test and falls through to "unknown
        // option".
        bool value = i + 1 < argc;
        if (arg == "--content" && value) {
            args.content = argv[++i];
        } else if (arg == "--layout" && value) {
            args.layout = argv[++i];
            if (args.layout != "stream" && args.layout != "fixed") return fail(failure, kUsage, "--layout is stream or fixed");
        } else if (arg == "--block" && value) {
            args.block = argv[++i];
        } else if (arg == "--scale" && value) {
            // atoi gives 0 for text that is no number, which the range test refuses.
            args.scale = std::atoi(argv[++i]);
            if (args.scale < 1 || args.scale > 64) return fail(failure, kUsage, "--scale is 1..64");
        } else if (arg == "--logic-tile" && value) {
            if (std::sscanf(argv[++i], "%dx%d", &args.tileWidth, &args.tileHeight) != 2 || args.tileWidth < 1 || args.tileHeight < 1)
                return fail(failure, kUsage, "--logic-tile is WxH");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail(failure, kUsage, "unknown option '" + arg + "'");
        } else {
            args.files.push_back(arg);
        }
    }
    return true;
}

}  // namespace

int runMapCommand(int argc, char** argv) {
    // A bare "map" is a mistake (stderr, 2); "map --help", which main also sends for "help map",
    // is a request (stdout, 0).
    if (argc < 2 || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsageText, argc < 2 ? stderr : stdout);
        return argc < 2 ? kUsage : kOk;
    }
    Args args;
    Failure failure;
    const std::string verb = argv[1];
    bool ok = parseArgs(argc, argv, args, failure);
    if (ok && verb == "build") {
        ok = runBuild(args, failure);
    } else if (ok && verb == "info") {
        ok = runInfo(args, failure);
    } else if (ok && verb == "render") {
        ok = runRender(args, failure);
    } else if (ok) {
        ok = fail(failure, kUsage, "unknown map command '" + verb + "'");
    }
    if (ok) return kOk;
    std::fprintf(stderr, "gamecore-tool map: %s\n", failure.message.c_str());
    if (failure.code == kUsage) std::fputs(kUsageText, stderr);
    return failure.code;
}
