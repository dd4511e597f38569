#include "ui/print/printing.h"

#include "core/db.h"
#include "core/format.h"
#include "query/sql.h"
#include "ui/data/wintbl.h"
#include "ui/data/wintreegrp.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>

namespace {

// A value as the grid's cell shows it (TWinTbl::CellText, for a row of a select of our own).
QString ValueText(const TTblTree* ANode, const Variant& AValue)
{
    if (AValue.IsNullOrEmpty())
        return QString();
    const TFld* f = ANode->Fld();
    if (f && f->FldType() == ftBoolean)
        return AValue.IsNumber() && AValue == Variant(1) ? QStringLiteral("да") : QString();
    if (f && IsNumberType(f->FldType()))
        return NumberText(AValue, f->FldType());
    return AValue.AsString();
}

QString FldPathCapt(const TFilterTree* ANode)
{
    QStringList parts;
    for (TFld* f : ANode->Path)
        parts << f->Capt();
    if (ANode->Fld())
        parts << ANode->Fld()->Capt();
    return parts.join(u'>');
}

QString FilterValueText(const TFilterTree* ANode)
{
    const Variant v = ANode->Value();
    const TFld* f = ANode->Fld();
    if (v.IsNullOrEmpty())
        return QString();
    if (f && f->FldType() == ftFK && f->FKObj() && v.IsNumber())
        return f->FKObj()->GetValueById(v.AsInteger());
    if (f && f->FldType() == ftBoolean)
        return v == Variant(1) ? QStringLiteral("да") : QStringLiteral("нет");
    if (f && IsNumberType(f->FldType()))
        return NumberText(v, f->FldType());
    return v.AsString();
}

// A condition tree as a person reads it: "Клиент = ООО «Мастерок» и Примечание содержит «срочн»".
QString FilterTreeText(const TFilterTree* ANode, bool ANested)
{
    const TFilterTreeType type = ANode->FilterTreeType();
    if (type == fttAnd || type == fttOr) {
        QStringList parts;
        for (const TFilterTree* c : ANode->FilterTreeList) {
            const QString t = FilterTreeText(c, true);
            if (!t.isEmpty())
                parts << t;
        }
        if (parts.isEmpty())
            return QString();
        const QString text = parts.join(type == fttAnd ? QStringLiteral(" и ") : QStringLiteral(" или "));
        const bool brackets = ANested && parts.size() > 1;
        const QString whole = brackets ? QStringLiteral("(%1)").arg(text) : text;
        return ANode->No() ? QStringLiteral("не ") + whole : whole;
    }
    const QString fld = FldPathCapt(ANode);
    const QString value = FilterValueText(ANode);
    const QString no = ANode->No() ? QStringLiteral("не ") : QString();
    switch (type) {
    case fttEqual: return ANode->No() ? QStringLiteral("%1 ≠ %2").arg(fld, value) : QStringLiteral("%1 = %2").arg(fld, value);
    case fttGreater: return QStringLiteral("%1 %2> %3").arg(fld, no, value);
    case fttLess: return QStringLiteral("%1 %2< %3").arg(fld, no, value);
    case fttEmpty: return QStringLiteral("%1 %2пусто").arg(fld, no);
    case fttContaining: return QStringLiteral("%1 %2содержит «%3»").arg(fld, no, value);
    case fttBetween: return QStringLiteral("%1 %2в пределах").arg(fld, no);
    case fttIn: return QStringLiteral("%1 %2из списка").arg(fld, no);
    case fttExist: return QStringLiteral("%1есть %2").arg(no, fld);
    default: return fld;
    }
}

QString NowText()
{
    return QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("dd.MM.yyyy HH:mm"));
}

} // namespace

QString GridTitle(TWinTbl* AWinTbl)
{
    // the nearest window or sub-window title above the grid
    for (QWidget* w = AWinTbl->Panel(); w; w = w->parentWidget()) {
        if (!w->windowTitle().isEmpty())
            return w->windowTitle();
        if (w->isWindow())
            break;
    }
    TObj* obj = AWinTbl->Tbl->GetObj();
    return obj->Capt2().isEmpty() ? obj->Capt() : obj->Capt2();
}

