// A sprite drawn through a colour lookup table: each channel of a texel's colour is replaced by the
// same channel of the table at that value. The table is a row of pixels, value 0 at its left end and
// 255 at its right (a 256 x 1 image maps every value exactly; a shorter row is interpolated). It is
// an image loaded as a sprite sheet (setResFile: the sheet's first animation's first frame), so it
// may share a sheet page with other images. Until the table has arrived, or when it failed, the
// sprite draws as a plain sprite. Main thread only.
#pragma once

#include "engine/nodes/sprite.h"
#include "resource/res_obj.h"

namespace gx {

class GLProgramState;
class SpriteFrame;

class SpriteLUT : public Sprite, public ResourceProtocol {
public:
    static SpriteLUT* create();   // autoreleased; give it a picture as any sprite (setTexture, ...)
    void setResFile(const char* file);
    bool hasTable() const { return tableFrame_ != nullptr; }

    void setResource(ResObj* sheet, void* userData) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    ~SpriteLUT() override;

protected:
    SpriteLUT() = default;

private:
    void release();
    ResObj* sheet_ = nullptr;             // retained while held
    unsigned int requestId_ = 0;
    SpriteFrame* tableFrame_ = nullptr;   // retained
    GLProgramState* tableState_ = nullptr;   // retained: the program with this table's place
};

}  // namespace gx
