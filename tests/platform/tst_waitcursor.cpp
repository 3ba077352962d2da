// The busy cursor of waits and the pauses of windows the user must answer,
// nested as the program nests them: a box over a wait, a modal window whose
// own exchange waits, a box inside that window; and the arrow with the
// hourglass while a progress window offers its stop, which a wait for the
// gateway reads to hand the user's clicks to the windows as it ends.
#include "waitcursor.h"

#include <QApplication>
#include <QCursor>
#include <QTest>

#include <memory>
#include <vector>

class TestWaitCursor : public QObject {
    Q_OBJECT
private slots:
    void nesting_data();
    void nesting();
};

namespace {

// "b" the busy cursor, "h" the arrow with the hourglass, "a" the usual arrow.
QChar cursorLetter()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    if (!cursor)
        return QLatin1Char('a');
    return cursor->shape() == Qt::WaitCursor ? QLatin1Char('b')
           : cursor->shape() == Qt::BusyCursor ? QLatin1Char('h')
                                               : QLatin1Char('?');
}

} // namespace

void TestWaitCursor::nesting_data()
{
    // Steps: "w" starts a wait, "p" a pause, "s" offers a stop, "-" ends the
    // latest one started; the cursor after each step: "b" busy, "h" the arrow
    // with the hourglass, "a" the usual arrow; and whether a stop is offered
    // then (StopIsOffered: "y" or "n").
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("cursors");
    QTest::addColumn<QString>("offered");
    QTest::newRow("a wait") << "w-" << "ba" << "nn";
    QTest::newRow("waits inside waits") << "ww--" << "bbba" << "nnnn";
    QTest::newRow("a box over a wait") << "wp--" << "baba" << "nnnn";
    QTest::newRow("a wait inside a modal window") << "pw--" << "abaa" << "nnnn";
    QTest::newRow("the window's wait under the sender's") << "wpw---" << "bababa" << "nnnnnn";
    QTest::newRow("a box inside the modal window's wait") << "wpwp----" << "babababa" << "nnnnnnnn";
    QTest::newRow("a wait while a stop is offered") << "sw--" << "ahaa" << "yyyn";
    QTest::newRow("a stop offered during a wait") << "ws--" << "bhba" << "nynn";
    QTest::newRow("a box over a wait with a stop offered") << "swp---" << "ahahaa" << "yynyyn";
    QTest::newRow("a wait inside a box over the stop") << "swpw----" << "ahabahaa" << "yynnnyyn";
    QTest::newRow("a stop offered inside a modal window") << "ps--" << "aaaa" << "nynn";
}

void TestWaitCursor::nesting()
{
    QFETCH(QString, steps);
    QFETCH(QString, cursors);
    QFETCH(QString, offered);
    QCOMPARE(steps.size(), cursors.size());
    QCOMPARE(steps.size(), offered.size());
    // Ended in the reverse order of their start, as scopes end.
    std::vector<std::unique_ptr<WaitCursor>> waits;
    std::vector<std::unique_ptr<WaitCursor::Pause>> pauses;
    std::vector<std::unique_ptr<WaitCursor::StopOffered>> stops;
    QString kinds;
    QString seen;
    QString offers;
    for (const QChar step : steps) {
        if (step == QLatin1Char('w')) {
            waits.push_back(std::make_unique<WaitCursor>());
            kinds += step;
        } else if (step == QLatin1Char('p')) {
            pauses.push_back(std::make_unique<WaitCursor::Pause>());
            kinds += step;
        } else if (step == QLatin1Char('s')) {
            stops.push_back(std::make_unique<WaitCursor::StopOffered>());
            kinds += step;
        } else {
            if (kinds.endsWith(QLatin1Char('w')))
                waits.pop_back();
            else if (kinds.endsWith(QLatin1Char('p')))
                pauses.pop_back();
            else
                stops.pop_back();
            kinds.chop(1);
        }
        seen += cursorLetter();
        offers += QLatin1Char(WaitCursor::StopIsOffered() ? 'y' : 'n');
    }
    QCOMPARE(seen, cursors);
    QCOMPARE(offers, offered);
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TestWaitCursor)
#include "tst_waitcursor.moc"
