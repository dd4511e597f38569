/*
 * Deletes catalogue rows together with what depends on them, and takes a field's nodes out of the
 * layout trees. TCatalogueDeleter walks the schema's system tables and follows cascade foreign
 * keys, so child rows go before their parents. It keeps each table's keys in FDeleted, which ends
 * repeated or cyclic visits, and Check, called after the deletes, raises if any non-virtual
 * foreign key still points at one of those keys. DeleteFldLayoutNodes cuts each of a field's nodes
 * from TBLTREE and CTRLTREE, closes the gap in the nested-set numbering and can shrink the card.
 * Every change is made only after CheckMayAdminister.
 */
#include "sysdesc/catdelete.h"

#include "core/admin.h"
#include "core/db.h"
#include "sysdesc/schemadesc.h"

#include <QList>

#include <utility>

namespace {

// Binds each name/value pair as an integer parameter, then runs the statement once.
void Exec(TDB& ADB, const QString& AText, const QList<std::pair<QString, int>>& AParams)
{
    // catalogue rows are changed by an administrator only
    CheckMayAdminister(ADB);
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(AText);
    for (const auto& p : AParams)
        q->ParamByName(p.first).SetAsInteger(p.second);
    TCursorGuard guard(q.get());
    q->ExecQuery();
}

// One nested-set table of layout nodes: TBLTREE under TBL, CTRLTREE under CARD.
struct TTreeTable {
    // Table also prefixes the tree's _ID, _LFT and _RGT columns; Owner is the column that
    // separates one tree from another.
    const char* Table;
    const char* Owner;
};

// Controls placed on the card itself, not inside a panel of it.
const QString RootLevel = QStringLiteral(
    "not exists (select * from CTRLTREE P where P.CARD_ID = X.CARD_ID and P.CTRLTREE_LFT > 1"
    " and P.CTRLTREE_LFT < X.CTRLTREE_LFT and P.CTRLTREE_RGT > X.CTRLTREE_RGT)");

// The top of a control placed on the card itself; null for one inside a panel.
Variant RootLevelTop(TDB& ADB, int ANode)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(QStringList{QStringLiteral("select X.CTRLTREE_CTOP from CTRLTREE X"),
                          QStringLiteral("where X.CTRLTREE_ID = :ID and X.CTRLTREE_LFT > 1 and ") + RootLevel});
    q->ParamByName(QStringLiteral("ID")).SetAsInteger(ANode);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    // The query finds no row for the root node (LFT 1), for a node inside a panel, or for a
    // missing node, and each of these gives null.
    return q->Eof() ? Variant::Null() : q->Fields(0).AsVariant();
}

// A control taken from below all the others gives back the rows it added to the
// card's height (a new field's control is put there and grows the card).
void ShrinkCard(TDB& ADB, int ACardId, int ATop)
{
    // Height is read from the card after the control's row is already deleted, so lowest and
    // bottom are measured over the controls that remain.
    int height = 0, lowest = 0, bottom = 0;
    {
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(QStringList{QStringLiteral("select C.CARD_HEIGHTATR,"),
                              QStringLiteral("  (select max(X.CTRLTREE_CTOP) from CTRLTREE X"),
                              QStringLiteral("   where X.CARD_ID = C.CARD_ID and X.CTRLTREE_LFT > 1 and ") + RootLevel +
                                  QStringLiteral("),"),
                              QStringLiteral("  (select max(X.CTRLTREE_CTOP + X.CTRLTREE_CHEIGHT) from CTRLTREE X"),
                              QStringLiteral("   where X.CARD_ID = C.CARD_ID and X.CTRLTREE_LFT > 1 and ") + RootLevel +
                                  QStringLiteral(")"),
                              QStringLiteral("from CARD C where C.CARD_ID = :ID")});
        q->ParamByName(QStringLiteral("ID")).SetAsInteger(ACardId);
        TCursorGuard guard(q.get());
        q->ExecQuery();
        if (q->Eof() || q->Fields(0).IsNull() || q->Fields(1).IsNull() || q->Fields(2).IsNull())
            return;   // no height, or no control left to measure by
        height = q->Fields(0).AsInteger();
        lowest = q->Fields(1).AsInteger();
        bottom = q->Fields(2).AsInteger();
    }
    // The control was not below all the others, so the card keeps its height.
    if (ATop <= lowest)
        return;
    // Example: height 300, removed top 250, lowest remaining top 220 gives 300 - 30 = 270.
    const int shrunk = height - (ATop - lowest);
    // Skipped if the new height would not stay below the lowest remaining bottom; with a bottom of
    // 240, 270 is written.
    if (shrunk <= bottom)
        return;
    Exec(ADB, QStringLiteral("update CARD set CARD_HEIGHTATR = :H where CARD_ID = :ID"),
         {{QStringLiteral("H"), shrunk}, {QStringLiteral("ID"), ACardId}});
}

