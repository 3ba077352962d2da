/*
 * DrawEngine runs a prize draw as states moved on by Press: Ready, then Running while a 100 ms
 * timer flickers random pool numbers, then Between after each round, and finally Finished. start
 * reads the levels, the participant file and the black and red lists, checks that every level can
 * be filled, and builds the pool. A press while Running takes the round's winners: red slots
 * first, then the number on screen, then random pool entries. Each winner is added to the results,
 * the left list and the result file, and each round is sent as SMS through gateway commands sized
 * to the send buffer. The changed signal tells the window to redraw after every step.
 */
#include "award/engine/drawengine.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "messagebox.h"
#include "gateway/networksettings.h"

#include <QFile>
#include <QRandomGenerator>

namespace {

// The message shown when a round runs out of numbers to draw.
const QString kErrorText = QStringLiteral("抽奖出错，请检查奖项设置及手机号");
// Marks supplementary winners in the results and in the popup.
const QString kSupplementSuffix = QStringLiteral("(补充)");

} // namespace

// Splits the numbers into SendSMS commands that each fit the send buffer. If the free space (limit
// minus frame) is 47 bytes and every number is 11 bytes, one command holds four numbers (44 bytes
// plus 3 commas), and a fifth starts a new command.
QStringList DrawSmsCommands(const QString &serial, const QStringList &numbers, const QString &text)
{
    QStringList commands;
    // An empty list, or an unsafe serial or text, gives no commands, which sendRound reports as a
    // failed send.
    if (numbers.isEmpty() || !IsSafeGatewayField(serial) || !IsSafeGatewayField(text))
        return commands;
    // The bytes around the number list: "#SendSMS#args#" serial "#args#" ... "#args#" text "<EOF>".
    const int frame = int(ToGbk(BuildGatewayCommand(QStringLiteral("SendSMS"), {serial, QString(), text})).size());
    const int limit = SendBufferSize - 1;
    QStringList chunk;
    int listBytes = 0;
    const auto flush = [&] {
        if (!chunk.isEmpty())
            commands << BuildGatewayCommand(QStringLiteral("SendSMS"), {serial, chunk.join(QLatin1Char(',')), text});
        chunk.clear();
        listBytes = 0;
    };
    for (const QString &number : numbers) {
        // Unsafe numbers are skipped, and so are numbers containing a comma, since a comma
        // separates the list.
        if (!IsSafeGatewayField(number) || number.contains(QLatin1Char(',')))
            continue;
        const int size = int(ToGbk(number).size());
        // One number that cannot fit even on its own empties the whole result, so nothing of the
        // round is sent.
        if (frame + size > limit)
            return {}; // the text leaves no room for a number
        if (!chunk.isEmpty() && frame + listBytes + 1 + size > limit)
            flush();
        // listBytes counts the commas between numbers, not one before the first.
        listBytes += (chunk.isEmpty() ? 0 : 1) + size;
        chunk << number;
    }
    // Sends off whatever is left in the last, partly filled chunk.
    flush();
    return commands;
}

QString DrawGatewayRequest(const QString &command)
{
    // Without the suite's database there are no gateway settings and no
    // account to log in with: the request fails at once, and the round's
    // "发送短信失败" is its only message.
    if (!DataConnection().isOpen())
        return {};
    // The main program's gateway settings; the draw always talks TCP, also
    // where the main program uses its HTTP mode.
    LoadGatewaySettings();
    QString reply;
    // sendRound compares the reply with the exact success reply.
    GatewayRequest(command, false, false, false, false, 0, nullptr, reply);
    return reply;
}

// ---- The engine --------------------------------------------------------------------

DrawEngine::DrawEngine(QObject *parent)
    : QObject(parent), m_random(QRandomGenerator::system())
{
    // The flicker changes the number about ten times a second.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &DrawEngine::Tick);
    // The default request goes to the gateway; setHooks keeps this unless a test supplies its own.
    m_hooks.request = DrawGatewayRequest;
}

void DrawEngine::setRandom(QRandomGenerator *generator)
{
    // Passing null goes back to the system generator; tests can pass a seeded one.
    m_random = generator ? generator : QRandomGenerator::system();
}

