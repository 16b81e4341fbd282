// gamecore-tool mesh import MODEL [--out DIR] [--name NAME]
// gamecore-tool mesh check FILE...
//
// check reads mesh (.mesh) and skeleton (.skeleton) files with the core's own readers and prints
// what they hold, or the reader's reason for refusing them (exit status 1).
//
// Turns a model that the Open Asset Import Library reads (glTF 2.0, OBJ, FBX, ...) into the
// core's model files: NAME.mesh, and NAME.skeleton when the model is skinned. The mesh keeps
// positions, the first vertex colour set and the first texture coordinate set of every triangle
// mesh in the scene (in scene space) and up to four bone weights per vertex.
//
// The core's skeletons are flat: every bone has an absolute pose in model space and no parent.
// So the bind pose of a bone is the inverse of its offset matrix taken to scene space, and each
// animation is sampled: at every key time of any channel and on a 30 Hz grid, every bone's pose is
// composed down the node hierarchy and written as one key of that bone's track.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "mesh/mesh_writer.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "tool_io.h"

using gx::Mat4;
using gx::Quaternion;
using gx::Vec3;

namespace {

// Grid poses per second that addAnimation adds between the channels' own keys. A higher rate
// follows turning limbs more closely and makes each track longer.
constexpr float kSampleRate = 30.f;

// The caller picks the stream: help that was asked for goes to stdout, a wrong command line to
// stderr.
void printMeshUsage(FILE* out) {
    std::fprintf(out,
                 "usage: gamecore-tool mesh import MODEL [--out DIR] [--name NAME]\n"
                 "       gamecore-tool mesh check FILE...\n"
                 "  reads MODEL (glTF 2.0, OBJ, FBX, ...) and writes DIR/NAME.mesh and, for a skinned\n"
                 "  model, DIR/NAME.skeleton with its animations (DIR: the model's folder; NAME: its\n"
                 "  file name without the extension)\n"
                 "  check reads mesh and skeleton files as the core does and prints what they hold\n");
}

// Assimp indexes a matrix as m[row][column] and glm as m[column][row], so the indices swap. A
// translation that Assimp holds in m[0][3], m[1][3] and m[2][3] ends up in out[3], the column that
// decompose reads as the position.
Mat4 toGlm(const aiMatrix4x4& m) {
    Mat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[c][r] = m[r][c];
    }
    return out;
}

// A transform in parts. The defaults make the identity; the quaternion lists w first.
struct Pose {
    Vec3 position{0, 0, 0};
    Quaternion orientation{1, 0, 0, 0};
    Vec3 scale{1, 1, 1};
};

// Undoes compose for a matrix built from a rotation and positive scales. Each scale is the length
// of a basis column: a column (0, 2, 0) gives scale 2 and leaves (0, 1, 0) for the rotation.
Pose decompose(const Mat4& m) {
    Pose pose;
    pose.position = Vec3(m[3]);
    pose.scale = Vec3(glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2])));
    // quat_cast expects a pure rotation, so the scale has to be divided out of the columns first;
    // normalize then removes what rounding leaves.
    glm::mat3 rotation(Vec3(m[0]) / pose.scale.x, Vec3(m[1]) / pose.scale.y, Vec3(m[2]) / pose.scale.z);
    pose.orientation = glm::normalize(glm::quat_cast(rotation));
    return pose;
}

// Builds translation * rotation * scale, so a point is scaled first and moved last. The scale
// multiplies only the first three columns and therefore never reaches the translation.
Mat4 compose(const Vec3& t, const Quaternion& r, const Vec3& s) {
    Mat4 m = glm::mat4_cast(r);
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = gx::Vec4(t, 1.f);
    return m;
}

// A channel's value at a time in ticks: linear between keys, held outside them.
template <typename Key, typename Value, typename Mix>
Value sample(const Key* keys, unsigned count, double ticks, Value fallback, Mix mix) {
    // A channel can lack keys of one kind; the fallback then stands in. Testing this first also
    // keeps keys[0] and keys[count - 1] from reading an empty array.
    if (count == 0) return fallback;
    if (ticks <= keys[0].mTime) return Value(keys[0].mValue);
    // Keys have to be in rising time order, since the first key at or after `ticks` ends the
    // segment. With keys at 10 and 20, a time of 15 stops at key 1 and mixes with f = (15 - 10) /
    // 10 = 0.5.
    for (unsigned i = 1; i < count; ++i) {
        if (ticks <= keys[i].mTime) {
            const double span = keys[i].mTime - keys[i - 1].mTime;
            const float f = span > 0 ? static_cast<float>((ticks - keys[i - 1].mTime) / span) : 0.f;
            return mix(keys[i - 1].mValue, keys[i].mValue, f);
        }
    }
    return Value(keys[count - 1].mValue);
}

