// The 256-byte details record a device keeps from its production, and the scrambling it
// is stored under. The record crosses the wire and the store only as an image; the typed
// form is decoded from and encoded to it field by field.
#pragma once

#include "umcDateTime.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kesto {

constexpr std::size_t DevDetailSize = 256;
using TDevDetailImage = std::array<std::uint8_t, DevDetailSize>;

using DevSNoType = std::array<std::uint8_t, 10>;
using MagicIDType = std::array<std::uint8_t, 4>;
using TestNameType = std::array<std::uint8_t, 8>;

// Offsets of the fields in the image.
namespace devdetail {
constexpr std::size_t GuidSize = 16;
constexpr std::size_t DateSize = 8;

constexpr std::size_t ofsDevSerialNumber = 0;
constexpr std::size_t ofsProductGUID = ofsDevSerialNumber + std::tuple_size_v<DevSNoType>;
constexpr std::size_t ofsUniqueGUID = ofsProductGUID + GuidSize;
constexpr std::size_t ofsProductID = ofsUniqueGUID + GuidSize;
constexpr std::size_t ofsBootloaderID = ofsProductID + 2;
constexpr std::size_t ofsHardwareID = ofsBootloaderID + 2;
constexpr std::size_t ofsHardwareVersion = ofsHardwareID + 2;
constexpr std::size_t ofsNumConfigComp = ofsHardwareVersion + 2;
constexpr std::size_t ofsNumUSBEnums = ofsNumConfigComp + 2;
constexpr std::size_t ofsMagicID = ofsNumUSBEnums + 2;
constexpr std::size_t ofsDateManufactured = ofsMagicID + std::tuple_size_v<MagicIDType>;
constexpr std::size_t ofsDateMicFreqTest = ofsDateManufactured + DateSize;
constexpr std::size_t ofsDateMicDragonTest = ofsDateMicFreqTest + DateSize;
constexpr std::size_t ofsDateShipped = ofsDateMicDragonTest + DateSize;
constexpr std::size_t ofsDateFirstUsed = ofsDateShipped + DateSize;
constexpr std::size_t ofsMicGainSetting = ofsDateFirstUsed + DateSize;
constexpr std::size_t ofsBLVersion = ofsMicGainSetting + 2;
constexpr std::size_t ofsBLBuildNo = ofsBLVersion + 2;
constexpr std::size_t ofsMCUPartNumber = ofsBLBuildNo + 2;
constexpr std::size_t ofsMCUPartUniqueID = ofsMCUPartNumber + 2;
constexpr std::size_t ofsDateFactoryTest = ofsMCUPartUniqueID + GuidSize;
constexpr std::size_t ofsManufactureTestBy = ofsDateFactoryTest + DateSize;
constexpr std::size_t ofsFrequencyTestBy = ofsManufactureTestBy + std::tuple_size_v<TestNameType>;
constexpr std::size_t ofsDragonTestBy = ofsFrequencyTestBy + std::tuple_size_v<TestNameType>;
constexpr std::size_t ofsReserved = ofsDragonTestBy + std::tuple_size_v<TestNameType>;
constexpr std::size_t ReservedSize = 82;
constexpr std::size_t ofsChecksum = ofsReserved + ReservedSize;
constexpr std::size_t ofsDevEncryptKey = ofsChecksum + 4;
constexpr std::size_t DevEncryptKeySize = 16;

// Bytes 0 .. DataSize-1 are the scrambled area; checksum and key stay in the clear.
constexpr std::size_t DataSize = ofsChecksum;

static_assert(ofsMagicID == 54 && ofsBLBuildNo == 102, "the plain test reads these two fields");
static_assert(DataSize == 236);
static_assert(ofsDevEncryptKey == 240);
static_assert(ofsDevEncryptKey + DevEncryptKeySize == DevDetailSize);
} // namespace devdetail

struct TDevDetailRec {
    DevSNoType DevSerialNumber{};
    QUuid ProductGUID;
    QUuid UniqueGUID;
    std::uint16_t ProductID = 0;
    std::uint16_t BootloaderID = 0;
    std::uint16_t HardwareID = 0;
    std::uint16_t HardwareVersion = 0;
    std::uint16_t NumConfigComp = 0;
    std::uint16_t NumUSBEnums = 0;
    MagicIDType MagicID{};
    TDateTime DateManufactured = 0;
    TDateTime DateMicFreqTest = 0;
    TDateTime DateMicDragonTest = 0;
    TDateTime DateShipped = 0;
    TDateTime DateFirstUsed = 0;
    std::uint16_t MicGainSetting = 0;
    std::uint16_t BLVersion = 0;
    std::uint16_t BLBuildNo = 0;
    std::uint16_t MCUPartNumber = 0;
    QUuid MCUPartUniqueID;
    TDateTime DateFactoryTest = 0;
    TestNameType ManufactureTestBy{};
    TestNameType FrequencyTestBy{};
    TestNameType DragonTestBy{};
    std::array<std::uint8_t, devdetail::ReservedSize> Reserved{};
    std::int32_t Checksum = 0;
    std::array<std::uint8_t, devdetail::DevEncryptKeySize> DevEncryptKey{};

    friend bool operator==(const TDevDetailRec &, const TDevDetailRec &) = default;
};

// encodeDevDetails(decodeDevDetails(image)) gives back the image byte for byte.
TDevDetailRec decodeDevDetails(std::span<const std::uint8_t, DevDetailSize> Image);
TDevDetailImage encodeDevDetails(const TDevDetailRec &Rec);

// Whether a record as it is (scrambled or not) is in the clear. Build numbers 611..999
// compare all four magic bytes with "VNT2", other builds only the first three.
bool IsPlainDetails(std::span<const std::uint8_t, 4> MagicID, std::uint16_t BLBuildNo);
bool IsPlainDetails(const TDevDetailImage &Image);

// XORs the scrambled area with the record's own key; its own inverse.
void ScrambleRecord(TDevDetailImage &Image);
// After reading from the device: unscrambles unless the record is already plain.
void UnscrambleDetails(TDevDetailImage &Image);
// Before writing to the device: scrambles only a plain record.
void ScrambleDetails(TDevDetailImage &Image);

// A genuine unscrambled record carries exactly "VNT2".
bool IsValidDetails(const TDevDetailRec &Rec);

// The text of a single-byte character field: Latin-1, up to the first zero byte.
QString DetailText(std::span<const std::uint8_t> Chars);

} // namespace kesto
