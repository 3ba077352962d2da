/*
 * Builds the draw's settings and data dialogs from plain Qt widgets, and wires each button to a
 * handler that reads or writes the draw's stored data through the Draw functions. The list and
 * settings dialogs share one pattern. The constructor lays out the widgets, connects the buttons
 * and calls FormShow to load stored values. A confirm handler gathers the widgets' text and hands
 * it to one Draw save or check call. On a reported problem it shows a message box and focuses the
 * field concerned instead of accepting. Helpers in the anonymous namespace build button rows and
 * the number-list layout, split and join memo lines, and filter keys for count fields.
 */
#include "drawdialogs.h"

#include "award/engine/drawengine.h"
#include "award/engine/drawfiles.h"
#include "award/engine/drawparticipants.h"
#include "drawwindow.h"
#include "messagebox.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The parent owns the new button, so it is deleted with the dialog. The object name is set so the
// button can be found by name.
QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// A row of buttons, named and captioned as given, at the right of the
// dialog unless leftAligned; a "取消" button rejects the dialog.
struct ButtonRow {
    QHBoxLayout *layout;
    QList<QPushButton *> buttons;
};
// Buttons come back in the order of specs, so callers pick them by index: at(0) is the first spec.
// The reject wiring keys on the caption, not the object name, so any spec captioned 取消 rejects,
// whatever its name. The returned layout has no parent; the caller must add it to a layout, which
// then owns it.
ButtonRow buttonRow(QDialog *dialog, const QList<std::pair<const char *, QString>> &specs, bool leftAligned = false)
{
    ButtonRow row{new QHBoxLayout, {}};
    if (!leftAligned)
        row.layout->addStretch();
    for (const auto &[name, text] : specs) {
        QPushButton *b = button(dialog, name, text);
        if (text == QStringLiteral("取消"))
            QObject::connect(b, &QPushButton::clicked, dialog, &QDialog::reject);
        row.layout->addWidget(b);
        row.buttons << b;
    }
    return row;
}

// The red list and the blacklist: the list, a row to type a number in (the
// caller may add to it), two lines of notes, and 添加, 确定, 取消.
struct NumberListForm {
    QPlainTextEdit *memo;
    QLineEdit *edit;
    QHBoxLayout *row;
    QPushButton *add, *ok;
};
// This sets the dialog's top-level layout, so a dialog may call it only once and must not set
// another layout. The number row is returned so a caller can append widgets after the field, as
// the red list does with its level box. The 添加 and 确定 buttons come back unconnected for the caller
// to wire; 取消 already rejects through buttonRow.
NumberListForm numberListForm(QDialog *dialog, const QString &secondNote)
{
    auto *layout = new QVBoxLayout(dialog);
    NumberListForm form;
    form.memo = new QPlainTextEdit(dialog);
    form.memo->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(form.memo);
    form.row = new QHBoxLayout;
    form.row->addWidget(new QLabel(QStringLiteral("输入号码"), dialog));
    form.edit = new QLineEdit(dialog);
    form.edit->setObjectName(QStringLiteral("Edit1"));
    form.row->addWidget(form.edit);
    layout->addLayout(form.row);
    layout->addWidget(new QLabel(QStringLiteral("注意: 所输入的号码必须存在于抽奖"), dialog));
    layout->addWidget(new QLabel(secondNote, dialog));
    const ButtonRow buttons = buttonRow(
        dialog, {{"Button3", QStringLiteral("添加")}, {"Button1", QStringLiteral("确定")}, {"Button2", QStringLiteral("取消")}});
    layout->addLayout(buttons.layout);
    // These indexes follow the spec order above: 0 is 添加 and 1 is 确定.
    form.add = buttons.buttons.at(0);
    form.ok = buttons.buttons.at(1);
    return form;
}

