#pragma once
// The provider's self-service pages that the program shows in its own
// windows (the notice page under the tree: gateway/noticepage.h).
//
// The pages log in with the account serial and the MD5 digest of the account
// password in the address, because the provider's pages take the login that
// way; the addresses are handed to the browser only and never written to a log.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ProviderPages {

// The provider's self-service site ("http://host[:port]"): tParamSet
// ProviderSite (memo network); empty when it is not set.
QString SiteAddress();
// The provider's home page: tParamSet ProviderHomePage (memo network), else
// the self-service site's root.
QUrl HomePage();
// The hosts the restricted browser opens: the site's and the home page's.
QStringList AllowedHosts();

// The MD5 digest of the password as 32 upper-case hexadecimal digits.
QString PasswordDigest(const QString &password);

// "/login.aspx?sn=" + serial + "&flag=" + flag + "&pwd=" + digest, and for
// the window with a number field "&mobile=" + mobile. Values are
// percent-encoded; the "&mobile=" of the net disk stays with nothing after it.
QUrl LoginPage(const QString &serial, const QString &password, const QString &flag);
// The report pages of the multimedia senders: "/" + page + ".aspx?sn=" +
// serial + "&pwd=" + digest (page "faxreport", "mailreport", "yyreport").
QUrl ReportPage(const QString &page, const QString &serial, const QString &password);
QUrl LoginPageWithMobile(const QString &serial, const QString &password, const QString &flag, const QString &mobile);

// What the program shows where the site address is not set.
QString NoSiteText();

} // namespace ProviderPages
