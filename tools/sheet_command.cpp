// gamecore-tool sheet build | list | extract: sprite sheets (".csprite") for content authors.
//
//   sheet build DIR OUT [--desc FILE] [--scramble] [--etc1] [--key KEY]
//       packs the PNG/JPEG frames named by DIR/sheet.json (or FILE) into pages and writes OUT.
//   sheet list FILE [--key KEY]      records and animations, human readable
//   sheet extract FILE OUTDIR [--key KEY]   every frame back to OUTDIR/<animation>_<n>.png
//
// The description (JSON):
//   {
//     "pageSize": 2048,            largest page side (default 2048)
//     "padding": 1,                empty pixels between frames (default 1)
//     "premultiplied": false,      header flag: images use premultiplied alpha
//     "alphaImage": false,         write each page as an RGB image plus a separate grey alpha image
//     "etc1": false,               write the pages as ETC1 (PKM), taken by the game undecoded; a page
//                                  with transparent pixels gets a separate grey alpha image
//     "combineAlpha": false,       with etc1: the alpha goes into the page's lower half instead (the
//                                  page is twice as high; header flag "combine alpha")
//     "scramble": false,           write the scrambled form ("VROM"); --scramble does the same
//     "animations": [
//       { "name": "walk", "time": 100, "loop": 0, "mirror": "walk_m", "sortPoint": [0, -10],
//         "frames": [ "walk0.png", { "file": "walk1.png", "time": 120, "offset": [1, -2],
//                                    "rotated": true } ] }
//     ],
//     "aliases": { "run": "walk" },
//     "segments": [ { "animation": "button", "type": 1, "centre": true, "rects": [[4, 4, 8, 8]] } ]
//   }
// A frame file used several times is stored once. "rotated" stores that frame turned 90 degrees
// clockwise in the page (the reader turns it back).
//
// Pages are packed with stb_rect_pack (Debian's libstb): a skyline packer that is small, fast on
// thousands of rectangles and used by the field's font and atlas builders. The page width is the
// smallest power of two that holds the frames' area; the last page is cut to the height it uses.
//
// Exit codes: 0 done, 1 a file could not be read, decoded or written, 2 the command line or the
// description is wrong.
#include <rapidjson/document.h>
#include <stb_rect_pack.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "csprite/csprite_file.h"
#include "engine/render/image.h"
#include "tools/etc1_codec.h"
#include "tools/sheet_build.h"
#include "tools/tool_io.h"