void DrawEngine::setHooks(Hooks hooks)
{
    // Ensures request is never empty, because sendRound calls it without checking.
    if (!hooks.request)
        hooks.request = DrawGatewayRequest;
    m_hooks = std::move(hooks);
}

QString DrawEngine::StateCaption() const
{
    // Running and Finished share the same caption.
    switch (m_state) {
    case State::Ready: return QStringLiteral("开始");
    case State::Between: return QStringLiteral("继续");
    default: return QStringLiteral("停止");
    }
}

QString DrawEngine::ButtonPicture() const
{
    // A finished draw keeps the picture of its last round under "停止".
    switch (m_state) {
    case State::Ready: return QStringLiteral("kaishi.bmp");
    case State::Between: return QStringLiteral("jixu.bmp");
    default: return QStringLiteral("stop.bmp");
    }
}

QString DrawEngine::ResultText() const
{
    QString text;
    for (const QString &line : m_results)
        text += line + QLatin1String("\r\n");
    return text;
}

// Uses the cached index while it still holds the shown number. takeAt can move entries, so
// otherwise it searches the pool, and it returns -1 when the shown number has already been drawn.
int DrawEngine::shownPosition() const
{
    if (m_shownIndex >= 0 && m_shownIndex < m_pool.size() && m_pool.at(m_shownIndex) == m_shown)
        return m_shownIndex;
    return int(m_pool.indexOf(m_shown));
}

int DrawEngine::randomIndex(int size)
{
    // bounded gives 0 to size-1; an empty range gives -1, which callers treat as "nothing left".
    return size <= 0 ? -1 : int(m_random->bounded(quint32(size)));
}

// The switches and the red list are read again on every press, so changes made between presses
// take effect.
void DrawEngine::readSwitches()
{
    m_noSend = Draw::SwitchOn(Draw::NoSend());
    m_noShowX = Draw::SwitchOn(Draw::NoShowX());
    m_stacked = Draw::SwitchOn(Draw::IsNoLeft());
    m_isPop = Draw::SwitchOn(Draw::IsPop());
    m_red = QFile::exists(Draw::RedFile()) ? Draw::ReadRedList() : QList<Draw::RedEntry>();
}

void DrawEngine::Press()
{
    readSwitches();
    switch (m_state) {
    case State::Ready:
        // A failed start leaves the state as it was and arms no round.
        if (start())
            armRound();
        break;
    case State::Running:
        if (m_supplementMode)
            drawSupplement();
        else
            drawRound();
        break;
    case State::Between:
        // Supplement mode keeps the current level, even a complete one, because the extra winners
        // do not count toward it.
        if (!m_supplementMode && m_drawnInLevel >= m_levels.at(m_levelIndex).total) {
            // The level is complete: the next one with winners to draw.
            int next = m_levelIndex + 1;
            // Levels with no winners are skipped; running past the last level ends the draw.
            while (next < m_levels.size() && m_levels.at(next).total <= 0)
                ++next;
            if (next >= m_levels.size()) {
                m_state = State::Finished;
                finishMessage();
                break;
            }
            // armLevel also appends the new level's label to the results.
            armLevel(next);
        }
        armRound();
        break;
    case State::Finished:
        finishMessage();
        break;
    }
    // changed is emitted after every press, even when the state stays the same.
    emit changed();
}

// Red entries for this level that appear in the participant file, have not been taken, and are not
// listed twice, in red-list order.
QStringList DrawEngine::redWinnersOf(int levelNumber, const QSet<QString> &taken) const
{
    QStringList winners;
    for (const Draw::RedEntry &entry : m_red) {
        if (entry.level == levelNumber && m_participants.contains(entry.number) && !taken.contains(entry.number) &&
            !winners.contains(entry.number))
            winners << entry.number;
    }
    return winners;
}

