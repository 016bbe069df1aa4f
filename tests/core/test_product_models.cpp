/*
 * Tests the product model catalogue and the product id lookup. Each TmcProductModel has a
 * ClassName, a DeviceDescription and BaseSpecs, which fills a TmcHIDProductSpecs record; the
 * catalogue tests compare it with a hand-written row per model, starting from a record full of
 * junk so that every field has to be written. The lookup tests check that KnownProductIDs lists
 * the expected ids in order, and that ProductClassFor and IsKnownProductID agree with that list.
 * IsKnownDevice additionally requires the vendor 0x2E5A.
 */
#include "umcProductModels.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kesto;

namespace {

// One expected catalogue row; ledTexts lists only the non-empty LED texts, and every later slot
// must be empty.
struct ExpectedModel {
    std::string className;
    std::string device;
    int buttons;
    int leds;
    bool mic;
    bool speaker;
    bool bootloader;
    int maxActions;
    std::vector<QString> ledTexts;
};

const QString BoxLed = QStringLiteral("RGB LED on USB box");
const QString BodyLed = QStringLiteral("RGB LED on Quillon body");

// The catalogue as the product sheet gives it, one row per model.
const std::vector<ExpectedModel> &expectedModels()
{
    // Sixteen rows, checked against the size of AllProductModels.
    static const std::vector<ExpectedModel> rows{
        {"TmcAldor", "desk microphone", 10, 3, true, true, false, 532, {}},
        {"TmcAldorPro", "desk microphone", 10, 3, true, true, false, 532, {}},
        {"TmcBrisk", "small desk microphone", 10, 3, true, true, false, 532, {}},
        {"TmcBriskPlus", "small desk microphone", 10, 3, true, true, false, 532, {}},
        {"TmcFennel", "microphone", 10, 3, true, true, false, 532, {}},
        {"TmcCalder", "mono headset", 10, 3, true, true, false, 532, {}},
        {"TmcCalderDuo", "stereo headset", 10, 3, true, true, false, 532, {}},
        {"TmcPocco", "hand microphone", 13, 3, true, true, false, 532, {}},
        {"TmcPedalo", "foot switch", 4, 3, true, true, false, 532, {}},
        {"TmcNudger", "elbow switch", 1, 3, true, true, false, 532, {}},
        {"TmcHalden", "array microphone", 1, 2, true, true, false, 532, {}},
        {"TmcCorvel", "device of the KX generation", 1, 3, true, true, false, 532, {}},
        {"TmcQuillon", "stylus microphone", 3, 2, true, false, false, 532, {BoxLed, BodyLed}},
        {"TmcQuillonS", "stylus microphone", 3, 2, true, false, false, 532, {BoxLed, BodyLed}},
        {"TmcQuillonT", "bootloader of the stylus microphone", 3, 2, true, false, true, 0, {BoxLed, BodyLed}},
        {"TmcDorvan", "bootloader of the KX generation", 0, 0, false, false, true, 0, {}},
    };
    return rows;
}

// Known product ids in lookup order with the class each one maps to.
const std::vector<std::pair<std::uint16_t, std::string>> &expectedProductIDs()
{
    // 35 ids; several map to the same class, such as the eight ids of TmcAldor.
    static const std::vector<std::pair<std::uint16_t, std::string>> ids{
        {0x7002, "TmcDorvan"},    {0x7101, "TmcQuillon"},   {0x7102, "TmcQuillonT"},  {0x7103, "TmcQuillonS"},
        {0x7105, "TmcQuillonS"},  {0x7107, "TmcQuillonS"},  {0x7109, "TmcQuillonS"},  {0x7111, "TmcQuillonS"},
        {0x7201, "TmcAldorPro"},  {0x7203, "TmcAldor"},     {0x7205, "TmcAldor"},     {0x7207, "TmcAldor"},
        {0x7209, "TmcAldor"},     {0x7211, "TmcAldor"},     {0x7213, "TmcAldor"},     {0x7215, "TmcAldor"},
        {0x7217, "TmcAldor"},     {0x7301, "TmcPedalo"},    {0x7401, "TmcNudger"},    {0x7501, "TmcHalden"},
        {0x7503, "TmcHalden"},    {0x7601, "TmcCorvel"},    {0x7603, "TmcCorvel"},    {0x7605, "TmcCorvel"},
        {0x7651, "TmcCorvel"},    {0x7653, "TmcCorvel"},    {0x7701, "TmcPocco"},     {0x7801, "TmcAldor"},
        {0x7803, "TmcFennel"},    {0x7805, "TmcFennel"},    {0x7901, "TmcCalder"},    {0x7903, "TmcCalderDuo"},
        {0x7A01, "TmcBrisk"},     {0x7A11, "TmcBriskPlus"}, {0x7B01, "TmcBriskPlus"},
    };
    return ids;
}

const std::map<std::string, const TmcProductModel *> &namedModels()
{
    // Maps a class name to its model object so a row can be checked by identity, not just by name.
    static const std::map<std::string, const TmcProductModel *> models{
        {"TmcAldor", &model::TmcAldor},         {"TmcAldorPro", &model::TmcAldorPro},
        {"TmcBrisk", &model::TmcBrisk},         {"TmcBriskPlus", &model::TmcBriskPlus},
        {"TmcFennel", &model::TmcFennel},       {"TmcCalder", &model::TmcCalder},
        {"TmcCalderDuo", &model::TmcCalderDuo}, {"TmcPocco", &model::TmcPocco},
        {"TmcPedalo", &model::TmcPedalo},       {"TmcNudger", &model::TmcNudger},
        {"TmcHalden", &model::TmcHalden},       {"TmcCorvel", &model::TmcCorvel},
        {"TmcQuillon", &model::TmcQuillon},     {"TmcQuillonS", &model::TmcQuillonS},
        {"TmcQuillonT", &model::TmcQuillonT},   {"TmcDorvan", &model::TmcDorvan},
    };
    return models;
}

// Every field gets a value no model uses, so any field BaseSpecs leaves alone shows up as a
// mismatch.
TmcHIDProductSpecs dirtySpecs()
{
    TmcHIDProductSpecs s;
    s.ButtonCount = 99;
    s.LedCount = 99;
    for (auto &text : s.LedDescription)
        text = QStringLiteral("stale");
    s.HasMicrophone = s.HasSpeaker = s.IsBootloader = true;
    s.MaxActionCount = 12345;
    s.FirmwareBounds = {1, 2, 3, 4, 5, 6};
    return s;
}

} // namespace

