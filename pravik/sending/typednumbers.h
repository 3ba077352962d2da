#pragma once
// Typed-in recipients: the small dialogs in which the user types or pastes
// numbers (or e-mail addresses), one per line, into a sender's recipient
// list, and the import behind them.
//
// The import:
//  1. Each line loses its double quotes and its white space; a line left
//     empty is skipped.
//  2. A line that is not of the sender's form is junk and goes nowhere: the
//     dialog gives it back to the user to correct. Mobile numbers (compose
//     window, task wizard, MMS, voice) are digits only; fax numbers are
//     digits and "-"; e-mail addresses are checked by TypedAddressIsValid.
//  3. Fax and MMS drop numbers that start with "00".
//  4. The remaining lines are written to AppDir + "listview.txt" (GBK, header
//     "phone,contactName,contactId", each line as "\"" + number + "\",,"),
//     read back into the scratch table tempMobile, one row per number, and
//     staged into tempMobileAll through the staging rules (staging.h): a
//     number already staged is not added again; a number equal to a
//     contact's first mobile number takes that contact's name and id (the
//     largest of each when several contacts share it).
//  5. Step 4's database work is one transaction: a failure leaves
//     tempMobileAll exactly as it was.
// Every value reaches the database as a bound parameter.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The sender the lines are for.
enum class TypedInKind {
    Sms,   // the compose window (TAddMobileNoForm, mode 0)
    Task,  // the task wizard (TAddMobileNoForm, mode 1)
    Fax,   // the fax sender (TAddFaxNoForm)
    Mms,   // the MMS sender (TAddFaxNoForm)
    Email, // the e-mail and voice sender in e-mail mode (TAddFaxNoForm)
    Voice, // the e-mail and voice sender in voice mode (TAddFaxNoForm)
};

struct TypedInResult {
    bool ok = false;       // the import ran; false: nothing of it was kept
    int lines = 0;         // non-blank input lines
    QStringList numbers;   // the distinct numbers handed to the database, in input order
    int staged = 0;        // rows newly added to tempMobileAll
    QStringList dropped;   // "00" numbers the fax and MMS senders leave out
    QStringList junk;      // lines (trimmed) that are not of the sender's form
};

// A line as it is imported: double quotes and white space removed.
QString CleanTypedLine(const QString &line);
// Whether a cleaned line is of the sender's form.
bool TypedLineIsValid(const QString &cleaned, TypedInKind kind);
// An address as mail takes it unquoted: a local part of dot-separated atoms
// (letters, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~), one "@", and a
// domain of at least two labels of letters, digits and inner hyphens.
bool TypedAddressIsValid(const QString &address);

// Imports the text's lines for kind (see above). With no valid line the
// database is not touched (ok is true, staged 0).
TypedInResult ImportTypedLines(const QString &text, TypedInKind kind);
// Step 4 after the file was written: tempMobile := the numbers of the list
// file's lines (the non-empty first field of each line after the header);
// tempMobileAll += the new ones with their contacts (iType when typed). One
// transaction: false (staged 0) leaves both tables as they were, also when
// the file cannot be read to its end.
class GbkFileLines;
bool StageTypedListFile(GbkFileLines &lines, int *staged, bool typed);

// What both dialogs share: a caption, a label Label1, the memo Memo1,
// "确定" (Button1) and "取消" (Button2).
class TTypedNumbersDialog : public QDialog {
    Q_OBJECT
public:
    QLabel *Label1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "取消"

    // Set when the input had at least one line and its import succeeded;
    // cleared (with the memo) whenever the dialog is shown.
    bool Added = false;
    // The result of the last import.
    TypedInResult LastResult;

    // The opener's recipient list: painting is suspended during the import.
    QPointer<QWidget> TargetList;
    // Called after numbers were staged: the opener re-reads its recipient
    // list (moving to its last row) and shows its count (SetStatus,
    // ShowRecipientCount); the MMS sender first keeps only mobile numbers.
    std::function<void()> TargetChanged;

    TypedInKind Kind() const { return m_kind; }
    // The box shown for an input of only blanks.
    QString EmptyInputMessage() const;
    // Whether a typed character may go into the memo.
    bool AcceptsTypedChar(QChar c) const;

    // "确定": imports the memo. Junk lines stay in the memo with the message
    // "导入失败,请检查数据格式!" and the dialog stays open; otherwise it closes.
    // True when the dialog closed.
    bool Button1Click();

protected:
    TTypedNumbersDialog(QWidget *parent, TypedInKind kind);
    void setKind(TypedInKind kind) { m_kind = kind; }
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TypedInKind m_kind;
};

// For the compose window (Mode 0) and the task wizard (Mode 1).
class TAddMobileNoForm : public TTypedNumbersDialog {
    Q_OBJECT
public:
    explicit TAddMobileNoForm(QWidget *parent = nullptr, int mode = 0);
    // 0 the compose window, 1 the task wizard (given to the constructor).
    int Mode = 0;
};

// For the fax, MMS and e-mail and voice senders; worded for the one given.
class TAddFaxNoForm : public TTypedNumbersDialog {
    Q_OBJECT
public:
    explicit TAddFaxNoForm(QWidget *parent = nullptr, TypedInKind kind = TypedInKind::Fax);
    QLabel *Label2 = nullptr; // the fax number example, shown for the fax sender only
};


// Open a dialog modally and free it; the result is its Added flag.
bool RunAddMobileNo(QWidget *parent, int mode, QWidget *targetList, std::function<void()> targetChanged);
bool RunAddFaxNo(QWidget *parent, TypedInKind kind, QWidget *targetList, std::function<void()> targetChanged);