// Walks one Assimp scene and fills the core's mesh and skeleton data. A bone's handle is its index
// in bones_, and the same number goes into the vertex assignments, the order of skeleton.bones and
// the tracks, so none of these may be reordered alone. The scene must outlive the object, which
// keeps only a pointer to it.
class Importer {
public:
    explicit Importer(const aiScene* scene) : scene_(scene) {}

    // On false, `error` is set and the outputs may be partly filled, so the caller has to drop
    // them. An unskinned model succeeds with `skeleton` left as it was.
    bool run(gx::MeshFileData& mesh, gx::SkeletonFileData& skeleton, std::string& error) {
        // Bones come first because addMesh finds its handles by name. A name not yet in handles_
        // would be inserted there with handle 0 and tie its weights to the wrong bone.
        collectBones();
        if (!addMeshes(scene_->mRootNode, Mat4(1.f), mesh, error)) return false;
        if (mesh.subMeshes.empty()) {
            error = "the model has no triangle mesh";
            return false;
        }
        if (bones_.empty()) return true;
        if (bones_.size() > 256) {
            error = std::to_string(bones_.size()) + " bones; a skeleton holds at most 256";
            return false;
        }
        // This has to follow addMeshes, which fills in the bind matrices. Pushing in bones_ order
        // keeps a bone's place in the skeleton equal to its handle.
        for (const BoneInfo& bone : bones_) {
            const Pose pose = decompose(bone.bind);
            skeleton.bones.push_back({pose.position, pose.orientation, pose.scale});
        }
        for (unsigned a = 0; a < scene_->mNumAnimations; ++a) addAnimation(scene_->mAnimations[a], a, skeleton);
        return true;
    }

    // Zero means the model is unskinned; importModel then writes no skeleton file and names none
    // in the mesh.
    size_t boneCount() const { return bones_.size(); }

private:
    struct BoneInfo {
        std::string name;
        Mat4 bind{1.f};   // model space
        // Set by the first mesh instance that uses the bone; later instances leave bind alone. A
        // bone found only in meshes that addMesh skips keeps the identity.
        bool bindKnown = false;
    };

