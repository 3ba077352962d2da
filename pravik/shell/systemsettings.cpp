/*
 * Implements the system settings dialog and its number field. The dialog loads the SysSet
 * parameters from tParamSet into its controls and checks them on OK. It stores the local keys in
 * one transaction, re-arms the main window's auto-receive timer, and then sends a gateway request
 * for each service that needs one before storing that service's keys. The Initial* flags and the
 * m_initial* texts hold the last stored state, so a repeated OK only re-sends what is still out of
 * step. TUpDownEdit accepts up to four typed ASCII digits and keeps its arrow steps within its
 * range.
 */
#include "shell/systemsettings.h"

#include "gateway/accountoperations.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "messagebox.h"
#include "data/settings.h"
#include "data/textroutines.h"
#include "widgets/widgettext.h"
#include "pravik/contacts/contactsettings.h"
#include "widgets/modalwindows.h"
#include "shell/mainwindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Every key this file reads or writes carries this memo, both in GetParam lookups and in the memo
// column of inserted rows.
const QString Memo = QStringLiteral("SysSet");
// Limit on the forwarding numbers text. Longer text is cut back each time the text changes.
constexpr int MaxNumbersLength = 128;
// Upper bound for the auto-receive interval in minutes, used both for Edit1's range and for the
// timer.
constexpr int MaxIntervalMinutes = 1000;

QString Flag(const QCheckBox *box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }

// Replaces the keys in one transaction: all are stored or none.
bool StoreKeys(const QList<QPair<QString, QString>> &keys)
{
    // An empty list touches no database and counts as success.
    if (keys.isEmpty())
        return true;
    // Without a data module the default QSqlDatabase is not open, so ok is false, nothing is
    // written, and the failure message is shown.
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    bool ok = db.isOpen() && db.transaction();
    // ok chains every step: once one step fails, the loop ends and no later statement runs.
    for (int i = 0; ok && i < keys.size(); ++i) {
        // Each key is deleted and then inserted, so an existing key is replaced and a missing one
        // is created. If a name appears twice in keys, the last value wins.
        QSqlQuery del(db);
        // The loop condition guarantees ok is true here, so a plain assignment loses nothing.
        ok = del.prepare(QStringLiteral("delete from tParamSet where name=?"));
        del.addBindValue(keys.at(i).first);
        ok = ok && del.exec();
        QSqlQuery ins(db);
        ok = ok && ins.prepare(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,?)"));
        ins.addBindValue(keys.at(i).first);
        ins.addBindValue(keys.at(i).second);
        ins.addBindValue(Memo);
        ok = ok && ins.exec();
    }
    // The commit runs only when every statement succeeded, and a failed commit also counts as
    // failure. Rollback is skipped when the connection was never open.
    if (ok)
        ok = db.commit();
    else if (db.isOpen())
        db.rollback();
    // The message is shown here, so callers only need to return on false.
    if (!ok)
        MsgBox::Show(QStringLiteral("操作失败"));
    return ok;
}

// Splits the text into trimmed lines and drops only trailing empty lines. For example, "a\n\nb\n"
// gives ["a", "", "b"], so an empty line in the middle stays in place.
QStringList NumberLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Trimming also removes the '\r' that CRLF text leaves at the end of each line.
    for (QString &line : lines)
        line = line.trimmed();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void ArmAutoReceiveTimer(QTimer *timer)
{
    if (!timer)
        return;
    // Stopping first means a disabled switch or a bad interval leaves the timer off, rather than
    // running on its old interval.
    timer->stop();
    bool ok = false;
    // Examples: "5" starts the timer at 5 × 60000 = 300000 ms, "2000" is capped to 1000 minutes
    // (60000000 ms), and "0" or "abc" leaves the timer stopped.
    const int minutes = GetParam(QStringLiteral("AutoReceiveMIn"), Memo).trimmed().toInt(&ok);
    if (GetParam(QStringLiteral("AutoReceive"), Memo) == QLatin1String("1") && ok && minutes >= 1)
        timer->start(qMin(minutes, MaxIntervalMinutes) * 60000);
}