// An empty memo gives an empty list rather than one empty string, so appends and counts start from
// nothing. Non-empty text keeps a trailing empty entry: "a\nb\n" gives three entries.
QStringList memoLines(const QPlainTextEdit *memo)
{
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// This is the inverse of memoLines, and an empty list writes an empty memo. setPlainText replaces
// the whole text and clears the memo's undo history.
void setMemoLines(QPlainTextEdit *memo, const QStringList &lines)
{
    memo->setPlainText(lines.join(QLatin1Char('\n')));
}

// Digits, "-", backspace and Enter pass a count field; navigation keys have no text.
bool countKeyAllowed(const QKeyEvent *key, const QString &allowedDigits)
{
    // Only the first character of the key's text is checked. Backspace arrives as "\b" and Enter
    // as "\r", which is why those characters are listed.
    const QString text = key->text();
    if (text.isEmpty())
        return true;
    const QChar c = text.at(0);
    return allowedDigits.contains(c) || c == QLatin1Char('-') || c == QLatin1Char('\b') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

} // namespace

// ---- Prize levels --------------------------------------------------------------------

Tsetarardform::Tsetarardform(QWidget *parent) : QDialog(parent)
{
    // One group is built per level, from 1 to Draw::MaxLevels. Each level's three editors are kept
    // in three lists at index n-1, and every later method reaches a level's fields by that index.
    setObjectName(QStringLiteral("setarardform"));
    setWindowTitle(QStringLiteral("抽奖设定"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int n = 1; n <= Draw::MaxLevels; ++n) {
        auto *group = new QGroupBox(Draw::LevelSection(n), this);
        group->setObjectName(QStringLiteral("GroupBox%1").arg(n));
        auto *form = new QFormLayout(group);
        auto *bursary = new QLineEdit(group);
        bursary->setObjectName(QStringLiteral("EditBursary%1").arg(n));
        auto *award = new QLineEdit(group);
        award->setObjectName(QStringLiteral("EditAwardName%1").arg(n));
        auto *sms = new QPlainTextEdit(group);
        sms->setObjectName(QStringLiteral("MemoSms%1").arg(n));
        sms->setFixedHeight(48);
        form->addRow(QStringLiteral("奖项名称"), bursary);
        form->addRow(QStringLiteral("奖品名称"), award);
        form->addRow(QStringLiteral("短信内容"), sms);
        m_bursary << bursary;
        m_awardname << award;
        m_sms << sms;
        // Level n goes to row (n-1)/4 and column (n-1)%4, so the grid is four columns wide: level
        // 6 lands at row 1, column 1.
        grid->addWidget(group, (n - 1) / 4, (n - 1) % 4);
    }
    layout->addLayout(grid);
    auto *notes = new QHBoxLayout;
    CheckBox1 = new QCheckBox(QStringLiteral("不发送短信"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("不显示XXXX"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    notes->addWidget(CheckBox1);
    notes->addWidget(CheckBox2);
    notes->addWidget(new QLabel(QStringLiteral("注意：如果填写短信内容，抽奖时将自动发送短信"), this));
    notes->addWidget(new QLabel(QStringLiteral("请顺序设置各个奖项"), this));
    notes->addStretch();
    layout->addLayout(notes);
    const ButtonRow buttons = buttonRow(
        this, {{"Button1", QStringLiteral("确定")}, {"Button2", QStringLiteral("取消")}, {"Button3", QStringLiteral("清空")}});
    layout->addLayout(buttons.layout);
    // Only 确定 (index 0) and 清空 (index 2) get handlers here; 取消 already rejects through buttonRow.
    connect(buttons.buttons.at(0), &QPushButton::clicked, this, &Tsetarardform::Button1Click);
    connect(buttons.buttons.at(2), &QPushButton::clicked, this, &Tsetarardform::Button3Click);
    // FormShow runs after the loop because it indexes the lists the loop fills.
    FormShow();
}

// Reloads the two switches and every level's three fields from stored data, overwriting any
// unsaved edits. Level n is read with ReadLevelText(n) and written to list slot n-1.
void Tsetarardform::FormShow()
{
    CheckBox1->setChecked(Draw::SwitchOn(Draw::NoSend()));
    CheckBox2->setChecked(Draw::SwitchOn(Draw::NoShowX()));
    for (int n = 1; n <= Draw::MaxLevels; ++n) {
        const Draw::LevelText text = Draw::ReadLevelText(n);
        m_bursary.at(n - 1)->setText(text.bursary);
        m_awardname.at(n - 1)->setText(text.awardname);
        m_sms.at(n - 1)->setPlainText(text.smscontent);
    }
}

// Clears only the text fields of every level; the two switches keep their state. Nothing is
// written until 确定.
void Tsetarardform::Button3Click()
{
    for (int i = 0; i < Draw::MaxLevels; ++i) {
        m_bursary.at(i)->clear();
        m_awardname.at(i)->clear();
        m_sms.at(i)->clear();
    }
}

// Collects all levels in order, index i holding level i+1, and saves them with both switches in
// one SaveLevels call. An empty problem message means success and closes the dialog. Otherwise the
// dialog stays open and the reported level's name field gets focus.
void Tsetarardform::Button1Click()
{
    QList<Draw::LevelText> levels;
    for (int i = 0; i < Draw::MaxLevels; ++i)
        levels.append({m_bursary.at(i)->text(), m_awardname.at(i)->text(), m_sms.at(i)->toPlainText()});
    const Draw::SaveProblem problem = Draw::SaveLevels(levels, CheckBox1->isChecked(), CheckBox2->isChecked());
    if (!problem.message.isEmpty()) {
        MsgBox::Show(problem.message);
        // problem.level is 1-based, so a problem with level 3 focuses m_bursary[2]. at() needs the
        // level in 1..MaxLevels whenever a message is set.
        m_bursary.at(problem.level - 1)->setFocus();
        return;
    }
    accept();
}

// ---- Rules -------------------------------------------------------------------------------

Tcrampruleform::Tcrampruleform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("crampruleform"));
    setWindowTitle(QStringLiteral("抽奖规则"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int n = 1; n <= Draw::MaxLevels; ++n) {
        auto *total = new QLineEdit(this);
        total->setObjectName(QStringLiteral("EditTotal%1").arg(n));
        auto *perRound = new QLineEdit(this);
        perRound->setObjectName(QStringLiteral("EditPerRound%1").arg(n));
        auto *rounds = new QLabel(this);
        rounds->setObjectName(QStringLiteral("LabelRounds%1").arg(n));
        // Both count fields of every level send their key presses through this dialog's
        // eventFilter, which refuses non-digit keys.
        total->installEventFilter(this);
        perRound->installEventFilter(this);
        // n is captured by value, so each field refreshes only its own level's rounds label.
        // editingFinished fires on Enter or when the field loses focus.
        connect(total, &QLineEdit::editingFinished, this, [this, n] { updateRounds(n); });
        connect(perRound, &QLineEdit::editingFinished, this, [this, n] { updateRounds(n); });
        const int row = n - 1;
        grid->addWidget(new QLabel(Draw::LevelSection(n) + QStringLiteral("共："), this), row, 0);
        grid->addWidget(total, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("人，每轮抽"), this), row, 2);
        grid->addWidget(perRound, row, 3);
        grid->addWidget(new QLabel(QStringLiteral("人"), this), row, 4);
        grid->addWidget(rounds, row, 5);
        m_totals << total;
        m_perRounds << perRound;
        m_rounds << rounds;
    }
    layout->addLayout(grid);
    m_participants = new QLabel(this);
    m_participants->setObjectName(QStringLiteral("LabelParticipants"));
    m_winners = new QLabel(this);
    m_winners->setObjectName(QStringLiteral("LabelWinners"));
    auto *counts = new QHBoxLayout;
    counts->addWidget(m_participants);
    counts->addWidget(m_winners);
    counts->addStretch();
    layout->addLayout(counts);
    const ButtonRow buttons = buttonRow(this, {{"Button1", QStringLiteral("确定")}, {"Button2", QStringLiteral("取消")}});
    QPushButton *ok = buttons.buttons.at(0);
    layout->addLayout(buttons.layout);
    connect(ok, &QPushButton::clicked, this, &Tcrampruleform::Button1Click);
    FormShow();
}

// Fills both fields of each level, recomputes that level's rounds label and sums the winners. A
// level counts only when both its total and per-round texts are non-empty, and then its total's
// integer value is added. Example: totals 5 and 10, with a per-round value set only on the first
// level, give 5 winners.
void Tcrampruleform::FormShow()
{
    int winners = 0;
    for (int n = 1; n <= Draw::MaxLevels; ++n) {
        const QString total = Draw::ReadAwardCount(n);
        const QString perRound = Draw::ReadPerRound(n);
        m_totals.at(n - 1)->setText(total);
        m_perRounds.at(n - 1)->setText(perRound);
        updateRounds(n);
        // toInt gives 0 for text that is not a number, so such a level adds nothing to the sum.
        if (!total.isEmpty() && !perRound.isEmpty())
            winners += total.trimmed().toInt();
    }
    m_participants->clear();
    m_winners->clear();
    // The two counts are shown only when the participant file exists; otherwise both labels stay
    // blank after the clears above.
    if (QFile::exists(Draw::MobileFile())) {
        m_participants->setText(QStringLiteral("共有") + QString::number(Draw::RulesParticipantCount()) +
                                QStringLiteral("个人参与抽奖"));
        m_winners->setText(QString::number(winners) + QStringLiteral("个人中奖"));
    }
}

// The line edits are children, so the QObject base destructor deletes them after this body has
// run. This body disconnects only their signals to this dialog, so no lambda can call updateRounds
// on a half-destroyed form.
Tcrampruleform::~Tcrampruleform()
{
    // Closing the window takes the focus from a field, which then finishes
    // its editing: by then there is no form left to count its rounds.
    for (QLineEdit *edit : m_totals + m_perRounds)
        edit->disconnect(this);
}

// The rounds text comes from the fields' current text, not from stored data, so it reflects
// unsaved edits. level is 1-based.
void Tcrampruleform::updateRounds(int level)
{
    m_rounds.at(level - 1)->setText(
        Draw::RoundsText(m_totals.at(level - 1)->text(), m_perRounds.at(level - 1)->text()));
}

// Returns the label as last computed by updateRounds; level is 1-based.
QString Tcrampruleform::RoundsLabel(int level) const
{
    return m_rounds.at(level - 1)->text();
}

// Joins both label texts with no separator. The result is empty when the participant file was
// missing at the last FormShow.
QString Tcrampruleform::Summary() const
{
    return m_participants->text() + m_winners->text();
}

// A refused key shows a message and returns true, which consumes it so the field never sees it.
// Keys without text, such as arrows, pass through countKeyAllowed, and so does "-".
bool Tcrampruleform::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && !countKeyAllowed(static_cast<QKeyEvent *>(event), QStringLiteral("0123456789"))) {
        MsgBox::Show(QStringLiteral("请输入数字"));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Gathers every level's two texts in level order and saves them in one SaveRules call. Every
// message SaveRules puts in skipped is shown in turn, even when a problem follows. A problem keeps
// the dialog open and focuses that level's total field.
void Tcrampruleform::Button1Click()
{
    QStringList totals, perRounds, skipped;
    for (int i = 0; i < Draw::MaxLevels; ++i) {
        totals << m_totals.at(i)->text();
        perRounds << m_perRounds.at(i)->text();
    }
    const Draw::SaveProblem problem = Draw::SaveRules(totals, perRounds, &skipped);
    for (const QString &message : skipped)
        MsgBox::Show(message);
    if (!problem.message.isEmpty()) {
        MsgBox::Show(problem.message);
        m_totals.at(problem.level - 1)->setFocus();
        return;
    }
    accept();
}

// ---- Red list ------------------------------------------------------------------------------

Tredawardperform::Tredawardperform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("redawardperform"));
    setWindowTitle(QStringLiteral("红名单设置"));
    const NumberListForm form = numberListForm(this, QStringLiteral("手机号列表中,中奖等级以数字填写"));
    Memo1 = form.memo;
    Edit1 = form.edit;
    form.row->addWidget(new QLabel(QStringLiteral("中奖等级"), this));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (int n = 1; n <= Draw::MaxLevels; ++n)
        ComboBox1->addItem(QString::number(n));
    // No level is selected at the start. currentIndex -1 is how Button3Click and Button1Click tell
    // that no level was chosen.
    ComboBox1->setCurrentIndex(-1);
    // Room for a level beside the arrow, also where a skin's border and
    // padding take theirs.
    ComboBox1->setMinimumContentsLength(3);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    form.row->addWidget(ComboBox1);
    connect(form.add, &QPushButton::clicked, this, &Tredawardperform::Button3Click);
    connect(form.ok, &QPushButton::clicked, this, &Tredawardperform::Button1Click);
    FormShow();
}

void Tredawardperform::FormShow()
{
    // Loads the red list into the memo and caches the participant lines that judgemobile checks
    // against. Changes to the participant file after this call are not seen until FormShow runs
    // again.
    setMemoLines(Memo1, Draw::ReadLines(Draw::RedFile()));
    m_participants = Draw::ReadLines(Draw::MobileFile());
}

// Checks only the typed number, trimmed. If it is empty or not among the cached participants, a
// message is shown and focus returns to the field. The level is not checked here.
bool Tredawardperform::judgemobile()
{
    const QString number = Edit1->text().trimmed();
    if (number.isEmpty()) {
        MsgBox::Show(QStringLiteral("手机号不能为空，请输入"));
        Edit1->setFocus();
        return false;
    }
    if (!Draw::IsParticipantLine(number, m_participants)) {
        MsgBox::Show(QStringLiteral("参加抽奖的手机号没有此号码，请重新输入"));
        Edit1->setFocus();
        return false;
    }
    return true;
}

// Does no checks itself, so callers validate the number and level first. It appends one line
// "number,level": 13888888888 with level 2 gives "13888888888,2". Then it clears both inputs for
// the next entry.
void Tredawardperform::addPending()
{
    QStringList lines = memoLines(Memo1);
    // A memo whose text starts with a newline would otherwise keep a blank first row ahead of the
    // new entry.
    if (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    lines << Edit1->text().trimmed() + QLatin1Char(',') + ComboBox1->currentText();
    setMemoLines(Memo1, lines);
    Edit1->clear();
    ComboBox1->setCurrentIndex(-1);
}

// The number is checked before the level, so an empty number is reported first even when no level
// is chosen either.
void Tredawardperform::Button3Click()
{
    if (!judgemobile())
        return;
    if (ComboBox1->currentIndex() < 0) {
        MsgBox::Show(QStringLiteral("中奖等级不能为空"));
        ComboBox1->setFocus();
        return;
    }
    addPending();
}

// A typed number that has not been added needs a level before anything is saved; a level chosen
// with no number is ignored. Blank lines are dropped, and the rest go to CheckRedLines. Only after
// that check is a pending entry checked with judgemobile and appended, and the whole memo written
// to the red file.
void Tredawardperform::Button1Click()
{
    const bool pendingNumber = !Edit1->text().trimmed().isEmpty();
    const bool pendingLevel = ComboBox1->currentIndex() >= 0;
    if (pendingNumber && !pendingLevel) {
        MsgBox::Show(QStringLiteral("中奖等级不能为空"));
        ComboBox1->setFocus();
        return;
    }
    QStringList lines;
    for (const QString &line : memoLines(Memo1)) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    // The memo is rewritten without blanks before the check, so problem.line counts the same rows
    // the user sees.
    setMemoLines(Memo1, lines);
    const Draw::RedLineProblem problem = Draw::CheckRedLines(lines);
    if (problem.line >= 0) {
        MsgBox::Show(QStringLiteral("输入格式有误，数据格式如:13888888888,1"));
        QTextCursor cursor(Memo1->document()->findBlockByNumber(problem.line));
        cursor.setPosition(cursor.block().position() + problem.caret);
        Memo1->setTextCursor(cursor);
        Memo1->setFocus();
        return;
    }
    // A failed judgemobile returns here, leaving the dialog open with the cleaned memo shown and
    // nothing written.
    if (pendingNumber && pendingLevel) {
        if (!judgemobile())
            return;
        addPending();
    }
    // The memo is read again so that the entry appended just above is saved too.
    Draw::WriteLines(Draw::RedFile(), memoLines(Memo1));
    accept();
}

// ---- Result viewer ---------------------------------------------------------------------------

TfrmBrow::TfrmBrow(bool showPanel, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmBrow"));
    setWindowTitle(QStringLiteral("浏览抽奖结果"));
    resize(303, 317);
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *panelLayout = new QHBoxLayout(panel);
    CheckBox1 = new QCheckBox(QStringLiteral("自动弹出抽奖结果"), panel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("左方不显示抽奖结果"), panel);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    panelLayout->addWidget(CheckBox1);
    panelLayout->addWidget(CheckBox2);
    layout->addWidget(panel);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    QFont font = Memo1->font();
    font.setPixelSize(32);
    Memo1->setFont(font);
    // Each line centred: a plain text view lays every line out by the
    // document's own option, not by a line's format.
    QTextOption centred = Memo1->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    Memo1->document()->setDefaultTextOption(centred);
    layout->addWidget(Memo1);
    // The panel is built in both cases and only hidden for the pop-up, so both switches always
    // exist and stay connected.
    panel->setVisible(showPanel);
    // The switches start from the stored settings. Each toggle writes its setting at once through
    // SetSwitch, without waiting for the dialog to close.
    CheckBox1->setChecked(Draw::SwitchOn(Draw::IsPop()));
    CheckBox2->setChecked(Draw::SwitchOn(Draw::IsNoLeft()));
    connect(CheckBox1, &QCheckBox::toggled, this, [](bool on) { Draw::SetSwitch(Draw::IsPop(), on); });
    connect(CheckBox2, &QCheckBox::toggled, this, [](bool on) { Draw::SetSwitch(Draw::IsNoLeft(), on); });
}

// Replaces the whole text, then moves the caret to the end and sets the scroll bar to its maximum,
// so the newest line is in view after each update.
void TfrmBrow::setLines(const QStringList &lines)
{
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor cursor = Memo1->textCursor();
    cursor.movePosition(QTextCursor::End);
    Memo1->setTextCursor(cursor);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

QString TfrmBrow::text() const
{
    return Memo1->toPlainText();
}

// ---- Supplementary draw ----------------------------------------------------------------------

Trewnewawardfrom::Trewnewawardfrom(DrawEngine &engine, QWidget *parent) : QDialog(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("rewnewawardfrom"));
    setWindowTitle(QStringLiteral("补充抽奖"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("请输入抽取个数"), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The field's key presses go through eventFilter below.
    Edit1->installEventFilter(this);
    row->addWidget(Edit1);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("中奖等级以数字填写"), this));
    const ButtonRow buttons = buttonRow(this, {{"Button1", QStringLiteral("确定")}, {"Button2", QStringLiteral("取消")}});
    QPushButton *ok = buttons.buttons.at(0);
    layout->addLayout(buttons.layout);
    connect(ok, &QPushButton::clicked, this, &Trewnewawardfrom::Button1Click);
}

// Zero is not among the allowed digits, but "-", backspace, Enter and keys with no text still
// pass. Text such as "12" or "-3" can therefore still be typed, and Button1Click checks it.
bool Trewnewawardfrom::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && !countKeyAllowed(static_cast<QKeyEvent *>(event), QStringLiteral("123456789"))) {
        MsgBox::Show(QStringLiteral("请输入1到9的数字，来表示抽取个数"));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Empty text, text that is not an integer, and counts below 1 are each refused with a message:
// "-3" parses to -3 and is refused. A valid count goes to the engine's ArmSupplement. A non-empty
// result from it is shown as a message and keeps the dialog open.
void Trewnewawardfrom::Button1Click()
{
    const QString text = Edit1->text().trimmed();
    if (text.isEmpty()) {
        MsgBox::Show(QStringLiteral("奖项等级不能为空，请输入"));
        return;
    }
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < 1) {
        MsgBox::Show(QStringLiteral("请输入1到9的数字，来表示抽取个数"));
        return;
    }
    const QString problem = m_engine.ArmSupplement(count);
    if (!problem.isEmpty()) {
        MsgBox::Show(problem);
        return;
    }
    accept();
}

// ---- Participant list editor ----------------------------------------------------------------------

Tgetinfoform::Tgetinfoform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("getinfoform"));
    setWindowTitle(QStringLiteral("信息筛选"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("注：每行输入一个手机号码"), this));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Only the memo's key presses go through eventFilter below.
    Memo1->installEventFilter(this);
    layout->addWidget(Memo1);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(Label2);
    // The buttons sit at the left. Only the first four get handlers here; the fifth is captioned
    // 取消 and so rejects through buttonRow.
    const ButtonRow buttons = buttonRow(this,
                                        {{"Button1", QStringLiteral("导入文本")},
                                         {"Button2", QStringLiteral("过滤数据")},
                                         {"Button4", QStringLiteral("清空数据")},
                                         {"Button3", QStringLiteral("保存")},
                                         {"Button5", QStringLiteral("取消")}},
                                        true);
    layout->addLayout(buttons.layout);
    connect(buttons.buttons.at(0), &QPushButton::clicked, this, &Tgetinfoform::Button1Click);
    connect(buttons.buttons.at(1), &QPushButton::clicked, this, &Tgetinfoform::Button2Click);
    connect(buttons.buttons.at(2), &QPushButton::clicked, this, &Tgetinfoform::Button4Click);
    connect(buttons.buttons.at(3), &QPushButton::clicked, this, &Tgetinfoform::Button3Click);
    FormShow();
}

