// A row-major two-dimensional array with an owned block (the terrain grid).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>

namespace gx {

template <typename T>
class Array2d {
public:
    Array2d() = default;
    Array2d(const Array2d&) = delete;
    Array2d& operator=(const Array2d&) = delete;
    Array2d(Array2d&& other) noexcept { swap(other); }
    Array2d& operator=(Array2d&& other) noexcept {
        Reset();
        swap(other);
        return *this;
    }

    // columns x rows elements, all set to T() (zero for plain types). The block is kept when the
    // shape is unchanged.
    void Allocate(int columns, int rows) {
        assert(columns >= 0 && rows >= 0);
        if (columns != columns_ || rows != rows_) {
            const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
            data_.reset(count ? new T[count] : nullptr);
            columns_ = columns;
            rows_ = rows;
        }
        std::fill(GetData(), GetDataEnd(), T());
    }

    // First element of row; null for a row outside [0, rows).
    T* operator[](int row) { return row >= 0 && row < rows_ ? data_.get() + rowOffset(row) : nullptr; }
    const T* operator[](int row) const {
        return row >= 0 && row < rows_ ? data_.get() + rowOffset(row) : nullptr;
    }

    T* GetData() { return data_.get(); }
    const T* GetData() const { return data_.get(); }
    T* GetDataEnd() { return data_.get() + elementCount(); }
    const T* GetDataEnd() const { return data_.get() + elementCount(); }
    int GetRows() const { return rows_; }
    int GetColumns() const { return columns_; }

    // Frees the block; both dimensions become 0.
    void Reset() {
        data_.reset();
        rows_ = 0;
        columns_ = 0;
    }

    // Invariant check for tests: a block exactly when there are elements.
    bool Verify() const {
        if (rows_ < 0 || columns_ < 0) return false;
        return (data_ != nullptr) == (elementCount() != 0);
    }

private:
    size_t rowOffset(int row) const { return static_cast<size_t>(row) * static_cast<size_t>(columns_); }
    size_t elementCount() const { return static_cast<size_t>(rows_) * static_cast<size_t>(columns_); }
    void swap(Array2d& other) {
        std::swap(data_, other.data_);
        std::swap(rows_, other.rows_);
        std::swap(columns_, other.columns_);
    }

    std::unique_ptr<T[]> data_;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace gx
