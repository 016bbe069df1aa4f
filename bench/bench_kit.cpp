// The kit's costs on the in-process simulator: a late-bound property read as a script host
// makes it, and the time from a device's input report to a connected sink's event.
#include "KitSimBed.h"

#include <benchmark/benchmark.h>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

void BM_LateBoundPropertyGet(benchmark::State &state)
{
    KitSimBed bed;
    bed.plug(0x7203);
    ComPtr<IkdManager> manager = bed.createManager();
    ComPtr<IkdProducts> products = KitSimBed::products(manager);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        products->Invoke(201, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
        VariantClear(&result);
    }
}
BENCHMARK(BM_LateBoundPropertyGet);

void BM_InputReportToSinkEvent(benchmark::State &state)
{
    KitSimBed bed;
    auto device = bed.plug(0x7203);
    ComPtr<IkdManager> manager = bed.createManager();
    RecordingSink sink;
    ComPtr<IConnectionPointContainer> container;
    manager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(container.Put()));
    ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(DIID_IkdManagerEvents, point.Put());
    DWORD cookie = 0;
    point->Advise(&sink, &cookie);
    for (auto _ : state) {
        const int before = sink.calls;
        device->sendInputReport(TJoystickReports::voiceCommand(7));
        while (sink.calls == before) {
        }
    }
    point->Unadvise(cookie);
}
BENCHMARK(BM_InputReportToSinkEvent)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
