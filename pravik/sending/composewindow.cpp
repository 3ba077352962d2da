/*
 * Runs the compose window for SMS: recipients are staged in tempMobileAll, the text goes into a
 * signed or an unsigned box, and it is then sent now, sent on a schedule, or saved as a draft.
 * Free functions do the text arithmetic. They place a "[signature]" block after each part (and
 * "(i/n)" marks for long SMS), cut the text at the box's limit, and count parts for mobile and
 * fixed-line numbers. Text-change handlers rebuild the signed box through that arithmetic, keep
 * the caret in place, and store the part counts that the counter label and the send use. Updating
 * is raised around every change made by code, so the handlers do not run again inside themselves.
 * setVisible lays out the window's mode once, and the first showEvent rereads the list and removes
 * numbers that are not valid.
 */
#include "sending/composewindow.h"
#include "widgets/typedwork.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "inifile.h"
#include "widgets/flowlayout.h"
#include "windowplacement.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "data/pagedquery.h"
#include "sending/phraselibrary.h"
#include "widgets/progresswindows.h"
#include "sending/recipientchooser.h"
#include "sending/recipientgrid.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "sending/staging.h"
#include "data/textroutines.h"
#include "sending/timedsend.h"
#include "sending/typednumbers.h"
#include "sending/festivalwindows.h"
#include "widgets/modalwindows.h"
#include "records/draftspanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidgetItem>
#include <QScreen>
#include <QVBoxLayout>


// Set by the constructor and cleared by the destructor only while it still points at that window;
// the QPointer also becomes null when the window is deleted.
QPointer<TSendSMSForm> SendSMSForm;

namespace {

using MsgBox::Tip;

int ceilDiv(int a, int b)
{
    // Rounds up: 141 over 140 gives 2. A divisor of 0 or less gives 0.
    return b > 0 ? (a + b - 1) / b : 0;
}

QString brandValue(const QString &key)
{
    // The trimmed value of the key in section "Tilte" of OEM.ini next to the application files.
    return IniFile(AppFile(QStringLiteral("OEM.ini"))).ReadString(QStringLiteral("Tilte"), key).trimmed();
}

// A GBK text cut to at most maxBytes bytes, never inside a double-byte character.
QString cutToBytes(const QString &text, int maxBytes)
{
    // Characters are taken while their GBK bytes still fit. For example, with maxBytes 5, "ab中文"
    // gives "ab中" (1+1+2 bytes), because 文 would make 6.
    QString result;
    int bytes = 0;
    for (const QChar c : text) {
        const int n = int(ToGbk(QString(c)).size());
        if (bytes + n > maxBytes)
            break;
        bytes += n;
        result += c;
    }
    return result;
}

} // namespace

// ---- Text arithmetic ----------------------------------------------------------------

bool IsSingleByteOnly(const QString &text)
{
    // Any character above 0x7F makes the text double-byte; an empty text counts as single-byte.
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

QString RemoveComposePartMarks(const QString &text)
{
    return RemoveSmsPartMarks(text);
}

QString RemoveSignatureBlocks(const QString &text, const QString &signature)
{
    QString result = text;
    // Removes every "[signature]" block wherever it stands; with an empty signature that means
    // every "[]".
    return result.remove(QLatin1Char('[') + signature + QLatin1Char(']'));
}

ComposeLayout LayoutSignedText(const QString &content, const QString &signature, bool marks)
{
    ComposeLayout layout;
    const QString block = QLatin1Char('[') + signature + QLatin1Char(']');
    const int s = SmsCharCount(block);
    // Capacity is 140 when the content and block are all single-byte, otherwise SmsLength. Each
    // part loses the block's length, plus 5 with marks. For example, a 5-character block gives
    // parts of 135, or 130 with marks.
    layout.capacity = IsSingleByteOnly(content + block) ? 140 : SmsLength;
    layout.partSize = layout.capacity - s - (marks ? 5 : 0);
    // The caller sees partSize below 1 and an empty text.
    if (layout.partSize < 1)
        return layout; // the signature leaves no room: nothing is laid out
    QString text = content;
    // The box holds ComposeBoxLimit characters: a longer content is cut, as a
    // pasted text is cut at the box's limit.
    for (;;) {
        // Each pass splits, builds the text with marks and blocks, and stops once it fits the
        // limit or nothing is left. Otherwise it chops the overflow (at least one character) from
        // the content and tries again, since a shorter content can need fewer parts.
        QStringList parts;
        SplitByLength(text, parts, layout.partSize);
        QString out;
        for (int i = 0; i < parts.size(); ++i) {
            if (marks)
                out += QStringLiteral("(%1/%2)").arg(i + 1).arg(parts.size());
            out += parts.at(i) + block;
        }
        if (SmsCharCount(out) <= ComposeBoxLimit || text.isEmpty()) {
            layout.text = out;
            break;
        }
        text.chop(qMax<qsizetype>(1, SmsCharCount(out) - ComposeBoxLimit));
    }
    // content is the text after any cut. typed counts blocks and marks too. Mobile parts divide
    // typed by the capacity, while fixed-line parts divide only the content by PhsSmsLength less
    // the block.
    layout.content = text;
    layout.typed = SmsCharCount(layout.text);
    layout.parts = ceilDiv(layout.typed, layout.capacity);
    layout.fixedLineParts = ceilDiv(SmsCharCount(text), PhsSmsLength - s);
    return layout;
}

ComposeLayout LayoutUnsignedText(const QString &text)
{
    ComposeLayout layout;
    layout.text = layout.content = text;
    // The unsigned text is taken whole, with no cut and no marks.
    layout.capacity = IsSingleByteOnly(text) ? 140 : SmsLength;
    layout.partSize = layout.capacity;
    layout.typed = SmsCharCount(text);
    layout.parts = ceilDiv(layout.typed, layout.capacity);
    layout.fixedLineParts = ceilDiv(layout.typed, PhsSmsLength);
    return layout;
}

int ComposeMessageTotal(int recipients, int fixedLineRecipients, int parts, int fixedLineParts)
{
    // For example, 100 recipients of which 10 are fixed-line, 2 parts and 3 fixed-line parts give
    // 90*2 + 10*3 = 210.
    return (recipients - fixedLineRecipients) * parts + fixedLineRecipients * fixedLineParts;
}

QString ComposeCounterText(int typed, int parts, int fixedLineParts, int messageTotal, double coefficient)
{
    // The total shown is NeededUnits of the message total with the charge coefficient, not the raw
    // message total.
    return QStringLiteral("您已输入") + QString::number(typed) + QStringLiteral("个字符，该短信手机将分为") +
           QString::number(parts) + QStringLiteral("条") + QStringLiteral("，小灵通将分为") +
           QString::number(fixedLineParts) + QStringLiteral("条") + QStringLiteral("，总条数为") +
           QString::number(NeededUnits(messageTotal, coefficient)) + QStringLiteral("条");
}

bool IsValidSurveyMinutes(const QString &text)
{
    bool ok = false;
    // Accepts whole numbers from 5 to 10000 after trimming: " 5 " passes, while "4" and "5.5"
    // fail.
    const int minutes = text.trimmed().toInt(&ok);
    return ok && minutes >= 5 && minutes <= 10000;
}

bool IsStagedNumberValid(const QString &phone)
{
    // Accepts 1 to 19 ASCII digits that also fit a qlonglong, so "9999999999999999999" fails the
    // conversion.
    if (phone.isEmpty() || phone.size() > 19)
        return false;
    for (const QChar c : phone)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    phone.toLongLong(&ok);
    return ok;
}

QString JoinCut255(const QStringList &values)
{
    QString text;
    int bytes = 0;
    for (const QString &value : values) {
        const int entry = int(ToGbk(value).size());
        // Stops before an entry whose comma and bytes would reach 256, and ends with "...". For
        // example, with 11-byte numbers, 21 of them make 251 bytes; the 22nd would reach 263, so
        // the result is those 251 bytes plus "...".
        if (bytes + entry + 1 >= 256) {
            if (bytes > 252)
                text = cutToBytes(text, 252);
            return text + QStringLiteral("...");
        }
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
            ++bytes;
        }
        text += value;
        bytes += entry;
    }
    // The whole list fitted, and a text of 256 bytes or more is cut to 255 bytes.
    if (bytes >= 256)
        text = cutToBytes(text, 255);
    return text;
}

