// Sources of the built-in programs (GLSL ES 1.00).
#pragma once

namespace gx {
namespace shaders {

extern const char* const kPositionTextureColorVert;
extern const char* const kPositionTextureColorFrag;
extern const char* const kGrayFrag;
extern const char* const kAlphaTextureFrag;
extern const char* const kCombineAlphaFrag;
extern const char* const kA8ColorFrag;
extern const char* const kPositionColorVert;
extern const char* const kPositionColorFrag;

}  // namespace shaders
}  // namespace gx
