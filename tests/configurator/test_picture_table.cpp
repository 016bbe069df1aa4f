/*
 * Checks the table that maps product ids to picture classes: its rows and their order, lookup
 * through PictureRowFor, which returns the row itself or nullptr, and how its ids relate to
 * IsKnownProductID.
 */
#include "umcPictureTable.h"

#include "umcProductModels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace kesto;

namespace {

// The pictures as the product sheet groups them, in order.
const std::vector<std::pair<std::vector<std::uint16_t>, std::string>> &expectedGroups()
{
    // Flattened, the groups give 1+6+1+1+10+1+1+2+6+1+2+1+1+2+1 = 37 rows, the count checked
    // below.
    static const std::vector<std::pair<std::vector<std::uint16_t>, std::string>> groups{
        {{0x7002}, "TfmDorvan"},
        {{0x7101, 0x7103, 0x7105, 0x7107, 0x7109, 0x7111}, "TfmQuillon"},
        {{0x7102}, "TfmQuillonT"},
        {{0x7201}, "TfmAldorPro"},
        {{0x7203, 0x7205, 0x7206, 0x7207, 0x7209, 0x7211, 0x7213, 0x7215, 0x7217, 0x7801}, "TfmAldor"},
        {{0x7301}, "TfmPedalo"},
        {{0x7401}, "TfmNudger"},
        {{0x7501, 0x7503}, "TfmHalden"},
        {{0x7601, 0x7603, 0x7605, 0x7651, 0x7653, 0x7FF1}, "TfmCorvel"},
        {{0x7701}, "TfmPocco"},
        {{0x7803, 0x7805}, "TfmFennel"},
        {{0x7901}, "TfmCalder"},
        {{0x7903}, "TfmCalderDuo"},
        {{0x7A01, 0x7F01}, "TfmBrisk"},
        {{0x7A11}, "TfmBriskPlus"},
    };
    return groups;
}

TEST(PictureTable, HasOneRowPerIdInOrder)
{
    std::vector<std::pair<std::uint16_t, std::string>> expected;
    for (const auto &[ids, picture] : expectedGroups())
        for (std::uint16_t id : ids)
            expected.emplace_back(id, picture);

    std::vector<std::pair<std::uint16_t, std::string>> actual;
    for (const TPictureRow &row : PictureTable())
        actual.emplace_back(row.ProductID, row.PictureClass);

    EXPECT_EQ(PictureTable().size(), 37u);
    EXPECT_EQ(actual, expected);
}

TEST(PictureTable, EveryRowIsFoundByItsId)
{
    // The address must be the row's own, so an id listed twice would fail on its second row.
    for (const TPictureRow &row : PictureTable())
        EXPECT_EQ(PictureRowFor(row.ProductID), &row) << std::hex << row.ProductID;
}

struct LookupCase {
    std::uint16_t id;
    const char *picture;   // nullptr: no picture
};

class PictureLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PictureLookupTest, FindsPictureOrNothing)
{
    const LookupCase &c = GetParam();
    const TPictureRow *row = PictureRowFor(c.id);
    if (!c.picture) {
        EXPECT_EQ(row, nullptr);
        return;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ProductID, c.id);
    EXPECT_STREQ(row->PictureClass, c.picture);
}

// The last four ids have no row; 0x7B01 is one the catalogue does know.
INSTANTIATE_TEST_SUITE_P(Ids, PictureLookupTest,
                         ::testing::Values(LookupCase{0x7801, "TfmAldor"}, LookupCase{0x7A11, "TfmBriskPlus"},
                                           LookupCase{0x7F01, "TfmBrisk"}, LookupCase{0x7FF1, "TfmCorvel"},
                                           LookupCase{0x7102, "TfmQuillonT"}, LookupCase{0x7000, nullptr},
                                           LookupCase{0x7B01, nullptr}, LookupCase{0x0000, nullptr},
                                           LookupCase{0xFFFF, nullptr}));

// The two tables are kept apart: a catalogue model may have no picture, and three picture
// rows name ids the catalogue does not know.
TEST(PictureTable, AgreesWithCatalogueExceptForItsOwnIds)
{
    EXPECT_TRUE(IsKnownProductID(0x7B01));
    EXPECT_EQ(PictureRowFor(0x7B01), nullptr);

    std::set<std::uint16_t> unknown;
    for (const TPictureRow &row : PictureTable())
        if (!IsKnownProductID(row.ProductID))
            unknown.insert(row.ProductID);
    // Exactly these three table ids are unknown to the catalogue: no more and no fewer.
    EXPECT_EQ(unknown, (std::set<std::uint16_t>{0x7206, 0x7F01, 0x7FF1}));
}

} // namespace
