/*
 * Tests the configurator's editors with GoogleTest and Qt widgets: the reference field tree, the
 * field picker, the formula editor, the value template editor, and the card controls that open
 * them. Each test builds widgets on a shown anchor. It registers the answer to a modal dialog,
 * through OnModal or an Answer helper, before the click or trigger that opens that dialog. It then
 * checks what the dialog showed and what reached the attribute item, the object or the database.
 * Formulas are built as TFormulaTree nodes and checked by text, function, field, reference path
 * and Lft/Rgt numbering.
 */
#include "ui/card/wincard.h"
#include "ui/config/configcards.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"
#include "ui/config/formulactl.h"
#include "ui/config/templctl.h"
#include "ui/config/winformula.h"
#include "ui/config/winobjtempl.h"
#include "ui/config/wintreeobj.h"
#include "ui/data/wintbl.h"
#include "ui/shell/msgdlg.h"
#include "editorui.h"
#include "uitest.h"

#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

// Fixture for every test here. On top of the base demo setup it installs the card factory and runs
// the login helper. Anchor is the parent of every widget the tests build.
class EditorTest : public UiDemoTest {
protected:
    void SetUp() override
    {
        UiDemoTest::SetUp();
        InstallCardFactory();
        LoginVelkor();
        Anchor.resize(400, 300);
        Anchor.show();
    }
    void TearDown() override
    {
        // The template control hook is cleared after each test, so whatever one test put there
        // does not reach the next one.
        CreateWinCtrlTreeObjTempl = nullptr;
        UiDemoTest::TearDown();
    }
    // Looks up a field by its field name on what O returns for the table name. A wrong name gives
    // whatever GetFldByField returns.
    TFld* F(const char* ATable, const char* AField) const { return O(ATable)->GetFldByField(QString::fromLatin1(AField)); }

    // A card node of that kind for a field, placed on the anchor.
    std::unique_ptr<TCtrlTree> Node(TCtrlType AType, TFld* AFld)
    {
        // The geometry is fixed so that every control sits in the same place on the anchor. Both
        // RO flags are set false explicitly, so the node does not start read-only; only
        // SetReadOnly makes a control read-only in these tests.
        auto n = std::make_unique<TCtrlTree>();
        n->SetCtrlTreeType(AType);
        n->SetFld(AFld);
        n->SetLLeft(8);
        n->SetLTop(8);
        n->SetCLeft(8);
        n->SetCTop(26);
        n->SetCWidth(300);
        n->SetROAdd(false);
        n->SetROEdt(false);
        return n;
    }
    // Nodes of a formula, made the way the editor makes them.
    static std::unique_ptr<TFormulaTree> Fn(TFormulaFunc AFunc, std::vector<std::unique_ptr<TFormulaTree>> AArgs = {})
    {
        // Operands are moved into FormulaTreeList in the order given, so Args(a, b) makes a the
        // first child. The defaulted empty vector gives a function node with no operands, as used
        // for ffParId and ffCurD.
        auto n = std::make_unique<TFormulaTree>();
        n->SetFunc(AFunc);
        for (auto& a : AArgs)
            n->FormulaTreeList.Add(std::move(a));
        return n;
    }
    static std::unique_ptr<TFormulaTree> Val(TFld* AFld)
    {
        // A leaf holding a field value and no reference path.
        auto n = std::make_unique<TFormulaTree>();
        n->SetFldValue(AFld);
        return n;
    }
    static std::unique_ptr<TFormulaTree> Const(const char* AValue)
    {
        // The constant is stored as a string Variant. Later checks compare a node typed into the
        // card against Variant("2").
        auto n = std::make_unique<TFormulaTree>();
        n->SetValue(Variant(QString::fromUtf8(AValue)));
        return n;
    }
    template <class... T>
    static std::vector<std::unique_ptr<TFormulaTree>> Args(T... AArgs)
    {
        // A comma fold over the pack is used because std::initializer_list holds const elements,
        // and unique_ptr cannot be moved out of a braced list. The fold pushes the arguments left
        // to right, so their order is kept.
        std::vector<std::unique_ptr<TFormulaTree>> v;
        (v.push_back(std::move(AArgs)), ...);
        return v;
    }

    // Sized and shown in SetUp.
    QWidget Anchor;
};

// ---------------------------------------------------------------- field tree and picker

// The field tree of the formula and value template editors never offers the
// password digest: not on the users, not along a deal's owner.
TEST_F(EditorTest, FieldTreeNeverOffersThePassword)
{
    // The same tree is re-initialised for USR and then for DEAL, so the second half also covers a
    // rebuild. The password is looked up by its caption, so the check holds whatever that caption
    // reads.
    TWinTreeObj tree(nullptr, &Anchor);
    tree.Init(O("USR"));
    const QString pas = F("USR", "USR_PAS")->Capt();
    EXPECT_TRUE(Texts(tree.vt).contains(F("USR", "USR_NAME")->Capt()));
    EXPECT_FALSE(Texts(tree.vt).contains(pas));
    tree.Init(O("DEAL"));
    const QString owner = F("DEAL", "USR_ID")->Capt();
    // ItemByTexts walks down by captions from the top. The assert stops the test if the owner
    // reference does not expand to the user's fields.
    ASSERT_TRUE(ItemByTexts(tree.vt, {owner, F("USR", "USR_NAME")->Capt()}).isValid());
    const QStringList below = Texts(tree.vt, ItemByTexts(tree.vt, {owner}));
    EXPECT_TRUE(below.contains(F("USR", "USR_LOGIN")->Capt())) << below.join('|').toStdString();
    EXPECT_FALSE(below.contains(pas)) << below.join('|').toStdString();
}

