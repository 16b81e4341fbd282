/*
 * Turns a frame's segment record into the cap insets of a nine-slice sprite, and builds such
 * sprites from a loader request or a ready frame. The loader-based factories start from an empty
 * sprite and ask for the picture; OnTextureFinish then installs the frame with its insets and puts
 * back the size and anchor the caller had chosen. A frame passed in directly skips that path and
 * gets the zero rectangle as its insets.
 */
#include "csprite/scale9_sprite_ui.h"

#include "engine/base/log.h"
#include "engine/nodes/sprite_frame.h"

namespace gx {
namespace {

// Inner rectangles each segment type reads (r[1] for types 1 and 2, r[4] for type 3).
size_t rectsNeeded(int type) { return type == 1 || type == 2 ? 2 : type == 3 ? 5 : 0; }

}  // namespace

// Without the centre flag, the band starts at the far edge of r[1]. For example, r[1] = (10, 0,
// 30, 40) gives (40, 0, 0, 40) for type 1 and (10, 40, 30, 0) for type 2.
Rect scale9CapInsets(const SpriteFrame* frame, const char* name) {
    if (!frame) return Rect();
    const int type = frame->getSegmentType();
    const std::vector<Rect>& r = frame->getInnerRects();
    const size_t needed = rectsNeeded(type);
    if (needed == 0) return Rect();
    // This check must come before the switch, which indexes r[1] or r[4] directly.
    if (r.size() < needed) {
        logFormat(LogLevel::Warn, kDefaultLogTag, "Scale9SpriteUI: segment of [%s] has %d inner rects, type %d needs %d; default insets",
                  name ? name : "", static_cast<int>(r.size()), type, static_cast<int>(needed));
        return Rect();
    }
    const bool centre = frame->isCentre();
    switch (type) {
        case 1:
            return centre ? r[1] : Rect(r[1].getMaxX(), r[1].origin.y, 0, r[1].size.height);
        case 2:
            return centre ? r[1] : Rect(r[1].origin.x, r[1].getMaxY(), r[1].size.width, 0);
        default:
            return r[4];
    }
}

Scale9SpriteUI* Scale9SpriteUI::create() {
    auto* sprite = new Scale9SpriteUI();
    sprite->init();
    // OnTextureFinish puts this anchor back after the picture arrives, unless the resource's own
    // anchor is wanted.
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    sprite->autorelease();
    return sprite;
}

Scale9SpriteUI* Scale9SpriteUI::createWithSpriteFrame(SpriteFrame* frame) {
    auto* sprite = new Scale9SpriteUI();
    if (!sprite->initWithSpriteFrame(frame, Rect())) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

Scale9SpriteUI* Scale9SpriteUI::createWithResCSpriteLoader(const char* file, const char* imageName) {
    Scale9SpriteUI* sprite = create();
    sprite->initWithResCspriteLoader(file, imageName);
    return sprite;
}

Scale9SpriteUI* Scale9SpriteUI::createWithResCSpriteLoader(const char* file, const char* imageName,
                                                           bool nineSliceEnabled) {
    Scale9SpriteUI* sprite = create();
    // Set before the request, so the mode is already in place whenever the picture arrives.
    sprite->setScale9Enabled(nineSliceEnabled);
    sprite->initWithResCspriteLoader(file, imageName);
    return sprite;
}

Scale9SpriteUI* Scale9SpriteUI::createWithFile(const char* file) { return createWithResCSpriteLoader(file, ""); }

Scale9SpriteUI* Scale9SpriteUI::createWithFile(const char* file, bool nineSliceEnabled) {
    return createWithResCSpriteLoader(file, "", nineSliceEnabled);
}

void Scale9SpriteUI::OnTextureFinish(SpriteFrame* frame) {
    if (!frame) return;
    // A size set before the picture came is kept (otherwise the frame's size), and so is the
    // sprite's own anchor point unless the frame's is wanted.
    const Size wanted = getContentSize();
    const Vec2 anchor = getAnchorPoint();
    initWithSpriteFrame(frame, scale9CapInsets(frame, getImageName()));
    // Both sides must be positive for the earlier size to count: a size of 100 x 0 gives way to
    // the frame's.
    if (wanted.width > 0 && wanted.height > 0) setContentSize(wanted);
    if (!isUseResAnchor()) setAnchorPoint(anchor);
    onUISourceLoaded();
}

}  // namespace gx