bool DrawEngine::start()
{
    // Both messages can show when both the numbers and the level settings are missing.
    const bool haveNumbers = QFile::exists(Draw::MobileFile());
    if (!haveNumbers)
        MsgBox::Show(QStringLiteral("请先设置抽奖号码"));
    int levelCount = 0;
    if (QFile::exists(Draw::LevelIni())) {
        levelCount = Draw::LevelSectionCount();
        // An ini without level sections is deleted, so the next start sees no settings at all.
        if (levelCount == 0)
            QFile::remove(Draw::LevelIni());
    }
    if (levelCount == 0) {
        MsgBox::Show(QStringLiteral("请先进行抽奖设置"));
        return false;
    }
    if (!haveNumbers)
        return false;

    // Levels from the last to the first.
    QList<Level> levels;
    int sum = 0;
    // Levels are read from the highest number down to 1, so m_levels[0] is the highest-numbered
    // level and is drawn first.
    for (int n = levelCount; n >= 1; --n) {
        const Draw::LevelLabel label = Draw::ReadLevelLabel(n);
        const QString totalText = Draw::ReadAwardCount(n);
        if (!label.ok || label.total < 0) {
            MsgBox::Show(QStringLiteral("错误的奖项设置：") + label.label + QLatin1Char(',') + totalText);
            return false;
        }
        Level level;
        level.number = n;
        level.label = label.label;
        level.total = label.total;
        bool perRoundOk = false;
        level.perRound = Draw::ReadPerRound(n).trimmed().toInt(&perRoundOk);
        // The per-round count is only checked for levels that have winners.
        if (level.total > 0 && (!perRoundOk || level.perRound < 1)) {
            MsgBox::Show(QStringLiteral("错误的奖项设置：") + Draw::LevelSection(n) + QStringLiteral("每轮抽奖人数(") +
                         Draw::ReadPerRound(n) + QStringLiteral(")应为大于0的整数。"));
            return false;
        }
        level.smsText = Draw::ReadLevelText(n).smscontent;
        sum += level.total;
        levels << level;
    }

    // The pool: each participant once, less every red and blacklisted number.
    QSet<QString> excluded;
    for (const QString &line : Draw::ReadLines(Draw::BlackFile()))
        excluded.insert(line.trimmed());
    QSet<QString> redNumbers;
    for (const Draw::RedEntry &entry : m_red)
        redNumbers.insert(entry.number);
    // Red numbers never enter the pool; they can only win through a red slot.
    excluded.unite(redNumbers);
    QSet<QString> present;
    DrawPool pool;
    {
        // The file is read where it lies (mapped), not copied first.
        QFile participants(Draw::MobileFile());
        QByteArray bytes;
        if (participants.open(QIODevice::ReadOnly)) {
            const qint64 size = participants.size();
            // An empty file cannot be mapped, so readAll is used; the mapped bytes are not copied
            // and are only valid while the file stays open, until the block ends after pool.load.
            const uchar *mapped = size > 0 ? participants.map(0, size) : nullptr;
            bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size))
                           : participants.readAll();
        }
        pool.load(bytes, excluded, &present);
    }
    // The red numbers that take part.
    m_participants = present.intersect(redNumbers);

    // Every level must be drawn in full: the red winners of each level plus
    // what the pool gives.
    int redWinners = 0, needed = 0;
    QSet<QString> taken;
    // Counts winners as start will draw them. With totals 3 and 5 and one red winner present for
    // the first level, 2 + 5 = 7 come from the pool; a pool of 6 is refused, and the message names
    // 8 and 7.
    for (const Level &level : levels) {
        const QStringList red = redWinnersOf(level.number, taken);
        const int fromRed = qMin(level.total, int(red.size()));
        for (int i = 0; i < fromRed; ++i)
            taken.insert(red.at(i));
        redWinners += fromRed;
        needed += level.total - fromRed;
    }
    if (needed > pool.size()) {
        MsgBox::Show(QStringLiteral("错误的奖项设置：奖项总人数(%1)大于实际抽奖人数(%2)。")
                         .arg(sum)
                         .arg(pool.size() + redWinners));
        return false;
    }

    // Nothing of the old draw is replaced until every check has passed, so a refused start leaves
    // the previous state intact.
    m_levels = levels;
    m_pool = std::move(pool);
    m_won.clear();
    m_winners.clear();
    m_results.clear();
    m_savedCount = 0;
    m_leftList.clear();
    m_supplementMode = false;

    int first = 0;
    while (first < m_levels.size() && m_levels.at(first).total <= 0)
        ++first;
    if (first >= m_levels.size()) {
        // Nothing to draw at all.
        m_levelIndex = int(m_levels.size()) - 1;
        m_levelNumber = m_levels.last().number;
        m_state = State::Finished;
        finishMessage();
        return false;
    }
    armLevel(first);
    return true;
}

