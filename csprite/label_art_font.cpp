/*
 * Builds a row of textured quads from the first frames of named animations and submits it to the
 * renderer in one call. A label requests its sheet from the manager; once the sheet is presented
 * to setResource, the label adopts it and turns dirty, and the next visit rebuilds the quads
 * before draw sends off a transformed copy. The batch node loads one sheet itself and hands it to
 * its labels through the same setResource.
 */
#include "csprite/label_art_font.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/quad_util.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

// The align type indexes kAlignTable directly, so the rows must keep the order of AlignType. For
// height 25, GetTop gives 12 where halfTop is set.
struct AlignRow {
    Vec2 anchor;
    bool halfTop;   // GetTop: h / 2 (truncated) instead of 0 or h
    bool fullTop;
};
// By AlignType value.
const AlignRow kAlignTable[] = {
    {{0.5f, 1.0f}, false, false},
    {{0.5f, 0.5f}, true, false},
    {{0.5f, 0.0f}, false, true},
    {{1.0f, 0.5f}, true, false},
    {{0.0f, 0.5f}, true, false},
};
constexpr int kAlignCount = static_cast<int>(sizeof kAlignTable / sizeof kAlignTable[0]);

}  // namespace

// ---- LabelArtFont ----

LabelArtFont* LabelArtFont::create() {
    auto* label = new LabelArtFont();
    label->init();
    label->autorelease();
    return label;
}

LabelArtFont* LabelArtFont::createWithSpriteFile(const char* file) {
    LabelArtFont* label = create();
    label->initWithSpriteFile(file);
    return label;
}

LabelArtFont::~LabelArtFont() {
    cancelRequest();
    useSheet(nullptr);
}

// A nonzero id means the load is still pending and has to be cancelled; with id 0 only the
// reference is left to drop. Cancelling comes before the release because it still passes the
// sheet.
void LabelArtFont::cancelRequest() {
    ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists();
    if (requested_ && requestId_ && manager) manager->CancelAsyncLoad(requested_, requestId_);
    requestId_ = 0;
    if (requested_ && manager) requested_->release();
    requested_ = nullptr;
}

// The sheet in use holds a reference of its own: a label taken out of its batch node must not
// draw from a sheet the manager has freed.
void LabelArtFont::useSheet(ResCsprite* sheet) {
    // Retaining before releasing keeps the sheet alive when old and new are the same.
    if (sheet) sheet->retain();
    if (sheet_ && ResCspriteManager::getInstanceIfExists()) sheet_->release();
    sheet_ = sheet;
}

void LabelArtFont::initWithSpriteFile(const char* file) {
    cancelRequest();
    fileName_ = file ? file : "";
    // An empty name only ends the previous request; the sheet in use stays until another is
    // adopted.
    if (fileName_.empty()) return;
    ResObj* sheet = nullptr;
    requestId_ = ResCspriteManager::getInstance()->AsyncLoad(fileName_.c_str(), this, &sheet, 2, 0xFFFFFFFFu, false);
    requested_ = static_cast<ResCsprite*>(sheet);
    if (requested_) requested_->retain();
}

void LabelArtFont::setResource(ResObj* sheet, void*) {
    // Done before the tests below, so a request that ended in failure counts as finished too.
    if (sheet == requested_) requestId_ = 0;
    if (!sheet || !sheet->IsOk() || sheet == sheet_) return;
    auto* csprite = static_cast<ResCsprite*>(sheet);
    Texture2D* texture = csprite->GetFirstTexture2D();
    if (!texture) return;
    useSheet(csprite);
    // The program that fits the texture (plain, ETC, or with a separate alpha texture).
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(texture->getDefaultProgramName()));
    setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    dirty_ = true;
}

void LabelArtFont::addContent(const char* name) {
    if (!name) return;
    ImageName entry{};
    // The entry starts zeroed and at most 63 characters are copied, so longer names are cut and
    // still end in NUL.
    std::strncpy(entry.name, name, kImageNameSize - 1);
    content_.push_back(entry);
    dirty_ = contentChanged_ = true;
}

