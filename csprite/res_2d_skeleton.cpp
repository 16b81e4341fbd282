/*
 * Loads a skeleton in stages that each start the next. PrepareResAsync asks for the sheet,
 * setResource answers its arrival by queuing a LoadJob, and OperationCompleted takes the job's
 * atlas and skeleton over on the main thread, lets each atlas page request its own texture, and
 * presents. A failure at either later stage sets Failed and tells the listeners. Both kinds of
 * sheet user hold one reference and one request id, which they give up when they are destroyed.
 */
#include "csprite/res_2d_skeleton.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "engine/platform/file_utils.h"
#include "engine/render/texture2d.h"
#include "foundation/string_hash.h"
#include "resource/res_service.h"
#include "resource/task.h"
#include "skeleton2d/atlas.h"
#include "skeleton2d/skeleton_json.h"

namespace gx {
namespace {

// Not a counted reference: the constructor sets it and the destructor clears it, while the
// director's reference keeps the object alive.
Res2DSkeleDataManager* g_skeletonManager = nullptr;

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // The slash is kept so a file name can be appended directly: "role/hero.atlas" gives "role/",
    // and "hero.atlas" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void logSkipped(const std::string& file, const std::vector<std::string>& skipped, std::vector<std::string>& lines) {
    for (const std::string& what : skipped) lines.push_back(file + ": not supported, skipped: " + what);
}

}  // namespace

std::string skeletonDerivedName(const char* name, const char* extension) {
    std::string base = name ? name : "";
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    return base + extension;
}

char* readSkeletonFile(const char* path, size_t* size) {
    Data bytes;
    if (!path || !FileUtils::getInstance()->getDataFromFile(path, bytes)) return nullptr;
    // The extra byte holds the terminator and also makes an empty file a request for one byte, so
    // its result differs from the null of a failed read. The caller frees the buffer with
    // std::free.
    char* buffer = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!buffer) return nullptr;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    if (size) *size = bytes.size();
    return buffer;
}

// ---- ResRendererObj ----

ResRendererObj::ResRendererObj(skel2d::AtlasPage* page, const std::string& imagePath)
    : page_(page), sheetName_(skeletonDerivedName(imagePath.c_str(), ".csprite")) {}

ResRendererObj::~ResRendererObj() {
    // With the manager gone its sheets are gone too, so sheet_ may dangle and must not be touched.
    // The cancel comes before the release because it still needs the sheet.
    ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists();
    if (!sheet_ || !manager) return;
    if (requestId_) manager->CancelAsyncLoad(sheet_, requestId_);
    sheet_->release();
}

void ResRendererObj::RequestSheet() {
    // A second call would overwrite the request id and take a reference that the destructor does
    // not give back.
    if (sheet_) return;
    ResObj* sheet = nullptr;
    requestId_ = ResCspriteManager::getInstance()->AsyncLoad(sheetName_.c_str(), this, &sheet, 1, 0xFFFFFFFFu, false);
    sheet_ = sheet;
    if (sheet_) sheet_->retain();
}

Texture2D* ResRendererObj::GetTexture() const {
    if (!page_->ready || !sheet_ || !sheet_->IsOk()) return nullptr;
    return static_cast<ResCsprite*>(sheet_)->GetFirstTexture2D();
}

void ResRendererObj::setResource(ResObj* sheet, void* userData) {
    (void)userData;
    requestId_ = 0;
    // sheet_ is tested as well as the argument because the texture is read from sheet_.
    if (!sheet || !sheet->IsOk() || !sheet_ || !sheet_->IsOk()) return;
    Texture2D* texture = static_cast<ResCsprite*>(sheet_)->GetFirstTexture2D();
    if (!texture) return;
    page_->texture = texture;
    page_->ready = 1;
    page_->width = static_cast<int>(texture->getContentSize().width);
    page_->height = static_cast<int>(texture->getContentSize().height);
}

// ---- the worker step ----

// Reads the atlas and the skeleton on the resource worker. A job of its own rather than the
// resource itself: the resource may be destroyed while the worker runs this, and the service
// frees the job (and whatever it read) however the request ends.
class Res2DSkeletonData::LoadJob : public Task {
public:
    LoadJob(std::string skeletonFile, std::string atlasFile)
        : skeletonFile_(std::move(skeletonFile)), atlasFile_(std::move(atlasFile)) {}

