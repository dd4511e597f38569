#include "ui/deals/deals.h"

#include "core/db.h"
#include "ui/shell/msgdlg.h"

#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>

namespace {

qint64 Scaled(const Variant& AValue)
{
    return AValue.IsNullOrEmpty() ? 0 : AValue.AsScaled();
}

TWinTblProd* ProdGrid(const std::unique_ptr<TWinDetBook>& ABook, QWidget* AForm)
{
    auto* book = dynamic_cast<TWinDetBookProd*>(ABook.get());
    if (!book)
        RaisePos(QStringLiteral("Для продуктов сделки нет таблицы."), AForm);
    return book->Grid();
}

// Widens the card, up to its screen, so that every column of the products shows
// without scrolling: the check boxes and typed quantities sit in the columns on the right.
void FitToGrid(QWidget* AForm, QWidget* APlace, TWinTblProd* AGrid)
{
    if (AForm->layout())
        AForm->layout()->activate();
    QTableView* view = AGrid->vt;
    int need = 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < view->model()->columnCount(); ++c)
        need += view->columnWidth(c);
    const int extra = need - view->width();
    if (extra <= 0)
        return;
    int width = AForm->width() + extra;
    if (const QScreen* screen = APlace ? APlace->screen() : AForm->screen())
        width = std::min(width, screen->availableGeometry().width());
    AForm->resize(width, AForm->height());
    PlaceFormAtControl(APlace, AForm);
}

// A refusal because another workstation pays or changes the same products now.
bool ProdsBusy(std::exception_ptr AE)
{
    try {
        std::rethrow_exception(AE);
    } catch (const EDealProdsChanged&) {
        return true;
    } catch (const ERecordLocked&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- TWinCardPay

std::unique_ptr<TWinDetBook> TWinCardPay::CreateWinDetBook()
{
    auto b = std::make_unique<TWinDetBookPay>(Form, DetPanel);
    b->Init(Card->Obj(), UserId.IsNullOrEmpty() ? 0 : UserId.AsInteger());
    return b;
}

TWinTblProd* TWinCardPay::Grid() const
{
    return ProdGrid(WinDetBook, Form);
}

void TWinCardPay::DoInitDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    TWinCard::DoInitDefaultValues(AObjLink, AParentId);
    TWinTblProd* g = Grid();
    WinDetBook->SetParentId(AParentId.AsInteger());
    WinDetBook->Open();
    g->GotoEnd();
    g->SetPaym();
    FitToGrid(Form, ParentPosition, g);
}

void TWinCardPay::Save()
{
    if (!WinAtr->Atr->New) {
        TWinCard::Save();
        return;
    }
    if (NoPost)
        return;
    TWinCtrlTree* c = WinAtr->GetWinCtrlTreeByField(QStringLiteral("DEALPAYM_SUM"));
    if (!c)
        RaisePos(QStringLiteral("На карточке нет поля для внесения суммы платежа."), Form);
    const Variant value = c->Value();
    if (value.IsNullOrEmpty()) {
        c->SetFocus();
        RaisePos(QStringLiteral("Не указана сумма платежа."), Form);
    }
    const qint64 sum = value.AsScaled();
    if (sum == 0) {
        c->SetFocus();
        RaisePos(QStringLiteral("Сумма платежа не может быть равна нулю."), Form);
    }

    TWinTblProd* g = Grid();
    if (g->GetFirstChecked().IsNull())
        RaisePos(QStringLiteral("Не отмечен ни один продукт."), Form);
    TFld* id = g->Fld(QStringLiteral("DEALPROD_ID"));
    TFld* pay = g->Fld(QStringLiteral("DEALPROD_PAY"));
    TFld* paid = g->Fld(QStringLiteral("DEALPROD_PAID"));
    TDealProdSumList shares;
    QList<int> ids;
    for (int i = 0; i < g->Count(); ++i)
        if (g->GetCheckedByIndex(i)) {
            auto s = std::make_unique<TDealProdSum>();
            s->DealProdId = g->GetDataByIndexFld(i, id).AsInteger();
            s->DealProdPay = Scaled(g->GetDataByIndexFld(i, pay)) - Scaled(g->GetDataByIndexFld(i, paid));
            ids.append(s->DealProdId);
            shares.Add(std::move(s));
        }
    if (!shares.Split(sum))
        RaisePos(QStringLiteral("У отмеченных продуктов не осталось ничего к оплате: платёж не на что разделить."), Form);
    // paying more than is owed is allowed (an advance), but never by a slip of the keyboard
    if (sum > shares.Total()
        && !AskYesNo(Format(QStringLiteral("Сумма платежа больше остатка к оплате (%n). Сохранить?"),
                            {Variant::FromScaled(shares.Total())}),
                     Form))
        Abort();

    // the shares are those of what is left to pay when the unit runs, with the
    // products locked: two payments at once never split the same rest twice
    TDealProdSumList split;
    try {
        DB->InTransaction([&] {
            WinAtr->Post();
            PostDealPaymSplit(Card->Obj(), WinAtr->RecId(), sum, ids, shares.Total(), split, Form);
        });
    } catch (...) {
        // the person then sees, and pays against, what is left now
        if (ProdsBusy(std::current_exception()))
            g->Reread();
        throw;
    }
    AfterSave();
}

// ---------------------------------------------------------------- TWinCardShip

std::unique_ptr<TWinDetBook> TWinCardShip::CreateWinDetBook()
{
    auto b = std::make_unique<TWinDetBookShip>(Form, DetPanel);
    b->Init(Card->Obj(), UserId.IsNullOrEmpty() ? 0 : UserId.AsInteger());
    return b;
}

TWinTblProd* TWinCardShip::Grid() const
{
    return ProdGrid(WinDetBook, Form);
}

void TWinCardShip::DoInitDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    TWinCard::DoInitDefaultValues(AObjLink, AParentId);
    TWinTblProd* g = Grid();
    WinDetBook->SetParentId(AParentId.AsInteger());
    WinDetBook->Open();
    g->GotoEnd();
    g->MemCount();
    g->SetShip();
    FitToGrid(Form, ParentPosition, g);
    // on a narrow screen the column to type into is brought into view
    TFld* shpd = g->Fld(QStringLiteral("DEALPROD_SHPD"));
    for (int c = 0; c < g->ColumnCount(); ++c)
        if (g->Column(c)->Fld() == shpd && g->Count() > 0)
            g->vt->scrollTo(g->Model->index(0, c));
}

