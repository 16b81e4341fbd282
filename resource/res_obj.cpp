#include "resource/res_obj.h"

#include <utility>

#include "engine/base/log.h"
#include "foundation/string_hash.h"
#include "resource/res_obj_manager.h"
#include "resource/res_service.h"

namespace gx {

ResObj::ResObj(const char* name, ResObjManager* manager)
    : name_(name), handle_(hashString(name, 0)), manager_(manager) {
    if (manager_) delayReleaseTime_ = manager_->GetDelayReleaseTime();
}

// A pending file request must not outlive its listener.
ResObj::~ResObj() {
    if (state_ == Loading) withdrawFileRequest();
}

void ResObj::OperationCompleted(unsigned int handle, ResLoadInfo& info) { _OnAsyncPrepareFinish(handle, info); }

void ResObj::release() {
    if (refCount_ == 0) {
        GXLOGE("Error occur, a obj reference already zero try release!");
        return;
    }
    if (--refCount_ == 0) OnRefCountZero();
}

// Presented objects wait out the delay (a user may come back for them); anything else goes at the
// next frame. A second release before the first delay ran out moves the time on by 10 ms, so the
// earlier entry finds a later expected time and lets the object be.
void ResObj::OnRefCountZero() {
    if (!manager_) return;
    if (state_ != Presented) {
        manager_->AddToFastReleaseQueue(this);
        return;
    }
    uint32_t time = ResObjManager::EngineClockMs() + delayReleaseTime_;
    if (expectedReleaseTime_ >= time) time = expectedReleaseTime_ + 10;
    expectedReleaseTime_ = time;
    manager_->AddToTimedReleaseQueue(this, time);
}

// ---- loading ----

void ResObj::PrepareResAsync() {
    if (state_ != Unloaded || mode_ != kResFromFile) return;
    state_ = Loading;
    requestHandle_ =
        ResService::getInstance()->RequestAsyncLoad(name_.c_str(), handle_, this, priority_, false, RequestFile, nullptr);
}

void ResObj::withdrawFileRequest() {
    ResService* service = ResService::getInstanceIfExists();
    if (service && requestHandle_ != 0) service->AbortAsyncLoad(handle_, requestHandle_);
    requestHandle_ = 0;
}

void ResObj::_OnAsyncPrepareFinish(unsigned int handle, ResLoadInfo& info) {
    (void)handle;
    if (state_ != Loading) {
        GXLOGE("ResObj::_OnAsyncPrepareFinish 在错误的状态调用!");
        return;
    }
    requestHandle_ = 0;
    if (info.status != kResLoadOk) {
        state_ = Failed;
        GXLOGE("load error: %s", name_.c_str());
        CallLoadedListners();
        return;
    }
    // Adopt the bytes without a copy; the cleared record tells the service they are taken.
    data_.init(static_cast<unsigned char*>(info.data), info.size > 0 ? static_cast<size_t>(info.size) : 0, false);
    info.data = nullptr;
    info.size = 0;
    state_ = Loaded;
    Present();
}

void ResObj::Present() {
    if (state_ != Loaded) return;
    if (presentAsync_) {
        PresentImplAsync();
        // A concrete type that finished at once (or cleared the flag) has set the state itself.
        if (presentAsync_ && state_ == Loaded) state_ = Presenting;
        return;
    }
    PresentImpl();
    state_ = Presented;
    CallLoadedListners();
}

void ResObj::Depresent(bool force) {
    (void)force;   // the release path and Unload end the same way
    if (state_ != Presented) return;
    DepresentImpl();
    data_.destroy();
    state_ = Unloaded;
}

void ResObj::Unload() {
    loadedListeners_.clear();
    ResLoadState was = state_;
    switch (was) {
        case Presented:
            Depresent(true);
            break;
        case Loading:
            withdrawFileRequest();
            break;
        case Presenting:
            AbortPresentImpl();
            break;
        default:
            break;
    }
    if (was != Unloaded && was != Failed) data_.destroy();
    state_ = Unloaded;   // a failed object can be asked for again
}

void ResObj::SyncLoad() {
    if (state_ == Loading) {
        withdrawFileRequest();
        state_ = Unloaded;
    }
    PrepareResSync();
    if (state_ == Loaded) {
        presentAsync_ = false;
        Present();
    }
}

void ResObj::restartKeepingListeners() {
    Listeners waiting;
    waiting.swap(loadedListeners_);
    Unload();
    loadedListeners_.swap(waiting);
}

bool ResObj::Reload() {
    restartKeepingListeners();
    PrepareResAsync();
    return true;
}

void ResObj::SetAsEmbeded(const unsigned char* data, unsigned int len) {
    restartKeepingListeners();
    mode_ = kResEmbedded;
    if (data && len) data_.append(data, len);
    state_ = Loaded;
}

void ResObj::SetAsEmbededByFlag() {
    restartKeepingListeners();
    mode_ = kResEmbedded;
    state_ = Loaded;
}

// ---- users ----

void ResObj::AddLoadedListner(unsigned int requestId, ResourceProtocol* user) {
    loadedListeners_.insert({requestId, user});
}

void ResObj::RemoveLoadedListner(unsigned int requestId) {
    if (!loadedListeners_.empty()) loadedListeners_.erase(requestId);
    // A user cancelled while the others are being told: it must not be called after that.
    if (notifying_) {
        auto found = notifying_->find(requestId);
        if (found != notifying_->end()) found->second = nullptr;
    }
}

// The waiting users are moved out first: users that ask during the calls wait for the next
// settlement. Called in ascending request-id order.
void ResObj::CallLoadedListners() {
    Listeners users;
    users.swap(loadedListeners_);
    Listeners* outer = notifying_;
    notifying_ = &users;
    for (size_t i = 0; i < users.size(); ++i) {
        ResourceProtocol* user = (users.begin() + i)->second;
        if (user) user->setResource(this, nullptr);
    }
    notifying_ = outer;
}

}  // namespace gx
