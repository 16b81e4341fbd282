// The free-space index of a writable package (see FreeSpace in zpack_package.h).
#include <algorithm>

#include "update/zpack/zpack_package.h"

namespace zp {

// Keeps the free gaps of a file and hands out space from the lowest one that fits a request. The
// gaps form a treap, ordered by start and balanced by pseudo-random priorities, and each node
// caches the largest usable length in its subtree. Changes cut the tree with split, alter a
// detached node and rejoin the pieces with merge. Usable lengths depend on the table range set
// here, so a new range starts from an empty index.
void FreeSpace::reset(uint64_t tableStart, uint64_t tableEnd) {
    nodes_.clear();
    spare_.clear();
    root_ = -1;
    tableStart_ = tableStart;
    tableEnd_ = tableEnd;
}

int32_t FreeSpace::make(uint64_t start, uint64_t length) {
    // A xorshift step: scattered priorities keep the tree shallow on average even when gaps arrive
    // in offset order.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    Node node{start, length, 0, 0, seed_, -1, -1};
    int32_t number;
    if (!spare_.empty()) {
        number = spare_.back();
        spare_.pop_back();
        nodes_[number] = node;
    } else {
        number = static_cast<int32_t>(nodes_.size());
        nodes_.push_back(node);
    }
    update(number);
    return number;
}

void FreeSpace::release(int32_t node) { spare_.push_back(node); }

// Data placed at a gap's start must end before the tables when it starts before their end.
void FreeSpace::update(int32_t number) {
    Node& node = nodes_[number];
    if (node.start >= tableEnd_) {
        node.usable = node.length;
    } else {
        // With tables from 100 to 150, a gap of 100 bytes at 80 has 20 usable, and one starting at
        // 120 has none even if it runs past 150.
        node.usable = std::min(node.length, tableStart_ > node.start ? tableStart_ - node.start : 0);
    }
    node.best = std::max({node.usable, best(node.left), best(node.right)});
}

void FreeSpace::split(int32_t number, uint64_t key, int32_t& less, int32_t& rest) {
    if (number < 0) {
        less = rest = -1;
        return;
    }
    Node& node = nodes_[number];
    if (node.start < key) {
        split(node.right, key, nodes_[number].right, rest);
        less = number;
    } else {
        split(node.left, key, less, nodes_[number].left);
        rest = number;
    }
    update(number);
}

// Each start in left must lie below those in right, since only priorities are compared.
int32_t FreeSpace::merge(int32_t left, int32_t right) {
    if (left < 0) return right;
    if (right < 0) return left;
    if (nodes_[left].priority > nodes_[right].priority) {
        nodes_[left].right = merge(nodes_[left].right, right);
        update(left);
        return left;
    }
    nodes_[right].left = merge(left, nodes_[right].left);
    update(right);
    return right;
}

int32_t FreeSpace::detachLast(int32_t& tree) {
    if (tree < 0) return -1;
    if (nodes_[tree].right < 0) {
        int32_t last = tree;
        // The left subtree takes over the parent's link, and the node leaves as a one-node tree
        // that merge can put back.
        tree = nodes_[tree].left;
        nodes_[last].left = -1;
        update(last);
        return last;
    }
    int32_t last = detachLast(nodes_[tree].right);
    update(tree);
    return last;
}

int32_t FreeSpace::detachFirst(int32_t& tree) {
    if (tree < 0) return -1;
    if (nodes_[tree].left < 0) {
        int32_t first = tree;
        tree = nodes_[tree].right;
        nodes_[first].right = -1;
        update(first);
        return first;
    }
    int32_t first = detachFirst(nodes_[tree].left);
    update(tree);
    return first;
}

void FreeSpace::add(uint64_t start, uint64_t end) {
    if (end <= start) return;
    int32_t before = -1, after = -1;
    split(root_, start, before, after);
    int32_t previous = detachLast(before);
    // Touching gaps become one: with gaps 10 to 20 and 30 to 40, adding 20 to 30 leaves 10 to 40.
    if (previous >= 0 && nodes_[previous].start + nodes_[previous].length == start) {
        start = nodes_[previous].start;
        release(previous);
    } else if (previous >= 0) {
        before = merge(before, previous);
    }
    int32_t next = detachFirst(after);
    if (next >= 0 && nodes_[next].start == end) {
        end += nodes_[next].length;
        release(next);
    } else if (next >= 0) {
        after = merge(next, after);
    }
    root_ = merge(merge(before, make(start, end - start)), after);
}

bool FreeSpace::takeFirst(uint64_t size, uint64_t& offset) {
    if (best(root_) < size) return false;
    int32_t number = root_;
    for (;;) {
        const Node& node = nodes_[number];
        if (best(node.left) >= size) {
            number = node.left;
        } else if (node.usable >= size) {
            break;
        } else {
            // This subtree's best covers size, so when neither the left side nor this gap does,
            // the right side must.
            number = node.right;
        }
    }
    const uint64_t start = nodes_[number].start;
    int32_t before = -1, rest = -1, found = -1, after = -1;
    split(root_, start, before, rest);
    split(rest, start + 1, found, after);
    offset = start;
    Node& gap = nodes_[found];
    // The start moves by no more than the gap's length, so it cannot pass the next gap and the
    // order holds for merge.
    gap.start += size;
    gap.length -= size;
    if (gap.length == 0) {
        release(found);
        found = -1;
    } else {
        update(found);
    }
    root_ = merge(merge(before, found), after);
    return true;
}

bool FreeSpace::removeEndingAt(uint64_t end, uint64_t& start) {
    int32_t before = -1, after = -1;
    split(root_, end, before, after);
    // Gaps do not overlap, so only the last one starting before end can end there. With a gap 40
    // to 60, removing the one ending at 60 sets start to 40.
    int32_t last = detachLast(before);
    bool found = last >= 0 && nodes_[last].start + nodes_[last].length == end;
    if (found) {
        start = nodes_[last].start;
        release(last);
    } else if (last >= 0) {
        before = merge(before, last);
    }
    root_ = merge(before, after);
    return found;
}

}  // namespace zp
