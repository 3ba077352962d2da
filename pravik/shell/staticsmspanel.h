#pragma once
// The static SMS page "短信" (panel 2): a layout without code of its own.
#include "widgets/embeddedpanel.h"

class QPlainTextEdit;
class QTreeWidget;

class TfrmSMS : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TfrmSMS(QWidget *owner = nullptr);

    QTreeWidget *ListView1 = nullptr;  // "移动电话", "姓名", "短信内容", "接收时间"
    QPlainTextEdit *Memo1 = nullptr;
    QTreeWidget *ListView2 = nullptr;  // "移动电话", "发送情况", "姓名", "公司名称"
};
