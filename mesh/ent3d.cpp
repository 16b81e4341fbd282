/*
 * Loads a mesh, its skeleton and its texture through resource managers and draws the result.
 * setResource receives the finished loads: a mesh without a skeleton gets buffers and shader at
 * once, while any other first starts the skeleton load and gets them when that settles. From then
 * on PreDraw advances the requested animations and skins the vertices on the CPU, and Draw uploads
 * them and hands a command to the renderer, so PreDraw has to come first. The requested animations
 * are kept apart from the skeleton, which lets them be chosen before it is loaded.
 */
#include "mesh/ent3d.h"

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "engine/render/vertex_buffer.h"
#include "mesh/animation_state.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "mesh/skeleton_instance.h"
#include "resource/resource_install.h"

namespace gx {
namespace {

// These names are the keys under which the two programs are shared in the program cache.
constexpr const char* kModelProgram = "ModelMeshTexture";
constexpr const char* kModelColourProgram = "ModelMeshTextureColor";

const char* const kModelVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
uniform vec2 uv_offset;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_texCoord = a_texCoord + uv_offset;
}
)";

const char* const kModelFrag = R"(
precision mediump float;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 blend_color;
void main() {
    gl_FragColor = texture2D(u_texture, v_texCoord) * blend_color;
}
)";

const char* const kModelColourVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
uniform vec2 uv_offset;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord + uv_offset;
}
)";

const char* const kModelColourFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 blend_color;
void main() {
    gl_FragColor = v_color * texture2D(u_texture, v_texCoord) * blend_color;
}
)";

// Shared by all entities; while it is null, a loaded sheet sets no texture.
Ent3D::SheetTextureGetter g_sheetTexture = nullptr;

GLProgram* modelProgram(bool colour) {
    GLProgramCache* cache = GLProgramCache::getInstance();
    const char* name = colour ? kModelColourProgram : kModelProgram;
    // The program is built on first use and then found by name, so entities of the same kind get
    // the same pointer, which setupShader relies on.
    GLProgram* program = cache->getGLProgram(name);
    if (!program) {
        program = colour ? GLProgram::createWithByteArrays(kModelColourVert, kModelColourFrag)
                         : GLProgram::createWithByteArrays(kModelVert, kModelFrag);
        cache->addGLProgram(program, name);
    }
    return program;
}

// Where a declared element goes in the model programs; false for elements they do not read.
bool meshAttribute(const VertexElement& e, uint16_t stride, render::MeshAttribute& out) {
    struct Binding {
        uint32_t semantic;
        uint32_t location;
    };
    static const Binding kBindings[] = {{VES_POSITION, kAttribPosition},
                                        {VES_NORMAL, kAttribNormal},
                                        {VES_DIFFUSE, kAttribColor},
                                        {VES_TEXTURE_COORDINATES, kAttribTexCoord}};
    const Binding* binding = nullptr;
    for (const Binding& b : kBindings) {
        // Only the first element of a kind is used, so a second set of texture coordinates is
        // turned down.
        if (b.semantic == e.semantic && e.index == 0) binding = &b;
    }
    if (!binding) return false;
    out.location = binding->location;
    out.stride = stride;
    out.offset = e.offset;
    out.normalized = 0;
    switch (e.type) {
        case VET_FLOAT1: case VET_FLOAT2: case VET_FLOAT3: case VET_FLOAT4:
            // The component count comes from the distance between enumerators, VET_FLOAT3 giving
            // 3, so the four float types must stay consecutive, as must the short types below.
            out.size = static_cast<int32_t>(e.type - VET_FLOAT1 + 1);
            out.type = GL_FLOAT;
            return true;
        case VET_SHORT1: case VET_SHORT2: case VET_SHORT3: case VET_SHORT4:
            out.size = static_cast<int32_t>(e.type - VET_SHORT1 + 1);
            out.type = GL_SHORT;
            return true;
        // These bytes reach the shader as 0 to 255, while the colour types below are normalised to
        // 0 to 1.
        case VET_UBYTE4:
            out.size = 4;
            out.type = GL_UNSIGNED_BYTE;
            return true;
        case VET_COLOUR: case VET_COLOUR_ARGB: case VET_COLOUR_ABGR:
            out.size = 4;
            out.type = GL_UNSIGNED_BYTE;
            out.normalized = 1;
            return true;
        // The output is partly filled by now, so callers must ignore it when the result is false.
        default: return false;
    }
}

}  // namespace