// ---- The window ---------------------------------------------------------------------

// A draft stored or sent: the drafts box on show reads again.
static void refreshShownDrafts()
{
    if (Form1)
        if (auto *drafts = Form1->ShownPanel<TsenddraftForm>())
            drafts->Refresh();
}

TSendSMSForm::TSendSMSForm(QWidget *parent, int sourceSmsId)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SendSMSForm"));
    setWindowTitle(QStringLiteral("发送短信"));
    SendSMSForm = this;
    // The window is registered both as the global compose window and as the send progress window's
    // compose window.
    TSendSMSProcessForm::ComposeWindow = this;
    // The text typed and not sent: Esc and the close box ask before they lose
    // it, in either box whichever is chosen (a text left in the other box
    // goes with the window too).
    new TypedWork(this, [this] {
        // Only what the user typed counts: the blocks (and marks for long SMS) that the window
        // adds itself are stripped before the texts are compared.
        QString signedText = RemoveSignatureBlocks(Memo1->toPlainText(), Edit1->text().trimmed());
        if (CheckBox2->isChecked())
            signedText = RemoveComposePartMarks(signedText);
        return QStringList{signedText, MemoNoSign->toPlainText()};
    });

    auto *main = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    main->addLayout(left, 1);
    main->addLayout(right, 2);

    // Recipient list.
    GroupBoxList = new QGroupBox(QStringLiteral("号码列表 共0条记录"), this);
    GroupBoxList->setObjectName(QStringLiteral("GroupBoxList"));
    auto *listLayout = new QVBoxLayout(GroupBoxList);
    DBGrid1 = new TRecipientGrid(GroupBoxList, QStringLiteral("DBGrid1"));
    // The Delete key in the list does the same as the delete button.
    DBGrid1->onDeleteKey = [this] { ButtonDeleteClick(); };
    ListModel = DBGrid1->rows();
    // A number and its contact side by side, whatever the list's length:
    // the number column as wide as a number, the contact column takes the
    // rest.
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        const QFontMetrics metrics = DBGrid1->fontMetrics();
        const int scroll = DBGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, DBGrid1);
        // The list's minimum width holds the number column and the width of the text "联系人联系人" for
        // the contact column, plus the scroll bar, the frame and 4 pixels.
        DBGrid1->setMinimumWidth(NumberColumnWidth() + metrics.horizontalAdvance(QStringLiteral("联系人联系人")) +
                                 scroll + 2 * DBGrid1->frameWidth() + 4);
    }
    listLayout->addWidget(DBGrid1);
    auto makeButton = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Not auto-default, so Enter in a text box does not press a button.
        b->setAutoDefault(false);
        return b;
    };
    ButtonAddNumber = makeButton(QStringLiteral("ButtonAddNumber"), QStringLiteral("添加新号码(&A)"));
    ButtonAddRecipient = makeButton(QStringLiteral("ButtonAddRecipient"), QStringLiteral("增加接收人(&D)"));
    ButtonDelete = makeButton(QStringLiteral("ButtonDelete"), QStringLiteral("删除(&D)"));
    listLayout->addWidget(ButtonAddNumber);
    listLayout->addWidget(ButtonAddRecipient);
    listLayout->addWidget(ButtonDelete);
    left->addWidget(GroupBoxList);

    // Each filter action runs FilterNumbers with its mode (1, 2 or 3) from the list's context menu
    // or its shortcut.
    auto addAction = [this](const QString &name, const QString &caption, const QKeySequence &key, int mode) {
        auto *a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(key);
        DBGrid1->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode] { FilterNumbers(mode); });
        return a;
    };
    ActionFilterAll = addAction(QStringLiteral("ActionFilterAll"), QStringLiteral("过滤非法手机、小灵通号码(&F)"),
                                QKeySequence(QStringLiteral("Ctrl+F")), 1);
    ActionFilterMobile = addAction(QStringLiteral("ActionFilterMobile"), QStringLiteral("过滤非法手机号码(&M)"),
                                   QKeySequence(QStringLiteral("Ctrl+M")), 2);
    ActionFilterFixed = addAction(QStringLiteral("ActionFilterFixed"), QStringLiteral("过滤非法小灵通号码(&L)"),
                                  QKeySequence(QStringLiteral("Ctrl+L")), 3);
    ActionSaveContact = new QAction(QStringLiteral("保存为联系人(&S)..."), this);
    ActionSaveContact->setObjectName(QStringLiteral("ActionSaveContact"));
    DBGrid1->addAction(ActionSaveContact);
    connect(ActionSaveContact, &QAction::triggered, this, &TSendSMSForm::ButtonSaveContactClick);

    // Text side.
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    right->addWidget(Label1);
    auto *notice = new QLabel(QStringLiteral("电信运营商提醒您:"), this);
    notice->setObjectName(QStringLiteral("LabelNotice"));
    right->addWidget(notice);
    Label10 = new QLabel(QStringLiteral("    为确保您发送短信为正规绿色短信，让您的客户确认您的短信是可信的,运营商统一要求在每条短信的最后面"
                                        "加上您的签名。若您实在不愿签名，请在第二个框中输入短信内容，此条短信将用备用通道发送！"),
                         this);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setWordWrap(true);
    Label10->setStyleSheet(QStringLiteral("color: red"));
    right->addWidget(Label10);

    RadioButton1 = new QRadioButton(QStringLiteral("签名短信："), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    // The signed box is the starting choice; the unsigned box starts disabled.
    RadioButton1->setChecked(true);
    right->addWidget(RadioButton1);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->installEventFilter(this);
    right->addWidget(Memo1);
    auto *signLine = new QHBoxLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The 20-character limit is an outer bound; Edit1Change cuts the signature to 15 or 10
    // characters.
    Edit1->setMaxLength(20);
    // Read-only until ButtonEdit unlocks it.
    Edit1->setReadOnly(true);
    // The filter drops typed brackets, turns Enter into a focus move, and on focus-out fills an
    // empty signature.
    Edit1->installEventFilter(this);
    ButtonEdit = makeButton(QStringLiteral("ButtonEdit"), QStringLiteral("修改(&E)"));
    Label11 = new QLabel(QStringLiteral("签名为账户签名，不能修改"), this);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->hide();
    signLine->addWidget(Edit1);
    signLine->addWidget(ButtonEdit);
    signLine->addWidget(Label11);
    right->addLayout(signLine);

    RadioButton2 = new QRadioButton(QStringLiteral("不签名短信："), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    right->addWidget(RadioButton2);
    MemoNoSign = new QPlainTextEdit(this);
    MemoNoSign->setObjectName(QStringLiteral("MemoNoSign"));
    MemoNoSign->setEnabled(false);
    right->addWidget(MemoNoSign);

    CheckBox2 = new QCheckBox(QStringLiteral("长短信"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    // Hidden here; ShowMode sets its checked state from the stored LongSMS setting.
    CheckBox2->hide();
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->hide();
    {
        // Template mode: "插入：" and the merge fields.
        auto *fields = new QHBoxLayout;
        auto *insert = new QLabel(QStringLiteral("插入："), this);
        insert->setObjectName(QStringLiteral("LabelInsert"));
        insert->hide();
        fields->addWidget(insert);
        fields->addWidget(ComboBox1, 1);
        right->addLayout(fields);
    }

    // Survey mode: how long the answers count, and the reply prompt.
    Panel8 = new QGroupBox(QStringLiteral("发送短信调查"), this);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    auto *survey = new QVBoxLayout(Panel8);
    auto *validity = new QHBoxLayout;
    auto *validFrom = new QLabel(QStringLiteral("有效时间： 从发送时间开始到"), Panel8);
    validFrom->setObjectName(QStringLiteral("LabelValidFrom"));
    // Starts at 5, the lowest value IsValidSurveyMinutes accepts; the width fits seven digits.
    Edit2 = new QLineEdit(QStringLiteral("5"), Panel8);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(5);
    Edit2->setMaximumWidth(Edit2->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    Edit2->installEventFilter(this);
    auto *validTo = new QLabel(QStringLiteral("(5-10000)分钟后结束"), Panel8);
    validTo->setObjectName(QStringLiteral("LabelValidTo"));
    validity->addWidget(validFrom);
    validity->addWidget(Edit2);
    validity->addWidget(validTo);
    validity->addStretch();
    survey->addLayout(validity);
    auto *prompt = new QHBoxLayout;
    CheckBox1 = new QCheckBox(QStringLiteral("自动在短信内容尾部加入回复提示："), Panel8);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Edit3 = new QLineEdit(QStringLiteral("( 请输入Y或N )"), Panel8);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setMaxLength(256);
    // Edit3Change compares against this to find the prompt it must remove from the text.
    LastPrompt = Edit3->text();
    prompt->addWidget(CheckBox1);
    prompt->addWidget(Edit3, 1);
    survey->addLayout(prompt);
    Panel8->hide();
    right->addWidget(Panel8);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    right->addWidget(Label2);

    PanelChannel = new QWidget(this);
    PanelChannel->setObjectName(QStringLiteral("PanelChannel"));
    auto *channel = new QHBoxLayout(PanelChannel);
    RadioButtonNormal = new QRadioButton(QStringLiteral("普通通道"), PanelChannel);
    RadioButtonNormal->setObjectName(QStringLiteral("RadioButtonNormal"));
    RadioButtonNormal->setChecked(true);
    RadioButtonHigh = new QRadioButton(QStringLiteral("高端通道"), PanelChannel);
    RadioButtonHigh->setObjectName(QStringLiteral("RadioButtonHigh"));
    LabelChannel = new QLabel(PanelChannel);
    LabelChannel->setObjectName(QStringLiteral("LabelChannel"));
    channel->addWidget(RadioButtonNormal);
    channel->addWidget(RadioButtonHigh);
    channel->addWidget(LabelChannel);
    // QueryChannel shows the panel when the gateway reports a usable coefficient.
    PanelChannel->hide();
    right->addWidget(PanelChannel);

    // The buttons stay in one row, or in two where one is wider than the
    // screen (a skin's buttons are wider), so that each stays in reach
    // (KeepButtonRows).
    auto *buttons = new TFlowLayout;
    m_buttonRow = buttons;
    ButtonPhrases = makeButton(QStringLiteral("ButtonPhrases"), QStringLiteral("调用短语库(&L)"));
    ButtonFilePhrase = makeButton(QStringLiteral("ButtonFilePhrase"), QStringLiteral("加入短语库(&I)"));
    ButtonBalance = makeButton(QStringLiteral("ButtonBalance"), QStringLiteral("余额查询(&M)"));
    ButtonFestival = makeButton(QStringLiteral("ButtonFestival"), QStringLiteral("节日祝福语(&F)"));
    ButtonTest = makeButton(QStringLiteral("ButtonTest"), QStringLiteral("通道测试(&R)"));
    ButtonTest->hide();
    ButtonDraft = makeButton(QStringLiteral("ButtonDraft"), QStringLiteral("保存到草稿箱(&S)"));
    ButtonTimed = makeButton(QStringLiteral("ButtonTimed"), QStringLiteral("定时发送(&T)"));
    Button8 = makeButton(QStringLiteral("Button8"), QStringLiteral("立即发送(&N)"));
    for (QPushButton *b :
         {ButtonPhrases, ButtonFilePhrase, ButtonFestival, ButtonBalance, ButtonTest, ButtonDraft, ButtonTimed, Button8})
        buttons->addWidget(b);
    right->addLayout(buttons);

    // The radios are wired to clicked, which setChecked does not emit, so channel changes made by
    // code never reach the gateway.
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TSendSMSForm::Memo1Change);
    connect(MemoNoSign, &QPlainTextEdit::textChanged, this, &TSendSMSForm::MemoNoSignChange);
    connect(Edit1, &QLineEdit::textChanged, this, &TSendSMSForm::Edit1Change);
    connect(ButtonEdit, &QPushButton::clicked, this, &TSendSMSForm::ButtonEditClick);
    connect(RadioButton1, &QRadioButton::clicked, this, &TSendSMSForm::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TSendSMSForm::RadioButton2Click);
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(ButtonTest, &QPushButton::clicked, this, [this] { ButtonTestClick(); });
    connect(ButtonTimed, &QPushButton::clicked, this, [this] { ButtonTimedClick(); });
    connect(ButtonDraft, &QPushButton::clicked, this, [this] { ButtonDraftClick(); });
    connect(ButtonAddNumber, &QPushButton::clicked, this, &TSendSMSForm::ButtonAddNumberClick);
    connect(ButtonAddRecipient, &QPushButton::clicked, this, &TSendSMSForm::ButtonAddRecipientClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TSendSMSForm::ButtonDeleteClick);
    connect(ButtonPhrases, &QPushButton::clicked, this, &TSendSMSForm::ButtonPhrasesClick);
    connect(ButtonFilePhrase, &QPushButton::clicked, this, &TSendSMSForm::ButtonFilePhraseClick);
    connect(ButtonFestival, &QPushButton::clicked, this, &TSendSMSForm::ButtonFestivalClick);
    connect(CheckBox1, &QCheckBox::toggled, this, &TSendSMSForm::CheckBox1Click);
    connect(Edit3, &QLineEdit::textChanged, this, &TSendSMSForm::Edit3Change);
    connect(ComboBox1, &QComboBox::activated, this, &TSendSMSForm::ComboBox1Select);
    connect(ButtonBalance, &QPushButton::clicked, this, [] {
        if (Form1)
            Form1->MenuGetBalanceClick();
    });
    connect(RadioButtonNormal, &QRadioButton::clicked, this, [this] { ChannelClicked(true); });
    connect(RadioButtonHigh, &QRadioButton::clicked, this, [this] { ChannelClicked(false); });

    // Creation sequence.
    RecordSender.SignedContent = true;
    ComposeMode = 0;
    SourceSmsId = sourceSmsId;
    SourcePhoneId = -1;
    const QString service = brandValue(QStringLiteral("LinkCaption"));
    if (!service.isEmpty())
        Label1->setText(service);
    // The signature comes from CompanySignature, or else from the stored Sign setting.
    QString signature = CompanySignature;
    if (signature.isEmpty())
        signature = QueryString(QStringLiteral("select value from tParamSet where name='Sign' and memo='SysSet' limit 1"));
    Edit1->setText(signature);
    // Called directly because setText emits textChanged only when the text changes, and an empty
    // signature would leave LastSignature unset and the counter empty.
    Edit1Change();
    // When the account has an sSign and a signature was found, the edit button goes away and the
    // signature cannot be changed.
    if (!QueryString(QStringLiteral("select sSign from Account limit 1")).trimmed().isEmpty() &&
        !Edit1->text().isEmpty()) {
        ButtonEdit->setEnabled(false);
        ButtonEdit->hide();
        Label11->show();
    }
    QueryChannel();
    refreshList();
    CountRecipientKinds();
}

TSendSMSForm::~TSendSMSForm()
{
    // Handlers that fire while the widgets are torn down return at once, and the shared sender is
    // reset only when it holds this window's SMS kind.
    Updating = true;
    if (RecordSender.Kind == TSenderKind::SMS)
        ResetRecordSender();
    if (SendSMSForm == this)
        SendSMSForm = nullptr;
}

void TSendSMSForm::setVisible(bool visible)
{
    // The mode's controls are laid out only on the first show.
    if (visible && !m_modeShown) {
        m_modeShown = true;
        ensurePolished();
        KeepButtonRows();
        // Unless sized by its opener, it takes the size its layout asks for
        // before its mode's controls show, and grows as they need.
        const bool sized = testAttribute(Qt::WA_Resized);
        if (!sized)
            adjustSize();
        const QSize before = size();
        ShowMode();
        KeepButtonRows();
        if (!sized)
            resize(before.expandedTo(minimumSize()));
    }
    QDialog::setVisible(visible);
}

void TSendSMSForm::ShowMode()
{
    // Survey mode hides the unsigned box, the box choice, the channel, the draft button and the
    // timed button. Only the plain compose mode reads the long-SMS setting and offers the channel
    // test.
    if (SmsKind == 1) {
        Panel8->show();
        MemoNoSign->hide();
        RadioButton1->hide();
        RadioButton2->hide();
        PanelChannel->hide();
        ButtonDraft->hide();
        ButtonTimed->hide();
    } else if (ComposeMode == 0) {
        ButtonTest->show();
        CheckBox2->setChecked(QueryString(QStringLiteral(
                                  "select value from tParamSet where name='LongSMS' and memo='SysSet' limit 1")) ==
                              QLatin1String("1"));
    }
    if (ComposeMode == 1) {
        FillFieldList();
        ComboBox1->show();
        if (auto *insert = findChild<QLabel *>(QStringLiteral("LabelInsert")))
            insert->show();
        ButtonDraft->hide();
        // In template mode the two buttons become "确定" and "取消"; ButtonTimedClick and Button8Click
        // map them to ComposeMode 2 and 3.
        ButtonTimed->setText(QStringLiteral("确定(&O)"));
        Button8->setText(QStringLiteral("取消(&C)"));
    }
}

void TSendSMSForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    refreshList();
    CountRecipientKinds();
    SetStatus();
    // Mode 4 runs no keep-pattern; only entries that are not numbers are removed.
    if (!SkipNumberCheck)
        FilterNumbers(4);
}

void TSendSMSForm::KeepButtonRows()
{
    const QMargins frame = ExpectedFrameMargins(this);
    const int room = screen()->availableGeometry().width() - frame.left() - frame.right();
    // Tries one row of buttons, then two, then no minimum, until the dialog's minimum width fits
    // the screen's available width less the frame. For example, if one row needs 1400 pixels on a
    // 1280-pixel screen, two rows are tried.
    for (int rows : {1, 2, 0}) {
        m_buttonRow->setMinimumWidth(rows ? m_buttonRow->widthForRows(rows) : 0);
        layout()->invalidate();
        layout()->activate();
        if (!rows || minimumWidth() <= room)
            break;
    }
}

bool TSendSMSForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == Edit1) {
            // Brackets would break the signature blocks, and Enter moves on to the next control
            // instead of pressing a button.
            if (key->text() == QLatin1String("[") || key->text() == QLatin1String("]"))
                return true;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                focusNextChild();
                return true;
            }
        } else if (watched == Memo1 && key->key() == Qt::Key_Backspace &&
                   !Memo1->textCursor().hasSelection()) {
            // The event is not consumed, so the box's own Backspace runs after the caret is moved.
            skipBlocksBeforeCaret(); // the box's own Backspace then deletes a content character
        } else if (watched == Edit2) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                focusNextChild();
                return true;
            }
            const QString text = key->text();
            // Digits and '.', editing keys, Escape, copy and paste pass; any other printable key
            // is dropped.
            const bool passes = text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
                                key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Delete ||
                                key->key() == Qt::Key_Escape || key->matches(QKeySequence::Copy) ||
                                key->matches(QKeySequence::Paste) ||
                                (text.size() == 1 && ((text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) ||
                                                      text[0] == QLatin1Char('.')));
            if (!passes)
                return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == Edit1) {
        Edit1Exit();
    } else if (event->type() == QEvent::FocusOut && watched == Edit2) {
        // Only a move to another control of this window is checked: closing
        // the window or switching to another one leaves the value alone.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Edit2Exit();
    }
    return QDialog::eventFilter(watched, event);
}

