// 2D skeleton resources: a skeletal animation is three files sharing one base name,
//
//   role/hero.json      the skeleton (names the resource)
//   role/hero.atlas     the text atlas that cuts regions out of page images
//   role/hero.csprite   the sprite sheet whose first texture is the page picture
//
// Res2DSkeletonData waits for its sheet, then reads the atlas and the skeleton on the resource
// worker and is presented on the main thread. Each atlas page gets its texture from the sheet
// named after the page image ("hero.png" -> "role/hero.csprite") through its ResRendererObj.
// Main thread only, except the worker step.
//
//   ResObj* data = nullptr;
//   unsigned id = Res2DSkeleDataManager::getInstance()->AsyncLoad("role/hero.json", user, &data, 2);
//   data->retain();
//   ... user->setResource(data, nullptr): if data->IsOk(), getSkeletonData() is ready
//   ... when done: manager->CancelAsyncLoad(data, id); data->release();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "resource/res_obj.h"
#include "resource/res_obj_manager.h"

namespace gx {

class Texture2D;

namespace skel2d {
class Atlas;
struct AtlasPage;
class SkeletonData;
}  // namespace skel2d

// The base name of `name` (up to its last '.', all of it without one) followed by `extension`.
std::string skeletonDerivedName(const char* name, const char* extension);

// The runtime's file hook: the whole file through the pack-aware file reader, in a fresh malloc'd
// buffer followed by one zero byte; *size is the length without it. Null when it cannot be read.
char* readSkeletonFile(const char* path, size_t* size);

// Supplies one atlas page with its texture: the first texture of the sheet named after the page
// image. Made while the atlas is read (on the worker); it asks for the sheet only when
// RequestSheet is called, on the main thread.
class ResRendererObj : public ResourceProtocol {
public:
    ResRendererObj(skel2d::AtlasPage* page, const std::string& imagePath);
    ~ResRendererObj() override;   // cancels an outstanding request, releases the sheet
    ResRendererObj(const ResRendererObj&) = delete;
    ResRendererObj& operator=(const ResRendererObj&) = delete;

    void RequestSheet();   // main thread; once
    void setResource(ResObj* sheet, void* userData) override;

    // The page's texture now: null until the sheet has arrived, and again should the sheet be
    // unloaded (a reload), so a drawer never uses a texture that is gone.
    Texture2D* GetTexture() const;
    const std::string& GetSheetName() const { return sheetName_; }
    ResObj* GetSheet() const { return sheet_; }
    unsigned int GetRequestId() const { return requestId_; }

private:
    ResObj* sheet_ = nullptr;   // retained
    unsigned int requestId_ = 0;
    skel2d::AtlasPage* page_;
    std::string sheetName_;
};

class Res2DSkeletonData : public ResObj, public ResourceProtocol {
public:
    Res2DSkeletonData(const char* name, ResObjManager* manager);
    ~Res2DSkeletonData() override;

    // Null before presentation.
    const skel2d::SkeletonData* getSkeletonData() const;
    const skel2d::Atlas* getAtlas() const { return atlas_.get(); }
    ResObj* GetSheet() const { return sheet_; }
    unsigned int GetSheetRequestId() const { return sheetRequestId_; }

    // ResObj
    void PrepareResAsync() override;
    void Unload() override;
    void DepresentImpl() override;
    void OperationCompleted(unsigned int handle, ResLoadInfo& info) override;
    void Free() override {}   // owned by the manager
    // ResourceProtocol: the sheet has settled.
    void setResource(ResObj* sheet, void* userData) override;

private:
    class LoadJob;
    void cancelSheetRequest();
    void disposeSpine();

    std::unique_ptr<skel2d::SkeletonData> data_;
    std::unique_ptr<skel2d::Atlas> atlas_;
    ResObj* sheet_ = nullptr;   // the ResCsprite of the same base name; retained once requested
    unsigned int sheetRequestId_ = 0;
    LoadJob* pendingJob_ = nullptr;   // identifies our worker step's result; owned by the service
};

class Res2DSkeleDataManager : public ResObjManager {
public:
    // Created on first use: the director keeps it (its table of owned objects) and updates it every
    // frame with the system priority. One per process.
    static Res2DSkeleDataManager* getInstance();
    static Res2DSkeleDataManager* getInstanceIfExists();

    Res2DSkeleDataManager();
    ~Res2DSkeleDataManager() override;

    ResObj* Create(const char* name, unsigned int handle) override;
};

}  // namespace gx
