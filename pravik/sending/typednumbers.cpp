/*
 * Turns typed or pasted numbers, fax numbers or mail addresses into staged recipients. The dialog
 * filters keystrokes by kind, and "确定" hands the memo text to ImportTypedLines. That function
 * cleans, checks and de-duplicates each line, writes the survivors to listview.txt in GBK, and
 * reads them back through StageTypedListFile. StageTypedListFile fills tempMobile in one
 * transaction, joins it with the contacts, and passes the grouped rows to StageQueryRows. The Run
 * helpers open a dialog modally and report whether anything was added.
 */
#include <QProgressBar>
#include "sending/typednumbers.h"
#include "widgets/typedwork.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"
#include "data/rawsqlite.h"
#include "sending/staging.h"
#include "widgets/modalwindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>

namespace {

// StageTypedListFile rejects a file whose first line is not exactly ListHeader, so the writer and
// the reader must keep the same text.
const QString ListFileName = QStringLiteral("listview.txt");
const QString ListHeader = QStringLiteral("phone,contactName,contactId");
const QString MobileLabel = QStringLiteral("输入新号码 （注：每行输入一个手机号码）");
const QString MobileEmpty = QStringLiteral("手机号码不能为空！");
const QString NumberCaption = QStringLiteral("添加新号码 ");

bool allOf(const QString &text, bool (*accept)(QChar))
{
    // Empty text fails, so an empty dot-separated atom such as the one in "a..b" makes an address
    // invalid.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!accept(c))
            return false;
    }
    return true;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isFaxChar(QChar c)
{
    return isAsciiDigit(c) || c == QLatin1Char('-');
}

// The staging file of the import: the header, then one quoted number per
// line, written a piece at a time.
bool writeListFile(const QStringList &numbers)
{
    // QSaveFile replaces the file only on a successful commit, so a failed write leaves any
    // earlier list in place.
    QSaveFile file(AppFile(ListFileName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QString text = ListHeader + QStringLiteral("\r\n");
    for (const QString &n : numbers) {
        // Each line has the form "number",, with empty contact name and contact id fields.
        text += QLatin1Char('"') + n + QStringLiteral("\",,\r\n");
        // The buffer is flushed once it reaches 32,768 UTF-16 units, which keeps memory bounded
        // for long lists.
        if (text.size() >= 1 << 15) {
            file.write(ToGbk(text));
            text.clear();
        }
    }
    file.write(ToGbk(text));
    return file.commit();
}

// The first field of one line of a comma-separated text file: quoted ("" is
// a quote inside quotes) or bare up to the first comma.
QString firstField(const QString &line)
{
    // A bare field is trimmed, but a quoted one is not. For example, "138,1",, gives 138,1, and
    // "a""b" gives a"b. A quote that is never closed takes the rest of the line.
    if (!line.startsWith(QLatin1Char('"')))
        return line.section(QLatin1Char(','), 0, 0).trimmed();
    QString field;
    for (qsizetype i = 1; i < line.size(); ++i) {
        if (line.at(i) != QLatin1Char('"')) {
            field += line.at(i);
        } else if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
            field += QLatin1Char('"');
            ++i;
        } else {
            break;
        }
    }
    return field;
}

} // namespace

bool StageTypedListFile(GbkFileLines &lines, int *staged, bool typed)
{
    *staged = 0;
    QString line;
    if (!lines.next(&line) || line != ListHeader)
        return false;
    QSqlDatabase db = QSqlDatabase::database(TDataModule1::connectionName(), false);
    sqlite3 *handle = db.isOpen() ? RawSqliteHandle(db) : nullptr;
    // The raw handle is used only when the connection is already open, because database() is asked
    // not to open it.
    if (!handle || !db.transaction())
        return false;
    // The old contents of tempMobile are deleted inside the transaction, so a rollback below
    // restores them.
    bool ok = sqlite3_exec(handle, "delete from tempMobile", nullptr, nullptr, nullptr) == SQLITE_OK;
    {
        // The inner block ends the statement's lifetime before the commit or rollback below.
        RawStatement insert(handle, "insert into tempMobile (phone,contactName,contactId) values (?,NULL,NULL)");
        ok = ok && insert.ok();
        while (ok && lines.next(&line)) {
            const QString phone = firstField(line);
            if (phone.isEmpty())
                continue;
            // The UTF-8 bytes are kept in a local variable that outlives the bind and the run.
            const QByteArray bytes = phone.toUtf8();
            insert.bindText(1, bytes);
            ok = insert.run();
        }
        // Part of the list is no list.
        ok = ok && !lines.failed();
    }
    if (ok) {
        // Grouped by number: a line that repeats one stages it once.
        *staged = StageQueryRows(QStringLiteral(
            "select tempMobile.phone, max(TableContacts.ContactName), max(TableContacts.ContactID) "
            "from tempMobile left join TableContacts on TableContacts.ContactMobil1=tempMobile.phone "
            "group by tempMobile.phone order by tempMobile.phone"),
            {}, {}, typed);
        // A negative count from StageQueryRows counts as a failure.
        ok = *staged >= 0;
    }
    if (ok && db.commit())
        return true;
    db.rollback();
    *staged = 0;
    return false;
}

// ---- the import ---------------------------------------------------------------------------

QString CleanTypedLine(const QString &line)
{
    // All quotes are removed, not only the outer ones, before the shared cleanup runs.
    QString cleaned = line;
    cleaned.remove(QLatin1Char('"'));
    return CleanStagedNumber(cleaned);
}

namespace {

// A character mail takes unquoted in a local part: letters, digits, the
// printable signs of the standard's atom, and letters beyond ASCII.
bool isLocalPartChar(QChar c)
{
    // Beyond ASCII, any letter or digit is accepted.
    if (c.unicode() > 127)
        return c.isLetterOrNumber();
    static const QString signs = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return c.isLetterOrNumber() || signs.contains(c);
}

// One label of a domain name: letters, digits and inner hyphens, at most 63.
bool isDomainLabel(const QString &label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
        label.endsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : label) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

} // namespace

bool TypedAddressIsValid(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // The address is split at its last '@', so an '@' in the local part fails the character check.
    // at <= 0 also rejects a missing '@' or an empty local part.
    if (at <= 0 || address.size() > 254)
        return false;
    const QString local = address.left(at);
    if (local.size() > 64)
        return false;
    for (const QString &atom : local.split(QLatin1Char('.'))) {
        if (!allOf(atom, isLocalPartChar))
            return false;
    }
    const QStringList labels = address.mid(at + 1).split(QLatin1Char('.'));
    return labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), isDomainLabel);
}

