// The rich label's tag markup, read into a flat list of text segments. Each segment carries the
// tags open around it, outermost first; the label turns them into colours, sizes, links, images.
//
//   hello <font color='#FF0000' size='30'>red <u>and underlined</u></font><br/><i name='ui' image='a'/>
//
// Text is copied as it is (no character entities). A tag is "<", a name of letters and
// underscores, attributes name="value" (single or double quotes; a backslash before a quote keeps
// the value going and stays in it), then ">" (open) or "/>" (empty). "</" name ">" closes the
// innermost open tag, whatever its name. "<br>" and "<br/>" are line breaks. A "<" that does not
// start a well-formed tag is text. Nothing fails: every input gives segments.
//
// One pass over the text, with an explicit stack of open tags (no recursion, so no depth can
// overflow the C++ stack). Tags nested deeper than kMaxOpenTags are read and balanced but do not
// reach the segments: every segment copies its open tags, and an unbounded stack would make the
// result quadratic in the input.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gx {

struct Attr {
    std::string name;
    std::string value;
};

struct Atom {
    std::string name;
    std::vector<Attr> attributes;   // in document order
};

struct TextSegment {
    bool isBreak = false;
    std::string text;          // raw; empty for breaks and empty tags
    std::vector<Atom> tags;    // the open tags around the text, outermost first
};

// The value of the first attribute named exactly `name`, else `fallback`.
const std::string& GetAtomListValue(const std::vector<Attr>& attributes, const std::string& name,
                                    const std::string& fallback);

class MiniHtmlParser {
public:
    static constexpr size_t kMaxOpenTags = 64;

    // Clears the previous result and reads `text` (null reads as empty).
    void Parse(const char* text);
    void Parse(const std::string& text) { parse(text.data(), text.size()); }
    const std::vector<TextSegment>& getSegments() const { return segments_; }

private:
    void parse(const char* text, size_t length);
    // At text[pos] == '<': a tag's end (one past its '>') when a well-formed tag starts here, else 0.
    size_t readOpenTag(size_t pos, Atom& atom, bool& empty) const;
    size_t readCloseTag(size_t pos) const;
    size_t readName(size_t pos, std::string* name) const;
    size_t readAttribute(size_t pos, Attr& attr) const;
    size_t skipSpace(size_t pos) const;
    void findValueEnds();
    void endRun();
    void addSegment(bool isBreak);
    void openTag(Atom atom);
    void closeTag();

    const char* text_ = nullptr;
    size_t length_ = 0;
    std::vector<TextSegment> segments_;
    std::vector<Atom> open_;     // at most kMaxOpenTags
    size_t depth_ = 0;           // open tags, counting those too deep to keep
    std::string run_;            // the text of the segment being built
    std::vector<size_t> singleQuoteEnd_;   // per position: the first closing ' at or after it
    std::vector<size_t> doubleQuoteEnd_;   // the same for "
};

}  // namespace gx
