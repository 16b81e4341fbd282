/*
 * Turns sheet files and single pictures into textures and named animations. PresentImplAsync
 * prepares a list of images, startDecode either parses them on the spot (ETC) or hands them to the
 * shared decoder, and both routes end in setDecodeData, which builds the objects, settles the
 * state and tells the listeners. A re-decode enters at startDecode and replaces only the pixels.
 * The manager keeps released sheets until texture memory passes its limit, and ResCspriteLoader
 * ties one request and one reference to its own lifetime.
 */
#include "csprite/res_csprite.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/image.h"
#include "engine/render/texture2d.h"
#include "foundation/string_hash.h"
#include "resource/resource_install.h"

namespace gx {
namespace {

constexpr const char* kMainAnimation = "main";   // the engine's default animation name
constexpr const char* kSheetExtension = ".csprite";
// How much shorter than the base time a frame may be and still count as equally long.
constexpr uint32_t kVariableTimeSlackMs = 10;

// Set and cleared by the manager's constructor and destructor; it holds no reference.
ResCspriteManager* g_manager = nullptr;

void releaseResultImages(std::vector<TextureDecoderResult>& results) {
    for (TextureDecoderResult& result : results) {
        if (result.image) result.image->release();
        // Nulled so that running over the same results again releases nothing twice.
        result.image = nullptr;
    }
}

// Direct (ETC) images are parsed here, on the main thread, into results as the decoder makes them.
bool parseDirect(const unsigned char* bytes, const CspriteImage& entry, TextureDecoderResult& result) {
    // Stored in the result before parsing, so releaseResultImages also frees an image whose
    // parsing failed.
    result.image = new Image();
    if (!result.image->initWithImageData(bytes + entry.dataOffset, entry.dataSize)) return false;
    if (entry.hasAlpha) {
        Image* alpha = new Image();
        bool ok = alpha->initWithImageData(bytes + entry.alphaOffset, entry.alphaSize);
        if (ok) result.image->setAlphaImage(alpha);
        // Dropped on success and failure alike; on success the colour image holds the alpha image.
        alpha->release();
        if (!ok) return false;
    }
    result.width = result.image->getWidth();
    result.height = result.image->getHeight();
    result.ok = true;
    return true;
}

}  // namespace

// ---- ResCsprite ----

ResCsprite::ResCsprite(const char* name, ResObjManager* manager) : ResObj(name, manager) {
    presentAsync_ = true;
    EnsureResourceType();
}

ResCsprite::~ResCsprite() {
    // The decoder must forget this object first, or it could deliver results to a destroyed one.
    AbortPresentImpl();
    clearAnimations();
    clearTextures();
}

int ResCsprite::EnsureResourceType() {
    const char* name = GetResName();
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        type_ = kTypeNone;
    } else {
        // The length test keeps the pointer below inside the name. The comparison is
        // case-sensitive: "a.csprite" is a sheet, while "a.png" and "a.CSPRITE" are images. A name
        // with no dot has no type, and PresentImplAsync fails it.
        size_t length = std::strlen(name), extension = std::strlen(kSheetExtension);
        bool sheet = length >= extension && std::strcmp(name + length - extension, kSheetExtension) == 0;
        type_ = sheet ? kTypeSheet : kTypeImage;
    }
    return type_;
}

Texture2D* ResCsprite::GetFirstTexture2D() const { return IsOk() && !textures_.empty() ? textures_[0] : nullptr; }

Animation* ResCsprite::GetFirstAnimation() const {
    // First in the map's order of hashed names, which need not be the order of sprites in the
    // sheet.
    return IsOk() && !animations_.empty() ? animations_.begin()->second : nullptr;
}

Animation* ResCsprite::GetAnimationByName(const char* name) const {
    if (!IsOk() || !name) return nullptr;
    // The hash and its seed 0 must match the keys given to storeAnimation, or no lookup succeeds.
    auto found = animations_.find(hashString(name, 0));
    return found == animations_.end() ? nullptr : found->second;
}

