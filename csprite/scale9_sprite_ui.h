// A nine-slice sprite whose picture comes from a sprite sheet (see UIResUser): the stretchable
// centre comes from the frame's segment record, by its type and centre flag:
//   type 0, or unknown   the zero rectangle: the nine-slice's own default
//   1, centre            r[1]
//   1, no centre         (r[1].x + r[1].width, r[1].y, 0, r[1].height)   a zero-wide band
//   2, centre            r[1]
//   2, no centre         (r[1].x, r[1].y + r[1].height, r[1].width, 0)   a zero-high band
//   3                    r[4]
// A record with fewer inner rectangles than its type uses gets the default and a log line. It
// tells no script function; a request without a picture leaves it as it was. Main thread only.
#pragma once

#include <string>

#include "csprite/ui_res_user.h"
#include "engine/nodes/scale9_sprite.h"

namespace gx {

// The cap insets of a frame's segment data (`name` only names it in the log line).
Rect scale9CapInsets(const SpriteFrame* frame, const char* name);

class Scale9SpriteUI : public Scale9Sprite, public UIResUser {
public:
    static Scale9SpriteUI* create();
    static Scale9SpriteUI* createWithSpriteFrame(SpriteFrame* frame);
    static Scale9SpriteUI* createWithResCSpriteLoader(const char* file, const char* imageName);
    static Scale9SpriteUI* createWithResCSpriteLoader(const char* file, const char* imageName, bool nineSliceEnabled);
    static Scale9SpriteUI* createWithFile(const char* file);
    static Scale9SpriteUI* createWithFile(const char* file, bool nineSliceEnabled);

    void setResCsprite(const char* file, const char* imageName) { initWithResCspriteLoader(file, imageName); }
    void setResFile(const char* file) { initWithResFile(file); }

protected:
    Scale9SpriteUI() = default;
    void OnTextureFinish(SpriteFrame* frame) override;
};

}  // namespace gx
