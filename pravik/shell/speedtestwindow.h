#pragma once
// The speed test's window.
#include "gateway/speedtest.h"

#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QPushButton;
class QTreeWidget;

// "测试速度"
class TFormTestSpeed : public QDialog {
    Q_OBJECT
public:
    explicit TFormTestSpeed(QWidget *parent = nullptr);
    // Stores bNoCheckSpeed from "启动时不提示".
    ~TFormTestSpeed() override;

    QTreeWidget *ListView1 = nullptr;       // "服务器", "说明", "时间(秒)", "成功返回"
    QPushButton *ButtonStart = nullptr;     // "开始测试"
    QPushButton *ButtonUse = nullptr;       // "使用服务器"
    QPushButton *ButtonClose = nullptr;     // "关闭" ("直接进入" at start-up)
    QCheckBox *CheckBoxNoPrompt = nullptr;  // "启动时不提示"

    // Set when the user took a server with "使用服务器".
    bool Chosen = false;
    // The rows of the last run, parallel to the report rows.
    QList<SpeedTestRow> Rows;

    // Called on each run before it starts; tests replace the run's clock,
    // probe or trusted hosts here.
    std::function<void(SpeedTest &)> prepareRun;

    void FormCreate();
    void ButtonStartClick();
    void ButtonUseClick();
    void ButtonCloseClick();

    void reject() override;

private:
    bool m_running = false;
};
