// A prize draw at size: 100 winners (ten rounds of ten) over 1,000,000
// participants with a 10,000-number blacklist, drawn by the draw engine from
// its files, beside the floor: the least work that gives such a draw, in
// plain C++ without the project's code (the participant file read where it
// lies, its lines split, a set of the blacklist, a partial Fisher-Yates
// shuffle for the 100 winners). Each figure is the median of several runs; the peak memory is the
// process's. The engine's target is at most 3 times the floor.
//
//   build/bench/bench_draw [participants, default 1000000]
#include "appfiles.h"
#include "award/engine/drawengine.h"
#include "award/engine/drawfiles.h"
#include "inifile.h"
#include "messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr int Runs = 3;
constexpr int Winners = 100;
constexpr int PerRound = 10;
constexpr int Blacklist = 10000;
constexpr double Target = 3.0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A file's bytes where they lie (mapped); empty when it cannot be read.
class MappedFile {
public:
    explicit MappedFile(const std::string &path)
    {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        struct stat info{};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void *data = mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = static_cast<const char *>(data);
                m_size = std::size_t(info.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile()
    {
        if (m_data)
            munmap(const_cast<char *>(m_data), m_size);
    }
    std::string_view text() const { return {m_data, m_size}; }

private:
    const char *m_data = nullptr;
    std::size_t m_size = 0;
};

template <typename Take>
void eachLine(std::string_view text, Take take)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        take(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// The floor: the winners of the draw in plain C++; false when too few take part.
bool floorDraw(const std::string &mobile, const std::string &black, std::mt19937_64 &random)
{
    const MappedFile text(mobile);
    const MappedFile blackText(black);
    std::unordered_set<std::string_view> out;
    eachLine(blackText.text(), [&](std::string_view line) { out.insert(line); });
    std::vector<std::string_view> pool;
    pool.reserve(text.text().size() / 12);
    eachLine(text.text(), [&](std::string_view line) {
        if (!line.empty() && !out.count(line))
            pool.push_back(line);
    });
    if (pool.size() < std::size_t(Winners))
        return false;
    for (std::size_t i = 0; i < std::size_t(Winners); ++i)
        std::swap(pool[i], pool[std::uniform_int_distribution<std::size_t>(i, pool.size() - 1)(random)]);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int participants = argc > 1 ? std::max(Winners + Blacklist, atoi(argv[1])) : 1000000;
    MsgBox::setRecording(true);
    QTemporaryDir dir;
    SetAppDir(dir.path());

    // The files are written line by line, so the peak memory is the draw's.
    const auto number = [](qint64 i) { return QByteArray::number(13000000000LL + i * 7) + "\r\n"; };
    {
        QFile mobile(Draw::MobileFile());
        if (!mobile.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < participants; ++i)
            mobile.write(number(i));
        QFile black(Draw::BlackFile());
        if (!black.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < Blacklist; ++i)
            black.write(number(qint64(i) * (participants / Blacklist)));
    }
    IniFile ini(Draw::LevelIni());
    ini.WriteString(Draw::LevelSection(1), QStringLiteral("bursary"), QStringLiteral("一等奖"));
    ini.WriteString(Draw::LevelSection(1), QStringLiteral("awardcount"), QString::number(Winners));
    ini.WriteString(Draw::LevelSection(1), QStringLiteral("meiluncount"), QString::number(PerRound));

    // Wall time, and the CPU time of the thread, which a busy machine disturbs less.
    std::vector<double> floorTimes, engine, floorCpu, engineCpu;
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    for (int run = 0; run < Runs; ++run) {
        QRandomGenerator random(quint32(run + 1));
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuMs();
        std::mt19937_64 floorRandom(run + 1);
        if (!floorDraw(QFile::encodeName(Draw::MobileFile()).toStdString(),
                       QFile::encodeName(Draw::BlackFile()).toStdString(), floorRandom))
            return 1;
        floorTimes.push_back(timer.nsecsElapsed() / 1e6);
        floorCpu.push_back(cpuMs() - cpu);

        timer.restart();
        cpu = cpuMs();
        {
            DrawEngine draw;
            draw.setRandom(&random);
            while (draw.state() != DrawEngine::State::Finished)
                draw.Press();
            if (draw.Winners().size() != Winners)
                return 1;
        }
        engine.push_back(timer.nsecsElapsed() / 1e6);
        engineCpu.push_back(cpuMs() - cpu);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double b = median(floorTimes), e = median(engine);
    std::printf("participants %d, blacklist %d, winners %d\n", participants, Blacklist, Winners);
    std::printf("floor, plain C++ read + split + blacklist set + partial Fisher-Yates: %.1f ms\n", b);
    std::printf("draw engine (files, pool, %d rounds): %.1f ms (%.2fx, target <= %.0fx)\n", Winners / PerRound, e, e / b,
                Target);
    const double bc = median(floorCpu), ec = median(engineCpu);
    std::printf("CPU time: floor %.1f ms, draw engine %.1f ms (%.2fx)\n", bc, ec, ec / bc);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
