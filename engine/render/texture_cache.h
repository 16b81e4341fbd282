// Textures made from image files, shared by key (the file's full path). Main thread only.
#pragma once

#include <string>
#include <unordered_map>

namespace gx {

class Image;
class Texture2D;

class TextureCache {
public:
    static TextureCache* getInstance();
    static void destroyInstance();

    // The cached texture of the file, or a new one decoded from it; nullptr (logged) on failure.
    Texture2D* addImage(const std::string& path);
    Texture2D* addImage(Image* image, const std::string& key);
    Texture2D* getTextureForKey(const std::string& key) const;
    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& key);
    void removeUnusedTextures();   // those only the cache holds
    void removeAllTextures();
    size_t getTextureCount() const { return textures_.size(); }

private:
    TextureCache() = default;
    ~TextureCache();
    std::unordered_map<std::string, Texture2D*> textures_;   // retained
};

}  // namespace gx
