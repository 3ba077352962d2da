// A prize draw at size: 100 winners (ten rounds of ten) over 1,000,000
// participants with a 10,000-number blacklist, drawn by the draw engine from
// its files, beside the same work done bare: read the same participant file,
// take out the blacklist, and a partial Fisher-Yates shuffle for the 100
// winners. Each figure is the median of several runs; the peak memory is the
// process's.
//
//   build/bench/bench_draw [participants, default 1000000]
#include "appfiles.h"
#include "drawengine.h"
#include "drawfiles.h"
#include "inifile.h"
#include "messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 3;
constexpr int Winners = 100;
constexpr int PerRound = 10;
constexpr int Blacklist = 10000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int participants = argc > 1 ? std::max(Winners + Blacklist, atoi(argv[1])) : 1000000;
    MsgBox::setRecording(true);
    QTemporaryDir dir;
    SetAppDir(dir.path());

    QStringList numbers;
    numbers.reserve(participants);
    for (int i = 0; i < participants; ++i)
        numbers << QString::number(13000000000LL + qint64(i) * 7);
    Draw::WriteLines(Draw::MobileFile(), numbers);
    QStringList black;
    for (int i = 0; i < Blacklist; ++i)
        black << numbers.at(i * (participants / Blacklist));
    Draw::WriteLines(Draw::BlackFile(), black);
    numbers.clear();
    numbers.squeeze();
    IniFile ini(Draw::LevelIni());
    ini.WriteString(Draw::LevelSection(1), QStringLiteral("bursary"), QStringLiteral("一等奖"));
    ini.WriteString(Draw::LevelSection(1), QStringLiteral("awardcount"), QString::number(Winners));
    ini.WriteString(Draw::LevelSection(1), QStringLiteral("meiluncount"), QString::number(PerRound));

    std::vector<double> bare, engine;
    for (int run = 0; run < Runs; ++run) {
        QRandomGenerator random(quint32(run + 1));
        QElapsedTimer timer;
        timer.start();
        {
            QStringList pool = Draw::ReadLines(Draw::MobileFile());
            QSet<QString> out;
            for (const QString &n : Draw::ReadLines(Draw::BlackFile()))
                out.insert(n);
            pool.removeIf([&](const QString &n) { return out.contains(n); });
            for (int i = 0; i < Winners; ++i)
                pool.swapItemsAt(i, i + int(random.bounded(quint32(pool.size() - i))));
            if (pool.size() < Winners)
                return 1;
        }
        bare.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        {
            DrawEngine draw;
            draw.setRandom(&random);
            while (draw.state() != DrawEngine::State::Finished)
                draw.Press();
            if (draw.Winners().size() != Winners)
                return 1;
        }
        engine.push_back(timer.nsecsElapsed() / 1e6);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double b = median(bare), e = median(engine);
    std::printf("participants %d, blacklist %d, winners %d\n", participants, Blacklist, Winners);
    std::printf("bare read + blacklist + partial Fisher-Yates: %.1f ms\n", b);
    std::printf("draw engine (files, pool, %d rounds): %.1f ms (%.2fx)\n", Winners / PerRound, e, e / b);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
