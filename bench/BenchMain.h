#pragma once
// The one main of the benchmark programs: the registered benchmarks run, then `finish` prints the
// summary and closes what the benchmark opened (while the graphics driver is whole); its result is the
// exit status.
#include <benchmark/benchmark.h>

namespace benchreport {

template <class Finish>
int RunBenchmarks(int argc, char** argv, Finish finish) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const int status = finish();
    benchmark::Shutdown();
    return status;
}

}  // namespace benchreport
