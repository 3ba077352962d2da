#pragma once
// Charge-on-behalf ("代扣费"): customers pay by sending a command word to the
// account's service number; the gateway collects these upstream messages.
//
// The price rules (table feeset) come from the gateway with GETSPTYPE:
//   request "#GETSPTYPE#args#" + AccountSerial + "<EOF>",
//   reply "#GETSPTYPE#SUC#" + rows joined by "@#@" + "<EOF>", each row
//   "command|||kind|||price|||limit|||reply number|||network".
// The messages come in batches with RECGX:
//   request "#RECGX#args#" + AccountSerial + "<EOF>",
//   reply "#RECGX#SUC#args#" total "#args#" n ("#args#" record){n} "<EOF>",
//   each record "key|||number|||text|||link id|||yyyy-m-d h:m:s";
//   "#RECGX#ERR#<EOF>" when nothing waits.
// Each message is priced by the first rule whose command begins its text and
// stored as a tSMSLists row with SMSType 3. Everything from the gateway
// reaches SQL as bound values; numbers are checked before they are stored.
//
// Main thread only; every request blocks the window for its exchange.
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct TFeeRule {
    QString Command;
    int Type = 0;                    // 0 per message, 1 monthly (other values as received)
    double price = 0.0;
    std::optional<double> LimitPirce; // per-message rules: most per number and month; none = no limit
    QString ReplyNum;
    QString NetType;                 // "移动", "联通", "小灵通" or empty
};

// Takes a GETSPTYPE reply apart. False when it is not a success or a row is
// short or holds a price or limit that is no number: then nothing may be
// replaced (*error names the fault).
bool ParseFeeRules(const QString &reply, QList<TFeeRule> *rules, QString *error = nullptr);
// Replaces every rule by these in one transaction (all or nothing).
bool StoreFeeRules(const QList<TFeeRule> &rules);
// The rules in the order they were stored (the first match wins).
QList<TFeeRule> LoadFeeRules();
// "获取参数": socket mode and service 5 checked (with their messages), the
// request, then the rules replaced. True when they were replaced; otherwise
// the old rules stay and a box says why (no answer, an answer too long to
// be taken whole, refused by the gateway, a reply that cannot be read).
bool FetchFeeRules();

// The price of one message and the Type it is stored with.
struct TChargePrice {
    double Price = 0.0;
    int Type = 0;
};
// Prices a message of number sent in the month of when, against the charge
// records already stored: a monthly command once per number and month, a
// per-message command up to its limit per number and month.
TChargePrice PriceChargeMessage(const QList<TFeeRule> &rules, const QString &number, const QString &text,
                                const QDate &when);

struct TChargeMessage {
    QString ServiceNo;    // the gateway's unique number
    QString MobilePhone;  // a leading "86" removed, at most 20 characters
    QString SMSContent;
    QString LinkId;       // stored in ServiecNoExt
    QString SendTime;     // "yyyy-MM-dd hh:mm:ss"
    QDate Month;          // of the message's own time; invalid when the time had no date
};
struct TChargeBatch {
    bool Success = false;  // "#RECGX#SUC#"
    bool NothingWaiting = false; // "#RECGX#ERR#<EOF>"
    int Total = 0;
    int Count = 0;
    QList<TChargeMessage> Messages;
    bool Malformed = false;
};
TChargeBatch ParseChargeBatch(const QString &reply);

// What the fetch asks of the windows. Every hook may be empty.
struct TChargeHooks {
    // The fetch is over: the node with code 25 and the panel's list.
    std::function<void()> finished;
};
TChargeHooks &ChargeHooks();

struct TChargeRun {
    bool Refused = false;        // busy or not in socket mode
    int Requests = 0;
    int Stored = 0;
    bool NothingWaiting = false;
    int AreasFilled = 0;
};
// "接收信息": every batch until the announced total arrived (bounded: a batch
// without messages ends the fetch), each message priced and stored, then the
// province and city of the new records from the number-area file. The
// general progress window (data/operationwindows.h) shows each batch's arrival.
TChargeRun RunChargeReceive();

// Fills sheng and shi of the charge records that have no city yet from the
// number-area file by their number's first seven digits; returns how many
// records got one. Without the file nothing changes.
int FillChargeAreas();
