/*
 * Maps product ids to picture class names through a fixed constexpr array searched linearly.
 * PictureTable exposes the array as a span, and PictureRowFor returns a pointer into it; both stay
 * valid for the program's life because the array has static storage.
 */
#include "umcPictureTable.h"

#include <algorithm>
#include <array>

namespace kesto {

namespace {

// If fewer rows than the declared size were listed, the remaining elements would be
// value-initialised to id 0 and a null class name.
constexpr std::array<TPictureRow, 37> Rows{{
    {0x7002, "TfmDorvan"},
    {0x7101, "TfmQuillon"},
    {0x7103, "TfmQuillon"},
    {0x7105, "TfmQuillon"},
    {0x7107, "TfmQuillon"},
    {0x7109, "TfmQuillon"},
    {0x7111, "TfmQuillon"},
    {0x7102, "TfmQuillonT"},
    {0x7201, "TfmAldorPro"},
    {0x7203, "TfmAldor"},
    {0x7205, "TfmAldor"},
    {0x7206, "TfmAldor"},
    {0x7207, "TfmAldor"},
    {0x7209, "TfmAldor"},
    {0x7211, "TfmAldor"},
    {0x7213, "TfmAldor"},
    {0x7215, "TfmAldor"},
    {0x7217, "TfmAldor"},
    {0x7801, "TfmAldor"},
    {0x7301, "TfmPedalo"},
    {0x7401, "TfmNudger"},
    {0x7501, "TfmHalden"},
    {0x7503, "TfmHalden"},
    {0x7601, "TfmCorvel"},
    {0x7603, "TfmCorvel"},
    {0x7605, "TfmCorvel"},
    {0x7651, "TfmCorvel"},
    {0x7653, "TfmCorvel"},
    {0x7FF1, "TfmCorvel"},
    {0x7701, "TfmPocco"},
    {0x7803, "TfmFennel"},
    {0x7805, "TfmFennel"},
    {0x7901, "TfmCalder"},
    {0x7903, "TfmCalderDuo"},
    {0x7A01, "TfmBrisk"},
    {0x7F01, "TfmBrisk"},
    {0x7A11, "TfmBriskPlus"},
}};

} // namespace

std::span<const TPictureRow> PictureTable()
{
    return Rows;
}

const TPictureRow *PictureRowFor(std::uint16_t ProductID)
{
    // The projection compares each row's ProductID, so if an id were repeated, the earliest row in
    // the array would win.
    const auto It = std::ranges::find(Rows, ProductID, &TPictureRow::ProductID);
    return It == Rows.end() ? nullptr : &*It;
}

} // namespace kesto
