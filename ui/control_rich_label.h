// A paragraph of marked-up text (mini_html_parser.h): coloured, sized, outlined and underlined
// runs, links (push buttons that report to a handler), inline images and animations, and line
// breaks. setString turns every segment into an item; layout() lays the items out in lines that
// wrap at the label's width, cutting text between characters with the label's fit measure. The
// first line is at the top of the content; the laid-out size is (widest line, total height).
//
// Show modes: kModeLines wraps; kModeSingleLine keeps everything on one line, clips what passes
// the width set by setContentSize, and then takes the line's own size as its content size (a chat
// bar's last message).
//
// Shared by all rich labels: the colour table of the font tag's "c" attribute (addColor) and the
// sheet the image and animation tags take by "c" (setImageInfo). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/control.h"
#include "ui/mini_html_parser.h"

namespace gx {

class ControlButton;
class Label;
class SpriteUI;

struct SubCtrlInfo {
    enum Kind { kText = 0, kLink = 1, kImage = 2, kAnimation = 3, kLineBreak = 4 };
    int kind = kText;
    std::vector<Node*> nodes;   // retained; text: the labels of the last layout; else the one node
    std::string text;           // the segment text (a link's visible text)
    float fontSize = 20;
    Color3B color{255, 255, 255};
    bool underline = false;
    Color3B underlineColor{255, 255, 255};
    bool outline = false;
    Color4B outlineColor{255, 255, 255, 255};
    bool effect = false;
    std::string link;           // links only
    Size fixedSize;             // images and animations
    float scale = 1;            // images: the frame is shown at fixedSize times this
    bool sheetArrived = false;  // images: the sprite showed its frame at the last layout
};

class ControlRichLabel : public Control {
public:
    enum RichLabelMode { kModeLines = 0, kModeSingleLine = 1 };
    // (1, link target) when a link is released inside.
    using LinkHandler = std::function<void(int kind, const std::string& target)>;
    // Work done by layouts, for checking that it grows with the text and no faster.
    struct WorkCount {
        size_t fitMeasures = 0;
        size_t labelsMade = 0;
        size_t layouts = 0;
    };

    static ControlRichLabel* create(const char* text = nullptr);
    ~ControlRichLabel() override;

    void setString(const char* text);   // null is ignored
    const std::string& getString() const { return markup_; }
    void setDefaultFontSize(float size);
    float getDefaultFontSize() const { return defaultFontSize_; }
    void setDefaultColor(const Color3B& color) { defaultColor_ = color; }
    const Color3B& getDefaultColor() const { return defaultColor_; }
    void setDefaultLineHeight(int height) { defaultLineHeight_ = height; }
    int getDefaultLineHeight() const { return defaultLineHeight_; }
    void setShowMode(int mode);   // kModeLines or kModeSingleLine; other values are ignored
    int getShowMode() const { return showMode_; }
    void setContentSize(const Size& size) override;

    void layout() override;
    Size getRichTextSize();   // lays out first when needed
    Vec2 getCursorPos() const { return cursor_; }
    int getLineCount() const { return lines_; }
    void addInnerActionHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }
    const std::vector<SubCtrlInfo>& getItems() const { return items_; }
    const WorkCount& getWorkCount() const { return work_; }

    // Sets entry `index` (0xRRGGBB), growing the table; indexes from kMaxColors on are ignored,
    // so a stray number cannot ask for a huge table.
    static constexpr int kMaxColors = 4096;
    static void addColor(int index, unsigned rgb);
    static void setImageInfo(const char* resource, int width, int height);
    static void resetSharedSettings();   // the colour table emptied, the image setting cleared

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

private:
    struct LineNode {
        Node* node;
        float height;
    };
    struct Underline {
        Label* node;
        Color3B color;
    };
    struct LayoutState {
        float x = 0;          // current x in the line
        float nextX = 0;      // x of the next item
        float lineHeight = 0;
        float totalHeight = 0;
        float widest = 0;
        int lines = 0;
        bool clipped = false;   // single line: the width is used up, nothing more is shown
    };

    ControlRichLabel();
    void clear();
    void doParse();
    void applyTag(const Atom& tag, SubCtrlInfo& item);
    void addLinkItem(SubCtrlInfo item);
    void addImageItem(const std::string& sheet, const std::string& image, float w, float h, float scale);
    void addAnimationItem(const std::string& sheet, const std::string& anim, float w, float h);
    void addNodeItem(SubCtrlInfo item, Node* node);
    void onLinkReleased(Control* button);
    void wrapText(SubCtrlInfo& item);
    Label* makePiece(const SubCtrlInfo& item, const std::string& text);
    void placeNode(SubCtrlInfo& item);
    void advance(Node* node, float width, float height);
    void endLine();
    void finishSingleLine();
    void rebuildUnderlines();
    bool sheetsArrived() const;
    float layoutWidth() const;

    std::string markup_;
    std::vector<SubCtrlInfo> items_;
    float defaultFontSize_ = 20;
    int defaultLineHeight_ = 20;
    Color3B defaultColor_{255, 255, 255};
    int showMode_ = kModeLines;
    LinkHandler linkHandler_;
    MiniHtmlParser parser_;
    Vec2 cursor_;
    Size richTextSize_;
    Size widthLimit_{200, 200};   // what setContentSize gave: the single-line mode clips to it
    std::vector<LineNode> lineNodes_;
    std::vector<Underline> underlines_;
    std::vector<float> underlineLines_;   // x0, x1, y per underline, label space
    std::vector<Color3B> underlineColors_;
    LayoutState state_;
    int lines_ = 0;
    WorkCount work_;
};

}  // namespace gx
