#pragma once
// The draw engine: one button runs a whole prize-draw event, level by level
// from the last prize level up to level 1, round by round within a level.
// While numbers flicker on screen the operator presses the button; the number
// on screen becomes the first ordinary winner of the round and the rest of
// the round is drawn at random from what is left. Red-list numbers of a level
// win first, blacklisted numbers never win, every number wins at most once,
// each round's winners are told by one SMS, and every result line is written
// to curMobile.txt at once.
//
// Fairness: every random choice (the flicker included, whose number becomes
// the round's first winner) is a uniform pick from the pool by the injected
// generator; the program uses the system's cryptographic source, tests a
// seeded one.
//
// The engine has no window. The draw window shows what it exposes (the
// flicker, level and result labels, the button state) whenever changed()
// fires, and implements the round's result window through a hook.
#include "award/engine/drawfiles.h"
#include "award/engine/drawpool.h"

#include <QFile>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>

class QRandomGenerator;

class DrawEngine : public QObject {
    Q_OBJECT
public:
    enum class State {
        Ready,    // "开始": nothing drawn yet
        Running,  // "停止" with the flicker on: a press draws a round
        Between,  // "继续": a press starts the next round
        Finished, // "停止" with the flicker off: every level is drawn
    };

    struct Hooks {
        // One gateway exchange (login, command, reply); the default uses the
        // suite's gateway client with the account of the program.
        std::function<QString(const QString &command)> request;
        // The round's result window (when IsPop is on): caption and lines.
        std::function<void(const QString &caption, const QStringList &lines)> showRoundResult;
    };

    explicit DrawEngine(QObject *parent = nullptr);

    // The generator of every random choice; not owned. Default: QRandomGenerator::system().
    void setRandom(QRandomGenerator *generator);
    void setHooks(Hooks hooks);
    // In full screen "抽奖完毕" is not shown.
    void setFullScreen(bool on) { m_fullScreen = on; }

    // The draw button (SpeedButton2Click).
    void Press();
    // One flicker step (Timer1Timer).
    void Tick();
    QTimer *Timer1() { return &m_timer; }

    State state() const { return m_state; }
    // The state as the hidden button's caption: "开始", "停止" or "继续".
    QString StateCaption() const;
    // The button's picture: "kaishi.bmp" before the first press ("开始"),
    // "jixu.bmp" between rounds ("继续"), else "stop.bmp" (also once the draw
    // is finished, under "停止").
    QString ButtonPicture() const;

    // ---- What the window shows --------------------------------------------------
    QString FlickerText() const { return m_flicker; }   // Label1
    bool FlickerVisible() const { return m_flickerVisible; }
    QString LevelText() const { return m_levelText; }   // Label2
    QString LeftList() const { return m_leftList; }     // Label3
    bool LeftListVisible() const { return m_leftVisible; }
    QString RedText() const { return m_redText; }       // Label4
    bool RedVisible() const { return m_redVisible; }
    bool Stacked() const { return m_stacked; }
    // The result list (Memo3): level labels and full winner numbers.
    QStringList Results() const { return m_results; }
    QString ResultText() const;

    // ---- Progress ------------------------------------------------------------------
    int LevelNumber() const { return m_levelNumber; }
    int DrawnInLevel() const { return m_drawnInLevel; }
    QStringList Pool() const { return m_pool.toList(); }
    QString ShownNumber() const { return m_shown; }
    bool SupplementArmed() const { return m_supplementMode; }
    // Every winner of the event in order (supplementary ones included).
    QStringList Winners() const { return m_winners; }

    // ---- Supplementary draw ------------------------------------------------------------
    // Whether the supplementary dialog may open; message says why not.
    bool CanSupplement(QString *message) const;
    // Arms a supplementary round of count winners; the pool must keep enough
    // numbers for every winner still to come. Empty when armed, else the message.
    QString ArmSupplement(int count);

    // ---- Results ---------------------------------------------------------------------------
    // Whether saving is allowed now; message says why not.
    bool CanSave(QString *message) const;
    // Records that the results as they stand were saved.
    void MarkSaved() { m_savedCount = int(m_results.size()); }
    // Results exist that were not saved since they arose.
    bool HasUnsavedResults() const;

signals:
    // What the window shows changed. A round's winners are told by SMS
    // right after the change that drew them, on this thread: a window shows
    // the change before it returns.
    void changed();

private:
    struct Level {
        int number = 0;
        QString label;
        int total = 0;
        int perRound = 0;
        QString smsText;
    };

    void readSwitches();
    bool start();
    bool armLevel(int index);
    void armRound();
    void drawRound();
    void drawSupplement();
    void showAndTell(State state, const QStringList &round);
    void finishPress(bool finished, const QStringList &round, const QStringList &popup, const QString &caption);
    void addResult(const QString &full, const QString &shown);
    void writeResultFile();
    void sendRound(const QStringList &numbers);
    QString shownForm(const QString &number) const { return Draw::MaskNumber(number, m_noShowX); }
    int randomIndex(int size);
    int shownPosition() const;
    int ordinaryStillNeeded() const;
    QStringList redWinnersOf(int levelNumber, const QSet<QString> &taken) const;
    void finishMessage();

    QRandomGenerator *m_random;
    Hooks m_hooks;
    QTimer m_timer;
    State m_state = State::Ready;
    bool m_fullScreen = false;

    // Switches read at each press.
    bool m_noSend = false, m_noShowX = false, m_stacked = false, m_isPop = false;

    QList<Level> m_levels;        // in draw order: the last level first
    int m_levelIndex = -1;
    int m_levelNumber = 0;
    int m_drawnInLevel = 0;
    QStringList m_redSlots;       // red winners still to come in this level
    QList<Draw::RedEntry> m_red;
    QSet<QString> m_participants; // red numbers that take part
    QSet<QString> m_won;
    DrawPool m_pool;
    QString m_shown;
    int m_shownIndex = -1;
    bool m_supplementMode = false;
    int m_supplementCount = 0;

    QStringList m_results;
    QFile m_resultFile;   // curMobile.txt, open while lines are added to it
    int m_resultLines = 0; // lines of m_results in it
    QStringList m_winners;
    int m_savedCount = 0;

    QString m_flicker, m_levelText, m_leftList, m_redText;
    bool m_flickerVisible = true, m_leftVisible = false, m_redVisible = false;
};

// The winner SMS of a round, split into as many "SendSMS" commands as the
// gateway's 2047-byte command limit needs; empty when the text cannot go on
// the wire (it holds the protocol's own markers) or no number is given.
QStringList DrawSmsCommands(const QString &serial, const QStringList &numbers, const QString &text);
// The draw's gateway exchange: the suite's gateway settings and client, in
// socket mode, with login, messages shown, the connection closed afterwards.
// Without an open database it asks nothing and answers empty.
QString DrawGatewayRequest(const QString &command);
