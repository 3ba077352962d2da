#pragma once
// The speed test's clock and probes as a test drives them.
#include "gateway/speedtest.h"

#include <QHash>
#include <QString>

// A clock that only the probes move: each probe of a row takes a third of
// the row's time, and the first probe of every third row fails.
struct FakeTiming {
    QHash<QString, qint64> rowMs; // by row name
    QString dead;                 // the row that never answers
    qint64 now = 1000;
    int probes = 0;
    void install(SpeedTest &run)
    {
        run.clock = [this] { return now; };
        run.probe = [this](const SpeedTestRow &row) {
            now += rowMs.value(row.name) / 3;
            return ++probes % 9 != 1 && row.name != dead;
        };
    }
};