void LabelArtFont::addContent(const char* prefix, const char* text) {
    if (!prefix || !text) return;
    std::string name;
    // Goes byte by byte, so a character of several bytes in UTF-8 would become several names.
    for (const char* c = text; *c; ++c) {
        name.assign(prefix).push_back(*c);
        addContent(name.c_str());
    }
    dirty_ = contentChanged_ = true;
}

void LabelArtFont::clearContent() {
    content_.clear();
    dirty_ = contentChanged_ = true;
}

void LabelArtFont::setAlignType(int type) {
    // Quads do not depend on alignment, so nothing turns dirty. A type outside the table is stored
    // but leaves the anchor alone.
    if (type >= 0 && type < kAlignCount) setAnchorPoint(kAlignTable[type].anchor);
    align_ = type;
}

void LabelArtFont::setHorzSpace(int space) {
    const float value = static_cast<float>(space);
    if (std::fabs(value - horzSpace_) <= 0.001f) return;
    horzSpace_ = value;
    dirty_ = true;
}

float LabelArtFont::GetTop(float height) const {
    if (align_ < 0 || align_ >= kAlignCount) return 0;
    const AlignRow& row = kAlignTable[align_];
    if (row.fullTop) return height;
    return row.halfTop ? static_cast<float>(static_cast<int>(height / 2)) : 0;
}

Color4B LabelArtFont::quadColor() const { return Color4B{color_.r, color_.g, color_.b, opacity_}; }

void LabelArtFont::updateQuadColors() {
    const Color4B color = quadColor();
    for (V3F_C4B_T2F_Quad& q : quads_) quad::setColor(q, color);
}

void LabelArtFont::setColor(const Color3B& color) {
    if (color == color_) return;
    Node::setColor(color);
    updateQuadColors();
}

void LabelArtFont::setOpacity(uint8_t opacity) {
    if (opacity == opacity_) return;
    Node::setOpacity(opacity);
    updateQuadColors();
}

// Works in two passes, because centring an image needs the height of the tallest: the first
// collects the frames found and measures the row, the second places them. Only the first
// quadCount_ entries are filled, so skipped names leave no gap.
void LabelArtFont::rebuildQuads() {
    quads_.assign(content_.size(), V3F_C4B_T2F_Quad{});
    quadCount_ = 0;
    std::vector<SpriteFrame*> frames;
    frames.reserve(content_.size());
    float width = 0, height = 0;
    for (const ImageName& entry : content_) {
        Animation* animation = sheet_ ? sheet_->GetAnimationByName(entry.name) : nullptr;
        if (!animation || animation->getFrames().empty()) continue;
        SpriteFrame* frame = animation->getFrames()[0]->getSpriteFrame();
        frames.push_back(frame);
        width += frame->getOriginalSize().width + horzSpace_;
        height = std::max(height, frame->getOriginalSize().height);
    }
    setContentSize(Size(width, height));
    rect_ = Rect(0, 0, width, height);
    // Cleared before the early return, so a label whose names are all missing is not rebuilt on
    // each visit.
    dirty_ = false;
    const Texture2D* texture = sheet_ ? sheet_->GetFirstTexture2D() : nullptr;
    if (frames.empty() || !texture) return;
    const float W = static_cast<float>(texture->getPixelsWide());
    const float H = static_cast<float>(texture->getPixelsHigh());
    const Color4B color = quadColor();
    float pen = 0;
    for (SpriteFrame* frame : frames) {
        const Rect& r = frame->getRect();
        const Vec2& offset = frame->getOffset();
        V3F_C4B_T2F_Quad& q = quads_[size_t(quadCount_++)];
        // In a row 40 high, an image 30 high with offset 2 gets its bottom at 2 + (40 - 30) / 2 =
        // 7.
        const float bottom = offset.y + (height - r.size.height) / 2;
        const float left = pen + offset.x;
        quad::setPositions(q, left, bottom, left + r.size.width, bottom + r.size.height);
        const float u0 = r.origin.x / W, v0 = r.origin.y / H;
        if (!frame->isRotated()) {
            const float u1 = (r.origin.x + r.size.width) / W, v1 = (r.origin.y + r.size.height) / H;
            q.tl.texCoords = Vec2(u0, v0);
            q.bl.texCoords = Vec2(u0, v1);
            q.tr.texCoords = Vec2(u1, v0);
            q.br.texCoords = Vec2(u1, v1);
        } else {
            // A rotated image lies a quarter turn clockwise in the texture, so width and height
            // swap there. A 30x10 image at the origin of a 100x100 texture spans u 0 to 0.1 and v
            // 0 to 0.3, with its upright top left corner at (u1, v0).
            const float u1 = (r.origin.x + r.size.height) / W, v1 = (r.origin.y + r.size.width) / H;
            q.tl.texCoords = Vec2(u1, v0);
            q.bl.texCoords = Vec2(u0, v0);
            q.tr.texCoords = Vec2(u1, v1);
            q.br.texCoords = Vec2(u0, v1);
        }
        quad::setColor(q, color);
        // Must step as the first pass does. Two images 20 wide with space 3 start at 0 and 23 and
        // give a width of 46.
        pen += frame->getOriginalSize().width + horzSpace_;
    }
}

