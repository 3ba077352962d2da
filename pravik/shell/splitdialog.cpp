#include "shell/splitdialog.h"

#include "data/datamodule.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "data/monthlyarchive.h"
#include "waitcursor.h"
#include "windowsdraw.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

std::function<bool()> &TFormSplit::Backup()
{
    static std::function<bool()> backup = [] {
        return !Form1 || MainWindow()->RunBackupCommand() != TForm1::BackupFailed;
    };
    return backup;
}

TFormSplit::TFormSplit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSplit"));
    setWindowTitle(QStringLiteral("数据分割"));
    auto *layout = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox(QStringLiteral("说明"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *notes = new QVBoxLayout(GroupBox1);
    notes->addWidget(new QLabel(QStringLiteral("1.只处理发送成功记录和发送失败记录"), GroupBox1));
    notes->addWidget(new QLabel(QStringLiteral("2.分割后有利于提高运行速度"), GroupBox1));
    layout->addWidget(GroupBox1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("退出"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TFormSplit::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormSplit::Button1Click()
{
    // 1.
    if (MsgBox::Show(QStringLiteral("确定分割吗？\r\n分割前应备份数据库"), QStringLiteral("提示"), MsgBox::OkCancel,
                     MsgBox::Question, this) != MsgBox::IdOk)
        return;
    // 2. A backup that was made and failed stops the archive: the user was
    // told to back up first.
    if (Backup() && !Backup()())
        return;
    // 3-5. Each month in one transaction; a failing month keeps its rows.
    // The backup's box has just closed: the windows draw what it covered
    // before the archive starts, and go on drawing between its steps.
    WaitCursor wait;
    LetWindowsDraw();
    const MonthlyArchive::Outcome outcome = MonthlyArchive::Run(
        DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase(), QDate::currentDate(), LetWindowsDraw);
    wait.end();
    for (const QString &failure : outcome.failures)
        MsgBox::Show(QStringLiteral("操作失败\r\n") + failure, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
    // 6.
    MsgBox::Show(QStringLiteral("处理完毕!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    accept();
}
