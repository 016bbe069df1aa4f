// Host cost of the device protocol against the in-process simulator, which answers at once:
// what the transport, product and simulator spend per exchange, with no device latency.
#include "SimHidPlatform.h"
#include "umcHIDInterface.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace kesto;

namespace {

// A simulated platform with one plugged device, and a manager over it. Members initialize in
// declaration order, so the platform and the device exist before the constructor body plugs one
// into the other.
struct Bed {
    std::shared_ptr<sim::SimHidPlatform> platform = std::make_shared<sim::SimHidPlatform>();
    std::shared_ptr<sim::SimDevice> device = sim::SimDevice::create(0x7203);
    std::unique_ptr<TmcHIDManager> manager;

    Bed()
    {
        platform->plug(device);
        manager = std::make_unique<TmcHIDManager>(TmcHIDManagerOptions{platform, nullptr, nullptr, TmcInputDelivery::ReaderThread});
        // Runs the events posted while the device was plugged and the manager was made, before any
        // bench asks for a product.
        QCoreApplication::processEvents();
    }
    // Takes product 0 without a check, relying on the single plugged device.
    TmcHIDProduct &product() { return *manager->GetProduct(0); }
};

// Each iteration sends a freshly cleared cmdGetVersion record, so every exchange starts from the
// same bytes. Reading Data[0] through DoNotOptimize keeps the reply in use.
void BM_CommandExchange(benchmark::State &state)
{
    Bed bed;
    TmcHIDDevice *device = bed.product().FeatureDevice();
    for (auto _ : state) {
        TParamRec rec = TParamRec::cleared(cmdGetVersion);
        device->DeviceSendFeature(rec, true);
        benchmark::DoNotOptimize(rec.Data[0]);
    }
}
BENCHMARK(BM_CommandExchange);

void BM_ReadActionTable(benchmark::State &state)
{
    Bed bed;
    for (auto _ : state) {
        auto table = bed.product().GetActionsDataFromDevice();
        benchmark::DoNotOptimize(table->data());
    }
    // Counts a fixed 6384 bytes per table, so the report shows throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 6384);
}
BENCHMARK(BM_ReadActionTable)->Unit(benchmark::kMicrosecond);

void BM_WriteActionTable(benchmark::State &state)
{
    Bed bed;
    // The table is read once before the loop, so only the writes are timed.
    const QByteArray table = *bed.product().GetActionsDataFromDevice();
    for (auto _ : state)
        bed.product().SetActionsDataToDevice(table);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 6384);
}
BENCHMARK(BM_WriteActionTable)->Unit(benchmark::kMicrosecond);

} // namespace