QPlainTextEdit *TSendSMSForm::chosenBox() const
{
    return RadioButton2->isChecked() ? MemoNoSign : Memo1;
}

// ---- Text --------------------------------------------------------------------------

void TSendSMSForm::Memo1Change()
{
    if (Updating)
        return;
    const QString signature = Edit1->text().trimmed();
    const bool marks = CheckBox2->isChecked();
    const QString old = Memo1->toPlainText();
    const int caret = Memo1->textCursor().position();
    // content is the whole text without blocks; before is the same for the text left of the caret,
    // and its length places the caret afterwards.
    QString content = RemoveSignatureBlocks(old, signature);
    QString before = RemoveSignatureBlocks(old.left(caret), signature);
    if (marks) {
        content = RemoveComposePartMarks(content);
        before = RemoveComposePartMarks(before);
    }
    content = applyReplyPrompt(content);
    ComposeLayout layout = LayoutSignedText(content, signature, marks);
    if (layout.partSize < 1) {
        // No room beside the signature: the text stays as typed; the send
        // refuses the signature.
        layout = LayoutUnsignedText(content);
        layout.text = old;
    } else if (layout.text != old) {
        const int contentPos = qMin(int(before.size()), int(layout.content.size()));
        // Position in the rebuilt text just after content character contentPos.
        int pos = 0;
        if (!layout.text.isEmpty()) {
            // k is the part holding the caret's content character. Take parts of 10 characters, 25
            // content characters, marks, and the block "[AB]" (4 characters), with the caret after
            // character 15. Then k is 1, part 0 adds 5+10+4 = 19, and part 1 adds 5+5, giving 29.
            const int k = contentPos == 0 ? 0 : (contentPos - 1) / layout.partSize;
            const int partsTotal = ceilDiv(int(layout.content.size()), layout.partSize);
            const int blockLen = int(signature.size()) + 2;
            for (int j = 0; j <= k; ++j) {
                const int mark = marks ? int(QStringLiteral("(%1/%2)").arg(j + 1).arg(partsTotal).size()) : 0;
                const int len = qMin(layout.partSize, int(layout.content.size()) - j * layout.partSize);
                if (j < k)
                    pos += mark + len + blockLen;
                else
                    pos += mark + (contentPos - k * layout.partSize);
            }
        }
        // Updating stops this setPlainText from running the handler again.
        Updating = true;
        Memo1->setPlainText(layout.text);
        QTextCursor cursor = Memo1->textCursor();
        cursor.setPosition(qMin(pos, int(layout.text.size())));
        Memo1->setTextCursor(cursor);
        Updating = false;
    }
    OrdinaryParts = layout.parts;
    FixedLineParts = layout.fixedLineParts;
    MessageTotal = ComposeMessageTotal(RecipientTotal, FixedLineCount, OrdinaryParts, FixedLineParts);
    Label2->setText(ComposeCounterText(layout.typed, OrdinaryParts, FixedLineParts, MessageTotal, ChargeCoefficient));
}

