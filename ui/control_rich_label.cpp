/*
 * Shows marked-up text as child nodes: labels for text, buttons for links, sprites for images and
 * animations. Setting the string parses it into styled items and makes the link, image and
 * animation nodes at once; text labels are made anew at each layout, because the width decides
 * where the text is cut. Layout places items from left to right on an open line and settles
 * heights when the line is closed. Each item holds its nodes until the text is cleared or, for
 * text pieces, wrapped again. The colour table and image settings are shared by all rich labels.
 */
#include "ui/control_rich_label.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "csprite/res_sprite_animate.h"
#include "csprite/sprite_ui.h"
#include "engine/nodes/label.h"
#include "engine/nodes/quad_util.h"
#include "engine/nodes/sprite.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/ui/control_button.h"
#include "ui/str_conv.h"

namespace gx {
namespace {

// Markup is outside input: sizes are kept where glyph atlases and positions stay sane.
constexpr float kMinRichFontSize = 1;
constexpr float kMaxRichFontSize = 256;
constexpr float kMaxItemSize = 8192;
constexpr float kMaxRichWidth = 1e7f;

struct SharedImageInfo {
    std::string resource;
    int width = 0;
    int height = 0;
    int scale = 1;
};

std::vector<Color3B>& colorTable() {
    static std::vector<Color3B> table;
    return table;
}

SharedImageInfo& imageInfo() {
    static SharedImageInfo info;
    return info;
}

// Also used for an image's scale. 9000 becomes 8192, -5 becomes 0, and a value that is not finite
// gives 0.
float itemSizeOf(const std::string& text) {
    const float v = StrConv::parseReal(text.c_str());
    return std::isfinite(v) ? std::clamp(v, 0.f, kMaxItemSize) : 0.f;
}

// Never gives 0, unlike an item size: 0.5 and values that are not finite become 1, and 1000
// becomes 256.
float fontSizeOf(const std::string& text) {
    const float v = StrConv::parseReal(text.c_str());
    return std::isfinite(v) ? std::clamp(v, kMinRichFontSize, kMaxRichFontSize) : kMinRichFontSize;
}

// Lives at namespace scope so that attrOf can hand out a reference to it as the fallback value.
const std::string kNoValue;

const std::string& attrOf(const Atom& tag, const char* name) { return GetAtomListValue(tag.attributes, name, kNoValue); }

}  // namespace

ControlRichLabel* ControlRichLabel::create(const char* text) {
    auto* label = new ControlRichLabel();
    label->init();
    label->autorelease();
    if (text) label->setString(text);
    return label;
}

ControlRichLabel::ControlRichLabel() {
    guiType_ = 15;
    anchorPoint_ = Vec2(0, 0);
    contentSize_ = widthLimit_;
}

ControlRichLabel::~ControlRichLabel() { clear(); }

void ControlRichLabel::addColor(int index, unsigned rgb) {
    if (index < 0 || index >= kMaxColors) return;
    std::vector<Color3B>& table = colorTable();
    // Gaps are filled with default colours: adding index 5 to an empty table makes six entries,
    // and markup can then refer to 0 to 4 as well.
    if (table.size() < static_cast<size_t>(index) + 1) table.resize(static_cast<size_t>(index) + 1);
    // The casts keep the low eight bits of each shift, so 0xFF8000 gives 255, 128, 0.
    table[static_cast<size_t>(index)] =
        Color3B{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

void ControlRichLabel::setImageInfo(const char* resource, int width, int height) {
    // Read while tags are parsed, so items that already exist keep their image and size until
    // their label's string is set again.
    imageInfo() = SharedImageInfo{resource ? resource : "", width, height, 1};
}

void ControlRichLabel::resetSharedSettings() {
    colorTable().clear();
    imageInfo() = SharedImageInfo{};
}

void ControlRichLabel::setString(const char* text) {
    if (!text) return;
    markup_ = text;
    // Parsing only appends, so the old items and their nodes have to go first.
    clear();
    doParse();
    needsLayout();
}

void ControlRichLabel::setDefaultFontSize(float size) {
    // Items took their font size when they were parsed, so their text keeps it until the next
    // setString. The layout itself uses this value only for the height of an empty single-line
    // label.
    defaultFontSize_ = size;
    needsLayout();
}

void ControlRichLabel::setShowMode(int mode) {
    if (mode != kModeLines && mode != kModeSingleLine) return;
    showMode_ = mode;
    // Single-line layout shrinks the content size to the text, so going back to wrapped lines
    // restores the size the caller asked for.
    if (mode == kModeLines) Node::setContentSize(widthLimit_);
    needsLayout();
}

void ControlRichLabel::setContentSize(const Size& size) {
    // Kept apart from the content size, which single-line layout overwrites.
    widthLimit_ = size;
    Node::setContentSize(size);
    needsLayout();
}

Size ControlRichLabel::getRichTextSize() {
    // A pending layout is run first, so the result belongs to the current text and width.
    if (isLayoutNeeded()) layout();
    return richTextSize_;
}

// Everything made for the items goes: labels, buttons, sprites, the underline records.
void ControlRichLabel::clear() {
    for (SubCtrlInfo& item : items_) {
        for (Node* node : item.nodes) {
            // Two holds are dropped here: the parent's, if the node was ever placed, and the
            // item's own.
            node->removeFromParent();
            node->release();
        }
    }
    items_.clear();
    // These lists point at nodes without retaining them, so they must not outlive the items.
    lineNodes_.clear();
    underlines_.clear();
    underlineLines_.clear();
    underlineColors_.clear();
}

// ---- markup to items ----

void ControlRichLabel::doParse() {
    parser_.Parse(markup_);
    for (const TextSegment& segment : parser_.getSegments()) {
        SubCtrlInfo item;
        if (segment.isBreak) {
            item.kind = SubCtrlInfo::kLineBreak;
            items_.push_back(std::move(item));
            continue;
        }
        item.fontSize = std::clamp(defaultFontSize_, kMinRichFontSize, kMaxRichFontSize);
        item.color = defaultColor_;
        // Every segment starts from the label's defaults and applies its own tags in order, so no
        // style carries over from the segment before.
        for (const Atom& tag : segment.tags) applyTag(tag, item);
        // Checked only after the tags: an image or animation tag adds its own item in applyTag and
        // needs no text.
        if (segment.text.empty()) continue;
        item.text = segment.text;
        if (!item.link.empty()) {
            addLinkItem(std::move(item));
        } else {
            item.kind = SubCtrlInfo::kText;
            items_.push_back(std::move(item));
        }
    }
}

// A tag's meaning is its first letter; later (inner) tags override earlier ones.
void ControlRichLabel::applyTag(const Atom& tag, SubCtrlInfo& item) {
    switch (tag.name.empty() ? '\0' : tag.name[0]) {
        case 'a': item.link = attrOf(tag, "href"); break;
        case 'b':
            item.outline = true;
            item.outlineColor = StrConv::parseColor4(attrOf(tag, "color").c_str());
            break;
        case 'f': {
            const std::string& index = attrOf(tag, "c");
            if (!index.empty()) {
                const int i = StrConv::parseInt(index.c_str());
                // An index outside the table leaves the colour as it was; with three entries, 3 is
                // ignored.
                if (i >= 0 && static_cast<size_t>(i) < colorTable().size()) item.color = colorTable()[static_cast<size_t>(i)];
            } else if (const std::string& color = attrOf(tag, "color"); !color.empty()) {
                // Skips the leading mark, so #FF8000 is read as FF8000. The value is not empty
                // here, so the pointer stays within the string.
                item.color = StrConv::parseColor3(color.c_str() + 1);
            }
            if (const std::string& size = attrOf(tag, "size"); !size.empty()) item.fontSize = fontSizeOf(size);
            break;
        }
        case 'i': {
            const std::string& shared = attrOf(tag, "c");
            const SharedImageInfo& info = imageInfo();
            // With a shared index, that value is the image name and the sheet, size and scale come
            // from setImageInfo; otherwise the tag's own attributes give them all.
            if (!shared.empty()) {
                addImageItem(info.resource, shared, static_cast<float>(info.width), static_cast<float>(info.height),
                             static_cast<float>(info.scale));
            } else {
                addImageItem(attrOf(tag, "name"), attrOf(tag, "image"), itemSizeOf(attrOf(tag, "width")),
                             itemSizeOf(attrOf(tag, "height")), itemSizeOf(attrOf(tag, "scale")));
            }
            break;
        }
        case 's': {
            const std::string& shared = attrOf(tag, "c");
            const SharedImageInfo& info = imageInfo();
            if (!shared.empty()) {
                addAnimationItem(info.resource, shared, static_cast<float>(info.width), static_cast<float>(info.height));
            } else {
                addAnimationItem(attrOf(tag, "name"), attrOf(tag, "anim"), itemSizeOf(attrOf(tag, "width")),
                                 itemSizeOf(attrOf(tag, "height")));
            }
            break;
        }
        case 'u':
            item.underline = true;
            item.underlineColor = StrConv::parseColor3(attrOf(tag, "uLineColor").c_str());
            break;
        case 'w': item.effect = true; break;
        default: break;
    }
}

void ControlRichLabel::addNodeItem(SubCtrlInfo item, Node* node) {
    node->setAnchorPoint(Vec2(0, 0));
    // The node has no parent until placeNode adds it, so the item keeps it alive; clear gives this
    // hold back.
    node->retain();
    item.nodes.push_back(node);
    items_.push_back(std::move(item));
}

// The button's title is a label like a text piece's; its release inside reports the link.
void ControlRichLabel::addLinkItem(SubCtrlInfo item) {
    item.kind = SubCtrlInfo::kLink;
    Label* title = Label::createWithTTF("", "", item.fontSize);   // the button gives it its text
    if (!title) return;
    if (item.outline) title->enableShadow(item.outlineColor, Size(1, -1), 0);
    if (item.effect) title->setEffect(Label::kEffectBold);
    if (item.underline) title->enableUnderline();
    ControlButton* button = ControlButton::create(title, nullptr);
    button->setTitleForState(item.text, kStateNormal);
    button->setTitleColorForState(item.color, kStateNormal);
    // Without zoom and margins a link sits in the line like plain text and does not grow under a
    // touch.
    button->setZoomOnTouchDown(false);
    button->setMargins(0, 0);
    button->addTargetWithActionForControlEvents([this](Control* sender, int) { onLinkReleased(sender); },
                                                kEventTouchUpInside);
    // Moves the item away, so everything the button needs from it has to be read before this.
    addNodeItem(std::move(item), button);
}

void ControlRichLabel::addImageItem(const std::string& sheet, const std::string& image, float w, float h,
                                    float scale) {
    SpriteUI* sprite = SpriteUI::createWithResCSpriteLoader(sheet.c_str(), image.c_str());
    if (!sprite) return;
    sprite->setContentSize(Size(w, h));
    sprite->setScale(scale);
    SubCtrlInfo item;
    item.kind = SubCtrlInfo::kImage;
    // The unscaled size is the room taken in the line. An image 20 wide with scale 2 is drawn 40
    // wide but still advances the line by 20.
    item.fixedSize = Size(w, h);
    item.scale = scale;
    addNodeItem(std::move(item), sprite);
}

void ControlRichLabel::addAnimationItem(const std::string& sheet, const std::string& anim, float w, float h) {
    Sprite* sprite = Sprite::create();
    if (!sprite) return;
    if (ResSpriteAnimate* action = ResSpriteAnimate::create(sheet.c_str(), anim.c_str())) sprite->runAction(action);
    SubCtrlInfo item;
    item.kind = SubCtrlInfo::kAnimation;
    item.fixedSize = Size(w, h);
    // Sets the anchor to the corner, so the centre anchor below has to come after it.
    addNodeItem(std::move(item), sprite);
    // The frames come in their own sizes: centred in the item's box.
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
}

// Called inside the button's own event: the handler may replace the text (and so the button),
// which must then live until the touch is done with it.
void ControlRichLabel::onLinkReleased(Control* button) {
    if (!linkHandler_) return;
    for (const SubCtrlInfo& item : items_) {
        if (item.kind != SubCtrlInfo::kLink || item.nodes.empty() || item.nodes[0] != button) continue;
        button->retain();
        button->autorelease();
        // Target and handler are copied because the handler may set a new string or another
        // handler, which would destroy the originals during the call. For the same reason the loop
        // is left right after it.
        const std::string target = item.link;
        LinkHandler handler = linkHandler_;
        handler(1, target);
        return;
    }
}

// ---- layout ----

float ControlRichLabel::layoutWidth() const {
    // In single-line mode the content size is the result of the last layout, so measuring against
    // it would keep the text from growing again.
    const float width = showMode_ == kModeSingleLine ? widthLimit_.width : contentSize_.width;
    return std::isfinite(width) ? std::clamp(width, 0.f, kMaxRichWidth) : 0.f;
}

void ControlRichLabel::layout() {
    ++work_.layouts;
    state_ = LayoutState{};
    cursor_ = Vec2(0, static_cast<float>(-defaultLineHeight_));
    richTextSize_ = Size();
    // Both lists point at text pieces of the previous layout, which wrapText is about to release.
    lineNodes_.clear();
    underlines_.clear();
    for (SubCtrlInfo& item : items_) {
        switch (item.kind) {
            case SubCtrlInfo::kLineBreak:
                if (showMode_ == kModeSingleLine) break;
                // A break on an empty line gives a blank line of default height. A break after
                // content only closes that line, which keeps the height of its tallest piece.
                if (lineNodes_.empty()) state_.lineHeight = static_cast<float>(defaultLineHeight_);
                endLine();
                break;
            case SubCtrlInfo::kText: wrapText(item); break;
            default: placeNode(item); break;
        }
    }
    if (showMode_ == kModeSingleLine) {
        finishSingleLine();
    } else if (!lineNodes_.empty()) {
        // Closes a last line that no break ended. After a trailing break nothing is open, so no
        // extra line is counted.
        endLine();
    }
    lines_ = state_.lines;
    // Reads the pieces' final positions, so every line has to be closed by now.
    rebuildUnderlines();
    Control::layout();   // last: adding the pieces above asked for another layout
}

// Made empty and given its text last: the label lays out once, with its colour and effects.
Label* ControlRichLabel::makePiece(const SubCtrlInfo& item, const std::string& text) {
    Label* piece = Label::createWithTTF("", "", item.fontSize);
    if (!piece) return nullptr;
    ++work_.labelsMade;
    piece->setAnchorPoint(Vec2(0, 0));
    piece->setColor(item.color);
    if (item.underline) {
        piece->enableUnderline();
        underlines_.push_back(Underline{piece, item.underlineColor});
    }
    if (item.outline) piece->enableOutline(item.outlineColor, 1);
    if (item.effect) piece->setEffect(Label::kEffectBold);
    piece->setString(text);
    return piece;
}

// Cuts the text into pieces that fit what is left of each line. A piece that does not fit even
// an empty line ends the item: the rest of its text is not shown.
void ControlRichLabel::wrapText(SubCtrlInfo& item) {
    // The last layout's pieces go even when the line is already clipped; otherwise text that no
    // longer fits would stay visible.
    for (Node* node : item.nodes) {
        node->removeFromParent();
        node->release();
    }
    item.nodes.clear();
    const float width = layoutWidth();
    const char* p = item.text.data();
    const char* end = p + item.text.size();
    while (p < end && !state_.clipped) {
        // Only whole units are offered: with a width of 100 and 37.4 used, 62 are left for the
        // text.
        const float available = std::floor(width - state_.x);
        ++work_.fitMeasures;
        const size_t n = available > 0 ? Label::fitByteCount(p, static_cast<size_t>(end - p), "", item.fontSize, available)
                                        : 0;
        if (n == 0) {
            // Without this exit, a width too small for the next character would open new lines
            // forever.
            if (lineNodes_.empty()) break;
            if (showMode_ == kModeSingleLine) {
                // Stays set for the rest of this layout, so later text items make no pieces and
                // later nodes are hidden.
                state_.clipped = true;
                break;
            }
            endLine();
            continue;
        }
        Label* piece = makePiece(item, std::string(p, n));
        if (!piece) break;
        piece->retain();
        item.nodes.push_back(piece);
        addChild(piece);
        const Size size = piece->getContentSize();
        // The height is provisional; endLine sets it once the tallest piece of the line is known.
        piece->setPosition(state_.nextX, 0);
        advance(piece, size.width, size.height);
        p += n;
        // Text left over means the line is full. If 6 of 10 bytes fit, the line is closed here and
        // the next pass measures the other 4 from the start of a new line.
        if (p < end) {
            if (showMode_ == kModeSingleLine) {
                state_.clipped = true;
                break;
            }
            endLine();
        }
    }
}

void ControlRichLabel::placeNode(SubCtrlInfo& item) {
    if (item.nodes.empty()) return;
    Node* node = item.nodes[0];
    if (item.kind == SubCtrlInfo::kImage) {
        // A frame that has arrived shows at the item's size (times its scale).
        auto* sprite = static_cast<SpriteUI*>(node);
        // Remembered so that sheetsArrived asks for a new layout only until this one has seen the
        // sheet.
        item.sheetArrived = sprite->IsResOk();
        const Size own = sprite->getTextureRect().size;
        if (item.sheetArrived && own.width > 0 && own.height > 0) {
            sprite->setContentSize(own);
            // The sprite takes the frame's own size and is scaled to the wanted one: an item 40
            // wide with scale 2 and a frame 160 wide gives 0.5. The test above keeps the divisor
            // from being 0.
            sprite->setScaleX(item.fixedSize.width * item.scale / own.width);
            sprite->setScaleY(item.fixedSize.height * item.scale / own.height);
        }
    }
    // A link's width comes from its title, so the button has to be laid out before it is measured.
    if (auto* button = dynamic_cast<ControlButton*>(node)) button->layout();
    const bool fixed = item.kind == SubCtrlInfo::kImage || item.kind == SubCtrlInfo::kAnimation;
    const Size size = fixed ? item.fixedSize : node->getContentSize();
    const float width = layoutWidth();
    // With a width of 100, a node 30 wide at 80 would reach 110 and moves to the next line. On an
    // empty line it is placed even if it is too wide, since a node cannot be split.
    if (state_.x + size.width > width && !lineNodes_.empty()) {
        if (showMode_ == kModeSingleLine) state_.clipped = true;
        else endLine();
    }
    if (!node->getParent()) addChild(node);
    // Set on every layout, so a node hidden by an earlier clip shows again once there is room.
    node->setVisible(!state_.clipped);
    if (state_.clipped) return;
    const Vec2 anchor = node->getAnchorPoint();
    // The position refers to the anchor: an animation 30 wide that starts at 50 and is anchored at
    // its centre goes to 65.
    node->setPosition(state_.nextX + anchor.x * size.width, 0);
    advance(node, size.width, size.height);
}

void ControlRichLabel::advance(Node* node, float width, float height) {
    state_.x += width;
    state_.nextX += width;
    state_.lineHeight = std::max(state_.lineHeight, height);
    cursor_.x = state_.x;
    state_.widest = std::max(state_.widest, state_.x);
    richTextSize_.width = state_.widest;
    lineNodes_.push_back(LineNode{node, height});
}

// Nodes are placed by their bottom edge (anchors other than 0 are the animation's centre).
void ControlRichLabel::endLine() {
    state_.widest = std::max(state_.widest, state_.x);
    state_.totalHeight += state_.lineHeight;
    cursor_.y = -state_.totalHeight;
    richTextSize_ = Size(state_.widest, state_.totalHeight);
    for (const LineNode& line : lineNodes_) {
        // Lines stack down from the top, and lower nodes are centred in their line. With a content
        // height of 100, a 20 high line above and this one 30 high, a node 20 high gets its bottom
        // at 100 - 50 + 5 = 55.
        const float bottom = contentSize_.height - state_.totalHeight + (state_.lineHeight - line.height) / 2;
        line.node->setPositionY(bottom + line.node->getAnchorPoint().y * line.height);
    }
    lineNodes_.clear();
    ++state_.lines;
    state_.x = 0;
    state_.nextX = 0;
    state_.lineHeight = 0;
}

// The one line becomes the label's size; an empty label is 0 wide and one default font size high.
void ControlRichLabel::finishSingleLine() {
    const bool empty = lineNodes_.empty();
    const Size size = empty ? Size(0, defaultFontSize_) : Size(state_.x, state_.lineHeight);
    // Has to precede endLine, which places the nodes from the content height. Calling the Node
    // version leaves the width limit as the caller set it.
    Node::setContentSize(size);
    if (!empty) endLine();
    richTextSize_ = Size(state_.widest, empty ? 0 : state_.totalHeight);
}

void ControlRichLabel::rebuildUnderlines() {
    underlineLines_.clear();
    underlineColors_.clear();
    for (const Underline& record : underlines_) {
        const Vec2 at = record.node->getPosition();
        // Each underline takes three numbers, left, right and bottom, which draw reads back in
        // steps of three.
        underlineLines_.insert(underlineLines_.end(), {at.x, at.x + record.node->getContentSize().width, at.y});
        underlineColors_.push_back(record.color);
    }
}

// True while some image's sheet is ready but the last layout has not yet used it.
bool ControlRichLabel::sheetsArrived() const {
    for (const SubCtrlInfo& item : items_) {
        if (item.kind == SubCtrlInfo::kImage && !item.sheetArrived && !item.nodes.empty() &&
            static_cast<SpriteUI*>(item.nodes[0])->IsResOk()) {
            return true;
        }
    }
    return false;
}

void ControlRichLabel::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (sheetsArrived()) needsLayout();   // an image's sheet came: it now has its size
    Control::visit(renderer, parentTransform, parentFlags);
}

// The underline records: one-pixel lines along the bottom of their pieces, in their own colour.
void ControlRichLabel::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    Control::draw(renderer, transform, flags);
    if (underlineColors_.empty()) return;
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_POSITION_COLOR);
    if (!state) return;
    std::vector<V3F_C4B_T2F_Quad> world(underlineColors_.size());
    for (size_t i = 0; i < underlineColors_.size(); ++i) {
        const float* line = &underlineLines_[i * 3];
        V3F_C4B_T2F_Quad q{};
        // A record of 10, 60, 5 gives a quad from (10, 5) to (60, 6) in the label's own space,
        // which the transform below then carries over.
        quad::setPositions(q, line[0], line[2], line[1], line[2] + 1);
        quad::setColor(q, quad::vertexColor(underlineColors_[i], opacity_, false));
        quad::transform(transform, q, world[i]);
    }
    DrawKey key;
    key.programState = state;
    key.blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    renderer->addQuads(key, world.data(), world.size());
}

}  // namespace gx
