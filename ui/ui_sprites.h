// Where the UI layer makes its resource-backed sprites. Image values are "resource:image" (split
// at the first colon; the sprite shows that image of the sprite sheet) or a plain file path.
//
// Plain sprites are the sheet-backed SpriteUI. Nine-slice sprites are the engine's Scale9Sprite
// fed by a hidden SpriteUI child that loads the picture and records where it came from; when the
// resource-backed nine-slice sprite class is in, makeScale9Sprite and imageValueOf are the only
// places to change. A sprite whose picture arrives later marks the controls above it as needing
// layout, so a button sized by its background settles when the sheet is there.
#pragma once

#include <string>

namespace gx {

class Node;
class Scale9Sprite;
class Sprite;

namespace ui {

Sprite* makeSprite(const char* value);
// `scale9` off stretches the whole picture; on keeps the corners (the middle third, or the
// frame's inner rectangle, or insets set later).
Scale9Sprite* makeScale9Sprite(const char* value, bool scale9);
// "resource:image" of a sprite made here, the resource alone when either part is empty, "" for
// any other node.
std::string imageValueOf(Node* node);
// Re-points an existing nine-slice sprite at another picture.
void setScale9Image(Scale9Sprite* sprite, const char* value);

}  // namespace ui
}  // namespace gx
