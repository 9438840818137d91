#pragma once
// The test X server for a benchmark: the program's shared one, reset; null (and the benchmark
// skipped with the reason) when it cannot start or be reset.

#include "fixtures/TestXServer.h"

#include <benchmark/benchmark.h>

namespace qm::bench {

inline test::TestXServer* serverOr(benchmark::State& state)
{
    QString whyNot;
    test::TestXServer* server = test::TestXServer::shared(&whyNot);
    if (!server)
        state.SkipWithError(("no test X server: " + whyNot).toStdString().c_str());
    else if (Result<void> clean = server->reset(); !clean)
        state.SkipWithError(clean.error().text.toStdString().c_str());
    return server;
}

}  // namespace qm::bench
