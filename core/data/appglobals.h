#pragma once
// Process-wide state of the main program, set at start and read everywhere.
#include <QString>

// 0 after a login as administrator, 1 after a login as operator.
extern int IsOperator;
// The trace log (AppDir + "log.txt") and its switch; AppendLog writes only when on.
extern QString TraceLogFile;
extern bool TraceLogOn;
extern bool UseOwnProtocol;
// Characters per SMS part, a double-byte character counting as one.
extern int SmsLength;
constexpr int PhsSmsLength = 56;
// Signature mode is on at start.
extern bool SignatureMode;

// The gateway account (serial and password), loaded at start.
extern QString AccountSerial;
extern QString AccountPassword;

// The process-wide date and time formats (Delphi patterns) that dates get
// when they are turned into text without a format of their own.
extern QString ShortDateFormat;
extern QString LongDateFormat;
extern QString ShortTimeFormat;
extern QString LongTimeFormat;
extern QString DateSeparator;

// 1 while the main window's creation runs.
extern bool StartingUp;
// The send engine writes no exchange log when the option file says so.
extern bool SaveExchangeLog;
// The send engine logs in again before each batch.
extern bool ReconnectEachBatch;
extern bool TestYEMode, TestYE2Mode, TestAllMode;
extern int OemType;
extern double ChargeCoefficient;
extern QString CompanySignature;

// Built-in names of the main program.
inline QString DefaultAppTitle() { return QStringLiteral("Morvik无线客户关系管理系统(Linqora)"); }
