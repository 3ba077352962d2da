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

    QLineEdit *EditFile = nullptr;     // "传真文件" (read-only)
    QPushButton *Button3 = nullptr;    // "浏览(&O)..."
    QLabel *LabelHint = nullptr;       // "注意事项：..."
    QPushButton *Button2 = nullptr;    // "浏览返回报告(&B)..."

    void ShowRecipientCount() override;

    // The document: only a name ending in "DOC" (any case) is taken, else
    // "系统不支持该文件格式！". True when taken.
    bool ChooseDocument(const QString &path);
    // Sends now (time empty) or at the timed-send window's time.
    void SendFax(const QString &time);
    void SendNow(const QString &time) override { SendFax(time); }
    bool ButtonSaveClick() override;

protected:
    void fillRecordSender() override;
    // Fax numbers that start with "00" are not taken from the chooser.
    void KeepTakenNumbers(bool chosen) override;
    bool TimedSendReady() override { return checkReady(); }
    QStringList TypedTexts() const override;

private:
    // The checks of a send and of the timed send: numbers, document and,
    // with withServer, the server; those of a draft without it.
    bool checkReady(bool withServer = true);
};

// The fax sender while one is open.
extern QPointer<TSendFax> SendFax;
