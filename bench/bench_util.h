#pragma once
// Helpers the benchmark programs share: the main program's run of the
// benchmarks, and a console reporter that prints ratios of benchmark times.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Runs the benchmarks the command line selects, through `reporter` when one
// is given. False when the command line holds arguments it does not know.
inline bool RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// Keeps each benchmark's time per iteration and, at the end, has the derived
// class print the ratios it wants (PrintRatios, through PrintRatio).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Single runs, or the median when runs are repeated.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                times_[run.benchmark_name()] = TimeOf(run);
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // Under the single run's full name (arguments, "/min_time",
                // "/real_time") and under the plain function name.
                times_[run.run_name.str()] = TimeOf(run);
                times_[run.run_name.function_name] = TimeOf(run);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        PrintRatios();
    }

protected:
    virtual void PrintRatios() = 0;
    // The time a ratio compares: the CPU time of the benchmark's thread. A
    // reporter of benchmarks that draw on the display's GL may compare real
    // time instead (the rasteriser works on threads of its own).
    virtual double TimeOf(const Run& run) const { return run.GetAdjustedCPUTime(); }

    // "ratio a / b = r" with both names padded to `width` and r with
    // `decimals` places (ratios far below 1 want more), when both ran and b
    // took any time.
    void PrintRatio(const char* a, const char* b, int width, int decimals = 2)
    {
        if (times_.count(a) && times_.count(b) && times_[b] > 0)
            std::printf("ratio %-*s / %-*s = %6.*f\n", width, a, width, b, decimals, times_[a] / times_[b]);
    }

private:
    std::map<std::string, double> times_;
};