// The count label is the number of lines read from the file at load time.
void Tgetinfoform::FormShow()
{
    const QStringList lines = Draw::ReadLines(Draw::MobileFile());
    setMemoLines(Memo1, lines);
    Label2->setText(QStringLiteral("共") + QString::number(lines.size()) + QStringLiteral("条数据"));
}

QString Tgetinfoform::CountText() const
{
    return Label2->text();
}

// Filters only the memo. Typed characters other than digits, backspace and Enter are dropped
// silently, with no message. Keys with no text, such as arrows, pass.
bool Tgetinfoform::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The copy and paste shortcuts can carry a control character as their text, which the
        // digit check below would swallow. Returning false lets them reach the memo, so pasted
        // text is not limited to digits.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste))
            return false;
        const QString text = key->text();
        if (!text.isEmpty()) {
            const QChar c = text.at(0);
            const bool pass = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('\b') ||
                              c == QLatin1Char('\r') || c == QLatin1Char('\n');
            if (!pass)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The imported file's lines go after the memo's current lines rather than replacing them. A
// cancelled file choice gives an empty path and changes nothing.
void Tgetinfoform::Button1Click()
{
    const QString path =
        Tarardmainform::Dialogs().openFile(this, QStringLiteral("导入文本"), QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty())
        return;
    QStringList lines = memoLines(Memo1);
    lines << Draw::ReadLines(path);
    setMemoLines(Memo1, lines);
}

// Needs some non-blank text. The memo is then replaced by whatever DistinctNumbers returns for its
// lines.
void Tgetinfoform::Button2Click()
{
    if (Memo1->toPlainText().trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("请先录入手机号码"));
        return;
    }
    setMemoLines(Memo1, Draw::DistinctNumbers(memoLines(Memo1)));
}

