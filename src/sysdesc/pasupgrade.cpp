#include "sysdesc/pasupgrade.h"

#include "core/db.h"
#include "core/password.h"

namespace {

const QString UsrTable = QStringLiteral("USR");
const QString PasField = QStringLiteral("USR_PAS");

// The declared length of the column; 0 when the table has no such column.
int ColumnSize(TDB& ADB)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(QStringList{QStringLiteral("select F.RDB$CHARACTER_LENGTH"),
                          QStringLiteral("from RDB$RELATION_FIELDS RF"),
                          QStringLiteral("join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"),
                          QStringLiteral("where RF.RDB$RELATION_NAME = :T and RF.RDB$FIELD_NAME = :C")});
    q->ParamByName(QStringLiteral("T")).SetAsString(UsrTable);
    q->ParamByName(QStringLiteral("C")).SetAsString(PasField);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    return q->Eof() ? 0 : q->Fields(0).AsInteger();
}

// FLD_SIZE of the column's catalogue row; -1 when the catalogue has none.
int CatalogueSize(TDB& ADB)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(QStringList{QStringLiteral("select F.FLD_SIZE"),
                          QStringLiteral("from FLD F"),
                          QStringLiteral("join OBJ O on O.OBJ_ID = F.OBJ_ID"),
                          QStringLiteral("where O.OBJ_TABLE = :T and F.FLD_FIELD = :C")});
    q->ParamByName(QStringLiteral("T")).SetAsString(UsrTable);
    q->ParamByName(QStringLiteral("C")).SetAsString(PasField);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    return q->Eof() ? -1 : q->Fields(0).AsInteger();
}

} // namespace

void UpgradePasswordColumn(TDB& ADB)
{
    ADB.InTransaction([&] {
        const int column = ColumnSize(ADB);
        if (column == 0)
            RaisePos(QStringLiteral("UpgradePasswordColumn: В таблице пользователей нет поля пароля."));
        const int catalogue = CatalogueSize(ADB);
        if (column < PasswordColumnSize)
            ADB.WidenStrField(UsrTable, PasField, PasswordColumnSize);
        if (catalogue >= 0 && catalogue < PasswordColumnSize) {
            auto q = ADB.CreateIBSQLC();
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
