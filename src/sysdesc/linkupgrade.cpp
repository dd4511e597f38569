/*
 * Brings the DEP_ACCMASTER flag into step with its built-in description: the database column, its
 * FLD catalogue row and its entry in the default layouts. The description is read first, before
 * any statement runs. Inside one unit of work the column and the catalogue row are each checked
 * and added only where missing, so a second run changes nothing. A description without the column,
 * or a catalogue without the OBJ row for DEP, raises.
 */
#include "sysdesc/linkupgrade.h"

#include "core/db.h"
#include "core/exceptionpos.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/rowwriter.h"
#include "sysdesc/schemadesc.h"

namespace {

const char* const Table = "DEP";
const char* const Column = "DEP_ACCMASTER";


} // namespace

void UpgradeLinkAccMaster(TDB& ADB)
{
    const schema::TTableDesc* dep = schema::FindTable(QString::fromLatin1(Table));
    const schema::TColumnDesc* desc = dep ? schema::FindColumn(*dep, QString::fromLatin1(Column)) : nullptr;
    // Checked before the unit of work starts, so a description without the column fails before any
    // statement reaches the database.
    if (!desc)
        RaisePos(QStringLiteral("UpgradeLinkAccMaster: В описании системных таблиц нет поля связи \"DEP_ACCMASTER\"."));
    const TValues names{{QStringLiteral("T"), QString::fromLatin1(Table)}, {QStringLiteral("F"), QString::fromLatin1(Column)}};
    ADB.InTransaction([&] {
        // Looks in the Firebird system table for the physical column; a non-null first value means
        // the column exists.
        const bool column = !SelectScalar(ADB, {QStringLiteral("select 1 from RDB$RELATION_FIELDS"),
                                          QStringLiteral("where RDB$RELATION_NAME = :T and RDB$FIELD_NAME = :F")},
                                    names).IsNull();
        const Variant objId = SelectScalar(ADB, {QStringLiteral("select OBJ_ID from OBJ where OBJ_TABLE = :T")},
                                     {names[0]});
        if (objId.IsNull())
            RaisePos(QStringLiteral("UpgradeLinkAccMaster: В каталоге нет объекта связей (таблица \"DEP\")."));
        const bool described = !SelectScalar(ADB, {QStringLiteral("select FLD_ID from FLD"),
                                             QStringLiteral("where OBJ_ID = :OBJ_ID and FLD_FIELD = :F")},
                                       {{QStringLiteral("OBJ_ID"), objId}, names[1]})
                                    .IsNull();
        // With both present nothing is written, so every later login returns here at once.
        if (column && described)
            return;
        // The column is added even when its FLD row already exists, which completes a database
        // that has the catalogue row but not the column.
        if (!column)
            ADB.CreateField(QString::fromLatin1(Table), QString::fromLatin1(Column), true, true, ftBoolean, 0);
        if (described)
            return;
        // The key comes from the FLD_ID sequence, as Pk requires, and the layout entry below
        // reuses it.
        const int fldId = ADB.GetGenId(QStringLiteral("FLD_ID"));
        auto flag = [&](unsigned AFlag) { return Variant((desc->Flags & AFlag) ? 1 : 0); };
        // Each flag is read from the description. DEP_ACCMASTER is built by Flag, whose flags are
        // cfNotNull, cfDef0 and cfSys, so FLD_NOTNULL, FLD_DEF0 and FLD_SYS get 1 and the other
        // five flags get 0. TRowWriter first checks that the login may administer.
        TRowWriter(ADB).Insert(QStringLiteral("FLD"), {
            {QStringLiteral("FLD_ID"), fldId},
            {QStringLiteral("OBJ_ID"), objId},
            {QStringLiteral("FLD_FIELD"), QString::fromLatin1(Column)},
            {QStringLiteral("FLDTYPE_ID"), ADB.FldTypeToCode(desc->Type)},
            {QStringLiteral("FLD_SIZE"), desc->Size},
            {QStringLiteral("FLD_NOTNULL"), flag(schema::cfNotNull)},
            {QStringLiteral("FLD_CAPT"), QString::fromUtf8(desc->Capt)},
            {QStringLiteral("FLD_SID"), Variant::Null()},
            {QStringLiteral("FLD_VIRT"), flag(schema::cfVirt)},
            {QStringLiteral("FLD_SYS"), flag(schema::cfSys)},
            {QStringLiteral("FLD_META"), flag(schema::cfMeta)},
            {QStringLiteral("FLD_HASFRML"), Variant(0)},
            {QStringLiteral("FLD_DEF0"), flag(schema::cfDef0)},
            {QStringLiteral("FLD_ROADDACC"), flag(schema::cfRoAdd)},
            {QStringLiteral("FLD_ROEDTACC"), flag(schema::cfRoEdt)},
            {QStringLiteral("FLD_ACC"), flag(schema::cfAcc)},
            {QStringLiteral("DEP_ID_AGR"), Variant::Null()},
            {QStringLiteral("FLD_ID_AGR"), Variant::Null()},
        });
        // Carries the same key, type, size and caption as the FLD row just written. The default
        // layouts are given the field only after that row exists.
        TNewFldDesc f;
        f.ObjId = objId.AsInteger();
        f.FldId = fldId;
        f.Type = desc->Type;
        f.Size = desc->Size;
        f.Capt = QString::fromUtf8(desc->Capt);
        AddFldToDefaultLayouts(ADB, f);
    });
}
