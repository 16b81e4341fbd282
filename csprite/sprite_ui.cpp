/*
 * Fills a sprite with one frame of a sprite sheet named by file and image name. A request first
 * clears the previous one, then either answers at once from a settled sheet or starts a load and
 * waits. Both paths end in setResource, which picks the frame and hands it to OnTextureFinish. The
 * held sheet, the request id and the callback belong to the same request, and clear() drops them
 * together.
 */
#include "csprite/sprite_ui.h"

#include "csprite/res_csprite.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite_frame.h"

namespace gx {

SpriteUI* SpriteUI::create() {
    auto* sprite = new SpriteUI();
    sprite->init();
    sprite->autorelease();
    return sprite;
}

SpriteUI* SpriteUI::createWithResCSpriteLoader(const char* file, const char* imageName, Notify notify) {
    SpriteUI* sprite = create();
    sprite->initWithResCspriteLoader(file, imageName, std::move(notify));
    return sprite;
}

SpriteUI* SpriteUI::createWithFile(const char* file) { return createWithResCSpriteLoader(file, ""); }

SpriteUI::~SpriteUI() { clear(); }

bool SpriteUI::initWithResCspriteLoader(const char* file, const char* imageName, Notify notify) {
    clear();
    notify_ = std::move(notify);
    imageName_ = imageName ? imageName : "";
    if (!file || !*file) {
        setResource(nullptr, nullptr);
        return true;
    }
    ResCspriteManager* manager = ResCspriteManager::getInstance();
    ResObj* sheet = manager->GetByName(file);
    bool settled = sheet && sheet->IsInAir();
    // The sheet is passed by address, so the pointer held below is whatever AsyncLoad leaves
    // there. A non-zero id marks the request as pending until setResource resets it.
    if (!settled) requestId_ = manager->AsyncLoad(file, this, &sheet, 1, 0xFFFFFFFFu, false);
    // Held before anyone is told, so a callback that changes the image finds the sheet.
    resource_ = sheet;
    if (resource_) resource_->retain();
    if (settled) setResource(sheet, nullptr);
    return true;
}

void SpriteUI::setImageName(const char* name) {
    imageName_ = name ? name : "";
    // While the sheet is still loading, storing the name is enough: setResource reads it on
    // arrival.
    if (resource_ && resource_->IsOk()) setResource(resource_, nullptr);
}

const char* SpriteUI::getResName() const { return resource_ ? resource_->GetResName() : ""; }

void SpriteUI::setResource(ResObj* sheet, void* userData) {
    (void)userData;
    requestId_ = 0;
    SpriteFrame* frame = nullptr;
    if (sheet && sheet->IsOk()) {
        auto* csprite = static_cast<ResCsprite*>(sheet);
        Animation* animation = imageName_.empty() ? csprite->GetFirstAnimation()
                                                  : csprite->GetAnimationByName(imageName_.c_str());
        // A missing or empty animation leaves the frame null, which is reported as ok = false and
        // keeps the current picture.
        if (animation && !animation->getFrames().empty()) frame = animation->getFrames()[0]->getSpriteFrame();
    }
    OnTextureFinish(frame);
}

void SpriteUI::OnTextureFinish(SpriteFrame* frame) {
    if (frame) {
        // Saved and put back, so an anchor set by initWithSpriteFrame does not replace the
        // sprite's own.
        Vec2 anchor = getAnchorPoint();
        initWithSpriteFrame(frame);
        setAnchorPoint(anchor);
        resourceOk_ = true;
    }
    if (notify_) {
        // Told once: the callback is let go before it runs (it may ask for another sheet).
        Notify notify;
        notify.swap(notify_);
        notify(this, frame != nullptr);
    }
}

void SpriteUI::clear() {
    // Cancelling needs the sheet pointer, so it has to come before the release below.
    if (resource_ && requestId_) {
        if (ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists()) manager->CancelAsyncLoad(resource_, requestId_);
    }
    requestId_ = 0;
    if (resource_ && ResCspriteManager::getInstanceIfExists()) resource_->release();
    resource_ = nullptr;
    notify_ = Notify();
}

}  // namespace gx