// ---- presenting ----

void ResCsprite::PresentImplAsync() {
    data_.rpos(0);
    // Stays false for empty data and for a resource with no type, so both end in failPresent along
    // with bad sheets.
    bool started = false;
    if (!data_.empty()) {
        if (type_ == kTypeSheet) started = presentSheet();
        if (type_ == kTypeImage) started = presentSingleImage();
    }
    if (!started) failPresent();
}

bool ResCsprite::presentSheet() {
    if (data_.isBorrowed()) data_.align();   // descrambling writes into the bytes
    unsigned char* bytes = const_cast<unsigned char*>(data_.contents());
    size_t size = data_.size();
    uint32_t magic = cspriteMagic(bytes, size);
    if (magic != csprite::kMagicPlain && magic != csprite::kMagicScrambled) {
        GXLOGE("Csprite Fmt Error![%s] %d %d", GetResName(), static_cast<int>(magic),
               static_cast<int>(csprite::kMagicPlain));
        return false;
    }
    if (magic == csprite::kMagicScrambled) {
        scrambleCsprite(bytes, size, getCspriteKey());
        // The kept bytes are a plain sheet from now on (a re-decode must not descramble twice).
        uint32_t plain = csprite::kMagicPlain;
        std::memcpy(bytes, &plain, sizeof(plain));
    }
    std::string error;
    if (!parseCsprite(bytes, size, sheet_, error)) {
        GXLOGE("Csprite bad file![%s] %s", GetResName(), error.c_str());
        return false;
    }
    return startDecode();
}

bool ResCsprite::presentSingleImage() {
    // A single picture is treated as a sheet with one image entry spanning all the bytes, so
    // startDecode and setDecodeData serve both types.
    sheet_ = CspriteSheet();
    CspriteImage whole;
    whole.dataSize = data_.size();
    sheet_.images.push_back(whole);
    return startDecode();
}

// Hands the images to the decoder, or, when the first one is ETC, presents them at once.
bool ResCsprite::startDecode() {
    const unsigned char* bytes = data_.contents();
    const std::vector<CspriteImage>& images = sheet_.images;
    // The first image decides for the whole sheet, so the list must hold at least one entry.
    directImages_ = Image::isEtc(bytes + images[0].dataOffset, images[0].dataSize);
    if (directImages_) {
        std::vector<TextureDecoderResult> results(images.size());
        bool ok = true;
        // parseDirect stands before "&& ok", so the remaining images are still parsed after one
        // fails, while ok stays false.
        for (size_t i = 0; i < images.size(); ++i) ok = parseDirect(bytes, images[i], results[i]) && ok;
        // This may empty sheet_, which images refers to, so images must not be read after this
        // call.
        setDecodeData(results, ok);
        releaseResultImages(results);
        // True even after a failure: false would make PresentImplAsync call failPresent a second
        // time and notify the listeners twice.
        return true;   // setDecodeData has settled the state
    }
    TexDecoder* decoder = TexDecoder::sharedTexDecoder();
    decoder->BeginMultiDecode(static_cast<int>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const CspriteImage& image = images[i];
        // The index ties each result to its image entry; setDecodeData and the frames' texture
        // indices rely on that order.
        decoder->AppendMultiDecode(static_cast<int>(i), GetResName(), bytes + image.dataOffset,
                                   static_cast<unsigned int>(image.dataSize),
                                   image.hasAlpha ? bytes + image.alphaOffset : nullptr,
                                   static_cast<unsigned int>(image.alphaSize));
    }
    // A non-zero id marks a decode in flight, which AbortPresentImpl can withdraw.
    decodeRequest_ = decoder->EndMultiDecode(this, GetPriority());
    return true;
}

