// The program's parser of the package reader's answer: one tiny answer per rule.
#include "kfwReaderAnswer.h"
#include "umcFirmwareAnswer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesto;
using namespace kesto::kfwreader;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the answer's opening: the Magic bytes, then the format version as two bytes, low byte
// first. A version of 0x0102 would append 0x02 and then 0x01.
Bytes header(std::uint16_t version = FormatVersion)
{
    Bytes b(Magic.begin(), Magic.end());
    b.push_back(std::uint8_t(version));
    b.push_back(std::uint8_t(version >> 8));
    return b;
}

// Appends one record: its type byte, its length as four bytes with the low byte first, then
// `length` copies of `fill`. A 300-byte record gets the length bytes 0x2C, 0x01, 0, 0, since 300
// is 0x12C. The buffer is returned so that a builder can end with the last record it appends.
Bytes &record(Bytes &b, std::uint8_t type, std::size_t length, std::uint8_t fill = 0)
{
    b.push_back(type);
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(length >> (8 * i)));
    b.insert(b.end(), length, fill);
    return b;
}

// The typed form. The byte form stays open so that a case can write a type the parser does not
// know, such as 9.
Bytes &record(Bytes &b, Record type, std::size_t length, std::uint8_t fill = 0)
{
    return record(b, std::uint8_t(type), length, fill);
}

// Parses a whole answer at once, as the program does once the reader has finished.
TmcReaderAnswer parse(const Bytes &b) { return ParseReaderAnswer(b); }

// Header, version record, two history records, two image records, end.
Bytes wellFormed()
{
    // Each record gets its own fill byte, 1 to 5, so a test can tell which record a parsed byte
    // came from. The two image records, of 300 and 5 bytes, have to come out as one image.
    Bytes b = header();
    record(b, Record::Info, FWInfoSize, 1);
    record(b, Record::History, RevHistorySize, 2);
    record(b, Record::History, RevHistorySize, 3);
    record(b, Record::Image, 300, 4);
    record(b, Record::Image, 5, 5);
    return record(b, Record::End, 0);
}

} // namespace

TEST(ReaderAnswer, WellFormedAnswerGivesItsRecordsInOrder)
{
    const TmcReaderAnswer a = parse(wellFormed());
    ASSERT_EQ(a.Malformed, "");
    EXPECT_EQ(a.Failure, "");
    EXPECT_EQ(a.Info.Bytes[0], 1);
    ASSERT_EQ(a.History.size(), 2u);
    // A byte far into the first history record still holds fill 2, so the record was copied whole
    // and not only its start.
    EXPECT_EQ(a.History[0].Bytes[259], 2);
    EXPECT_EQ(a.History[1].Bytes[0], 3);
    // 300 + 5 = 305 bytes. Index 299 is the last byte of the first image record and index 300 is
    // the first byte of the second, so the records are joined in order.
    ASSERT_EQ(a.Image.size(), 305u);
    EXPECT_EQ(a.Image[299], 4);
    EXPECT_EQ(a.Image[300], 5);
}

TEST(ReaderAnswer, FailureRecordGivesTheReasonWithoutControlCharacters)
{
    // The failure record is written by hand because `record` can only repeat a single byte, and
    // the reason needs real text.
    Bytes b = header();
    record(b, Record::Info, FWInfoSize);
    const std::string why = "cannot be loaded:\nlib\x1b[2Jx";
    b.push_back(std::uint8_t(Record::Failure));
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(why.size() >> (8 * i)));
    b.insert(b.end(), why.begin(), why.end());
    record(b, Record::End, 0);
    const TmcReaderAnswer a = parse(b);
    ASSERT_EQ(a.Malformed, "");
    // The newline and the escape byte each become one space. Every other character is kept, so
    // "[2J" survives as plain text.
    EXPECT_EQ(a.Failure, "cannot be loaded: lib [2Jx");
    EXPECT_TRUE(a.History.empty());
}

