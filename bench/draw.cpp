// A prize draw at size: 100 winners (ten rounds of ten) over 1,000,000
// participants (one in a hundred listed twice) with a 10,000-number
// blacklist, drawn by the draw engine from its files, beside the floor: the
// least work that gives the same winners by the same rules, in plain C++
// without the project's code. The floor reads both files where they lie
// (mapped, every page at once), takes each line's number as one integer in
// the same pass that finds the line's end (blanks around it dropped, lines
// of anything but digits skipped: a second look at such lines alone), leaves
// out the blacklisted ones (a small open-addressing set of those integers)
// and keeps a number's first line only: an open-addressing index of the
// pool's numbers by their positions, each slot holding bits of the number's
// hash beside the position, so that a probe reads the number from the pool
// only when they match, with the slots of the numbers a little ahead fetched
// meanwhile. Then it draws as the engine does from the same seeded
// generator: each round the number the flicker shows and nine more, each
// taken out of the pool by moving the last one into its place. The floor's
// winners must be the engine's, in order. The engine does more than that
// on the way (its settings, its result file curMobile.txt written line by
// line, its window's texts); that is what the ratio shows.
//
// The two take turns (in the other order every second run), three runs
// after an untimed one of each (the floor's first), in memory the process
// keeps between runs: the engine's in the heap, which its runs take alike,
// the floor's tables in vectors kept from its untimed run on. Each figure
// is min / median / max of the runs, in wall time and in the CPU time of
// the thread. The engine's target is at most 3 times the floor.
// A floor or a draw that fails, or winners that differ, end the run with
// status 1 and no ratio.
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
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Runs = 3;
constexpr int Winners = 100;
constexpr int PerRound = 10;
constexpr int Blacklist = 10000;
// Every this many participants one is listed twice.
constexpr int TwiceEvery = 100;
constexpr double Target = 3.0;

std::array<double, 3> spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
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
            void *data = mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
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
    const char *begin() const { return m_data; }
    const char *end() const { return m_data + m_size; }
    std::size_t size() const { return m_size; }

private:
    const char *m_data = nullptr;
    std::size_t m_size = 0;
};