// Saves the memo lines as they stand, blanks included. The dialog closes only when
// SaveParticipants reports success; a failure keeps the dialog and its text.
void Tgetinfoform::Button3Click()
{
    if (!Draw::SaveParticipants(memoLines(Memo1))) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    accept();
}

// Only the memo is cleared; nothing is saved until 保存.
void Tgetinfoform::Button4Click()
{
    Memo1->clear();
}

// ---- Received-SMS participants -----------------------------------------------------------------------

TgetClientinfoForm::TgetClientinfoForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("getClientinfoForm"));
    setWindowTitle(QStringLiteral("获取客户端数据"));
    auto *layout = new QFormLayout(this);
    // Both dates come from one currentDateTime call, so the default window is the same day from
    // 00:00 to 23:59, even near midnight.
    const QDateTime now = QDateTime::currentDateTime();
    m_fromDate = new QDateEdit(now.date(), this);
    m_fromDate->setObjectName(QStringLiteral("DateFrom"));
    m_fromTime = new QTimeEdit(QTime(0, 0), this);
    m_fromTime->setObjectName(QStringLiteral("TimeFrom"));
    m_toDate = new QDateEdit(now.date(), this);
    m_toDate->setObjectName(QStringLiteral("DateTo"));
    m_toTime = new QTimeEdit(QTime(23, 59), this);
    m_toTime->setObjectName(QStringLiteral("TimeTo"));
    for (QDateEdit *d : {m_fromDate, m_toDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    for (QTimeEdit *t : {m_fromTime, m_toTime})
        t->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *from = new QHBoxLayout;
    from->addWidget(m_fromDate);
    from->addWidget(m_fromTime);
    auto *to = new QHBoxLayout;
    to->addWidget(m_toDate);
    to->addWidget(m_toTime);
    layout->addRow(QStringLiteral("从"), from);
    layout->addRow(QStringLiteral("到"), to);
    const ButtonRow buttons = buttonRow(this, {{"Button1", QStringLiteral("确定")}, {"Button2", QStringLiteral("取消")}});
    QPushButton *ok = buttons.buttons.at(0);
    layout->addRow(buttons.layout);
    // Button1Click only reports whether the dialog may close, and accept is called here. setWindow
    // can preset the range before the dialog runs.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Button1Click())
            accept();
    });
}

