/*
 * Records configuration work owed to a second unit of work as catalogue sequences named from a
 * fixed prefix, the kind and the id. AddPendingWork creates such a mark and DropPendingWork drops
 * it, both in the caller's transaction; PendingWorkList reads the marks back by their prefix;
 * DoPendingWork dispatches to FillAgr or AddTreeRoot. FinishPendingWork reads the list in one
 * transaction, then does each work and drops its mark together in a transaction of its own, so a
 * success removes its mark and a failure keeps it. The names FillAgr and AddTreeRoot splice into
 * SQL are read from the catalogue tables and checked first.
 */
#include "core/pendwork.h"

#include "core/db.h"

#include <exception>

namespace {

// Every mark starts with this; PendingWorkList finds marks by it and strips it.
const QString MarkPrefix = QStringLiteral("QUORVIX$PEND$");

QString KindName(TPendingKind AKind)
{
    // Anything other than pkAgrFill is named TREE.
    return AKind == TPendingKind::pkAgrFill ? QStringLiteral("AGR") : QStringLiteral("TREE");
}

QString MarkName(const TPendingWork& AWork)
{
    // pkAgrFill with id 57 gives the prefix followed by "AGR$57". CheckName raises when the whole
    // name is no plain identifier of at most 31 characters, so an id too long for that is refused
    // before any statement runs.
    const QString name = MarkPrefix + KindName(AWork.Kind) + u'$' + QString::number(AWork.Id);
    TDB::CheckName(name);
    return name;
}

using TParams = QList<QPair<QString, Variant>>;

// Parameters are bound by name from AParams; no result is read.
void Exec(TDB& ADB, const QStringList& ALines, const TParams& AParams = {})
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(ALines);
    for (const auto& p : AParams)
        q->ParamByName(p.first).SetValue(p.second);
    q->ExecQuery();
}

// The one row of a select as text, each name checked before it goes into a
// statement; empty when there is no row (the object or field is gone by now).
QStringList NamesRow(TDB& ADB, const QStringList& ALines, const TParams& AParams)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(ALines);
    for (const auto& p : AParams)
        q->ParamByName(p.first).SetValue(p.second);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    QStringList r;
    if (q->Eof())
        return r;
    for (int i = 0; i < q->FieldCount(); ++i) {
        // Trimmed before the check, since CheckName refuses anything but letters, digits, _ and $;
        // each value is spliced into SQL by Format afterwards.
        r.append(q->Fields(i).AsString().trimmed());
        TDB::CheckName(r.last());
    }
    return r;
}

void FillAgr(TDB& ADB, int AFldId)
{
    // The summing field's table and column, that table's key, the child's referring field (through
    // DEP_ID_AGR), the child table and the summed child column (FLD_ID_AGR).
    const QStringList n = NamesRow(ADB,
                                   {QStringLiteral("select O.OBJ_TABLE, F.FLD_FIELD, K.FLD_FIELD, C.FLD_FIELD, CO.OBJ_TABLE, S.FLD_FIELD"),
                                    QStringLiteral("from FLD F"),
                                    QStringLiteral("join OBJ O on O.OBJ_ID = F.OBJ_ID"),
                                    QStringLiteral("join FLD K on K.OBJ_ID = F.OBJ_ID and K.FLDTYPE_ID = :PK"),
                                    QStringLiteral("join DEP D on D.DEP_ID = F.DEP_ID_AGR"),
                                    QStringLiteral("join FLD C on C.FLD_ID = D.FLD_ID"),
                                    QStringLiteral("join OBJ CO on CO.OBJ_ID = C.OBJ_ID"),
                                    QStringLiteral("join FLD S on S.FLD_ID = F.FLD_ID_AGR"),
                                    QStringLiteral("where F.FLD_ID = :FLD_ID")},
                                   {{QStringLiteral("PK"), ADB.FldTypeToCode(ftPK)}, {QStringLiteral("FLD_ID"), Variant(AFldId)}});
    // A field deleted meanwhile leaves nothing to fill, and the mark is then dropped all the same.
    if (n.isEmpty())
        return;
    const QString &table = n[0], &column = n[1], &key = n[2], &childField = n[3], &childTable = n[4], &summed = n[5];
    // Fills the parents' column with the sum over their child rows, only for parents with at least
    // one child: parent 7 with children of 10 and 5 gets 15. The triggers CreateField adds keep it
    // current afterwards.
    const QStringList text{
        Format(QStringLiteral("update %s T1"), {table}),
        Format(QStringLiteral("set T1.%s = ("), {column}),
        Format(QStringLiteral("  select sum(T2.%s)"), {summed}),
        Format(QStringLiteral("  from %s T2"), {childTable}),
        Format(QStringLiteral("  where T2.%s = T1.%s)"), {childField, key}),
        QStringLiteral("where"),
        QStringLiteral("exists ("),
        QStringLiteral("  select *"),
        Format(QStringLiteral("  from %s T2"), {childTable}),
        Format(QStringLiteral("  where T2.%s = T1.%s)"), {childField, key}),
    };
    ShowDebMsgFmt(QStringLiteral("Запрос обновления агрегатного поля:\r%s"), {text.join(QStringLiteral("\r\n"))});
    Exec(ADB, text);
}