bool TypedLineIsValid(const QString &cleaned, TypedInKind kind)
{
    switch (kind) {
    case TypedInKind::Email:
        return TypedAddressIsValid(cleaned);
    case TypedInKind::Fax:
        // A fax number needs at least one digit, so "-" or "--" on its own is rejected.
        return allOf(cleaned, isFaxChar) && cleaned.contains(QRegularExpression(QStringLiteral("[0-9]")));
    default:
        // Every other kind accepts ASCII digits only.
        return allOf(cleaned, isAsciiDigit);
    }
}

TypedInResult ImportTypedLines(const QString &text, TypedInKind kind)
{
    TypedInResult result;
    // Numbers starting with "00" are dropped only for fax and MMS. The other kinds keep them.
    const bool dropsDoubleZero = kind == TypedInKind::Fax || kind == TypedInKind::Mms;
    QSet<QString> seen;
    // Any of the three line-ending styles splits the text, so text pasted from any platform yields
    // one entry per line.
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString cleaned = CleanTypedLine(raw);
        if (cleaned.isEmpty())
            continue;
        // lines counts every non-empty cleaned line, including junk, dropped lines and duplicates.
        ++result.lines;
        // The checks run in order: invalid lines go to junk with their raw trimmed text so the
        // user sees what they typed; then "00" numbers are dropped; then repeats are skipped
        // without any record.
        if (!TypedLineIsValid(cleaned, kind))
            result.junk << raw.trimmed();
        else if (dropsDoubleZero && cleaned.startsWith(QStringLiteral("00")))
            result.dropped << cleaned;
        else if (!seen.contains(cleaned)) {
            seen.insert(cleaned);
            result.numbers << cleaned;
        }
    }
    // With nothing valid, no file is written and tempMobile is untouched. The result is still ok,
    // and the caller judges it by its junk list.
    if (result.numbers.isEmpty()) {
        result.ok = true;
        return result;
    }
    // If the list file cannot be written, the result returns without any staging.
    if (!writeListFile(result.numbers))
        return result;
    GbkFileLines list(AppFile(ListFileName));
    // The typed flag passed to StageQueryRows is set only for the SMS and task kinds.
    result.ok = StageTypedListFile(list, &result.staged, kind == TypedInKind::Sms || kind == TypedInKind::Task);
    return result;
}

