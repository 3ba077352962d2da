/*
 * Shows the survey sends with their delivered recipients, each recipient's answer, and the answers
 * counted. The constructor builds the frame through TRecordPanel's helpers and reads every send at
 * once. Each read goes through openRecords, which builds its statement with SurveyRecordsSelect
 * from a condition and an optional period. After any cursor move, ADOQuery1AfterScroll rereads the
 * recipients by send id and refreshes the summary memo. Sorting and rereading run the model's last
 * statement again with its bound values, so the period, the condition and the order are all kept.
 * The footer keeps one text per column in m_footers and remembers its period, so a reread can
 * count the total again.
 */
#include "records/surveyrecordspanel.h"

#include "data/datamodule.h"
#include "records/querybuilder.h"
#include "sending/senderopeners.h"
#include "receive/surveyrecords.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

TSMSSearch::TSMSSearch(QWidget *owner) : TRecordPanel(owner, QStringLiteral("市场调查"))
{
    setObjectName(QStringLiteral("SMSSearch"));

    ButtonQuery = addPeriodRow(dtime3, "dtime3", dtime4, "dtime4", "ButtonQuery", &TSMSSearch::ButtonQueryClick);
    Button2 = addButton("Button2", QStringLiteral("高级查询"), &TSMSSearch::Button2Click);
    addButtonGap();
    Button1 = addButton("Button1", QStringLiteral("发送调查内容"), &TSMSSearch::Button1Click);
    Button10 = addButton("Button10", QStringLiteral("重发"), &TSMSSearch::Button10Click);
    Button14 = addButton("Button14", QStringLiteral("转发"), &TSMSSearch::Button14Click);
    Button9 = addExportButton("Button9");

    addRecordGrid(DBGrid3, "DBGrid3", 1);
    FooterLabel = addFooter();
    addCountRow(Label4, "Label4", QStringLiteral("发送成功记录条数为:"), Label2, "Label2", &lblXS);
    // The recipients take two thirds of the width, the memos one; the text
    // takes two thirds of the memos' height, the answers one.
    addRecipientRow(DBGrid1, "DBGrid1", ADOTable1, 2, 1);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    memoColumn()->setStretchFactor(Memo1, 2);
    // Placeholder text until a send is current; ADOQuery1AfterScroll replaces it.
    Memo2 = new QPlainTextEdit(QStringLiteral("总条数: 不回复的条数：回复Y的条数,回复N的条数："));
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    memoColumn()->addWidget(Memo2, 1);
    addFindAction("N1", &TSMSSearch::N1Click);
    addRecipientExport("N2");

    // Set directly rather than through startList, and before the first read.
    RecordListKind = QStringLiteral("smsresearch");
    // Reads every send when the panel is built, not quietly, so a failed statement shows its
    // message.
    openRecords(QString(), {}, QDate(), QDate(), false);
}

bool TSMSSearch::openRecords(const QString &condition, const QVariantList &conditionParams, const QDate &from,
                             const QDate &to, bool quiet)
{
    // SurveyRecordsSelect may add its own values to the list, so it works on a copy and the
    // caller's values stay untouched.
    QVariantList params = conditionParams;
    const QString sql = SurveyRecordsSelect(from, to, &params, condition);
    // On failure nothing after this runs, so the titles, cursor, recipients and counts stay as
    // they were.
    if (!readRecords(sql, params, quiet, QString(), true))
        return false;
    titleRecordColumns({{"smscontent", QStringLiteral("短信内容"), 310},
                        {"sendtime", QStringLiteral("发送时间")},
                        {"mobilelistcount", QStringLiteral("发送条数")}});
    goToFirstRecord(true);
    ADOQuery1AfterScroll();
    ShowRecordCounts();
    return true;
}

void TSMSSearch::currentRecordChanged()
{
    ADOQuery1AfterScroll();
    ShowRecordCounts();
}

void TSMSSearch::DBGridEh1CellClick()
{
    const QSqlRecord rec = currentRecord();
    // The memo stays blank when the send has no recipients or no record is current.
    const int recipients = showRecipientCount();
    Memo1->setPlainText(recipients == 0 || rec.isEmpty() ? QString()
                                                          : rec.value(QStringLiteral("SMSContentAll")).toString());
    showCharge(rec);
}

void TSMSSearch::ADOQuery1AfterScroll()
{
    // An id of 0 is handled as "no send": the recipient read still runs with 0, but the memo and
    // charge are skipped and the summary gets a fixed text.
    const int smsId = currentId();
    readRecipients(SurveyRecipientsSelect(), {smsId});
    titleRecipientColumns({QString(), QString(), QStringLiteral("姓名"), QStringLiteral("手机"), QString(), QString(),
                           QString(), QStringLiteral("单位"), QStringLiteral("回复内容")});
    if (smsId == 0) {
        Memo2->setPlainText(QStringLiteral("没回复的0条"));
        return;
    }
    DBGridEh1CellClick();
    Memo2->setPlainText(SurveyReplySummary(smsId));
}

