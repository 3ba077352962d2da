#pragma once
// Operators' login passwords are stored as salted hashes:
// "pbkdf2$<iterations>$<salt hex>$<hash hex>". An empty stored value means an
// empty password. A stored value in no hash form is an older plain password
// and is compared as it stands.
#include <QString>

QString HashPassword(const QString &password);
bool CheckPassword(const QString &stored, const QString &typed);
bool IsHashedPassword(const QString &stored);
