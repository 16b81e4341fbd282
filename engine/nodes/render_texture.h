// A render texture: a texture with its own render target. Drawing between begin() and end()
// (visiting nodes with the renderer) lands in the texture instead of the frame, with the
// texture's pixels as points and the origin at its bottom left. The node shows the texture
// through its sprite. Reading it back (newImage, saveToFile) first runs what is queued.
#pragma once

#include <string>

#include "engine/nodes/node.h"

namespace gx {

class Image;
class Sprite;
class Texture2D;

class RenderTexture : public Node {
public:
    static RenderTexture* create(int width, int height);   // RGBA8888; nullptr for a bad size
    ~RenderTexture() override;

    void begin();
    void beginWithClear(float r, float g, float b, float a);
    void end();
    void clear(float r, float g, float b, float a);   // begin with a clear, then end

    Sprite* getSprite() const { return sprite_; }
    Texture2D* getTexture() const { return texture_; }
    uint32_t getTargetHandle() const { return target_; }

    // The texture's pixels, top row first (nullptr when nothing could be read). Autoreleased.
    Image* newImage();
    bool saveToFile(const std::string& path);

private:
    RenderTexture() = default;
    bool initWithSize(int width, int height);

    Texture2D* texture_ = nullptr;   // retained
    Sprite* sprite_ = nullptr;       // a child
    uint32_t target_ = 0;
    int width_ = 0, height_ = 0;
    bool begun_ = false;
};

}  // namespace gx