void TSendSMSForm::MemoNoSignChange()
{
    if (Updating)
        return;
    QString text = MemoNoSign->toPlainText();
    // The unsigned box is cut at the same limit as the signed one, and the caret goes to the end.
    if (SmsCharCount(text) > ComposeBoxLimit) {
        text = TruncateChars(text, ComposeBoxLimit);
        Updating = true;
        MemoNoSign->setPlainText(text);
        MemoNoSign->moveCursor(QTextCursor::End);
        Updating = false;
    }
    const QString prompted = applyReplyPrompt(text);
    // The prompt was added or removed; the caret keeps its position, clamped to the new length.
    if (prompted != text) {
        const int caret = MemoNoSign->textCursor().position();
        text = prompted;
        Updating = true;
        MemoNoSign->setPlainText(text);
        QTextCursor cursor = MemoNoSign->textCursor();
        cursor.setPosition(qMin(caret, int(text.size())));
        MemoNoSign->setTextCursor(cursor);
        Updating = false;
    }
    const ComposeLayout layout = LayoutUnsignedText(text);
    OrdinaryParts = layout.parts;
    FixedLineParts = layout.fixedLineParts;
    // The message total is recomputed only while the unsigned box is the chosen one.
    if (RadioButton2->isChecked())
        MessageTotal = ComposeMessageTotal(RecipientTotal, FixedLineCount, OrdinaryParts, FixedLineParts);
    Label2->setText(ComposeCounterText(layout.typed, OrdinaryParts, FixedLineParts, MessageTotal, ChargeCoefficient));
}

