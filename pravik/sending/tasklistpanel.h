#pragma once
// The task list "任务列表" (panel 5): the tasks on the left, the occurrences of
// the current task on the right. New and edit open the task wizard; delete
// removes a task with its occurrences and recipients; "标记完成" marks an
// occurrence done (and the task finished when none is left open).
#include "widgets/embeddedpanel.h"

class QLabel;
class QMenu;
class QPushButton;
class QSqlQueryModel;
class QTableView;

class Ttasklist : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Ttasklist(QWidget *owner = nullptr);

    QPushButton *ButtonNew = nullptr;    // "新建任务(N)"
    QPushButton *ButtonEdit = nullptr;   // "修改(&E)"
    QPushButton *ButtonDelete = nullptr; // "删除(&D)"
    QLabel *LabelTaskCount = nullptr;    // "当前任务数:"
    QLabel *LabelDetailCount = nullptr;  // "明细条数:"
    QTableView *DBGridTasks = nullptr;   // "任务名称", "完成", "创建日期", "任务描述" ("开始时间" hidden)
    QTableView *DBGridDetails = nullptr; // "完成", "任务日期", "开始时间"
    QMenu *PopupMenuTasks = nullptr;     // "新建任务(&N)", "修改(&E)", "删除(&D)"
    QMenu *PopupMenuDetails = nullptr;   // "标记完成"
    QAction *MenuMarkDone = nullptr;

    int TaskFinishedFlag = 0;

    // Re-reads the tasks and goes to the task with that id (or the row given).
    void OpenTasks(int schedulerId = -1, int row = -1);
    // Filters the occurrences to the current task and refreshes the counters.
    void OpenDetails();
    int CurrentTaskId() const;
    int CurrentTaskRow() const;

    void NewTaskClick();
    void EditTaskClick();
    void DeleteTaskClick();
    void MarkDoneClick();
    // A click on a task column title: ascending, descending, unsorted in turn.
    void TitleClick(int column);

private:
    void updateMarkDone();
    QSqlQueryModel *m_tasks = nullptr;
    QSqlQueryModel *m_details = nullptr;
    QString m_order;
    int m_sortColumn = -1;
    int m_sortState = 0; // 0 none, 1 ascending, 2 descending
};
