#pragma once
// For long work that the window thread does itself (the monthly archive, disk
// work on the program's database connection), at its start and between two of
// its steps: what the program asked of the window system so far reaches it (a
// box just closed goes from the screen), and the window system's events run,
// so that the windows draw what was uncovered or changed and answer the
// window manager's ping. The user's input, the timers and the sockets wait
// until the work has ended, as in the wait for the gateway
// (gateway/gatewaywait.h): nothing that the user or a timer starts runs in
// the middle of the work. Window thread only; elsewhere, and without an
// application, it does nothing.
//
//     WaitCursor wait;
//     LetWindowsDraw();                  // the box that asked is gone from the screen
//     for (const Step &step : steps) {
//         step.run();
//         LetWindowsDraw();
//     }
void LetWindowsDraw();
