#pragma once
// The process-wide values a test starts from, so that one test's settings
// never reach the next: the program's own defaults, with the gateway's reply
// and login time-outs the tests' wait limit (waits.h: the peer answers however
// busy the machine is; a test that waits out a silence sets a short one
// itself) and the send's retry pause 10 ms, as the tests against the gateway
// peer want them, and the exchange log off. The send's other timings and
// limits are the program's (the later tries of a batch in doubt and of
// records waiting for room, the disk room a send needs, the numbers it keeps
// in memory). Also the HTTP library's state, the schedule fields, the record
// writer, the numbers a resend names, and the message boxes' record (empty,
// no scripted answers). The gateway's address and account stay as they are
// (UseGatewayPeer sets them). A test sets what it needs otherwise after this.
void UseTestDefaults();
