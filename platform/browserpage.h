#pragma once
// Opens a page in the desktop's browser. The provider's pages log in with the
// password's digest in their query, and a program's command line is readable
// by every local user: an address with a query (or a user in it) never goes
// to the browser, nor to xdg-open, as an argument. The browser gets a page of
// this program's instead, in a folder of the user's runtime folder that only
// the user can enter, readable by the user only, which forwards to the
// address. Such a page is removed a minute after it was made, when the
// program ends, or (left by a program that was killed) by the next page
// opened. An address without a query is handed over as it is. Main thread.
#include <QString>
#include <QUrl>

// True when a browser (or xdg-open) was started for the page.
bool OpenPageInBrowser(const QUrl &url);

// The folder of the forwarding pages, and how long a page is kept (tests
// make it shorter).
QString ForwardingPageFolder();
int &ForwardingPageLifetimeMs();
