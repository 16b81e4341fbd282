// One drawable instance of a 3D model: a mesh, the mesh's skeleton when it has one, and a texture.
// It keeps the playback state of the skeleton's animations, skins the mesh on the processor every
// frame (PreDraw) and draws through the renderer's vertex-buffer path (Draw), which runs on the
// render thread; the skinned vertices are copied into the command stream, so the entity may skin
// again at once. Everything loads asynchronously through the resource managers; until the mesh
// (and its skeleton) are presented PreDraw answers false. Main thread only.
//
// Anyone that draws nodes can draw an entity: call PreDraw(dt) and, when it answers true,
// Draw(transform) from the node's draw.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/types.h"
#include "engine/render/render_types.h"
#include "resource/res_obj.h"

namespace gx {

class AnimationStateSet;
class GLProgramState;
class ModelMesh;
class ModelSkeleton;
class ResObjManager;
class SkeletonInstance;
class Texture2D;
class VertexBuffer;

enum MaterialType : int { MT_ALPHA = 0, MT_ADDITIVE = 1 };

class Ent3D : public ResourceProtocol {
public:
    // The first texture of a presented sprite sheet. The sprite-sheet resources install it; until
    // then SetMaterialTexture has nothing to take a texture from.
    using SheetTextureGetter = Texture2D* (*)(ResObj* sheet);
    static void setSheetTextureGetter(SheetTextureGetter getter);

    Ent3D();
    ~Ent3D() override;
    Ent3D(const Ent3D&) = delete;
    Ent3D& operator=(const Ent3D&) = delete;

    virtual void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }
    virtual const BlendFunc& getBlendFunc() const { return blend_; }
    virtual Texture2D* getTexture() const { return texture_; }
    virtual void setTexture(Texture2D* texture);   // retained
    virtual void SetBlendColor(const Color4F& colour) { blendColor_ = colour; }
    void setResource(ResObj* resource, void* userData) override;

    void SetMesh(const char* path);
    ModelMesh* GetMesh() const;
    ModelSkeleton* GetSkeleton() const;
    void SetMaterialTexture(const char* path);
    void SetMaterialType(MaterialType type);
    void SetTextureOffsetUV(float u, float v) { uvOffset_ = Vec2(u, v); }
    void SetWrapS(int mode);
    void SetWrapT(int mode);
    // Enables or disables an animation by name; enabling before the skeleton has loaded takes
    // effect when it arrives.
    bool SetAnimationEnable(const std::string& name, bool enable, bool loop);
    // Advances the requested animations by dt and skins; false when there is nothing to draw yet.
    bool PreDraw(float dt);
    void Draw(const Mat4& transform);
    void ResetData();   // requested animations back to time 0
    void setupVBO();

    AnimationStateSet* getAnimationStates() const { return states_.get(); }
    const Mat4* getBoneMatrices() const { return boneMatrices_.data(); }
    uint16_t getBoneCount() const { return static_cast<uint16_t>(boneMatrices_.size()); }
    const unsigned char* getSkinnedVertices() const;   // null without a skeleton instance
    bool isReady() const { return programState_ != nullptr; }

private:
    void releaseMesh();
    void releaseSkeleton();
    void releaseSheet();
    static void letGo(ResObj*& object, ResObjManager*& manager, unsigned int& request, ResObjManager* current);
    void onMeshSettled();
    void onSkeletonSettled();
    void createBuffers();
    void releaseBuffers();
    void setupShader();
    void uploadBuffers();

    unsigned int meshRequest_ = 0;
    unsigned int skeletonRequest_ = 0;
    unsigned int textureRequest_ = 0;
    // Drawn until another one arrives, even when the sheet it came from has gone meanwhile.
    Texture2D* texture_ = nullptr;   // retained
    Color4F blendColor_{1, 1, 1, 1};
    Vec2 uvOffset_{0, 0};
    BlendFunc blend_{0, 0};
    // Each object with the manager that made it: the director's purge destroys a manager with
    // every object it holds, so an entity that outlives it (one the script state still held)
    // lets go of an object only while its manager is still the one in place.
    ResObj* mesh_ = nullptr;       // a ModelMesh, retained
    ResObj* skeleton_ = nullptr;   // a ModelSkeleton, retained
    ResObj* sheet_ = nullptr;      // a sprite sheet, retained
    ResObjManager* meshes_ = nullptr;
    ResObjManager* skeletons_ = nullptr;
    ResObjManager* sheets_ = nullptr;
    std::vector<Mat4> boneMatrices_;
    GLProgramState* programState_ = nullptr;   // retained
    VertexBuffer* vertexBuffer_ = nullptr;     // retained
    VertexBuffer* indexBuffer_ = nullptr;      // retained
    bool wrapDirty_ = true;
    int wrapS_ = GL_REPEAT;
    int wrapT_ = GL_REPEAT;
    std::unique_ptr<SkeletonInstance> instance_;
    std::unique_ptr<AnimationStateSet> states_;
    std::map<std::string, bool> requested_;   // animation name -> loop
    bool skeletonMismatch_ = false;   // the mesh names bones its skeleton lacks
};

}  // namespace gx
