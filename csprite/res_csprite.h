// Sprite-sheet resources: every piece of 2D art (characters, effects, UI images, decorations,
// terrain slices) is a ResCsprite, shared through the one ResCspriteManager.
//
// A sheet is either a ".csprite" file (images plus named animations of frames on them, see
// csprite_file.h) or a single image file ("x.png"), which becomes one animation "main" of one
// frame covering the image. Its images are decoded by the texture decoder off the main thread;
// textures and animations are built on the main thread when the decoder reports back. ETC images
// are taken as they are and the sheet presents in the same frame.
//
// Using a sheet (main thread only), as every resource user does:
//
//   ResObj* sheet = nullptr;
//   unsigned id = ResCspriteManager::getInstance()->AsyncLoad("hero.csprite", user, &sheet, 1);
//   sheet->retain();
//   ... user->setResource(sheet, nullptr) once it settled: check sheet->IsOk(), then
//       static_cast<ResCsprite*>(sheet)->GetAnimationByName("walk") (first frame:
//       getFrames()[0]->getSpriteFrame())
//   ... when done: manager->CancelAsyncLoad(sheet, id); sheet->release();
//
// or hold a ResCspriteLoader, which does the asking, retaining and letting go for you.
//
// Release policy: a presented sheet nobody holds stays resident until the engine's used texture
// memory passes its texture cache limit; then the least recently released sheets nobody holds are
// freed until the memory is back under the limit. A sheet somebody holds is never freed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "csprite/csprite_file.h"
#include "engine/base/types.h"
#include "resource/res_obj.h"
#include "resource/res_obj_manager.h"
#include "resource/tex_decoder.h"

namespace gx {

class Animation;
class Image;
class Texture2D;

class ResCsprite : public ResObj, public DecodeProtocol {
public:
    enum Type : int32_t {
        kTypeNone = 0,      // a name without '.': cannot be presented
        kTypeSheet = 1,     // ".csprite"
        kTypeImage = 2,     // any other extension: a single image
    };

    ResCsprite(const char* name, ResObjManager* manager);
    ~ResCsprite() override;

    int EnsureResourceType();   // sets the type from the name and returns it

    // Null unless presented.
    Texture2D* GetFirstTexture2D() const;
    Animation* GetFirstAnimation() const;                 // some animation of the sheet
    Animation* GetAnimationByName(const char* name) const;
    const std::vector<Texture2D*>& GetTextures() const { return textures_; }
    size_t GetAnimationCount() const { return animations_.size(); }

    const Vec2& GetSortPoint() const { return sortPoint_; }
    int GetResCspriteType() const { return type_; }
    bool IsDirectImages() const { return directImages_; }
    unsigned int GetDecodeRequest() const { return decodeRequest_; }

    // Nearest-neighbour filtering for textures built from now on (default: smooth).
    void SetSmoothFiltering(bool smooth) { smooth_ = smooth; }
    bool IsSmoothFiltering() const { return smooth_; }

    // Keeps the file's bytes after presenting, so that the textures can be rebuilt from them
    // (ReDecode) without reading the file again, e.g. after the GL context was lost.
    void SetKeepBytes(bool keep) { keepBytes_ = keep; }
    // Decodes the kept bytes again and replaces the pixels of the existing textures in place
    // (frames and animations stay valid); the manager counts it until done. False when the sheet
    // is not presented, kept no bytes, or a re-decode is under way.
    bool ReDecode();
    bool IsReDecoding() const { return reDecode_; }

    // ResObj
    void PresentImpl() override {}
    void PresentImplAsync() override;
    void DepresentImpl() override;
    void AbortPresentImpl() override;
    // DecodeProtocol
    void setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) override;

private:
    bool presentSheet();
    bool presentSingleImage();
    bool startDecode();
    void failPresent();
    void buildTextures(std::vector<TextureDecoderResult>& results);
    Texture2D* makeTexture(Image* image);
    void rebuildTextures(std::vector<TextureDecoderResult>& results);
    void buildAnimations();
    void buildAnimation(const CspriteSprite& sprite, bool mirrored);
    void applyAliases();
    void applySegments();
    void buildSingleImageAnimation();
    void clearTextures();
    void clearAnimations();
    void storeAnimation(uint32_t key, Animation* animation);

    unsigned int decodeRequest_ = 0;
    int32_t type_ = kTypeNone;
    std::vector<Texture2D*> textures_;                     // the sheet holds the only reference
    std::map<uint32_t, Animation*> animations_;   // by hashString(name, 0); retained
    Vec2 sortPoint_{0, 0};
    bool reDecode_ = false;
    bool directImages_ = false;
    bool smooth_ = true;
    bool keepBytes_ = false;
    CspriteSheet sheet_;   // the records of the file being presented
};

class ResCspriteManager : public ResObjManager {
public:
    static constexpr unsigned kStaleCompactFrames = 2000;

    // Created on first use (the director creates it at start-up); one per process.
    static ResCspriteManager* getInstance();
    static ResCspriteManager* getInstanceIfExists();
    static void destroyInstance();   // DestroyAll and drop the singleton's reference

    ResCspriteManager();
    ~ResCspriteManager() override;

    ResObj* Create(const char* name, unsigned int handle) override;
    void update(float dt) override;   // notifications, fast releases, the texture-memory policy
    void ComplieCompleted(uint32_t handle);
    void AddReDecode() { ++reDecodesInFlight_; }
    int GetReDecodesInFlight() const { return reDecodesInFlight_; }
    size_t GetTimedReleaseCount() { return timedReleaseList().size(); }

    // One step of the texture-memory policy (update runs it every frame).
    void ReleaseUnderTexturePressure();
    void DropStaleTimedEntries();

private:
    int reDecodesInFlight_ = 0;
};

// Asks for a sheet and holds it while it lives: the request is cancelled and the sheet released
// when the loader is destroyed.
class ResCspriteLoader {
public:
    ResCspriteLoader(const char* name, ResourceProtocol* listener, uint8_t priority);
    // The bytes of the sheet are in hand (copied; presented at once when the sheet is unloaded).
    ResCspriteLoader(const std::vector<unsigned char>* bytes, const char* name, ResourceProtocol* listener,
                     uint8_t priority);
    ~ResCspriteLoader();
    ResCspriteLoader(const ResCspriteLoader&) = delete;
    ResCspriteLoader& operator=(const ResCspriteLoader&) = delete;

    ResCsprite* GetResCsprite() const { return sheet_; }
    unsigned int GetRequestId() const { return requestId_; }

private:
    void hold(ResObj* sheet);

    ResCsprite* sheet_ = nullptr;
    unsigned int requestId_ = 0;
};

// Makes the director create the sheet manager in its sprite-sheet slot (called once at launch by
// the application shell, after installResourceService()).
void installSpriteSheets();

}  // namespace gx