namespace {

// Turns image files into a sprite sheet and back. For a build, the JSON becomes a Description, its
// distinct images are decoded to RGBA, packed, drawn into pages and encoded, and the frames' pixel
// positions are stored as fractions of the page. Listing and extracting both start from loadSheet,
// and extraction undoes the fractions and the turning with matching formulas. Pictures are tied
// together by index: FrameEntry::picture, Description::files and the size, placement and rotation
// lists in buildSheet all count alike. Errors reach runSheetCommand as a false result with a
// Failure, which becomes the message and the exit code.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: gamecore-tool sheet build DIR OUT [--desc FILE] [--scramble] [--etc1] [--key KEY]\n"
    "       gamecore-tool sheet list FILE [--key KEY]\n"
    "       gamecore-tool sheet extract FILE OUTDIR [--key KEY]\n"
    "  build packs the frames named by DIR/sheet.json into a .csprite; list prints its records;\n"
    "  extract writes every frame back as PNG. KEY is the 16-character sheet key (default: the\n"
    "  build's key).\n";

// Carries an error up to the command: code is the exit code, message the text without the tool's
// name. Callers stop at the first false, so one object serves a whole run.
struct Failure {
    int code;
    std::string message;
};

// ---- pixels ----

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    uint32_t at(int x, int y) const {
        const unsigned char* p = &rgba[(size_t(y) * width + x) * 4];
        return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
};

// Gives the image as 4-byte RGBA whatever its source. PKM is tried first; everything else goes to
// the engine's image reader, where a compressed result is refused because its bytes cannot be
// copied pixel by pixel. After a false result, out may hold a size without usable pixels.
bool decodePicture(const std::vector<unsigned char>& bytes, Picture& out) {
    if (etc1::decodePkm(bytes, out.width, out.height, out.rgba)) return true;
    gx::Image* image = new gx::Image();
    bool ok = image->initWithImageData(bytes.data(), bytes.size()) && !image->isCompressed();
    if (ok) {
        out.width = image->getWidth(), out.height = image->getHeight();
        size_t pixels = size_t(out.width) * out.height;
        // Filling with 255 first makes images without alpha opaque: at a stride of 3 the copy
        // below writes only red, green and blue, and the fourth byte stays 255.
        out.rgba.assign(pixels * 4, 255);
        const unsigned char* src = image->getData();
        int stride = gx::Texture2D::formatInfo(image->getPixelFormat()).bitsPerPixel / 8;
        ok = stride == 3 || stride == 4;
        for (size_t i = 0; ok && i < pixels; ++i) std::memcpy(&out.rgba[i * 4], src + i * stride, size_t(stride));
    }
    image->release();
    return ok;
}

// PNG bytes of raw pixels through the engine's writer.
bool encodePng(const unsigned char* data, int width, int height, bool alpha, std::vector<unsigned char>& out) {
    gx::Image* image = new gx::Image();
    auto format = alpha ? gx::Texture2D::PixelFormat::RGBA8888 : gx::Texture2D::PixelFormat::RGB888;
    // The PNG is produced by saving to a file, so the bytes take a detour through /tmp. The name
    // varies only with the process id and is reused by every call in a run, so calls have to
    // follow one another and not overlap.
    std::string path = "/tmp/gamecore_sheet_" + std::to_string(getpid()) + ".png";
    bool ok = image->initWithRawData(data, size_t(width) * height * (alpha ? 4 : 3), width, height, format) &&
              image->saveToFile(path);
    image->release();
    std::string error;
    ok = ok && tool::readWholeFile(path, out, error);
    // Runs on failure too, so a half-done save is not left behind; if nothing was saved, unlink
    // fails and its result is ignored.
    unlink(path.c_str());
    return ok;
}

// ---- the description ----

struct FrameEntry {
    int picture = 0;   // index into the loaded pictures
    uint32_t timeMs = 0;
    float offsetX = 0, offsetY = 0;
    // Only a wish: in buildSheet the first frame that uses a picture settles the matter for all of
    // them.
    bool rotated = false;
};

struct AnimationEntry {
    std::string name, mirror;
    uint32_t timeMs = 100;
    uint8_t loop = 0;
    int16_t sortX = 0, sortY = 0;
    std::vector<FrameEntry> frames;
};

struct Description {
    int pageSize = 2048;
    int padding = 1;
    bool premultiplied = false;
    bool alphaImage = false;
    bool etc1 = false;
    bool combineAlpha = false;
    bool scramble = false;
    std::vector<AnimationEntry> animations;
    std::vector<gx::CspriteAlias> aliases;
    std::vector<gx::CspriteSegment> segments;
    // This order is the picture numbering, so entries are only appended; sorting or removing them
    // would make FrameEntry::picture point at other images.
    std::vector<std::string> files;   // the distinct frame files, in first-use order
};

bool fail(Failure& failure, int code, const std::string& message) {
    failure = {code, message};
    return false;
}

// A missing key is an error only when required; otherwise out keeps what it held and the result is
// true. The length has to stay below kNameSize, so a name of exactly that many bytes is refused.
bool readName(const rapidjson::Value& v, const char* key, std::string& out, bool required, Failure& failure) {
    if (!v.HasMember(key)) return !required || fail(failure, kUsage, std::string("missing \"") + key + "\"");
    if (!v[key].IsString()) return fail(failure, kUsage, std::string("\"") + key + "\" must be a string");
    out = v[key].GetString();
    if (out.size() >= gx::csprite::kNameSize) return fail(failure, kUsage, "name too long (63 bytes at most): " + out);
    return true;
}

// An absent key counts as success and leaves a and b alone, so callers set their defaults first.
// Both elements are checked before either is stored.
bool readPair(const rapidjson::Value& v, const char* key, float& a, float& b, Failure& failure) {
    if (!v.HasMember(key)) return true;
    const rapidjson::Value& p = v[key];
    if (!p.IsArray() || p.Size() != 2 || !p[0].IsNumber() || !p[1].IsNumber()) {
        return fail(failure, kUsage, std::string("\"") + key + "\" must be [x, y]");
    }
    a = p[0].GetFloat(), b = p[1].GetFloat();
    return true;
}

// Returns the number of a file, adding it on first sight: walk0.png, walk1.png, walk0.png give 0,
// 1, 0. Names are compared as text, so two spellings of one path count as two pictures and are
// stored twice.
int pictureIndex(Description& desc, const std::string& file) {
    auto found = std::find(desc.files.begin(), desc.files.end(), file);
    if (found != desc.files.end()) return int(found - desc.files.begin());
    desc.files.push_back(file);
    return int(desc.files.size() - 1);
}

bool readFrame(const rapidjson::Value& v, const AnimationEntry& anim, Description& desc, FrameEntry& out,
               Failure& failure) {
    // Set before the form of the frame is known, because a plain file name returns early and an
    // object may leave out its time.
    out.timeMs = anim.timeMs;
    if (v.IsString()) {
        out.picture = pictureIndex(desc, v.GetString());
        return true;
    }
    if (!v.IsObject() || !v.HasMember("file") || !v["file"].IsString()) {
        return fail(failure, kUsage, "a frame is a file name or {\"file\": ...} in " + anim.name);
    }
    out.picture = pictureIndex(desc, v["file"].GetString());
    if (v.HasMember("time")) {
        if (!v["time"].IsUint()) return fail(failure, kUsage, "\"time\" must be a whole number of ms");
        out.timeMs = v["time"].GetUint();
    }
    if (v.HasMember("rotated")) out.rotated = v["rotated"].IsTrue();
    return readPair(v, "offset", out.offsetX, out.offsetY, failure);
}

bool readAnimation(const rapidjson::Value& v, Description& desc, Failure& failure) {
    if (!v.IsObject()) return fail(failure, kUsage, "an animation is an object");
    AnimationEntry anim;
    if (!readName(v, "name", anim.name, true, failure) || !readName(v, "mirror", anim.mirror, false, failure)) return false;
    // The time has to be read before the frames loop below, since each frame starts from
    // anim.timeMs. With 100 here, a frame without its own time gets 100 and one that says 120
    // keeps 120.
    if (v.HasMember("time")) {
        if (!v["time"].IsUint()) return fail(failure, kUsage, "\"time\" must be a whole number of ms");
        anim.timeMs = v["time"].GetUint();
    }
    if (v.HasMember("loop")) {
        if (!v["loop"].IsUint() || v["loop"].GetUint() > 255) return fail(failure, kUsage, "\"loop\" is 0 to 255");
        anim.loop = uint8_t(v["loop"].GetUint());
    }
    float sx = 0, sy = 0;
    if (!readPair(v, "sortPoint", sx, sy, failure)) return false;
    anim.sortX = int16_t(sx), anim.sortY = int16_t(sy);
    if (!v.HasMember("frames") || !v["frames"].IsArray() || v["frames"].Empty() || v["frames"].Size() > 255) {
        return fail(failure, kUsage, "animation " + anim.name + " needs 1 to 255 frames");
    }
    for (const rapidjson::Value& f : v["frames"].GetArray()) {
        FrameEntry frame;
        if (!readFrame(f, anim, desc, frame, failure)) return false;
        anim.frames.push_back(frame);
    }
    desc.animations.push_back(anim);
    return true;
}

bool readSegment(const rapidjson::Value& v, Description& desc, Failure& failure) {
    gx::CspriteSegment segment;
    if (!v.IsObject() || !readName(v, "animation", segment.animation, true, failure)) {
        // readName leaves a message when it fails, so an empty one means the object test failed
        // and no error is set yet. This relies on failure arriving empty.
        return failure.message.empty() ? fail(failure, kUsage, "a segment is an object") : false;
    }
    if (v.HasMember("type")) segment.type = v["type"].IsUint() ? v["type"].GetUint() : 0;
    if (v.HasMember("centre")) segment.centre = v["centre"].IsTrue();
    if (v.HasMember("rects") && v["rects"].IsArray()) {
        for (const rapidjson::Value& r : v["rects"].GetArray()) {
            if (!r.IsArray() || r.Size() != 4 || !r[0].IsUint() || !r[1].IsUint() || !r[2].IsUint() || !r[3].IsUint()) {
                return fail(failure, kUsage, "a segment rect is [x, y, width, height] in " + segment.animation);
            }
            segment.rects.push_back({r[0].GetUint(), r[1].GetUint(), r[2].GetUint(), r[3].GetUint()});
        }
    }
    desc.segments.push_back(segment);
    return true;
}

bool readDescription(const std::string& text, Description& desc, Failure& failure) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (doc.HasParseError() || !doc.IsObject()) return fail(failure, kUsage, "the description is not a JSON object");
    if (doc.HasMember("pageSize") && doc["pageSize"].IsUint()) desc.pageSize = int(doc["pageSize"].GetUint());
    if (doc.HasMember("padding") && doc["padding"].IsUint()) desc.padding = int(doc["padding"].GetUint());
    if (desc.pageSize < 16 || desc.pageSize > gx::Image::kMaxSide || desc.padding > 16) {
        return fail(failure, kUsage, "pageSize is 16 to 4096 and padding 0 to 16");
    }
    desc.premultiplied = doc.HasMember("premultiplied") && doc["premultiplied"].IsTrue();
    desc.alphaImage = doc.HasMember("alphaImage") && doc["alphaImage"].IsTrue();
    desc.scramble = doc.HasMember("scramble") && doc["scramble"].IsTrue();
    desc.etc1 = doc.HasMember("etc1") && doc["etc1"].IsTrue();
    desc.combineAlpha = doc.HasMember("combineAlpha") && doc["combineAlpha"].IsTrue();
    if (!doc.HasMember("animations") || !doc["animations"].IsArray() || doc["animations"].Empty()) {
        return fail(failure, kUsage, "the description needs \"animations\"");
    }
    for (const rapidjson::Value& a : doc["animations"].GetArray()) {
        if (!readAnimation(a, desc, failure)) return false;
    }
    if (doc.HasMember("aliases") && doc["aliases"].IsObject()) {
        for (auto& m : doc["aliases"].GetObject()) {
            if (!m.value.IsString()) return fail(failure, kUsage, "an alias names an animation");
            desc.aliases.push_back({m.name.GetString(), m.value.GetString()});
        }
    }
    if (doc.HasMember("segments") && doc["segments"].IsArray()) {
        for (const rapidjson::Value& s : doc["segments"].GetArray()) {
            if (!readSegment(s, desc, failure)) return false;
        }
    }
    // Animations and aliases share one limit: 65000 animations with 536 aliases make 65536 records
    // and are refused.
    if (desc.animations.size() + desc.aliases.size() > 65535) return fail(failure, kUsage, "too many records");
    return true;
}

