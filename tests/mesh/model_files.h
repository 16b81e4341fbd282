// Shared by the model tests: a chunk writer for hand-made mesh and skeleton files (written here,
// apart from any writer of the library, so the two cannot share a mistake), the skinned arm's
// skeleton, the OGRE command-line tools as the peer that makes real mesh files, and loading a
// resource object straight from bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "../support/temp_dir.h"
#include "resource/res_obj.h"

namespace modeltest {

// Little-endian values and chunks; begin() returns a mark that end() turns into the length.
class Chunks {
public:
    template <typename T>
    Chunks& put(T value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    Chunks& u8(uint8_t v) { return put(v); }
    Chunks& u16(uint16_t v) { return put(v); }
    Chunks& u32(uint32_t v) { return put(v); }
    Chunks& f32(float v) { return put(v); }
    Chunks& floats(std::initializer_list<float> values) {
        for (float v : values) put(v);
        return *this;
    }
    Chunks& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back('\n');
        return *this;
    }
    Chunks& raw(const std::vector<unsigned char>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    size_t begin(uint16_t id) {
        put(id);
        const size_t mark = bytes.size();
        put(uint32_t{0});
        return mark;
    }
    Chunks& end(size_t mark) {
        const uint32_t length = static_cast<uint32_t>(bytes.size() - mark + 2);
        std::memcpy(&bytes[mark], &length, 4);
        return *this;
    }
    std::string str() const { return std::string(bytes.begin(), bytes.end()); }

    std::vector<unsigned char> bytes;
};

// A sub-mesh of a hand-made mesh file: indices, vertex count, one vertex buffer per stream, bone
// assignments (vertex, bone, weight).
struct Stream {
    uint16_t bind;
    uint16_t vertexSize;
    std::vector<float> data;   // vertexCount x vertexSize bytes
};
struct Assignment {
    uint32_t vertex;
    uint16_t bone;
    float weight;
};
struct Element {
    uint16_t source, type, semantic, offset, index;
};
struct SubMesh {
    std::vector<uint16_t> indices;
    uint32_t vertexCount = 0;
    std::vector<Element> declaration;
    std::vector<Stream> streams;
    std::vector<Assignment> assignments;
};

inline void writeSubMesh(Chunks& c, const SubMesh& s) {
    const size_t sub = c.begin(0x4000);
    c.text("material").u8(0).u32(static_cast<uint32_t>(s.indices.size())).u8(0);
    for (uint16_t i : s.indices) c.u16(i);
    const size_t geometry = c.begin(0x5000);
    c.u32(s.vertexCount);
    if (!s.declaration.empty()) {
        const size_t decl = c.begin(0x5100);
        for (const Element& e : s.declaration) {
            const size_t el = c.begin(0x5110);
            c.u16(e.source).u16(e.type).u16(e.semantic).u16(e.offset).u16(e.index);
            c.end(el);
        }
        c.end(decl);
    }
    for (const Stream& st : s.streams) {
        const size_t vb = c.begin(0x5200);
        c.u16(st.bind).u16(st.vertexSize);
        const size_t data = c.begin(0x5210);
        for (float f : st.data) c.f32(f);
        c.end(data);
        c.end(vb);
    }
    c.end(geometry);
    const size_t op = c.begin(0x4010);
    c.u16(4);   // triangle list
    c.end(op);
    for (const Assignment& a : s.assignments) {
        const size_t ba = c.begin(0x4100);
        c.u32(a.vertex).u16(a.bone).f32(a.weight);
        c.end(ba);
    }
    c.end(sub);
}

inline std::vector<unsigned char> meshFile(const std::vector<SubMesh>& subs, const std::string& skeleton = "",
                                           const std::string& version = "[MeshSerializer_v1.41]") {
    Chunks c;
    c.u16(0x1000).text(version);
    const size_t mesh = c.begin(0x3000);
    c.u8(skeleton.empty() ? 0 : 1);
    for (const SubMesh& s : subs) writeSubMesh(c, s);
    if (!skeleton.empty()) {
        const size_t link = c.begin(0x6000);
        c.text(skeleton);
        c.end(link);
    }
    const size_t bounds = c.begin(0x9000);
    c.floats({0, 0, 0, 1, 1, 1, 1});
    c.end(bounds);
    c.end(mesh);
    return c.bytes;
}

// Key frames of a hand-made skeleton: time, rotation (x y z w), translation, scale.
struct Key {
    float time;
    float rotation[4];
    float translation[3];
    float scale[3];
};
struct Track {
    uint16_t bone;
    std::vector<Key> keys;
};
struct Bone {
    uint16_t handle;
    float position[3];
    float orientation[4];   // x y z w
    float scale[3];
};
struct Animation {
    std::string name;
    float length;
    std::vector<Track> tracks;
};

inline std::vector<unsigned char> skeletonFile(const std::vector<Bone>& bones, const std::vector<Animation>& animations) {
    Chunks c;
    c.u16(0x1000).text("[Serializer_v1.10]");
    for (const Bone& b : bones) {
        const size_t chunk = c.begin(0x2000);
        c.u16(b.handle);
        for (float f : b.position) c.f32(f);
        for (float f : b.orientation) c.f32(f);
        for (float f : b.scale) c.f32(f);
        c.end(chunk);
    }
    for (const Animation& a : animations) {
        const size_t chunk = c.begin(0x4000);
        c.text(a.name).f32(a.length);
        for (const Track& t : a.tracks) {
            const size_t track = c.begin(0x4100);
            c.u16(t.bone);
            for (const Key& k : t.keys) {
                const size_t key = c.begin(0x4110);
                c.f32(k.time);
                for (float f : k.rotation) c.f32(f);
                for (float f : k.translation) c.f32(f);
                for (float f : k.scale) c.f32(f);
                c.end(key);
            }
            c.end(track);
        }
        c.end(chunk);
    }
    return c.bytes;
}

// The arm's skeleton: bone 0 at the shoulder (0 0 0), bone 1 at the elbow (0 40 0). "action"
// (2 s, looping) keeps the shoulder still and bends the elbow by 90 degrees about z at 1 s, back
// to straight at 2 s.
inline std::vector<unsigned char> armSkeleton() {
    const float s = 0.70710678f;
    return skeletonFile({{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}, {1, {0, 40, 0}, {0, 0, 0, 1}, {1, 1, 1}}},
                        {{"action",
                          2.f,
                          {{0, {{0, {0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}}, {1, {0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}}}},
                           {1, {{0, {0, 0, 0, 1}, {0, 40, 0}, {1, 1, 1}}, {1, {0, 0, s, s}, {0, 40, 0}, {1, 1, 1}}}}}}});
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixture(const std::string& name) { return std::string(GAMECORE_TEST_DATA) + "/fixtures/" + name; }

// The OGRE tools turn fixtures/<name>.mesh.xml into <dir>/<name>.mesh in the version asked for
// ("1.7" writes "[MeshSerializer_v1.41]"). Returns the file's bytes, empty when a tool failed.
inline std::string ogreMesh(const ScopedTempDir& dir, const std::string& name, const std::string& version = "1.7") {
    const std::string latest = dir.file(name + ".latest.mesh");
    const std::string out = dir.file(name + ".mesh");
    const std::string log = dir.file(name + ".log");
    const std::string convert = "cd " + dir.dir() + " && OgreXMLConverter -q " + fixture(name + ".mesh.xml") + " " +
                                latest + " > " + log + " 2>&1";
    const std::string upgrade = "cd " + dir.dir() + " && OgreMeshUpgrader -V " + version + " " + latest + " " + out +
                                " >> " + log + " 2>&1";
    if (std::system(convert.c_str()) != 0 || std::system(upgrade.c_str()) != 0) {
        ADD_FAILURE() << "the OGRE tools failed: " << readFile(log);
        return "";
    }
    return readFile(out);
}

// Presents a resource object from bytes in hand, as the manager does after a load.
inline void presentBytes(gx::ResObj& object, const std::string& bytes) {
    object.SetAsEmbeded(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    object.Present();
}
inline void presentBytes(gx::ResObj& object, const std::vector<unsigned char>& bytes) {
    presentBytes(object, std::string(bytes.begin(), bytes.end()));
}

inline std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// The same arm as fixtures/arm.mesh.xml and armSkeleton(), as a glTF 2.0 file written by hand:
// one primitive of nine vertices, a skin of two joints (the elbow a child of the shoulder, 40 up)
// and the animation "action" turning the elbow 90 degrees about z at 1 s and back at 2 s.
inline std::string armGltf() {
    Chunks b;
    const float positions[9][3] = {{-10, 0, 0}, {10, 0, 0},  {-10, 40, 0}, {10, 40, 0}, {-10, 80, 0},
                                   {10, 80, 0}, {-16, 80, 0}, {16, 80, 0},  {0, 104, 0}};
    const float uvs[9][2] = {{0, 1}, {1, 1}, {0, 0.5f}, {1, 0.5f}, {0, 0}, {1, 0}, {0, 0}, {1, 0}, {0.5f, 0}};
    const float weights[9][2] = {{1, 0}, {1, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
    for (auto& p : positions) b.floats({p[0], p[1], p[2]});                       // at 0, 108 bytes
    for (auto& uv : uvs) b.floats({uv[0], uv[1]});                                // at 108, 72
    for (auto& w : weights) b.floats({w[0], w[1], 0, 0});                         // at 180, 144
    for (int v = 0; v < 9; ++v) b.u8(0).u8(1).u8(0).u8(0);                       // at 324, 36
    b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});                   // at 360, 128
    b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -40, 0, 1});
    b.floats({0, 1, 2});                                                          // at 488, 12
    b.floats({0, 0, 0, 1, 0, 0, 0.70710678f, 0.70710678f, 0, 0, 0, 1});           // at 500, 48
    for (uint16_t i : {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 6, 7, 8}) b.u16(i);  // at 548, 30
    const std::string views = R"([{"buffer":0,"byteOffset":0,"byteLength":108},{"buffer":0,"byteOffset":108,"byteLength":72},
 {"buffer":0,"byteOffset":180,"byteLength":144},{"buffer":0,"byteOffset":324,"byteLength":36},
 {"buffer":0,"byteOffset":360,"byteLength":128},{"buffer":0,"byteOffset":488,"byteLength":12},
 {"buffer":0,"byteOffset":500,"byteLength":48},{"buffer":0,"byteOffset":548,"byteLength":30}])";
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,2]}],
"nodes":[{"name":"shoulder","children":[1]},{"name":"elbow","translation":[0,40,0]},{"name":"arm","mesh":0,"skin":0}],
"meshes":[{"name":"arm","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1,"WEIGHTS_0":2,"JOINTS_0":3},"indices":7}]}],
"skins":[{"joints":[0,1],"inverseBindMatrices":4}],
"animations":[{"name":"action","channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}}],
 "samplers":[{"input":5,"output":6,"interpolation":"LINEAR"}]}],
"buffers":[{"byteLength":)" +
           std::to_string(b.bytes.size()) + R"(,"uri":"data:application/octet-stream;base64,)" + base64(b.bytes) +
           R"("}],
"bufferViews":)" + views + R"(,
"accessors":[{"bufferView":0,"componentType":5126,"count":9,"type":"VEC3","min":[-16,0,0],"max":[16,104,0]},
 {"bufferView":1,"componentType":5126,"count":9,"type":"VEC2"},
 {"bufferView":2,"componentType":5126,"count":9,"type":"VEC4"},
 {"bufferView":3,"componentType":5121,"count":9,"type":"VEC4"},
 {"bufferView":4,"componentType":5126,"count":2,"type":"MAT4"},
 {"bufferView":5,"componentType":5126,"count":3,"type":"SCALAR","min":[0],"max":[2]},
 {"bufferView":6,"componentType":5126,"count":3,"type":"VEC4"},
 {"bufferView":7,"componentType":5123,"count":15,"type":"SCALAR"}]}
)";
}

#ifdef GAMECORE_TOOL
struct ToolRun {
    int code = -1;
    std::string output;   // standard output and error
};

// Runs gamecore-tool with the arguments, keeping what it printed.
inline ToolRun runTool(const std::string& args) {
    ToolRun run;
    const std::string command = std::string(GAMECORE_TOOL) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) run.output.append(chunk, n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
#endif

}  // namespace modeltest
