// A sprite whose picture comes from a sprite sheet: the first frame of one named animation (the
// image name; empty = the sheet's first animation). It asks the sheet manager for the sheet, holds
// it while it lives, and shows the frame as soon as the sheet has arrived (at once when it has
// already). A single image file loaded as a sheet shows that image ("main"). The request, the
// notification order and the failure path are UIResUser's (ui_res_user.h); the script function
// of a request gets (sprite, ok) once. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "csprite/ui_res_user.h"
#include "engine/nodes/sprite.h"

namespace gx {

class SpriteFrame;

class SpriteUI : public Sprite, public UIResUser {
public:
    using Notify = std::function<void(SpriteUI* sprite, bool ok)>;

    static SpriteUI* create();
    static SpriteUI* createWithSpriteFrame(SpriteFrame* frame);
    // Autoreleased; shows nothing until the sheet has arrived.
    static SpriteUI* createWithResCSpriteLoader(const char* file, const char* imageName, Notify notify = Notify());
    // A file's first animation: a single image file shows that image.
    static SpriteUI* createWithFile(const char* file);
    // Null when bytes is null.
    static SpriteUI* createWithData(const std::vector<unsigned char>* bytes, const char* name);

    bool initWithResCspriteLoader(const char* file, const char* imageName, Notify notify = Notify());
    void setResCsprite(const char* file, const char* imageName) { initWithResCspriteLoader(file, imageName); }
    void setResFile(const char* file) { initWithResCspriteLoader(file, ""); }

    // Shows the frame (null: no picture) and tells the script function, as a sheet's arrival does.
    void OnTextureFinish(SpriteFrame* frame) override;

    ~SpriteUI() override = default;

protected:
    SpriteUI() = default;
    void scriptNotify(bool ok) override { callScriptFunction(ok); }
};

}  // namespace gx