// The range starts at 0, not at stepMinimum, so smaller values can be typed and then refused by
// the dialog's own check. The field starts at stepMinimum.
TUpDownEdit::TUpDownEdit(int stepMinimum, int maximum, QWidget *parent)
    : QSpinBox(parent), m_stepMinimum(stepMinimum)
{
    setRange(0, maximum);
    setValue(stepMinimum);
}

void TUpDownEdit::setText(const QString &text)
{
    // Text that is not a number gives 0, and setValue clamps to [0, maximum], so "-5" shows 0.
    setValue(text.trimmed().toInt());
}

QValidator::State TUpDownEdit::validate(QString &input, int &) const
{
    // Empty input is Intermediate so the user can clear the field; fixup turns it into "0" when
    // editing ends.
    if (input.isEmpty())
        return QValidator::Intermediate;
    // Only ASCII digits pass, so signs, spaces and separators are refused while typing.
    for (const QChar c : std::as_const(input))
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QValidator::Invalid;
    // At most four digits. Values above the maximum can still be typed, e.g. "9999" in Edit1 or
    // "45" in EditDay.
    if (input.size() > 4)
        return QValidator::Invalid;
    // Above the maximum: taken back to it when the field is left.
    return input.toInt() > maximum() ? QValidator::Intermediate : QValidator::Acceptable;
}

void TUpDownEdit::fixup(QString &input) const
{
    // A field left empty reads 0 (the window's check then refuses it where
    // 0 is no value), never the number it held before.
    if (input.trimmed().isEmpty()) {
        input = QStringLiteral("0");
        return;
    }
    bool ok = false;
    // Example with maximum 30: "45" becomes "30". Text that does not parse is left as it is.
    if (input.toInt(&ok) > maximum() && ok)
        input = QString::number(maximum());
}

void TUpDownEdit::stepBy(int steps)
{
    // A downward step that would fall below m_stepMinimum is ignored entirely. For example, Edit1
    // at 5 stepped by -10 stays at 5. An upward step from a typed 0 gives qBound(2, 1, 1000) = 2.
    const int to = value() + steps;
    if (steps < 0 && to < m_stepMinimum)
        return;
    setValue(qBound(m_stepMinimum, to, maximum()));
    // The new text is selected, so the next digits typed replace it.
    selectAll();
}

QAbstractSpinBox::StepEnabled TUpDownEdit::stepEnabled() const
{
    // Mirrors stepBy: down is offered only above m_stepMinimum, and up only below the maximum.
    StepEnabled enabled;
    if (value() > m_stepMinimum)
        enabled |= StepDownEnabled;
    if (value() < maximum())
        enabled |= StepUpEnabled;
    return enabled;
}

