// The device models the host knows: their base specifications and the USB product ids
// that identify them. Per-model knowledge is data, one row per model; the product classes
// only forward to their row.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace kesto {

// Flash layout of a device's firmware, as the bootloader download uses it.
struct TFirmwareBounds {
    std::uint32_t FWStart = 0;
    std::uint32_t FWEnd = 0;
    std::uint32_t FWPage = 0;
    std::uint32_t FWSkipEnd = 0;
    std::uint32_t FWVolatileStart = 0;
    std::uint32_t FWVolatileEnd = 0;

    friend bool operator==(const TFirmwareBounds &, const TFirmwareBounds &) = default;
};
static_assert(sizeof(TFirmwareBounds) == 24);

constexpr std::size_t MaxLedDescriptions = 10;

struct TmcHIDProductSpecs {
    std::int32_t ButtonCount = 0;
    std::int32_t LedCount = 0;
    std::array<QString, MaxLedDescriptions> LedDescription;
    bool HasMicrophone = false;
    bool HasSpeaker = false;
    bool IsBootloader = false;
    std::int32_t MaxActionCount = 0;
    TFirmwareBounds FirmwareBounds;

    friend bool operator==(const TmcHIDProductSpecs &, const TmcHIDProductSpecs &) = default;
};

// One model: its base specifications. LedDescription entries left null give empty texts.
struct TmcProductModel {
    const char *ClassName;
    const char *DeviceDescription;
    std::int32_t ButtonCount;
    std::int32_t LedCount;
    bool HasMicrophone;
    bool HasSpeaker;
    bool IsBootloader;
    std::int32_t MaxActionCount;
    std::array<const char *, MaxLedDescriptions> LedDescription;
    TFirmwareBounds FirmwareBounds;

    // Clears Specs, then fills it from this row. Needs no connected device.
    void BaseSpecs(TmcHIDProductSpecs &Specs) const;
};

// The rows live in their own namespace so that the product classes can take the model
// names and forward, e.g. TmcAldor::BaseSpecs(s) { model::TmcAldor.BaseSpecs(s); }.
namespace model {
extern const TmcProductModel TmcAldor;
extern const TmcProductModel TmcAldorPro;
extern const TmcProductModel TmcBrisk;
extern const TmcProductModel TmcBriskPlus;
extern const TmcProductModel TmcFennel;
extern const TmcProductModel TmcCalder;
extern const TmcProductModel TmcCalderDuo;
extern const TmcProductModel TmcPocco;
extern const TmcProductModel TmcPedalo;
extern const TmcProductModel TmcNudger;
extern const TmcProductModel TmcHalden;
extern const TmcProductModel TmcCorvel;
extern const TmcProductModel TmcQuillon;
extern const TmcProductModel TmcQuillonS;
extern const TmcProductModel TmcQuillonT;
extern const TmcProductModel TmcDorvan;
} // namespace model

// Every model, in catalogue order.
std::span<const TmcProductModel *const> AllProductModels();

struct TKnownProductID {
    std::uint16_t ProductID;
    const TmcProductModel *Model;
};

// The known product ids in lookup order; the first entry with a matching id wins.
std::span<const TKnownProductID> KnownProductIDs();

// The model of a product id of the Kesto vendor, or nullptr when the id is not known.
const TmcProductModel *ProductClassFor(std::uint16_t ProductID);
bool IsKnownProductID(std::uint16_t ProductID);
// Only the Kesto vendor's known product ids are devices of ours.
bool IsKnownDevice(std::uint16_t VendorID, std::uint16_t ProductID);

} // namespace kesto
