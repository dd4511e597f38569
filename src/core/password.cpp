/*
 * Produces and checks the stored form of passwords. PasswordDigest writes scheme, count, salt and
 * key joined by '$'. Parse splits such text back and rejects anything not exactly in that form,
 * and the readers of a stored text (CheckPassword, IsPasswordDigest, PasswordDigestIterations,
 * PasswordDigestIsOld) all go through it. CheckPassword falls back to two unsalted MD5 forms of 32
 * hex digits, compared with ConstTimeEqual. ChangeOwnPassword checks the current password and
 * writes the new digest in one transaction.
 */
#include "core/password.h"

#include "core/db.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString Scheme = QStringLiteral("pbkdf2-sha256");
constexpr int SaltSize = 16;
constexpr int KeySize = 32;
// a stored count beyond this is no digest of ours: it would stall the login
constexpr int MaxIterations = 10000000;

QByteArray Derive(const QString& APassword, const QByteArray& ASalt, int AIterations, int AKeySize)
{
    // AKeySize is in bytes: 32 for new digests, the stored key's length when checking.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, APassword.toUtf8(), ASalt, AIterations,
                                              static_cast<quint64>(AKeySize));
}

struct TParsed {
    int Iterations = 0;
    QByteArray Salt;
    QByteArray Key;
};

bool Parse(const QString& AStored, TParsed& AParsed)
{
    const QStringList parts = AStored.split(u'$');
    // Exactly four pieces: a fifth '$' or another scheme name is refused.
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The round trip through QString::number refuses counts that toInt accepts but PasswordDigest
    // never writes, such as "020000" or "+20000".
    if (!ok || iterations < 1 || iterations > MaxIterations || parts[1] != QString::number(iterations))
        return false;
    // AbortOnBase64DecodingErrors makes any invalid character fail the decoding rather than be
    // skipped.
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.isEmpty())
        return false;
    AParsed.Iterations = iterations;
    AParsed.Salt = salt.decoded;
    AParsed.Key = key.decoded;
    return true;
}

bool IsHexDigest(const QString& AStored)
{
    // 32 hex characters, either case, the width of an MD5 in hex.
    if (AStored.size() != 32)
        return false;
    for (QChar c : AStored)
        if (!c.isDigit() && !(c >= u'A' && c <= u'F') && !(c >= u'a' && c <= u'f'))
            return false;
    return true;
}

} // namespace

QString PasswordDigest(const QString& APassword, int AIterations)
{
    QByteArray salt(SaltSize, '\0');
    // The 16 salt bytes are filled as four quint32 values, so SaltSize must stay a multiple of
    // four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), SaltSize / int(sizeof(quint32)));
    const QByteArray key = Derive(APassword, salt, AIterations, KeySize);
    // With 20000 iterations: 13 + 1 + 5 + 1 + 24 (salt in base64) + 1 + 44 (key in base64) = 89
    // characters, inside PasswordColumnSize.
    return Scheme + u'$' + QString::number(AIterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$'
           + QString::fromLatin1(key.toBase64());
}

bool IsPasswordDigest(const QString& AStored)
{
    TParsed p;
    return Parse(AStored, p);
}

int PasswordDigestIterations(const QString& AStored)
{
    TParsed p;
    return Parse(AStored, p) ? p.Iterations : 0;
}

bool CheckPassword(const QString& APassword, const QString& AStored)
{
    TParsed p;
    if (Parse(AStored, p))
        return ConstTimeEqual(Derive(APassword, p.Salt, p.Iterations, int(p.Key.size())), p.Key);
    if (!IsHexDigest(AStored))
        return false;
    // the column compared without regard to case, and so does this
    const QByteArray stored = AStored.toUpper().toLatin1();
    // Both MD5 forms are computed and compared before the results are combined, with no early
    // return on the first.
    const bool utf8 = ConstTimeEqual(MD5HexUtf8(APassword).toLatin1(), stored);
    const bool legacy = ConstTimeEqual(MD5HexLegacy(APassword).toLatin1(), stored);
    return utf8 || legacy;
}

bool PasswordDigestIsOld(const QString& AStored)
{
    TParsed p;
    // Any text Parse refuses counts as old, the MD5 forms included; meant for a text CheckPassword
    // has already accepted.
    return !Parse(AStored, p) || p.Iterations < PasswordIterations;
}

QString MD5HexUtf8(const QString& AText)
{
    return QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString MD5HexLegacy(const QString& AText)
{
    QByteArray bytes(AText.size(), '?');
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t u = AText[i].unicode();
        if (u < 128)
            bytes[i] = static_cast<char>(u);
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

bool ConstTimeEqual(const QByteArray& A, const QByteArray& B)
{
    // Only a length mismatch returns early.
    if (A.size() != B.size())
        return false;
    unsigned char diff = 0;
    // Differences are OR-ed over every byte with no break, so the loop runs the full length.
    for (qsizetype i = 0; i < A.size(); ++i)
        diff |= static_cast<unsigned char>(A[i] ^ B[i]);
    return diff == 0;
}

void ChangeOwnPassword(TDB& ADB, const QString& ACurrent, const QString& ANew)
{
    if (ADB.CurrentUserId == 0)
        RaisePos(QStringLiteral("Вход в систему не выполнен."));
    if (ANew.isEmpty())
        RaisePos(QStringLiteral("Новый пароль не может быть пустым."));
    // The slow PBKDF2 work is done before the transaction opens, not while it is held.
    const QString digest = PasswordDigest(ANew);
    ADB.InTransaction([&] {
        // read on the write transaction: the check and the write see one row
        auto q = ADB.CreateIBSQLC();
        {
            q->SetSQL(QStringLiteral("select USR_PAS from USR where USR_ID = :USR_ID"));
            q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(ADB.CurrentUserId);
            // The guard closes the cursor at the end of the block, before q is reused for the
            // update.
            TCursorGuard guard(q.get());
            q->ExecQuery();
            // A missing row or a wrong password raises before the update runs.
            if (q->Eof() || !CheckPassword(ACurrent, q->Fields(0).AsString()))
                RaisePos(QStringLiteral("Текущий пароль введён неверно."));
        }
        q->SetSQL(QStringLiteral("update USR set USR_PAS = :USR_PAS where USR_ID = :USR_ID"));
        q->ParamByName(QStringLiteral("USR_PAS")).SetAsString(digest);
        q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(ADB.CurrentUserId);
        q->ExecQuery();
    });
}
