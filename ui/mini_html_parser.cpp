/*
 * Turns tag markup into a flat vector of text segments in one left-to-right scan. Both Parse
 * overloads end in parse, which resets the state, builds the quote tables and then jumps from one
 * '<' to the next. Text collects in run_ until a tag is recognised; endRun then makes it a segment
 * with a copy of the open-tag stack. That flush has to come before the stack changes, or the text
 * would carry the wrong tags. The read functions are const and only test and extract, so a failed
 * attempt leaves the parser as it was.
 */
#include "ui/mini_html_parser.h"

#include <cstring>

namespace gx {
namespace {

// Digits are not name characters, so a tag called h1 is not recognised and its '<' stays text.
bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

const std::string& GetAtomListValue(const std::vector<Attr>& attributes, const std::string& name,
                                    const std::string& fallback) {
    for (const Attr& attr : attributes) {
        if (attr.name == name) return attr.value;
    }
    return fallback;
}

void MiniHtmlParser::Parse(const char* text) { parse(text ? text : "", text ? std::strlen(text) : 0); }

void MiniHtmlParser::parse(const char* text, size_t length) {
    text_ = text;
    length_ = length;
    segments_.clear();
    open_.clear();
    depth_ = 0;
    run_.clear();
    findValueEnds();
    size_t pos = 0;
    while (pos < length_) {
        const char* lt = static_cast<const char*>(std::memchr(text_ + pos, '<', length_ - pos));
        const size_t next = lt ? static_cast<size_t>(lt - text_) : length_;
        run_.append(text_ + pos, next - pos);
        pos = next;
        if (pos >= length_) break;
        Atom atom;
        bool empty = false;
        if (size_t end = readCloseTag(pos)) {
            endRun();
            closeTag();
            pos = end;
        } else if ((end = readOpenTag(pos, atom, empty)) != 0) {
            endRun();
            // Tested before empty, so both spellings give a break and neither goes on the stack.
            if (atom.name == "br") {
                addSegment(true);
            } else if (empty) {
                openTag(std::move(atom));
                addSegment(false);
                closeTag();
            } else {
                openTag(std::move(atom));
            }
            pos = end;
        } else {
            run_.push_back('<');   // not a tag: the '<' is text, scanning goes on after it
            ++pos;
        }
    }
    endRun();
}

// A value runs to the first quote not preceded by a backslash. The ends are found in one pass up
// front: scanning each candidate value afresh would be quadratic on text full of unterminated ones.
void MiniHtmlParser::findValueEnds() {
    // One slot more than the text: slot length_ holds length_, the "no end" value, so a value
    // starting at the very end can be looked up too.
    singleQuoteEnd_.assign(length_ + 1, length_);
    doubleQuoteEnd_.assign(length_ + 1, length_);
    for (size_t i = length_; i-- > 0;) {
        singleQuoteEnd_[i] = singleQuoteEnd_[i + 1];
        doubleQuoteEnd_[i] = doubleQuoteEnd_[i + 1];
        // A quote after a backslash takes over the later end. For the five characters x\"y" the
        // double-quote entries 0 to 4 are all 4.
        if (i > 0 && text_[i - 1] == '\\') continue;
        if (text_[i] == '\'') singleQuoteEnd_[i] = i;
        if (text_[i] == '"') doubleQuoteEnd_[i] = i;
    }
}

size_t MiniHtmlParser::skipSpace(size_t pos) const {
    while (pos < length_ && isSpaceChar(text_[pos])) ++pos;
    return pos;
}

// One past the name at pos, 0 when there is none.
size_t MiniHtmlParser::readName(size_t pos, std::string* name) const {
    const size_t start = pos;
    while (pos < length_ && isNameChar(text_[pos])) ++pos;
    // 0 is free to mean failure, since a real end is at least 1.
    if (pos == start) return 0;
    if (name) name->assign(text_ + start, pos - start);
    return pos;
}

size_t MiniHtmlParser::readAttribute(size_t pos, Attr& attr) const {
    pos = readName(pos, &attr.name);
    if (!pos) return 0;
    pos = skipSpace(pos);
    if (pos >= length_ || text_[pos] != '=') return 0;
    pos = skipSpace(pos + 1);
    if (pos >= length_ || (text_[pos] != '"' && text_[pos] != '\'')) return 0;
    const char quote = text_[pos++];
    const size_t start = pos;
    pos = (quote == '"' ? doubleQuoteEnd_ : singleQuoteEnd_)[pos];
    if (pos >= length_) return 0;   // unterminated
    attr.value.assign(text_ + start, pos - start);
    return pos + 1;
}

size_t MiniHtmlParser::readOpenTag(size_t pos, Atom& atom, bool& empty) const {
    pos = readName(pos + 1, &atom.name);
    if (!pos) return 0;
    for (;;) {
        pos = skipSpace(pos);
        if (pos >= length_) return 0;
        if (text_[pos] == '>') return pos + 1;
        if (text_[pos] == '/') {
            empty = true;
            return pos + 1 < length_ && text_[pos + 1] == '>' ? pos + 2 : 0;
        }
        Attr attr;
        pos = readAttribute(pos, attr);
        if (!pos) return 0;
        atom.attributes.push_back(std::move(attr));
    }
}

size_t MiniHtmlParser::readCloseTag(size_t pos) const {
    if (pos + 1 >= length_ || text_[pos + 1] != '/') return 0;
    pos = readName(pos + 2, nullptr);
    if (!pos) return 0;
    pos = skipSpace(pos);
    return pos < length_ && text_[pos] == '>' ? pos + 1 : 0;
}

void MiniHtmlParser::endRun() {
    if (run_.empty()) return;
    addSegment(false);
}

void MiniHtmlParser::addSegment(bool isBreak) {
    TextSegment segment;
    segment.isBreak = isBreak;
    // The swap also empties run_ for the next run.
    segment.text.swap(run_);
    segment.tags = open_;
    segments_.push_back(std::move(segment));
}

void MiniHtmlParser::openTag(Atom atom) {
    // depth_ counts on past the limit: the 65th open raises it to 65 without a push.
    if (depth_++ < kMaxOpenTags) open_.push_back(std::move(atom));
}

// A close with nothing open is dropped.
void MiniHtmlParser::closeTag() {
    if (depth_ == 0) return;
    // Closing from 65 to 64 pops nothing, as that tag was not pushed; closing from 64 to 63 pops
    // the 64th.
    if (depth_-- <= kMaxOpenTags) open_.pop_back();
}

}  // namespace gx