    // The order matters: readSkeleton dereferences the atlas, so a failed readAtlas must stop the
    // job there.
    bool Do() override { return readAtlas() && readSkeleton(); }

    std::unique_ptr<skel2d::Atlas> atlas;
    std::unique_ptr<skel2d::SkeletonData> data;
    std::vector<std::string> lines;   // logged on the main thread
    std::string error;

private:
    bool readAtlas() {
        size_t size = 0;
        char* text = readSkeletonFile(atlasFile_.c_str(), &size);
        if (!text) return fail(atlasFile_ + ": cannot be read");
        skel2d::AtlasHooks hooks;
        // Runs on the worker while the atlas is being read, so it only makes the object and
        // requests nothing. The page owns that object until disposeTexture deletes it.
        hooks.createTexture = [](skel2d::AtlasPage& page, const std::string& path) {
            page.rendererObject = new ResRendererObj(&page, path);
        };
        hooks.disposeTexture = [](skel2d::AtlasPage& page) {
            delete static_cast<ResRendererObj*>(page.rendererObject);
            page.rendererObject = nullptr;
        };
        skel2d::AtlasReadResult result;
        atlas = skel2d::Atlas::read(text, size, directoryOf(atlasFile_), std::move(hooks), result);
        // The text is freed before the result is tested, so the failing path does not leak it.
        std::free(text);
        if (!atlas) return fail(atlasFile_ + ": " + result.error);
        logSkipped(atlasFile_, result.skipped, lines);
        return true;
    }

    bool readSkeleton() {
        size_t size = 0;
        char* text = readSkeletonFile(skeletonFile_.c_str(), &size);
        if (!text) return fail(skeletonFile_ + ": cannot be read");
        skel2d::SkeletonReadResult result;
        data = skel2d::readSkeletonJson(text, size, *atlas, result);
        std::free(text);
        if (!data) return fail(skeletonFile_ + ": " + result.error);
        logSkipped(skeletonFile_, result.skipped, lines);
        return true;
    }

    bool fail(const std::string& what) {
        error = what;
        // The skeleton was read against the atlas, so it goes first.
        data.reset();
        atlas.reset();   // its page objects never asked for anything
        return false;
    }

    std::string skeletonFile_;
    std::string atlasFile_;
};

// ---- Res2DSkeletonData ----

Res2DSkeletonData::Res2DSkeletonData(const char* name, ResObjManager* manager) : ResObj(name, manager) {}

Res2DSkeletonData::~Res2DSkeletonData() {
    // The cancel needs sheet_, so it has to come before the release below.
    cancelSheetRequest();
    disposeSpine();
    if (sheet_ && ResCspriteManager::getInstanceIfExists()) sheet_->release();
    sheet_ = nullptr;
    // ~ResObj withdraws the worker step when it is still wanted.
}

const skel2d::SkeletonData* Res2DSkeletonData::getSkeletonData() const { return IsOk() ? data_.get() : nullptr; }

void Res2DSkeletonData::PrepareResAsync() {
    // A call in any state but Unloaded is ignored, so a load in progress is not started twice.
    if (GetCurrentState() != Unloaded || GetResStateMode() != kResFromFile) return;
    SetState(Loading);
    const std::string sheetName = skeletonDerivedName(GetResName(), ".csprite");
    ResObj* sheet = nullptr;
    sheetRequestId_ = ResCspriteManager::getInstance()->AsyncLoad(sheetName.c_str(), this, &sheet, 1, 0xFFFFFFFFu, false);
    // One reference at most, however often the object is loaded again.
    if (!sheet_) {
        sheet_ = sheet;
        if (sheet_) sheet_->retain();
    }
}

void Res2DSkeletonData::setResource(ResObj* sheet, void* userData) {
    (void)userData;
    sheetRequestId_ = 0;
    if (GetCurrentState() != Loading) return;   // unloaded while the sheet was on its way
    if (sheet && sheet->IsOk()) {
        auto* job = new LoadJob(GetResName(), skeletonDerivedName(GetResName(), ".atlas"));
        // Remembered before the request is made, so that OperationCompleted can recognise its own
        // result by comparing pointers.
        pendingJob_ = job;
        SetRequestHandle(ResService::getInstance()->RequestAsyncTask(GetHandle(), job, this, GetPriority()));
        return;
    }
    GXLOGE("2D skeleton %s: its sheet %s failed", GetResName(), sheet ? sheet->GetResName() : "(none)");
    SetState(Failed);
    // Listeners are told about a failure too, after the state is set, so they do not wait for a
    // skeleton that will not come.
    CallLoadedListners();
}