void DeleteNodesOfFld(TDB& ADB, const TTreeTable& ATree, int AFldId)
{
    // Column names come from the table name, e.g. CTRLTREE_ID, CTRLTREE_LFT, CTRLTREE_RGT.
    const QString t = QString::fromLatin1(ATree.Table);
    const QString owner = QString::fromLatin1(ATree.Owner);
    const QString id = t + QStringLiteral("_ID");
    const QString lft = t + QStringLiteral("_LFT");
    const QString rgt = t + QStringLiteral("_RGT");
    QList<int> nodes;
    {
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(QStringList{QStringLiteral("select %1 from %2").arg(id, t),
                              QStringLiteral("where FLD_ID = :FLD_ID")});
        q->ParamByName(QStringLiteral("FLD_ID")).SetAsInteger(AFldId);
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            nodes.append(q->Fields(0).AsInteger());
    }
    for (int node : nodes) {
        // read again: an earlier node's subtree may have held it, or moved it
        int ownerId = 0, l = 0, r = 0;
        {
            auto q = ADB.CreateIBSQLC();
            q->SetSQL(QStringList{QStringLiteral("select %1, %2, %3 from %4").arg(owner, lft, rgt, t),
                                  QStringLiteral("where %1 = :ID").arg(id)});
            q->ParamByName(QStringLiteral("ID")).SetAsInteger(node);
            TCursorGuard guard(q.get());
            q->ExecQuery();
            if (q->Eof())
                continue;
            ownerId = q->Fields(0).AsInteger();
            l = q->Fields(1).AsInteger();
            r = q->Fields(2).AsInteger();
        }
        const bool card = t == QLatin1String("CTRLTREE");
        // Read before the delete, because the node's row is gone afterwards.
        const Variant top = card ? RootLevelTop(ADB, node) : Variant::Null();
        // W is the width of the cut subtree: with l 5 and r 8, W is 4.
        const QList<std::pair<QString, int>> params = {
            {QStringLiteral("OWNER"), ownerId}, {QStringLiteral("L"), l}, {QStringLiteral("R"), r},
            {QStringLiteral("W"), r - l + 1}};
        // Deletes the node with its whole subtree, and only within the tree of the same owner.
        Exec(ADB, QStringLiteral("delete from %1 where %2 = :OWNER and %3 between :L and :R").arg(t, owner, lft),
             {params[0], params[1], params[2]});
        // Left and right bounds are shifted apart: a following sibling at 9..12 moves to 5..8.
        Exec(ADB, QStringLiteral("update %1 set %2 = %2 - :W where %3 = :OWNER and %2 > :R").arg(t, lft, owner),
             {params[0], params[2], params[3]});
        // An ancestor at 2..15 has only its right bound above R, so it becomes 2..11 and still
        // encloses the rest.
        Exec(ADB, QStringLiteral("update %1 set %2 = %2 - :W where %3 = :OWNER and %2 > :R").arg(t, rgt, owner),
             {params[0], params[2], params[3]});
        if (!top.IsNull())
            ShrinkCard(ADB, ownerId, top.AsInteger());
    }
}

// "1, 2, 3": keys are integers, written as such.
QString KeyList(const QList<int>& AIds)
{
    QStringList keys;
    for (int id : AIds)
        keys << QString::number(id);
    return keys.join(QStringLiteral(", "));
}

// Keys in pieces the server takes in one "in" list.
QList<QList<int>> Chunks(const QList<int>& AIds)
{
    // 2500 keys give chunks of 1000, 1000 and 500; no keys give no chunks.
    constexpr int ChunkSize = 1000;
    QList<QList<int>> r;
    for (qsizetype i = 0; i < AIds.size(); i += ChunkSize)
        r.append(AIds.mid(i, ChunkSize));
    return r;
}

QString Name(const char* AName)
{
    return QString::fromLatin1(AName);
}

} // namespace

// Deletes the rows and, before them, their cascade children.
void TCatalogueDeleter::Delete(const QString& ATable, const QList<int>& AIds)
{
    DeleteRows(ATable, AIds, true);
}

// Deletes only the cascade children; the rows themselves stay.
void TCatalogueDeleter::DeleteDependents(const QString& ATable, const QList<int>& AIds)
{
    DeleteRows(ATable, AIds, false);
}