TEST_F(EditorTest, FieldTreeFollowsReferencePaths)
{
    TWinTreeObj tree(nullptr, &Anchor);
    tree.Init(O("DEALPROD"));
    // virtual and meta fields are left out; every other field of the object is listed in order
    QStringList want;
    for (TFld* f : O("DEALPROD")->FldList)
        if (!f->Virt() && !f->Meta())
            want << f->Capt();
    EXPECT_EQ(Texts(tree.vt), want);

    // a field two references deep: the path holds both references, outermost first
    ClickItem(tree.vt, ItemByTexts(tree.vt, {"Сделка", "Клиент", "Город"}));
    // The chosen field itself is not part of the path. DEAL_ID leads from the deal's product to
    // the deal, CLIENT_ID leads from the deal to the client, and CLIENT_CITY is the field.
    EXPECT_EQ(tree.Fld, F("CLIENT", "CLIENT_CITY"));
    ASSERT_EQ(tree.Path.Count(), 2);
    EXPECT_EQ(tree.Path[0], F("DEALPROD", "DEAL_ID"));
    EXPECT_EQ(tree.Path[1], F("DEAL", "CLIENT_ID"));
    // a top-level field has an empty path; a reference itself can be chosen
    ClickItem(tree.vt, ItemByTexts(tree.vt, {"Продукт"}));
    EXPECT_EQ(tree.Fld, F("DEALPROD", "PROD_ID"));
    EXPECT_TRUE(tree.Path.IsEmpty());

    // a reference to the object itself is listed once more below itself, cut off
    tree.Init(O("FLD"));
    // FLD_ID_AGR points back to FLD, so expanding it could repeat without end. The tree lists it
    // once more under itself with a trailing '*' and stops there. Choosing that copy gives a
    // one-step path made of the reference itself.
    TFld* agr = F("FLD", "FLD_ID_AGR");
    const QModelIndex self = ItemByTexts(tree.vt, {agr->Capt(), agr->Capt() + "*"});
    ASSERT_TRUE(self.isValid()) << Texts(tree.vt, ItemByTexts(tree.vt, {agr->Capt()})).join('|').toStdString();
    EXPECT_FALSE(tree.vt->model()->hasChildren(self)) << "a cut-off reference has no children";
    ClickItem(tree.vt, self);
    EXPECT_EQ(tree.Fld, agr);
    ASSERT_EQ(tree.Path.Count(), 1);
    EXPECT_EQ(tree.Path[0], agr);

    // no object, no fields
    tree.Init(nullptr);
    EXPECT_EQ(tree.vt->model()->rowCount(), 0);
    EXPECT_EQ(tree.Fld, nullptr);
}