void AddTreeRoot(TDB& ADB, int AGrpObjId)
{
    // The group table with its key, Lft, Rgt and Name fields, and the table and field that refer
    // to it through DEP; only for an object with OBJ_TREE = 1.
    const QStringList n = NamesRow(ADB,
                                   {QStringLiteral("select G.OBJ_TABLE, K.FLD_FIELD, L.FLD_FIELD, R.FLD_FIELD, N.FLD_FIELD, O.OBJ_TABLE, RF.FLD_FIELD"),
                                    QStringLiteral("from OBJ G"),
                                    QStringLiteral("join FLD K on K.OBJ_ID = G.OBJ_ID and K.FLDTYPE_ID = :PK"),
                                    QStringLiteral("join FLD L on L.OBJ_ID = G.OBJ_ID and L.FLD_SID = :LFT"),
                                    QStringLiteral("join FLD R on R.OBJ_ID = G.OBJ_ID and R.FLD_SID = :RGT"),
                                    QStringLiteral("join FLD N on N.OBJ_ID = G.OBJ_ID and N.FLD_SID = :NAME"),
                                    QStringLiteral("join DEP D on D.OBJ_ID = G.OBJ_ID"),
                                    QStringLiteral("join FLD RF on RF.FLD_ID = D.FLD_ID"),
                                    QStringLiteral("join OBJ O on O.OBJ_ID = RF.OBJ_ID"),
                                    QStringLiteral("where G.OBJ_ID = :OBJ_ID and G.OBJ_TREE = 1")},
                                   {{QStringLiteral("PK"), ADB.FldTypeToCode(ftPK)},
                                    {QStringLiteral("LFT"), Variant(QStringLiteral("Lft"))},
                                    {QStringLiteral("RGT"), Variant(QStringLiteral("Rgt"))},
                                    {QStringLiteral("NAME"), Variant(QStringLiteral("Name"))},
                                    {QStringLiteral("OBJ_ID"), Variant(AGrpObjId)}});
    if (n.isEmpty())
        return;
    const QString &groups = n[0], &key = n[1], &lft = n[2], &rgt = n[3], &name = n[4], &table = n[5], &ref = n[6];
    // Passes the key field's name, which is also the name CreateTable gives the table's sequence.
    const int root = ADB.GetGenId(key);
    // The root alone: Lft 1 and Rgt 2 enclose nothing.
    Exec(ADB, {Format(QStringLiteral("insert into %s (%s, %s, %s, %s)"), {groups, key, lft, rgt, name}),
               QStringLiteral("values (:ID, 1, 2, :NAME)")},
         {{QStringLiteral("ID"), Variant(root)}, {QStringLiteral("NAME"), Variant(QStringLiteral("Корень"))}});
    // every row there is goes under the root
    Exec(ADB, {Format(QStringLiteral("update %s set %s = :ROOT_ID where %s is null"), {table, ref, ref})},
         {{QStringLiteral("ROOT_ID"), Variant(root)}});
}

} // namespace

void AddPendingWork(TDB& ADB, const TPendingWork& AWork)
{
    // Runs in the caller's transaction, so the mark is committed with the first unit's change or
    // rolled back with it.
    Exec(ADB, {QStringLiteral("create sequence ") + MarkName(AWork)});
}

void DropPendingWork(TDB& ADB, const TPendingWork& AWork)
{
    Exec(ADB, {QStringLiteral("drop sequence ") + MarkName(AWork)});
}

void DoPendingWork(TDB& ADB, const TPendingWork& AWork)
{
    switch (AWork.Kind) {
    case TPendingKind::pkAgrFill: FillAgr(ADB, AWork.Id); break;
    case TPendingKind::pkTreeRoot: AddTreeRoot(ADB, AWork.Id); break;
    }
}

QList<TPendingWork> PendingWorkList(TDB& ADB)
{
    auto q = ADB.CreateIBSQLC();
    // RDB$GENERATOR_NAME is trimmed before the prefix is cut off, and sorted, so the marks are
    // worked through in name order.
    q->SetSQL(QStringList{QStringLiteral("select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS"),
                          QStringLiteral("where RDB$GENERATOR_NAME starting with :PREFIX"),
                          QStringLiteral("order by 1")});
    q->ParamByName(QStringLiteral("PREFIX")).SetAsString(MarkPrefix);
    TCursorGuard guard(q.get());
    QList<TPendingWork> r;
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        // "AGR$57" splits into "AGR" and "57"; names with another number of pieces, an id that is
        // not a number or an unknown kind are skipped and stay in the catalogue.
        const QStringList parts = q->Fields(0).AsString().mid(MarkPrefix.size()).split(u'$');
        bool ok = false;
        const int id = parts.size() == 2 ? parts[1].toInt(&ok) : 0;
        if (!ok)
            continue;
        if (parts[0] == KindName(TPendingKind::pkAgrFill))
            r.append({TPendingKind::pkAgrFill, id});
        else if (parts[0] == KindName(TPendingKind::pkTreeRoot))
            r.append({TPendingKind::pkTreeRoot, id});
    }
    return r;
}

void FinishPendingWork(TDB& ADB)
{
    QList<TPendingWork> list;
    // The list is read and committed before any work begins.
    ADB.InTransaction([&] { list = PendingWorkList(ADB); });
    std::exception_ptr failed;
    for (const TPendingWork& w : list) {
        try {
            // Work and mark drop commit together: either both are done, or the mark stays for the
            // next connection.
            ADB.InTransaction([&] {
                DoPendingWork(ADB, w);
                DropPendingWork(ADB, w);
            });
        } catch (...) {
            // Only the first failure is kept; the remaining works are still tried.
            if (!failed)
                failed = std::current_exception();
        }
    }
    if (!failed)
        return;
    try {
        // Rethrown so that RaisePos is called in its handler, raising the user's message about a
        // retry at the next login instead.
        std::rethrow_exception(failed);
    } catch (...) {
        RaisePos(QStringLiteral("Не удалось завершить изменение конфигурации, прерванное при прошлой работе "
                                "программы. Оно будет повторено при следующем входе."));
    }
}