TEST(ReaderAnswer, EachBrokenRuleIsRefused)
{
    // Each case starts from a valid header and appends only the records under test, so one broken
    // rule is the only fault in its answer.
    const auto withTail = [](auto build) {
        Bytes b = header();
        build(b);
        return b;
    };
    // Cases that cut or alter a complete answer start from this copy. "no end mark" removes
    // exactly the last RecordHeaderSize bytes, which is the zero-length end record.
    const Bytes good = wellFormed();
    const struct {
        const char *rule;
        Bytes answer;
    } cases[] = {
        {"empty", {}},
        {"header cut short", Bytes(good.begin(), good.begin() + 5)},
        {"wrong mark", [&] { Bytes b = good; b[0] = 'X'; return b; }()},
        {"other format version", withTail([](Bytes &b) { b[4] = 2; record(b, Record::Info, FWInfoSize); record(b, Record::End, 0); })},
        {"no end mark", Bytes(good.begin(), good.end() - RecordHeaderSize)},
        {"bytes after the end mark", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"end mark with bytes", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); record(b, Record::End, 1); })},
        {"no version record", withTail([](Bytes &b) { record(b, Record::End, 0); })},
        {"version record twice", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); record(b, Record::Info, FWInfoSize); record(b, Record::End, 0); })},
        {"version record of wrong size", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize - 1); record(b, Record::End, 0); })},
        {"history before the version record", withTail([](Bytes &b) { record(b, Record::History, RevHistorySize); record(b, Record::Info, FWInfoSize); record(b, Record::End, 0); })},
        {"history of wrong size", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); record(b, Record::History, RevHistorySize + 1); record(b, Record::End, 0); })},
        {"history after the image", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); record(b, Record::Image, 1); record(b, Record::History, RevHistorySize); record(b, Record::End, 0); })},
        {"empty image record", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); record(b, Record::Image, 0); record(b, Record::End, 0); })},
        {"image record above its cap", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); record(b, Record::Image, ImageRecordMax + 1); record(b, Record::End, 0); })},
        {"record longer than the answer", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); b.insert(b.end(), {std::uint8_t(Record::Image), 0xFF, 0xFF, 0, 0, 1, 2}); })},
        {"unknown record", withTail([](Bytes &b) { record(b, Record::Info, FWInfoSize); record(b, 9, 0); record(b, Record::End, 0); })},
        {"empty failure", withTail([](Bytes &b) { record(b, Record::Failure, 0); record(b, Record::End, 0); })},
        {"failure not last", withTail([](Bytes &b) { record(b, Record::Failure, 3, 'a'); record(b, Record::Info, FWInfoSize); record(b, Record::End, 0); })},
        {"failure above its cap", withTail([](Bytes &b) { record(b, Record::Failure, FailureMax + 1, 'a'); record(b, Record::End, 0); })},
    };
    // A malformed answer must never surface a failure reason, even in the cases that hold a
    // failure record.
    for (const auto &c : cases) {
        const TmcReaderAnswer a = parse(c.answer);
        EXPECT_NE(a.Malformed, "") << c.rule;
        EXPECT_EQ(a.Failure, "") << c.rule;
    }
}

TEST(ReaderAnswer, HistoryAndImageCapsHold)
{
    // 65536 history entries are the most a 16-bit index reaches; one more is refused.
    Bytes b = header();
    record(b, Record::Info, FWInfoSize);
    for (std::size_t i = 0; i < HistoryMax; ++i)
        record(b, Record::History, RevHistorySize);
    // The same prefix serves both checks. `full` ends right at the cap, while `b` takes one more
    // history record.
    Bytes full = b;
    record(full, Record::End, 0);
    EXPECT_EQ(parse(full).Malformed, "");
    EXPECT_EQ(parse(full).History.size(), HistoryMax);
    record(b, Record::History, RevHistorySize);
    record(b, Record::End, 0);
    EXPECT_NE(parse(b).Malformed, "");

    // The image may reach its cap, not pass it.
    Bytes image = header();
    record(image, Record::Info, FWInfoSize);
    // Records of the largest size fill the image exactly to ImageMax. The size check below shows
    // that ImageMax is a whole multiple of ImageRecordMax.
    for (std::size_t i = 0; i < ImageMax / ImageRecordMax; ++i)
        record(image, Record::Image, ImageRecordMax);
    Bytes atCap = image;
    record(atCap, Record::End, 0);
    EXPECT_EQ(parse(atCap).Image.size(), ImageMax);
    // A single extra byte is enough to pass the cap.
    record(image, Record::Image, 1);
    record(image, Record::End, 0);
    EXPECT_NE(parse(image).Malformed, "");
}
