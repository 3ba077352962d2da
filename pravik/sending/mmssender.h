#pragma once
// The MMS sender "群发彩信": one message of up to five frames (a picture, a
// sound, a text and a display time each) under a subject of at most eight
// characters, sent to the mobile numbers of tempMobileAll through the gateway
// (SENDMMS1, SENDMMS2 blocks, SENDMMS3 batches), or saved as an MMS draft.
//
// A frame page keeps its identity (TabSheet1..TabSheet5) while its position
// changes: the visible pages take the first positions, a deleted page moves
// to the end and is hidden. Frame n of the message is the page at position
// n - 1: its files go up as n + kind + "." + extension, and its display time
// goes in the n-th time field.
#include "sending/mediasender.h"

#include <QPointer>
#include <array>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TSendSMS2Form : public TMediaSenderForm {
    Q_OBJECT
public:
    explicit TSendSMS2Form(QWidget *parent = nullptr);
    ~TSendSMS2Form() override;

    // One frame page.
    struct Frame {
        QWidget *Page = nullptr;            // TabSheet1..5
        QLineEdit *Duration = nullptr;      // Edit2, Edit3, Edit11, Edit5, Edit4
        QListWidget *Pictures = nullptr;    // ListView1, 3, 19, 7, 5
        QLabel *Image = nullptr;            // Image2, 4, 9, 17, 11
        QListWidget *Sounds = nullptr;      // ListView2, 4, 20, 8, 6
        QPlainTextEdit *Text = nullptr;     // Memo1, 2, 10, 4, 3
        QStringList PicturePaths;           // PicturePaths1..5
        QStringList SoundPaths;             // SoundPaths1..5
    };
    std::array<Frame, 5> Frames;

    QLabel *Label26 = nullptr;         // the charge
    QLineEdit *Edit1 = nullptr;        // subject
    QLabel *Label25 = nullptr;
    QPushButton *Button5 = nullptr;    // "增加桢"
    QPushButton *Button7 = nullptr;    // "删除当前桢"
    QTabWidget *PageControl1 = nullptr;
    QLabel *WebBrowser1 = nullptr;     // the preview of the current frame's picture
    QPlainTextEdit *Memo5 = nullptr;   // the current frame's text

    void ShowRecipientCount() override;
    // Keeps only 11-digit numbers beginning with 13, 15 or 18.
    void KeepMobileNumbers();
    void NumberFrames();

    // The frame (by identity) on the current page.
    Frame &CurrentFrame();
    // The page at position p (0..4).
    Frame &FrameAt(int position);
    int VisibleFrames() const;

    // Picture and sound of the current frame (the dialog's choice).
    bool AddPicture(const QString &path);
    bool AddSound(const QString &path);
    void DeletePicture();
    void DeleteSound();
    void Button5Click(); // "增加桢"
    void Button7Click(); // "删除当前桢"
    void PageControl1Change();

    void SendNow(const QString &time) override;
    bool ButtonSaveClick() override;

    // Fills the pages from a stored record (tSMScxLists columns fcount, t1..t5,
    // pic1..pic5, mid1..mid5, txt1..txt5).
    void LoadFrames(const std::array<TMmsFrame, 5> &frames);

protected:
    void fillRecordSender() override;
    void KeepTakenNumbers(bool chosen) override;
    bool TimedSendReady() override;
    QStringList TypedTexts() const override;

private:
    bool addFile(bool picture, const QString &path);
};

extern QPointer<TSendSMS2Form> SendSMS2Form;
