/*
 * Builds the record card window and carries out its OK and Cancel. A card is made in two steps:
 * the constructor binds the object, then an Init method loads a layout and calls Build. Build
 * creates the form and the attribute panel through CreateWinAtr, and a splitter with the detail
 * book when the layout has detail pages. Save posts the attributes in one transaction, after which
 * AfterSave marks the record stored. A new master is stored early when a detail line is added, and
 * Cancel then offers to delete it. InstallCardFactory fills the global factories with the filter,
 * login, password-change and record cards.
 */
#include "ui/card/wincard.h"

#include "record/recacc.h"

#include "ui/card/paschange.h"
#include "ui/card/usrcard.h"
#include "ui/shell/mainform.h"
#include "ui/shell/msgdlg.h"

#include <QSplitter>
#include <QVBoxLayout>

TWinCard::TWinCard(QObject* AOwner, QWidget* AParentPosition, TObj* AObj, QWidget* AParent)
    : Owner(AOwner), ParentPosition(AParentPosition), Parent(AParent), Card(std::make_unique<TCard>()),
      IBSQLC(DB->CreateIBSQLC())
{
    Card->SetObj(AObj);
}

TWinCard::~TWinCard()
{
    // The detail book, button bar and attribute panel were all built on Form's widgets, so they go
    // first, then Form.
    WinDetBook.reset();
    WinBotBtns.reset();
    WinAtr.reset();
    delete Form;
}

void TWinCard::InitById(int ACardId)
{
    Card->LoadById(ACardId, true);
    Build();
}

void TWinCard::InitBySId(const QString& ACardSId)
{
    Card->LoadBySId(Card->Obj(), ACardSId, true);
    Build();
}

void TWinCard::InitByUser(int AUserId)
{
    Card->LoadByUser(Card->Obj(), AUserId, true);
    // UserId is set before Build so that CreateWinDetBook passes this user on to the detail book.
    UserId = Variant(AUserId);
    Build();
}

void TWinCard::Init()
{
    // The default layout is the one for the current user.
    InitByUser(DB->CurrentUserId);
}

std::unique_ptr<TWinAtr> TWinCard::CreateWinAtr()
{
    return NewWinAtr<TWinAtr>();
}

std::unique_ptr<TWinDetBook> TWinCard::CreateWinDetBook()
{
    auto b = std::make_unique<TWinDetBook>(Form, DetPanel);
    if (Card->Obj())
        b->Init(Card->Obj(), UserId.IsNullOrEmpty() ? 0 : UserId.AsInteger());
    return b;
}

void TWinCard::Build()
{
    // With Parent the form is embedded in it as a plain widget; otherwise it is a dialog over
    // ParentPosition's window.
    Form = new TDialogForm(Parent ? Parent.data() : (ParentPosition ? ParentPosition->window() : nullptr));
    if (Parent)
        Form->setWindowFlags(Qt::Widget);
    else
        Form->setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                             | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    if (Card->Obj())
        Form->setWindowTitle(Card->Obj()->Capt());
    auto* box = new QVBoxLayout(Form);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    AtrPanel = new QWidget(Form);
    AtrPanel->setMinimumHeight(16);
    // NewWinAtr builds the panel on Form and AtrPanel, so both must exist by now.
    WinAtr = CreateWinAtr();

    DetPanel = new QWidget(Form);
    auto* detBox = new QVBoxLayout(DetPanel);
    detBox->setContentsMargins(8, 8, 8, 8);
    WinDetBook = CreateWinDetBook();
    // With NoDetail set, no book or an empty book, the detail panel is discarded and the attribute
    // panel fills the form.
    const bool detail = !NoDetail && WinDetBook && !WinDetBook->IsEmpty();
    if (!detail) {
        WinDetBook.reset();
        delete DetPanel;
        DetPanel = nullptr;
        box->addWidget(AtrPanel, 1);
    } else {
        Sp = new QSplitter(Qt::Vertical, Form);
        Sp->setChildrenCollapsible(false);
        Sp->addWidget(AtrPanel);
        Sp->addWidget(DetPanel);
        // The splitter starts at the heights the layout stores for its two parts; only the detail
        // part grows with the window.
        Sp->setSizes({Card->HeightAtr(), Card->HeightDet()});
        Sp->setStretchFactor(1, 1);
        box->addWidget(Sp, 1);
        WinDetBook->EnableAddBtn();
        // Adding a line to a new record stores the record first, so that the line has a parent id.
        WinDetBook->OnNewRecord = [this] { StoreMasterFirst(); };
        WinDetBook->OnAfterChange = [this] { WinAtr->RefreshArgFlieds(); };
    }
    WinBotBtns = std::make_unique<TWinBotBtns>(Form);
    WinBotBtns->SetShowLine(true);
    WinBotBtns->AddOkCancel([this] { Save(); }, [this] { CancelCheck(); });

    // Example: HeightAtr 300 and a 40-pixel bar give 340; with details of HeightDet 200 and a
    // 5-pixel handle the total is 545.
    int height = Card->HeightAtr() + WinBotBtns->Height();
    if (detail)
        height += Card->HeightDet() + Sp->handleWidth();
    Form->resize(Card->Width(), height);
    // the user's resizing keeps to a grid of 8 pixels across and rows of 22 down
    Form->setSizeIncrement(8, detail ? 8 : 22);
    if (Parent)
        Form->show();
    else
        PlaceFormAtControl(ParentPosition, Form);
}