void TgetClientinfoForm::setWindow(const QDateTime &from, const QDateTime &to)
{
    m_fromDate->setDate(from.date());
    m_fromTime->setTime(from.time());
    m_toDate->setDate(to.date());
    m_toTime->setTime(to.time());
}

// Each boundary combines its date with its time. With the defaults, that is today 00:00 to today
// 23:59. A false result from AppendReceivedSenders shows a message and keeps the dialog open.
bool TgetClientinfoForm::Button1Click()
{
    if (!m_fromDate->date().isValid()) {
        MsgBox::Show(QStringLiteral("起始时间不能为空"));
        return false;
    }
    if (!m_toDate->date().isValid()) {
        MsgBox::Show(QStringLiteral("结束时间不能为空"));
        return false;
    }
    const QDateTime from(m_fromDate->date(), m_fromTime->time());
    const QDateTime to(m_toDate->date(), m_toTime->time());
    if (!Draw::AppendReceivedSenders(from, to)) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return false;
    }
    return true;
}

// ---- Blacklist ---------------------------------------------------------------------------------------

TBlackpersonform::TBlackpersonform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Blackpersonform"));
    setWindowTitle(QStringLiteral("黑名单设置"));
    const NumberListForm form = numberListForm(this, QStringLiteral("手机号列表中"));
    Memo1 = form.memo;
    Edit1 = form.edit;
    connect(form.add, &QPushButton::clicked, this, &TBlackpersonform::Button3Click);
    connect(form.ok, &QPushButton::clicked, this, &TBlackpersonform::Button1Click);
    FormShow();
}

