#pragma once
// Find in the recipients of a batch: the dialog "查询" (Tserchsmsselectform)
// and the find-next of F3, shared by the record panels whose recipient grid
// lists one batch.
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

// What was searched and found: found ids as "id,id,...".
struct RecipientSearch {
    QString FoundIds;
    QString LastFoundId;
    QString SearchField; // "contactname", "phone", "company" or "reply"
    QString SearchText;
};

// The column searched for each item of the field box.
QString RecipientSearchField(int index);

// The first recipient row of the batch (in row order) whose field contains the
// text and is not yet among FoundIds; 0 when none. Values are bound; the field
// is one of the four above. ok is false when the query failed.
int FindRecipient(int smsId, const RecipientSearch &search, bool *ok = nullptr);

class Tserchsmsselectform : public QDialog {
    Q_OBJECT
public:
    // captions: the visible column captions of the recipient grid (the field
    // list; the item's index picks the field); empty for the four defaults.
    Tserchsmsselectform(QWidget *parent, RecipientSearch &search, int smsId, const QStringList &captions = {});

    QComboBox *ComboBox1 = nullptr; // field: 姓名, 手机号码, 公司, 回复内容
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr; // "查找"
    QPushButton *Button2 = nullptr; // "退出"

    // The row found by "查找" (0 = none).
    int FoundId = 0;

    void Button1Click();

private:
    RecipientSearch &m_search;
    int m_smsId = 0;
};

// F3: the next matching recipient of the batch after those found already; 0
// when there is none (the message says why).
int FindNextRecipient(int smsId, RecipientSearch &search);