void TWinCardShip::Save()
{
    if (!WinAtr->Atr->New) {
        TWinCard::Save();
        return;
    }
    if (NoPost)
        return;
    TWinTblProd* g = Grid();
    if (g->Count() == 0)
        RaisePos(QStringLiteral("Нет продуктов для отгрузки."), Form);
    TFld* id = g->Fld(QStringLiteral("DEALPROD_ID"));
    TFld* shpd = g->Fld(QStringLiteral("DEALPROD_SHPD"));
    std::vector<std::pair<int, Variant>> lines;
    for (int i = 0; i < g->Count(); ++i) {
        const Variant cnt = g->GetDataByIndexFld(i, shpd);
        if (Scaled(cnt) != 0)
            lines.emplace_back(g->GetDataByIndexFld(i, id).AsInteger(), cnt);
    }
    if (lines.empty())
        RaisePos(QStringLiteral("Укажите количество для отгрузки."), Form);
    // shipping more than the deal holds is asked about, each product with what is left to ship
    QList<QPair<int, qint64>> over;   // row, what is left to ship on it
    for (int i = 0; i < g->Count(); ++i) {
        const qint64 rest = std::max<qint64>(g->ShipRest(i), 0);
        if (Scaled(g->GetDataByIndexFld(i, shpd)) > rest)
            over.append({i + 1, rest});
    }
    QStringList rests;
    for (const auto& [row, rest] : over)
        rests.append(over.size() == 1 ? ScaledToStr(rest)
                                      : Format(QStringLiteral("строка %d: %s"), {Variant(row), Variant(ScaledToStr(rest))}));
    if (!over.isEmpty()
        && !AskYesNo(Format(QStringLiteral("Количество отгрузки больше остатка к отгрузке (%s). Сохранить?"),
                            {Variant(rests.join(QStringLiteral("; ")))}),
                     Form))
        Abort();

    TDealProdRows rows(QStringLiteral("PRODSHIP"), Card->Obj(), QStringLiteral("Ship-ProdShip"), Form);
    DB->InTransaction([&] {
        WinAtr->Post();
        for (const auto& [prod, cnt] : lines)
            rows.Post(WinAtr->RecId(), prod, QStringLiteral("PRODSHIP_CNT"), cnt);
    });
    AfterSave();
}
