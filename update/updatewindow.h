#pragma once
// The updater's window: the file list with each file's state, the progress
// label and gauge, "下一步" (its caption is the step: download, resume,
// install) and "中断下载". The steps themselves are OnlineUpdate's.
#include "update/engine/onlineupdate.h"

#include <QDialog>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class WindowLinkServer;

class TForm_Update : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Update(const UpdateCommandLine &commandLine, QWidget *parent = nullptr);
    ~TForm_Update() override;

    // The start-up: reads, the version query, and either the download at
    // once or the close by Timer1.
    void FormCreate();
    void btn_nextClick();
    void Button2Click();

    OnlineUpdate &engine() { return *m_update; }
    // The window answers its link (the title "在线升级"): a close asked for
    // by another program, and a second updater's request to come forward.
    void AnswerLink(WindowLinkServer &link);
    // Shown again (unminimised), raised and activated, when it is shown.
    void ComeForward();
    // Called once the window has accepted its close (the program ends then).
    std::function<void()> onClosed;
    bool closeWhenIdle() const { return CloseWhenIdle; }

    QLabel *Image1;
    QGroupBox *GroupBox1;
    QTreeWidget *ListView_files;
    QLabel *Label4;
    QProgressBar *Gauge_process;
    QPushButton *btn_next;
    QPushButton *Button2;
    QPlainTextEdit *Memo1;
    QStackedWidget *PageControl1;
    QListWidget *ListBox_servers;
    QLineEdit *Edt_url;
    QTimer *Timer1;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void Timer1Timer();
    void ListBox_serversClick();
    void setRow(int row, int picture, const QString &state, const QString &date, const QString &reason);

    OnlineUpdate *m_update;
    bool CloseWhenIdle = true;
    bool m_timerClose = false;
    bool m_installing = false;
    bool m_givenUp = false; // the installation gave up on a file: the window closes without asking
};

// What a second updater sends the running one's link (SendCopyData's
// dwData): its window comes forward, under the second one's message.
constexpr quint32 UpdaterComeForward = 1;

// The program: one updater at a time (a second one exits, with its message
// unless "bNoShowMessage", the running updater's window brought forward
// under it), the database opened, the window created. The program ends once
// its window has closed and the agent notice has come.
int RunUpdater(int argc, char **argv);