QStringList GridFilterText(TWinTbl* AWinTbl)
{
    QStringList lines;
    TObj* obj = AWinTbl->Tbl->GetObj();
    if (TWinTreeGrp* grp = AWinTbl->WinTreeGrp()) {
        const Variant id = grp->RecId();
        TObjLink* link = obj->GetObjTreeLink();
        if (!id.IsNullOrEmpty() && link && link->ParentObj())
            lines << QStringLiteral("Группа: %1").arg(link->ParentObj()->GetValueById(id.AsInteger()));
    } else if (TObjLink* link = AWinTbl->Tbl->ObjLink()) {
        const Variant parent = AWinTbl->ParentId();
        if (!parent.IsNullOrEmpty() && link->ParentObj())
            lines << QStringLiteral("%1: %2").arg(link->ParentObj()->Capt(), link->ParentObj()->GetValueById(parent.AsInteger()));
    }
    for (TFilter* f : *AWinTbl->FilterList) {
        QString text = f->Capt();
        if (text.isEmpty() && f->RootFilterTree)
            text = FilterTreeText(f->RootFilterTree.get(), false);
        if (!text.isEmpty())
            lines << QStringLiteral("Фильтр: %1").arg(text);
    }
    if (AWinTbl->Filter->RootFilterTree) {
        const QString text = FilterTreeText(AWinTbl->Filter->RootFilterTree.get(), false);
        if (!text.isEmpty())
            lines << QStringLiteral("Отбор: %1").arg(text);
    }
    if (!AWinTbl->SearchText().isEmpty())
        lines << QStringLiteral("Поиск: «%1»").arg(AWinTbl->SearchText());
    return lines;
}

TPrintTable GridTable(TWinTbl* AWinTbl, bool AFromSelect)
{
    TPrintTable table;
    const std::vector<int> cols = AWinTbl->ShownColumns();
    for (int c : cols) {
        const TTblTree* node = AWinTbl->Column(c);
        const TFld* f = node->Fld();
        table.AddColumn(node->LongCapt, AWinTbl->vt->columnWidth(c), f && IsNumberType(f->FldType()));
    }
    if (!AFromSelect) {
        AWinTbl->GotoEnd();
        for (int r = 0; r < AWinTbl->Count(); ++r) {
            QStringList row;
            for (int c : cols)
                row << AWinTbl->CellText(r, c);
            table.Rows.push_back(std::move(row));
        }
        return table;
    }
    TSQL sql;
    AWinTbl->BuildSelect(&sql);
    std::unique_ptr<TIBSQL> q = DB->CreateIBSQLS();
    q->SetSQL(sql.GetSelectSQL());
    sql.SetParams(q.get());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    TCursorGuard guard(q.get());
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        QStringList row;
        for (int c : cols) {
            const TTblTree* node = AWinTbl->Column(c);
            row << (node->ColNum < 0 ? QString() : ValueText(node, q->Fields(node->ColNum).AsVariant()));
        }
        table.Rows.push_back(std::move(row));
    }
    return table;
}

std::unique_ptr<TPrintDoc> GridPrintDoc(TWinTbl* AWinTbl)
{
    auto doc = std::make_unique<TPrintDoc>();
    TPrintTable table = GridTable(AWinTbl, true);
    const QString title = GridTitle(AWinTbl);
    const QString when = NowText();
    doc->Title = title;
    doc->Footer = QStringLiteral("%1 · %2 · %3").arg(title, when, DB->CurrentUserName);
    doc->AddText(title, 14, true);
    for (const QString& line : GridFilterText(AWinTbl))
        doc->AddText(line, 9, false, 1);
    doc->AddText(QStringLiteral("Дата: %1    Пользователь: %2    Строк: %3")
                     .arg(when, DB->CurrentUserName, QLocale().toString(qlonglong(table.Rows.size()))),
                 9, false, 1);
    doc->AddText(QString(), 4);
    doc->AddTable(std::move(table));
    return doc;
}
