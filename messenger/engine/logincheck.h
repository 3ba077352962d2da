#pragma once
// What a login the server accepted leaves on this computer for a later login
// that cannot reach the server: a check of the user name and password under
// the user's key of the messenger's store (the user's alone), as a salted,
// slow hash of both, never the password itself. While the server is out of
// reach, a login names the user (his id, his history) only when what it was
// given matches that check; a user who never logged in here, or whose check
// an older settings file does not hold, is nobody until the server names him.
#include <QString>

namespace LoginCheck {

// Keeps the check of this user name and password, in place of the user's
// older one.
void Keep(const QString &userName, const QString &password);

// Whether the user name and password match the check kept for that user;
// false without a kept check.
bool Matches(const QString &userName, const QString &password);

} // namespace LoginCheck
