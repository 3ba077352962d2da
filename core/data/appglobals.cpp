/*
 * Defines the process-wide settings that appglobals.h declares, with the values they hold until
 * the program sets them at start.
 */
#include "data/appglobals.h"

int IsOperator = 0;
QString TraceLogFile;
bool TraceLogOn = false;
bool UseOwnProtocol = false;
// Seventy characters per SMS part on a mobile; a PHS part uses PhsSmsLength (56) instead.
int SmsLength = 70;
bool SignatureMode = true;
QString AccountSerial;
QString AccountPassword;
QString ShortDateFormat = QStringLiteral("yyyyMMdd");
QString LongDateFormat = QStringLiteral("yyyyMMdd");
QString ShortTimeFormat = QStringLiteral("HHMM");
QString LongTimeFormat = QStringLiteral("HHMMss");
QString DateSeparator = QStringLiteral("-");

bool StartingUp = false;
bool SaveExchangeLog = true;
bool ReconnectEachBatch = false;
bool TestYEMode = false;
bool TestYE2Mode = false;
bool TestAllMode = false;
int OemType = 0;
double ChargeCoefficient = 1.0;
QString CompanySignature;
