/*
 * Runs the sheet request behind a UI sprite, from a file or from bytes in memory. Both entry
 * points clear the old request, hold the new sheet and let setResource choose a frame when the
 * sheet is there. setResource just passes the frame to the virtual OnTextureFinish; the waiting
 * callbacks and the script function run through onUISourceLoaded and callScriptFunction, which it
 * does not call itself.
 */
#include "csprite/ui_res_user.h"

#include "csprite/res_csprite.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite_frame.h"

namespace gx {

UIResUser::~UIResUser() {
    clear();
    callbacks_.clear();   // never called: the picture will not come any more
}

bool UIResUser::initWithResCspriteLoader(const char* file, const char* imageName, ScriptFunction script) {
    clear();
    script_ = std::move(script);
    imageName_ = imageName ? imageName : "";
    if (!file || !*file) {
        setResource(nullptr, nullptr);
        return true;
    }
    ResCspriteManager* manager = ResCspriteManager::getInstance();
    ResObj* sheet = manager->GetByName(file);
    // Held before an answer that comes at once, so that the answer sees the held sheet.
    if (sheet && sheet->IsInAir()) {
        resource_ = sheet;
        resource_->retain();
        setResource(sheet, nullptr);
        return true;
    }
    requestId_ = manager->AsyncLoad(file, this, &sheet, 1, 0xFFFFFFFFu, false);
    resource_ = sheet;
    if (resource_) resource_->retain();
    return true;
}

bool UIResUser::initWithData(const std::vector<unsigned char>* bytes, const char* name) {
    // Checked before clear(), so a refused call leaves the current request and sheet as they were.
    if (!bytes || !name) return false;
    clear();
    // With an empty name, setResource takes the sheet's first animation.
    imageName_.clear();
    ResObj* sheet = nullptr;
    requestId_ = ResCspriteManager::getInstance()->AsyncPresent(bytes, name, this, &sheet, 1, 0xFFFFFFFFu, false);
    resource_ = sheet;
    if (resource_) resource_->retain();
    return true;
}

void UIResUser::setResource(ResObj* sheet, void*) {
    // Reset before OnTextureFinish runs, so isWaiting() is already false there and a new request
    // started from it keeps its own id.
    requestId_ = 0;
    SpriteFrame* frame = nullptr;
    if (sheet && sheet->IsOk()) {
        auto* csprite = static_cast<ResCsprite*>(sheet);
        Animation* animation = imageName_.empty() ? csprite->GetFirstAnimation()
                                                  : csprite->GetAnimationByName(imageName_.c_str());
        if (animation && !animation->getFrames().empty()) frame = animation->getFrames()[0]->getSpriteFrame();
    }
    OnTextureFinish(frame);
}

void UIResUser::setImageName(const char* name) {
    imageName_ = name ? name : "";
    if (resource_ && resource_->IsOk()) setResource(resource_, nullptr);
}

const char* UIResUser::getResName() const { return resource_ ? resource_->GetResName() : ""; }

void UIResUser::registerUserCallback(const Callback& callback) {
    if (!callback) return;
    // resourceOk_ is not reset by clear(), so after a first picture a callback runs here even
    // while another sheet is loading.
    if (resourceOk_) {
        callback();
        return;
    }
    callbacks_.push_back(callback);
}

void UIResUser::onUISourceLoaded() {
    resourceOk_ = true;
    // Taken out first: a callback may register another one (which then runs at once).
    std::vector<Callback> waiting;
    waiting.swap(callbacks_);
    for (const Callback& callback : waiting) callback();
}

void UIResUser::callScriptFunction(bool ok) {
    if (!script_) return;
    // Let go before it runs: the function may start another request.
    ScriptFunction script;
    script.swap(script_);
    script(ok);
}

// Native callbacks stay queued across requests; the destructor is what discards them. The manager
// may already be gone at shutdown, in which case the sheet pointer is just forgotten.
void UIResUser::clear() {
    ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists();
    if (resource_ && requestId_ && manager) manager->CancelAsyncLoad(resource_, requestId_);
    requestId_ = 0;
    if (resource_ && manager) resource_->release();
    resource_ = nullptr;
    script_ = ScriptFunction();
}

}  // namespace gx