void TSendSMSForm::refreshCounter()
{
    // Recounts for the chosen box; the channel, prompt and recipient changes all call this.
    if (RadioButton2->isChecked())
        MemoNoSignChange();
    else
        Memo1Change();
}

void TSendSMSForm::Edit1Change()
{
    QString text = Edit1->text();
    // Brackets would break the blocks; a pasted one is dropped like a typed one.
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    // Cut to 15 characters when all single-byte, otherwise 10; for example, a 17-letter signature
    // keeps its first 15.
    text = TruncateChars(text, IsSingleByteOnly(text) ? 15 : 10);
    if (text != Edit1->text()) {
        // Blocked so setting the cleaned text does not run this handler again.
        const QSignalBlocker block(Edit1);
        Edit1->setText(text);
    }
    const QString trimmed = text.trimmed();
    // On a change, the old signature's blocks come out of the box before Memo1Change writes the
    // new ones. The first call has a null LastSignature and removes nothing.
    if (trimmed != LastSignature) {
        if (!LastSignature.isNull()) {
            Updating = true;
            Memo1->setPlainText(RemoveSignatureBlocks(Memo1->toPlainText(), LastSignature));
            Updating = false;
        }
        LastSignature = trimmed;
    }
    CompanySignature = trimmed;
    Memo1Change();
}

void TSendSMSForm::Edit1Exit()
{
    // A message never goes out with an empty block "[]".
    if (Edit1->text().trimmed().isEmpty()) {
        const QString name = brandValue(QStringLiteral("ShortName"));
        Edit1->setText(name.isEmpty() ? QStringLiteral("Tavrel") : name);
    }
}

void TSendSMSForm::ButtonEditClick()
{
    if (Edit1->isReadOnly()) {
        Edit1->setReadOnly(false);
        ButtonEdit->setText(QStringLiteral("确定(&O)"));
        Edit1->setFocus();
        return;
    }
    Edit1->setReadOnly(true);
    ButtonEdit->setText(QStringLiteral("修改(&E)"));
    Edit1Exit();
    // The Sign row is replaced, with the signature as a bound value; the insert runs only after a
    // successful delete.
    if (ExecSqlStatement(QStringLiteral("delete from tParamSet where name='Sign'")))
        ExecSqlStatement(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values('Sign', ?, 'SysSet')"),
                         false, {Edit1->text().trimmed()});
}

