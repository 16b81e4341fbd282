#include "engine/render/shaders.h"

namespace gx {
namespace shaders {

const char* const kPositionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* const kPositionTextureColorFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// The grey effect: the texel's luma (BT.601 weights), alpha kept, then the vertex colour.
const char* const kGrayFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    vec4 texel = texture2D(u_texture, v_texCoord);
    float luma = dot(texel.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = v_color * vec4(luma, luma, luma, texel.a);
}
)";

// The alpha comes from a second texture's red channel; the colour is put out premultiplied.
const char* const kAlphaTextureFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform sampler2D u_alphaTexture;
void main() {
    vec4 color = texture2D(u_texture, v_texCoord);
    color.a = texture2D(u_alphaTexture, v_texCoord).r;
    color.rgb *= color.a;
    gl_FragColor = v_color * color;
}
)";

// The alpha of the upper half lies half a texture below, as grey.
const char* const kCombineAlphaFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    vec4 color = texture2D(u_texture, v_texCoord);
    color.a = texture2D(u_texture, v_texCoord + vec2(0.0, 0.5)).r;
    color.rgb *= color.a;
    gl_FragColor = v_color * color;
}
)";

// Glyph atlases: the texture holds coverage only; the colour is the vertex colour.
const char* const kA8ColorFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = vec4(v_color.rgb, v_color.a * texture2D(u_texture, v_texCoord).a);
}
)";

const char* const kPositionColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_color = a_color;
}
)";

const char* const kPositionColorFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
void main() {
    gl_FragColor = v_color;
}
)";

}  // namespace shaders
}  // namespace gx
