// A string with a fixed inline buffer: the type of names and keys (64), paths and values (256)
// and log and message building (1024).
//
// Design note: nearly every name the game handles is short, so its characters live in an inline
// buffer of N chars and never touch the heap. A string longer than N - 1 characters moves to a
// block from the C allocator and leaves the inline buffer unused; it never moves back except on
// clear(). Copies copy characters and never share a block, so a string can be handed to another
// thread by value. Growth by append doubles (at least 8) so that building a long text in steps
// stays linear; assignment allocates exactly what it needs because most assigned strings are
// final. Not thread-safe.
#pragma once

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace gx {

// Character routines of the fixed string; only char is used.
template <typename T>
struct CharTraits;

template <>
struct CharTraits<char> {
    static size_t _strlen(const char* s) { return s ? std::strlen(s) : 0; }
    static void _copy(char* dst, const char* src, size_t n) { std::memcpy(dst, src, n); }
    static void _set(char* dst, char c, size_t n) { std::memset(dst, c, n); }
    static int _strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
};

template <typename T, size_t N>
class CryStackStringT {
    static_assert(N >= 2, "the inline buffer must hold at least one character and the terminator");

public:
    using Traits = CharTraits<T>;
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    static constexpr size_t npos = static_cast<size_t>(-1);
    static constexpr size_t kInlineCapacity = N - 1;
    // Larger requests are a programming error: lengths must stay representable as int.
    static constexpr size_t kMaxCapacity = static_cast<size_t>(INT_MAX) - 1;

    CryStackStringT() { setEmptyInline(); }
    // Implicit on purpose: names are mostly written as literals. A null pointer gives "".
    CryStackStringT(const T* s) {
        setEmptyInline();
        assign(s, Traits::_strlen(s));
    }
    // min(n, strlen(s)) characters.
    CryStackStringT(const T* s, size_t n) {
        setEmptyInline();
        assign(s, n);
    }
    CryStackStringT(const CryStackStringT& other) {
        setEmptyInline();
        assignChars(other.data_, other.length_);
    }
    // Moving takes over a heap block (the source becomes empty); inline strings are copied.
    CryStackStringT(CryStackStringT&& other) noexcept {
        setEmptyInline();
        takeFrom(other);
    }
    ~CryStackStringT() { releaseHeap(); }

    CryStackStringT& operator=(const CryStackStringT& other) {
        if (this != &other) assignChars(other.data_, other.length_);
        return *this;
    }
    CryStackStringT& operator=(CryStackStringT&& other) noexcept {
        if (this != &other) {
            clear();
            takeFrom(other);
        }
        return *this;
    }
    // A null pointer clears.
    CryStackStringT& operator=(const T* s) {
        if (!s) {
            clear();
            return *this;
        }
        return assign(s, Traits::_strlen(s));
    }

    // Copies min(n, strlen(s)) characters; s need not be terminated within the first n.
    CryStackStringT& assign(const T* s, size_t n) {
        assignChars(s, boundedLength(s, n));
        return *this;
    }
    // The characters in [first, last).
    CryStackStringT& assign(const T* first, const T* last) {
        assert(first <= last);
        assignChars(first, static_cast<size_t>(last - first));
        return *this;
    }

    // A null pointer appends nothing.
    CryStackStringT& append(const T* s) {
        appendChars(s, Traits::_strlen(s));
        return *this;
    }
    CryStackStringT& operator+=(const T* s) { return append(s); }
    CryStackStringT& operator+=(const CryStackStringT& s) {
        appendChars(s.data_, s.length_);
        return *this;
    }
    // n copies of c. Grows to exactly the new length when it does not fit.
    CryStackStringT& append(size_t n, T c) {
        assert(n <= kMaxCapacity - length_ && "string capacity above INT_MAX - 1");
        const size_t newLength = length_ + n;
        if (newLength > capacity_) reallocate(newLength);
        Traits::_set(data_ + length_, c, n);
        setLength(newLength);
        return *this;
    }
    // Grows by appending c, shrinks by moving the terminator (the block is kept).
    void resize(size_t n, T c = T()) {
        if (n > length_) {
            append(n - length_, c);
        } else {
            setLength(n);
        }
    }

    const T* c_str() const { return data_; }
    operator const T*() const { return data_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + length_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + length_; }
    T& operator[](size_t i) {
        assert(i <= length_);
        return data_[i];
    }
    const T& operator[](size_t i) const {
        assert(i <= length_);
        return data_[i];
    }

    size_t length() const { return length_; }
    size_t size() const { return length_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }
    // Drops any heap block and returns to the empty inline state.
    void clear() {
        releaseHeap();
        setEmptyInline();
    }

    int compare(const CryStackStringT& other) const { return Traits::_strcmp(data_, other.data_); }
    int compare(const T* s) const { return Traits::_strcmp(data_, s ? s : emptyText()); }

    // The empty string when pos is not below the length; count is clamped to the end.
    CryStackStringT substr(size_t pos, size_t count = npos) const {
        if (pos >= length_) return CryStackStringT();
        const size_t remaining = length_ - pos;
        if (count > remaining) count = remaining;
        return CryStackStringT(data_ + pos, count);
    }

    // Index of the last c at or before index pos (the whole string for npos); npos when absent
    // or when pos is past the length.
    size_t rfind(T c, size_t pos = npos) const {
        if (pos != npos && pos > length_) return npos;
        size_t i = (pos == npos || pos >= length_) ? length_ : pos + 1;
        while (i > 0) {
            --i;
            if (data_[i] == c) return i;
        }
        return npos;
    }

    // Invariant check for tests and debug builds.
    bool Verify() const {
        if (!data_ || length_ > capacity_ || capacity_ > kMaxCapacity) return false;
        if ((data_ == inline_) != (capacity_ == kInlineCapacity)) return false;
        return data_[length_] == T();
    }

    bool onHeap() const { return data_ != inline_; }

private:
    static const T* emptyText() {
        static const T empty[1] = {T()};
        return empty;
    }

    // strlen bounded by n, so an unterminated source is never read past n.
    static size_t boundedLength(const T* s, size_t n) {
        if (!s) return 0;
        size_t len = 0;
        while (len < n && s[len] != T()) ++len;
        return len;
    }

    void setEmptyInline() {
        data_ = inline_;
        capacity_ = kInlineCapacity;
        length_ = 0;
        inline_[0] = T();
    }
    void setLength(size_t n) {
        length_ = n;
        data_[n] = T();
    }
    void releaseHeap() {
        if (data_ != inline_) std::free(data_);
        data_ = inline_;
    }
    static T* allocateBlock(size_t capacity) {
        assert(capacity <= kMaxCapacity && "string capacity above INT_MAX - 1");
        return static_cast<T*>(std::malloc((capacity + 1) * sizeof(T)));
    }

    // Room for exactly n characters; the old contents are gone. Called only when n > capacity.
    void allocateExact(size_t n) {
        releaseHeap();
        if (n <= kInlineCapacity) {
            setEmptyInline();
            return;
        }
        data_ = allocateBlock(n);
        capacity_ = n;
    }

    // A block of newCapacity (> capacity) keeping the current characters.
    void reallocate(size_t newCapacity) {
        T* block = allocateBlock(newCapacity);
        Traits::_copy(block, data_, length_);
        releaseHeap();
        data_ = block;
        capacity_ = newCapacity;
    }

    void assignChars(const T* s, size_t n) {
        if (n > capacity_) allocateExact(n);
        // The source may lie inside this string (s = s.c_str() + k): move, not copy.
        if (n > 0) std::memmove(data_, s, n * sizeof(T));
        setLength(n);
    }

    void appendChars(const T* s, size_t n) {
        if (n == 0) return;
        assert(n <= kMaxCapacity - length_ && "string capacity above INT_MAX - 1");
        const size_t newLength = length_ + n;
        if (newLength <= capacity_) {
            Traits::_copy(data_ + length_, s, n);
        } else {
            size_t newCapacity = newLength > 2 * length_ ? newLength : 2 * length_;
            if (newCapacity < 8) newCapacity = 8;
            if (newCapacity > kMaxCapacity) newCapacity = kMaxCapacity;
            // Copy the new characters before the old block goes: s may point into it.
            T* block = allocateBlock(newCapacity);
            Traits::_copy(block, data_, length_);
            Traits::_copy(block + length_, s, n);
            releaseHeap();
            data_ = block;
            capacity_ = newCapacity;
        }
        setLength(newLength);
    }

    void takeFrom(CryStackStringT& other) {
        if (other.data_ == other.inline_) {
            assignChars(other.data_, other.length_);
            return;
        }
        data_ = other.data_;
        capacity_ = other.capacity_;
        length_ = other.length_;
        other.setEmptyInline();
    }

    size_t length_;
    size_t capacity_;
    T* data_;
    T inline_[N];
};

template <typename T, size_t N>
CryStackStringT<T, N> operator+(const CryStackStringT<T, N>& s, const T* tail) {
    CryStackStringT<T, N> result(s);
    result += tail;
    return result;
}

// Comparisons are byte-wise strcmp (case-sensitive), also between strings of different sizes.
// The overloads for C strings on either side keep the implicit conversion to a pointer from
// turning a comparison into a pointer comparison.
template <typename T, size_t N, size_t M>
bool operator==(const CryStackStringT<T, N>& a, const CryStackStringT<T, M>& b) {
    return a.compare(b.c_str()) == 0;
}
template <typename T, size_t N>
bool operator==(const CryStackStringT<T, N>& a, const T* b) {
    return a.compare(b) == 0;
}
template <typename T, size_t N>
bool operator==(const T* a, const CryStackStringT<T, N>& b) {
    return b.compare(a) == 0;
}
template <typename T, size_t N, size_t M>
bool operator!=(const CryStackStringT<T, N>& a, const CryStackStringT<T, M>& b) {
    return !(a == b);
}
template <typename T, size_t N>
bool operator!=(const CryStackStringT<T, N>& a, const T* b) {
    return !(a == b);
}
template <typename T, size_t N>
bool operator!=(const T* a, const CryStackStringT<T, N>& b) {
    return !(b == a);
}
template <typename T, size_t N, size_t M>
bool operator<(const CryStackStringT<T, N>& a, const CryStackStringT<T, M>& b) {
    return a.compare(b.c_str()) < 0;
}
template <typename T, size_t N>
bool operator<(const CryStackStringT<T, N>& a, const T* b) {
    return a.compare(b) < 0;
}
template <typename T, size_t N>
bool operator<(const T* a, const CryStackStringT<T, N>& b) {
    return b.compare(a) > 0;
}

// Names and keys; paths and values; log and message building.
using CryStackString64 = CryStackStringT<char, 64>;
using CryStackString256 = CryStackStringT<char, 256>;
using CryStackString1024 = CryStackStringT<char, 1024>;

}  // namespace gx