// ---- packing ----

struct Placement {
    int page = 0, x = 0, y = 0;
};

struct Page {
    int width = 0, height = 0;
};

int nextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Packs rectangles (w, h already including padding) into as few pages as it takes. The page width
// is the smallest power of two that holds the whole area (at most pageSize); each page is packed
// with the skyline packer, and is cut to the height its frames reach.
bool packPages(const std::vector<std::pair<int, int>>& sizes, int pageSize, std::vector<Placement>& places,
               std::vector<Page>& pages, Failure& failure) {
    long long area = 0;
    int widest = 1;
    for (auto& s : sizes) {
        // Padding is part of the size here, so with a page of 2048 and a padding of 1 a frame 2048
        // pixels wide counts as 2049 and is refused. Passing this test also means that each
        // rectangle fits an empty page, on which the progress of the loop below depends.
        if (s.first > pageSize || s.second > pageSize) return fail(failure, kUsage, "a frame is larger than the page");
        area += (long long)s.first * s.second;
        widest = std::max(widest, s.first);
    }
    // Ten frames of 100 x 100 without padding have an area of 100000, whose root rounds up to 317
    // and then to 512; the widest side alone would need 128, so the page is 512 wide. Counting the
    // widest side keeps a long thin frame inside the page. A pageSize that is not a power of two
    // can still become the width through min.
    int width = std::min(pageSize, std::max(nextPowerOfTwo(widest), nextPowerOfTwo(int(std::ceil(std::sqrt(double(area)))))));
    places.assign(sizes.size(), Placement());
    std::vector<int> left(sizes.size());
    // left holds the indexes still to be placed. Each round fills one page and hands what did not
    // fit to the next.
    for (size_t i = 0; i < sizes.size(); ++i) left[i] = int(i);
    while (!left.empty()) {
        std::vector<stbrp_rect> rects(left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            // The id carries the index into sizes through the packer, since from the second page
            // on the position in rects need not match it.
            rects[i].id = left[i];
            rects[i].w = sizes[size_t(left[i])].first;
            rects[i].h = sizes[size_t(left[i])].second;
        }
        // One node per pixel of width lets the packer work with exact widths; with fewer it may
        // round them up or run out. The context keeps pointers into nodes, so the vector has to
        // outlive the packing call.
        std::vector<stbrp_node> nodes(static_cast<size_t>(width));
        stbrp_context context;
        stbrp_init_target(&context, width, pageSize, nodes.data(), int(nodes.size()));
        stbrp_setup_heuristic(&context, STBRP_HEURISTIC_Skyline_BF_sortHeight);
        stbrp_pack_rects(&context, rects.data(), int(rects.size()));
        Page page{width, 0};
        std::vector<int> rest;
        for (const stbrp_rect& r : rects) {
            if (!r.was_packed) {
                rest.push_back(r.id);
                continue;
            }
            places[size_t(r.id)] = {int(pages.size()), r.x, r.y};
            page.height = std::max(page.height, r.y + r.h);
        }
        // A round that placed nothing would repeat forever with the same input, so it ends the
        // build instead.
        if (rest.size() == left.size()) return fail(failure, kFailed, "the frames do not fit into a page");
        pages.push_back(page);
        left.swap(rest);
    }
    return true;
}