// The sheet is unloaded and failed; its users are told (they test IsError()).
void ResCsprite::failPresent() {
    // Aborted before data_ is destroyed, because the decoder was given pointers into those bytes.
    AbortPresentImpl();
    clearAnimations();
    clearTextures();
    sheet_ = CspriteSheet();
    data_.destroy();
    // ReDecode raised the manager's count, so whichever way it ends (success, failure or leaving
    // presentation) must lower it once; clearing the flag prevents a second time.
    if (reDecode_) {
        reDecode_ = false;
        if (auto* manager = dynamic_cast<ResCspriteManager*>(GetManager())) manager->ComplieCompleted(GetHandle());
    }
    // Set before the listeners run, since they read the state.
    SetState(Failed);
    CallLoadedListners();
}

void ResCsprite::setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) {
    // The request is over, so the abort inside failPresent finds nothing to withdraw.
    decodeRequest_ = 0;
    if (!ok || results.size() != sheet_.images.size()) {
        GXLOGE("Csprite decode is not all suc! name is [%s]", GetResName());
        failPresent();
        return;
    }
    if (reDecode_) {
        // Animations are left as they are, since their frames point at texture objects that
        // survive the re-decode.
        rebuildTextures(results);
        reDecode_ = false;
        if (auto* manager = dynamic_cast<ResCspriteManager*>(GetManager())) manager->ComplieCompleted(GetHandle());
    } else {
        buildTextures(results);
        if (type_ == kTypeSheet) {
            // The order matters: aliases look up finished animations, and segments may name an
            // animation by its alias.
            buildAnimations();
            applyAliases();
            applySegments();
        } else {
            buildSingleImageAnimation();
        }
    }
    // Runs after the building steps, which still read the sheet's flags, sprites and segments.
    // When the bytes are kept, the image entries stay as well, because ReDecode needs both.
    if (!keepBytes_) {
        data_.destroy();
        sheet_ = CspriteSheet();
    }
    SetState(Presented);
    CallLoadedListners();
}

// ---- textures ----

Texture2D* ResCsprite::makeTexture(Image* image) {
    // The caller owns this reference; clearTextures gives it back.
    auto* texture = new Texture2D();
    // Put on the image before the texture is initialised from it.
    image->setPremultipliedAlpha((sheet_.flags & csprite::kPremultiplied) != 0);
    texture->initWithImage(image);
    if (!smooth_) texture->setAliasTexParameters();
    // A separate alpha picture becomes a second texture with the same filtering. Only an ETC image
    // without one consults the sheet's combined-alpha flag.
    if (Image* alpha = image->getAlphaImage()) {
        Texture2D* alphaTexture = Texture2D::create();
        alphaTexture->initWithImage(alpha);
        if (!smooth_) alphaTexture->setAliasTexParameters();
        texture->setAlphaTexture(alphaTexture);
    } else if (image->getFileType() == Image::Format::ETC) {
        texture->setCombineAlpha((sheet_.flags & csprite::kCombineAlpha) != 0);
    }
    return texture;
}

void ResCsprite::buildTextures(std::vector<TextureDecoderResult>& results) {
    clearTextures();
    // Pushed in image order, so a frame's textureIndex can index textures_ directly.
    for (TextureDecoderResult& result : results) textures_.push_back(makeTexture(result.image));
}

// New pixels for the same texture objects, so frames that point at them stay valid.
void ResCsprite::rebuildTextures(std::vector<TextureDecoderResult>& results) {
    for (size_t i = 0; i < results.size() && i < textures_.size(); ++i) {
        Image* image = results[i].image;
        // Each decode yields a new image, so the flag has to be applied again.
        image->setPremultipliedAlpha((sheet_.flags & csprite::kPremultiplied) != 0);
        textures_[i]->initWithImage(image);
        Texture2D* alphaTexture = textures_[i]->getAlphaTexture();
        // The existing alpha texture is refilled in place; none is added or removed if only one
        // side has alpha.
        if (alphaTexture && image->getAlphaImage()) alphaTexture->initWithImage(image->getAlphaImage());
    }
}

void ResCsprite::clearTextures() {
    for (Texture2D* texture : textures_) texture->release();
    textures_.clear();
}

// ---- animations ----