void TSendSMSForm::RadioButton1Click()
{
    RadioButton1->setChecked(true);
    Memo1->setEnabled(true);
    MemoNoSign->setEnabled(false);
    RecordSender.SignedContent = true;
    CheckBox2->setEnabled(true);
    Memo1Change();
    Memo1->setFocus();
}

void TSendSMSForm::RadioButton2Click()
{
    RadioButton2->setChecked(true);
    Memo1->setEnabled(false);
    MemoNoSign->setEnabled(true);
    RecordSender.SignedContent = false;
    // Part marks belong only to signed text, so the long-SMS box is disabled while unsigned text
    // is chosen.
    CheckBox2->setEnabled(false);
    MemoNoSignChange();
    MemoNoSign->setFocus();
}

QString TSendSMSForm::GetContent() const
{
    if (RadioButton1->isChecked())
        return RemoveSignatureBlocks(Memo1->toPlainText(), Edit1->text().trimmed());
    return MemoNoSign->toPlainText();
}

// ---- Reply prompt, caret and merge fields --------------------------------------------

QString TSendSMSForm::applyReplyPrompt(QString content) const
{
    const QString prompt = Edit3->text();
    // Only survey mode with a non-empty prompt changes the text.
    if (SmsKind != 1 || prompt.isEmpty())
        return content;
    if (CheckBox1->isChecked()) {
        if (!content.endsWith(prompt)) {
            // A prompt left inside the text (typing went on behind it) moves
            // to the end instead of standing there twice.
            content.remove(prompt);
            content += prompt;
        }
    } else if (content.endsWith(prompt)) {
        content.chop(prompt.size());
    }
    return content;
}

void TSendSMSForm::CheckBox1Click()
{
    refreshCounter();
}

void TSendSMSForm::Edit3Change()
{
    const QString prompt = Edit3->text();
    if (prompt == LastPrompt)
        return;
    // The old prompt is removed from the chosen box's content (blocks and marks stripped first in
    // the signed box), and then refreshCounter appends the new one.
    if (SmsKind == 1 && !LastPrompt.isEmpty()) {
        QPlainTextEdit *box = chosenBox();
        QString content = box->toPlainText();
        if (box == Memo1) {
            content = RemoveSignatureBlocks(content, Edit1->text().trimmed());
            if (CheckBox2->isChecked())
                content = RemoveComposePartMarks(content);
        }
        content.remove(LastPrompt);
        Updating = true;
        box->setPlainText(content);
        Updating = false;
    }
    LastPrompt = prompt;
    refreshCounter(); // writes the new prompt (and the blocks) back
}

bool TSendSMSForm::Edit2Exit()
{
    // While the message is up, the focus leaves Edit2, and that inner check returns true instead
    // of showing a second message.
    if (m_checkingMinutes || IsValidSurveyMinutes(Edit2->text()))
        return true;
    m_checkingMinutes = true;
    MsgBox::Show(QStringLiteral("数值必须在5--10000之间"), Tip, MsgBox::Ok, MsgBox::Information, this);
    Edit2->setFocus();
    m_checkingMinutes = false;
    return false;
}

void TSendSMSForm::skipBlocksBeforeCaret()
{
    const QString text = Memo1->toPlainText();
    const QString block = QLatin1Char('[') + Edit1->text().trimmed() + QLatin1Char(']');
    QList<std::pair<int, int>> spans; // [start, end) of every block and mark
    // Collects the span of every signature block in the box.
    for (qsizetype i = text.indexOf(block); i >= 0; i = text.indexOf(block, i + block.size()))
        spans.append({int(i), int(i + block.size())});
    if (CheckBox2->isChecked()) {
        // Marks are one to three digits on each side with no leading zero, such as "(2/3)".
        static const QRegularExpression mark(QStringLiteral("\\([1-9][0-9]{0,2}/[1-9][0-9]{0,2}\\)"));
        for (auto it = mark.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            spans.append({int(m.capturedStart()), int(m.capturedEnd())});
        }
    }
    QTextCursor cursor = Memo1->textCursor();
    int pos = cursor.position();
    // Repeats because a move can land at the end of the span before it. For example, a caret right
    // after "c[AB](2/3)" moves to the start of "(2/3)", then to the start of "[AB]", ending just
    // after "c".
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto &[start, end] : spans) {
            if (pos > start && pos <= end) {
                pos = start;
                moved = true;
            }
        }
    }
    if (pos != cursor.position()) {
        cursor.setPosition(pos);
        Memo1->setTextCursor(cursor);
    }
}

void TSendSMSForm::FillFieldList()
{
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    QSqlQuery query(DataModule1->ADOConnection1());
    if (query.exec(QStringLiteral(
            "select DisplayName from tGridViewSetFields where GridViewID=66 order by ColPosition"))) {
        while (query.next())
            ComboBox1->addItem(query.value(0).toString());
    }
    // With no current item, picking the same field again still fires activated.
    ComboBox1->setCurrentIndex(-1);
}

void TSendSMSForm::ComboBox1Select(int index)
{
    if (index < 0 || index >= ComboBox1->count())
        return;
    // The field goes in as "<%name%>".
    const QString field = QStringLiteral("<%") + ComboBox1->itemText(index) + QStringLiteral("%>");
    {
        const QSignalBlocker block(ComboBox1);
        ComboBox1->setCurrentIndex(-1);
    }
    QPlainTextEdit *box = chosenBox();
    if (box == Memo1)
        skipBlocksBeforeCaret(); // never inside or behind a block: into the content
    box->insertPlainText(field);
    box->setFocus();
}

void TSendSMSForm::ButtonFestivalClick()
{
    TSunFom window(this, this);
    ExecModal(window);
}

void TSendSMSForm::ButtonSaveContactClick()
{
    if (Form1) {
        const int node = Form1->CurrentNodeData;
        // While the main window's current node is 2–5 or 21–24 the save is refused with a message.
        if ((node >= 2 && node <= 5) || (node >= 21 && node <= 24)) {
            MsgBox::Show(QStringLiteral("选择联系人分组后才能保存！"), Tip, MsgBox::Ok, MsgBox::Information, this);
            return;
        }
    }
    DBGrid1->editAsContact();
}

// ---- Recipients ---------------------------------------------------------------------

void TSendSMSForm::refreshList()
{
    DBGrid1->readRows(QStringLiteral("手机号列表"));
    DBGrid1->setColumnWidth(0, NumberColumnWidth());
}