TEST_F(EditorTest, FieldPickerNeedsAFocusedItem)
{
    TWinSelFld sel(nullptr, &Anchor);
    sel.Init(O("DEALPROD"));
    QString error;
    bool stayedOpen = false;
    // The handler must be registered before Execute, which opens the modal dialog. Inside, the
    // first OK with nothing focused raises the error and leaves the dialog up. Then the price is
    // chosen through the product reference, and OK closes the dialog.
    OnModal(QStringLiteral("Выбор поля"), [&](QWidget* AW) {
        EXPECT_EQ(AW->size(), QSize(300, 300));
        CatchError(&error);
        ButtonOf(AW, QStringLiteral("ОК"))->click();
        stayedOpen = AW->isVisible();
        auto* tree = AW->findChild<QTreeView*>();
        ClickItem(tree, ItemByTexts(tree, {"Продукт", "Цена"}));
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    ASSERT_TRUE(sel.Execute());
    EXPECT_EQ(error, QStringLiteral("Нужно выделить поле."));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(sel.Fld, F("PROD", "PROD_PRICE"));
    ASSERT_EQ(sel.Path.Count(), 1);
    EXPECT_EQ(sel.Path[0], F("DEALPROD", "PROD_ID"));

    // cancel answers false
    TWinSelFld other(nullptr, &Anchor);
    other.Init(O("DEALPROD"));
    OnModal(QStringLiteral("Выбор поля"), [](QWidget* AW) { ButtonOf(AW, QStringLiteral("Отмена"))->click(); });
    EXPECT_FALSE(other.Execute());
    // A cancelled picker leaves Fld unset.
    EXPECT_EQ(other.Fld, nullptr);
}

// ---------------------------------------------------------------- formula editor

// Picks the function of that caption in the value picker over the functions.
TEST_F(EditorTest, FormulaBuiltInTheEditorThroughTheFieldCardControl)
{
    TFld* frml = F("FLD", "FLD_FRML_V");
    auto node = Node(ctFormula, frml);
    // The control gets the field's node, an item with no formula yet, and the object whose fields
    // the formula may use. EditBtn is the button the tests trigger to open the editor.
    TWinCtrlTreeFormula ctl(nullptr, &Anchor, node.get());
    TAtrItem item;
    item.Fld = frml;
    ctl.AtrItem = &item;
    ctl.SetObj(O("DEALPROD"));
    ASSERT_NE(ctl.EditBtn(), nullptr);

    // quantity times the product's price, built node by node
    OnModal(frml->Capt(), [&](QWidget* AW) {
        ASSERT_NE(ctl.WinFormula, nullptr);
        TWinFormula& e = *ctl.WinFormula;
        EXPECT_EQ(MenuTexts(e), QStringList({"Добавить", ">Функция...", ">Поле...", ">Значение..."}));
        // Each Answer helper is queued before the RunMenu that opens its picker. The function
        // picker makes the root. The two field picks then add a top-level field and a field
        // through the product reference under the focused function.
        AnswerFuncPicker(QStringLiteral("Произведение"));
        RunMenu(e, {}, QStringLiteral("Функция..."));
        ASSERT_EQ(Texts(e.vt), QStringList({"Произведение"}));
        AnswerFieldPicker({"Количество"});
        RunMenu(e, {"Произведение"}, QStringLiteral("Поле..."));
        AnswerFieldPicker({"Продукт", "Цена"});
        RunMenu(e, {"Произведение"}, QStringLiteral("Поле..."));
        EXPECT_TRUE(e.vt->isExpanded(ItemByTexts(e.vt, {"Произведение"})));
        EXPECT_EQ(Texts(e.vt, ItemByTexts(e.vt, {"Произведение"})), QStringList({"Количество", "Продукт>Цена"}));
        // a collapsed function shows the whole formula below it
        e.vt->collapse(ItemByTexts(e.vt, {"Произведение"}));
        EXPECT_EQ(Texts(e.vt), QStringList({"Количество * Продукт>Цена"}));
        e.vt->expandAll();
        SaveShot(AW, "formula-editor.png");
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    // Triggering the button opens the editor modally and runs the handler above. On OK the control
    // writes the formula into the item.
    ctl.EditBtn()->Button->trigger();

    ASSERT_TRUE(item.Formula && item.Formula->FormulaTreeRoot);
    // After OK the item holds a formula tree, the button shows its text, and the item's Value is
    // that same text.
    EXPECT_EQ(item.Formula->Text(), QStringLiteral("Количество * Продукт>Цена"));
    EXPECT_EQ(ctl.EditBtn()->text(), item.Formula->Text());
    EXPECT_EQ(item.Value(), Variant(item.Formula->Text()));
    EXPECT_TRUE(item.Modified);
    TFormulaTree* root = item.Formula->FormulaTreeRoot.get();
    ASSERT_EQ(root->FormulaTreeList.Count(), 2);
    TFormulaTree* cnt = root->FormulaTreeList[0];
    TFormulaTree* price = root->FormulaTreeList[1];
    EXPECT_EQ(root->Func(), ffMul);
    EXPECT_EQ(cnt->FldValue(), F("DEALPROD", "DEALPROD_CNT"));
    EXPECT_FALSE(cnt->HasPath());
    EXPECT_EQ(price->FldValue(), F("PROD", "PROD_PRICE"));
    EXPECT_TRUE(price->HasPath());
    ASSERT_EQ(price->Path.Count(), 1);
    EXPECT_EQ(price->Path[0], F("DEALPROD", "PROD_ID"));
    const std::vector<std::pair<int, int>> bounds = {{root->Lft(), root->Rgt()}, {cnt->Lft(), cnt->Rgt()},
                                                     {price->Lft(), price->Rgt()}};
    // Lft and Rgt number the tree in a depth-first walk, and each node takes one number on entry
    // and one on leaving. The root enters at 1, the quantity takes 2-3, the price takes 4-5, and
    // the root leaves at 6. With n leaf operands the root's Rgt is 2n+2.
    EXPECT_EQ(bounds, (std::vector<std::pair<int, int>>{{1, 6}, {2, 3}, {4, 5}}));

    // a second visit adds a constant through the node card: the numbering follows
    item.Modified = false;
    OnModal(frml->Capt(), [&](QWidget* AW) {
        TWinFormula& e = *ctl.WinFormula;
        EXPECT_EQ(Texts(e.vt, ItemByTexts(e.vt, {"Произведение"})), QStringList({"Количество", "Продукт>Цена"}))
            << "the editor opens on a copy of the formula";
        // The node card handler is registered inside the editor handler, before the RunMenu that
        // opens the card. Typing 2 and pressing OK adds a constant operand under the focused
        // function.
        OnModal(O("FRMLTREE")->Capt(), [this](QWidget* AC) {
            auto* value = ByLabel<QLineEdit>(AC, F("FRMLTREE", "FRMLTREE_VALUE")->Capt());
            ASSERT_NE(value, nullptr);
            Type(value, QStringLiteral("2"));
            ButtonOf(AC, QStringLiteral("ОК"))->click();
        });
        RunMenu(e, {"Произведение"}, QStringLiteral("Значение..."));
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    ctl.EditBtn()->Button->trigger();
    EXPECT_EQ(item.Formula->Text(), QStringLiteral("Количество * Продукт>Цена * 2"));
    EXPECT_TRUE(item.Modified);
    std::vector<std::pair<int, int>> got;
    // root is re-read because the editor wrote a new tree. Elements of a braced list are evaluated
    // left to right, so the assignment happens before root->FormulaTreeList is read.
    for (TFormulaTree* n : {root = item.Formula->FormulaTreeRoot.get(), root->FormulaTreeList[0],
                            root->FormulaTreeList[1], root->FormulaTreeList[2]})
        got.emplace_back(n->Lft(), n->Rgt());
    // A third operand moves the root's Rgt from 6 to 8. The earlier operands keep 2-3 and 4-5, and
    // the constant takes 6-7.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 8}, {2, 3}, {4, 5}, {6, 7}}));
    EXPECT_EQ(root->FormulaTreeList[2]->Value(), Variant(QStringLiteral("2")));

    // deleting and cancelling asks, and leaves the field's formula as it was
    const QString before = item.Formula->Text();
    item.Modified = false;
    OnModal(frml->Capt(), [&](QWidget* AW) {
        TWinFormula& e = *ctl.WinFormula;
        // Deleting a node marks the editor modified, so Cancel asks first, and No keeps the dialog
        // open with the change. Deleting the root then empties the tree, and Yes discards the
        // whole edit.
        RunMenu(e, {"Произведение", "Количество"}, QStringLiteral("Удалить"));
        EXPECT_TRUE(e.Modified);
        AnswerQuestion(QMessageBox::No);
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
        EXPECT_TRUE(AW->isVisible()) << "No keeps the editor open";
        RunMenu(e, {"Произведение"}, QStringLiteral("Удалить"));
        EXPECT_EQ(e.vt->model()->rowCount(), 0);
        AnswerQuestion(QMessageBox::Yes);
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
    });
    ctl.EditBtn()->Button->trigger();
    // Nothing was written back, so the text is as before and Modified stays false.
    EXPECT_EQ(item.Formula->Text(), before);
    EXPECT_FALSE(item.Modified);

    // without a change Cancel closes at once (an unexpected question would fail the wait below)
    OnModal(frml->Capt(), [&](QWidget* AW) { ButtonOf(AW, QStringLiteral("Отмена"))->click(); });
    ctl.EditBtn()->Button->trigger();
    EXPECT_FALSE(item.Modified);
}

TEST_F(EditorTest, FormulaEditorChecksTheTreeShape)
{
    TFld* cnt = F("DEALPROD", "DEALPROD_CNT");
    TFld* paid = F("DEALPROD", "DEALPROD_PAID");
    // Without a summing field, the case that refuses one would have nothing to refuse.
    ASSERT_NE(paid->AgrObjLink(), nullptr) << "a summing field";
    // Captions come from DB, so the expected messages match whatever the captions read.
    const QString sum = DB->FormulaFuncToCapt(ffAdd);
    const QString rate = DB->FormulaFuncToCapt(ffRate);
    const QString parId = DB->FormulaFuncToCapt(ffParId);
    // Each case gives a tree for a fresh editor and the message OK must raise, where empty means
    // accepted. It also gives the caption path of the item the editor focuses when it refuses.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TFormulaTree>()> tree;
        QString error;              // empty: accepted
        QStringList focused = {};   // the item focused by the refusal
    };
    const std::vector<Case> cases = {
        {"a single constant", [] { return Const("5"); }, {}},
        {"a single field value", [&] { return Val(cnt); }, {}},
        {"a sum of one", [&] { return Fn(ffAdd, Args(Val(cnt))); },
         QStringLiteral("У функции \"%1\" должно быть 2 параметра или больше.").arg(sum), {sum}},
        {"a sum of three", [&] { return Fn(ffAdd, Args(Val(cnt), Const("1"), Const("2"))); }, {}},
        {"a rate of one", [&] { return Fn(ffRate, Args(Val(cnt))); },
         QStringLiteral("У функции \"%1\" должно быть 2 параметра.").arg(rate), {rate}},
        {"a rate of three", [&] { return Fn(ffRate, Args(Const("1"), Const("2"), Const("3"))); },
         QStringLiteral("У функции \"%1\" должно быть 2 параметра.").arg(rate), {rate}},
        {"a rate of two", [&] { return Fn(ffRate, Args(Const("1"), Const("2"))); }, {}},
        {"the parent value below a function", [&] { return Fn(ffMul, Args(Val(cnt), Fn(ffParId))); },
         QStringLiteral("Функция \"%1\" может быть только корневым элементом дерева формулы.").arg(parId),
         {DB->FormulaFuncToCapt(ffMul), parId}},
        {"the parent value at the root", [] { return Fn(ffParId); }, {}},
        {"a summing field inside a valid function", [&] { return Fn(ffAdd, Args(Val(cnt), Val(paid))); },
         QStringLiteral("Поле \"%1\" нельзя использовать в формуле - оно суммирующее.").arg(paid->Capt()),
         {sum, paid->Capt()}},
        {"the first failing node in walk order", [&] {
             // Both the sum and the rate have a single operand here. The sum is reported because
             // it comes first in a depth-first walk, and the focus goes to it under the product.
             return Fn(ffMul, Args(Fn(ffAdd, Args(Const("1"))), Fn(ffRate, Args(Const("2")))));
         },
         QStringLiteral("У функции \"%1\" должно быть 2 параметра или больше.").arg(sum),
         {DB->FormulaFuncToCapt(ffMul), sum}},
        {"an empty formula", [] { return std::unique_ptr<TFormulaTree>(); }, {}},
    };
    // Each case gets its own editor, so a refusal or a focus from one case does not reach the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWinFormula e(nullptr, &Anchor, QStringLiteral("Формула"));
        e.Obj = O("DEALPROD");
        // The case holds a factory rather than a tree because the root takes ownership of the
        // unique_ptr, and a const case could not give up a stored one.
        e.Formula->FormulaTreeRoot = c.tree();
        QString error;
        bool stayedOpen = false;
        QModelIndex focused;
        OnModal(QStringLiteral("Формула"), [&](QWidget* AW) {
            // The error catcher is set only when a refusal is expected.
            if (!c.error.isEmpty())
                CatchError(&error);
            ButtonOf(AW, QStringLiteral("ОК"))->click();
            stayedOpen = AW->isVisible();
            focused = e.vt->currentIndex();
            // A refused tree leaves the editor open and unchanged, so Cancel closes it without a
            // question and Execute returns false.
            if (stayedOpen)
                ButtonOf(AW, QStringLiteral("Отмена"))->click();   // nothing changed: closes at once
        });
        const bool ok = e.Execute();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ok, c.error.isEmpty());
        EXPECT_EQ(stayedOpen, !c.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(focused, ItemByTexts(e.vt, c.focused));
        }
        // The helpers never set Lft, so a root starting at 1 shows that OK numbered the accepted
        // tree.
        if (ok && e.Formula->FormulaTreeRoot) {
            EXPECT_EQ(e.Formula->FormulaTreeRoot->Lft(), 1);
        }
    }
}

TEST_F(EditorTest, FormulaMenuOffersWhatTheFocusedNodeAccepts)
{
    TWinFormula e(nullptr, &Anchor, QStringLiteral("Формула"));
    e.Obj = O("DEALPROD");
    // The tree mixes the node kinds the menu tells apart: a rate with one operand, a field value
    // and a function with no operands, all under a product.
    e.Formula->FormulaTreeRoot = Fn(ffMul, Args(Fn(ffRate, Args(Const("1"))), Val(F("DEALPROD", "DEALPROD_CNT")), Fn(ffCurD)));
    const QStringList add = {"Добавить", ">Функция...", ">Поле...", ">Значение..."};
    const QString mul = DB->FormulaFuncToCapt(ffMul);
    const QString rate = DB->FormulaFuncToCapt(ffRate);
    OnModal(QStringLiteral("Формула"), [&](QWidget* AW) {
        struct Case { QStringList item; QStringList menu; };
        for (const Case& c : std::initializer_list<Case>{
                 {{}, {}},   // the tree has a root: nothing to add at the top
                 {{mul}, add + QStringList{"Удалить"}},
                 {{mul, rate}, add + QStringList{"Удалить"}},
                 {{mul, F("DEALPROD", "DEALPROD_CNT")->Capt()}, {"Удалить"}},
                 {{mul, DB->FormulaFuncToCapt(ffCurD)}, {"Удалить"}}}) {
            // An empty caption path clears the selection, leaving no node focused.
            if (c.item.isEmpty())
                e.vt->selectionModel()->clear();
            else
                ClickItem(e.vt, ItemByTexts(e.vt, c.item));
            EXPECT_EQ(MenuTexts(e), c.menu) << c.item.join('/').toStdString();
        }
        // a right click focuses the item under the mouse, so the menu is for that item
        e.vt->selectionModel()->clear();
        const QModelIndex rateItem = ItemByTexts(e.vt, {mul, rate});
        // The right click lands on the centre of the rate's row, so the focused node becomes the
        // first child of the root.
        QTest::mouseClick(e.vt->viewport(), Qt::RightButton, {}, e.vt->visualRect(rateItem).center());
        EXPECT_EQ(e.FocusedFormulaTree(), e.Formula->FormulaTreeRoot->FormulaTreeList[0]);
        // the rate takes its second operand, then offers no more
        OnModal(O("FRMLTREE")->Capt(), [](QWidget* AC) { ButtonOf(AC, QStringLiteral("ОК"))->click(); });
        RunMenu(e, {mul, rate}, QStringLiteral("Значение..."));
        EXPECT_EQ(e.Formula->FormulaTreeRoot->FormulaTreeList[0]->FormulaTreeList.Count(), 2);
        ClickItem(e.vt, ItemByTexts(e.vt, {mul, rate}));
        EXPECT_EQ(MenuTexts(e), QStringList({"Удалить"}));
        // The tree was changed, so Cancel asks first; Yes lets the dialog close and Execute
        // returns false.
        AnswerQuestion(QMessageBox::Yes);
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
    });
    EXPECT_FALSE(e.Execute());
}

// ---------------------------------------------------------------- value template editor

TEST_F(EditorTest, TemplateEditorAddsAndRemovesElements)
{
    TFld* templ = F("OBJ", "OBJ_TEMPL");
    auto node = Node(ctObjTempl, templ);
    TWinCtrlTreeObjTempl ctl(nullptr, &Anchor, node.get());
    TAtrItemObjTempl item;
    item.Fld = templ;
    ctl.AtrItem = &item;
    ctl.SetObj(O("DEALPROD"));
    // The item starts from a copy of the object's template elements. The object has exactly one,
    // the product's name, which the editor lists first.
    item.TemplFldList.Assign(O("DEALPROD")->TemplFldList);
    ASSERT_EQ(item.TemplFldList.Count(), 1);
    // The OBJVALUE object's caption is the editor's window title that OnModal waits for.
    const QString title = O("OBJVALUE")->Capt();

    // the format text is typed into the edit itself
    ctl.SetValue(Variant(QStringLiteral("%s")));
    EXPECT_EQ(ctl.Value(), Variant(QStringLiteral("%s")));

    // Each Добавить click opens the field picker answered just before it. The chosen field and its
    // path become a new element shown as captions joined by '>'.
    OnModal(title, [&](QWidget* AW) {
        ASSERT_NE(ctl.WinObjTempl, nullptr);
        TWinObjTempl& e = *ctl.WinObjTempl;
        EXPECT_EQ(Texts(e.vt), QStringList({"Продукт>Наименование"}));
        AnswerFieldPicker({"Сделка", "Клиент", "Город"});
        ButtonOf(AW, QStringLiteral("Добавить"))->click();
        AnswerFieldPicker({"Количество"});
        ButtonOf(AW, QStringLiteral("Добавить"))->click();
        EXPECT_EQ(Texts(e.vt), QStringList({"Продукт>Наименование", "Сделка>Клиент>Город", "Количество"}));
        SaveShot(AW, "templ-editor.png");
        // deleting asks first; No keeps the element
        ClickItem(e.vt, e.vt->model()->index(2, 0));
        AnswerQuestion(QMessageBox::No);
        ButtonOf(AW, QStringLiteral("Удалить"))->click();
        EXPECT_EQ(e.TemplFldList.Count(), 3);
        AnswerQuestion(QMessageBox::Yes);
        ButtonOf(AW, QStringLiteral("Удалить"))->click();
        EXPECT_EQ(Texts(e.vt), QStringList({"Продукт>Наименование", "Сделка>Клиент>Город"}));
        EXPECT_FALSE(item.TemplFldList.Modified) << "the item is untouched while the editor is open";
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    ctl.EditBtn()->Button->trigger();
    // On OK the item's list is replaced and marked modified. The city element keeps its object and
    // the two-step path built by the field tree.
    EXPECT_TRUE(item.TemplFldList.Modified);
    ASSERT_EQ(item.TemplFldList.Count(), 2);
    TObjValue* city = item.TemplFldList[1];
    EXPECT_EQ(city->Obj(), O("DEALPROD"));
    EXPECT_EQ(city->Fld(), F("CLIENT", "CLIENT_CITY"));
    EXPECT_TRUE(city->HasPath());
    ASSERT_EQ(city->Path.Count(), 2);
    EXPECT_EQ(city->Path[0], F("DEALPROD", "DEAL_ID"));
    EXPECT_EQ(city->Path[1], F("DEAL", "CLIENT_ID"));
    EXPECT_EQ(ObjValueText(city), QStringLiteral("Сделка>Клиент>Город"));
    EXPECT_EQ(O("DEALPROD")->TemplFldList.Count(), 1) << "the catalogue waits for the card's post";

    // cancelling after adding leaves the template as it was and not modified
    TAtrItemObjTempl other;
    other.Fld = templ;
    ctl.AtrItem = &other;
    // A fresh item with a fresh copy of the catalogue's single element, so this part does not see
    // the first part's edits.
    other.TemplFldList.Assign(O("DEALPROD")->TemplFldList);
    OnModal(title, [&](QWidget* AW) {
        AnswerFieldPicker({"Количество"});
        ButtonOf(AW, QStringLiteral("Добавить"))->click();
        // The editor's own list grows to 2 while the item's list stays at 1.
        EXPECT_EQ(ctl.WinObjTempl->TemplFldList.Count(), 2);
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
    });
    ctl.EditBtn()->Button->trigger();
    EXPECT_FALSE(other.TemplFldList.Modified);
    ASSERT_EQ(other.TemplFldList.Count(), 1);
    EXPECT_EQ(other.TemplFldList[0]->Fld(), F("PROD", "PROD_NAME"));

    // a new object has none: the picker is empty and nothing can be added
    ctl.SetObj(nullptr);
    OnModal(title, [&](QWidget* AW) {
        QString error;
        OnModal(QStringLiteral("Выбор поля"), [&](QWidget* AP) {
            EXPECT_EQ(AP->findChild<QTreeView*>()->model()->rowCount(), 0);
            CatchError(&error);
            ButtonOf(AP, QStringLiteral("ОК"))->click();
            ButtonOf(AP, QStringLiteral("Отмена"))->click();
        });
        ButtonOf(AW, QStringLiteral("Добавить"))->click();
        EXPECT_EQ(error, QStringLiteral("Нужно выделить поле."));
        EXPECT_EQ(ctl.WinObjTempl->TemplFldList.Count(), 1);
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    ctl.EditBtn()->Button->trigger();
    EXPECT_EQ(other.TemplFldList.Count(), 1);
    // ctl outlives item and other, which are declared after it, so the pointer is cleared before
    // they go.
    ctl.AtrItem = nullptr;
}

// ---------------------------------------------------------------- the controls on cards

TEST_F(EditorTest, ControlsRefuseOtherKindsAndTheTemplateHookServesCards)
{
    TFld* name = F("OBJ", "OBJ_CAPT");
    auto node = Node(ctEditStr, name);
    TWinCtrlTreeFormula f(nullptr, &Anchor, node.get());
    TWinCtrlTreeObjTempl t(nullptr, &Anchor, node.get());
    const QString kind = DB->CtrlTreeTypeToCapt(ctEditStr);
    // Both controls are built on a string edit node, a kind neither handles. Value and SetValue
    // each raise a message naming the class, the method and that kind's caption.
    EXPECT_EQ(RaisedMessage([&] { f.Value(); }),
              QStringLiteral("TWinCtrlTreeFormula.GetValue: Неизвестный тип контрола \"%1\".").arg(kind));
    EXPECT_EQ(RaisedMessage([&] { f.SetValue(Variant(1)); }),
              QStringLiteral("TWinCtrlTreeFormula.SetValue: Неизвестный тип контрола \"%1\".").arg(kind));
    EXPECT_EQ(RaisedMessage([&] { t.Value(); }),
              QStringLiteral("TWinCtrlTreeObjTempl.GetValue: Неизвестный тип контрола \"%1\".").arg(kind));
    EXPECT_EQ(RaisedMessage([&] { t.SetValue(Variant(1)); }),
              QStringLiteral("TWinCtrlTreeObjTempl.SetValue: Неизвестный тип контрола \"%1\".").arg(kind));

    // a card of the objects gets the template control from the configurator's hook
    InstallConfigControls();
    // The plain card takes its OBJ_TEMPL control from the installed hook. OBJ_CAPT gets a control
    // of another kind.
    TWinCard card(nullptr, &Anchor, O("OBJ"), nullptr);
    card.Init();
    TWinCtrlTree* w = card.WinAtr->GetWinCtrlTreeByField(QStringLiteral("OBJ_TEMPL"));
    ASSERT_NE(w, nullptr) << "the object card shows the template";
    EXPECT_NE(dynamic_cast<TWinCtrlTreeObjTempl*>(w), nullptr);
    EXPECT_EQ(dynamic_cast<TWinCtrlTreeObjTempl*>(card.WinAtr->GetWinCtrlTreeByField(QStringLiteral("OBJ_CAPT"))), nullptr);
    // the record's format text is shown, and what is typed reaches the attribute
    card.SetRecId(O("CLIENT")->Id());
    EXPECT_EQ(w->EditBtn()->text(), QStringLiteral("%s, %s"));
    // Typed text goes after what the edit already holds, giving %s, %s (%s) on the attribute.
    Type(w->EditBtn(), QStringLiteral(" (%s)"));
    EXPECT_EQ(w->AtrItem->Value(), Variant(QStringLiteral("%s, %s (%s)")));
    EXPECT_TRUE(w->AtrItem->Modified);
    // a plain attribute holds no elements: the editor is refused with a message, not opened
    QString error;
    CatchError(&error);
    w->EditBtn()->Button->trigger();
    EXPECT_TRUE(error.startsWith(QStringLiteral("TWinCtrlTreeObjTempl.Pick:"))) << error.toStdString();
}

TEST_F(EditorTest, FormulaRebuiltWithTheSameTextStillMarksTheField)
{
    // a deleted operand put back reads the same; the card must still rewrite the tree
    TFld* frml = F("FLD", "FLD_FRML_V");
    auto node = Node(ctFormula, frml);
    TWinCtrlTreeFormula ctl(nullptr, &Anchor, node.get());
    TAtrItem item;
    item.Fld = frml;
    // The item starts with a formula built directly, and SetValue shows its text on the button.
    item.Formula = std::make_unique<TFormula>();
    item.Formula->FormulaTreeRoot = Fn(ffAdd, Args(Val(F("DEALPROD", "DEALPROD_CNT")), Const("1")));
    ctl.AtrItem = &item;
    ctl.SetObj(O("DEALPROD"));
    ctl.SetValue(Variant(item.Formula->Text()));
    // Reset after setup so that only the editor visit can set it.
    item.Modified = false;
    const QString sum = DB->FormulaFuncToCapt(ffAdd);
    OnModal(frml->Capt(), [&](QWidget* AW) {
        TWinFormula& e = *ctl.WinFormula;
        // The constant 1 is deleted, and the node card then types a new constant 1 under the sum.
        // The text comes out as before.
        RunMenu(e, {sum, "1"}, QStringLiteral("Удалить"));
        OnModal(O("FRMLTREE")->Capt(), [this](QWidget* AC) {
            Type(ByLabel<QLineEdit>(AC, F("FRMLTREE", "FRMLTREE_VALUE")->Capt()), QStringLiteral("1"));
            ButtonOf(AC, QStringLiteral("ОК"))->click();
        });
        RunMenu(e, {sum}, QStringLiteral("Значение..."));
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    ctl.EditBtn()->Button->trigger();
    EXPECT_EQ(ctl.EditBtn()->text(), QStringLiteral("Количество + 1"));
    EXPECT_TRUE(item.Modified);

    // a read-only control opens nothing, by button or F2
    ctl.SetReadOnly(true);
    item.Modified = false;
    // No handler is registered here. Neither F2 nor a direct Pick may open a dialog, and Modified
    // stays false.
    QTest::keyClick(ctl.EditBtn(), Qt::Key_F2);
    ctl.Pick();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(item.Modified);
}

// ---------------------------------------------------------------- on the configurator's cards

TEST_F(EditorTest, ConfiguratorCardsStoreWhatTheEditorsMade)
{
    InstallConfigCards();
    // Runs a select that yields one value and reads it as an integer. It is also used below to get
    // the smallest DEALPROD_ID.
    auto count = [&](const QString& ASelect) { return SelectValue(*Db, ASelect).AsInteger(); };

    // the amount of a deal's product, rebuilt on the field card: quantity times the product's own price
    TFld* sumFld = F("DEALPROD", "DEALPROD_SUM");
    {
        // The card lives in its own block, so it is destroyed after Save and before the stored
        // values are read.
        TWinCardFld card(nullptr, &Anchor, O("FLD"), nullptr);
        card.Init();
        card.SetRecId(sumFld->Id());
        auto* ctl = dynamic_cast<TWinCtrlTreeFormula*>(card.WinAtr->GetWinCtrlTreeByField(QStringLiteral("FLD_FRML_V")));
        ASSERT_NE(ctl, nullptr);
        // The price in the starting text has no '>', so it is a field without a reference path; it
        // is replaced by the product's own price.
        EXPECT_EQ(ctl->EditBtn()->text(), QStringLiteral("Количество * Цена"));
        OnModal(ctl->Caption(), [&](QWidget* AW) {
            TWinFormula& e = *ctl->WinFormula;
            const QString mul = DB->FormulaFuncToCapt(ffMul);
            RunMenu(e, {mul, "Цена"}, QStringLiteral("Удалить"));
            AnswerFieldPicker({"Продукт", "Цена"});
            RunMenu(e, {mul}, QStringLiteral("Поле..."));
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
        ctl->EditBtn()->Button->trigger();
        EXPECT_EQ(ctl->EditBtn()->text(), QStringLiteral("Количество * Продукт>Цена"));
        card.Save();
    }
    // Save reaches the field object too: its Formula now has the new text.
    EXPECT_EQ(sumFld->Formula->Text(), QStringLiteral("Количество * Продукт>Цена"));
    auto q = Db->CreateIBSQLS();
    // Each FRMLTREE row of the field gives its bounds, its field value, and the field ids of its
    // FRMLTRPT path rows joined by list(). Order by 1 sorts the rows by Lft, which is walk order.
    q->SetSQL(QStringLiteral("select FRMLTREE_LFT, FRMLTREE_RGT, FLD_ID_VALUE, (select list(FLD_ID) from FRMLTRPT P"
                             " where P.FRMLTREE_ID = T.FRMLTREE_ID) from FRMLTREE T where FLD_ID = %1 order by 1")
                  .arg(sumFld->Id()));
    QStringList rows;
    for (q->ExecQuery(); !q->Eof(); q->Next())
        rows << QStringLiteral("%1-%2 %3 %4").arg(q->Fields(0).AsString(), q->Fields(1).AsString(),
                                                    q->Fields(2).AsString(), q->Fields(3).AsString());
    q->Close();
    // The root row has neither value nor path, so it prints two trailing spaces. The quantity has
    // a value and no path. The price has its field and a one-step path through PROD_ID.
    EXPECT_EQ(rows, QStringList({QStringLiteral("1-6  "),
                                 QStringLiteral("2-3 %1 ").arg(F("DEALPROD", "DEALPROD_CNT")->Id()),
                                 QStringLiteral("4-5 %1 %2").arg(F("PROD", "PROD_PRICE")->Id()).arg(F("DEALPROD", "PROD_ID")->Id())}));

    // the template of a deal's product, extended on the object card with its quantity
    TObj* dealProd = O("DEALPROD");
    {
        // Same pattern for the object card: its own block, a Save, then checks on the stored rows
        // and the object.
        TWinCardObj card(nullptr, &Anchor, O("OBJ"), nullptr);
        card.Init();
        card.SetRecId(dealProd->Id());
        auto* ctl = dynamic_cast<TWinCtrlTreeObjTempl*>(card.WinAtr->GetWinCtrlTreeByField(QStringLiteral("OBJ_TEMPL")));
        ASSERT_NE(ctl, nullptr);
        EXPECT_EQ(ctl->Obj, dealProd) << "the card gives the control its object";
        OnModal(O("OBJVALUE")->Capt(), [&](QWidget* AW) {
            AnswerFieldPicker({"Количество"});
            ButtonOf(AW, QStringLiteral("Добавить"))->click();
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
        ctl->EditBtn()->Button->trigger();
        // The typed suffix is appended to the format text %s, giving %s × %s, one %s for each of
        // the two elements.
        Type(ctl->EditBtn(), QStringLiteral(" × %s"));
        card.Save();
    }
    // Two OBJVALUE rows are stored for the object, and after Save its in-memory list and template
    // match them.
    EXPECT_EQ(count(QStringLiteral("select count(*) from OBJVALUE where OBJ_ID = %1").arg(dealProd->Id())), 2);
    ASSERT_EQ(dealProd->TemplFldList.Count(), 2);
    EXPECT_EQ(dealProd->Templ(), QStringLiteral("%s × %s"));
    const int row = count(QStringLiteral("select min(DEALPROD_ID) from DEALPROD"));
    // The display value of the first deal product is built by hand. It joins the product's name
    // from the joined PROD row, the separator, and the quantity formatted by VarToStrByFldType for
    // ftNum183; GetValueById must return the same string.
    const QString want = SelectValue(*Db, QStringLiteral("select P.PROD_NAME from DEALPROD D join PROD P on P.PROD_ID = D.PROD_ID"
                                                         " where D.DEALPROD_ID = %1").arg(row)).AsString()
                         + QStringLiteral(" × ")
                         + DB->VarToStrByFldType(SelectValue(*Db, QStringLiteral("select DEALPROD_CNT from DEALPROD where DEALPROD_ID = %1").arg(row)), ftNum183);
    EXPECT_EQ(dealProd->GetValueById(row), want);
}

} // namespace