void ResCsprite::storeAnimation(uint32_t key, Animation* animation) {
    // Retained before the old entry is released: an alias naming itself stores the animation it
    // replaces, which could otherwise be freed in between. A later entry with the same key wins.
    animation->retain();
    auto found = animations_.find(key);
    if (found != animations_.end()) {
        found->second->release();
        found->second = animation;
    } else {
        animations_.emplace(key, animation);
    }
}

void ResCsprite::clearAnimations() {
    for (auto& entry : animations_) entry.second->release();
    animations_.clear();
}

void ResCsprite::buildAnimations() {
    clearAnimations();
    for (const CspriteSprite& sprite : sheet_.sprites) {
        buildAnimation(sprite, false);
        // The mirrored version is a separate animation over the same texture areas, with its
        // frames marked as mirrored.
        if (sprite.hasMirror) buildAnimation(sprite, true);
    }
}

void ResCsprite::buildAnimation(const CspriteSprite& sprite, bool mirrored) {
    if (textures_.empty()) {
        GXLOGE("csprite error:%s", GetResName());
        return;
    }
    std::vector<AnimationFrame*> frames;
    // Becomes true once a frame's time differs too much from the base. With a base of 100 ms, 95
    // gives 5 and counts as equal, 89 gives 11 and does not, and 101 wraps to 4294967295 and does
    // not either.
    bool variable = false;
    for (const CspriteFrame& f : sprite.frames) {
        Texture2D* texture = textures_[f.textureIndex];   // the reader checked the index
        // u and v are fractions of the texture and are cut down to whole pixels: 0.25 of a
        // 510-pixel width is 127.5 and becomes 127. Width and height are used as they are.
        Rect rect(std::trunc(f.u * texture->getPixelsWide()), std::trunc(f.v * texture->getPixelsHigh()), f.width,
                  f.height);
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, rect, f.rotated, Vec2(f.offsetX, f.offsetY),
                                                            Size(f.width, f.height));
        frame->setMirrored(mirrored);
        // Unsigned on purpose: a frame longer than the base wraps to a large difference.
        if (static_cast<uint32_t>(sprite.baseTimeMs - f.timeMs) > kVariableTimeSlackMs) variable = true;
        // A base time of 0 has no ratio: every frame then lasts one unit.
        float units = sprite.baseTimeMs ? static_cast<float>(f.timeMs) / static_cast<float>(sprite.baseTimeMs) : 1.f;
        // A duration is given in units of the base time: 150 ms on a base of 100 ms is 1.5 units,
        // which at 0.1 s per unit lasts 0.15 s.
        frames.push_back(AnimationFrame::create(frame, units));
    }
    Animation* animation = Animation::create(frames, static_cast<float>(sprite.baseTimeMs) / 1000.f, 2);
    animation->setLoopType(sprite.loopType);
    animation->setRestoreOriginalFrame(false);
    animation->setCustomTime(variable);
    storeAnimation(hashString(mirrored ? sprite.mirrorName.c_str() : sprite.name.c_str(), 0), animation);
    // There is one sort point per resource, so the last sprite built decides it.
    sortPoint_ = Vec2(sprite.sortX, sprite.sortY);
}

void ResCsprite::applyAliases() {
    for (const CspriteAlias& alias : sheet_.aliases) {
        // Looked up among the animations stored so far, so an alias may point to another alias
        // listed before it.
        auto target = animations_.find(hashString(alias.target.c_str(), 0));
        if (target == animations_.end()) {
            GXLOGW("csprite alias %s -> %s: no such animation in [%s]", alias.name.c_str(), alias.target.c_str(),
                   GetResName());
            continue;
        }
        // Both names share one animation object, each entry with its own reference, so a segment
        // applied through one name shows through the other.
        storeAnimation(hashString(alias.name.c_str(), 0), target->second);
    }
}

