/*
 * Builds sprites whose pictures arrive through SpriteUI, and reads back the image value a sprite
 * was made from. A plain sprite is its own loader, while a nine-slice sprite owns a hidden loader
 * child, found by its tag, that hands over its frame once loaded. Either way the controls above
 * are then asked to lay out again.
 */
#include "ui/ui_sprites.h"

#include <cstring>

#include "csprite/sprite_ui.h"
#include "engine/nodes/scale9_sprite.h"
#include "engine/ui/control.h"

namespace gx {
namespace ui {
namespace {

constexpr int kLoaderTag = -7001;   // the hidden loader child of a nine-slice sprite

// Only the first colon splits: "a:b:c" gives resource "a" and image "b:c".
void splitImageValue(const char* value, std::string& resource, std::string& image) {
    const char* colon = std::strchr(value, ':');
    if (colon) {
        resource.assign(value, colon);
        image = colon + 1;
    } else {
        resource = value;
        image.clear();
    }
}

void relayoutControlsAbove(Node* node) {
    // Marks every control up to the root and not just the nearest, since a new size can change
    // each layout above it.
    for (Node* p = node ? node->getParent() : nullptr; p; p = p->getParent()) {
        if (auto* control = dynamic_cast<Control*>(p)) control->needsLayout();
    }
}

void load(SpriteUI* sprite, const char* value, SpriteUI::Notify notify) {
    std::string resource, image;
    splitImageValue(value ? value : "", resource, image);
    sprite->initWithResCspriteLoader(resource.c_str(), image.c_str(), std::move(notify));
}

// The nine-slice sprite takes the loader's frame; without nine-slicing the centre is the whole
// frame, so the picture stretches as one.
void onScale9Loaded(SpriteUI* loader, bool ok, bool scale9) {
    auto* target = dynamic_cast<Scale9Sprite*>(loader->getParent());
    if (!target || !ok) return;
    // Read before the frame changes, so a size set while the picture was loading survives; if
    // either side is zero, the frame's own size is used.
    const Size size = target->getContentSize();
    target->setSpriteFrame(loader->getSpriteFrame());
    const Size frame = target->getOriginalSize();
    if (!scale9) target->setCapInsets(Rect(0, 0, frame.width, frame.height));
    target->setContentSize(size.width > 0 && size.height > 0 ? size : frame);
    relayoutControlsAbove(target);
}

}  // namespace

Sprite* makeSprite(const char* value) {
    SpriteUI* sprite = SpriteUI::create();
    load(sprite, value, [](SpriteUI* s, bool) { relayoutControlsAbove(s); });
    return sprite;
}

Scale9Sprite* makeScale9Sprite(const char* value, bool scale9) {
    Scale9Sprite* sprite = Scale9Sprite::create();
    SpriteUI* loader = SpriteUI::create();
    loader->setVisible(false);
    // Attached before loading starts, because onScale9Loaded finds its target through the loader's
    // parent.
    sprite->addChild(loader, 0, kLoaderTag);
    load(loader, value, [scale9](SpriteUI* s, bool ok) { onScale9Loaded(s, ok, scale9); });
    return sprite;
}

void setScale9Image(Scale9Sprite* sprite, const char* value) {
    auto* loader = dynamic_cast<SpriteUI*>(sprite->getChildByTag(kLoaderTag));
    if (!loader) {
        loader = SpriteUI::create();
        loader->setVisible(false);
        sprite->addChild(loader, 0, kLoaderTag);
    }
    // Passing true leaves the cap insets alone instead of stretching the whole frame.
    load(loader, value, [](SpriteUI* s, bool ok) { onScale9Loaded(s, ok, true); });
}

std::string imageValueOf(Node* node) {
    auto* sprite = dynamic_cast<SpriteUI*>(node);
    if (!sprite && node) sprite = dynamic_cast<SpriteUI*>(node->getChildByTag(kLoaderTag));
    if (!sprite) return "";
    const std::string resource = sprite->getResName() ? sprite->getResName() : "";
    const std::string& image = sprite->getImageName();
    if (resource.empty() || image.empty()) return resource;
    return resource + ":" + image;
}

}  // namespace ui
}  // namespace gx
