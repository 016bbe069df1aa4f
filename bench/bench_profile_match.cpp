// What the action editor does when a device is given to it: the device's action table is
// matched against every stored profile of its model. 1,000 profiles of 532 actions (a full
// table), each differing from the device in one action, are written to a folder once; each
// run reads the table into a list and goes through every file, as the editor does.
#include "umcActions.h"
#include "umcCharTable.h"
#include "umcConsts.h"
#include "umcProfiles.h"
#include "ukdActions.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kesto;
using namespace kesto::configurator;

namespace {

constexpr int Profiles = 1000;
constexpr int Actions = 532;

class BenchKit final : public TKitObjects {
public:
    ManagerPtr CreateManager() override { return {}; }
    ActionsPtr CreateActions() override
    {
        ActionsPtr actions;
        actions.Attach(new kdk::TkdActions());
        return actions;
    }
};

// Key presses on 16 buttons, three events each; Variant is the one action that differs.
QByteArray Table(int variant)
{
    QByteArray data(Actions * ActionRecSize + ActionRecSize, '\0');
    for (int i = 0; i < Actions; ++i) {
        auto *rec = reinterpret_cast<std::uint8_t *>(data.data()) + i * ActionRecSize;
        rec[ActionRecOffset::ObjectID] = ot_Button;
        rec[ActionRecOffset::ObjectIx] = std::uint8_t(i % 16);
        rec[ActionRecOffset::EventID] = std::uint8_t(et_Press + i % 3);
        rec[ActionRecOffset::ActionType] = at_Keyboard;
        rec[ActionRecOffset::KBLength] = 1;
        rec[ActionRecOffset::KBKeys] = std::uint8_t(4 + (i + (i == variant ? 1 : 0)) % 26);
    }
    return data;
}

struct Folder {
    QTemporaryDir dir;
    QStringList files;
    Folder(bool lastMatches)
    {
        BenchKit kit;
        for (int p = 0; p < Profiles; ++p) {
            const bool same = lastMatches && p == Profiles - 1;
            const ActionsPtr list = ActionsFromRawData(kit, *Variant::FromBytes(Table(same ? -1 : p % Actions)).Get());
            files << dir.filePath(QStringLiteral("2E5A7203Profile%1.kpo").arg(p));
            KitCheck(list->SaveToFile(BStr(files.back()).Get()), "SaveToFile");
        }
    }
};

void Match(benchmark::State &state, bool lastMatches)
{
    const Folder folder(lastMatches);
    BenchKit kit;
    // The device's table as the kit hands it out: every record the device holds.
    QByteArray device = Table(-1);
    device.append(QByteArray(ActionRecSize * 16, '\0'));
    const Variant data = Variant::FromBytes(device);
    int matched = 0;
    for (auto _ : state) {
        TProfileMatcher matcher(kit, *data.Get());
        matched = -1;
        for (int p = 0; p < folder.files.size() && matched < 0; ++p)
            if (matcher.Matches(folder.files[p]))
                matched = p;
        benchmark::DoNotOptimize(matched);
    }
    if (matched != (lastMatches ? Profiles - 1 : -1))
        state.SkipWithError("wrong match");
}

void BM_MatchNone(benchmark::State &state) { Match(state, false); }
void BM_MatchLast(benchmark::State &state) { Match(state, true); }
BENCHMARK(BM_MatchNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchLast)->Unit(benchmark::kMillisecond);

} // namespace
