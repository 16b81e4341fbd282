// Writers of the two model file formats, for the content tool: a mesh file in the layout the mesh
// reader takes ("[MeshSerializer_v1.41]", one interleaved stream per sub-mesh: position, then the
// vertex colour and the texture coordinates when any sub-mesh has them) and a skeleton file
// ("[Serializer_v1.10]").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/types.h"

namespace gx {

struct MeshFileData {
    struct Assignment {
        uint32_t vertex;
        uint16_t bone;
        float weight;
    };
    struct SubMesh {
        std::string material;
        std::vector<Vec3> positions;
        std::vector<Vec2> uvs;          // empty, or one per position
        std::vector<Color4B> colours;   // empty, or one per position
        std::vector<uint16_t> indices;  // triangle list
        std::vector<Assignment> assignments;
    };
    std::vector<SubMesh> subMeshes;
    std::string skeletonName;   // file name beside the mesh; empty for none
};

struct SkeletonFileData {
    struct Bone {
        Vec3 position{0, 0, 0};
        Quaternion orientation{1, 0, 0, 0};
        Vec3 scale{1, 1, 1};
    };
    struct Key {
        float time;
        Quaternion rotation;
        Vec3 translation;
        Vec3 scale;
    };
    struct Track {
        uint16_t bone;
        std::vector<Key> keys;
    };
    struct Animation {
        std::string name;
        float length;
        std::vector<Track> tracks;
    };
    std::vector<Bone> bones;   // handle = index
    std::vector<Animation> animations;
};

// False with a reason when the data does not fit the format (more than 65536 vertices in all,
// more than 256 bones, counts that disagree).
bool writeMeshFile(const MeshFileData& mesh, std::vector<unsigned char>& out, std::string& error);
bool writeSkeletonFile(const SkeletonFileData& skeleton, std::vector<unsigned char>& out, std::string& error);

}  // namespace gx