// ---- build ----

// The fraction whose product with the side, truncated as the reader does it in float, is the
// pixel again (33 / 58 alone would come back as 32).
float edgeFraction(int pixel, int side) {
    // The division may round to just below the true value; stepping to the next larger float until
    // the truncated product reaches pixel corrects that. A pixel of 0 gives 0 without a step. side
    // has to be above 0.
    float fraction = float(pixel) / float(side);
    while (std::trunc(fraction * float(side)) < float(pixel)) fraction = std::nextafter(fraction, 1.f);
    return fraction;
}

struct Built {
    gx::CspriteSheet sheet;
    // The two lists run in step with one entry per page; an empty entry in alphas means that the
    // page has no separate alpha image.
    std::vector<std::vector<unsigned char>> images, alphas;
};

// Copies a picture into the page at (x, y). A 3 x 2 picture that is turned fills 2 x 3 pixels: its
// pixel (0, 0) lands at (x + 1, y) and its pixel (2, 1) at (x, y + 2). Nothing is checked against
// the page size, so the placement has to leave the room.
void blit(const Picture& picture, bool rotated, std::vector<unsigned char>& page, int pageWidth, int x, int y) {
    for (int sy = 0; sy < picture.height; ++sy) {
        for (int sx = 0; sx < picture.width; ++sx) {
            // Turned clockwise: the shown (sx, sy) sits at (x + h - 1 - sy, y + sx) in the page.
            int px = rotated ? x + picture.height - 1 - sy : x + sx;
            int py = rotated ? y + sx : y + sy;
            std::memcpy(&page[(size_t(py) * pageWidth + px) * 4], &picture.rgba[(size_t(sy) * picture.width + sx) * 4], 4);
        }
    }
}