TFormSysSet::TFormSysSet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormSysSet"));
    setWindowTitle(QStringLiteral("系统设置"));
    auto named = [](QWidget *w, const char *name) { w->setObjectName(QLatin1String(name)); };
    auto check = [this, named](const QString &text, const char *name) {
        auto *box = new QCheckBox(text, this);
        named(box, name);
        return box;
    };
    auto *grid = new QGridLayout;
    int row = 0;

    CheckAutoReceive = check(QStringLiteral("自动接收   每隔"), "CheckAutoReceive");
    // Edit1's arrows step between 2 and 1000 minutes, yet setText shows 1 until FormCreate loads a
    // stored value. Values down to 0 can be typed.
    Edit1 = new TUpDownEdit(2, MaxIntervalMinutes, this);
    named(Edit1, "Edit1");
    Edit1->setText(QStringLiteral("1"));
    grid->addWidget(CheckAutoReceive, row, 0);
    grid->addWidget(Edit1, row, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("分钟自动接收一次"), this), row++, 3);

    CheckPlayMedia = check(QStringLiteral("播放音乐"), "CheckPlayMedia");
    EditFileName = new QLineEdit(this);
    named(EditFileName, "EditFileName");
    EditFileName->setMaxLength(100);
    Button3 = new QPushButton(QStringLiteral("..."), this);
    named(Button3, "Button3");
    grid->addWidget(CheckPlayMedia, row, 0);
    grid->addWidget(EditFileName, row, 1, 1, 2);
    grid->addWidget(Button3, row++, 3);

    CheckNoAutoBakup = check(QStringLiteral("退出时不提示自动备份"), "CheckNoAutoBakup");
    grid->addWidget(CheckNoAutoBakup, row++, 0, 1, 4);

    CheckBirthday = check(QStringLiteral("生日提醒"), "CheckBirthday");
    // The birthday reminder days step between 1 and 30.
    EditDay = new TUpDownEdit(1, 30, this);
    named(EditDay, "EditDay");
    EditDay->setText(QStringLiteral("1"));
    grid->addWidget(CheckBirthday, row, 0);
    grid->addWidget(EditDay, row, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("天"), this), row++, 3);

    CheckAutoReply = check(QStringLiteral("自动回复短信"), "CheckAutoReply");
    edit2 = new QLineEdit(this);
    named(edit2, "edit2");
    // Placeholder counter text. FormCreate calls ShowCharCounter, which replaces it with the
    // counts for the stored reply.
    LabelReplyCounter = new QLabel(QStringLiteral("(最多70个字 已输入0个字符，剩余70个字符)"), this);
    named(LabelReplyCounter, "LabelReplyCounter");
    grid->addWidget(CheckAutoReply, row, 0);
    grid->addWidget(edit2, row++, 1, 1, 3);
    grid->addWidget(LabelReplyCounter, row++, 1, 1, 3);

    CheckApplyTransmit = check(QStringLiteral("申请转发     手机号码"), "CheckApplyTransmit");
    Edit3 = new QPlainTextEdit(this);
    named(Edit3, "Edit3");
    Edit3->setToolTip(QStringLiteral("(每行只能输入一个手机号码)"));
    grid->addWidget(CheckApplyTransmit, row, 0);
    grid->addWidget(Edit3, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("(每行只能输入一个手机号码)"), this), row++, 1, 1, 3);

    auto *splash = new QGroupBox(QStringLiteral("闪屏设置"), this);
    auto *splashLayout = new QHBoxLayout(splash);
    splashLayout->addWidget(new QLabel(QStringLiteral("闪屏文本"), splash));
    EditSplashText = new QLineEdit(splash);
    named(EditSplashText, "EditSplashText");
    EditSplashText->setMaxLength(100);
    splashLayout->addWidget(EditSplashText);
    grid->addWidget(splash, row++, 0, 1, 4);

    CheckLongSMS = check(QStringLiteral("长短信"), "CheckLongSMS");
    CheckLongSMS->setToolTip(QStringLiteral("勾选“长短信”后，在发送短信界面的签名短信中输入内容，系统会增加“(1/2),(2/2),…”等条数提示。 "));
    grid->addWidget(CheckLongSMS, row++, 0, 1, 4);

    CheckAutoSETMO = check(QStringLiteral("设置下发内容"), "CheckAutoSETMO");
    Memo1 = new QPlainTextEdit(this);
    named(Memo1, "Memo1");
    // Height for two text lines plus a margin.
    Memo1->setFixedHeight(Memo1->fontMetrics().height() * 2 + 12);
    LabelMOCounter = new QLabel(QStringLiteral("(最多70个字 已输入0个字符，剩余70个字符)"), this);
    named(LabelMOCounter, "LabelMOCounter");
    grid->addWidget(CheckAutoSETMO, row, 0);
    grid->addWidget(Memo1, row++, 1, 1, 3);
    grid->addWidget(LabelMOCounter, row++, 1, 1, 3);

    auto *buttons = new QHBoxLayout;
    Button4 = new QPushButton(QStringLiteral("其他设置..."), this);
    named(Button4, "Button4");
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    named(Button1, "Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    named(Button2, "Button2");
    buttons->addWidget(Button4);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // textEdited fires only on user edits, so FormCreate calls ShowCharCounter itself after
    // setText. Memo1's textChanged also fires on setPlainText, so its counter updates when the
    // stored content loads.
    connect(edit2, &QLineEdit::textEdited, this, [this] { ShowCharCounter(edit2, LabelReplyCounter); });
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { ShowCharCounter(Memo1, LabelMOCounter); });
    // Cuts the numbers text back to 128 characters. setPlainText emits textChanged again, but the
    // second pass finds the text within the limit and stops.
    connect(Edit3, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = Edit3->toPlainText();
        if (text.size() > MaxNumbersLength)
            Edit3->setPlainText(text.left(MaxNumbersLength));
    });
    // The filter below drops Enter in edit2 and Memo1, and drops non-digit typing in Edit3.
    edit2->installEventFilter(this);
    Memo1->installEventFilter(this);
    Edit3->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, &TFormSysSet::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFormSysSet::Button4Click);

    // Stored values are loaded last, after every control and connection exists.
    FormCreate();
}