std::size_t slotOf(std::uint64_t key, std::size_t mask)
{
    return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

// Slots for expected entries at most three of four taken.
std::size_t capacityFor(std::size_t expected)
{
    std::size_t capacity = 16;
    while (capacity * 3 < expected * 4)
        capacity *= 2;
    return capacity;
}

// The floor's tables, kept between runs. In the heap they would land on
// fresh pages in some runs and not in others, wherever the engine's run
// before had left the heap's free memory.
struct FloorSpace {
    std::vector<std::uint64_t> excluded;
    std::vector<std::uint64_t> pool;
    std::vector<std::uint32_t> seen;
};

// The few excluded numbers: a set of non-zero integers, open addressing,
// linear probing, sized once, in slots kept between runs.
class KeySet {
public:
    KeySet(std::vector<std::uint64_t> &table, std::size_t expected) : m_slots(table)
    {
        m_slots.assign(capacityFor(expected), 0);
        m_mask = m_slots.size() - 1;
    }
    // False when the set is full.
    bool insert(std::uint64_t key)
    {
        if ((m_count + 1) * 4 > m_slots.size() * 3)
            return false;
        std::size_t i = slotOf(key, m_mask);
        while (m_slots[i] != 0 && m_slots[i] != key)
            i = (i + 1) & m_mask;
        m_count += m_slots[i] == 0;
        m_slots[i] = key;
        return true;
    }
    bool contains(std::uint64_t key) const
    {
        for (std::size_t i = slotOf(key, m_mask); m_slots[i] != 0; i = (i + 1) & m_mask) {
            if (m_slots[i] == key)
                return true;
        }
        return false;
    }

private:
    std::vector<std::uint64_t> &m_slots;
    std::size_t m_mask;
    std::size_t m_count = 0;
};

// The pool's numbers found by their positions in it, in 32-bit slots (0
// empty): half the memory of a set of the numbers, which at a million
// participants is the floor's largest cost (the memory touched). A slot
// holds position + 1 in its low bits and, in the bits the positions leave
// free, bits of the number's hash that its slot index does not use: a probe
// reads the number from the pool only when they match. Sized once from the
// file's length, in slots kept between runs.
class PoolIndex {
public:
    PoolIndex(const std::vector<std::uint64_t> &pool, std::vector<std::uint32_t> &table, std::size_t expected)
        : m_pool(pool), m_slots(table)
    {
        m_slots.assign(capacityFor(expected), 0);
        m_mask = m_slots.size() - 1;
        while (m_positionBits < 32 && (std::uint64_t(1) << m_positionBits) <= m_slots.size())
            ++m_positionBits;
    }
    // Starts reading the key's first slot.
    void fetch(std::uint64_t key) const { __builtin_prefetch(&m_slots[slotOf(key, m_mask)]); }
    // True when the key is not among the pool's first `count` numbers (the
    // caller puts it at position count next); false when it is, or the
    // index is full.
    bool insertNew(std::uint64_t key, std::size_t count, bool *full)
    {
        const std::uint64_t position = count + 1;
        if (position * 4 > m_slots.size() * 3 || position >> m_positionBits) {
            *full = true;
            return false;
        }
        const std::uint64_t hash = key * 0x9E3779B97F4A7C15ull;
        const std::uint32_t positionMask = m_positionBits < 32 ? (std::uint32_t(1) << m_positionBits) - 1 : ~0u;
        // The hash's highest bits: the slot index takes bits from the 20th up.
        const std::uint32_t tag = std::uint32_t(hash >> 32) & ~positionMask;
        std::size_t i = slotOf(key, m_mask);
        for (; m_slots[i] != 0; i = (i + 1) & m_mask) {
            const std::uint32_t slot = m_slots[i];
            if ((slot & ~positionMask) == tag && m_pool[(slot & positionMask) - 1] == key)
                return false;
        }
        m_slots[i] = tag | std::uint32_t(position);
        return true;
    }

private:
    const std::vector<std::uint64_t> &m_pool;
    std::vector<std::uint32_t> &m_slots;
    std::size_t m_mask;
    int m_positionBits = 1;
};

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A line that is not digits alone, from p: calls take(key) when, its blanks
// taken off, it is; p moves to the line's end. False for a number of more
// digits than an integer holds.
template <typename Take>
bool numberOfLine(const char *&p, const char *end, Take take)
{
    const char *lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
        ++lineEnd;
    const char *first = p;
    const char *last = lineEnd;
    p = lineEnd;
    while (first < last && isBlank(*first))
        ++first;
    while (last > first && isBlank(last[-1]))
        --last;
    std::uint64_t key = 1;
    const char *c = first;
    for (; c < last && *c >= '0' && *c <= '9'; ++c)
        key = key * 10 + std::uint64_t(*c - '0');
    if (c == last && last > first) {
        if (last - first > 18)
            return false;
        take(key);
    }
    return true;
}

// Calls take(key) with the number of each line that is one (its digits
// behind a leading 1, so that leading zeros count); lines end at CR LF, LF
// or CR. A line of digits alone is read in one pass; another is looked at
// again, its blanks taken off. False when a number has more digits than an
// integer holds (the bench writes none).
template <typename Take>
bool eachNumber(const char *p, const char *end, Take take)
{
    while (p < end) {
        std::uint64_t key = 1;
        const char *c = p;
        for (; c < end && unsigned(*c - '0') <= 9; ++c)
            key = key * 10 + std::uint64_t(*c - '0');
        if (c > p && c - p <= 18 && (c == end || *c == '\n' || *c == '\r')) {
            take(key);
            p = c;
        } else if (!numberOfLine(p, end, take)) {
            return false;
        }
        if (p < end)
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
    }
    return true;
}

std::string numberText(std::uint64_t key)
{
    // The key's digits without the leading 1.
    return std::to_string(key).substr(1);
}

// The floor: the winners drawn from the files with the generator, its
// tables in space; empty when too few take part or a file cannot be read.
std::vector<std::string> floorDraw(const std::string &mobilePath, const std::string &blackPath, QRandomGenerator &random,
                                   FloorSpace &space)
{
    const MappedFile mobile(mobilePath);
    const MappedFile black(blackPath);
    // A line takes at least two bytes (a digit and its end).
    KeySet excluded(space.excluded, black.size() / 2 + 1);
    bool full = false;
    if (!mobile.size() ||
        !eachNumber(black.begin(), black.end(), [&](std::uint64_t key) { full = !excluded.insert(key) || full; }))
        return {};
    // The bench's lines take 13 bytes: room for every one of them.
    const std::size_t expected = mobile.size() / 12 + 16;
    std::vector<std::uint64_t> &pool = space.pool;
    pool.clear();
    pool.reserve(expected);
    // The numbers not excluded, in file order, then each one's first line
    // kept in place; the slots of the numbers a little ahead are fetched
    // while one is looked up, so that the lookups do not wait for memory
    // one after the other.
    if (!eachNumber(mobile.begin(), mobile.end(), [&](std::uint64_t key) {
            if (!excluded.contains(key))
                pool.push_back(key);
        }) ||
        full)
        return {};
    constexpr std::size_t Ahead = 16;
    PoolIndex seen(pool, space.seen, expected);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pool.size() && !full; ++i) {
        if (i + Ahead < pool.size())
            seen.fetch(pool[i + Ahead]);
        if (seen.insertNew(pool[i], kept, &full))
            pool[kept++] = pool[i];
    }
    if (full)
        return {};
    pool.resize(kept);
    std::vector<std::string> winners;
    if (pool.size() < std::size_t(Winners))
        return winners;
    // Each round: the number on screen, then the rest at random.
    for (int i = 0; i < Winners; ++i) {
        const std::size_t at = random.bounded(quint32(pool.size()));
        winners.push_back(numberText(pool[at]));
        pool[at] = pool.back();
        pool.pop_back();
    }
    return winners;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Memory a run frees stays with the process for the next: each engine
    // run draws in memory the first run touched, as each floor run does in
    // the tables it keeps (FloorSpace), so the runs time the draws and not
    // the system's handing out of fresh pages, which on a busy machine
    // varies more than the draws do.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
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
        for (int i = 0; i < participants; ++i) {
            mobile.write(number(i));
            if (i % TwiceEvery == TwiceEvery - 1)
                mobile.write(number(i - TwiceEvery / 2));
        }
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

    const std::string mobilePath = QFile::encodeName(Draw::MobileFile()).toStdString();
    const std::string blackPath = QFile::encodeName(Draw::BlackFile()).toStdString();
    std::vector<double> floorTimes, engineTimes, floorCpu, engineCpu, ratios, cpuRatios;
    FloorSpace floorSpace;
    // One run of each first, untimed: the files in the page cache and the
    // memory touched alike for both. The floor's goes first, so that the
    // tables it keeps are in place before the engine's memory is taken.
    for (int run = -1; run < Runs; ++run) {
        std::vector<std::string> floorWinners;
        QStringList engineWinners;
        const auto floorRun = [&] {
            QRandomGenerator random(quint32(run + 2));
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadCpuMs();
            floorWinners = floorDraw(mobilePath, blackPath, random, floorSpace);
            floorTimes.push_back(timer.nsecsElapsed() / 1e6);
            floorCpu.push_back(threadCpuMs() - cpu);
        };
        const auto engineRun = [&] {
            QRandomGenerator random(quint32(run + 2));
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadCpuMs();
            {
                DrawEngine draw;
                draw.setRandom(&random);
                while (draw.state() != DrawEngine::State::Finished)
                    draw.Press();
                engineWinners = draw.Winners();
            }
            engineTimes.push_back(timer.nsecsElapsed() / 1e6);
            engineCpu.push_back(threadCpuMs() - cpu);
        };
        if (run < 0 || run % 2 == 0) {
            floorRun();
            engineRun();
        } else {
            engineRun();
            floorRun();
        }
        bool same = engineWinners.size() == Winners && floorWinners.size() == std::size_t(Winners);
        for (int i = 0; same && i < Winners; ++i)
            same = engineWinners.at(i).toStdString() == floorWinners[std::size_t(i)];
        if (!same) {
            std::fprintf(stderr, "the draw (%lld winners) and its floor (%zu winners) differ\n",
                         static_cast<long long>(engineWinners.size()), floorWinners.size());
            return 1;
        }
        if (run < 0) {
            floorTimes.clear();
            engineTimes.clear();
            floorCpu.clear();
            engineCpu.clear();
            continue;
        }
        ratios.push_back(engineTimes.back() / floorTimes.back());
        cpuRatios.push_back(engineCpu.back() / std::max(floorCpu.back(), 1e-3));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto show = [](const char *what, const std::vector<double> &values, const char *unit) {
        const auto [low, middle, high] = spread(values);
        std::printf("%-34s %8.2f / %8.2f / %8.2f%s\n", what, low, middle, high, unit);
    };
    std::printf("participants %d (and %d listed twice), blacklist %d, winners %d in rounds of %d\n", participants,
                participants / TwiceEvery, Blacklist, Winners, PerRound);
    std::printf("min / median / max of %d runs:\n", Runs);
    show("floor (the same winners, plain C++):", floorTimes, " ms");
    show("draw engine (files, pool, rounds):", engineTimes, " ms");
    std::printf("%-34s %8.2f / %8.2f / %8.2f (target <= %.0f)\n", "draw engine / floor:", spread(ratios)[0],
                spread(ratios)[1], spread(ratios)[2], Target);
    show("CPU time of the thread, floor:", floorCpu, " ms");
    show("CPU time of the thread, engine:", engineCpu, " ms");
    show("CPU time, engine / floor:", cpuRatios, "");
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