TEST(ProductModelCatalogue, EveryModelMatchesItsRow)
{
    // Equal sizes plus the seen check at the end make rows and models match one to one.
    ASSERT_EQ(AllProductModels().size(), expectedModels().size());
    std::set<std::string> seen;
    for (const ExpectedModel &want : expectedModels()) {
        SCOPED_TRACE(want.className);
        const TmcProductModel *m = namedModels().at(want.className);
        EXPECT_EQ(std::string(m->ClassName), want.className);
        EXPECT_EQ(std::string(m->DeviceDescription), want.device);

        TmcHIDProductSpecs specs = dirtySpecs();
        m->BaseSpecs(specs);
        EXPECT_EQ(specs.ButtonCount, want.buttons);
        EXPECT_EQ(specs.LedCount, want.leds);
        EXPECT_EQ(specs.HasMicrophone, want.mic);
        EXPECT_EQ(specs.HasSpeaker, want.speaker);
        EXPECT_EQ(specs.IsBootloader, want.bootloader);
        EXPECT_EQ(specs.MaxActionCount, want.maxActions);
        for (std::size_t i = 0; i < specs.LedDescription.size(); ++i) {
            // Slots past the row's own texts must be empty, e.g. slot 2 and on for the stylus
            // models.
            const QString expected = i < want.ledTexts.size() ? want.ledTexts[i] : QString();
            EXPECT_EQ(specs.LedDescription[i], expected) << "LED " << i;
        }
        seen.insert(want.className);
    }
    for (const TmcProductModel *m : AllProductModels())
        EXPECT_TRUE(seen.count(m->ClassName)) << m->ClassName;
}

TEST(ProductModelCatalogue, FirmwareBoundsAreTheSameForEveryModel)
{
    for (const TmcProductModel *m : AllProductModels()) {
        SCOPED_TRACE(m->ClassName);
        TmcHIDProductSpecs specs = dirtySpecs();
        m->BaseSpecs(specs);
        const TFirmwareBounds &fw = specs.FirmwareBounds;
        // Every model, bootloaders included, must report the same six bounds.
        EXPECT_EQ(fw.FWStart, 0x4000u);
        EXPECT_EQ(fw.FWEnd, 0x1FFFFu);
        EXPECT_EQ(fw.FWPage, 256u);
        EXPECT_EQ(fw.FWSkipEnd, 512u);
        EXPECT_EQ(fw.FWVolatileStart, 0x6000u);
        EXPECT_EQ(fw.FWVolatileEnd, 0x7FFFu);
    }
}

TEST(ProductModelCatalogue, BaseSpecsClearsAStaleRecordFirst)
{
    // The KX bootloader's row is all cleared values, so nothing stale may survive.
    TmcHIDProductSpecs specs = dirtySpecs();
    model::TmcDorvan.BaseSpecs(specs);
    EXPECT_EQ(specs.LedCount, 0);
    EXPECT_EQ(specs.ButtonCount, 0);
    EXPECT_FALSE(specs.HasMicrophone);
    EXPECT_FALSE(specs.HasSpeaker);
    EXPECT_EQ(specs.MaxActionCount, 0);
    for (const QString &text : specs.LedDescription)
        EXPECT_TRUE(text.isEmpty());

    // Texts beyond a model's own LEDs are cleared too.
    specs = dirtySpecs();
    model::TmcQuillon.BaseSpecs(specs);
    for (std::size_t i = 2; i < specs.LedDescription.size(); ++i)
        EXPECT_TRUE(specs.LedDescription[i].isEmpty()) << "LED " << i;

    TmcHIDProductSpecs fresh;
    model::TmcQuillon.BaseSpecs(fresh);
    // A reused record and a fresh one end up equal, so the result of BaseSpecs does not depend on
    // the record's earlier contents.
    EXPECT_EQ(specs, fresh);
}