void TWinCard::SetRecId(int AValue)
{
    // The id goes to the attribute panel, which also recomputes read-only states; the detail book
    // then follows the new id and is reopened to show that record's lines.
    WinAtr->SetRecId(AValue);
    if (WinDetBook) {
        ApplyDetReadOnly();
        WinDetBook->SetParentId(AValue);
        WinDetBook->Close();
        WinDetBook->Open();
    }
}

bool TWinCard::CanEdit() const
{
    TObj* obj = WinAtr->Atr->Obj();
    // A new record, or one with no object, is editable unless ViewOnly; a stored one needs a meta
    // object or aEdit access.
    return !WinAtr->ViewOnly && (WinAtr->Atr->New || !obj || obj->Meta() || WinAtr->Atr->CanAcc(aEdit));
}

void TWinCard::ApplyDetReadOnly()
{
    // the lines of a record the user may not change are not hers to change either
    if (WinDetBook)
        WinDetBook->SetReadOnly(!CanEdit());
}

void TWinCard::SetViewOnly(bool AValue)
{
    WinAtr->ViewOnly = AValue;
    WinAtr->ApplyReadOnly();
    ApplyDetReadOnly();
}

void TWinCard::DoInitDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    WinAtr->InitDefaultValues(AObjLink, AParentId);
}

int TWinCard::ShowModalCard()
{
    return Form->exec();
}

void TWinCard::ForEachFieldValue(const std::function<void(TFld*, bool, const Variant&)>& AWork)
{
    WinAtr->ForEach([&](TWinCtrlTree* AW) {
        if (AW->CtrlTree->Fld())
            AW->AtrItem ? AWork(AW->CtrlTree->Fld(), AW->Modified(), AW->AtrItem->Value())
                        : AWork(AW->CtrlTree->Fld(), AW->Modified(), AW->Value());
    });
}

void TWinCard::SetFormCapt(const QString& AValue)
{
    Form->setWindowTitle(AValue);
}

void TWinCard::Save()
{
    // Cards with NoPost set, such as the filter and login cards, and cards without an object store
    // nothing on OK.
    if (NoPost || !Card->Obj())
        return;
    try {
        // The post runs in one transaction. A change by another user goes to RecordChanged, which
        // never returns, so AfterSave runs only after a post that succeeded.
        DB->InTransaction([&] { WinAtr->Post(); });
    } catch (const ERecordChanged& e) {
        RecordChanged(e);
    }
    AfterSave();
    // "ОК" keeps the record for good
    StoredForDetails = false;
}

void TWinCard::RecordChanged(const ERecordChanged& AE)
{
    // Nothing was written and the card stays open as it is, with what was typed:
    // the person decides whether to see the row as it is stored now.
    if (AE.Deleted)
        throw ExceptionPos(AE.Message(), Form);   // the same words once, at the card
    // On yes the same id is loaded again and the values read are marked unmodified; either way
    // Abort then ends the save.
    if (AskYesNo(AE.Message() + QStringLiteral("\nПрочитать запись заново? Ваши изменения в карточке будут потеряны."),
                 Form)) {
        SetRecId(WinAtr->RecId());
        WinAtr->Atr->SetModifiedFalse();
    }
    Abort();
}

void TWinCard::AfterSave()
{
    // wasNew is taken before New is cleared, so the listener can tell an insert from an update.
    const bool wasNew = WinAtr->Atr->New;
    WinAtr->Atr->Posted();
    WinAtr->Atr->New = false;
    WinAtr->ApplyReadOnly();
    if (OnCardChange)
        OnCardChange(WinAtr->RecId(), wasNew);
}

void TWinCard::CancelCheck()
{
    // a record the person never confirmed with "ОК" is not kept without asking
    if (StoredForDetails && !NoCancel
        && AskYesNo(QStringLiteral("Запись уже сохранена для её строк. Удалить её?"), Form)) {
        const int id = WinAtr->RecId();
        // The early-stored row is deleted in its own transaction and the grid is told through
        // OnCardDelete; no further checks are made.
        DB->InTransaction([&] { DeleteRec(Card->Obj(), Variant(id)); });
        StoredForDetails = false;
        if (OnCardDelete)
            OnCardDelete(id);
        return;
    }
    // With cancelling unchecked or nothing changed there is nothing to confirm; a no answer calls
    // Abort.
    if (NoCancel || !WinAtr->Modified())
        return;
    if (!AskYesNo(QStringLiteral("Отменить изменения?"), Form))
        Abort();
}

