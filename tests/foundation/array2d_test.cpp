/*
 * Checks a zero-filled two-dimensional grid stored row after row in one contiguous block. Indexing
 * by row gives a pointer into that block, or null when the row does not exist, and the column is
 * then applied to that pointer. The cases take grids through allocation, reshaping, moving and
 * reset, and use Verify to check that the object is still consistent.
 */
#include "foundation/array2d.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace gx;

namespace {

TEST(Array2d, RowMajorLayout) {
    Array2d<int> grid;
    grid.Allocate(3, 2);  // 3 columns, 2 rows
    ASSERT_TRUE(grid.Verify());
    EXPECT_EQ(grid.GetRows(), 2);
    EXPECT_EQ(grid.GetColumns(), 3);
    EXPECT_EQ(grid.GetDataEnd() - grid.GetData(), 6);
    EXPECT_TRUE(std::all_of(grid.GetData(), grid.GetDataEnd(), [](int v) { return v == 0; }));
    EXPECT_EQ(grid[0], grid.GetData());
    EXPECT_EQ(grid[1], grid.GetData() + 3);
    // Row 1 starts at 1 * 3, so column 2 is flat element 3 + 2 = 5.
    grid[1][2] = 9;
    EXPECT_EQ(grid.GetData()[5], 9);
}

TEST(Array2d, RowsOutsideTheGridAreNull) {
    Array2d<int> grid;
    EXPECT_EQ(grid[0], nullptr);  // never allocated
    grid.Allocate(4, 3);
    for (int row : {-1, 3, 100, -100000}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(grid[row], nullptr);
    }
    const Array2d<int>& constGrid = grid;
    EXPECT_EQ(constGrid[2], grid.GetData() + 8);
    EXPECT_EQ(constGrid[3], nullptr);
}

TEST(Array2d, AllocateZeroesAndReshapes) {
    Array2d<int> grid;
    grid.Allocate(2, 2);
    // Non-zero contents ensure that the zero check below cannot pass on values left from the first
    // allocation.
    std::fill(grid.GetData(), grid.GetDataEnd(), 5);
    const int* block = grid.GetData();
    grid.Allocate(2, 2);  // same shape: same block, zeroed
    EXPECT_EQ(grid.GetData(), block);
    EXPECT_TRUE(std::all_of(grid.GetData(), grid.GetDataEnd(), [](int v) { return v == 0; }));

    std::fill(grid.GetData(), grid.GetDataEnd(), 5);
    grid.Allocate(5, 7);
    EXPECT_EQ(grid.GetDataEnd() - grid.GetData(), 35);
    EXPECT_TRUE(std::all_of(grid.GetData(), grid.GetDataEnd(), [](int v) { return v == 0; }));
    // 6 * 5 + 4 = 34, the highest index of the 35 elements.
    grid[6][4] = 1;  // last element: inside the new block
    EXPECT_TRUE(grid.Verify());

    // One zero dimension is enough to leave the grid without a block, even with 7 rows requested.
    grid.Allocate(0, 7);
    EXPECT_EQ(grid.GetData(), nullptr);
    EXPECT_TRUE(grid.Verify());
}

TEST(Array2d, ResetAndMove) {
    Array2d<float> grid;
    grid.Allocate(3, 3);
    grid[2][2] = 1.5f;
    Array2d<float> moved(std::move(grid));
    EXPECT_EQ(moved[2][2], 1.5f);
    EXPECT_EQ(grid.GetData(), nullptr);  // moved from: empty
    EXPECT_TRUE(grid.Verify());

    moved.Reset();
    EXPECT_EQ(moved.GetRows(), 0);
    EXPECT_EQ(moved.GetColumns(), 0);
    EXPECT_EQ(moved.GetData(), nullptr);
    EXPECT_EQ(moved.GetDataEnd(), nullptr);
    EXPECT_EQ(moved[0], nullptr);
    EXPECT_TRUE(moved.Verify());
}

}  // namespace
