/*
 * Lays out the SMS page as three parts stacked in a vertical splitter: a flat list of received
 * messages, a plain-text memo, and a flat list of send results. One local helper builds both
 * lists, setting their header titles and column widths.
 */
#include "shell/staticsmspanel.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmSMS::TfrmSMS(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("短信"))
{
    setObjectName(QStringLiteral("frmSMS"));
    // The helper returns an unparented flat tree widget. Widths are applied by index, so only the
    // first widths.size() columns are resized.
    auto list = [](const char *name, const QStringList &columns, const QList<int> &widths) {
        auto *view = new QTreeWidget;
        view->setObjectName(QLatin1String(name));
        view->setRootIsDecorated(false);
        view->setHeaderLabels(columns);
        for (int i = 0; i < widths.size(); ++i)
            view->header()->resizeSection(i, widths.at(i));
        return view;
    };
    ListView1 = list("ListView1", {QStringLiteral("移动电话"), QStringLiteral("姓名"), QStringLiteral("短信内容"),
                                   QStringLiteral("接收时间")},
                     {100, 100, 150, 100});
    // The memo starts with a fixed sample text, not with any message.
    Memo1 = new QPlainTextEdit(QStringLiteral("<短  信  内  容> test"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    ListView2 = list("ListView2", {QStringLiteral("移动电话"), QStringLiteral("发送情况"), QStringLiteral("姓名"),
                                   QStringLiteral("公司名称")},
                     {100, 100, 100, 100});
    // Only the splitter is created on Panel1. The three views get their parent when addWidget puts
    // them into it.
    auto *splitter = new QSplitter(Qt::Vertical, Panel1);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(ListView1);
    splitter->addWidget(Memo1);
    splitter->addWidget(ListView2);
    auto *layout = qobject_cast<QVBoxLayout *>(Panel1->layout());
    layout->addWidget(splitter);
}