void TCatalogueDeleter::DeleteRows(const QString& ATable, const QList<int>& AIds, bool ARows)
{
    QList<int> ids;
    // operator[] makes an empty set the first time a table is seen.
    QSet<int>& gone = FDeleted[ATable];
    for (int id : AIds)
        if (!gone.contains(id))
            ids.append(id);
    // Nothing new to delete: no admin check and no query.
    if (ids.isEmpty())
        return;
    CheckMayAdminister(FDB);
    // Keys are marked before the cascade, so a cycle that leads back to them finds them gone and
    // stops.
    for (int id : ids)
        gone.insert(id);
    // The table name is put into SQL text, so it is checked first.
    TDB::CheckName(ATable);
    for (const schema::TTableDesc& t : schema::SystemTables())
        for (const schema::TColumnDesc& c : t.Columns) {
            // Only non-virtual foreign keys to ATable whose rule is cascade are followed; other
            // references are left for Check.
            if (c.Type != ftFK || (c.Flags & schema::cfVirt) || Name(c.RefTable) != ATable ||
                c.Link.Rule() != fkCascade)
                continue;
            for (const QList<int>& chunk : Chunks(ids)) {
                QList<int> children;
                auto q = FDB.CreateIBSQLC();
                q->SetSQL(QStringList{QStringLiteral("select %1_ID from %1").arg(Name(t.Name)),
                                      QStringLiteral("where %1 in (%2)").arg(Name(c.Name), KeyList(chunk))});
                {
                    TCursorGuard guard(q.get());
                    for (q->ExecQuery(); !q->Eof(); q->Next())
                        children.append(q->Fields(0).AsInteger());
                }
                // The children are removed before the parent rows are deleted below.
                DeleteRows(Name(t.Name), children, true);
            }
        }
    // For DeleteDependents the keys stay recorded in FDeleted, so a later Delete of the same keys
    // skips them and Check still tests references to them.
    if (!ARows)
        return;
    for (const QList<int>& chunk : Chunks(ids)) {
        auto q = FDB.CreateIBSQLC();
        q->SetSQL(QStringList{QStringLiteral("delete from %1").arg(ATable),
                              QStringLiteral("where %1_ID in (%2)").arg(ATable, KeyList(chunk))});
        TCursorGuard guard(q.get());
        q->ExecQuery();
    }
}

// Run after the deletes; every non-virtual foreign key counts here whatever its rule, so a
// reference left to a deleted key raises.
void TCatalogueDeleter::Check()
{
    for (const auto& [table, gone] : FDeleted) {
        if (gone.isEmpty())
            continue;
        // Copied into a list so that it can be cut into chunks.
        const QList<int> ids(gone.begin(), gone.end());
        for (const schema::TTableDesc& t : schema::SystemTables())
            for (const schema::TColumnDesc& c : t.Columns) {
                if (c.Type != ftFK || (c.Flags & schema::cfVirt) || Name(c.RefTable) != table)
                    continue;
                for (const QList<int>& chunk : Chunks(ids)) {
                    auto q = FDB.CreateIBSQLC();
                    // The first referring row is enough to refuse.
                    q->SetSQL(QStringList{QStringLiteral("select first 1 %1_ID, %2 from %1").arg(Name(t.Name), Name(c.Name)),
                                          QStringLiteral("where %1 in (%2)").arg(Name(c.Name), KeyList(chunk))});
                    TCursorGuard guard(q.get());
                    q->ExecQuery();
                    if (q->Eof())
                        continue;
                    const schema::TTableDesc* gone = schema::FindTable(table);
                    // The message gives the deleted table's caption (empty if the schema lacks
                    // it), its name and the referenced key, then the referring table's caption,
                    // name and key and the field's caption.
                    RaisePosFmt(QStringLiteral("Удалить нельзя: на удаляемую запись \"%s\" (%s, код %d) ссылается "
                                               "\"%s\" (%s, код %d, поле \"%s\")."),
                                {QString::fromUtf8(gone ? gone->Capt : ""), table, q->Fields(1).AsInteger(),
                                 QString::fromUtf8(t.Capt), Name(t.Name), q->Fields(0).AsInteger(),
                                 QString::fromUtf8(c.Capt)});
                }
            }
    }
}

// Grid columns are removed first, then card controls; only the card pass can shrink a card.
void DeleteFldLayoutNodes(TDB& ADB, int AFldId)
{
    DeleteNodesOfFld(ADB, {"TBLTREE", "TBL_ID"}, AFldId);
    DeleteNodesOfFld(ADB, {"CTRLTREE", "CARD_ID"}, AFldId);
}