void Ent3D::setSheetTextureGetter(SheetTextureGetter getter) { g_sheetTexture = getter; }

Ent3D::Ent3D() = default;

Ent3D::~Ent3D() {
    // The three calls also cancel loads still tied to a live manager; releaseMesh takes the
    // skeleton with it.
    releaseBuffers();
    releaseSheet();
    releaseMesh();
    if (texture_) texture_->release();
    if (programState_) programState_->release();
}

void Ent3D::setTexture(Texture2D* texture) {
    assignRetained(texture_, texture);
    // Wrap modes belong to the texture object, so a new texture needs them set again at the next
    // Draw.
    wrapDirty_ = true;
}

ModelMesh* Ent3D::GetMesh() const { return static_cast<ModelMesh*>(mesh_); }
ModelSkeleton* Ent3D::GetSkeleton() const { return static_cast<ModelSkeleton*>(skeleton_); }

// Null for a mesh without a skeleton and until the skeleton has settled.
const unsigned char* Ent3D::getSkinnedVertices() const { return instance_ ? instance_->getBuffer() : nullptr; }

// Cancels the request and drops the reference while `manager` is still the one in place; after
// it has gone the object went with it, and only the pointers are cleared.
void Ent3D::letGo(ResObj*& object, ResObjManager*& manager, unsigned int& request, ResObjManager* current) {
    // The stored manager may be gone, so its pointer is compared with the current one before it is
    // used.
    if (object && manager && manager == current) {
        manager->CancelAsyncLoad(object, request);
        object->release();
    }
    object = nullptr;
    manager = nullptr;
    request = 0;
}

void Ent3D::releaseMesh() {
    // The skeleton instance was built from this mesh as well, so it has to go before the mesh
    // does.
    releaseSkeleton();
    letGo(mesh_, meshes_, meshRequest_, ModelMeshManager::getInstanceIfExists());
}

void Ent3D::releaseSkeleton() {
    // The instance refers to the skeleton and is dropped before the reference to it. The requested
    // animations stay and are applied to the next skeleton.
    instance_.reset();
    states_.reset();
    boneMatrices_.clear();
    skeletonMismatch_ = false;
    letGo(skeleton_, skeletons_, skeletonRequest_, Skeleton3DManager::getInstanceIfExists());
}

void Ent3D::releaseSheet() {
    letGo(sheet_, sheets_, textureRequest_, getStandardResManager(StandardResManager::SpriteSheets));
}

void Ent3D::SetMesh(const char* path) {
    releaseMesh();
    releaseBuffers();
    // The manager stores the object in mesh_ before it may tell us about it, so setResource
    // recognises it even when it is told at once.
    meshes_ = ModelMeshManager::getInstance();
    meshRequest_ = meshes_->AsyncLoad(path, this, &mesh_, 2);
    // This reference is the one letGo gives back.
    if (mesh_) mesh_->retain();
}

void Ent3D::SetMaterialTexture(const char* path) {
    // Only the sheet is dropped; the current texture is still drawn until the new sheet delivers
    // another.
    releaseSheet();
    ResObjManager* sheets = getStandardResManager(StandardResManager::SpriteSheets);
    if (!sheets) {
        GXLOGE("Ent3D: no sprite-sheet manager to load the texture %s", path);
        return;
    }
    sheets_ = sheets;
    textureRequest_ = sheets->AsyncLoad(path, this, &sheet_, 2);
    if (sheet_) sheet_->retain();
}

