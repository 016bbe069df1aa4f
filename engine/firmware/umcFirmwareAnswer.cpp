/*
 * Parses the reader's answer as a mark, a two-byte format version and then a sequence of records,
 * each led by a type byte and a four-byte length, with all numbers little-endian. A version record
 * must come first and only once. History records follow it and must come before any image record,
 * and image records are appended into one image. The answer ends with an end mark, optionally
 * right after a single failure record. Any deviation returns a result whose Malformed text says
 * why.
 */
#include "umcFirmwareAnswer.h"

#include "kfwReaderAnswer.h"

#include <algorithm>
#include <cstring>

namespace kesto {

using namespace kfwreader;

namespace {

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> Bytes) : FBytes(Bytes) {}
    // Callers check Left before each Take or Number, because neither method checks the length
    // itself.
    std::size_t Left() const { return FBytes.size() - FPos; }
    std::span<const std::uint8_t> Take(std::size_t N)
    {
        const auto part = FBytes.subspan(FPos, N);
        FPos += N;
        return part;
    }
    std::uint32_t Number(std::size_t N)
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < N; ++i)
            v |= std::uint32_t(FBytes[FPos + i]) << (8 * i);
        FPos += N;
        return v;
    }

private:
    std::span<const std::uint8_t> FBytes;
    std::size_t FPos = 0;
};

TmcReaderAnswer malformed(std::string Why)
{
    TmcReaderAnswer a;
    a.Malformed = std::move(Why);
    return a;
}

} // namespace

TmcReaderAnswer ParseReaderAnswer(std::span<const std::uint8_t> Answer)
{
    // The whole answer is capped before any parsing starts.
    if (Answer.size() > AnswerMax)
        return malformed("the answer is larger than " + std::to_string(AnswerMax) + " bytes");
    Cursor c(Answer);
    if (c.Left() < HeaderSize)
        return malformed("the answer is cut short in its header");
    const auto magic = c.Take(Magic.size());
    if (!std::equal(magic.begin(), magic.end(), Magic.begin()))
        return malformed("the answer does not start with its mark");
    if (const std::uint32_t version = c.Number(2); version != FormatVersion)
        return malformed("the answer has format version " + std::to_string(version));

    TmcReaderAnswer a;
    bool haveInfo = false;
    for (;;) {
        if (c.Left() < RecordHeaderSize)
            return malformed("the answer ends without its end mark");
        const std::uint8_t type = static_cast<std::uint8_t>(c.Number(1));
        const std::uint32_t length = c.Number(4);
        // The length is compared with what is left rather than added to the position, so a huge
        // length cannot overflow.
        if (length > c.Left())
            return malformed("a record is longer than the rest of the answer");
        const auto body = c.Take(length);
        switch (static_cast<Record>(type)) {
        case Record::Info:
            if (haveInfo || length != FWInfoSize)
                return malformed("a misplaced or mis-sized version record");
            std::memcpy(a.Info.Bytes, body.data(), FWInfoSize);
            haveInfo = true;
            break;
        case Record::History:
            // Once an image record has been seen, any later history record is refused.
            if (!haveInfo || !a.Image.empty() || length != RevHistorySize || a.History.size() >= HistoryMax)
                return malformed("a misplaced, mis-sized or surplus history record");
            a.History.emplace_back();
            std::memcpy(a.History.back().Bytes, body.data(), RevHistorySize);
            break;
        case Record::Image:
            // The per-record cap is checked before the running total, so the sum stays within
            // bounds.
            if (!haveInfo || length == 0 || length > ImageRecordMax || a.Image.size() + length > ImageMax)
                return malformed("a misplaced, mis-sized or surplus image record");
            a.Image.insert(a.Image.end(), body.begin(), body.end());
            break;
        case Record::Failure: {
            // Exactly one record header must remain, for the end mark checked below.
            if (length == 0 || length > FailureMax || c.Left() != RecordHeaderSize)
                return malformed("a failure record that is empty, too long or not last");
            std::string why(body.begin(), body.end());
            // The text reaches the log: no control characters.
            std::replace_if(why.begin(), why.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }, ' ');
            if (c.Number(1) != std::uint8_t(Record::End) || c.Number(4) != 0)
                return malformed("a failure record that is not followed by the end mark");
            // A fresh answer is returned, so any version, history or image read before the failure
            // is dropped.
            TmcReaderAnswer failed;
            failed.Failure = std::move(why);
            return failed;
        }
        case Record::End:
            if (length != 0 || c.Left() != 0)
                return malformed("bytes after the end mark");
            // An end mark with no version record is refused even when everything else is in order.
            if (!haveInfo)
                return malformed("no version record");
            return a;
        default:
            return malformed("a record of unknown type " + std::to_string(type));
        }
    }
}

} // namespace kesto
