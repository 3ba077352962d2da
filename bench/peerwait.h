#pragma once
// How long a benchmark waits for a peer it started (a server program, a
// second instance of itself) to listen or to answer a login: as long as the
// tests wait for theirs (tests/support/waits.h), since the benchmarks' small
// runs are tests too and run on loaded machines. Each such wait ends as soon
// as the peer is there; the limit only bounds how long a failure takes.
inline constexpr int PeerWaitLimitMs = 30000;
