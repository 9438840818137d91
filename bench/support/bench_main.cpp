// The main of every benchmark program: runs Google Benchmark and prints each figure on a line
// of its own as "<name>: <value> <unit>".

#include <QApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// A counter's unit, from how its name ends ("_ms", "_seconds", "_per_10s", "_mbps", "_db").
const char* counterUnit(const std::string& name, const benchmark::Counter& counter)
{
    // Checks the size first so a suffix longer than the name cannot underflow the offset;
    // "alone_latency_p50_ms" ends with "_ms", while "viewer_waited_s" matches none of these
    // suffixes.
    auto endsWith = [&name](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith("_ms"))
        return "ms";
    // "_seconds_per_10s" needs its own test because that name ends in "_10s", not "_seconds".
    if (endsWith("_seconds") || endsWith("_seconds_per_10s"))
        return "s";
    if (endsWith("_mbps"))
        return "Mbit/s";
    if (endsWith("_db"))
        return "dB";
    // With no known suffix, the counter's rate flag decides, so "backed_up_lines" prints as
    // "count".
    return (counter.flags & benchmark::Counter::kIsRate) ? "per_second" : "count";
}

class LineReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // A skipped or failed run prints its reason and none of its counters.
            if (run.error_occurred) {
                std::printf("%s: error %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }
            const char* unit = benchmark::GetTimeUnitString(run.time_unit);
            std::printf("%s: %.3f %s\n", run.benchmark_name().c_str(), run.GetAdjustedRealTime(), unit);
            for (const auto& [name, counter] : run.counters) {
                std::printf("%s/%s: %.3f %s\n", run.benchmark_name().c_str(), name.c_str(), double(counter),
                            counterUnit(name, counter));
            }
        }
        // Flushes after each batch so the lines appear at once when stdout is a pipe.
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Test mode points QStandardPaths at test locations, so benchmarks leave the user's own files
    // alone.
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Runs after QApplication, which has already taken its own arguments, so Google Benchmark
    // parses the rest.
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Exits with 0 even when a benchmark errored; errors appear only in the printed lines.
    return 0;
}