void TBlackpersonform::FormShow()
{
    setMemoLines(Memo1, Draw::ReadLines(Draw::BlackFile()));
}

// The number only has to be non-blank. It is not checked against the participants, and no level is
// asked for. It is appended trimmed, and the field is cleared.
void TBlackpersonform::Button3Click()
{
    if (Edit1->text().trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("手机号码不能为空"));
        return;
    }
    QStringList lines = memoLines(Memo1);
    lines << Edit1->text().trimmed();
    setMemoLines(Memo1, lines);
    Edit1->clear();
}

// A number still in the field is added first, so 确定 does not lose it. An empty field skips that
// step, since Button3Click would show its empty-number message.
void TBlackpersonform::Button1Click()
{
    if (!Edit1->text().trimmed().isEmpty())
        Button3Click();
    // Empty lines are no numbers: they would only shrink the participant count.
    QStringList lines;
    // Lines are saved trimmed, so stray spaces around a number do not reach the blacklist file.
    for (const QString &line : memoLines(Memo1)) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    Draw::WriteLines(Draw::BlackFile(), lines);
    accept();
}

// ---- Caption font ---------------------------------------------------------------

namespace {

struct NamedColour {
    const char *name;
    QRgb rgb;
};
// These entries become the combo's items in this order. Each item's data is its QColor, which
// selectColor matches with findData.
const NamedColour kBasicColours[] = {
    {"黑色", 0x000000}, {"褐红色", 0x800000}, {"绿色", 0x008000}, {"橄榄色", 0x808000},
    {"藏青色", 0x000080}, {"紫色", 0x800080}, {"深青色", 0x008080}, {"灰色", 0x808080},
    {"银色", 0xc0c0c0}, {"红色", 0xff0000}, {"酸橙色", 0x00ff00}, {"黄色", 0xffff00},
    {"蓝色", 0x0000ff}, {"紫红色", 0xff00ff}, {"水绿色", 0x00ffff}, {"白色", 0xffffff},
};

// Returns a 16×16 icon filled with the colour. With a one-pixel pen, drawRect(0, 0, 15, 15)
// outlines the outermost pixels, so white and pale colours still show an edge.
QIcon colourSwatch(const QColor &color)
{
    QPixmap swatch(16, 16);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(Qt::darkGray);
    painter.drawRect(0, 0, 15, 15);
    return QIcon(swatch);
}

} // namespace

