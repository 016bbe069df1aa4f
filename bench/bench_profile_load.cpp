// Loading a profile file: reading the records and joining the records of each text into one
// string action. Profiles of 120 KB and 480 KB (10,000 and 40,000 records), written the way
// the program writes them, then read back from memory.
#include "umcActions.h"
#include "umcCharTable.h"
#include "umcConsts.h"

#include <QBuffer>
#include <benchmark/benchmark.h>

using namespace kesto;

namespace {

// Every fourth record a key press; the others the pieces of 48 texts (16 buttons, three
// events), interleaved as a device table holds them after edits.
QByteArray profileFile(int records)
{
    QByteArray data(records * ActionRecSize + ActionRecSize, '\0');
    const std::uint8_t letter = CharToKeyCode(QLatin1Char('a'));
    for (int i = 0; i < records; ++i) {
        auto *rec = reinterpret_cast<std::uint8_t *>(data.data()) + i * ActionRecSize;
        rec[ActionRecOffset::ObjectID] = ot_Button;
        if (i % 4 == 0) {
            rec[ActionRecOffset::ObjectIx] = static_cast<std::uint8_t>(i / 4 % 16);
            rec[ActionRecOffset::EventID] = et_Press;
            rec[ActionRecOffset::ActionType] = at_Keyboard;
            rec[ActionRecOffset::KBLength] = 1;
            rec[ActionRecOffset::KBKeys] = 4;
        } else {
            rec[ActionRecOffset::ObjectIx] = static_cast<std::uint8_t>(i % 16);
            rec[ActionRecOffset::EventID] = static_cast<std::uint8_t>(et_Press + i % 3);
            rec[ActionRecOffset::ActionType] = at_String;
            std::fill_n(rec + ActionRecOffset::Payload, StringCharsPerRecord, letter);
        }
    }
    QByteArray file(ProfileFile::HeaderSize, '\0');
    std::copy_n(ProfileFile::Signature, sizeof(ProfileFile::Signature) - 1, file.begin());
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int b = 0; b < 4; ++b)
        file[ProfileFile::DataSizeOffset + b] = static_cast<char>(size >> (8 * b));
    return file + data;
}

void BM_LoadProfile(benchmark::State &state)
{
    const QByteArray file = profileFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(file);
        buffer.open(QIODevice::ReadOnly);
        TmcDeviceActions actions;
        actions.LoadFromStream(buffer);
        benchmark::DoNotOptimize(actions.Count());
    }
    state.counters["file_KB"] = static_cast<double>(file.size()) / 1024;
}
BENCHMARK(BM_LoadProfile)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
