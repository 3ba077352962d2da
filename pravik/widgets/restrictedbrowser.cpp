/*
 * Builds the in-program browser as a note label plus a web view that is created only when a page
 * is first asked for, and whose page asks the widget before every navigation. ensureView and
 * showNote decide which of the two is shown; the view, once made, is kept and only hidden. Every
 * RestrictedPage uses the one profile made by sharedProfile. isAllowed reads the host list from
 * setAllowedHosts and is called both by the public load methods and by the page. A refused URL
 * emits refused, and a refused link click to http or https also goes to ExternalOpener. An event
 * filter on the view and its render widget drops F5 and context-menu events.
 */
#include "widgets/restrictedbrowser.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// One profile for every restricted browser: in memory only.
QWebEngineProfile *sharedProfile()
{
    // The lambda runs only on the first call, so every page made later gets the same profile;
    // parented to the application object, it lasts until the application is destroyed.
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QCoreApplication::instance()); // no storage name: nothing on disk
        // With a memory cache and no persistent cookies, cached responses and cookies last only as
        // long as the process.
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        return p;
    }();
    return profile;
}

// The scheme is lowered first, so "FILE:" counts too; these schemes pass isAllowed whatever the
// host list holds.
bool isLocalScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("file") ||
           scheme == QLatin1String("qrc");
}

} // namespace

// The page asks the browser before every navigation.
class RestrictedPage : public QWebEnginePage {
public:
    // m_browser is not owned: the page is a child of the browser's view, or of another page for a
    // relay, so it goes away with the browser.
    RestrictedPage(TRestrictedWebBrowser *browser, QObject *parent)
        : QWebEnginePage(sharedProfile(), parent), m_browser(browser)
    {
    }

protected:
    // Runs for every navigation, in the main frame or in any frame. An allowed URL loads; any
    // other URL emits refused and is dropped. Only a link click to http or https is also handed to
    // ExternalOpener and announced. For example, a redirect to another host, or a clicked mailto
    // link, is refused and opens nothing outside.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(isMainFrame);
        if (m_browser->isAllowed(url))
            return true;
        emit m_browser->refused(url);
        if (type == NavigationTypeLinkClicked && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
            TRestrictedWebBrowser::ExternalOpener()(url);
            emit m_browser->openedExternally(url);
        }
        return false;
    }

    // A page that opens a new window: the link goes through the same check in
    // a page that lives only for that one request.
    QWebEnginePage *createWindow(WebWindowType) override
    {
        // The engine loads the new window into the returned relay. When the relay's address
        // changes, an allowed URL is loaded in this browser's view through navigate, which checks
        // it again, and the relay is queued for deletion.
        auto *relay = new RestrictedPage(m_browser, this);
        connect(relay, &QWebEnginePage::urlChanged, this, [this, relay](const QUrl &url) {
            if (m_browser->isAllowed(url))
                m_browser->navigate(url);
            relay->deleteLater();
        });
        return relay;
    }

private:
    TRestrictedWebBrowser *m_browser;
};

// The widget starts with only the hidden note in a layout without margins, and no web engine
// object exists; ensureView adds the view below the note later.
TRestrictedWebBrowser::TRestrictedWebBrowser(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("Note"));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->hide();
    layout->addWidget(m_note);
}

// The view is stopped and hidden, not deleted, and the next page request shows it again.
void TRestrictedWebBrowser::showNote(const QString &text)
{
    if (m_view) {
        m_view->stop();
        m_view->hide();
    }
    m_note->setText(text);
    m_note->show();
}

QString TRestrictedWebBrowser::note() const
{
    // isVisible also needs the browser and its window to be shown, so until then the text reads as
    // empty, even after showNote.
    return m_note->isVisible() ? m_note->text() : QString();
}

TRestrictedWebBrowser::~TRestrictedWebBrowser()
{
    // Deleting the view also deletes its child page here, while the object is still a whole
    // TRestrictedWebBrowser, so no page is left pointing at a browser that has been reduced to its
    // QWidget part.
    if (m_view) {
        m_view->stop();
        // The page goes before the view, and both before the shared profile.
        delete m_view;
    }
}