int TSendSMSForm::NumberColumnWidth() const
{
    // A fixed-line number with its area code, or the column's title.
    const QFontMetrics metrics = DBGrid1->fontMetrics();
    // Wide enough for a 12-digit sample number or the column title, whichever is wider, plus 16
    // pixels.
    return qMax(metrics.horizontalAdvance(QStringLiteral("013800000000")),
                DBGrid1->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("手机号列表"))) +
           16;
}

void TSendSMSForm::CountRecipientKinds()
{
    FixedLineCount = StagedFixedLineCount();
    // The prefix count is kept only in bulk-send mode; otherwise OtherCarrierCount keeps its old
    // value.
    if (BulkSendMode)
        OtherCarrierCount = QueryInteger(
            QStringLiteral("select count(*) from tempMobileAll") +
            StagedRowsWhere(QStringLiteral("substr(phone,1,3) in ('130','131','132','133','153','156')")));
    RecipientTotal = StagedCount();
}

void TSendSMSForm::SetStatus()
{
    RecipientTotal = StagedCount();
    RecipientCount = RecipientTotal;
    GroupBoxList->setTitle(QStringLiteral("号码列表 共") + QString::number(RecipientCount) + QStringLiteral("条记录"));
    refreshCounter();
}

int TSendSMSForm::FilterNumbers(int mode)
{
    // A mobile number is 11 digits starting 13, 15 or 18; a fixed-line number starts with 0 and
    // has 11 or 12 characters.
    static const QString mobile = QStringLiteral(
        "(substr(phone,1,1)='1' and substr(phone,2,1) in ('3','5','8') and length(phone)=11)");
    static const QString fixed = QStringLiteral("(substr(phone,1,1)='0' and length(phone) in (11,12))");
    QSqlDatabase db = DataModule1->ADOConnection1();
    const int before = StagedCount();
    // Everything runs in one transaction: modes 1 to 3 first delete what their pattern does not
    // keep, including null phones, and every mode then deletes entries that are not numbers. Any
    // failed step rolls everything back and shows a message.
    bool ok = db.transaction();
    QSqlQuery query(db);
    if (ok && mode >= 1 && mode <= 3) {
        const QString keep = mode == 1 ? mobile + QStringLiteral(" or ") + fixed : mode == 2 ? mobile : fixed;
        ok = query.exec(QStringLiteral("delete from tempMobileAll where phone is null or not (") + keep +
                        QLatin1Char(')'));
    }
    // Every entry that is not a number goes, by its row id: the entries
    // themselves never become SQL text.
    QList<qint64> bad;
    if (ok && query.exec(QStringLiteral("select rowid, phone from tempMobileAll"))) {
        while (query.next())
            if (!IsStagedNumberValid(query.value(1).toString()))
                bad << query.value(0).toLongLong();
    } else {
        ok = false;
    }
    if (ok && !bad.isEmpty()) {
        QSqlQuery del(db);
        ok = del.prepare(QStringLiteral("delete from tempMobileAll where rowid = ?"));
        for (qint64 id : bad) {
            del.bindValue(0, id);
            if (!(ok = ok && del.exec()))
                break;
        }
    }
    if (ok)
        ok = db.commit();
    if (!ok) {
        db.rollback();
        MsgBox::Show(QStringLiteral("操作失败"));
    }
    refreshList();
    CountRecipientKinds();
    SetStatus();
    // Returns the number of rows removed, for example 10 before and 7 after gives 3, or -1 after a
    // rollback. The list is reread in either case.
    return ok ? before - StagedCount() : -1;
}

void TSendSMSForm::ButtonDeleteClick()
{
    if (!DBGrid1->deleteChosen(QStringLiteral("没有要删除的手机号码!")))
        return;
    refreshList();
    CountRecipientKinds();
    SetStatus();
}

void TSendSMSForm::ButtonAddNumberClick()
{
    // The callback refreshes the list while numbers are being added; afterwards the counts are
    // redone and non-numbers removed.
    RunAddMobileNo(this, 0, DBGrid1, [this] {
        refreshList();
        SetStatus();
    });
    refreshList();
    CountRecipientKinds();
    SetStatus();
    FilterNumbers(4);
}

void TSendSMSForm::ButtonAddRecipientClick()
{
    TselectFom::ChooseRecipients(this);
    refreshList();
    CountRecipientKinds();
    SetStatus();
    FilterNumbers(4);
}

QString TSendSMSForm::GetPhone255() const
{
    QStringList values;
    QSqlQuery query(DataModule1->ADOConnection1());
    // Phones in staging order, limited by StagedRowsWhere, joined into at most 255 GBK bytes.
    query.exec(QStringLiteral("select phone from tempMobileAll") + StagedRowsWhere() + QStringLiteral(" order by rowid"));
    while (query.next())
        values << query.value(0).toString();
    return JoinCut255(values);
}

QString TSendSMSForm::GetName255() const
{
    QStringList values;
    QSqlQuery query(DataModule1->ADOConnection1());
    query.exec(QStringLiteral("select contactname from tempMobileAll") + StagedRowsWhere() + QStringLiteral(" order by rowid"));
    while (query.next())
        values << query.value(0).toString();
    return JoinCut255(values);
}

// ---- Sending ------------------------------------------------------------------------

void TSendSMSForm::showRecipients()
{
    refreshList();
    CountRecipientKinds();
    SetStatus();
}