TCaptionFontDialog::TCaptionFontDialog(const QFont &font, const QColor &color, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CaptionFontDialog"));
    setWindowTitle(QStringLiteral("抽奖字幕设置"));
    auto *layout = new QVBoxLayout(this);
    FontDialog1 = new QFontDialog(font, this);
    FontDialog1->setObjectName(QStringLiteral("FontDialog1"));
    // NoButtons removes the font dialog's own OK and Cancel, leaving the ones below. The
    // non-native dialog is needed to embed it and to reach its sample field.
    FontDialog1->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // The Qt::Widget flag makes the font dialog a child widget laid out inside this dialog instead
    // of a separate window.
    FontDialog1->setWindowFlags(Qt::Widget);
    layout->addWidget(FontDialog1);

    auto *colourRow = new QHBoxLayout;
    auto *colourLabel = new QLabel(QStringLiteral("颜色(&C):"), this);
    ColorBox = new QComboBox(this);
    ColorBox->setObjectName(QStringLiteral("ColorBox"));
    for (const NamedColour &colour : kBasicColours)
        ColorBox->addItem(colourSwatch(QColor(colour.rgb)), QString::fromUtf8(colour.name), QColor(colour.rgb));
    // The label's &C mnemonic moves focus to the colour box.
    colourLabel->setBuddy(ColorBox);
    QPushButton *other = button(this, "OtherColor", QStringLiteral("其他颜色(&M)..."));
    connect(other, &QPushButton::clicked, this, &TCaptionFontDialog::OtherColorClick);
    colourRow->addWidget(colourLabel);
    colourRow->addWidget(ColorBox, 1);
    colourRow->addWidget(other);
    layout->addLayout(colourRow);
    // Connected before selectColor, so later index changes repaint the sample. selectColor also
    // repaints directly, because choosing the first item raises no signal when the index is
    // already 0.
    connect(ColorBox, &QComboBox::currentIndexChanged, this, &TCaptionFontDialog::showColorInSample);
    selectColor(color);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QFont TCaptionFontDialog::selectedFont() const
{
    return FontDialog1->currentFont();
}

// The colour is the current item's data, so the custom entry counts like any named one.
QColor TCaptionFontDialog::selectedColor() const
{
    return ColorBox->currentData().value<QColor>();
}

// An invalid colour counts as white. A colour found among the items is selected. Any other colour
// becomes a 自定义 entry at index 0, which shifts 黑色 to index 1.
void TCaptionFontDialog::selectColor(const QColor &color)
{
    const QColor wanted = color.isValid() ? color : QColor(Qt::white);
    int at = ColorBox->findData(wanted);
    if (at < 0) {
        // A colour of no name: the first entry, until another one is chosen.
        if (ColorBox->itemText(0) == QLatin1String("自定义"))
            ColorBox->removeItem(0);
        ColorBox->insertItem(0, colourSwatch(wanted), QStringLiteral("自定义"), wanted);
        at = 0;
    }
    ColorBox->setCurrentIndex(at);
    // Called directly because setCurrentIndex raises no signal when the index does not change.
    showColorInSample();
}

void TCaptionFontDialog::showColorInSample()
{
    // The sample field is found by the object name Qt gives it inside the font dialog. When it is
    // not found, nothing is painted.
    auto *sample = FontDialog1->findChild<QLineEdit *>(QStringLiteral("qt_fontDialog_sampleEdit"));
    if (!sample)
        return;
    // The sample's own style sheet holds over the skin's. A light colour
    // shows on a dark ground, a dark one on white, so that it stays readable.
    const QColor color = selectedColor();
    // lightness() runs from 0 to 255. Silver, at 192, gets the dark grey ground, while grey, at
    // 128, gets white.
    const QColor ground = color.lightness() > 160 ? QColor(0x40, 0x40, 0x40) : QColor(Qt::white);
    sample->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background-color: %2; }")
                              .arg(color.name(), ground.name()));
}

// Opens Qt's own colour dialog on the current colour through the main form's Dialogs().exec. Only
// an accepted choice changes the selection, through selectColor, which may add a custom entry.
void TCaptionFontDialog::OtherColorClick()
{
    QColorDialog dialog(selectedColor(), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (Tarardmainform::Dialogs().exec(&dialog) == QDialog::Accepted)
        selectColor(dialog.currentColor());
}