// ---- the dialogs --------------------------------------------------------------------------

TTypedNumbersDialog::TTypedNumbersDialog(QWidget *parent, TypedInKind kind) : QDialog(parent), m_kind(kind)
{
    setWindowTitle(NumberCaption);
    resize(312, 280);
    new TypedWork(this, [this] { return QStringList{Memo1->toPlainText()}; });

    Label1 = new QLabel(MobileLabel, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The dialog itself watches the memo's keys; see eventFilter.
    Memo1->installEventFilter(this);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

QString TTypedNumbersDialog::EmptyInputMessage() const
{
    switch (m_kind) {
    case TypedInKind::Email: return QStringLiteral("邮件地址不能为空！");
    case TypedInKind::Fax: return QStringLiteral("传真号码不能为空！");
    default: return MobileEmpty;
    }
}

bool TTypedNumbersDialog::AcceptsTypedChar(QChar c) const
{
    switch (m_kind) {
    case TypedInKind::Email: return true;
    case TypedInKind::Fax: return isFaxChar(c);
    default: return isAsciiDigit(c);
    }
}

void TTypedNumbersDialog::showEvent(QShowEvent *event)
{
    // Each showing starts from an empty memo with Added cleared.
    Memo1->clear();
    Added = false;
    QDialog::showEvent(event);
}

bool TTypedNumbersDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Typed characters outside the sender's form are dropped; keys without
    // text (arrows, Delete), Enter, Backspace, Esc (the window's), copy and
    // paste pass. Pasted text is not filtered: the import sorts it out.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste))
            return false;
        const QString text = key->text();
        if (text.isEmpty() || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Escape)
            return false;
        for (const QChar c : text) {
            // Returning true swallows the whole key event, so text with one rejected character is
            // dropped entirely. The mail kind accepts every character.
            if (!AcceptsTypedChar(c))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TTypedNumbersDialog::Button1Click()
{
    const QString text = Memo1->toPlainText();
    // Text made only of whitespace counts as empty.
    if (text.trimmed().isEmpty()) {
        Memo1->setFocus();
        MsgBox::Show(EmptyInputMessage(), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }

    // A QPointer is used because processEvents below can delete the target list. If it is gone, it
    // is skipped.
    QPointer<QWidget> target = TargetList;
    if (target)
        target->setUpdatesEnabled(false);
    TSendSMSProcessForm *progress = EnsureSendProgressForm();
    setEnabled(false);
    progress->setWindowTitle(QStringLiteral("进度"));
    // The range follows the memo's line count; for example, 10 lines give 0..9. The value stays at
    // 0 here.
    progress->ProgressBar1->setRange(0, qMax(0, int(Memo1->document()->blockCount()) - 1));
    progress->ProgressBar1->setValue(0);
    progress->Label1->setText(QStringLiteral("请稍候..."));
    progress->show();
    progress->repaint();
    // This lets the progress window paint before the import blocks the event loop.
    QCoreApplication::processEvents();

    LastResult = ImportTypedLines(text, m_kind);

    // The target hears of a change only when numbers were actually staged.
    if (LastResult.ok && !LastResult.numbers.isEmpty() && TargetChanged)
        TargetChanged();
    FreeSendProgressForm();
    setEnabled(true);
    if (target)
        target->setUpdatesEnabled(true);

    if (LastResult.ok && !LastResult.numbers.isEmpty())
        Added = true;
    // On a failed import the memo keeps all of its text. On a successful one with junk, the valid
    // lines are already staged and the memo is replaced by the junk lines alone. Dropped "00"
    // numbers are neither shown nor kept.
    if (!LastResult.ok || !LastResult.junk.isEmpty()) {
        // What could not be imported stays in the memo to be corrected.
        if (LastResult.ok)
            Memo1->setPlainText(LastResult.junk.join(QLatin1Char('\n')));
        MsgBox::Show(QStringLiteral("导入失败,请检查数据格式!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information,
                     this);
        return false;
    }
    Memo1->clear();
    accept();
    return true;
}

TAddMobileNoForm::TAddMobileNoForm(QWidget *parent, int mode)
    : TTypedNumbersDialog(parent, mode == 1 ? TypedInKind::Task : TypedInKind::Sms), Mode(mode)
{
    setObjectName(QStringLiteral("AddMobileNoForm"));
}

TAddFaxNoForm::TAddFaxNoForm(QWidget *parent, TypedInKind kind) : TTypedNumbersDialog(parent, kind)
{
    setObjectName(QStringLiteral("AddFaxNoForm"));
    Label2 = new QLabel(QStringLiteral("格式：区号号码-分机号，例如：01012345678-801"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    // The hint goes at index 1, between Label1 and the memo. This relies on the base constructor's
    // QVBoxLayout putting Label1 first.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, Label2);

    // The compose window's and the task wizard's kinds do not belong here.
    if (kind == TypedInKind::Sms || kind == TypedInKind::Task)
        setKind(TypedInKind::Mms);
    // Mail gets its own caption and label and hides the hint. Fax keeps the hint and relabels the
    // prompt. Other kinds keep the mobile texts and hide the hint.
    switch (Kind()) {
    case TypedInKind::Email:
        setWindowTitle(QStringLiteral("添加新邮件地址"));
        Label1->setText(QStringLiteral("输入新地址 （注：每行输入一个邮件地址）"));
        Label2->hide();
        break;
    case TypedInKind::Fax:
        Label1->setText(QStringLiteral("输入新号码 （注：每行输入一个传真号码）"));
        break;
    default:
        Label2->hide();
        break;
    }
}

// ---- opening the dialogs ------------------------------------------------------------------

namespace {

// Added is true only after a successful import that staged at least one entry.
bool runDialog(TTypedNumbersDialog &dialog, QWidget *targetList, std::function<void()> targetChanged)
{
    dialog.TargetList = targetList;
    dialog.TargetChanged = std::move(targetChanged);
    ExecModal(dialog);
    return dialog.Added;
}

} // namespace

bool RunAddMobileNo(QWidget *parent, int mode, QWidget *targetList, std::function<void()> targetChanged)
{
    TAddMobileNoForm dialog(parent, mode);
    return runDialog(dialog, targetList, std::move(targetChanged));
}

bool RunAddFaxNo(QWidget *parent, TypedInKind kind, QWidget *targetList, std::function<void()> targetChanged)
{
    TAddFaxNoForm dialog(parent, kind);
    return runDialog(dialog, targetList, std::move(targetChanged));
}
