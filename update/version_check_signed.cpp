// The fetch of a version check: the description, and with an update public key its detached
// signature, checked before anything in the description is believed. Without a key the
// description is taken as it comes, as servers without signatures expect (a warning says so once).
#include <atomic>
#include <memory>
#include <string>

#include "engine/base/log.h"
#include "resource/res_service.h"
#include "resource/task.h"
#include "update/update_job.h"
#include "update/update_signature.h"
#include "update/version_manager.h"

namespace gx {
namespace {

std::atomic<bool> g_warnedUnsigned{false};

std::string bodyOf(unsigned char* data, int size) {
    return data && size > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

}  // namespace

bool VersionManager::SetUpdatePublicKey(const std::string& publicKeyHex) {
    if (!publicKeyHex.empty() && !update::isPublicKey(publicKeyHex)) {
        GXLOGE("update public key refused: it must be %zu hex digits", update::kPublicKeyHexDigits);
        return false;
    }
    updatePublicKey_ = publicKeyHex;
    return true;
}

void VersionManager::fetchDescription() {
    std::weak_ptr<char> watch = job_->lifeline.watch();
    Task* task = ResService::getInstance()->downHttpFile(
        versionUrl_.c_str(),
        [this, watch](bool ok, unsigned char* data, int size, bool) {
            if (watch.expired()) return;
            versionTaskId_ = 0;
            onDescriptionFetched(ok, bodyOf(data, size));
        },
        nullptr, ResService::ProgressListener(), -1);
    versionTaskId_ = task ? task->GetId() : 0;
}

void VersionManager::onDescriptionFetched(bool ok, const std::string& body) {
    if (!ok || updatePublicKey_.empty()) {
        if (ok && !g_warnedUnsigned.exchange(true)) {
            GXLOGW("update descriptions are not checked: no update public key is configured");
        }
        OnVersionFileLoaded(ok, body.c_str());
        return;
    }
    const std::string url = update::signatureUrl(versionUrl_);
    std::weak_ptr<char> watch = job_->lifeline.watch();
    Task* task = ResService::getInstance()->downHttpFile(
        url.c_str(),
        [this, watch, body](bool fetched, unsigned char* data, int size, bool cancelled) {
            if (watch.expired()) return;
            versionTaskId_ = 0;
            // A cancelled check is a check that did not fetch, whichever part it was in.
            if (cancelled) {
                OnVersionFileLoaded(false, "");
                return;
            }
            onSignatureFetched(fetched, body, bodyOf(data, size));
        },
        nullptr, ResService::ProgressListener(), -1, kMaxSignatureFileBytes);
    versionTaskId_ = task ? task->GetId() : 0;
}

void VersionManager::onSignatureFetched(bool ok, const std::string& body, const std::string& signature) {
    switch (update::checkSignature(updatePublicKey_, body, ok ? signature : std::string())) {
        case update::SignatureCheck::Valid: OnVersionFileLoaded(true, body.c_str()); return;
        case update::SignatureCheck::Missing: refuseDescription("its signature is missing"); return;
        case update::SignatureCheck::Invalid: refuseDescription("its signature does not match the update key"); return;
    }
}

// Nothing of a description that fails its check is used: not its versions, not its jobs.
void VersionManager::refuseDescription(const char* why) {
    GXLOGE("Load Remote Version File Refused: %s (%s)", why, update::signatureUrl(versionUrl_).c_str());
    remoteFile_ = PackVersionFile();
    jobs_.clear();
    nextJob_ = -1;
    status_ = kStatusBadSignature;
    sendVersionResult();
}

}  // namespace gx
