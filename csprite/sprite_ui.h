// A sprite whose picture comes from a sprite sheet: the first frame of one named animation (the
// image name; empty = the sheet's first animation). It asks the sheet manager for the sheet, holds
// it while it lives, and shows the frame as soon as the sheet has arrived (at once when it has
// already). A single image file loaded as a sheet shows that image ("main").
//
// This is the plain sprite form scripts create from a sheet; the owner can be told when the
// picture arrived (ok) or the sheet failed (not ok) through the notify callback, once. Main
// thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/nodes/sprite.h"
#include "resource/res_obj.h"

namespace gx {

class ResCsprite;
class SpriteFrame;

class SpriteUI : public Sprite, public ResourceProtocol {
public:
    using Notify = std::function<void(SpriteUI* sprite, bool ok)>;

    static SpriteUI* create();
    // Autoreleased; shows nothing until the sheet has arrived.
    static SpriteUI* createWithResCSpriteLoader(const char* file, const char* imageName, Notify notify = Notify());
    // A file's first animation: a single image file shows that image.
    static SpriteUI* createWithFile(const char* file);

    bool initWithResCspriteLoader(const char* file, const char* imageName, Notify notify = Notify());
    void setResCsprite(const char* file, const char* imageName) { initWithResCspriteLoader(file, imageName); }
    void setResFile(const char* file) { initWithResCspriteLoader(file, ""); }
    void setImageName(const char* name);
    const std::string& getImageName() const { return imageName_; }
    const char* getResName() const;
    bool IsResOk() const { return resourceOk_; }

    void setResource(ResObj* sheet, void* userData) override;
    virtual void OnTextureFinish(SpriteFrame* frame);
    void clear();   // cancels the request, lets the sheet go, drops the callback

    ~SpriteUI() override;

protected:
    SpriteUI() = default;

private:
    std::string imageName_;
    ResObj* resource_ = nullptr;   // retained while held
    unsigned int requestId_ = 0;
    Notify notify_;
    bool resourceOk_ = false;
};

}  // namespace gx