// Encodes one page and on success appends exactly one entry to both images and alphas, so their
// index stays the page number. etc1 is looked at first, so alphaImage has no effect on such pages.
bool encodePage(const std::vector<unsigned char>& rgba, const Page& page, const Description& desc, Built& built,
                Failure& failure) {
    std::vector<unsigned char> colour, alpha;
    bool ok = true;
    size_t pixels = size_t(page.width) * page.height;
    if (desc.etc1 && desc.combineAlpha) {
        // Upper half: the colour; lower half: the alpha as grey.
        std::vector<unsigned char> both(pixels * 8, 255);
        // Only three of the four bytes are written per pixel; the fourth keeps its 255, so the
        // doubled picture is opaque throughout. A 64 x 32 page goes out as 64 x 64.
        for (size_t i = 0; i < pixels; ++i) {
            std::memcpy(&both[i * 4], &rgba[i * 4], 3);
            std::memset(&both[(pixels + i) * 4], rgba[i * 4 + 3], 3);
        }
        colour = etc1::encodePkm(both.data(), page.width, page.height * 2);
    } else if (desc.etc1) {
        colour = etc1::encodePkm(rgba.data(), page.width, page.height);
        bool transparent = false;
        // Unused space counts as well, because pages start out as all zeros: with padding above 0,
        // the empty pixels under the lowest frame are enough to call for an alpha image.
        for (size_t i = 0; i < pixels && !transparent; ++i) transparent = rgba[i * 4 + 3] != 255;
        if (transparent) {
            std::vector<unsigned char> grey(pixels * 3);
            for (size_t i = 0; i < pixels; ++i) std::memset(&grey[i * 3], rgba[i * 4 + 3], 3);
            ok = encodePng(grey.data(), page.width, page.height, false, alpha);
        }
    } else if (!desc.alphaImage) {
        ok = encodePng(rgba.data(), page.width, page.height, true, colour);
    } else {
        std::vector<unsigned char> rgb(pixels * 3), grey(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
            std::memset(&grey[i * 3], rgba[i * 4 + 3], 3);
        }
        ok = encodePng(rgb.data(), page.width, page.height, false, colour) &&
             encodePng(grey.data(), page.width, page.height, false, alpha);
    }
    if (!ok) return fail(failure, kFailed, "cannot encode a page");
    built.images.push_back(std::move(colour));
    built.alphas.push_back(std::move(alpha));
    return true;
}

// The order is fixed: settle the rotation, decode and measure, pack, draw and encode the pages,
// then make the records, which need the final page sizes for their fractions. fill receives the
// share of the page area that frames cover without their padding. When the result is false, built
// may be incomplete.
bool buildSheet(const std::string& dir, const Description& desc, Built& built, double& fill, Failure& failure) {
    std::vector<Picture> pictures(desc.files.size());
    std::vector<std::pair<int, int>> sizes;
    // A picture used rotated is stored rotated (its first use decides).
    std::vector<int> rotated(desc.files.size(), -1);
    // -1 marks a picture that no frame has claimed yet. If walk0.png is first used upright and
    // later with "rotated", it stays upright and both frames are recorded that way.
    for (const AnimationEntry& a : desc.animations)
        for (const FrameEntry& f : a.frames)
            if (rotated[size_t(f.picture)] < 0) rotated[size_t(f.picture)] = f.rotated;
    long long used = 0;
    for (size_t i = 0; i < desc.files.size(); ++i) {
        std::vector<unsigned char> bytes;
        std::string error;
        if (!tool::readWholeFile(dir + "/" + desc.files[i], bytes, error)) return fail(failure, kFailed, error);
        if (!decodePicture(bytes, pictures[i])) return fail(failure, kFailed, desc.files[i] + ": not a PNG or JPEG image");
        // A turned picture takes up its height across and its width down, so one of 30 x 50 is
        // packed as 50 x 30.
        int w = rotated[i] ? pictures[i].height : pictures[i].width;
        int h = rotated[i] ? pictures[i].width : pictures[i].height;
        // 32767 is the largest value of int16_t, the type that holds width and height in the frame
        // record below.
        if (w > 32767 || h > 32767) return fail(failure, kUsage, desc.files[i] + ": too large");
        sizes.push_back({w + desc.padding, h + desc.padding});
        used += (long long)w * h;
    }
    std::vector<Placement> places;
    std::vector<Page> pages;
    if (!packPages(sizes, desc.pageSize, places, pages, failure)) return false;
    long long pageArea = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        std::vector<unsigned char> rgba(size_t(pages[p].width) * pages[p].height * 4, 0);
        for (size_t i = 0; i < pictures.size(); ++i) {
            if (places[i].page == int(p)) blit(pictures[i], rotated[i] == 1, rgba, pages[p].width, places[i].x, places[i].y);
        }
        if (!encodePage(rgba, pages[p], desc, built, failure)) return false;
        pageArea += (long long)pages[p].width * pages[p].height;
    }
    fill = pageArea ? double(used) / double(pageArea) : 0;

    gx::CspriteSheet& sheet = built.sheet;
    sheet.scrambled = desc.scramble;
    sheet.flags = desc.premultiplied ? gx::csprite::kPremultiplied : 0;
    if (desc.combineAlpha) sheet.flags |= gx::csprite::kCombineAlpha;
    for (const AnimationEntry& a : desc.animations) {
        gx::CspriteSprite sprite;
        sprite.name = a.name;
        sprite.hasMirror = !a.mirror.empty();
        sprite.mirrorName = a.mirror;
        sprite.loopType = a.loop;
        sprite.baseTimeMs = a.timeMs;
        sprite.sortX = a.sortX, sprite.sortY = a.sortY;
        for (const FrameEntry& f : a.frames) {
            // Frames that share a picture get the same position and page, and can still differ in
            // offset and time.
            const Placement& at = places[size_t(f.picture)];
            const Page& page = pages[size_t(at.page)];
            const Picture& picture = pictures[size_t(f.picture)];
            gx::CspriteFrame frame;
            frame.u = edgeFraction(at.x, page.width);
            // With combined alpha the stored image is twice as high as the page, so the fraction
            // is taken of that height: y 10 in a page 32 high becomes 10 / 64, and multiplying by
            // 64 gives 10 again.
            frame.v = edgeFraction(at.y, desc.combineAlpha ? page.height * 2 : page.height);
            frame.offsetX = f.offsetX, frame.offsetY = f.offsetY;
            // Taken from the settled state of the picture and not from f.rotated, since it has to
            // describe how the pixels really lie in the page.
            frame.rotated = rotated[size_t(f.picture)] == 1;
            // These are the sides of the upright picture even when it is stored turned;
            // extractFrames swaps them itself.
            frame.width = int16_t(picture.width), frame.height = int16_t(picture.height);
            frame.timeMs = f.timeMs;
            frame.textureIndex = uint16_t(at.page);
            sprite.frames.push_back(frame);
        }
        sheet.sprites.push_back(sprite);
    }
    sheet.aliases = desc.aliases;
    sheet.segments = desc.segments;
    return true;
}