bool DrawEngine::armLevel(int index)
{
    m_levelIndex = index;
    const Level &level = m_levels.at(index);
    m_levelNumber = level.number;
    m_drawnInLevel = 0;
    // m_won excludes red numbers that have already won in earlier levels.
    m_redSlots = redWinnersOf(level.number, m_won);
    m_levelText = level.label;
    m_results << level.label;
    // An empty shown makes addResult put the level label in the left list.
    addResult(QString(), QString());
    return true;
}

void DrawEngine::armRound()
{
    m_flickerVisible = true;
    m_redVisible = false;
    // Running from the first tick, so the next press draws.
    m_state = State::Running;
    // A number is on screen from the round's first moment, so a press that
    // comes before the first flicker step still stops on a number of the pool.
    Tick();
    m_timer.start();
}

void DrawEngine::Tick()
{
    // The no-show setting is read again on every tick.
    m_noShowX = Draw::SwitchOn(Draw::NoShowX());
    if (!m_pool.isEmpty()) {
        const int k = randomIndex(int(m_pool.size()));
        m_shown = m_pool.at(k);
        m_shownIndex = k;
        QString text = shownForm(m_shown);
        const int lines = m_levelIndex >= 0 && m_levelIndex < m_levels.size() ? m_levels.at(m_levelIndex).perRound : 1;
        if (m_stacked && lines > 1) {
            // The stacked flicker shows perRound entries in a row starting at k, and any past the
            // end show entry 0: pool 10, k 8, 4 lines gives 8, 9, 0, 0.
            for (int j = 2; j <= lines; ++j) {
                const int at = k + j - 1;
                text += QLatin1Char('\n') + shownForm(at < m_pool.size() ? m_pool.at(at) : m_pool.at(0));
            }
        }
        m_flicker = text;
    } else if (!m_red.isEmpty()) {
        // With an empty pool a red number flickers; index -1 makes the draw pick at random.
        m_shown = m_red.at(randomIndex(int(m_red.size()))).number;
        m_shownIndex = -1;
        m_flicker = shownForm(m_shown);
    }
    emit changed();
}

void DrawEngine::addResult(const QString &full, const QString &shown)
{
    // full is already in the result list when empty (a level label).
    Q_UNUSED(full);
    // The left list is hidden in the stacked layout.
    m_leftVisible = !m_stacked;
    // An empty shown stands for a level label, which is already the last result.
    const QString line = shown.isEmpty() ? m_results.last() : shown;
    m_leftList = m_leftList.isEmpty() ? line : m_leftList + QLatin1Char('\n') + line;
    writeResultFile();
}

