/*
 * Supplies the deal-product grid used by the payment and shipment cards, the payment and shipment
 * grids that open those cards for new rows, and the one-page detail book that shows the deal's
 * products whatever object the card holds. The book's Init checks that the grid has the columns it
 * needs, hides the grid's own buttons and adds new ones. From then on the grid's methods work only
 * on the fetched rows in memory. For a shipment, MemCount must run before SetShip overwrites the
 * shipped column, because ShipRest subtracts the remembered counts. InstallDealWindows registers
 * the three grids by link name.
 */
#include "ui/deals/deals.h"

#include "core/db.h"
#include "ui/shell/msgdlg.h"

#include <set>

namespace {

// A money or quantity cell as fixed-point; an empty cell counts as nothing.
qint64 Scaled(const Variant& AValue)
{
    return AValue.IsNullOrEmpty() ? 0 : AValue.AsScaled();
}

} // namespace

// ---------------------------------------------------------------- TWinTblProd

TFld* TWinTblProd::Fld(const QString& AField) const
{
    // The field is looked up on the grid's object; a missing one is refused with the object's
    // caption, so callers go on to use the result directly.
    TObj* obj = Tbl->GetObj();
    TFld* f = obj->FldList.GetFldByField(AField);
    if (!f)
        RaisePosFmt(QStringLiteral("У объекта \"%s\" нет поля \"%s\"."), {obj->Capt(), AField}, vt);
    return f;
}

void TWinTblProd::AddPaymBtns()
{
    // The handlers capture the grid itself and act only on its rows in memory.
    WinToolBar->AddBtn(btOther, QStringLiteral("Отметить неоплаченные"), [this] { SetPaym(); });
    WinToolBar->AddBtn(btOther, QStringLiteral("Снять все отметки"), [this] { ClearChecks(); });
}

void TWinTblProd::AddShipBtns()
{
    WinToolBar->AddBtn(btOther, QStringLiteral("Установить остатки"), [this] { SetShip(); });
    WinToolBar->AddBtn(btOther, QStringLiteral("Сбросить все в ноль"), [this] { ZeroShip(); });
}

void TWinTblProd::SetPaym()
{
    // A row is checked exactly when paid < pay: pay 100.0000 with paid empty gives 0 < 1000000 and
    // is checked, while a row paid in full or overpaid is left unchecked.
    TFld* pay = Fld(QStringLiteral("DEALPROD_PAY"));
    TFld* paid = Fld(QStringLiteral("DEALPROD_PAID"));
    // a product never paid has no amount paid yet: it counts as nothing paid
    for (int i = 0; i < Count(); ++i)
        SetCheckedByIndex(i, Scaled(GetDataByIndexFld(i, paid)) < Scaled(GetDataByIndexFld(i, pay)));
    // The visible rows are repainted so that the changed checks show.
    vt->viewport()->update();
}

void TWinTblProd::ClearChecks()
{
    // Only rows that are checked now are touched.
    for (int i = 0; i < Count(); ++i)
        if (GetCheckedByIndex(i))
            SetCheckedByIndex(i, false);
    vt->viewport()->update();
}

void TWinTblProd::MemCount()
{
    TFld* shpd = Fld(QStringLiteral("DEALPROD_SHPD"));
    // Cleared first so that a second call does not append; the list index matches the row index.
    CountList.clear();
    for (int i = 0; i < Count(); ++i)
        CountList.push_back(Scaled(GetDataByIndexFld(i, shpd)));
}

qint64 TWinTblProd::ShipRest(int AIndex) const
{
    // A row beyond the remembered list counts as nothing shipped. For example, SHIP 10.0000
    // (100000) with 4.0000 remembered gives 60000, or 6.0000; the result may be negative, and the
    // shipment card clamps it at zero.
    const qint64 shipped = AIndex < static_cast<int>(CountList.size()) ? CountList[static_cast<size_t>(AIndex)] : 0;
    return Scaled(GetDataByIndexFld(AIndex, Fld(QStringLiteral("DEALPROD_SHIP")))) - shipped;
}

void TWinTblProd::SetShip()
{
    TFld* shpd = Fld(QStringLiteral("DEALPROD_SHPD"));
    for (int i = 0; i < Count(); ++i)
        SetDataByIndexFld(i, shpd, Variant::FromScaled(ShipRest(i)));
    vt->viewport()->update();
}

void TWinTblProd::ZeroShip()
{
    TFld* shpd = Fld(QStringLiteral("DEALPROD_SHPD"));
    for (int i = 0; i < Count(); ++i)
        SetDataByIndexFld(i, shpd, Variant::FromScaled(0));
    vt->viewport()->update();
}

void TWinTblProd::Reread()
{
    // Checks are kept by product id rather than by row index, because the reopened rows may differ
    // in order or number; a product that has gone simply drops out.
    TFld* id = Fld(QStringLiteral("DEALPROD_ID"));
    std::set<int> checked;
    for (int i = 0; i < Count(); ++i)
        if (GetCheckedByIndex(i))
            checked.insert(GetDataByIndexFld(i, id).AsInteger());
    Reopen();
    // GotoEnd runs before Count is read, as wherever the rows are walked in full.
    GotoEnd();
    for (int i = 0; i < Count(); ++i)
        SetCheckedByIndex(i, checked.count(GetDataByIndexFld(i, id).AsInteger()) > 0);
    vt->viewport()->update();
}