    // Numbers the distinct bone names in order of first appearance, so meshes that name the same
    // bone share its handle. With hip and knee in one mesh and knee and foot in the next, the
    // handles are 0, 1 and 2.
    void collectBones() {
        for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
            const aiMesh* mesh = scene_->mMeshes[m];
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const std::string name = mesh->mBones[b]->mName.C_Str();
                if (!handles_.count(name)) {
                    handles_[name] = static_cast<uint16_t>(bones_.size());
                    bones_.push_back({name});
                }
            }
        }
    }

    // Goes down the node tree with the transform gathered so far. A mesh that several nodes refer
    // to is added once for each reference, with that node's transform baked into its positions.
    bool addMeshes(const aiNode* node, const Mat4& parent, gx::MeshFileData& out, std::string& error) {
        // The parent stands on the left because glm transforms column vectors: the node's own
        // transform applies first.
        const Mat4 global = parent * toGlm(node->mTransformation);
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (!addMesh(scene_->mMeshes[node->mMeshes[i]], global, out, error)) return false;
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c) {
            if (!addMeshes(node->mChildren[c], global, out, error)) return false;
        }
        return true;
    }

    bool addMesh(const aiMesh* mesh, const Mat4& global, gx::MeshFileData& out, std::string& error) {
        // Returning true without adding anything passes over point and line meshes; run reports an
        // error only when no sub-mesh was added at all.
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) return true;
        // Indices are stored in 16 bits, so 65535 is the highest vertex number. With one vertex
        // more, the cast below would turn index 65536 into 0.
        if (mesh->mNumVertices > 65536) {
            error = std::string("mesh '") + mesh->mName.C_Str() + "' has more than 65536 vertices";
            return false;
        }
        gx::MeshFileData::SubMesh sub;
        // This field takes the mesh's own name, or "default" when it has none.
        sub.material = mesh->mName.length ? mesh->mName.C_Str() : "default";
        // Each vertex adds one entry to every array in use, so uvs and colours are either empty or
        // as long as positions.
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            sub.positions.push_back(Vec3(global * gx::Vec4(p.x, p.y, p.z, 1.f)));
            if (mesh->HasTextureCoords(0)) sub.uvs.emplace_back(mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y);
            if (mesh->HasVertexColors(0)) {
                const aiColor4D& c = mesh->mColors[0][v];
                // Clamping comes before the cast, which would otherwise wrap: 1.2 gives 255, not
                // 306 - 256 = 50. Rounding sends 0.5 (127.5) to 128.
                auto byte = [](float f) { return static_cast<uint8_t>(std::lround(std::clamp(f, 0.f, 1.f) * 255.f)); };
                sub.colours.push_back(gx::Color4B{byte(c.r), byte(c.g), byte(c.b), byte(c.a)});
            }
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Keeps the index count a multiple of three, which importModel relies on when it
            // counts triangles.
            if (face.mNumIndices != 3) continue;
            for (int k = 0; k < 3; ++k) sub.indices.push_back(static_cast<uint16_t>(face.mIndices[k]));
        }
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            BoneInfo& info = bones_[handles_[bone->mName.C_Str()]];
            if (!info.bindKnown) {
                // The offset matrix takes mesh space to bone space. Its inverse leads back to mesh
                // space, and `global` carries that on to scene space, where the positions already
                // are.
                info.bind = global * glm::inverse(toGlm(bone->mOffsetMatrix));
                info.bindKnown = true;
            }
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& weight = bone->mWeights[w];
                if (weight.mWeight <= 0.f) continue;
                // The vertex number needs no offset, since the sub-mesh keeps the mesh's vertex
                // order.
                sub.assignments.push_back({weight.mVertexId, handles_[bone->mName.C_Str()], weight.mWeight});
            }
        }
        out.subMeshes.push_back(std::move(sub));
        return true;
    }

    // The node's global transform at `ticks` with the animation's channels applied.
    Mat4 globalAt(const aiNode* node, const std::map<std::string, const aiNodeAnim*>& channels, double ticks) const {
        // Recurses from the node up to the root. Nodes without a channel keep their rest
        // transform, so parents that are not bones still move the result.
        Mat4 local = toGlm(node->mTransformation);
        auto found = channels.find(node->mName.C_Str());
        if (found != channels.end()) {
            const aiNodeAnim* ch = found->second;
            // The rest pose supplies the kinds of key that the channel lacks: with rotation keys
            // alone, position and scale come from the node.
            const Pose rest = decompose(local);
            const aiVector3D t = sample(ch->mPositionKeys, ch->mNumPositionKeys, ticks,
                                        aiVector3D(rest.position.x, rest.position.y, rest.position.z),
                                        [](const aiVector3D& a, const aiVector3D& b, float f) { return a + (b - a) * f; });
            const aiQuaternion r = sample(
                ch->mRotationKeys, ch->mNumRotationKeys, ticks,
                aiQuaternion(rest.orientation.w, rest.orientation.x, rest.orientation.y, rest.orientation.z),
                [](const aiQuaternion& a, const aiQuaternion& b, float f) {
                    aiQuaternion out;
                    aiQuaternion::Interpolate(out, a, b, f);
                    return out;
                });
            const aiVector3D s = sample(ch->mScalingKeys, ch->mNumScalingKeys, ticks,
                                        aiVector3D(rest.scale.x, rest.scale.y, rest.scale.z),
                                        [](const aiVector3D& a, const aiVector3D& b, float f) { return a + (b - a) * f; });
            // The sampled transform replaces the node's local one; it is not applied on top of it.
            local = compose(Vec3(t.x, t.y, t.z), glm::normalize(Quaternion(r.w, r.x, r.y, r.z)), Vec3(s.x, s.y, s.z));
        }
        return node->mParent ? globalAt(node->mParent, channels, ticks) * local : local;
    }

    // Gathers the sample times of all channels first and then evaluates each bone at them, so the
    // tracks of one animation share the same key times.
    void addAnimation(const aiAnimation* animation, unsigned index, gx::SkeletonFileData& out) const {
        // A tick rate of 0 means that the file gives none; 25 is then assumed, so 50 ticks last 2
        // s.
        const double tps = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
        std::map<std::string, const aiNodeAnim*> channels;
        // The set sorts the times and drops equal ones, so keys come out in rising order although
        // the channels are read one after another.
        std::set<double> times;   // seconds
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            const aiNodeAnim* ch = animation->mChannels[c];
            channels[ch->mNodeName.C_Str()] = ch;
            for (unsigned k = 0; k < ch->mNumPositionKeys; ++k) times.insert(ch->mPositionKeys[k].mTime / tps);
            for (unsigned k = 0; k < ch->mNumRotationKeys; ++k) times.insert(ch->mRotationKeys[k].mTime / tps);
            for (unsigned k = 0; k < ch->mNumScalingKeys; ++k) times.insert(ch->mScalingKeys[k].mTime / tps);
        }
        const float length = static_cast<float>(animation->mDuration / tps);
        // A bone's path in model space curves when its parents turn, even if each channel is
        // linear, so the channels' keys alone would cut corners. The end is not a grid point: 0.5
        // s gives steps 0 to 14, and a pose at the end needs a key there.
        for (int step = 0; step * (1.f / kSampleRate) < length; ++step) times.insert(step / kSampleRate);
        gx::SkeletonFileData::Animation result;
        result.name = animation->mName.length ? animation->mName.C_Str() : "animation" + std::to_string(index);
        result.length = length;
        // The 16-bit counter can reach this bound because run has already refused more than 256
        // bones.
        for (uint16_t h = 0; h < bones_.size(); ++h) {
            const aiNode* node = scene_->mRootNode->FindNode(bones_[h].name.c_str());
            // A bone that no node is named after gets no track.
            if (!node) continue;
            gx::SkeletonFileData::Track track{h, {}};
            for (double time : times) {
                // Narrowing to float can put `length` just below the last key: 0.7 becomes about
                // 0.69999999. The margin keeps that key, while keys well past the end are dropped.
                if (time > length + 1e-6) continue;
                const Pose pose = decompose(globalAt(node, channels, time * tps));
                track.keys.push_back({static_cast<float>(time), pose.orientation, pose.position, pose.scale});
            }
            result.tracks.push_back(std::move(track));
        }
        out.animations.push_back(std::move(result));
    }

    const aiScene* scene_;
    std::vector<BoneInfo> bones_;
    std::map<std::string, uint16_t> handles_;
};

