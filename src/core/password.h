#pragma once

#include <QString>

// The stored form of a password: PBKDF2 with HMAC-SHA256 over its UTF-8 text,
// a random salt of its own and the iteration count, written as
//   pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>
// so that a digest names its scheme and stays readable when the count changes.

// The count of new digests: as slow as a login may be on an ordinary machine
// (the login benchmark measures it).
inline constexpr int PasswordIterations = 20000;
// The column that holds the digest; a new digest is well inside it.
inline constexpr int PasswordColumnSize = 128;

// A new digest of APassword with a fresh salt: two calls never give the same text.
QString PasswordDigest(const QString& APassword, int AIterations = PasswordIterations);
// Whether AStored is a digest of this scheme that can be read.
bool IsPasswordDigest(const QString& AStored);
// The iteration count of a digest of this scheme; 0 for any other text.
int PasswordDigestIterations(const QString& AStored);
// Whether APassword is the one AStored was made of. Digests of earlier versions
// (32 hex digits: MD5 of the UTF-8 text, or of the text with every character
// outside ASCII as '?') are recognised too; anything else, empty included, never matches.
bool CheckPassword(const QString& APassword, const QString& AStored);
// Whether a stored text that CheckPassword accepted should be replaced by a new
// digest: one of the earlier MD5 forms, or one made with fewer iterations.
bool PasswordDigestIsOld(const QString& AStored);

// The digests of earlier versions, read only to replace them.
QString MD5HexUtf8(const QString& AText);
QString MD5HexLegacy(const QString& AText);

// Compares two byte strings in a time that depends on their lengths only.
bool ConstTimeEqual(const QByteArray& A, const QByteArray& B);

class TDB;

// The logged-in user's own password change: ACurrent must be her password as
// stored, ANew is stored as a new digest. One unit of work that writes USR_PAS
// of her own row and nothing else; a wrong current password is refused with
// nothing written.
void ChangeOwnPassword(TDB& ADB, const QString& ACurrent, const QString& ANew);
