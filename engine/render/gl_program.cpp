/*
 * Keeps the main thread's view of shader programs and the uniform values drawn with them. A
 * request for a shared state by name goes through the program cache, which builds a built-in
 * program from its table on first request and passes the sources to the active renderer under a
 * fresh handle. The cache and the map of shared states hold one reference to each object they
 * store, so a caller that keeps a returned pointer must retain it. Setting a uniform stores its
 * value in the state under a hash of the name and raises the version used for batching.
 */
#include "engine/render/gl_program.h"

#include <cassert>
#include <cstring>

#include "engine/render/renderer.h"
#include "engine/render/shaders.h"

namespace gx {

namespace render {
// FNV-1a: uniform names are short and few; both sides only need the same number for a name.
uint32_t uniformNameHash(const char* name) {
    uint32_t hash = 2166136261u;
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash. The multiplication wraps modulo 2^32 by design, and an empty name gives the
    // start value.
    for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
    return hash;
}
}  // namespace render

namespace {

GLProgramCache* g_cache = nullptr;

// The sources are held as pointers to the source pointers, so the text is looked up only when a
// program is made.
struct BuiltIn {
    const char* name;
    const char* const* vertex;
    const char* const* fragment;
};

const BuiltIn kBuiltIns[] = {
    {GLProgram::SHADER_POSITION_TEXTURE_COLOR, &shaders::kPositionTextureColorVert, &shaders::kPositionTextureColorFrag},
    {GLProgram::SHADER_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE, &shaders::kPositionTextureColorVert,
     &shaders::kAlphaTextureFrag},
    {GLProgram::SHADER_POSITION_TEXTURE_COLOR_COMBINE_ALPHA, &shaders::kPositionTextureColorVert,
     &shaders::kCombineAlphaFrag},
    {GLProgram::SHADER_POSITION_TEXTURE_A8_COLOR, &shaders::kPositionTextureColorVert, &shaders::kA8ColorFrag},
    {GLProgram::SHADER_POSITION_COLOR, &shaders::kPositionColorVert, &shaders::kPositionColorFrag},
    {GLProgram::SHADER_POSITION_TEXTURE_GRAY, &shaders::kPositionTextureColorVert, &shaders::kGrayFrag},
};

// Each stored pointer owns one reference, given back by clearSharedStates().
std::unordered_map<std::string, GLProgramState*>& sharedStates() {
    static std::unordered_map<std::string, GLProgramState*> states;
    return states;
}

}  // namespace

// ---- GLProgram ----

GLProgram* GLProgram::createWithByteArrays(const char* vertexSource, const char* fragmentSource) {
    auto* program = new GLProgram();
    program->vertexSource_ = vertexSource;
    program->fragmentSource_ = fragmentSource;
    program->handle_ = Renderer::newHandle();
    // Without an active renderer the program still gets its handle and keeps its sources, but
    // nothing is sent to be compiled.
    if (Renderer* renderer = Renderer::active()) {
        renderer->createProgram(program->handle_, program->vertexSource_, program->fragmentSource_);
    }
    program->autorelease();
    return program;
}

GLProgram::~GLProgram() {
    // A program can outlive the renderer, for instance when something still retains it at
    // shutdown; then there is nothing to tell.
    if (Renderer* renderer = Renderer::active()) renderer->deleteProgram(handle_);
}

// ---- GLProgramCache ----

GLProgramCache* GLProgramCache::getInstance() {
    if (!g_cache) g_cache = new GLProgramCache();
    return g_cache;
}

void GLProgramCache::destroyInstance() {
    // Shared states retain their programs, so they go first; the cache's own release can then be
    // the last one.
    GLProgramState::clearSharedStates();
    delete g_cache;
    g_cache = nullptr;
}

GLProgramCache::~GLProgramCache() {
    for (auto& [name, program] : programs_) program->release();
}

GLProgram* GLProgramCache::getGLProgram(const std::string& name) {
    auto found = programs_.find(name);
    if (found != programs_.end()) return found->second;
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (name != builtIn.name) continue;
        GLProgram* program = GLProgram::createWithByteArrays(*builtIn.vertex, *builtIn.fragment);
        addGLProgram(program, name);
        return program;
    }
    return nullptr;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& name) {
    // Retain comes before the release below: adding the same program again under its name takes
    // the count from 1 to 2 and back to 1, where the reverse order would destroy it.
    program->retain();
    auto [at, added] = programs_.emplace(name, program);
    if (!added) {
        at->second->release();
        at->second = program;
    }
}

void GLProgramCache::reloadDefaultGLPrograms() {
    // The states would otherwise keep the old programs in use. Programs added under other names
    // stay cached, and a program retained elsewhere lives on until its holder releases it.
    GLProgramState::clearSharedStates();
    for (const BuiltIn& builtIn : kBuiltIns) {
        auto found = programs_.find(builtIn.name);
        if (found == programs_.end()) continue;
        found->second->release();
        programs_.erase(found);
    }
}

// ---- GLProgramState ----

GLProgramState* GLProgramState::create(GLProgram* program) {
    assert(program);
    auto* state = new GLProgramState();
    program->retain();
    state->program_ = program;
    state->autorelease();
    return state;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& name) {
    auto& states = sharedStates();
    auto found = states.find(name);
    if (found != states.end()) return found->second;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(name);
    if (!program) return nullptr;
    GLProgramState* state = create(program);
    // create() returns an autoreleased state; this reference belongs to the map and keeps the
    // state alive beyond the autorelease.
    state->retain();
    states.emplace(name, state);
    return state;
}

void GLProgramState::clearSharedStates() {
    auto& states = sharedStates();
    for (auto& [name, state] : states) state->release();
    states.clear();
}

GLProgramState::~GLProgramState() {
    if (program_) program_->release();
}

// Finds the entry for a name or appends one. The version rises on each call, even if the caller
// then writes an equal value. The reference must be used at once, since a later append may move
// the vector's storage.
render::UniformValue& GLProgramState::slot(const std::string& name, render::UniformType type) {
    const uint32_t hash = render::uniformNameHash(name.c_str());
    ++version_;
    for (render::UniformValue& value : uniforms_) {
        if (value.nameHash == hash) {
            value.type = type;
            return value;
        }
    }
    render::UniformValue value{};
    value.nameHash = hash;
    value.type = type;
    uniforms_.push_back(value);
    return uniforms_.back();
}

void GLProgramState::setUniformFloat(const std::string& name, float value) {
    slot(name, render::UniformType::Float1).values[0] = value;
}

void GLProgramState::setUniformVec2(const std::string& name, const Vec2& value) {
    std::memcpy(slot(name, render::UniformType::Float2).values, &value[0], sizeof(float) * 2);
}

void GLProgramState::setUniformVec3(const std::string& name, const Vec3& value) {
    std::memcpy(slot(name, render::UniformType::Float3).values, &value[0], sizeof(float) * 3);
}

void GLProgramState::setUniformVec4(const std::string& name, const Vec4& value) {
    std::memcpy(slot(name, render::UniformType::Float4).values, &value[0], sizeof(float) * 4);
}

void GLProgramState::setUniformMat4(const std::string& name, const Mat4& value) {
    std::memcpy(slot(name, render::UniformType::Mat4).values, &value[0][0], sizeof(float) * 16);
}

void GLProgramState::setUniformInt(const std::string& name, int value) {
    slot(name, render::UniformType::Int1).integer = value;
}

}  // namespace gx
