/*
 * Adds the administrator flag column to the users' table of an existing database, then picks which
 * users get the flag. UpgradeAdminFlag runs two units of work in order. The first, AddColumn,
 * creates the physical column if the database lacks it. It then writes the column's FLD catalogue
 * row and adds the field to the default grids and cards, all taken from the schema description of
 * USR. The second runs FlagAdmins only while no user holds the flag. Each check is made against
 * the database, so a rerun skips whatever an earlier run already finished.
 */
#include "sysdesc/adminupgrade.h"

#include "core/db.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/rowwriter.h"
#include "sysdesc/schemadesc.h"

namespace {

const QString UsrTable = QStringLiteral("USR");
const QString AdminField = QStringLiteral("USR_ADMIN");

// A null result, or one with no row, becomes 0. Callers therefore read 0 as "none found", for
// counts and for keys alike.
int SelectInt(TDB& ADB, const QStringList& ALines, const TValues& AParams = {})
{
    const Variant v = SelectScalar(ADB, ALines, AParams);
    return v.IsNull() ? 0 : v.AsInteger();
}

// Asks the database's own system table of relation fields, not the catalogue, whether USR already
// has the physical column. The two are checked apart, so a stop between them can be completed
// later.
bool HasColumn(TDB& ADB)
{
    return SelectInt(ADB, {QStringLiteral("select count(*) from RDB$RELATION_FIELDS"),
                           QStringLiteral("where RDB$RELATION_NAME = :T and RDB$FIELD_NAME = :F")},
                     {{QStringLiteral("T"), Variant(UsrTable)}, {QStringLiteral("F"), Variant(AdminField)}}) > 0;
}

// The catalogue row of the flag needs the OBJ row of USR. Without it the upgrade raises instead of
// writing a field with no object.
int UsrObjId(TDB& ADB)
{
    const int id = SelectInt(ADB, {QStringLiteral("select OBJ_ID from OBJ where OBJ_TABLE = :T")},
                             {{QStringLiteral("T"), Variant(UsrTable)}});
    if (id == 0)
        RaisePos(QStringLiteral("UpgradeAdminFlag: В каталоге нет объекта пользователей."));
    return id;
}

// 0 means the catalogue has no FLD row for the flag yet, which AddColumn reads as "still owed".
int FldId(TDB& ADB, int AObjId)
{
    return SelectInt(ADB, {QStringLiteral("select FLD_ID from FLD where OBJ_ID = :OBJ_ID and FLD_FIELD = :F")},
                     {{QStringLiteral("OBJ_ID"), Variant(AObjId)}, {QStringLiteral("F"), Variant(AdminField)}});
}

// Same 0/1 encoding the catalogue writer uses for its flag columns.
Variant Flag(bool AValue)
{
    return Variant(AValue ? 1 : 0);
}

// The column and its catalogue row, as the creator writes them for a new database.
void AddColumn(TDB& ADB)
{
    // The type, size and flags come from the schema description, so an upgraded database gets the
    // column a new one would. A missing description raises before anything is written.
    const schema::TTableDesc* table = schema::FindTable(UsrTable);
    const schema::TColumnDesc* c = table ? schema::FindColumn(*table, AdminField) : nullptr;
    if (!c)
        RaisePos(QStringLiteral("UpgradeAdminFlag: В описании пользователей нет флага администратора."));
    // Looked up before the column is created, so a catalogue without a USR object fails before any
    // DDL runs.
    const int objId = UsrObjId(ADB);
    // Runs independently of the FLD check below: if a previous run made the column but stopped
    // before the catalogue row, this step is skipped and the row is still written.
    if (!HasColumn(ADB))
        ADB.CreateField(UsrTable, AdminField, c->Flags & schema::cfNotNull, c->Flags & schema::cfDef0, c->Type, c->Size);
    // An existing FLD row means this unit already committed once, its layout rows included, so
    // nothing more is owed.
    if (FldId(ADB, objId) != 0)
        return;
    // The key is drawn from the FLD_ID generator, as for every other catalogue field.
    const int fldId = ADB.GetGenId(QStringLiteral("FLD_ID"));
    const QString capt = QString::fromUtf8(c->Capt);
    TRowWriter(ADB).Insert(QStringLiteral("FLD"), {
        {QStringLiteral("FLD_ID"), fldId},
        {QStringLiteral("OBJ_ID"), objId},
        {QStringLiteral("FLD_FIELD"), AdminField},
        {QStringLiteral("FLDTYPE_ID"), ADB.FldTypeToCode(c->Type)},
        {QStringLiteral("FLD_SIZE"), c->Size},
        {QStringLiteral("FLD_NOTNULL"), Flag(c->Flags & schema::cfNotNull)},
        {QStringLiteral("FLD_CAPT"), capt},
        {QStringLiteral("FLD_SID"), Variant::Null()},
        {QStringLiteral("FLD_VIRT"), Flag(c->Flags & schema::cfVirt)},
        {QStringLiteral("FLD_SYS"), Flag(c->Flags & schema::cfSys)},
        {QStringLiteral("FLD_META"), Flag(c->Flags & schema::cfMeta)},
        {QStringLiteral("FLD_HASFRML"), Flag(false)},
        {QStringLiteral("FLD_DEF0"), Flag(c->Flags & schema::cfDef0)},
        {QStringLiteral("FLD_ROADDACC"), Flag(c->Flags & schema::cfRoAdd)},
        {QStringLiteral("FLD_ROEDTACC"), Flag(c->Flags & schema::cfRoEdt)},
        {QStringLiteral("FLD_ACC"), Flag(c->Flags & schema::cfAcc)},
        {QStringLiteral("DEP_ID_AGR"), Variant::Null()},
        {QStringLiteral("FLD_ID_AGR"), Variant::Null()},
    });
    // The same descriptor the configurator passes for a new field. Only the object, key, type,
    // size and caption are filled here.
    TNewFldDesc fld;
    fld.ObjId = objId;
    fld.FldId = fldId;
    fld.Type = c->Type;
    fld.Size = c->Size;
    fld.Capt = capt;
    AddFldToDefaultLayouts(ADB, fld);
}

// Who could write the access rows of others until now: the right to add or to
// edit rows of the access rows' object, or of the users' object when the
// database gives nobody a right on the access rows (they used to be outside the rules).
void FlagAdmins(TDB& ADB)
{
    // Counts access records whose object is the UOA table itself, to tell whether the database
    // grants any right on the access rows at all.
    const int uoaRows = SelectInt(ADB, {QStringLiteral("select count(*) from UOA U"),
                                        QStringLiteral("join OBJ O on O.OBJ_ID = U.OBJ_ID"),
                                        QStringLiteral("where O.OBJ_TABLE = 'UOA'")});
    const QString table = uoaRows > 0 ? QStringLiteral("UOA") : UsrTable;
    QStringList levels;
    TValues params{{QStringLiteral("T"), Variant(table)}};
    // Builds one named parameter per access level: levels.size() before the append numbers them 0,
    // 1, 2. This gives in = ":ACC0, :ACC1, :ACC2", bound to the codes of aEdit, aFull and aDetail.
    for (TAcc a : {aEdit, aFull, aDetail}) {
        const QString name = QStringLiteral("ACC%1").arg(levels.size());
        levels.append(QLatin1Char(':') + name);
        params.append({name, ADB.AccToCode(a)});
    }
    const QString in = levels.join(QStringLiteral(", "));
    // Both the no-own and the own access columns are tested against the same placeholder list, so
    // %1 is substituted twice.
    ExecStatement(ADB, {QStringLiteral("update USR set USR_ADMIN = 1"),
               QStringLiteral("where USR_ID in ("),
               QStringLiteral("  select U.USR_ID from UOA U"),
               QStringLiteral("  join OBJ O on O.OBJ_ID = U.OBJ_ID"),
               QStringLiteral("  where O.OBJ_TABLE = :T"),
               QStringLiteral("  and (U.UOA_ADD = 1 or U.NOOWNACC_ID in (%1) or U.OWNACC_ID in (%1)))").arg(in)},
         params);
    // Fallback when the first update flagged nobody: the lowest USR_ID. With an empty USR table,
    // min() is null and no row changes.
    ExecStatement(ADB, {QStringLiteral("update USR set USR_ADMIN = 1"),
               QStringLiteral("where USR_ID = (select min(USR_ID) from USR)"),
               QStringLiteral("and not exists (select * from USR where USR_ADMIN = 1)")});
}

} // namespace

// The column is made and committed in the first unit, so the second can update it.
void UpgradeAdminFlag(TDB& ADB)
{
    // each unit finds by itself what is still owed; with nothing owed it writes nothing
    ADB.InTransaction([&] { AddColumn(ADB); });
    ADB.InTransaction([&] {
        // Rechecked on every run: once any user has the flag, FlagAdmins is never called again,
        // and flags changed by hand are kept.
        if (SelectInt(ADB, {QStringLiteral("select count(*) from USR where USR_ADMIN = 1")}) == 0)
            FlagAdmins(ADB);
    });
}
