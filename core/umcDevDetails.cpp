/*
 * Converts the 256-byte details image to and from TDevDetailRec at the fixed devdetail offsets,
 * one field at a time through the byte codec helpers. Scrambling XORs bytes 0 to 235 with the
 * 16-byte key at the end of the image. Whether an image is in the clear is judged from its magic
 * bytes. UnscrambleDetails and ScrambleDetails XOR only when that test finds the image in the
 * other state.
 */
#include "umcDevDetails.h"

#include "umcByteCodec.h"

#include <algorithm>

namespace kesto {

namespace {

using namespace devdetail;

// The magic of a record in the clear; IsValidDetails compares all four bytes, IsPlainDetails three
// or four.
constexpr MagicIDType GenuineMagic{'V', 'N', 'T', '2'};

// Bootloader builds in this range write all four magic bytes; the others only three.
constexpr std::uint16_t FirstFullMagicBuild = 611;
// Inclusive on both ends: builds 611 and 999 compare four bytes, 610 and 1000 only three.
constexpr std::uint16_t LastFullMagicBuild = 999;

template <std::size_t N>
void getArray(std::span<const std::uint8_t> b, std::size_t off, std::array<std::uint8_t, N> &out)
{
    getBytes(b, off, out);
}

} // namespace

// Decodes the bytes as they are: a scrambled image gives scrambled fields, so UnscrambleDetails
// has to run on the image first.
TDevDetailRec decodeDevDetails(std::span<const std::uint8_t, DevDetailSize> Image)
{
    const std::span<const std::uint8_t> b = Image;
    TDevDetailRec r;
    getArray(b, ofsDevSerialNumber, r.DevSerialNumber);
    r.ProductGUID = getGuid(b, ofsProductGUID);
    r.UniqueGUID = getGuid(b, ofsUniqueGUID);
    r.ProductID = getU16(b, ofsProductID);
    r.BootloaderID = getU16(b, ofsBootloaderID);
    r.HardwareID = getU16(b, ofsHardwareID);
    r.HardwareVersion = getU16(b, ofsHardwareVersion);
    r.NumConfigComp = getU16(b, ofsNumConfigComp);
    r.NumUSBEnums = getU16(b, ofsNumUSBEnums);
    getArray(b, ofsMagicID, r.MagicID);
    r.DateManufactured = getF64(b, ofsDateManufactured);
    r.DateMicFreqTest = getF64(b, ofsDateMicFreqTest);
    r.DateMicDragonTest = getF64(b, ofsDateMicDragonTest);
    r.DateShipped = getF64(b, ofsDateShipped);
    r.DateFirstUsed = getF64(b, ofsDateFirstUsed);
    r.MicGainSetting = getU16(b, ofsMicGainSetting);
    r.BLVersion = getU16(b, ofsBLVersion);
    r.BLBuildNo = getU16(b, ofsBLBuildNo);
    r.MCUPartNumber = getU16(b, ofsMCUPartNumber);
    r.MCUPartUniqueID = getGuid(b, ofsMCUPartUniqueID);
    r.DateFactoryTest = getF64(b, ofsDateFactoryTest);
    getArray(b, ofsManufactureTestBy, r.ManufactureTestBy);
    getArray(b, ofsFrequencyTestBy, r.FrequencyTestBy);
    getArray(b, ofsDragonTestBy, r.DragonTestBy);
    getArray(b, ofsReserved, r.Reserved);
    r.Checksum = getI32(b, ofsChecksum);
    getArray(b, ofsDevEncryptKey, r.DevEncryptKey);
    return r;
}

TDevDetailImage encodeDevDetails(const TDevDetailRec &r)
{
    // The offsets run back to back from 0 to 256, so some field overwrites every byte of the
    // zeroed image.
    TDevDetailImage image{};
    const std::span<std::uint8_t> b = image;
    putBytes(b, ofsDevSerialNumber, r.DevSerialNumber);
    putGuid(b, ofsProductGUID, r.ProductGUID);
    putGuid(b, ofsUniqueGUID, r.UniqueGUID);
    putU16(b, ofsProductID, r.ProductID);
    putU16(b, ofsBootloaderID, r.BootloaderID);
    putU16(b, ofsHardwareID, r.HardwareID);
    putU16(b, ofsHardwareVersion, r.HardwareVersion);
    putU16(b, ofsNumConfigComp, r.NumConfigComp);
    putU16(b, ofsNumUSBEnums, r.NumUSBEnums);
    putBytes(b, ofsMagicID, r.MagicID);
    putF64(b, ofsDateManufactured, r.DateManufactured);
    putF64(b, ofsDateMicFreqTest, r.DateMicFreqTest);
    putF64(b, ofsDateMicDragonTest, r.DateMicDragonTest);
    putF64(b, ofsDateShipped, r.DateShipped);
    putF64(b, ofsDateFirstUsed, r.DateFirstUsed);
    putU16(b, ofsMicGainSetting, r.MicGainSetting);
    putU16(b, ofsBLVersion, r.BLVersion);
    putU16(b, ofsBLBuildNo, r.BLBuildNo);
    putU16(b, ofsMCUPartNumber, r.MCUPartNumber);
    putGuid(b, ofsMCUPartUniqueID, r.MCUPartUniqueID);
    putF64(b, ofsDateFactoryTest, r.DateFactoryTest);
    putBytes(b, ofsManufactureTestBy, r.ManufactureTestBy);
    putBytes(b, ofsFrequencyTestBy, r.FrequencyTestBy);
    putBytes(b, ofsDragonTestBy, r.DragonTestBy);
    putBytes(b, ofsReserved, r.Reserved);
    putI32(b, ofsChecksum, r.Checksum);
    putBytes(b, ofsDevEncryptKey, r.DevEncryptKey);
    return image;
}

bool IsPlainDetails(std::span<const std::uint8_t, 4> MagicID, std::uint16_t BLBuildNo)
{
    const bool fullMagic = BLBuildNo >= FirstFullMagicBuild && BLBuildNo <= LastFullMagicBuild;
    // With build 700 all four bytes must be "VNT2"; with build 1000 any image starting "VNT"
    // counts as plain.
    const std::size_t compared = fullMagic ? 4 : 3;
    return std::equal(MagicID.begin(), MagicID.begin() + compared, GenuineMagic.begin());
}

bool IsPlainDetails(const TDevDetailImage &Image)
{
    // The magic (offset 54) and the build number (offset 102) both lie inside the scrambled area,
    // so both are read as stored, scrambled or not.
    return IsPlainDetails(std::span<const std::uint8_t, 4>(Image.data() + ofsMagicID, 4),
                          getU16(Image, ofsBLBuildNo));
}

void ScrambleRecord(TDevDetailImage &Image)
{
    // The key sits at 240..255, outside the XORed bytes 0..235, so it never changes and a second
    // call restores the image; byte 20, for example, is XORed with key byte 240 + 20 % 16 = 244.
    for (std::size_t i = 0; i < DataSize; ++i)
        Image[i] ^= Image[ofsDevEncryptKey + i % DevEncryptKeySize];
}

void UnscrambleDetails(TDevDetailImage &Image)
{
    if (!IsPlainDetails(Image))
        ScrambleRecord(Image);
}

void ScrambleDetails(TDevDetailImage &Image)
{
    if (IsPlainDetails(Image))
        ScrambleRecord(Image);
}

// An exact four-byte compare whatever the build number, unlike IsPlainDetails.
bool IsValidDetails(const TDevDetailRec &Rec) { return Rec.MagicID == GenuineMagic; }

QString DetailText(std::span<const std::uint8_t> Chars)
{
    // Without a zero byte the whole span is the text; an empty span gives an empty string.
    const auto end = std::find(Chars.begin(), Chars.end(), std::uint8_t{0});
    const auto length = static_cast<qsizetype>(end - Chars.begin());
    // Latin-1 maps every byte to the code point of the same number.
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QChar(static_cast<char16_t>(Chars[static_cast<std::size_t>(i)]));
    return text;
}

} // namespace kesto
