#pragma once
// The fax sender "群发传真": one Word document faxed to the fax numbers of
// tempMobileAll through the gateway (SENDFAX1, SENDFAX2 blocks, SENDFAX3
// batches), or saved as a fax draft.
#include "sending/mediasender.h"

#include <QPointer>

class QLineEdit;
class QPushButton;

class TSendFax : public TMediaSenderForm {
    Q_OBJECT
public:
    explicit TSendFax(QWidget *parent = nullptr);
    ~TSendFax() override;

    QPushButton *Button6 = nullptr;    // "添加新传真号码"
    QPushButton *Button4 = nullptr;    // "选择传真号码"
    QLineEdit *EditFile = nullptr;     // "传真文件" (read-only)
    QPushButton *Button3 = nullptr;    // "浏览(&O)..."
    QLabel *LabelHint = nullptr;       // "注意事项：..."
    QPushButton *Button2 = nullptr;    // "浏览返回报告(&B)..."
    QPushButton *ButtonSave = nullptr; // "保存到草稿箱(&S)"
    QPushButton *Button8 = nullptr;    // "定时发送(&T)"
    QPushButton *Button1 = nullptr;    // "立即发送(&N)"

    void ShowRecipientCount() override;

    // The document: only a name ending in "DOC" (any case) is taken, else
    // "系统不支持该文件格式！". True when taken.
    bool ChooseDocument(const QString &path);
    // Sends now (time empty) or at the timed-send window's time.
    void SendFax(const QString &time);
    void Button1Click();    // "立即发送(&N)"
    void Button8Click();    // "定时发送(&T)"
    bool ButtonSaveClick(); // "保存到草稿箱(&S)"

protected:
    void fillRecordSender() override;

private:
    // The checks of a send and of the timed send: numbers, document, server.
    bool checkReady();
};

// The fax sender while one is open.
extern QPointer<TSendFax> SendFax;