// Cuts the folder and the last extension: "models/hero.v2.gltf" gives "hero.v2". A name whose only
// dot comes first is kept whole, since cutting it would leave nothing.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A bare file name gives ".", so joining with "/" stays in the current folder and does not point
// at the root.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// argv[0] is MODEL here. Returns 2 for a wrong command line, 1 when reading, converting or writing
// fails, and 0 once the output is written.
int importModel(int argc, char** argv) {
    if (argc < 1) {
        printMeshUsage(stderr);
        return 2;
    }
    const std::string model = argv[0];
    std::string outDir = folderOf(model), name = baseName(model);
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            outDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--name") && i + 1 < argc) {
            name = argv[++i];
        } else {
            std::fprintf(stderr, "mesh import: unknown option '%s'\n", argv[i]);
            printMeshUsage(stderr);
            return 2;
        }
    }
    // The name is joined to outDir and also stored in the mesh as the skeleton's file name, so a
    // folder belongs in --out.
    if (name.empty() || name.find('/') != std::string::npos) {
        std::fprintf(stderr, "mesh import: the name must be a plain file name\n");
        return 2;
    }
    // The importer owns the scene it returns and has to stay alive as long as `reader` uses it.
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    // These steps shape the scene for addMesh: polygons become triangles, points and lines move to
    // meshes of their own, weights are cut to the 4 set above, and shared vertices help to stay
    // within the 65536 limit. FlipUVs turns v into 1 - v.
    const aiScene* scene = importer.ReadFile(model, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                        aiProcess_LimitBoneWeights | aiProcess_FlipUVs |
                                                        aiProcess_SortByPType);
    if (!scene || !scene->mRootNode) {
        std::fprintf(stderr, "mesh import: %s: %s\n", model.c_str(), importer.GetErrorString());
        return 1;
    }
    gx::MeshFileData mesh;
    gx::SkeletonFileData skeleton;
    std::string error;
    Importer reader(scene);
    if (!reader.run(mesh, skeleton, error)) {
        std::fprintf(stderr, "mesh import: %s: %s\n", model.c_str(), error.c_str());
        return 1;
    }
    const bool skinned = reader.boneCount() > 0;
    if (skinned) mesh.skeletonName = name + ".skeleton";
    std::vector<unsigned char> meshBytes, skeletonBytes;
    // Both files are encoded in memory before a folder or file is made, so data that a writer
    // refuses leaves nothing on disk.
    if (!gx::writeMeshFile(mesh, meshBytes, error) ||
        (skinned && !gx::writeSkeletonFile(skeleton, skeletonBytes, error))) {
        std::fprintf(stderr, "mesh import: %s: %s\n", model.c_str(), error.c_str());
        return 1;
    }
    if (!tool::isDirectory(outDir) && !tool::makeDirectories(outDir)) {
        std::fprintf(stderr, "mesh import: cannot make %s\n", outDir.c_str());
        return 1;
    }
    const std::string meshPath = outDir + "/" + name + ".mesh";
    if (!tool::writeWholeFile(meshPath, meshBytes.data(), meshBytes.size(), error) ||
        (skinned && !tool::writeWholeFile(outDir + "/" + name + ".skeleton", skeletonBytes.data(), skeletonBytes.size(), error))) {
        std::fprintf(stderr, "mesh import: %s\n", error.c_str());
        return 1;
    }
    size_t vertices = 0, triangles = 0;
    for (const auto& sub : mesh.subMeshes) {
        vertices += sub.positions.size();
        triangles += sub.indices.size() / 3;
    }
    std::printf("%s: %zu sub-meshes, %zu vertices, %zu triangles", meshPath.c_str(), mesh.subMeshes.size(), vertices,
                triangles);
    if (skinned) std::printf("; %s.skeleton: %zu bones, %zu animations", name.c_str(), skeleton.bones.size(),
                             skeleton.animations.size());
    std::printf("\n");
    return 0;
}