// ---- reading a sheet back ----

bool loadSheet(const std::string& path, std::vector<unsigned char>& bytes, gx::CspriteSheet& sheet, Failure& failure) {
    std::string error;
    // bytes goes back to the caller along with sheet, because the image records hold offsets into
    // it that extractFrames follows.
    if (!tool::readWholeFile(path, bytes, error)) return fail(failure, kFailed, error);
    // Read before the next line changes the bytes in place. Both tests use this first value, so it
    // still tells which form the file had.
    uint32_t magic = gx::cspriteMagic(bytes.data(), bytes.size());
    if (magic == gx::csprite::kMagicScrambled) gx::scrambleCsprite(bytes.data(), bytes.size(), gx::getCspriteKey());
    if (magic != gx::csprite::kMagicPlain && magic != gx::csprite::kMagicScrambled) {
        return fail(failure, kFailed, path + ": not a sprite sheet (no TNES or VROM magic)");
    }
    if (!gx::parseCsprite(bytes.data(), bytes.size(), sheet, error)) return fail(failure, kFailed, path + ": " + error);
    return true;
}

// Prints the parsed records and decodes no image itself, so it does not notice pages that
// extractFrames would refuse. Frame positions appear as fractions of the image, frame sizes in
// pixels.
void printSheet(const std::string& path, const gx::CspriteSheet& sheet) {
    std::printf("%s: %s, flags %u, %zu images, %zu sprites, %zu aliases, %zu segments\n", path.c_str(),
                sheet.scrambled ? "scrambled (VROM)" : "plain (TNES)", sheet.flags, sheet.images.size(),
                sheet.sprites.size(), sheet.aliases.size(), sheet.segments.size());
    for (size_t i = 0; i < sheet.images.size(); ++i) {
        const gx::CspriteImage& im = sheet.images[i];
        std::printf("image %zu: %zu bytes at %zu", i, im.dataSize, im.dataOffset);
        if (im.hasAlpha) std::printf(", alpha image %zu bytes at %zu", im.alphaSize, im.alphaOffset);
        std::printf("\n");
    }
    for (const gx::CspriteSprite& s : sheet.sprites) {
        std::printf("sprite %s: %zu frames, %u ms, loop %u, sort point (%d, %d)", s.name.c_str(), s.frames.size(),
                    s.baseTimeMs, s.loopType, s.sortX, s.sortY);
        if (s.hasMirror) std::printf(", mirrored as %s", s.mirrorName.c_str());
        std::printf("\n");
        for (const gx::CspriteFrame& f : s.frames) {
            std::printf("  frame image %u at (%g, %g) %dx%d, offset (%g, %g), %u ms%s\n", f.textureIndex, f.u, f.v,
                        f.width, f.height, f.offsetX, f.offsetY, f.timeMs, f.rotated ? ", rotated" : "");
        }
    }
    for (const gx::CspriteAlias& a : sheet.aliases) std::printf("alias %s -> %s\n", a.name.c_str(), a.target.c_str());
    for (const gx::CspriteSegment& s : sheet.segments) {
        std::printf("segment %s: type %u%s, %zu rects", s.animation.c_str(), s.type, s.centre ? ", centre" : "",
                    s.rects.size());
        for (const gx::CspriteSegmentRect& r : s.rects) std::printf(" [%u %u %u %u]", r.x, r.y, r.width, r.height);
        std::printf("\n");
    }
}

