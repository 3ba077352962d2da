#include "messenger/engine/logincheck.h"

#include "data/passwords.h"
#include "messenger/engine/messengerstore.h"

namespace {

const QString LoginCheckValue = QStringLiteral("LoginCheck");

MessengerStore loginCheckKey(const QString &userName)
{
    return MessengerStore(userName + QStringLiteral("\\Init"));
}

// What is hashed: the name as the server accepted it, and its password.
QString checkedPair(const QString &userName, const QString &password)
{
    return userName + QChar(u'\0') + password;
}

} // namespace

void LoginCheck::Keep(const QString &userName, const QString &password)
{
    if (userName.isEmpty())
        return;
    loginCheckKey(userName).write(LoginCheckValue, HashPassword(checkedPair(userName, password)));
}

bool LoginCheck::Matches(const QString &userName, const QString &password)
{
    if (userName.isEmpty())
        return false;
    // Only a hash counts: an empty or other value (an older file, a hand edit) names nobody.
    const QString kept = loginCheckKey(userName).read(LoginCheckValue);
    return IsHashedPassword(kept) && CheckPassword(kept, checkedPair(userName, password));
}