bool TFormSysSet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter is dropped for edit2 and Memo1, so neither of them receives it.
        if ((watched == edit2 || watched == Memo1) && enter)
            return true;
        if (watched == Edit3) {
            const QString text = key->text();
            // Only ASCII digits count, so full-width digits are refused even though isDigit
            // accepts them.
            const bool digit = text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 128;
            // Enter stays allowed so each number can go on its own line. Copy and Paste are also
            // allowed; pasted text is not filtered here and is checked only on OK.
            const bool allowed = digit || enter || key->key() == Qt::Key_Backspace ||
                                 key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) ||
                                 text.isEmpty(); // arrows, delete and the other editing keys
            if (!allowed)
                return true;
        }
    }
    // Every other event goes to the default handling.
    return QDialog::eventFilter(watched, event);
}

void TFormSysSet::FormCreate()
{
    auto value = [](const char *key) { return GetParam(QLatin1String(key), Memo); };
    CheckAutoReceive->setChecked(value("AutoReceive") == QLatin1String("1"));
    // When no interval is stored, the default 1 stays shown; EditDay is handled the same way
    // below.
    if (!value("AutoReceiveMIn").isEmpty())
        Edit1->setText(value("AutoReceiveMIn"));
    CheckPlayMedia->setChecked(value("bPlayMedia") == QLatin1String("1"));
    EditFileName->setText(value("sPlayMediaFile"));
    CheckNoAutoBakup->setChecked(value("bNoAutoBakup") == QLatin1String("1"));
    CheckBirthday->setChecked(value("bBirthday") == QLatin1String("1"));
    if (!value("sBirthday").isEmpty())
        EditDay->setText(value("sBirthday"));
    CheckAutoReply->setChecked(value("AutoReply") == QLatin1String("1"));
    edit2->setText(value("AutoReplyContent"));
    ShowCharCounter(edit2, LabelReplyCounter);
    CheckApplyTransmit->setChecked(value("ApplyTransmit") == QLatin1String("1"));
    Edit3->setPlainText(value("ApplyTransmitMobile"));
    EditSplashText->setText(value("SplashText"));
    CheckLongSMS->setChecked(value("LongSMS") == QLatin1String("1"));
    CheckAutoSETMO->setChecked(value("AutoSETMO") == QLatin1String("1"));
    Memo1->setPlainText(value("AutoSETMOContent"));
    // Snapshot of the switches and texts as loaded. Button1Click compares against these to decide
    // which services need a gateway request.
    InitialTransmit = CheckApplyTransmit->isChecked();
    InitialReply = CheckAutoReply->isChecked();
    InitialSETMO = CheckAutoSETMO->isChecked();
    m_initialNumbers = Edit3->toPlainText();
    m_initialReplyText = edit2->text();
    m_initialMOText = Memo1->toPlainText();
}