// Decodes the pages, puts their alpha back, then cuts out the frames. All pages are decoded before
// the folder is made, so a bad image stops the run with nothing written; a failure at a later
// frame leaves the earlier PNGs in place.
bool extractFrames(const std::vector<unsigned char>& bytes, const gx::CspriteSheet& sheet, const std::string& outDir,
                   Failure& failure) {
    std::vector<Picture> pages(sheet.images.size());
    for (size_t i = 0; i < sheet.images.size(); ++i) {
        const gx::CspriteImage& im = sheet.images[i];
        std::vector<unsigned char> data(bytes.begin() + long(im.dataOffset), bytes.begin() + long(im.dataOffset + im.dataSize));
        if (!decodePicture(data, pages[i])) return fail(failure, kFailed, "image " + std::to_string(i) + " does not decode");
        bool etc = data.size() >= 4 && std::memcmp(data.data(), "PKM ", 4) == 0;
        // The flag belongs to the whole sheet, so each page is also checked for being PKM and
        // having no alpha image of its own.
        if (etc && !im.hasAlpha && (sheet.flags & gx::csprite::kCombineAlpha)) {
            Picture& page = pages[i];   // the lower half is the upper half's alpha
            size_t half = size_t(page.width) * (page.height / 2);
            // The lower half is grey, so its red byte is enough. In a 64 x 64 image half is 2048,
            // and the alpha of pixel 5 comes from pixel 2053. The height is not halved afterwards,
            // because the stored fractions refer to the full image.
            for (size_t p = 0; p < half; ++p) page.rgba[p * 4 + 3] = page.rgba[(half + p) * 4];
        }
        if (im.hasAlpha) {
            Picture alpha;
            std::vector<unsigned char> a(bytes.begin() + long(im.alphaOffset), bytes.begin() + long(im.alphaOffset + im.alphaSize));
            if (!decodePicture(a, alpha) || alpha.width != pages[i].width || alpha.height != pages[i].height) {
                return fail(failure, kFailed, "the alpha image of image " + std::to_string(i) + " does not fit");
            }
            for (size_t p = 0; p < size_t(alpha.width) * alpha.height; ++p) pages[i].rgba[p * 4 + 3] = alpha.rgba[p * 4];
        }
    }
    if (!tool::makeDirectories(outDir)) return fail(failure, kFailed, outDir + ": cannot make the folder");
    for (const gx::CspriteSprite& s : sheet.sprites) {
        for (size_t n = 0; n < s.frames.size(); ++n) {
            const gx::CspriteFrame& f = s.frames[n];
            const Picture& page = pages[f.textureIndex];
            // Truncation is what edgeFraction prepared these values for. page.height includes the
            // lower half when the alpha is combined, matching the division on the build side.
            int x = int(f.u * page.width), y = int(f.v * page.height);
            int w = f.width, h = f.height;
            int pw = f.rotated ? h : w, ph = f.rotated ? w : h;
            // This has to come before the copy, which does no range checks of its own. pw and ph
            // are the sides as they lie in the page, already swapped for a turned frame.
            if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + pw > page.width || y + ph > page.height) {
                return fail(failure, kFailed, "a frame of " + s.name + " lies outside its image");
            }
            std::vector<unsigned char> rgba(size_t(w) * h * 4);
            for (int sy = 0; sy < h; ++sy)
                for (int sx = 0; sx < w; ++sx) {
                    // The same mapping as in blit with source and destination exchanged, so the
                    // two have to change together.
                    int px = f.rotated ? x + h - 1 - sy : x + sx, py = f.rotated ? y + sx : y + sy;
                    std::memcpy(&rgba[(size_t(sy) * w + sx) * 4], &page.rgba[(size_t(py) * page.width + px) * 4], 4);
                }
            std::vector<unsigned char> png;
            std::string error, path = outDir + "/" + s.name + "_" + std::to_string(n) + ".png";
            if (!encodePng(rgba.data(), w, h, true, png) || !tool::writeWholeFile(path, png.data(), png.size(), error)) {
                return fail(failure, kFailed, path + ": cannot write");
            }
        }
    }
    return true;
}

// ---- the command line ----

struct Args {
    std::vector<std::string> files;
    std::string desc;
    bool scramble = false;
    bool etc1 = false;
};