bool TSendSMSForm::checkBeforeSend(int *recipients)
{
    // A channel test leaves what a stopped send kept to the window's own send.
    if (!SettleStagedAfterStop(this, [this] { showRecipients(); }, ComposeMode != 1 && !ChannelTestRunning))
        return false;
    const int n = StagedCount();
    if (recipients)
        *recipients = n;
    // The checks run in order and stop at the first failure: recipients, content, the unsigned
    // text's last character, then the signature's length.
    if (n == 0) {
        MsgBox::Show(QStringLiteral("请在左侧输入手机号"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (GetContent().trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("请输入短信内容"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (RadioButton2->isChecked() && MemoNoSign->toPlainText().endsWith(QLatin1Char(']'))) {
        MsgBox::Show(QStringLiteral("不签名短信的内容尾部不能是“]”"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    const QString signature = Edit1->text().trimmed();
    if (!signature.isEmpty()) {
        const bool single = IsSingleByteOnly(signature);
        const int length = SmsCharCount(signature);
        // A signature must be 2 to 15 characters when single-byte, or 2 to 10 otherwise; an empty
        // signature skips this check.
        if (length < 2 || length > (single ? 15 : 10)) {
            MsgBox::Show(single ? QStringLiteral("企业签名的字数应为2-15个英文字符!")
                                : QStringLiteral("企业签名的字数应为2-10个汉字!"),
                         Tip, MsgBox::Ok, MsgBox::Information, this);
            if (Edit1->isEnabled())
                Edit1->setFocus();
            return false;
        }
    }
    return true;
}

void TSendSMSForm::fillRecordSender()
{
    RecordSender.Kind = TSenderKind::SMS;
    RecordSender.Window = this;
    RecordSender.RecipientTable = QStringLiteral("tempMobileAll");
    RecordSender.SignedContent = RadioButton1->isChecked();
    RecordSender.Content = GetContent();
    RecordSender.Phone255 = GetPhone255();
    RecordSender.Name255 = GetName255();
    RecordSender.RecipientTotal = RecipientTotal;
    RecordSender.FixedLineCount = FixedLineCount;
    RecordSender.FixedLineParts = FixedLineParts;
    RecordSender.SmsKind = SmsKind;
    // A text that is not a whole number gives 0 minutes.
    RecordSender.Validity = Edit2->text().toInt();
}

bool TSendSMSForm::startSend(int recipients)
{
    RecipientCount = recipients;
    CurrentSmsRecord.SmsId = SourceSmsId;
    CurrentSmsRecord.RecordState = 1;
    CurrentSmsRecord.SmsPhoneId = SourcePhoneId;
    SendStateCode = 44;
    // The counts are redone just before the sender is filled, so MessageTotal matches the current
    // list and text.
    CountRecipientKinds();
    refreshCounter();
    fillRecordSender();
    RecordSender.SendContent = RecordSender.Content;

    TSmsSendJob job;
    job.Origin = TSendOrigin::ComposeWindow;
    job.Text = RecordSender.Content;
    job.SignedContent = RadioButton1->isChecked();
    job.AppendSignature = true;
    // Marks are removed only for signed long SMS with the box both checked and enabled.
    job.RemovePartMarks = CheckBox2->isChecked() && CheckBox2->isEnabled() && RadioButton1->isChecked();
    job.Window = this;
    job.SendButton = Button8;
    // A channel test does not take over what a stopped send kept, and drops it.
    job.TakesOverStopped = !ChannelTestRunning;
    if (ChannelTestRunning)
        ResumedRecords.clear();
    // The callbacks may run after the window is gone, so each one checks the guarded pointer
    // first.
    QPointer<TSendSMSForm> self(this);
    job.Finished = [self](bool) {
        if (!self)
            return;
        self->Updating = true;
        // Both boxes are cleared under Updating, and a single recount follows.
        self->Memo1->clear();
        self->MemoNoSign->clear();
        self->Updating = false;
        self->refreshCounter();
    };
    job.Stopped = [self] {
        if (self)
            self->showRecipients();
    };
    const bool result = SendEntry(MessageTotal, job);
    // What a stopped send kept went with this send, or waits for the next.
    ResumedRecords.clear();
    // The drafts panel and caption are refreshed only when the window still exists and was opened
    // from drafts.
    if (self && FromDrafts) {
        refreshShownDrafts();
        updateDraftsCaption();
    }
    return result;
}

bool TSendSMSForm::Button8Click()
{
    if (ComposeMode == 1) {
        // In template mode this button is "取消": the mode becomes 3 and the dialog is rejected
        // without sending.
        ComposeMode = 3;
        reject();
        return false;
    }
    int n = 0;
    if (!checkBeforeSend(&n))
        return false;
    if (ChannelTestRunning && n > 20) {
        MsgBox::Show(QStringLiteral("通道测试的手机个数不能超过20!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // With no schedule the send goes out at once.
    ScheduleTime.clear();
    ClearScheduleFields();
    return startSend(n);
}

bool TSendSMSForm::ButtonTestClick()
{
    ChannelTestRunning = true;
    // The current text and box are saved, the fixed test text is sent as signed SMS, and both are
    // put back. Updating keeps the restore from relaying the text before the radio click redoes
    // it.
    const QString kept = Memo1->toPlainText();
    const bool keptSigned = RadioButton1->isChecked();
    RadioButton1Click();
    QString name = brandValue(QStringLiteral("ShortName"));
    if (name.isEmpty())
        name = QStringLiteral("Linqora");
    Memo1->setPlainText(QStringLiteral("您好！感谢您使用") + name +
                        QStringLiteral("。本条短信为测试通道短信。您的正式短信因运营商规定需要人工审核。谢谢！"));
    const bool result = Button8Click();
    Updating = true;
    Memo1->setPlainText(kept);
    Updating = false;
    if (keptSigned)
        RadioButton1Click();
    else
        RadioButton2Click();
    ChannelTestRunning = false;
    return result;
}

bool TSendSMSForm::ButtonTimedClick()
{
    int n = 0;
    if (!checkBeforeSend(&n))
        return false;
    RecipientCount = n;
    // In template mode this button is "确定": after the same checks, the mode becomes 2 and the
    // dialog is accepted.
    if (ComposeMode == 1) {
        ComposeMode = 2;
        accept();
        return true;
    }
    bool started = false;
    // started is true only when the schedule callback ran and started the send.
    RunTimedSend(this, TimedSendOpener::SmsSender, [this, n, &started](const TimedSchedule &) {
        started = true;
        startSend(n);
    });
    ResumedRecords.clear();
    return started;
}

bool TSendSMSForm::ButtonDraftClick()
{
    if (!SettleStagedAfterStop(this, [this] { showRecipients(); }))
        return false;
    if (StagedCount() == 0) {
        MsgBox::Show(QStringLiteral("请在左侧输入手机号"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (GetContent().trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("请输入短信内容"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    CountRecipientKinds();
    refreshCounter();
    fillRecordSender();
    SourcePhoneId = -1;
    // The chosen box's raw text is stored, with blocks and marks in the signed box, together with
    // the priority "普通级", the phone and name summaries, and the source id.
    const bool saved = DBGrid1->saveDraft({chosenBox()->toPlainText(), QStringLiteral("普通级"), RecordSender.Phone255,
                                           RecordSender.Name255, SourceSmsId});
    // Copied whether or not the save went through.
    SaveCancelled = RecordSender.SaveCancelled;
    if (!saved)
        return false;
    refreshShownDrafts();
    updateDraftsCaption();
    accept();
    return true;
}

void TSendSMSForm::updateDraftsCaption()
{
    if (!Form1 || !Form1->DraftsNode)
        return;
    // The caption shows the number of drafts (smstype 0 with no class), or the plain title when
    // there are none.
    const int n = QueryInteger(QStringLiteral("select count(*) from tSMSLists where smstype=0 and class is null"));
    Form1->DraftsNode->setText(0, n > 0 ? QStringLiteral("草稿箱(%1)").arg(n) : QStringLiteral("草稿箱"));
}

void TSendSMSForm::ButtonPhrasesClick()
{
    // Opens the phrase library with no starting text; a chosen phrase replaces the chosen box's
    // text.
    ShowPhraseLibrary(this, QString(), PhraseTarget(chosenBox(), PhraseInsert::ReplaceText));
}

void TSendSMSForm::ButtonFilePhraseClick()
{
    // The same library, starting with the current content trimmed as the phrase to add.
    ShowPhraseLibrary(this, GetContent().trimmed(), PhraseTarget(chosenBox(), PhraseInsert::ReplaceText));
}