void ResCsprite::applySegments() {
    for (const CspriteSegment& segment : sheet_.segments) {
        auto found = animations_.find(hashString(segment.animation.c_str(), 0));
        if (found == animations_.end()) {
            GXLOGW("csprite segment of %s: no such animation in [%s]", segment.animation.c_str(), GetResName());
            continue;
        }
        const std::vector<AnimationFrame*>& frames = found->second->getFrames();
        // Segments describe a single picture, so an animation with several frames, or none, is
        // passed over.
        if (frames.size() != 1) continue;
        SpriteFrame* frame = frames[0]->getSpriteFrame();
        frame->setCentre(segment.centre);
        frame->setSegmentType(static_cast<int>(segment.type));
        for (const CspriteSegmentRect& r : segment.rects) {
            frame->addInnerRect(Rect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                     static_cast<float>(r.height)));
        }
    }
}

void ResCsprite::buildSingleImageAnimation() {
    clearAnimations();
    Texture2D* texture = textures_[0];
    // The frame spans the whole texture in pixels, with no offset or rotation.
    Size size(static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()));
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(Vec2(0, 0), size), false, Vec2(0, 0), size);
    Animation* animation = Animation::create({AnimationFrame::create(frame, 1)}, 1.0f, 2);
    animation->setLoopType(0);
    animation->setRestoreOriginalFrame(false);
    // Stored under the default name, so a plain picture can be looked up like a sheet's animation.
    storeAnimation(hashString(kMainAnimation, 0), animation);
}

// ---- leaving ----

void ResCsprite::DepresentImpl() {
    // Withdrawn first, so no result can arrive for a sheet whose contents are being cleared.
    // Unlike failPresent, this leaves data_ alone.
    AbortPresentImpl();
    if (reDecode_) {
        reDecode_ = false;
        if (auto* manager = dynamic_cast<ResCspriteManager*>(GetManager())) manager->ComplieCompleted(GetHandle());
    }
    clearAnimations();
    clearTextures();
    sheet_ = CspriteSheet();
}

void ResCsprite::AbortPresentImpl() {
    if (!decodeRequest_) return;
    // Looked up only if it exists: without a decoder nothing is in flight, and none should be
    // created just to abort.
    if (TexDecoder* decoder = TexDecoder::getInstanceIfExists()) decoder->AbortDecode(decodeRequest_);
    decodeRequest_ = 0;
}

bool ResCsprite::ReDecode() {
    // Needs the kept bytes and image entries, and refuses while a re-decode is still running, so
    // the manager counts each one once.
    if (!IsOk() || !keepBytes_ || data_.empty() || sheet_.images.empty() || reDecode_) return false;
    // The flag and the count are set before startDecode, because ETC images finish inside that
    // call and setDecodeData must already see a re-decode.
    reDecode_ = true;
    if (auto* manager = dynamic_cast<ResCspriteManager*>(GetManager())) manager->AddReDecode();
    return startDecode();
}

// ---- ResCspriteManager ----

ResCspriteManager* ResCspriteManager::getInstance() {
    // The constructor stores the pointer in g_manager, so the result of new is not needed here.
    if (!g_manager) new ResCspriteManager();
    return g_manager;
}

ResCspriteManager* ResCspriteManager::getInstanceIfExists() { return g_manager; }

void ResCspriteManager::destroyInstance() {
    if (!g_manager) return;
    ResCspriteManager* manager = g_manager;
    // Destroys the sheets now, even if someone else still holds the manager after the release
    // below.
    manager->DestroyAll();
    manager->release();
}

ResCspriteManager::ResCspriteManager() {
    assert(!g_manager && "ResCspriteManager: a second instance of a singleton");
    g_manager = this;
}

ResCspriteManager::~ResCspriteManager() {
    DestroyAll();
    if (g_manager == this) g_manager = nullptr;
}

ResObj* ResCspriteManager::Create(const char* name, unsigned int handle) {
    // Makes a new sheet without looking for one of the same name.
    auto* sheet = new ResCsprite(name, this);
    sheet->SetHandle(handle);
    AddResource(sheet);
    return sheet;
}