bool parseArgs(int argc, char** argv, Args& args, Failure& failure) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--scramble") {
            args.scramble = true;
        } else if (arg == "--etc1") {
            args.etc1 = true;
        } else if (arg == "--desc" && i + 1 < argc) {
            args.desc = argv[++i];
        } else if (arg == "--key") {
            // The key goes to the gx setting right away and is not kept in Args. It can stand
            // anywhere after the verb, because all arguments are read before a sheet is opened.
            if (i + 1 >= argc || !gx::setCspriteKey(argv[++i])) return fail(failure, kUsage, "--key needs 16 printable ASCII characters");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail(failure, kUsage, "unknown option '" + arg + "'");
        } else {
            args.files.push_back(arg);
        }
    }
    return true;
}

// Packs the frames of `dir` named by `desc` and writes the sheet to `out`, written beside and
// renamed, so a failed write never leaves half a sheet under OUT.
bool writeSheet(const std::string& dir, const Description& desc, const std::string& out, Failure& failure) {
    Built built;
    double fill = 0;
    if (!buildSheet(dir, desc, built, fill, failure)) return false;
    std::vector<unsigned char> bytes = gx::writeCsprite(built.sheet, built.images, built.alphas);
    // A temporary name beside OUT keeps both in one directory, so the rename can replace OUT in
    // one step without copying.
    std::string temp = out + ".part", error;
    if (!tool::writeWholeFile(temp, bytes.data(), bytes.size(), error) || std::rename(temp.c_str(), out.c_str()) != 0) {
        unlink(temp.c_str());
        // An empty error means that the write went well and the rename failed, which sets no
        // message of its own.
        return fail(failure, kFailed, error.empty() ? out + ": cannot write" : error);
    }
    std::printf("%s: %zu frames on %zu pages, %.1f%% of the page area used, %zu bytes\n", out.c_str(),
                desc.files.size(), built.images.size(), fill * 100, bytes.size());
    return true;
}

bool runBuild(const Args& args, Failure& failure) {
    if (args.files.size() != 2) return fail(failure, kUsage, "build needs DIR and OUT");
    const std::string& dir = args.files[0];
    std::string descPath = args.desc.empty() ? dir + "/sheet.json" : args.desc, error;
    std::vector<unsigned char> text;
    if (!tool::readWholeFile(descPath, text, error)) return fail(failure, kFailed, error);
    Description desc;
    if (!readDescription(std::string(text.begin(), text.end()), desc, failure)) {
        failure.message = descPath + ": " + failure.message;
        return false;
    }
    // The options can only switch a setting on; leaving them out does not undo a true in the
    // description.
    desc.scramble = desc.scramble || args.scramble;
    desc.etc1 = desc.etc1 || args.etc1;
    // Tested after the options are merged, so --etc1 can supply what the description lacks.
    if (desc.combineAlpha && !desc.etc1) return fail(failure, kUsage, descPath + ": combineAlpha needs etc1");
    return writeSheet(dir, desc, args.files[1], failure);
}

}  // namespace

// Goes straight from the text to writeSheet with no options to merge, so scrambling and ETC1
// follow the description alone. error is set only on failure, and the exit code inside failure is
// dropped.
bool buildSheetFromDescription(const std::string& dir, const std::string& descriptionJson, const std::string& out,
                               std::string& error) {
    Failure failure{kOk, ""};
    Description desc;
    bool ok = readDescription(descriptionJson, desc, failure) && writeSheet(dir, desc, out, failure);
    if (!ok) error = failure.message;
    return ok;
}

int runSheetCommand(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsageText, argc < 2 ? stderr : stdout);
        return argc < 2 ? kUsage : kOk;
    }
    Args args;
    Failure failure{kOk, ""};
    std::string verb = argv[1];
    // All arguments are parsed before the verb is looked at, so a bad option is reported ahead of
    // an unknown command.
    bool ok = parseArgs(argc, argv, args, failure);
    if (ok && verb == "build") {
        ok = runBuild(args, failure);
    } else if (ok && (verb == "list" || verb == "extract")) {
        std::vector<unsigned char> bytes;
        gx::CspriteSheet sheet;
        size_t wanted = verb == "list" ? 1 : 2;
        ok = args.files.size() == wanted ? loadSheet(args.files[0], bytes, sheet, failure)
                                         : fail(failure, kUsage, verb + " needs " + (wanted == 1 ? "FILE" : "FILE and OUTDIR"));
        if (ok && verb == "list") printSheet(args.files[0], sheet);
        if (ok && verb == "extract") ok = extractFrames(bytes, sheet, args.files[1], failure);
    } else if (ok) {
        ok = fail(failure, kUsage, "unknown sheet command '" + verb + "'");
    }
    if (ok) return kOk;
    std::fprintf(stderr, "gamecore-tool sheet: %s\n", failure.message.c_str());
    // The usage text also follows errors in the description, since they carry the same code; read
    // and write failures print the message alone.
    if (failure.code == kUsage) std::fputs(kUsageText, stderr);
    return failure.code;
}
