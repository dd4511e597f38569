/*
 * Tests the salted password digests and the database code that moves users onto them. Digests are
 * stored as text of the form pbkdf2-sha256$iterations$salt$key, with salt and key in base64, and
 * CheckPassword reads that form. PasswordDigestIsOld is true for unreadable texts and for a
 * one-iteration digest, and false for fresh ones. The PasswordDbTest cases plant stored texts
 * directly in USR, then show three things: Db->Login replaces MD5 hex texts by salted digests,
 * UpgradePasswordColumn widens USR_PAS and its FLD catalogue row together, and ChangeOwnPassword
 * writes only the logged-in user's row.
 */
#include "support/testdb.h"

#include "core/password.h"
#include "sysdesc/pasupgrade.h"

#include <QRegularExpression>

namespace {

TEST(PasswordDigest, NamesItsSchemeAndSaltsEveryDigest)
{
    // The base64 lengths fix the sizes: 22 characters plus == encode 16 salt bytes, and 43 plus =
    // encode 32 key bytes. The iteration field must be exactly PasswordIterations in decimal.
    static const QRegularExpression form(
        QStringLiteral("^pbkdf2-sha256\\$%1\\$[A-Za-z0-9+/]{22}==\\$[A-Za-z0-9+/]{43}=$").arg(PasswordIterations));
    // Covers the empty password, letters outside ASCII, and a text given as raw UTF-8 bytes that
    // includes the $ separator, which must not disturb the split of the stored form.
    for (const QString& password : {QString(), QStringLiteral("Prüf-1"), QStringLiteral("секрет"),
                                    QString::fromUtf8("\xF0\x9F\x98\x80 $ ok")}) {
        SCOPED_TRACE(password.toStdString());
        // Two digests of one password differ because each draws a new salt. The check on field 2
        // shows it is the salt itself that changes, and both still verify.
        const QString a = PasswordDigest(password), b = PasswordDigest(password);
        EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
        EXPECT_LE(a.size(), PasswordColumnSize);
        EXPECT_NE(a, b);
        EXPECT_NE(a.section(u'$', 2, 2), b.section(u'$', 2, 2));
        EXPECT_TRUE(IsPasswordDigest(a));
        EXPECT_TRUE(CheckPassword(password, a));
        EXPECT_TRUE(CheckPassword(password, b));
        // One extra character must fail, so the whole password takes part in the digest.
        EXPECT_FALSE(CheckPassword(password + u'x', a));
        EXPECT_FALSE(PasswordDigestIsOld(a));
    }
    // letters outside ASCII count, as in the UTF-8 MD5 digest
    EXPECT_FALSE(CheckPassword(QStringLiteral("пароль"), PasswordDigest(QStringLiteral("секрет"))));
    // A six-character ASCII text, as long as the real password, must not match either.
    EXPECT_FALSE(CheckPassword(QStringLiteral("??????"), PasswordDigest(QStringLiteral("секрет"))));
}

// The stored text is standard PBKDF2-HMAC-SHA256: the test vector of RFC 7914
// (P "passwd", S "salt", one iteration), written in the stored form.
TEST(PasswordDigest, IsStandardPbkdf2Sha256)
{
    // The 64 hex digits give the expected 32-byte derived key. The stored text is built by hand
    // with a 4-byte salt, so CheckPassword accepts salts shorter than the 16 bytes PasswordDigest
    // draws.
    const QByteArray key = QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    const QString stored = QStringLiteral("pbkdf2-sha256$1$") + QString::fromLatin1(QByteArray("salt").toBase64())
                           + u'$' + QString::fromLatin1(key.toBase64());
    EXPECT_TRUE(CheckPassword("passwd", stored));
    EXPECT_FALSE(CheckPassword("passwc", stored));
    // An iteration count of 1 differs from the current one, so the digest reads as old, and
    // PasswordDigestIterations reports the count from the second field.
    EXPECT_TRUE(PasswordDigestIsOld(stored));
    EXPECT_EQ(PasswordDigestIterations(stored), 1);
}

TEST(PasswordDigest, RefusesWhatItCannotRead)
{
    // A readable digest with 10 iterations. Split on $, it gives scheme, count, salt and key,
    // which the bad cases recombine with one change each.
    const QString good = PasswordDigest("x", 10);
    const QStringList parts = good.split(u'$');
    // In order: null, plain text, scheme alone, no key field, another scheme, counts that are
    // zero, negative, zero-led or too large, a key that is not base64, an empty salt, and an extra
    // field.
    const QString bad[] = {
        QString(), "x", "pbkdf2-sha256", parts.mid(0, 3).join(u'$'),
        "pbkdf2-sha1$10$" + parts[2] + u'$' + parts[3],
        "pbkdf2-sha256$0$" + parts[2] + u'$' + parts[3],
        "pbkdf2-sha256$-5$" + parts[2] + u'$' + parts[3],
        "pbkdf2-sha256$010$" + parts[2] + u'$' + parts[3],
        "pbkdf2-sha256$99999999$" + parts[2] + u'$' + parts[3],
        "pbkdf2-sha256$10$" + parts[2] + "$!!!",
        "pbkdf2-sha256$10$$" + parts[3],
        good + "$x",
        // neither of the MD5 forms: 31 and 33 digits, a letter past F
        TDB::MD5Hex("x").left(31), TDB::MD5Hex("x") + u'0', TDB::MD5Hex("x").left(31) + u'G',
    };
    for (const QString& s : bad) {
        EXPECT_FALSE(IsPasswordDigest(s)) << s.toStdString();
        EXPECT_FALSE(CheckPassword("x", s)) << s.toStdString();
        // Every unreadable text also counts as old.
        EXPECT_TRUE(PasswordDigestIsOld(s)) << s.toStdString();
    }
    // The unaltered digest still verifies, so each refusal above comes from its one change.
    EXPECT_TRUE(CheckPassword("x", good));
}

TEST(PasswordDigest, ConstTimeEqualComparesWholeTexts)
{
    EXPECT_TRUE(ConstTimeEqual("", ""));
    EXPECT_TRUE(ConstTimeEqual("abc", "abc"));
    EXPECT_FALSE(ConstTimeEqual("abc", "abd"));
    EXPECT_FALSE(ConstTimeEqual("abc", "ab"));
    // Bytes after an embedded zero are compared too, so the comparison does not stop at a
    // terminator.
    EXPECT_FALSE(ConstTimeEqual(QByteArray("a\0b", 3), QByteArray("a\0c", 3)));
}

class PasswordDbTest : public DbTest {
protected:
    // Takes the key from the USR_ID sequence first, then inserts the stored text exactly as given,
    // which lets tests plant MD5 hex texts or prepared digests. The login doubles as USR_NAME, and
    // the group is 1.
    int AddUser(const QString& ALogin, const QString& AStored)
    {
        const int id = Db->GetGenId("USR_ID");
        Db->InTransaction([&] {
            auto q = Db->CreateIBSQLC();
            q->SetSQL("insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID) values (:ID, :LOGIN, :PAS, :LOGIN, 1)");
            q->ParamByName("ID").SetAsInteger(id);
            q->ParamByName("LOGIN").SetAsString(ALogin);
            q->ParamByName("PAS").SetAsString(AStored);
            q->ExecQuery();
        });
        return id;
    }
    QString Stored(const QString& ALogin)
    {
        return SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_LOGIN = '%1'").arg(ALogin)).AsString();
    }
    // Declared character length of USR_PAS, read from the engine's system tables.
    int ColumnSize()
    {
        return SelectValue(*Db, "select F.RDB$CHARACTER_LENGTH from RDB$RELATION_FIELDS RF"
                                " join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
                                " where RF.RDB$RELATION_NAME = 'USR' and RF.RDB$FIELD_NAME = 'USR_PAS'")
            .AsInteger();
    }
    // Size that the program's own catalogue (FLD joined to OBJ) records for the same column; the
    // upgrade must keep it equal to ColumnSize.
    int CatalogueSize()
    {
        return SelectValue(*Db, "select F.FLD_SIZE from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"
                                " where O.OBJ_TABLE = 'USR' and F.FLD_FIELD = 'USR_PAS'")
            .AsInteger();
    }
};

// Two users with one password store two texts, also when both came from one
// old digest.
TEST_F(PasswordDbTest, SamePasswordTwoUsersTwoTexts)
{
    // Both users start with the same unsalted MD5 text. Each login rewrites its own row with a
    // fresh salt, so the two results differ.
    AddUser("anna", TDB::MD5Hex("same-1"));
    AddUser("boris", TDB::MD5Hex("same-1"));
    ASSERT_TRUE(Db->Login(Variant("anna"), Variant("same-1")));
    ASSERT_TRUE(Db->Login(Variant("boris"), Variant("same-1")));
    EXPECT_TRUE(IsPasswordDigest(Stored("anna")));
    EXPECT_TRUE(IsPasswordDigest(Stored("boris")));
    EXPECT_NE(Stored("anna"), Stored("boris"));
    // the new database's first user has a salted digest from the start
    EXPECT_TRUE(IsPasswordDigest(Stored("velkor")));
    EXPECT_EQ(ColumnSize(), PasswordColumnSize);
    EXPECT_EQ(CatalogueSize(), PasswordColumnSize);
}

// A database made before salted digests: the column holds 32 characters and so
// does its catalogue row. The upgrade widens both at once, keeps what the rows
// hold, and does nothing the second time.
TEST_F(PasswordDbTest, UpgradeWidensTheColumnOfAnOlderDatabase)
{
    // Rebuilds the older layout. Re-adding the column at 32 characters leaves it empty, so the
    // admin's MD5 text is written back and the catalogue row is set to 32 as well.
    ExecSQL(*Db, "alter table USR drop USR_PAS");
    ExecSQL(*Db, "alter table USR add USR_PAS varchar(32) character set UTF8 collate UNICODE_CI");
    ExecSQL(*Db, QStringLiteral("update USR set USR_PAS = '%1'").arg(TDB::MD5Hex(TestAdminPassword)));
    ExecSQL(*Db, "update FLD set FLD_SIZE = 32 where FLD_FIELD = 'USR_PAS'");
    AddUser("olga", TDB::MD5Hex("??????"));
    ASSERT_EQ(ColumnSize(), 32);
    // the old column cannot hold a new digest: the login says so, and changes nothing
    EXPECT_FALSE(RaisedText([&] { Db->Login(Variant("velkor"), Variant(TestAdminPassword)); }).isEmpty());
    EXPECT_EQ(Stored("velkor"), TDB::MD5Hex(TestAdminPassword));
    EXPECT_FALSE(Db->InTransaction());

    // a failed upgrade leaves column and catalogue as they were
    Db->BeforeCommit = [] { throw ExceptionPos("commit refused"); };
    EXPECT_EQ(RaisedMessage([&] { UpgradePasswordColumn(*Db); }), "commit refused");
    Db->BeforeCommit = nullptr;
    Db->RestartReadTransaction();
    EXPECT_EQ(ColumnSize(), 32);
    EXPECT_EQ(CatalogueSize(), 32);

    // The real upgrade widens both to PasswordColumnSize and keeps the stored texts; the repeated
    // call leaves the size as it is.
    UpgradePasswordColumn(*Db);
    Db->RestartReadTransaction();
    EXPECT_EQ(ColumnSize(), PasswordColumnSize);
    EXPECT_EQ(CatalogueSize(), PasswordColumnSize);
    EXPECT_EQ(Stored("velkor"), TDB::MD5Hex(TestAdminPassword));
    UpgradePasswordColumn(*Db);
    EXPECT_EQ(ColumnSize(), PasswordColumnSize);

    // Only after widening can the login store the salted digest.
    EXPECT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    EXPECT_TRUE(IsPasswordDigest(Stored("velkor")));
    EXPECT_TRUE(Db->Login(Variant("olga"), Variant(QStringLiteral("секрет"))));
    EXPECT_TRUE(IsPasswordDigest(Stored("olga")));
    // the widened catalogue row is what the loaded catalogue describes
    Db->Load();
    ExpectEveryTableDescribed(*Db);
}

// The own password change writes her own USR_PAS and nothing else, and only
// with the right current password.
TEST_F(PasswordDbTest, OwnPasswordChangeChecksTheCurrentOneAndWritesOnlyHerDigest)
{
    // Anna has a salted digest but nobody is logged in yet, so the first change is refused before
    // any password is checked.
    AddUser("anna", PasswordDigest("anna-1"));
    const QString velkorBefore = Stored("velkor");
    EXPECT_EQ(RaisedMessage([&] { ChangeOwnPassword(*Db, "anna-1", "anna-2"); }), "Вход в систему не выполнен.");
    ASSERT_TRUE(Db->Login(Variant("anna"), Variant("anna-1")));
    const QString before = Stored("anna");

    EXPECT_EQ(RaisedMessage([&] { ChangeOwnPassword(*Db, "wrong", "anna-2"); }), "Текущий пароль введён неверно.");
    // The administrator's password is refused as well, so the current password is checked against
    // the logged-in user's own row.
    EXPECT_EQ(RaisedMessage([&] { ChangeOwnPassword(*Db, TestAdminPassword, "anna-2"); }),
              "Текущий пароль введён неверно.");
    EXPECT_EQ(RaisedMessage([&] { ChangeOwnPassword(*Db, "anna-1", ""); }), "Новый пароль не может быть пустым.");
    // Each refusal leaves no open transaction and the stored text unchanged.
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_EQ(Stored("anna"), before);

    ChangeOwnPassword(*Db, "anna-1", QStringLiteral("анна-2"));
    EXPECT_NE(Stored("anna"), before);
    EXPECT_TRUE(CheckPassword(QStringLiteral("анна-2"), Stored("anna")));
    // The other user's digest and anna's name stay as they were, and the old password stops
    // working.
    EXPECT_EQ(Stored("velkor"), velkorBefore);
    EXPECT_EQ(SelectValue(*Db, "select USR_NAME from USR where USR_LOGIN = 'anna'").AsString(), "anna");
    EXPECT_FALSE(Db->Login(Variant("anna"), Variant("anna-1")));
    EXPECT_TRUE(Db->Login(Variant("anna"), Variant(QStringLiteral("анна-2"))));
}

} // namespace
