// The relative object names a viewer builds from a column's naming path, and a row entry's
// cells as columns come and go.
// Before the X headers, whose None and Bool macros it would meet otherwise.
#include <gtest/gtest.h>

#include "mib_viewer.h"

namespace {

TEST(MisQuery, BuildsTheFullAndParentNamesOfANamingPath) {
    struct Case {
        const char* path;
        const char* parent;
        const char* full;
    } cases[] = {
        {"x", "", "/x=NULL"},
        {"x|y|z", "/x=NULL/y=NULL", "/x=NULL/y=NULL/z=NULL"},
        {"ifTableId|ifEntryId", "/ifTableId=NULL", "/ifTableId=NULL/ifEntryId=NULL"},
        // Empty pieces name nothing.
        {"a||b|", "/a=NULL", "/a=NULL/b=NULL"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string parent = "old";
        std::string full = "old";
        MisQuery::buildObjectName(c.path, parent, full);
        EXPECT_EQ(parent, c.parent) << c.path;
        EXPECT_EQ(full, c.full) << c.path;
    }
}

TEST(MisQuery, KeepsOneCellPerColumnAndRenumbersThemWhenAColumnGoes) {
    // No image: the cells are made without reading anything.
    MisQuery q(nullptr, "dev", "ifEntry", "", nullptr, 3, 0, 3, 0, 0);
    ASSERT_EQ(q.cells.size(), 3u);
    q.addCell(1, 2);
    EXPECT_EQ(q.cells.size(), 3u) << "column 1 has its cell";
    q.addCell(3, 2);
    ASSERT_EQ(q.cells.size(), 5u);
    q.deletePosition(1);
    std::vector<int> columns;
    for (const auto& c : q.cells) {
        columns.push_back(c->column);
    }
    EXPECT_EQ(columns, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(q.getCell(4), nullptr);
    ASSERT_NE(q.getCell(3), nullptr);
    EXPECT_EQ(q.getCell(3)->second, -1);
}

} // namespace