void Ent3D::SetMaterialType(MaterialType type) {
    // With source 0.4, alpha 0.25 and background 0.8, additive gives 0.1 + 0.8 = 0.9 and the
    // normal mode 0.1 + 0.6 = 0.7.
    blend_ = type == MT_ADDITIVE ? BlendFunc{GL_SRC_ALPHA, GL_ONE} : BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

void Ent3D::SetWrapS(int mode) {
    // The mode is a GL wrap constant. It is only stored here and reaches the texture in Draw, so
    // it can be set before a texture exists.
    wrapS_ = mode;
    wrapDirty_ = true;
}

void Ent3D::SetWrapT(int mode) {
    wrapT_ = mode;
    wrapDirty_ = true;
}

void Ent3D::setResource(ResObj* resource, void*) {
    // The pointer tells which load has finished; an object that is none of the three current ones
    // is ignored.
    if (resource == mesh_) {
        meshRequest_ = 0;
        onMeshSettled();
    } else if (resource == skeleton_) {
        skeletonRequest_ = 0;
        onSkeletonSettled();
    } else if (resource == sheet_) {
        textureRequest_ = 0;
        // A sheet that failed to load leaves the previous texture in place.
        if (sheet_->IsOk() && g_sheetTexture) setTexture(g_sheetTexture(sheet_));
    }
}

void Ent3D::onMeshSettled() {
    ModelMesh* mesh = GetMesh();
    // After a failed load nothing is built, and PreDraw keeps returning false.
    if (!mesh->IsOk()) return;
    if (!mesh->HasSkeleton()) {
        createBuffers();
        setupShader();
        return;
    }
    // Gives back any skeleton from an earlier call, whose reference would be lost when the member
    // is overwritten.
    releaseSkeleton();
    skeletons_ = Skeleton3DManager::getInstance();
    skeletonRequest_ = skeletons_->AsyncLoad(mesh->GetSkeletonName(), this, &skeleton_, 2);
    if (skeleton_) skeleton_->retain();
}

void Ent3D::onSkeletonSettled() {
    ModelSkeleton* skeleton = GetSkeleton();
    if (!skeleton->IsOk()) return;
    const int maxBone = GetMesh()->GetMaxBoneIndex();
    // Bone indices start at 0, so a skeleton of 20 bones serves indices up to 19 and an index of
    // 20 is refused. The cast keeps the comparison signed.
    if (maxBone >= static_cast<int>(skeleton->getNumBones())) {
        GXLOGE("Ent3D: mesh %s uses bone %d but its skeleton %s has %u bones; not drawn", GetMesh()->GetResName(),
               maxBone, skeleton->GetResName(), static_cast<unsigned>(skeleton->getNumBones()));
        skeletonMismatch_ = true;
        // Leaving without an instance is what makes PreDraw return false for this mesh.
        return;
    }
    states_ = std::make_unique<AnimationStateSet>();
    // The states have to be filled in before the loop below can find the requested names.
    skeleton->_initAnimationState(states_.get());
    instance_ = std::make_unique<SkeletonInstance>(skeleton, GetMesh());
    boneMatrices_.assign(instance_->getNumBones(), Mat4(1.f));
    // Applies what was asked for before the skeleton arrived. Names it lacks are skipped but stay
    // requested. The enabling order here follows the container, not the order of the calls.
    for (const auto& [name, loop] : requested_) {
        if (!states_->hasAnimationState(name)) continue;
        AnimationState* state = states_->getAnimationState(name);
        state->setEnabled(true);
        state->setLoop(loop);
    }
    // The instance must exist by now, because createBuffers chooses the buffer usage by it.
    createBuffers();
    setupShader();
}

void Ent3D::createBuffers() {
    ModelMesh* mesh = GetMesh();
    // Existing buffers are kept, and an empty mesh gets none, which makes Draw skip it.
    if (vertexBuffer_ || !mesh->GetVertexBufferSize() || !mesh->GetIndexBufferSize()) return;
    const GLenum usage = instance_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    vertexBuffer_ = VertexBuffer::create(VertexBuffer::Kind::Vertices, usage);
    vertexBuffer_->retain();
    indexBuffer_ = VertexBuffer::create(VertexBuffer::Kind::Indices, GL_STATIC_DRAW);
    indexBuffer_->retain();
    uploadBuffers();
}

void Ent3D::uploadBuffers() {
    ModelMesh* mesh = GetMesh();
    // Skinned vertices change with the pose, so Draw uploads them instead.
    if (!instance_) vertexBuffer_->setData(mesh->GetVertexBuffer(), mesh->GetVertexBufferSize());
    indexBuffer_->setData(mesh->GetIndexBuffer(), mesh->GetIndexBufferSize());
}

void Ent3D::releaseBuffers() {
    if (vertexBuffer_) vertexBuffer_->release();
    if (indexBuffer_) indexBuffer_->release();
    // Cleared pointers let createBuffers run again and keep Draw from using released buffers.
    vertexBuffer_ = indexBuffer_ = nullptr;
}

void Ent3D::setupVBO() {
    if (!mesh_ || !GetMesh()->IsOk()) return;
    // Without this release createBuffers would find the old buffers and do nothing.
    releaseBuffers();
    createBuffers();
}

void Ent3D::setupShader() {
    GLProgram* program = modelProgram(GetMesh()->HasDiffuse());
    // With the program unchanged, the state object and the uniforms set on it are kept.
    if (programState_ && programState_->getGLProgram() == program) return;
    if (programState_) programState_->release();
    programState_ = GLProgramState::create(program);
    programState_->retain();
}

bool Ent3D::SetAnimationEnable(const std::string& name, bool enable, bool loop) {
    if (enable) {
        if (states_ && states_->hasAnimationState(name)) {
            AnimationState* state = states_->getAnimationState(name);
            state->setEnabled(true);
            state->setLoop(loop);
        } else if (states_) {
            states_->getAnimationState(name);   // reports the missing name
        }
        // Recorded even for a name the current skeleton lacks, so the result is true and a later
        // skeleton can still supply it.
        requested_[name] = loop;
        return true;
    }
    auto found = requested_.find(name);
    // An animation that was not requested is left alone, even if its state was enabled by other
    // means.
    if (found == requested_.end()) return false;
    if (states_ && states_->hasAnimationState(name)) {
        AnimationState* state = states_->getAnimationState(name);
        state->setEnabled(false);
        state->setLoop(loop);
    }
    requested_.erase(found);
    return true;
}

bool Ent3D::PreDraw(float dt) {
    ModelMesh* mesh = GetMesh();
    if (!mesh || !mesh->IsOk()) return false;
    if (!mesh->HasSkeleton()) return true;
    // Covers a skeleton still loading, one that failed and one with too few bones.
    if (skeletonRequest_ || !skeleton_ || !skeleton_->IsOk() || !instance_) return false;
    // Time advances only for requested animations; the map lookup is guarded because
    // getAnimationState logs missing names.
    for (const auto& entry : requested_) {
        if (states_->hasAnimationState(entry.first)) states_->getAnimationState(entry.first)->addTime(dt);
    }
    // The order matters: the states give the pose, the pose gives the bone matrices, and these
    // move the mesh's vertices into the instance's buffer, which Draw uploads.
    instance_->setAnimationState(*states_);
    instance_->_getBoneMatrices(boneMatrices_.data());
    mesh->AnimateVertices(boneMatrices_.data(), static_cast<uint32_t>(boneMatrices_.size()), instance_->getBuffer(),
                          instance_->getBufferSize());
    return true;
}

void Ent3D::ResetData() {
    if (!states_) return;
    for (const auto& entry : requested_) {
        // Only the time is rewound; the animations stay enabled, and the vertices change at the
        // next PreDraw.
        if (states_->hasAnimationState(entry.first)) states_->getAnimationState(entry.first)->setTimePosition(0.f);
    }
}

void Ent3D::Draw(const Mat4& transform) {
    ModelMesh* mesh = GetMesh();
    // Any of these is missing until loading has finished, so an early call draws nothing.
    if (!programState_ || !vertexBuffer_ || !mesh) return;
    Renderer* renderer = Renderer::active();
    if (!renderer) return;
    programState_->setUniformVec2("uv_offset", uvOffset_);
    programState_->setUniformVec4("blend_color", Vec4(blendColor_.r, blendColor_.g, blendColor_.b, blendColor_.a));
    if (texture_ && wrapDirty_) {
        // The parameters are set together, so the filter is worked out again from the texture's
        // own setting to keep it unchanged.
        const GLenum filter = texture_->isAntiAlias() ? GL_LINEAR : GL_NEAREST;
        texture_->setTexParameters(filter, filter, static_cast<GLenum>(wrapS_), static_cast<GLenum>(wrapT_));
        wrapDirty_ = false;
    }
    // Sends the vertices last written by PreDraw; without a skeleton the buffer keeps its first
    // upload.
    if (instance_) vertexBuffer_->setData(instance_->getBuffer(), instance_->getBufferSize());

    MeshCommand command;
    command.key.programState = programState_;
    // Handle 0 stands for no texture.
    command.key.texture = texture_ ? texture_->getHandle() : 0;
    command.key.blend = blend_;
    command.vertices = vertexBuffer_;
    command.indices = indexBuffer_;
    command.indexCount = mesh->GetIndexCount();
    command.depthTest = true;
    command.model = transform;
    for (size_t i = 0; i < mesh->GetVertexElementCount(); ++i) {
        render::MeshAttribute attribute{};
        // Elements that the programs cannot take are left out, while their bytes still count in
        // the stride.
        if (meshAttribute(mesh->GetVertexElementAt(i), mesh->GetVertexSize(), attribute)) {
            command.attributes.push_back(attribute);
        }
    }
    renderer->addMeshCommand(command);
}

}  // namespace gx