void TWinCard::StoreMasterFirst()
{
    // Only a record that is still new needs storing; a stored one already has its id.
    if (!WinAtr->Atr->New)
        return;
    Save();
    // The flag is set only if Save really stored the row, which AfterSave shows by clearing New;
    // with NoPost the record stays new.
    StoredForDetails = !WinAtr->Atr->New;
    WinDetBook->SetParentId(WinAtr->RecId());
    WinDetBook->Close();
    WinDetBook->Open();
}

void TWinCard::AddClearButton()
{
    WinBotBtns->AddButton(QStringLiteral("Очистить"), [this] { WinAtr->ClearValues(); }, 0, baLeft, btClear);
}

void TWinCard::AddPrintButtons()
{
    int x = 8;
    // Buttons go left to right, 8 pixels apart. A print whose Offered returns false is skipped; a
    // print with no Offered is always shown.
    for (const TCardPrint& p : CardPrints) {
        if (p.Offered && !p.Offered(this))
            continue;
        const TNotifyEvent print = [this, work = p.Print] { work(this); };
        TWinBotBtn* b = WinBotBtns->AddButton(p.Capt, print, 0, baLeft, btNone);
        // the captions are longer than "ОК": each button as wide as its caption
        b->resize(std::max(b->width(), b->sizeHint().width()), b->height());
        b->move(x, b->y());
        x += b->width() + 8;
    }
    // The panel stays wide enough for the print buttons plus two widths of 80 pixels.
    WinBotBtns->Panel->setMinimumWidth(x + 2 * 80);
}

int TWinCard::Width() const { return Form->width(); }
int TWinCard::HeightAtr() const { return AtrPanel->height(); }
// The result is 0 when the card has no detail panel.
int TWinCard::HeightDet() const { return DetPanel ? DetPanel->height() : 0; }

namespace {

// The login dialog: the user card laid out by "Auth", never posted.
class TLoginCard : public TLoginCardIntf {
public:
    // The owner serves as both owner and position, and there is no embedding parent, so the card
    // opens as a dialog.
    TLoginCard(QWidget* AOwner, TObj* AUsrObj) : FCard(AOwner, AOwner, AUsrObj, nullptr)
    {
        FCard.InitBySId(QStringLiteral("Auth"));
        // The login card only collects input: nothing is posted and Cancel never asks.
        FCard.NoPost = true;
        FCard.NoCancel = true;
        FCard.SetFormCapt(FCard.Card->Capt());
    }
    void SetLogin(const QString& ALogin) override { Ctrl(QStringLiteral("USR_LOGIN"))->SetValue(Variant(ALogin)); }
    int ShowModalCard() override
    {
        // with the login known, only the password is left to type
        (Login().IsNullOrEmpty() ? Ctrl(QStringLiteral("USR_LOGIN")) : Ctrl(QStringLiteral("USR_PAS")))->SetFocus();
        return FCard.ShowModalCard();
    }
    Variant Login() const override { return Ctrl(QStringLiteral("USR_LOGIN"))->Value(); }
    QString Password() const override
    {
        // The value is read from the attribute item, which holds what was typed; a missing field
        // gives an empty string.
        TAtrItem* pas = FCard.WinAtr->Atr->GetByField(QStringLiteral("USR_PAS"));
        return pas ? pas->AsString() : QString();
    }

private:
    TWinCtrlTree* Ctrl(const QString& AField) const
    {
        // A field missing from the Auth layout raises an error that names it, so callers never get
        // null.
        TWinCtrlTree* w = FCard.WinAtr->GetWinCtrlTreeByField(AField);
        if (!w)
            RaisePosFmt(QStringLiteral("TLoginCard: В карточке \"Auth\" нет поля \"%s\"."), {AField});
        return w;
    }
    TWinCardUsr FCard;
};

} // namespace

void InstallCardFactory()
{
    CreateFilterCardForObj = [](TWinTbl* AWinTbl, TObj* AObj) -> std::unique_ptr<TWinCardIntf> {
        auto card = std::make_unique<TWinCard>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        // The filter card has no detail pages, never posts and cancels without asking; its check
        // boxes may stay undecided and fields that cannot filter are locked.
        card->NoDetail = true;
        card->NoPost = true;
        card->NoCancel = true;
        card->Init();
        card->AddClearButton();
        card->SetAllowGrayed(true);
        card->DisableNotFilterFields();
        return card;
    };
    CreateLoginCard = [](QWidget* AOwner, TObj* AUsrObj) -> std::unique_ptr<TLoginCardIntf> {
        return std::make_unique<TLoginCard>(AOwner, AUsrObj);
    };
    ShowPasChange = [](QWidget* AOwner) {
        // The dialog lives only for its modal run, and its result is not used.
        TWinPasChange dlg(AOwner);
        dlg.ShowModal();
    };
    CreateWinCardForObj = [](TWinTbl* AWinTbl, TObj* AObj, bool) -> std::unique_ptr<TWinCardIntf> {
        std::unique_ptr<TWinCard> card;
        // The user table gets the user card, whose password field is stored as a digest.
        if (AObj->Table() == QLatin1String("USR"))
            card = std::make_unique<TWinCardUsr>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        else
            card = std::make_unique<TWinCard>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        card->Init();
        card->AddPrintButtons();
        return card;
    };
}