// One function is shared by all browsers; assigning to the returned reference changes what every
// later refused link click does.
std::function<void(const QUrl &)> &TRestrictedWebBrowser::ExternalOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

// The list is replaced, not extended: entries are trimmed and lowered and blank ones are dropped,
// so {" Host.A ", " "} becomes {"host.a"}; duplicates stay, which contains does not mind.
void TRestrictedWebBrowser::setAllowedHosts(const QStringList &hosts)
{
    m_hosts.clear();
    for (const QString &h : hosts)
        if (!h.trimmed().isEmpty())
            m_hosts << h.trimmed().toLower();
}

bool TRestrictedWebBrowser::isAllowed(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    if (isLocalScheme(url))
        return true;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return m_hosts.contains(url.host().toLower());
}

// Every call hides the note. Only the first call creates the view and its RestrictedPage, installs
// the filters and forwards loadFinished as this widget's signal.
QWebEngineView *TRestrictedWebBrowser::ensureView()
{
    m_note->hide();
    if (m_view) {
        m_view->show();
        return m_view;
    }
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("View"));
    m_view->setPage(new RestrictedPage(this, m_view));
    // The host takes the context menu over and shows none.
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    m_view->installEventFilter(this);
    // The render widget may not exist yet, so the focus proxy can be null here; the ChildAdded
    // case in eventFilter installs the filter once it appears.
    if (m_view->focusProxy())
        m_view->focusProxy()->installEventFilter(this);
    layout()->addWidget(m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, &TRestrictedWebBrowser::loadFinished);
    return m_view;
}

bool TRestrictedWebBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::ChildAdded && m_view->focusProxy())
        m_view->focusProxy()->installEventFilter(this); // the render widget comes with the first page
    // Accepting and swallowing ShortcutOverride keeps F5 from firing a shortcut while the view has
    // focus, and the key press that follows is dropped too.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride ||
        event->type() == QEvent::KeyRelease) {
        // F5 never refreshes the page; every other key goes on to it.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
            event->accept();
            return true;
        }
    }
    // Context-menu events for the view or its render widget are dropped, on top of the
    // NoContextMenu policy.
    if (event->type() == QEvent::ContextMenu)
        return true;
    return QWidget::eventFilter(watched, event);
}

// The check here covers loads the program asks for; loads the page starts itself are checked by
// RestrictedPage.
void TRestrictedWebBrowser::navigate(const QUrl &url)
{
    if (!isAllowed(url)) {
        emit refused(url);
        return;
    }
    ensureView()->load(url);
}

void TRestrictedWebBrowser::setHtml(const QString &html)
{
    // The HTML gets about:blank as its address, so no host check is made and the page carries no
    // site origin.
    ensureView()->setHtml(html, QUrl(QStringLiteral("about:blank")));
}

void TRestrictedWebBrowser::showPage(const QString &html, const QUrl &address)
{
    // The address is checked before ensureView, so a refused call makes no web engine objects.
    if (!isAllowed(address)) {
        emit refused(address);
        return;
    }
    ensureView()->setHtml(html, address);
}

void TRestrictedWebBrowser::stop()
{
    if (!m_view)
        return;
    m_view->stop();
    // After stopping, about:blank is loaded so that no partly loaded page stays in view; the view
    // itself stays shown.
    m_view->setUrl(QUrl(QStringLiteral("about:blank")));
}

// The result is asynchronous when a view exists: result runs when the script returns, and gets an
// empty string when there is no body. Without a view it runs at once. result is copied into the
// callback, so the caller's copy need not outlive the call.
void TRestrictedWebBrowser::bodyHtml(const std::function<void(const QString &)> &result)
{
    if (!m_view) {
        result(QString());
        return;
    }
    m_view->page()->runJavaScript(QStringLiteral("document.body ? document.body.outerHTML : ''"),
                                  [result](const QVariant &value) { result(value.toString()); });
}

QUrl TRestrictedWebBrowser::url() const
{
    return m_view ? m_view->url() : QUrl();
}
