// ShortStr: the declared maximum cuts every assignment, and only the target's maximum counts.
#include "platform/short_str.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(ShortStr, AssignmentCutsToTheTargetsMaximum) {
    ShortStr arcName(79);
    arcName = std::string(100, 'x');
    EXPECT_EQ(arcName.length(), 79);

    const ShortStr longer(std::string(200, 'y'));  // default maximum 255
    arcName = longer;                              // copying into a declared variable keeps its 79
    EXPECT_EQ(arcName.maxLength(), 79);
    EXPECT_EQ(arcName.view(), std::string(79, 'y'));

    ShortStr full(std::string(300, 'z'));
    EXPECT_EQ(full.length(), ShortStr::Capacity);
}

TEST(ShortStr, AppendingStopsAtTheMaximum) {
    ShortStr s("ABC", 5);
    s += "DEFG";
    EXPECT_EQ(s, "ABCDE");
    s += 'H';
    EXPECT_EQ(s, "ABCDE");
}

TEST(ShortStr, ConcatenationIsCutOnlyByTheAssignment) {
    const ShortStr dir("C:\\KAV2");
    ShortStr name(10);
    name = dir + "\\KAV2A.ARC";
    EXPECT_EQ(name, "C:\\KAV2\\KA");
}

TEST(ShortStr, AnEmptyViewWithoutStorageIsAnEmptyText) {
    ShortStr s("keep");
    s = std::string_view();  // data() is null: no byte may be copied from it
    EXPECT_TRUE(s.empty());
    s += std::string_view();
    EXPECT_TRUE(s.empty());
}

}  // namespace