void ResCspriteManager::ComplieCompleted(uint32_t handle) {
    (void)handle;
    // Guarded so that the count does not drop below zero.
    if (reDecodesInFlight_ > 0) --reDecodesInFlight_;
}

void ResCspriteManager::update(float dt) {
    (void)dt;
    runPendingNotifications();
    releaseFastList();
    // The list is compacted only once every kStaleCompactFrames frames, not on each update.
    if (Director::exists() && Director::getInstance()->getTotalFrames() % kStaleCompactFrames == 0) {
        DropStaleTimedEntries();
    }
    ReleaseUnderTexturePressure();
}

// An entry whose object was released again later (its expected time moved on) or is gone.
void ResCspriteManager::DropStaleTimedEntries() {
    std::vector<TimedRelease>& list = timedReleaseList();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const TimedRelease& entry) {
                                  // With an entry time of 100, an object now expected at 250 makes
                                  // the entry stale, while one still expected at 100 keeps it.
                                  return !entry.object || entry.time < entry.object->GetExpectReleaseTime();
                              }),
               list.end());
}

// Sheets stay after their last release until texture memory runs short; then those released
// longest ago go first, until the memory is back under the limit.
void ResCspriteManager::ReleaseUnderTexturePressure() {
    const size_t limit = Texture2D::getTextureCacheLimit();
    if (Texture2D::getUsedTextureMemory() <= limit) return;
    std::vector<TimedRelease>& list = timedReleaseList();
    size_t walked = 0;
    // The margin of 10 makes it stop slightly below the limit: with a limit of 1000, work starts
    // at 1001 and ends at 989 or less.
    while (walked < list.size() && Texture2D::getUsedTextureMemory() + 10 >= limit) {
        TimedRelease entry = list[walked++];   // a copy: freeing clears entries of the object
        ResObj* object = entry.object;
        // An object in use again, or released again later, is not freed through this entry.
        if (object && object->IsFreeable() && object->GetExpectReleaseTime() <= entry.time) FreeResObj(object);
    }
    // Everything walked over is removed, including entries whose object was not freed. The count
    // stays valid because freeing blanks entries instead of removing them.
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(walked));
}

// ---- ResCspriteLoader ----

ResCspriteLoader::ResCspriteLoader(const char* name, ResourceProtocol* listener, uint8_t priority) {
    ResObj* sheet = nullptr;
    // The id is kept for the cancel in the destructor, and hold() adds the reference that keeps
    // the sheet.
    requestId_ = ResCspriteManager::getInstance()->AsyncLoad(name, listener, &sheet, priority, ~0u, false);
    hold(sheet);
}

ResCspriteLoader::ResCspriteLoader(const std::vector<unsigned char>* bytes, const char* name,
                                   ResourceProtocol* listener, uint8_t priority) {
    ResObj* sheet = nullptr;
    // Takes the bytes from the caller instead of a file; from there on, the loader behaves as in
    // the other constructor.
    requestId_ = ResCspriteManager::getInstance()->AsyncPresent(bytes, name, listener, &sheet, priority, ~0u, false);
    hold(sheet);
}

void ResCspriteLoader::hold(ResObj* sheet) {
    // The cast holds because ResCspriteManager::Create makes only ResCsprite objects.
    sheet_ = static_cast<ResCsprite*>(sheet);
    if (sheet_) sheet_->retain();
}

// The manager deletes every sheet when it goes; a loader that outlives it has nothing to let go.
ResCspriteLoader::~ResCspriteLoader() {
    ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists();
    if (!sheet_ || !manager) return;
    // Cancelled first, while the reference still keeps the sheet alive.
    manager->CancelAsyncLoad(sheet_, requestId_);
    sheet_->release();
}

// ---- joining the director ----

void installSpriteSheets() {
    // Only registers a factory; the manager is created when that factory is first called, unless
    // something has asked for it earlier.
    setStandardResManagerFactory(StandardResManager::SpriteSheets, [] { return ResCspriteManager::getInstance(); });
}

}  // namespace gx
