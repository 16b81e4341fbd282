/*
 * Recolours a sprite through a table image that is loaded as a sprite sheet. setResFile drops the
 * old table and asks for the new one; setResource, called by the loader or directly for a sheet
 * that is already there, takes the first frame and stores its place on the page as a uniform. Draw
 * binds that page as the second texture, and draws a plain sprite while there is no table.
 */
#include "csprite/sprite_lut.h"

#include "csprite/res_csprite.h"
#include "csprite/sprite_effect.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

// The program is cached under this name and shared, while each sprite's table rectangle lives in
// its own program state.
constexpr const char* kLutProgram = "SpriteLUT";

// The table's row is at u_tableRect (u, v, width, height in texture coordinates), bound to unit 1.
const char* const kLutFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform sampler2D u_alphaTexture;
uniform vec4 u_tableRect;
float lookUp(float value, int channel) {
    vec2 at = vec2(u_tableRect.x + (0.5 + value * 255.0) / 256.0 * u_tableRect.z, u_tableRect.y + 0.5 * u_tableRect.w);
    vec4 entry = texture2D(u_alphaTexture, at);
    return channel == 0 ? entry.r : (channel == 1 ? entry.g : entry.b);
}
void main() {
    vec4 texel = texture2D(u_texture, v_texCoord);
    gl_FragColor = v_color * vec4(lookUp(texel.r, 0), lookUp(texel.g, 1), lookUp(texel.b, 2), texel.a);
}
)";

}  // namespace

SpriteLUT* SpriteLUT::create() {
    auto* sprite = new SpriteLUT();
    sprite->init();
    sprite->autorelease();
    return sprite;
}

SpriteLUT::~SpriteLUT() { release(); }

// Leaves all four fields empty, so it serves both the destructor and a change of table, and may
// run twice. The pending request is cancelled while sheet_ is still held, as the cancel call needs
// it.
void SpriteLUT::release() {
    if (sheet_ && requestId_) {
        if (ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists()) manager->CancelAsyncLoad(sheet_, requestId_);
    }
    requestId_ = 0;
    if (sheet_ && ResCspriteManager::getInstanceIfExists()) sheet_->release();
    sheet_ = nullptr;
    if (tableFrame_) tableFrame_->release();
    tableFrame_ = nullptr;
    if (tableState_) tableState_->release();
    tableState_ = nullptr;
}

void SpriteLUT::setResFile(const char* file) {
    // The old table goes before the new name is looked at, so a null or empty name removes the
    // table and the sprite draws plainly.
    release();
    if (!file || !*file) return;
    ResCspriteManager* manager = ResCspriteManager::getInstance();
    ResObj* sheet = manager->GetByName(file);
    bool settled = sheet && sheet->IsInAir();
    if (!settled) requestId_ = manager->AsyncLoad(file, this, &sheet, 1, 0xFFFFFFFFu, false);
    sheet_ = sheet;
    if (sheet_) sheet_->retain();
    // Comes after sheet_ is stored and retained. On this path no request was made, so requestId_
    // stays 0 and release() has nothing to cancel.
    if (settled) setResource(sheet, nullptr);
}

void SpriteLUT::setResource(ResObj* sheet, void*) {
    requestId_ = 0;
    if (!sheet || !sheet->IsOk()) return;
    Animation* animation = static_cast<ResCsprite*>(sheet)->GetFirstAnimation();
    if (!animation || animation->getFrames().empty()) return;
    SpriteFrame* frame = animation->getFrames()[0]->getSpriteFrame();
    const Texture2D* page = frame ? frame->getTexture() : nullptr;
    // The shader walks the row along u at a fixed v, which would not follow a rotated frame. The
    // size checks keep the divisions below from dividing by zero.
    if (!page || frame->isRotated() || page->getPixelsWide() <= 0 || page->getPixelsHigh() <= 0) return;
    // Retained before the old frame is released, in case both are the same frame.
    frame->retain();
    if (tableFrame_) tableFrame_->release();
    tableFrame_ = frame;
    const Rect& rect = frame->getRect();
    const float w = static_cast<float>(page->getPixelsWide()), h = static_cast<float>(page->getPixelsHigh());
    GLProgramState* state = GLProgramState::create(spriteEffectProgram(kLutProgram, kLutFrag));
    // For a 256 x 1 row at (0, 100) on a 512 x 512 page this is (0, 0.195, 0.5, 0.002). Value 0
    // then reads u = 0.5 / 256 * 0.5, the centre of the row's first pixel, and value 255 the
    // centre of its last.
    state->setUniformVec4("u_tableRect", Vec4(rect.origin.x / w, rect.origin.y / h, rect.size.width / w, rect.size.height / h));
    state->retain();
    if (tableState_) tableState_->release();
    tableState_ = state;
}

void SpriteLUT::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    // A texture with an alpha image of its own needs unit 1 for it: such pictures draw plainly.
    if (!tableFrame_ || !texture_ || texture_->getAlphaTexture()) {
        Sprite::draw(renderer, transform, flags);
        return;
    }
    // tableState_ is set whenever tableFrame_ is: setResource fills both and release() clears
    // both.
    drawSpriteEffect(*this, renderer, transform, tableState_, tableFrame_->getTexture()->getHandle());
}

}  // namespace gx
