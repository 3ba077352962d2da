/*
 * Builds the addresses of the provider's self-service pages from two settings read with GetParam
 * under "network": the site address and an optional home page. SiteAddress is the base for every
 * other address here, and each page builder returns an empty QUrl when that base is empty. The
 * login and report builders put the serial and flag through percent-encoding and append the
 * password digest as is. AllowedHosts takes its hosts from the same two addresses.
 */
#include "gateway/providerpages.h"

#include "data/datamodule.h"
#include "data/settings.h"
#include "suite/suitelinks.h"

#include <QUrlQuery>

namespace ProviderPages {

QString SiteAddress()
{
    QString site = GetParam(QStringLiteral("ProviderSite"), QStringLiteral("network")).trimmed();
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

QUrl HomePage()
{
    const QString home = GetParam(QStringLiteral("ProviderHomePage"), QStringLiteral("network")).trimmed();
    // A set home page wins as written; only when it is empty does the site root stand in.
    if (!home.isEmpty())
        return QUrl(home);
    const QString site = SiteAddress();
    return site.isEmpty() ? QUrl() : QUrl(site + QLatin1Char('/'));
}

QStringList AllowedHosts()
{
    QStringList hosts;
    // An address without a host, such as an unset setting, adds nothing, and a host differing only
    // in case is listed once.
    for (const QUrl &url : {QUrl(SiteAddress()), HomePage()})
        if (url.isValid() && !url.host().isEmpty() && !hosts.contains(url.host(), Qt::CaseInsensitive))
            hosts << url.host();
    return hosts;
}

QString PasswordDigest(const QString &password)
{
    // One digest for every page of the provider: the password's GBK bytes.
    return ::PasswordDigest(password);
}

namespace {

QString encoded(const QString &value)
{
    // Percent-encodes every character outside the unreserved set, so "&" or "=" inside a value
    // cannot start a new query field.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QUrl LoginPage(const QString &serial, const QString &password, const QString &flag)
{
    const QString site = SiteAddress();
    if (site.isEmpty())
        return QUrl();
    // The digest is appended without encoding.
    return QUrl(site + QStringLiteral("/login.aspx?sn=") + encoded(serial) + QStringLiteral("&flag=") + encoded(flag) +
                QStringLiteral("&pwd=") + ProviderPages::PasswordDigest(password));
}

QUrl ReportPage(const QString &page, const QString &serial, const QString &password)
{
    const QString site = SiteAddress();
    if (site.isEmpty())
        return QUrl();
    return QUrl(site + QLatin1Char('/') + page + QStringLiteral(".aspx?sn=") + encoded(serial) +
                QStringLiteral("&pwd=") + ProviderPages::PasswordDigest(password));
}

QUrl LoginPageWithMobile(const QString &serial, const QString &password, const QString &flag, const QString &mobile)
{
    const QUrl page = LoginPage(serial, password, flag);
    // A LoginPage with no site address comes back empty and is passed on unchanged rather than
    // gaining a bare "&mobile=".
    if (page.isEmpty())
        return page;
    // The first part is taken fully encoded so its escapes are kept when the longer string is
    // parsed again.
    return QUrl(page.toString(QUrl::FullyEncoded) + QStringLiteral("&mobile=") + encoded(mobile));
}

QString NoSiteText()
{
    return QStringLiteral("未设置服务商网站地址。");
}

} // namespace ProviderPages
