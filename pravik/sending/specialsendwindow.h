#pragma once
// The personalised list "个性短信": every row its own number and its own text,
// filled from a spreadsheet ("导入Excel", the wizard TForm20), from the
// recipients and a template of the compose window ("编辑内容"), or by another
// window that opens it already filled; sent now or at a chosen moment through
// the personalised batches of the send engine (personalsend.h).
#include "send/personalsend.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class TPersonalListModel;
class TSendSMSForm;

class TSpecialSendFom : public QDialog, public TPersonalSendList {
    Q_OBJECT
public:
    explicit TSpecialSendFom(QWidget *parent = nullptr);
    ~TSpecialSendFom() override;

    QTableView *ListView1 = nullptr;
    QPushButton *Button1 = nullptr; // "导入Excel"
    QPushButton *Button6 = nullptr; // "编辑内容"
    QPushButton *Button2 = nullptr; // "清空列表"
    QPushButton *Button3 = nullptr; // "定时发送"
    QPushButton *Button4 = nullptr; // "立即发送"
    QPushButton *Button5 = nullptr; // "取消"

    // Rows that carry their own send time: check boxes on, the column
    // "发送时间", "定时发送" hidden. Openers call it after filling Rows.
    void SetPerRowTime(bool on);

    // "导入Excel": the spreadsheet wizard; after an import the two fill
    // buttons are disabled.
    void Button1Click();
    // "编辑内容": the compose window in template mode, one merged text per
    // chosen recipient.
    void Button6Click();
    // "清空列表".
    void Button2Click();
    // "定时发送": the timed-send dialog starts the send.
    void Button3Click();
    // "立即发送"; true when the send entry ran.
    bool Button4Click();

    // The rows to send: all, or the ticked ones when the list shows check boxes.
    int RowsToSend() const;

    void RowsChanged() override;
    void ClearList() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool send();
    TPersonalListModel *m_model = nullptr;
};

// The personalised list while it is open.
extern QPointer<TSpecialSendFom> SpecialSendFom;

// The spreadsheet wizard "Excel数据导入窗口": page 1 picks the workbook and
// its sheet, page 2 the number column, the template and the signature;
// "完成" merges every row into the list.
class TForm20 : public QDialog {
    Q_OBJECT
public:
    TForm20(TPersonalSendList &list, QWidget *parent = nullptr);

    QStackedWidget *PageControl1 = nullptr;
    QLineEdit *Edit1 = nullptr;        // the workbook (read-only)
    QListWidget *ListBox1 = nullptr;   // the sheets
    QLabel *Label5 = nullptr;          // "正在处理，请稍等..."
    QComboBox *ComboBox1 = nullptr;    // the number column
    QComboBox *ComboBox2 = nullptr;    // the content fields
    QPlainTextEdit *Memo1 = nullptr;   // the template (500 characters)
    QCheckBox *CheckBox1 = nullptr;    // "需要签名"
    QPushButton *Button4 = nullptr;    // "浏览"
    QPushButton *Button1 = nullptr;    // "上一步"
    QPushButton *Button2 = nullptr;    // "下一步"
    QPushButton *Button3 = nullptr;    // "完成"

    // Rows came into the list: the list then keeps "导入Excel" and "编辑内容"
    // off until it is emptied. An import that added nothing leaves them on.
    bool Imported = false;
    // The signature that "需要签名" adds (the company signature by default).
    QString Signature;

    // "浏览": the open dialog, then SetWorkbook.
    void Button4Click();
    // The chosen workbook: its path and its sheets; false after the message.
    bool SetWorkbook(const QString &path);
    // "下一步": the header row of the chosen sheet into both field lists.
    bool Button2Click();
    // "上一步".
    void Button1Click();
    // A content field chosen: its marker at the caret of the template.
    void ComboBox2Select(int index);
    // "完成": the import; true when it ran.
    bool Button3Click();

    // The file the open dialog returns; tests replace it.
    static std::function<QString(QWidget *)> &FileChooser();

private:
    TPersonalSendList &m_list;
    QStringList m_headers;
};

// Opens the personalised list with rows another window prepared (the failed
// records' resend): their time mode, the fill buttons hidden; modal.
void ShowSpecialSendWithRows(TPersonalSendList &rows, QWidget *parent = nullptr);
// Opens an empty personalised list modally ("个性短信" of the main window).
void ShowSpecialSendWindow(QWidget *parent = nullptr);
