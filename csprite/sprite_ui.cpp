#include "csprite/sprite_ui.h"

#include "engine/nodes/sprite_frame.h"

namespace gx {

SpriteUI* SpriteUI::create() {
    auto* sprite = new SpriteUI();
    sprite->init();
    sprite->autorelease();
    return sprite;
}

SpriteUI* SpriteUI::createWithSpriteFrame(SpriteFrame* frame) {
    auto* sprite = new SpriteUI();
    if (!sprite->initWithSpriteFrame(frame)) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

SpriteUI* SpriteUI::createWithResCSpriteLoader(const char* file, const char* imageName, Notify notify) {
    SpriteUI* sprite = create();
    sprite->initWithResCspriteLoader(file, imageName, std::move(notify));
    return sprite;
}

SpriteUI* SpriteUI::createWithFile(const char* file) { return createWithResCSpriteLoader(file, ""); }

SpriteUI* SpriteUI::createWithData(const std::vector<unsigned char>* bytes, const char* name) {
    if (!bytes) return nullptr;
    SpriteUI* sprite = create();
    return sprite->initWithData(bytes, name) ? sprite : nullptr;
}

bool SpriteUI::initWithResCspriteLoader(const char* file, const char* imageName, Notify notify) {
    ScriptFunction script;
    if (notify) script = [this, notify](bool ok) { notify(this, ok); };
    return UIResUser::initWithResCspriteLoader(file, imageName, std::move(script));
}

void SpriteUI::OnTextureFinish(SpriteFrame* frame) {
    if (frame) {
        const Vec2 anchor = getAnchorPoint();
        initWithSpriteFrame(frame);
        if (!isUseResAnchor()) setAnchorPoint(anchor);
        onUISourceLoaded();
    }
    scriptNotify(frame != nullptr);
}

}  // namespace gx