void LabelArtFont::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!sheet_ || content_.empty()) return;
    if (dirty_) rebuildQuads();
    Node::visit(renderer, parentTransform, parentFlags);
}

void LabelArtFont::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
    const Texture2D* texture = sheet_ ? sheet_->GetFirstTexture2D() : nullptr;
    if (!texture || quadCount_ == 0 || !programState_ || !renderer->checkVisibility(transform, contentSize_)) return;
    world_.resize(size_t(quadCount_));
    // quads_ stays in the label's own space, so an unchanged label can be drawn under a new
    // transform without a rebuild.
    for (int i = 0; i < quadCount_; ++i) quad::transform(transform, quads_[size_t(i)], world_[size_t(i)]);
    DrawKey key;
    key.programState = programState_;
    key.texture = texture->getHandle();
    key.alphaTexture = texture->getAlphaTexture() ? texture->getAlphaTexture()->getHandle() : 0;
    key.blend = blend_;
    renderer->addQuads(key, world_.data(), world_.size());
}

// ---- ArtFontBatchNode ----

ArtFontBatchNode* ArtFontBatchNode::createWithSpriteFile(const char* file) {
    auto* node = new ArtFontBatchNode();
    node->init();
    node->loader_ = std::make_unique<ResCspriteLoader>(file ? file : "", node, 2);
    node->autorelease();
    return node;
}

ArtFontBatchNode::~ArtFontBatchNode() {
    // Balances the retain in addChild for labels that were still waiting.
    for (Waiting& w : waiting_) w.label->release();
}

ResCsprite* ArtFontBatchNode::getSheet() const { return loader_ ? loader_->GetResCsprite() : nullptr; }

void ArtFontBatchNode::addChild(Node* child, int localZOrder, int tag) {
    // Refused with a log line rather than asserted: scripts reach this through gx.Node too.
    auto* label = dynamic_cast<LabelArtFont*>(child);
    if (!label) {
        logFormat(LogLevel::Error, kDefaultLogTag, "ArtFontBatchNode: only LabelArtFont children, refused");
        return;
    }
    ResCsprite* sheet = getSheet();
    // A waiting label is not a child yet, so this node neither visits nor lists it.
    if (!sheet || !sheet->IsOk()) {
        label->retain();
        waiting_.push_back({label, localZOrder, tag});
        return;
    }
    Node::addChild(label, localZOrder, tag);
    label->setResource(sheet, nullptr);
}

void ArtFontBatchNode::setResource(ResObj* sheet, void*) {
    if (!sheet || !sheet->IsOk()) return;
    loading_ = false;
    std::vector<Waiting> waiting;
    // Emptying the member first lets the loop run over a private list, which an addChild call made
    // meanwhile cannot change.
    waiting.swap(waiting_);
    for (Waiting& w : waiting) {
        Node::addChild(w.label, w.zOrder, w.tag);
        // Released only after the label has been added, since the waiting list's reference may be
        // the last one until then.
        w.label->release();
    }
    for (Node* child : getChildren()) {
        // Labels that already use this sheet return early from setResource and keep their quads.
        if (auto* label = dynamic_cast<LabelArtFont*>(child)) label->setResource(sheet, nullptr);
    }
}

}  // namespace gx
