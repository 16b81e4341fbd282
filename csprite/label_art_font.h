// Art-font labels: a row of hand-drawn images (damage numbers, level digits, titles), each one
// the first frame of a named animation of one sprite sheet, drawn side by side as one batch of
// quads with the sheet's first texture.
//
//   LabelArtFont* damage = LabelArtFont::createWithSpriteFile("digits.csprite");
//   damage->addContent("num_", "305");   // the images num_3, num_0, num_5
//   damage->setAlignType(LabelArtFont::kAlignBottom);
//
// Images advance by their untrimmed width plus the horizontal space (a trailing space is part of
// the width) and are centred vertically in the row; names the sheet lacks are skipped. The quads
// are rebuilt only when the content, the spacing or the sheet changes; colour changes rewrite the
// vertex colours in place. A label draws nothing (nor its children) without a sheet or content.
//
// ArtFontBatchNode loads one sheet for many labels: every LabelArtFont added to it is given the
// sheet; labels added before the sheet has arrived wait in order and are added on its arrival.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/nodes/sprite.h"
#include "resource/res_obj.h"

namespace gx {

class ResCsprite;
class ResCspriteLoader;

class LabelArtFont : public Sprite, public ResourceProtocol {
public:
    enum AlignType : int32_t {
        kAlignTop = 0,       // anchor (0.5, 1): GetTop 0
        kAlignCenter = 1,    // (0.5, 0.5): h / 2
        kAlignBottom = 2,    // (0.5, 0): h
        kAlignRight = 3,     // (1, 0.5): h / 2
        kAlignLeft = 4,      // (0, 0.5): h / 2
    };
    static constexpr size_t kImageNameSize = 64;
    struct ImageName {
        char name[kImageNameSize];
    };

    static LabelArtFont* create();
    static LabelArtFont* createWithSpriteFile(const char* file);
    ~LabelArtFont() override;

    void initWithSpriteFile(const char* file);
    // Adopts a presented sheet (holding a reference to it); anything else changes nothing.
    void setResource(ResObj* sheet, void* userData) override;

    void addContent(const char* name);
    void addContent(const char* prefix, const char* text);   // prefix + each character of text
    void clearContent();
    void setAlignType(int type);
    int getAlignType() const { return align_; }
    void setHorzSpace(int space);
    float GetTop(float height) const;
    bool IsLoaded() const { return sheet_ != nullptr; }
    ResCsprite* getSheet() const { return sheet_; }

    // The quads that hold an image (names the sheet lacks have none), built for the next draw.
    int getQuadCount() const { return quadCount_; }
    const V3F_C4B_T2F_Quad* getQuadPtr() const { return quads_.data(); }
    size_t getContentCount() const { return content_.size(); }
    bool isDirty() const { return dirty_; }
    bool isContentChanged() const { return contentChanged_; }
    void clearContentChanged() { contentChanged_ = false; }
    void updateQuadsIfDirty() {
        if (dirty_) rebuildQuads();
    }

    void setColor(const Color3B& color) override;
    void setOpacity(uint8_t opacity) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    LabelArtFont() = default;

private:
    void rebuildQuads();
    void updateQuadColors();
    Color4B quadColor() const;
    void cancelRequest();
    void useSheet(ResCsprite* sheet);

    std::vector<V3F_C4B_T2F_Quad> quads_;
    std::vector<V3F_C4B_T2F_Quad> world_;   // the draw's copy
    unsigned int requestId_ = 0;
    ResCsprite* requested_ = nullptr;   // resource reference while held
    ResCsprite* sheet_ = nullptr;       // in use; resource reference while held
    std::string fileName_;
    bool dirty_ = false;
    bool contentChanged_ = false;
    int quadCount_ = 0;
    float horzSpace_ = 0;
    int align_ = kAlignBottom;
    std::vector<ImageName> content_;
};

class ArtFontBatchNode : public Node, public ResourceProtocol {
public:
    static ArtFontBatchNode* createWithSpriteFile(const char* file);
    ~ArtFontBatchNode() override;

    // Only LabelArtFont children (anything else is refused with a log line); before the sheet
    // has arrived they wait (retained) in order.
    void addChild(Node* child, int localZOrder = 0, int tag = kInvalidTag) override;
    void setResource(ResObj* sheet, void* userData) override;
    bool isLoading() const { return loading_; }
    size_t getWaitingCount() const { return waiting_.size(); }
    ResCsprite* getSheet() const;

private:
    ArtFontBatchNode() = default;
    struct Waiting {
        LabelArtFont* label;   // retained
        int zOrder;
        int tag;
    };
    std::unique_ptr<ResCspriteLoader> loader_;
    bool loading_ = true;
    std::vector<Waiting> waiting_;
};

}  // namespace gx