void TSMSSearch::SetFooter(int column, const QString &text)
{
    // Every column's text is stored, but only columns 2 and 6 are shown, joined by four spaces.
    // The colour is applied only once FooterColor is valid; a default QColor is invalid, so the
    // label keeps its style until the first dated query.
    m_footers[column] = text;
    FooterLabel->setText(m_footers.value(2) + QStringLiteral("    ") + m_footers.value(6));
    if (FooterColor.isValid())
        FooterLabel->setStyleSheet(QStringLiteral("background-color: ") + FooterColor.name());
}

bool TSMSSearch::ButtonQueryClick()
{
    if (!readPeriod(nullptr, nullptr))
        return false;
    // A blank picker becomes an invalid QDate, which leaves that end of the period open.
    const QDate from = IsBlankPeriod(dtime3) ? QDate() : dtime3->date();
    const QDate to = IsBlankPeriod(dtime4) ? QDate() : dtime4->date();
    Memo1->clear();
    if (!openRecords(QString(), {}, from, to, false))
        return false;
    // The footer is set only when at least one end is dated; with both blank it keeps whatever it
    // showed before. The period is stored so that readListAgain can count the same total again.
    if (from.isValid() || to.isValid()) {
        m_footerFrom = from;
        m_footerTo = to;
        FooterColor = QColor(Qt::yellow);
        SetFooter(2, QStringLiteral("合计"));
        SetFooter(6, SurveyMessageTotal(from, to));
    }
    return true;
}

void TSMSSearch::Button2Click()
{
    RunPanelQuery(this, QStringLiteral("smsresearch"), recordCaptions(),
                  [this](const SqlCondition &c) { return ApplyQueryCondition(c, true); });
}

bool TSMSSearch::ApplyQueryCondition(const SqlCondition &condition, bool quiet)
{
    Memo1->clear();
    // The condition text goes to SurveyRecordsSelect as it is, with invalid dates, so no period
    // applies.
    return condition.isEmpty() ? openRecords(QString(), {}, QDate(), QDate(), quiet)
                               : openRecords(condition.text, condition.values, QDate(), QDate(), quiet);
}

void TSMSSearch::Button1Click()
{
    // Empties the recipient staging table so the new survey in the sender starts with no numbers.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    RecordToOpen open;
    open.Kind = SmsSenderKind;
    open.DraftSmsId = -1;
    open.SurveySms = true;
    OpenRecordInSender(open);
    if (window())
        window()->activateWindow();
}

void TSMSSearch::Button10Click()
{
    ResendToRecipients(currentRecord(), SmsSenderKind, -1, TRecipientState::Delivered, true);
}

void TSMSSearch::Button14Click()
{
    ResendOrForward(currentRecord(), SmsSenderKind, {.AsNew = true, .SurveySms = true, .NoPhoneId = true});
}

QString TSMSSearch::recipientSource(QVariantList *params) const
{
    *params = {currentId()};
    return QStringLiteral(" tSMSListsChild where smsId=? and (errorcode is null or errorcode='')");
}

bool TSMSSearch::readLastStatement(const QString &order)
{
    QString sql = ADOQuery1->query().lastQuery();
    // Before the first read there is no statement to run again.
    if (sql.isEmpty())
        return false;
    // Everything from the last " order by " to the end is replaced; for example "... order by
    // sendtime desc" with order "smscontent" becomes "... order by smscontent".
    if (!order.isEmpty())
        sql.replace(sql.lastIndexOf(QStringLiteral(" order by ")), sql.size(), QStringLiteral(" order by ") + order);
    // The old bound values are reused, so the dates and condition values still apply.
    return readRecords(sql, ADOQuery1->query().boundValues(), true, QString(), true);
}

void TSMSSearch::sortRecords(int column)
{
    // Nothing is done on an empty grid or when takeOrder refuses the column.
    if (ADOQuery1->rowCount() == 0 || !takeOrder(column))
        return;
    // The loaded rows, sorted anew: the same statement in another order.
    if (readLastStatement(m_order)) {
        ADOQuery1AfterScroll();
        ShowRecordCounts();
    }
}

void TSMSSearch::readListAgain()
{
    // The period, the advanced query's condition and the order stay.
    if (!readLastStatement())
        return;
    goToFirstRecord(true);
    ADOQuery1AfterScroll();
    // The total is counted again only when a dated query put one in the footer.
    if (!Footer(6).isEmpty())
        SetFooter(6, SurveyMessageTotal(m_footerFrom, m_footerTo));
}
