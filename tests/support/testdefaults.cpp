/*
 * UseTestDefaults sets every process-wide send, gateway and message-box value back to what a test
 * starts from. The send's own timings and limits are copied from the program's
 * constant-initialised values at static start-up, and each call restores them from these copies,
 * undoing anything a test set, such as keepNumbers.
 */
#include "testdefaults.h"

#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "send/personalsend.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "waits.h"

namespace {

// The send's own timings and limits as the program starts with them (they
// are constant-initialised, so these copies are taken before any test runs).
const int ProgramUnconfirmedBatchRetryMs = UnconfirmedBatchRetryMs;
const int ProgramWaitingRecordsRetryMs = WaitingRecordsRetryMs;
const qint64 ProgramSendRoomFloor = SendRoomFloor;
const int ProgramSendKeptNumbers = SendKeptNumbers;
const bool ProgramSendSpillNumbers = SendSpillNumbers;

} // namespace

void UseTestDefaults()
{
    HttpMode = false;
    HttpGateway::UnInit();
    ReplyTimeout = WaitLimitSeconds;
    LoginTimeout = WaitLimitSeconds;
    // The current batch size and the default are both 70, so a test that changed BatchSize does
    // not carry that size into the next test.
    BatchSize = DefaultBatchSize = 70;
    ReconnectEachBatch = false;
    SaveExchangeLog = false;
    SendRetryDelayMs = 10;
    // Restored from the copies made before any test ran, rather than set to fixed numbers.
    UnconfirmedBatchRetryMs = ProgramUnconfirmedBatchRetryMs;
    WaitingRecordsRetryMs = ProgramWaitingRecordsRetryMs;
    SendRoomFloor = ProgramSendRoomFloor;
    SendKeptNumbers = ProgramSendKeptNumbers;
    SendSpillNumbers = ProgramSendSpillNumbers;

    IsOperator = 0;
    SmsLength = 70;
    SignatureMode = true;
    CompanySignature.clear();
    ChargeCoefficient = 1.0;
    SystemBusy = false;
    AutoSendMode = false;
    SilentSend = false;
    PersonalBatchSize = 7;
    ResendRecordIds.clear();
    ClearScheduleFields();
    ResetRecordWriter();

    // The record of shown boxes is cleared and the scripted answers are emptied, so boxes fall
    // back to their default button.
    MsgBox::clearRecorded();
    MsgBox::scriptAnswers({});
}
