/*
 * Maps keys to textures and holds one reference to each. Loading by path resolves a key, looks it
 * up, and decodes the file only on a miss; the overload that takes an image does the insertion for
 * both routes. Returned pointers carry no reference for the caller, who must retain a texture to
 * keep it past its removal from the cache.
 */
#include "engine/render/texture_cache.h"

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "engine/render/image.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {
TextureCache* g_textureCache = nullptr;
}

TextureCache* TextureCache::getInstance() {
    if (!g_textureCache) g_textureCache = new TextureCache();
    return g_textureCache;
}

void TextureCache::destroyInstance() {
    delete g_textureCache;
    g_textureCache = nullptr;
}

TextureCache::~TextureCache() { removeAllTextures(); }

Texture2D* TextureCache::addImage(const std::string& path) {
    const std::string key = FileUtils::getInstance()->fullPathForFilename(path);
    // A path that does not resolve gives an empty key, so the path itself stands in for it here
    // and at insertion.
    if (Texture2D* cached = getTextureForKey(key.empty() ? path : key)) return cached;
    Image* image = new Image();
    Texture2D* texture = image->initWithImageFile(path) ? addImage(image, key.empty() ? path : key) : nullptr;
    image->release();
    return texture;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
    if (Texture2D* cached = getTextureForKey(key)) return cached;
    // The reference that comes with new becomes the cache's own, hence no autorelease here.
    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        GXLOGE("TextureCache: cannot make a texture for '%s'", key.c_str());
        return nullptr;
    }
    textures_[key] = texture;
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto found = textures_.find(key);
    return found == textures_.end() ? nullptr : found->second;
}

void TextureCache::removeTexture(Texture2D* texture) {
    for (auto at = textures_.begin(); at != textures_.end(); ++at) {
        if (at->second != texture) continue;
        at->second->release();
        textures_.erase(at);
        return;
    }
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto found = textures_.find(key);
    if (found == textures_.end()) return;
    found->second->release();
    textures_.erase(found);
}

// A count of 1 means that the cache's reference is the last one. The iterator moves on through
// erase or ++, never both.
void TextureCache::removeUnusedTextures() {
    for (auto at = textures_.begin(); at != textures_.end();) {
        if (at->second->getReferenceCount() == 1) {
            at->second->release();
            at = textures_.erase(at);
        } else {
            ++at;
        }
    }
}

void TextureCache::removeAllTextures() {
    for (auto& [key, texture] : textures_) texture->release();
    textures_.clear();
}

}  // namespace gx