void DrawEngine::writeResultFile()
{
    // The file holds the result list and one more CR LF. Within an event lines
    // only come at the end: each new one is written over that last CR LF, so
    // a line costs one write, and the lines before it are never touched. A
    // new event (fewer lines than written) replaces the file in one step.
    const QString path = Draw::CurrentResultFile();
    // The whole file is rewritten when nothing is open, the path changed, or the results got
    // shorter; for example, 12 lines written and then a new event with 1 line.
    if (!m_resultFile.isOpen() || m_resultFile.fileName() != path || m_resultLines > m_results.size()) {
        m_resultFile.close();
        m_resultLines = int(m_results.size());
        // If opening fails the name is cleared, so the next line tries a full rewrite again.
        if (Draw::ReplaceText(path, ResultText() + QLatin1String("\r\n"))) {
            m_resultFile.setFileName(path);
            if (!m_resultFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
                m_resultFile.setFileName(QString());
        }
        return;
    }
    QString lines;
    for (qsizetype i = m_resultLines; i < m_results.size(); ++i)
        lines += m_results.at(i) + QLatin1String("\r\n");
    // Ends with one extra CR LF, which the next append overwrites.
    const QByteArray bytes = ToGbk(lines + QLatin1String("\r\n"));
    m_resultLines = int(m_results.size());
    // Seeks to 2 bytes before the end, over the trailing CR LF; a failed seek or short write
    // closes the file, so the next call rewrites it whole.
    if (!m_resultFile.seek(qMax<qint64>(0, m_resultFile.size() - 2)) || m_resultFile.write(bytes) != bytes.size())
        m_resultFile.close(); // the next line replaces the whole file
}

void DrawEngine::drawRound()
{
    // Stopping the timer keeps the number on screen as the first ordinary winner.
    m_timer.stop();
    const Level &level = m_levels.at(m_levelIndex);
    // The last round of a level takes only what remains: per round 5, total 12, 10 drawn gives 2.
    const int count = qMin(level.perRound, level.total - m_drawnInLevel);
    QStringList round, popup, stack;
    bool ranOut = false;
    bool firstOrdinary = true;
    for (int i = 0; i < count; ++i) {
        QString winner;
        // Red slots are used up before any pool entry, one per winner, and switch the display to
        // the red label.
        if (!m_redSlots.isEmpty()) {
            winner = m_redSlots.takeFirst();
            m_flickerVisible = false;
            m_redVisible = true;
        } else {
            // Only the first ordinary winner is the shown number; later ones are random pool
            // entries.
            int at = firstOrdinary ? shownPosition() : -1;
            if (at < 0)
                at = randomIndex(int(m_pool.size()));
            if (at < 0) {
                ranOut = true;
                break;
            }
            firstOrdinary = false;
            // Order does not matter to a uniform pick: the last entry fills the gap.
            winner = m_pool.takeAt(at);
        }
        const QString shown = shownForm(winner);
        m_won.insert(winner);
        m_winners << winner;
        m_results << winner;
        addResult(winner, shown);
        stack << shown;
        if (m_stacked) {
            m_flicker = stack.join(QLatin1Char('\n'));
            m_flickerVisible = true;
        }
        // The red label shows every winner of the round so far when stacked, otherwise only the
        // latest one.
        if (m_redVisible)
            m_redText = m_stacked ? stack.join(QLatin1Char('\n')) : shown;
        popup << shown;
        round << winner;
        ++m_drawnInLevel;
    }
    if (ranOut) {
        // Only a pool emptied by supplementary rounds gets here: the event ends.
        showAndTell(State::Finished, round);
        MsgBox::Show(kErrorText);
        return;
    }
    bool last = true;
    // The draw is finished when no later level has winners and the current one is full.
    for (int next = m_levelIndex + 1; next < m_levels.size(); ++next)
        last = last && m_levels.at(next).total <= 0;
    const bool finished = last && m_drawnInLevel >= level.total;
    finishPress(finished, round, popup, level.label);
}

void DrawEngine::drawSupplement()
{
    m_timer.stop();
    QStringList round, popup, stack;
    bool firstOrdinary = true;
    // Draws up to m_supplementCount winners and stops early if the pool runs out.
    for (int i = 0; i < m_supplementCount; ++i) {
        int at = firstOrdinary ? shownPosition() : -1;
        if (at < 0)
            at = randomIndex(int(m_pool.size()));
        if (at < 0)
            break;
        firstOrdinary = false;
        const QString winner = m_pool.takeAt(at);
        const QString shown = shownForm(winner);
        m_won.insert(winner);
        m_winners << winner;
        // Supplementary winners do not add to m_drawnInLevel, so level totals are unaffected.
        m_results << winner + kSupplementSuffix;
        addResult(winner, shown);
        stack << shown;
        if (m_stacked) {
            m_flicker = stack.join(QLatin1Char('\n'));
            m_flickerVisible = true;
        }
        popup << shown + kSupplementSuffix;
        round << winner;
    }
    // Supplement mode lasts for one round only.
    m_supplementMode = false;
    // The event is over when every level is drawn in full.
    bool finished = m_drawnInLevel >= m_levels.at(m_levelIndex).total;
    for (int next = m_levelIndex + 1; next < m_levels.size(); ++next)
        finished = finished && m_levels.at(next).total <= 0;
    finishPress(finished, round, popup, m_levels.at(m_levelIndex).label);
}

void DrawEngine::showAndTell(State state, const QStringList &round)
{
    // The round's winners are on the screen before the SMS tells them (the
    // request holds this thread until the gateway answers).
    m_state = state;
    // changed is emitted before the send, so the window repaints with the winners before the
    // gateway holds the thread.
    emit changed();
    sendRound(round);
}

void DrawEngine::finishPress(bool finished, const QStringList &round, const QStringList &popup, const QString &caption)
{
    showAndTell(finished ? State::Finished : State::Between, round);
    // The popup needs the pop switch, a hook and at least one winner.
    if (m_isPop && m_hooks.showRoundResult && !popup.isEmpty())
        m_hooks.showRoundResult(QStringLiteral("抽奖结果----") + caption, popup);
    if (finished)
        finishMessage();
}

void DrawEngine::finishMessage()
{
    // In full screen the end of the draw passes without a message box.
    if (!m_fullScreen)
        MsgBox::Show(QStringLiteral("抽奖完毕"));
}

void DrawEngine::sendRound(const QStringList &numbers)
{
    // No send for an empty round, with the no-send switch on, or before any level has been armed.
    if (numbers.isEmpty() || m_noSend || m_levelIndex < 0)
        return;
    const QString text = m_levels.at(m_levelIndex).smsText;
    if (text.isEmpty())
        return;
    const QStringList commands = DrawSmsCommands(AccountSerial, numbers, text);
    // No commands counts as a failure.
    bool ok = !commands.isEmpty();
    for (const QString &command : commands) {
        if (!ok)
            break;
        // Only the exact success reply counts; the first failed command stops the rest.
        ok = m_hooks.request(command) == QLatin1String("#SENDSMS#SUC#<EOF>");
    }
    // Every round that gets this far reports once, whether it succeeded or failed.
    MsgBox::Show(ok ? QStringLiteral("发送短信成功") : QStringLiteral("发送短信失败"));
}

int DrawEngine::ordinaryStillNeeded() const
{
    if (m_levelIndex < 0)
        return 0;
    // What the current level still needs from the pool (its remaining total less its pending red
    // slots), plus later levels' needs worked out as in start.
    int needed = m_levels.at(m_levelIndex).total - m_drawnInLevel - int(m_redSlots.size());
    QSet<QString> taken = m_won;
    for (const QString &number : m_redSlots)
        taken.insert(number);
    for (int next = m_levelIndex + 1; next < m_levels.size(); ++next) {
        const Level &level = m_levels.at(next);
        const QStringList red = redWinnersOf(level.number, taken);
        const int fromRed = qMin(level.total, int(red.size()));
        for (int i = 0; i < fromRed; ++i)
            taken.insert(red.at(i));
        needed += level.total - fromRed;
    }
    return qMax(0, needed);
}

bool DrawEngine::CanSupplement(QString *message) const
{
    if (m_state == State::Ready) {
        *message = QStringLiteral("您还没进行抽奖,不能进行补充抽奖");
        return false;
    }
    if (m_state == State::Running) {
        *message = QStringLiteral("抽奖正在进行,不能进行补充抽奖");
        return false;
    }
    return true;
}

QString DrawEngine::ArmSupplement(int count)
{
    QString message;
    if (!CanSupplement(&message))
        return message;
    if (count < 1)
        return QStringLiteral("请输入1到9的数字，来表示抽取个数");
    // Keeps enough numbers for the remaining levels: pool 20 with 18 still needed refuses a count
    // of 3.
    if (m_pool.size() < count + ordinaryStillNeeded())
        return QStringLiteral("剩余的手机号数少于抽取个数，请重新输入");
    m_supplementCount = count;
    m_supplementMode = true;
    // Between, so the next press draws the supplementary round.
    m_state = State::Between;
    emit changed();
    return {};
}

bool DrawEngine::CanSave(QString *message) const
{
    if (m_state == State::Ready) {
        *message = QStringLiteral("您还没进行抽奖");
        return false;
    }
    if (m_state == State::Running) {
        *message = QStringLiteral("抽奖正在进行，请完成后再保存");
        return false;
    }
    return true;
}

bool DrawEngine::HasUnsavedResults() const
{
    // Compares result lines, level labels included, with the count already saved; without any
    // winner nothing counts as unsaved.
    return m_state != State::Ready && !m_winners.isEmpty() && m_results.size() > m_savedCount;
}
