#pragma once
// Opens a page in the desktop's browser without naming its address anywhere
// else. The provider's pages log in with the password's digest in their
// query, so the address goes to the browser only: xdg-open, which says on its
// standard error which address it could not open, runs with that stream
// closed off; without it Qt opens the page, and Qt's warning about an address
// it cannot open names the page without its query. Main thread.
#include <QUrl>

// True when a browser (or xdg-open) was started for the page.
bool OpenPageInBrowser(const QUrl &url);