// The length test has to come first: for a text shorter than the tail the subtraction would wrap
// and compare would throw.
bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// One file through the core's reader; the reader's own error line is the reason printed.
bool checkFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!tool::readWholeFile(path, bytes, error)) {
        std::fprintf(stderr, "mesh check: %s\n", error.c_str());
        return false;
    }
    // Capturing has to start before the reader runs, because a captured line is the only sign of
    // failure used below, for both kinds of file.
    gx::LogCapture log(true);
    // The name alone decides the reader; a path without this ending is read as a mesh.
    if (endsWith(path, ".skeleton")) {
        gx::ModelSkeleton skeleton(path.c_str(), nullptr);
        skeleton.SetAsEmbeded(bytes.data(), static_cast<unsigned>(bytes.size()));
        skeleton.Present();
        if (!log.lines().empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), log.lines().front().c_str());
            return false;
        }
        std::printf("%s: %u bones, %u animations\n", path.c_str(), skeleton.getNumBones(), skeleton.getNumAnimations());
        for (unsigned short i = 0; i < skeleton.getNumAnimations(); ++i) {
            const gx::KAnimation* animation = skeleton.getAnimation(i);
            std::printf("  %s: %.3f s, %zu tracks\n", animation->getName().c_str(), animation->getLength(),
                        animation->getNumNodeTracks());
        }
        return true;
    }
    gx::ModelMesh mesh(path.c_str(), nullptr);
    mesh.SetAsEmbeded(bytes.data(), static_cast<unsigned>(bytes.size()));
    mesh.Present();
    if (!log.lines().empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), log.lines().front().c_str());
        return false;
    }
    std::printf("%s: %u vertices of %u bytes, %u indices, %zu weighted vertices, highest bone %d, skeleton %s\n",
                path.c_str(), mesh.GetVertexCount(), mesh.GetVertexSize(), mesh.GetIndexCount(),
                mesh.GetBoneWeights().size(), mesh.GetMaxBoneIndex(), mesh.HasSkeleton() ? mesh.GetSkeletonName() : "none");
    return true;
}

int checkFiles(int argc, char** argv) {
    if (argc < 1) {
        printMeshUsage(stderr);
        return 2;
    }
    bool ok = true;
    // checkFile stands to the left of && so that one bad file does not keep the later ones from
    // being checked.
    for (int i = 0; i < argc; ++i) ok = checkFile(argv[i]) && ok;
    return ok ? 0 : 1;
}

}  // namespace

int runMeshCommand(int argc, char** argv) {
    // The handlers get their arguments without the command and subcommand words, so their argv[0]
    // is the first operand.
    if (argc >= 2 && !std::strcmp(argv[1], "import")) return importModel(argc - 2, argv + 2);
    if (argc >= 2 && !std::strcmp(argv[1], "check")) return checkFiles(argc - 2, argv + 2);
    printMeshUsage(argc >= 2 && !std::strcmp(argv[1], "help") ? stdout : stderr);
    return argc >= 2 && !std::strcmp(argv[1], "help") ? 0 : 2;
}
