/*
 * Widens the user table's password column and its FLD catalogue row to PasswordColumnSize where
 * either is narrower. One lookup reads the declared character length from the Firebird system
 * tables. A second reads FLD_SIZE from the catalogue row. Both lookups and the changes run in one
 * unit of work. A missing column raises, while a missing catalogue row is left alone.
 */
#include "sysdesc/pasupgrade.h"

#include "core/db.h"
#include "core/password.h"
#include "sysdesc/rowwriter.h"

namespace {

const QString UsrTable = QStringLiteral("USR");
const QString PasField = QStringLiteral("USR_PAS");

// Parameters shared by both lookups: :T is the user table and :C the password column.
TValues Names()
{
    return {{QStringLiteral("T"), Variant(UsrTable)}, {QStringLiteral("C"), Variant(PasField)}};
}

// The declared length of the column; 0 when the table has no such column.
int ColumnSize(TDB& ADB)
{
    const Variant v = SelectScalar(ADB, {QStringLiteral("select F.RDB$CHARACTER_LENGTH"),
                                         QStringLiteral("from RDB$RELATION_FIELDS RF"),
                                         QStringLiteral("join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"),
                                         QStringLiteral("where RF.RDB$RELATION_NAME = :T and RF.RDB$FIELD_NAME = :C")},
                                   Names());
    // A null result means the system tables hold no such column, which the caller treats as fatal.
    return v.IsNull() ? 0 : v.AsInteger();
}

// FLD_SIZE of the column's catalogue row; -1 when the catalogue has none.
int CatalogueSize(TDB& ADB)
{
    const Variant v = SelectScalar(ADB, {QStringLiteral("select F.FLD_SIZE"),
                                         QStringLiteral("from FLD F"),
                                         QStringLiteral("join OBJ O on O.OBJ_ID = F.OBJ_ID"),
                                         QStringLiteral("where O.OBJ_TABLE = :T and F.FLD_FIELD = :C")},
                                   Names());
    // -1 rather than 0 keeps "no catalogue row" apart from a row whose FLD_SIZE is 0.
    return v.IsNull() ? -1 : v.AsInteger();
}

} // namespace

void UpgradePasswordColumn(TDB& ADB)
{
    ADB.InTransaction([&] {
        const int column = ColumnSize(ADB);
        // ColumnSize maps a missing column to 0, so a database without a password column stops the
        // login here.
        if (column == 0)
            RaisePos(QStringLiteral("UpgradePasswordColumn: В таблице пользователей нет поля пароля."));
        const int catalogue = CatalogueSize(ADB);
        // The column is only widened, never narrowed. Example: a 32-character column from an old
        // database is widened when PasswordColumnSize is larger than 32, and one already at the
        // size is left as it is.
        if (column < PasswordColumnSize)
            ADB.WidenStrField(UsrTable, PasField, PasswordColumnSize);
        // -1 fails the first test, so the update runs only for an existing row narrower than the
        // target. It is decided apart from the column, so either half can be completed on its own.
        if (catalogue >= 0 && catalogue < PasswordColumnSize) {
            auto q = ADB.CreateIBSQLC();
            // Every FLD row named USR_PAS under an OBJ row for USR is changed. This is the same
            // join CatalogueSize reads through.
            q->SetSQL(QStringList{QStringLiteral("update FLD set FLD_SIZE = :FLD_SIZE"),
                                  QStringLiteral("where FLD_FIELD = :C"),
                                  QStringLiteral("  and OBJ_ID in (select OBJ_ID from OBJ where OBJ_TABLE = :T)")});
            q->ParamByName(QStringLiteral("FLD_SIZE")).SetAsInteger(PasswordColumnSize);
            q->ParamByName(QStringLiteral("C")).SetAsString(PasField);
            q->ParamByName(QStringLiteral("T")).SetAsString(UsrTable);
            q->ExecQuery();
        }
    });
}