// ---------------------------------------------------------------- TWinTblPay, TWinTblShip

namespace {

template <class TCardClass>
std::unique_ptr<TWinCardIntf> NewDealCard(TWinTbl* AWinTbl)
{
    // The card gets the grid as owner, the grid's view as parent and the grid's object, and is
    // initialised before it is returned.
    auto card = std::make_unique<TCardClass>(AWinTbl, AWinTbl->vt, AWinTbl->Tbl->GetObj(), nullptr);
    card->Init();
    return card;
}

} // namespace

std::unique_ptr<TWinCardIntf> TWinTblPay::DoCreateCard(bool AAdd)
{
    // Only a new row opens the deal card; an existing row gets the ordinary card.
    return AAdd ? NewDealCard<TWinCardPay>(this) : TWinTbl::DoCreateCard(AAdd);
}

std::unique_ptr<TWinCardIntf> TWinTblShip::DoCreateCard(bool AAdd)
{
    return AAdd ? NewDealCard<TWinCardShip>(this) : TWinTbl::DoCreateCard(AAdd);
}

// ---------------------------------------------------------------- the products page

void TWinDetBookProd::LoadBook(TObj*, int)
{
    // not a stored book: the deal's products, whatever the card's object
    TObj* deal = DB->ObjList->GetObjByTable(QStringLiteral("DEAL"));
    // Both arguments are ignored; the link always comes from the DEAL object.
    TObjLink* link = deal->ChildList.GetBySId(QStringLiteral("DealProd"));
    if (!link)
        RaisePosFmt(QStringLiteral("У объекта \"%s\" нет дочерней связи \"%s\"."), {deal->Capt(), QStringLiteral("DealProd")},
                    Parent.data());
    // The book holds only this link, so its first page is the products page that Grid looks for.
    DetBook->ObjLinkList.Clear();
    DetBook->ObjLinkList.Add(link);
}

TWinTblProd* TWinDetBookProd::Grid() const
{
    // The first page must be a table page whose grid is the TWinTblProd created by the DealProd
    // factory registered below.
    auto* page = IsEmpty() ? nullptr : dynamic_cast<TWinDetTbl*>(First());
    auto* grid = page ? dynamic_cast<TWinTblProd*>(page->WinTbl.get()) : nullptr;
    if (!grid)
        RaisePos(QStringLiteral("Для продуктов сделки нет таблицы."), Parent.data());
    return grid;
}

void TWinDetBookProd::NeedColumn(const QString& AField, QObject* AParent) const
{
    TWinTblProd* g = Grid();
    TFld* f = g->Fld(AField);
    // Fld has already refused a field unknown to the object; this also requires the field's column
    // to be in the grid's layout.
    if (!g->ColExist(f))
        RaisePosFmt(QStringLiteral("Для таблицы объекта \"%s\" не включен столбец \"%s\"."),
                    {g->Tbl->GetObj()->Capt(), f->Capt()}, AParent);
}

void TWinDetBookProd::HideToolBar() const
{
    // Every button present now is hidden, disabled and kept disabled through AlwaysDisable;
    // buttons added afterwards are unaffected, which is why Init calls this before adding its own.
    for (TWinToolBtn* b : *Grid()->WinToolBar) {
        b->SetVisible(false);
        b->SetEnabled(false);
        b->AlwaysDisable = true;
    }
}

void TWinDetBookPay::Init(TObj* AObj, int AUserId)
{
    TWinDetBook::Init(AObj, AUserId);
    NeedColumn(QStringLiteral("DEALPROD_PAY"));
    NeedColumn(QStringLiteral("DEALPROD_PAID"));
    TWinTblProd* g = Grid();
    g->SetCheckSupport(true);
    HideToolBar();
    g->AddPaymBtns();
}

void TWinDetBookShip::Init(TObj* AObj, int AUserId)
{
    TWinDetBook::Init(AObj, AUserId);
    NeedColumn(QStringLiteral("DEALPROD_SHIP"));
    TWinTblProd* g = Grid();
    TFld* shpd = g->Fld(QStringLiteral("DEALPROD_SHPD"));
    // The typed quantity needs an editable column, not just a shown one.
    if (!g->EditableColumn(shpd, true))
        RaisePosFmt(QStringLiteral("Для таблицы объекта \"%s\" не включен столбец \"%s\"."),
                    {g->Tbl->GetObj()->Capt(), shpd->Capt()}, Parent.data());
    HideToolBar();
    g->AddShipBtns();
}

void InstallDealWindows()
{
    // The factories are keyed by link name; DealProd is the link that LoadBook puts into the book.
    DetTblFactory(QStringLiteral("DealProd")) = [](QObject* AOwner, QWidget* AParent) {
        return std::unique_ptr<TWinTbl>(std::make_unique<TWinTblProd>(AOwner, AParent));
    };
    DetTblFactory(QStringLiteral("DealPaym")) = [](QObject* AOwner, QWidget* AParent) {
        return std::unique_ptr<TWinTbl>(std::make_unique<TWinTblPay>(AOwner, AParent));
    };
    DetTblFactory(QStringLiteral("DealShip")) = [](QObject* AOwner, QWidget* AParent) {
        return std::unique_ptr<TWinTbl>(std::make_unique<TWinTblShip>(AOwner, AParent));
    };
}