TEST(ProductModelCatalogue, QuillonBootloaderKeepsButtonsAndLedsButHoldsNoActions)
{
    TmcHIDProductSpecs specs;
    model::TmcQuillonT.BaseSpecs(specs);
    EXPECT_TRUE(specs.IsBootloader);
    EXPECT_EQ(specs.MaxActionCount, 0);
    EXPECT_EQ(specs.ButtonCount, 3);
    EXPECT_EQ(specs.LedCount, 2);
}

TEST(ProductModelCatalogue, QuillonThirdLedDescriptionIsEmpty)
{
    TmcHIDProductSpecs specs;
    model::TmcQuillon.BaseSpecs(specs);
    EXPECT_EQ(specs.LedDescription[0], QStringLiteral("RGB LED on USB box"));
    EXPECT_EQ(specs.LedDescription[1], QStringLiteral("RGB LED on Quillon body"));
    EXPECT_TRUE(specs.LedDescription[2].isEmpty());
}

TEST(ProductModelLookup, KnownProductIDTableIsExactlyTheListedIDsInOrder)
{
    const auto table = KnownProductIDs();
    // The count is fixed here as well, so a change to the expected list alone cannot let the table
    // change size unnoticed.
    ASSERT_EQ(table.size(), 35u);
    ASSERT_EQ(table.size(), expectedProductIDs().size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto &[pid, className] = expectedProductIDs()[i];
        EXPECT_EQ(table[i].ProductID, pid) << "entry " << i;
        ASSERT_NE(table[i].Model, nullptr) << "entry " << i;
        EXPECT_EQ(std::string(table[i].Model->ClassName), className) << "entry " << i;
    }
}

TEST(ProductModelLookup, EveryListedIDFindsItsClass)
{
    for (const auto &[pid, className] : expectedProductIDs()) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        const TmcProductModel *m = ProductClassFor(pid);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m, namedModels().at(className));
        EXPECT_TRUE(IsKnownProductID(pid));
        // With the vendor 0x2E5A, each listed id is accepted as a device.
        EXPECT_TRUE(IsKnownDevice(0x2E5A, pid));
    }
}

TEST(ProductModelLookup, DeviceAcceptanceByVendorAndProduct)
{
    struct Case {
        std::uint16_t vendor;
        std::uint16_t product;
        const TmcProductModel *model; // for the product id alone
        bool accepted;
    };
    // The model column is for the product id alone, so a wrong vendor still finds the model while
    // IsKnownDevice refuses it, as for the byte-swapped 0x5A2E.
    const Case cases[] = {
        {0x2E5A, 0x7105, &model::TmcQuillonS, true},
        {0x2E5A, 0x7104, nullptr, false}, // gap between two stylus ids
        {0x2E5A, 0x7801, &model::TmcAldor, true},
        {0x2E5A, 0x7A11, &model::TmcBriskPlus, true},
        {0x2E5A, 0x0000, nullptr, false},
        {0x2E5A, 0xFFFF, nullptr, false},
        {0x2E5A, 0x7001, nullptr, false},
        {0x2E5A, 0x7C01, nullptr, false},
        {0x2E5B, 0x7105, &model::TmcQuillonS, false}, // another vendor's device
        {0x5A2E, 0x7105, &model::TmcQuillonS, false},
        {0x0000, 0x7002, &model::TmcDorvan, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
        EXPECT_EQ(ProductClassFor(c.product), c.model);
        EXPECT_EQ(IsKnownProductID(c.product), c.model != nullptr);
        EXPECT_EQ(IsKnownDevice(c.vendor, c.product), c.accepted);
    }
}

TEST(ProductModelLookup, OnlyListedIDsAreKnown)
{
    std::set<std::uint16_t> listed;
    for (const auto &entry : expectedProductIDs())
        listed.insert(entry.first);
    int known = 0;
    // The counter is 32-bit, so the loop ends after 0xFFFF; a 16-bit counter would wrap to 0 and
    // never end.
    for (std::uint32_t pid = 0; pid <= 0xFFFF; ++pid) {
        const bool isKnown = IsKnownProductID(static_cast<std::uint16_t>(pid));
        // The bool adds 0 or 1, so known counts the accepted ids, and it must come to exactly the
        // 35 listed ones.
        known += isKnown;
        EXPECT_EQ(isKnown, listed.count(static_cast<std::uint16_t>(pid)) == 1) << std::hex << pid;
    }
    EXPECT_EQ(known, 35);
}
