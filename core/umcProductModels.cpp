/*
 * Builds the model catalogue at compile time. Two constexpr helpers fill the fields that families
 * of models share, and each model is a named constant row. Two tables index the rows: one lists
 * every model, and one maps USB product ids to rows. Lookups scan the id table from the front and
 * return the first match, so many ids can share one model, but an id listed twice always resolves
 * to its first row. BaseSpecs copies a row into the Qt-facing spec structure and turns C strings
 * into QString.
 */
#include "umcProductModels.h"

#include "umcConsts.h"

#include <algorithm>

namespace kesto {

namespace {

// Every model so far shares one flash layout.
constexpr TFirmwareBounds KestoFirmwareBounds{
    .FWStart = 0x4000,
    .FWEnd = 0x1FFFF,
    .FWPage = 0x100,
    .FWSkipEnd = 0x200,
    .FWVolatileStart = 0x6000,
    .FWVolatileEnd = 0x7FFF,
};

// Action table size given to every application firmware row; the bootloader rows use 0 instead.
constexpr std::int32_t FullActionTable = 532;

// Value-initialised, so all ten entries are null and BaseSpecs leaves every LED text empty.
constexpr std::array<const char *, MaxLedDescriptions> NoLeds{};
// Only the first two entries are set; the remaining eight stay null and give empty texts.
constexpr std::array<const char *, MaxLedDescriptions> QuillonLeds{
    "RGB LED on USB box",
    "RGB LED on Quillon body",
};

// The application firmware of a model with microphone and speaker and a full action table.
constexpr TmcProductModel audioModel(const char *className, const char *device, std::int32_t buttons,
                                     std::int32_t leds)
{
    // IsBootloader is fixed to false here, so no bootloader row can come from this helper;
    // TmcDorvan below is written out field by field.
    return {
        .ClassName = className,
        .DeviceDescription = device,
        .ButtonCount = buttons,
        .LedCount = leds,
        .HasMicrophone = true,
        .HasSpeaker = true,
        .IsBootloader = false,
        .MaxActionCount = FullActionTable,
        .LedDescription = NoLeds,
        .FirmwareBounds = KestoFirmwareBounds,
    };
}

// The stylus microphone has no speaker path; its bootloader holds no actions.
constexpr TmcProductModel quillonModel(const char *className, const char *device, bool bootloader)
{
    // LedCount 2 lines up with the two texts in QuillonLeds; the bootloader flag is the only thing
    // that varies, and it also sets MaxActionCount to 0.
    return {
        .ClassName = className,
        .DeviceDescription = device,
        .ButtonCount = 3,
        .LedCount = 2,
        .HasMicrophone = true,
        .HasSpeaker = false,
        .IsBootloader = bootloader,
        .MaxActionCount = bootloader ? 0 : FullActionTable,
        .LedDescription = QuillonLeds,
        .FirmwareBounds = KestoFirmwareBounds,
    };
}

} // namespace

namespace model {
// These constexpr definitions give the objects named by the header's extern declarations, so other
// files see the same rows whose addresses the tables below hold; the helper arguments are button
// and LED counts, e.g. TmcPocco gets 13 buttons and 3 LEDs.
constexpr TmcProductModel TmcAldor = audioModel("TmcAldor", "desk microphone", 10, 3);
constexpr TmcProductModel TmcAldorPro = audioModel("TmcAldorPro", "desk microphone", 10, 3);
constexpr TmcProductModel TmcBrisk = audioModel("TmcBrisk", "small desk microphone", 10, 3);
constexpr TmcProductModel TmcBriskPlus = audioModel("TmcBriskPlus", "small desk microphone", 10, 3);
constexpr TmcProductModel TmcFennel = audioModel("TmcFennel", "microphone", 10, 3);
constexpr TmcProductModel TmcCalder = audioModel("TmcCalder", "mono headset", 10, 3);
constexpr TmcProductModel TmcCalderDuo = audioModel("TmcCalderDuo", "stereo headset", 10, 3);
constexpr TmcProductModel TmcPocco = audioModel("TmcPocco", "hand microphone", 13, 3);
constexpr TmcProductModel TmcPedalo = audioModel("TmcPedalo", "foot switch", 4, 3);
constexpr TmcProductModel TmcNudger = audioModel("TmcNudger", "elbow switch", 1, 3);
constexpr TmcProductModel TmcHalden = audioModel("TmcHalden", "array microphone", 1, 2);
constexpr TmcProductModel TmcCorvel = audioModel("TmcCorvel", "device of the KX generation", 1, 3);
constexpr TmcProductModel TmcQuillon = quillonModel("TmcQuillon", "stylus microphone", false);
constexpr TmcProductModel TmcQuillonS = quillonModel("TmcQuillonS", "stylus microphone", false);
constexpr TmcProductModel TmcQuillonT = quillonModel("TmcQuillonT", "bootloader of the stylus microphone", true);
// The only row with no buttons, LEDs, microphone or speaker; it still carries the shared flash
// layout.
constexpr TmcProductModel TmcDorvan{
    .ClassName = "TmcDorvan",
    .DeviceDescription = "bootloader of the KX generation",
    .ButtonCount = 0,
    .LedCount = 0,
    .HasMicrophone = false,
    .HasSpeaker = false,
    .IsBootloader = true,
    .MaxActionCount = 0,
    .LedDescription = NoLeds,
    .FirmwareBounds = KestoFirmwareBounds,
};
} // namespace model

namespace {

// Holds the addresses of the rows above, so AllProductModels hands out pointers that stay valid
// for the whole run; the size must equal the number of initialisers, or the trailing slots would
// be null.
constexpr std::array<const TmcProductModel *, 16> Models{
    &model::TmcAldor,   &model::TmcAldorPro, &model::TmcBrisk,   &model::TmcBriskPlus,
    &model::TmcFennel,  &model::TmcCalder,   &model::TmcCalderDuo, &model::TmcPocco,
    &model::TmcPedalo,  &model::TmcNudger,   &model::TmcHalden,  &model::TmcCorvel,
    &model::TmcQuillon, &model::TmcQuillonS, &model::TmcQuillonT, &model::TmcDorvan,
};

// ProductClassFor scans this from front to back. Several ids map to one model (five ids give
// TmcQuillonS), and an id missing here makes IsKnownDevice false. The double braces initialise the
// array's inner aggregate.
constexpr std::array<TKnownProductID, 35> ProductIDs{{
    {0x7002, &model::TmcDorvan},
    {0x7101, &model::TmcQuillon},
    {0x7102, &model::TmcQuillonT},
    {0x7103, &model::TmcQuillonS},
    {0x7105, &model::TmcQuillonS},
    {0x7107, &model::TmcQuillonS},
    {0x7109, &model::TmcQuillonS},
    {0x7111, &model::TmcQuillonS},
    {0x7201, &model::TmcAldorPro},
    {0x7203, &model::TmcAldor},
    {0x7205, &model::TmcAldor},
    {0x7207, &model::TmcAldor},
    {0x7209, &model::TmcAldor},
    {0x7211, &model::TmcAldor},
    {0x7213, &model::TmcAldor},
    {0x7215, &model::TmcAldor},
    {0x7217, &model::TmcAldor},
    {0x7301, &model::TmcPedalo},
    {0x7401, &model::TmcNudger},
    {0x7501, &model::TmcHalden},
    {0x7503, &model::TmcHalden},
    {0x7601, &model::TmcCorvel},
    {0x7603, &model::TmcCorvel},
    {0x7605, &model::TmcCorvel},
    {0x7651, &model::TmcCorvel},
    {0x7653, &model::TmcCorvel},
    {0x7701, &model::TmcPocco},
    {0x7801, &model::TmcAldor},
    {0x7803, &model::TmcFennel},
    {0x7805, &model::TmcFennel},
    {0x7901, &model::TmcCalder},
    {0x7903, &model::TmcCalderDuo},
    {0x7A01, &model::TmcBrisk},
    {0x7A11, &model::TmcBriskPlus},
    {0x7B01, &model::TmcBriskPlus},
}};

} // namespace

void TmcProductModel::BaseSpecs(TmcHIDProductSpecs &Specs) const
{
    // Resetting first clears texts and values left from an earlier fill, because the loop below
    // copies only non-null descriptions.
    Specs = TmcHIDProductSpecs{};
    Specs.ButtonCount = ButtonCount;
    Specs.LedCount = LedCount;
    // Row index i maps to spec index i; a null entry leaves that slot's empty QString.
    for (std::size_t i = 0; i < LedDescription.size(); ++i)
        if (LedDescription[i])
            Specs.LedDescription[i] = QString::fromLatin1(LedDescription[i]);
    Specs.HasMicrophone = HasMicrophone;
    Specs.HasSpeaker = HasSpeaker;
    Specs.IsBootloader = IsBootloader;
    Specs.MaxActionCount = MaxActionCount;
    Specs.FirmwareBounds = FirmwareBounds;
}

// The span views the static array itself, so nothing is copied and it stays valid for the
// program's life.
std::span<const TmcProductModel *const> AllProductModels() { return Models; }

std::span<const TKnownProductID> KnownProductIDs() { return ProductIDs; }

const TmcProductModel *ProductClassFor(std::uint16_t ProductID)
{
    // A linear scan over the 35 entries in which the first match wins, e.g. 0x7203 gives
    // &model::TmcAldor and an unlisted id gives nullptr.
    const auto it = std::find_if(ProductIDs.begin(), ProductIDs.end(),
                                 [ProductID](const TKnownProductID &e) { return e.ProductID == ProductID; });
    return it == ProductIDs.end() ? nullptr : it->Model;
}

bool IsKnownProductID(std::uint16_t ProductID) { return ProductClassFor(ProductID) != nullptr; }

bool IsKnownDevice(std::uint16_t VendorID, std::uint16_t ProductID)
{
    // The vendor is checked first, so ids of other vendors never reach the table scan.
    return VendorID == KestoVendorID && IsKnownProductID(ProductID);
}

} // namespace kesto