void Res2DSkeletonData::OperationCompleted(unsigned int handle, ResLoadInfo& info) {
    (void)handle;
    if (GetCurrentState() != Loading) {
        GXLOGE("ResObj::_OnAsyncPrepareFinish 在错误的状态调用!");
        return;
    }
    SetRequestHandle(0);
    // The type and pointer are compared before anything is read, so a foreign result is not
    // treated as a LoadJob.
    LoadJob* job = info.type == RequestTask && info.data == pendingJob_ ? pendingJob_ : nullptr;
    if (!job) delete pendingJob_;   // another request of the same id answered: ours never ran
    pendingJob_ = nullptr;
    if (job) {
        for (const std::string& line : job->lines) GXLOGW("%s", line.c_str());
    }
    if (!job || info.status != kResLoadOk || !job->data) {
        GXLOGE("2D skeleton %s: %s", GetResName(), job ? job->error.c_str() : "the worker step did not run");
        SetState(Failed);
        CallLoadedListners();
        return;
    }
    // Taken out of the job because the service frees the job with whatever it still holds. Moving
    // the unique_ptr leaves the Atlas object where it is, so the pages' renderer objects stay
    // attached.
    atlas_ = std::move(job->atlas);
    data_ = std::move(job->data);
    // The pages' sheets are asked for here, on the main thread.
    for (const auto& page : atlas_->pages()) static_cast<ResRendererObj*>(page->rendererObject)->RequestSheet();
    SetState(Loaded);
    Present();
}

void Res2DSkeletonData::Unload() {
    // Only the request is dropped. sheet_ keeps its reference, which the next PrepareResAsync
    // reuses instead of retaining again.
    cancelSheetRequest();
    ResObj::Unload();
    pendingJob_ = nullptr;   // withdrawn with the request; the service frees it
}

void Res2DSkeletonData::DepresentImpl() { disposeSpine(); }

void Res2DSkeletonData::disposeSpine() {
    // Same order as in LoadJob::fail: the skeleton before the atlas it was read against.
    data_.reset();
    atlas_.reset();
}

void Res2DSkeletonData::cancelSheetRequest() {
    if (sheetRequestId_ && sheet_) {
        if (ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists()) manager->CancelAsyncLoad(sheet_, sheetRequestId_);
    }
    // Cleared even when nothing could be cancelled, so a second call does nothing.
    sheetRequestId_ = 0;
}

// ---- Res2DSkeleDataManager ----

Res2DSkeleDataManager* Res2DSkeleDataManager::getInstance() {
    if (g_skeletonManager) return g_skeletonManager;
    auto* manager = new Res2DSkeleDataManager();
    Director* director = Director::getInstance();
    // The director takes its own reference here, which is why the one from new can be dropped
    // below. The pointer returned at the end was set by the constructor.
    director->addOwnedObject(hashString("Res2DSkeleDataManager", 0), manager);
    director->getScheduler()->scheduleUpdate(manager, kPrioritySystem, false);
    manager->release();   // the director's reference keeps it
    return g_skeletonManager;
}

Res2DSkeleDataManager* Res2DSkeleDataManager::getInstanceIfExists() { return g_skeletonManager; }

Res2DSkeleDataManager::Res2DSkeleDataManager() {
    assert(!g_skeletonManager && "Res2DSkeleDataManager: a second instance of a singleton");
    g_skeletonManager = this;
}

Res2DSkeleDataManager::~Res2DSkeleDataManager() {
    // The director is looked up only if it exists, so tearing down does not create a new one.
    if (Director::exists()) Director::getInstance()->getScheduler()->unscheduleUpdate(this);
    DestroyAll();
    g_skeletonManager = nullptr;
}

ResObj* Res2DSkeleDataManager::Create(const char* name, unsigned int handle) {
    // A known name returns the existing object and the passed handle goes unused, so one name does
    // not get two skeletons.
    if (ResObj* existing = GetByName(name)) return existing;
    auto* data = new Res2DSkeletonData(name, this);
    data->SetHandle(handle);
    AddResource(data);
    return data;
}

}  // namespace gx