bool TFormSysSet::Button1Click()
{
    // Checks, in order; each leaves the window open.
    const QStringList lines = NumberLines(Edit3->toPlainText());
    // Lines are counted from 1 in the message, so a bad second line is reported as 第2个 followed by
    // that line's text.
    for (int i = 0; i < lines.size(); ++i) {
        if (!IsPhoneNumber(lines.at(i))) {
            Edit3->setFocus();
            MsgBox::Show(QStringLiteral("手机号不正确！第") + QString::number(i + 1) + QStringLiteral("个") + lines.at(i));
            return false;
        }
    }
    // The reply limit of 70 is counted by SmsCharCount, not by the string length.
    if (SmsCharCount(edit2->text()) > 70) {
        edit2->setFocus();
        MsgBox::Show(QStringLiteral("回复内容的长度不能大于70个字!"));
        return false;
    }
    if (CheckAutoReceive->isChecked()) {
        // An empty interval is written as 0, so it fails the next check with the same message.
        if (Edit1->text().trimmed().isEmpty())
            Edit1->setText(QStringLiteral("0"));
        // The interval is checked only while auto-receive is on; with the switch off, whatever the
        // field holds is stored.
        if (Edit1->text().trimmed().toInt() < 1) {
            Edit1->setFocus();
            MsgBox::Show(QStringLiteral("自动接收时间不能小于1分钟!"));
            return false;
        }
    }
    const QString sound = EditFileName->text().trimmed();
    // An empty sound path is allowed; a non-empty one must name an existing file.
    if (!sound.isEmpty() && !QFileInfo(sound).isFile()) {
        EditFileName->setFocus();
        MsgBox::Show(QStringLiteral("文件不存在!"));
        return false;
    }

    // What the gateway must be asked: a switch that changed, or a switch that
    // stays on with a new text.
    const QString numbers = lines.join(QLatin1Char('\n'));
    const bool transmit = CheckApplyTransmit->isChecked();
    const bool reply = CheckAutoReply->isChecked();
    const bool setmo = CheckAutoSETMO->isChecked();
    // Both sides of the numbers comparison pass through NumberLines, so whitespace or trailing
    // blank lines alone trigger no request. The stored value is still Edit3's raw text.
    const bool sendTransmit = transmit != InitialTransmit || (transmit && numbers != NumberLines(m_initialNumbers).join(QLatin1Char('\n')));
    const bool sendReply = reply != InitialReply || (reply && edit2->text() != m_initialReplyText);
    // Upstream content is sent only while it is switched on and not in HTTP mode, after a switch
    // or text change; switching it off never sends a request.
    const bool sendSETMO = setmo && !HttpMode && (setmo != InitialSETMO || Memo1->toPlainText() != m_initialMOText);

    using Keys = QList<QPair<QString, QString>>;
    const Keys transmitKeys{{QStringLiteral("ApplyTransmit"), Flag(CheckApplyTransmit)},
                            {QStringLiteral("ApplyTransmitMobile"), Edit3->toPlainText()}};
    const Keys replyKeys{{QStringLiteral("AutoReply"), Flag(CheckAutoReply)},
                         {QStringLiteral("AutoReplyContent"), edit2->text()}};
    const Keys setmoKeys{{QStringLiteral("AutoSETMO"), Flag(CheckAutoSETMO)},
                         {QStringLiteral("AutoSETMOContent"), Memo1->toPlainText()}};

    // The local settings (and the services that need no request) in one step.
    Keys local{{QStringLiteral("AutoReceive"), Flag(CheckAutoReceive)},
               {QStringLiteral("AutoReceiveMIn"), Edit1->text().trimmed()},
               {QStringLiteral("bPlayMedia"), Flag(CheckPlayMedia)},
               {QStringLiteral("sPlayMediaFile"), EditFileName->text()},
               {QStringLiteral("bNoAutoBakup"), Flag(CheckNoAutoBakup)},
               {QStringLiteral("bBirthday"), Flag(CheckBirthday)},
               {QStringLiteral("sBirthday"), EditDay->text().trimmed()},
               {QStringLiteral("SplashText"), EditSplashText->text()},
               {QStringLiteral("LongSMS"), Flag(CheckLongSMS)}};
    // A service that needs no request has its keys stored with the local settings, in the same
    // transaction.
    if (!sendTransmit)
        local += transmitKeys;
    if (!sendReply)
        local += replyKeys;
    if (!sendSETMO)
        local += setmoKeys;
    // If the local store fails, no request goes to the gateway and the window stays open;
    // StoreKeys has already shown the message.
    if (!StoreKeys(local))
        return false;
    // The main window's auto-receive timer follows the new settings.
    if (TForm1 *main = MainWindow())
        ArmAutoReceiveTimer(main->AutoReceiveTimer);

    QStringList notStored; // the gateway refused them or was not reached
    QStringList inDoubt;   // sent, but the answer is not known: they may have taken effect
    QStringList notKept;   // the gateway took them, but this machine could not store them
    // Sorts one failed service by its outcome: Unknown goes to inDoubt, Accepted (whose local
    // store then failed) goes to notKept, and any other outcome goes to notStored.
    const auto note = [&notStored, &inDoubt, &notKept](GatewayOutcome r, const QString &name) {
        (r == GatewayOutcome::Unknown ? inDoubt : r == GatewayOutcome::Accepted ? notKept : notStored) << name;
    };
    // Here the keys were already stored with the local settings; the message only says that the
    // gateway is unchanged.
    if (!sendSETMO && setmo != InitialSETMO) {
        // No request can take the content back, and HTTP mode has none at all.
        MsgBox::Show(setmo ? QStringLiteral("HTTP方式不能设置下发内容，该设置只保存在本机，网关未更改")
                           : QStringLiteral("取消设置下发内容只保存在本机，网关仍使用原下发内容"));
    }
    // The upstream state is taken as settled first; only a failed request below sets it back to
    // what the table holds.
    InitialSETMO = setmo;
    m_initialMOText = Memo1->toPlainText();
    if (sendSETMO) {
        const GatewayOutcome r = SetUpstreamContent(Memo1->toPlainText());
        if (r == GatewayOutcome::Accepted && StoreKeys(setmoKeys)) {
            InitialSETMO = true;
        } else {
            // After a failure, the baselines are re-read from the table, so a later OK compares
            // against the last stored state and sends the request again.
            InitialSETMO = GetParam(QStringLiteral("AutoSETMO"), Memo) == QLatin1String("1");
            m_initialMOText = GetParam(QStringLiteral("AutoSETMOContent"), Memo);
            note(r, QStringLiteral("设置下发内容"));
        }
    }
    if (sendTransmit) {
        // The request gets the trimmed lines, while the key stores Edit3's raw text.
        const GatewayOutcome r = SetForwarding(transmit, lines);
        if (r == GatewayOutcome::Accepted && StoreKeys(transmitKeys)) {
            InitialTransmit = transmit;
            m_initialNumbers = Edit3->toPlainText();
        } else {
            // The baselines stay unchanged, so the next OK sends this request again.
            note(r, QStringLiteral("申请转发"));
        }
    } else {
        // No request was needed and the keys went in with the local store, so the baseline moves
        // to the current state.
        InitialTransmit = transmit;
        m_initialNumbers = Edit3->toPlainText();
    }
    if (sendReply) {
        const GatewayOutcome r = SetReplyService(reply, edit2->text());
        if (r == GatewayOutcome::Accepted && StoreKeys(replyKeys)) {
            InitialReply = reply;
            m_initialReplyText = edit2->text();
        } else {
            note(r, QStringLiteral("自动回复短信"));
        }
    } else {
        InitialReply = reply;
        m_initialReplyText = edit2->text();
    }
    // Any failed service keeps the window open. Each group of names goes on its own line, and the
    // message ends by asking the user to press OK again.
    if (!notStored.isEmpty() || !inDoubt.isEmpty() || !notKept.isEmpty()) {
        // This local list hides the numbers list of the same name; it only builds the message.
        QStringList lines;
        if (!notStored.isEmpty())
            lines << QStringLiteral("网关没有接受以下设置，它们未保存：") + notStored.join(QStringLiteral("、")) +
                         QStringLiteral("。");
        if (!inDoubt.isEmpty())
            lines << QStringLiteral("以下设置已发给网关，但没有收到完整的应答，可能已经生效：") +
                         inDoubt.join(QStringLiteral("、")) + QStringLiteral("。本机没有保存它们。");
        if (!notKept.isEmpty())
            lines << QStringLiteral("网关已接受以下设置，但本机保存失败：") + notKept.join(QStringLiteral("、")) +
                         QStringLiteral("。");
        MsgBox::Show(lines.join(QLatin1Char('\n')) + QStringLiteral("请稍后再按“确定”重试。"));
        return false;
    }
    accept();
    return true;
}

void TFormSysSet::Button3Click()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Offers the listed media extensions, plus a filter for all files.
    dialog.setNameFilter(QStringLiteral("*.mp3,*.wav,*.avi,*.mdi,*.wma (*.mp3 *.wav *.avi *.mdi *.wma);;*.* (*)"));
    // A cancelled dialog leaves the stored path unchanged.
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    EditFileName->setText(dialog.selectedFiles().first());
    // The cursor goes after the last character, so the end of a long path is in view.
    EditFileName->setCursorPosition(EditFileName->text().size());
}

void TFormSysSet::Button4Click()
{
    // Opens the other settings dialog modally; its result is not used here.
    TFormTel dialog(this);
    ExecModal(dialog);
}
