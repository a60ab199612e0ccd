// The replacement database's helpers and its defaults (no pack loaded).

#include <gtest/gtest.h>

#include "ostrel/replacement_database.h"

namespace Ostrel {
namespace {

TEST(ReplacementDatabaseTest, Helpers) {
    EXPECT_EQ(hashToString(255), "00000000000000ff");
    EXPECT_EQ(removeKnownExtension("Textures/ABC.PNG"), "Textures/ABC");
    EXPECT_EQ(removeKnownExtension("a.dds"), "a");
    EXPECT_EQ(removeKnownExtension("a.bmp"), "a.bmp");
    ReplacementDatabase database;
    EXPECT_EQ(database.resolveOperation("x", ReplacementOperation::Auto), ReplacementOperation::Stream);
    EXPECT_EQ(database.resolveOperation("x", ReplacementOperation::Stall), ReplacementOperation::Stall);
    EXPECT_EQ(database.resolveShift("x", ReplacementShift::Auto), ReplacementShift::Half);
    EXPECT_EQ(database.resolveShift("x", ReplacementShift::None), ReplacementShift::None);
}

} // namespace
} // namespace Ostrel
