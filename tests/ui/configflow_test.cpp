/*
 * An end-to-end test drives the configurator's own dialogs to build two objects with fields, a
 * formula, a sum over a link and a value template. It then enters rows through the data menu and
 * deletes one object, checking the database catalogue after each stage. Each dialog is answered by
 * a handler set up with OnModal before the click or trigger that opens it. Pickers opened from a
 * card therefore get their handlers set up inside the card's handler, just before Pick. Objects
 * and fields are looked up again by caption from DB->ObjList after the configurator changes them,
 * rather than kept from earlier steps.
 */
#include "configtest.h"
#include "editorui.h"
#include "ui/config/templctl.h"
#include "ui/data/windata.h"
#include "ui/data/wintreegrp.h"

#include <QCheckBox>

namespace {

// A firm adds its own entities without a programmer: two objects, fields of
// every kind, a formula, a sum and a value template made in the configurator's
// windows, the new objects used from the data menu, and one of them deleted again.
class ConfigFlowTest : public ConfigTest {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs before the configurator cards and controls are installed
        // for every test of this fixture.
        ConfigTest::SetUp();
        InstallConfigCards();
        InstallConfigControls();
    }

    // Chooses the row showing AText in the value picker with that title.
    static void AnswerPicker(const QString& ATitle, const QString& AText)
    {
        // The handler is set up now and runs only when a dialog with ATitle opens, typically from
        // a later Pick on a card.
        OnModal(ATitle, [AText](QWidget* AW) {
            auto* grid = AW->findChild<TTblView*>();
            QAbstractItemModel* m = grid->model();
            // Rows are fetched until the model has no more, so text beyond the first loaded batch
            // can still be found.
            while (m->canFetchMore({}))
                m->fetchMore({});
            QModelIndex found;
            // The outer loop stops at the first row holding a match; within that row the inner
            // loop keeps going, so the last matching column of that row is used.
            for (int r = 0; r < m->rowCount() && !found.isValid(); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    if (m->index(r, c).data().toString() == AText)
                        found = m->index(r, c);
            // A fatal assertion here returns only from the lambda, so OK is not clicked when the
            // text is missing.
            ASSERT_TRUE(found.isValid()) << AText.toStdString();
            // Clicking the centre of the cell's visual rectangle selects it the way a user would.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(found).center());
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
    }
    // The first row of a picker, the first group with rows when it has groups.
    static void AnswerFirst(const QString& ATitle)
    {
        OnModal(ATitle, [](QWidget* AW) {
            auto* grid = AW->findChild<TTblView*>();
            // With a group tree, every group is expanded and walked downward until the grid shows
            // rows, so the first group that has rows is the one chosen.
            if (auto* tree = AW->findChild<TTreeGrpView*>()) {
                tree->expandAll();
                for (QModelIndex i = tree->model()->index(0, 0); i.isValid() && grid->model()->rowCount() == 0;
                     i = tree->indexBelow(i))
                    tree->setCurrentIndex(i);
            }
            // Row 0, column 0 of whatever the grid shows after the group walk is clicked.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
    }
    static void Pick(QWidget* ACard, const QString& ALabel)
    {
        // The labelled button editor must exist; its button action opens the picker whose handler
        // was set up just before.
        TEditBtn* e = ByLabel<TEditBtn>(ACard, ALabel);
        ASSERT_NE(e, nullptr) << ALabel.toStdString();
        e->Button->trigger();
    }
    static void Tick(QWidget* ACard, const QString& AText)
    {
        // Only the first box with that exact text is used, and it must be enabled before it is
        // clicked.
        for (QCheckBox* b : ACard->findChildren<QCheckBox*>())
            if (b->text() == AText) {
                ASSERT_TRUE(b->isEnabled()) << AText.toStdString();
                b->click();
                return;
            }
        // A missing box is a non-fatal failure, so the rest of the test still runs.
        ADD_FAILURE() << "no box " << AText.toStdString();
    }
    static void Put(QWidget* ACard, const QString& ALabel, const QString& AText)
    {
        auto* e = ByLabel<QLineEdit>(ACard, ALabel);
        ASSERT_NE(e, nullptr) << ALabel.toStdString();
        // Selecting all and deleting first makes the typed text replace any value the card
        // proposed.
        e->selectAll();
        e->del();
        Type(e, AText);
    }
    // Runs an entry of the formula editor's context menu, opened with a right
    // click on the item at that path of texts (none: on the empty tree).
    static void FormulaMenu(QWidget* AEditor, const QStringList& AItem, const QString& AAction)
    {
        auto* vt = AEditor->findChild<QTreeView*>();
        // With no item path the menu point stays near the top left corner and the selection is
        // cleared, so the menu is asked for the empty tree.
        QPoint at(4, 4);
        if (!AItem.isEmpty()) {
            ClickItem(vt, ItemByTexts(vt, AItem));
            at = vt->visualRect(vt->currentIndex()).center();
        } else {
            vt->selectionModel()->clear();
        }
        // The context-menu signal is emitted directly instead of simulating a right click.
        Q_EMIT vt->customContextMenuRequested(at);
        QAction* run = nullptr;
        // Every menu child is searched and hidden; if several hold the text, the last action found
        // is the one triggered.
        for (QMenu* m : vt->findChildren<QMenu*>()) {
            for (QAction* a : m->actions())
                if (a->text() == AAction)
                    run = a;
            m->hide();
        }
        ASSERT_NE(run, nullptr) << AAction.toStdString();
        run->trigger();
    }

    // A new object through the object card of the configurator's object grid.
    void AddObject(TMDIConfig* AConf, const QString& ACapt, bool ARef, bool ATree)
    {
        // The object card gets the same caption as its name and menu name; the two boxes are
        // ticked only when asked.
        OnModal(O("OBJ")->Capt(), [=](QWidget* ACard) {
            Put(ACard, QStringLiteral("Наименование"), ACapt);
            Put(ACard, QStringLiteral("Наименование в меню"), ACapt);
            if (ARef)
                Tick(ACard, QStringLiteral("Справочник"));
            if (ATree)
                Tick(ACard, QStringLiteral("Есть иерархия"));
            ButtonOf(ACard, QStringLiteral("ОК"))->click();
            // A card that stays open after OK means the save was refused.
            EXPECT_FALSE(ACard->isVisible()) << ACapt.toStdString();
        });
        // The add button of the object grid opens the card answered above.
        ToolButton(*AConf->WinTblObj, btAdd)->click();
    }
    // A new field of the focused object through the field card; AMore fills in the rest.
    void AddField(TMDIConfig* AConf, const QString& ACapt, const QString& AType,
                  const std::function<void(QWidget*)>& AMore = {})
    {
        OnModal(O("FLD")->Capt(), [=](QWidget* ACard) {
            // The type is chosen first because the remaining inputs AMore fills depend on it.
            AnswerPicker(QStringLiteral("Тип поля"), AType);
            Pick(ACard, QStringLiteral("Тип поля"));
            if (AMore)
                AMore(ACard);
            // typed last: choosing what a field refers to or sums proposes a caption
            Put(ACard, QStringLiteral("Наименование"), ACapt);
            ButtonOf(ACard, QStringLiteral("ОК"))->click();
            EXPECT_FALSE(ACard->isVisible()) << ACapt.toStdString();
            // A refused card is closed so the following steps are not blocked by it.
            if (ACard->isVisible())
                ACard->close();
        });
        // The field is added to the object focused in the object grid.
        ToolButton(*AConf->WinTblFld, btAdd)->click();
    }
    TObj* ObjByCapt(const QString& ACapt) const
    {
        // The first object with that caption is returned, or nullptr if none matches.
        for (TObj* o : *DB->ObjList)
            if (o->Capt() == ACapt)
                return o;
        return nullptr;
    }
    QString Column(TObj* AObj, const QString& ACapt) const
    {
        // Yields the database column of the first field with that caption; a miss is a non-fatal
        // failure that returns an empty string.
        for (TFld* f : AObj->FldList)
            if (f->Capt() == ACapt)
                return f->Field();
        ADD_FAILURE() << "no field " << ACapt.toStdString();
        return QString();
    }
};

TEST_F(ConfigFlowTest, AFirmMakesUsesAndDropsItsOwnObjects)
{
    Start();
    TMDIConfig* conf = OpenConfig();
    ASSERT_NE(conf, nullptr);

    // a reference book of warehouses with a group hierarchy, and the stock held in them
    AddObject(conf, QStringLiteral("Склады"), true, true);
    AddObject(conf, QStringLiteral("Остатки"), false, false);
    // AddObject returns nothing, so the new objects are found by caption.
    TObj* sklad = ObjByCapt(QStringLiteral("Склады"));
    TObj* ost = ObjByCapt(QStringLiteral("Остатки"));
    ASSERT_TRUE(sklad && ost);
    ASSERT_NE(sklad->GetObjTreeLink(), nullptr) << "the hierarchy is there";
    EXPECT_TRUE(TableExists(sklad->Table()));
    EXPECT_TRUE(TableExists(ost->Table()));
    // The reference book shows in the data menu with the suffix " (Спр.)", the plain object
    // without it.
    EXPECT_TRUE(DataMenu().contains(QStringLiteral("Склады (Спр.)"))) << DataMenu().join('|').toStdString();
    EXPECT_TRUE(DataMenu().contains(QStringLiteral("Остатки")));

    // Focusing the warehouse object makes AddField add to it.
    conf->WinTblObj->SetFocusRecId(sklad->Id());
    AddField(conf, QStringLiteral("Название"), QStringLiteral("Строка"),
             [](QWidget* ACard) { Put(ACard, QStringLiteral("Размер"), QStringLiteral("50")); });

    // the stock: a field of every type
    conf->WinTblObj->SetFocusRecId(ost->Id());
    AddField(conf, QStringLiteral("Склад"), QStringLiteral("Ссылка"), [](QWidget* ACard) {
        AnswerPicker(QStringLiteral("Объект ссылки"), QStringLiteral("Склады"));
        Pick(ACard, QStringLiteral("Объект ссылки"));
    });
    AddField(conf, QStringLiteral("Продукт"), QStringLiteral("Ссылка"), [](QWidget* ACard) {
        AnswerPicker(QStringLiteral("Объект ссылки"), QStringLiteral("Продукт"));
        Pick(ACard, QStringLiteral("Объект ссылки"));
        // Only the product reference gets CASCADE; the warehouse reference keeps the card's
        // default rule.
        AnswerPicker(QStringLiteral("Правило удаления"), QStringLiteral("CASCADE"));
        Pick(ACard, QStringLiteral("Правило удаления"));
    });
    AddField(conf, QStringLiteral("Примечание"), QStringLiteral("Строка"),
             [](QWidget* ACard) { Put(ACard, QStringLiteral("Размер"), QStringLiteral("100")); });
    AddField(conf, QStringLiteral("Ячейка"), QStringLiteral("Целое"));
    AddField(conf, QStringLiteral("Количество"), QStringLiteral("Число (18,3)"));
    AddField(conf, QStringLiteral("Коэффициент"), QStringLiteral("Число (18,4)"));
    AddField(conf, QStringLiteral("Дата учёта"), QStringLiteral("Дата"));
    AddField(conf, QStringLiteral("Проверено"), QStringLiteral("Логическое"));
    // the amount: quantity × the product's price, through the reference, in the formula editor
    AddField(conf, QStringLiteral("Сумма"), QStringLiteral("Число (18,2)"), [](QWidget* ACard) {
        OnModal(QStringLiteral("Формула"), [](QWidget* AEditor) {
            // The function picker handler is set before "Функция..." on the empty tree adds the
            // product node; each "Поле..." on that node then adds one operand.
            AnswerFuncPicker(QStringLiteral("Произведение"));
            FormulaMenu(AEditor, {}, QStringLiteral("Функция..."));
            AnswerFieldPicker({QStringLiteral("Количество")});
            FormulaMenu(AEditor, {QStringLiteral("Произведение")}, QStringLiteral("Поле..."));
            // The second operand goes through the reference Продукт to its field Цена, shown as
            // "Продукт>Цена".
            AnswerFieldPicker({QStringLiteral("Продукт"), QStringLiteral("Цена")});
            FormulaMenu(AEditor, {QStringLiteral("Произведение")}, QStringLiteral("Поле..."));
            ButtonOf(AEditor, QStringLiteral("ОК"))->click();
        });
        Pick(ACard, QStringLiteral("Формула"));
        EXPECT_EQ(ByLabel<TEditBtn>(ACard, QStringLiteral("Формула"))->text(),
                  QStringLiteral("Количество * Продукт>Цена"));
    });

    // The object is looked up again after the field changes.
    ost = ObjByCapt(QStringLiteral("Остатки"));
    TFld* skladRef = ost->FldList.GetFldByField(Column(ost, QStringLiteral("Склад")));
    TFld* prodRef = ost->FldList.GetFldByField(Column(ost, QStringLiteral("Продукт")));
    ASSERT_TRUE(skladRef && prodRef);
    EXPECT_EQ(skladRef->FKObj(), sklad);
    EXPECT_EQ(prodRef->FKObj(), O("PROD"));
    // The nine added fields are Склад, Продукт, Примечание, Ячейка, Количество, Коэффициент, Дата
    // учёта, Проверено and Сумма.
    EXPECT_EQ(ost->FldList.Count(), 10) << "the key and nine fields";
    TFld* sum = ost->FldList.GetFldByField(Column(ost, QStringLiteral("Сумма")));
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(sum->Formula->FormulaTreeRoot, nullptr);
    EXPECT_EQ(sum->Formula->Text(), QStringLiteral("Количество * Продукт>Цена"));
    // Three formula-tree rows: the product node and its two field operands.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from FRMLTREE where FLD_ID = %1").arg(sum->Id())), 3);
    // One foreign key per reference field, two in all.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = '%1'"
                                   " and RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'").arg(ost->Table())), 2);
    // Of these, only the product reference carries the CASCADE rule.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RDB$RELATION_CONSTRAINTS C"
                                   " join RDB$REF_CONSTRAINTS R on R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME"
                                   " where C.RDB$RELATION_NAME = '%1' and R.RDB$DELETE_RULE = 'CASCADE'")
                        .arg(ost->Table())), 1) << "the product's rule";
    // The plain fields are checked as real columns of the stock table.
    for (const char* capt : {"Примечание", "Ячейка", "Количество", "Коэффициент", "Дата учёта", "Проверено"})
        EXPECT_TRUE(ColumnExists(ost->Table(), Column(ost, QString::fromUtf8(capt)))) << capt;

    // on the warehouses: the stock's amounts summed through the link of "Склад"
    TObjLink* stockLink = sklad->ChildList.GetByFld(skladRef);
    ASSERT_NE(stockLink, nullptr);
    conf->WinTblObj->SetFocusRecId(sklad->Id());
    AddField(conf, QStringLiteral("Сумма остатков"), QStringLiteral("Число (18,2)"), [](QWidget* ACard) {
        AnswerPicker(QStringLiteral("Связь суммы"), QStringLiteral("Остатки"));
        Pick(ACard, QStringLiteral("Связь суммы"));
        AnswerPicker(QStringLiteral("Суммируемое поле"), QStringLiteral("Сумма"));
        Pick(ACard, QStringLiteral("Суммируемое поле"));
    });
    TFld* total = sklad->FldList.GetFldByField(Column(sklad, QStringLiteral("Сумма остатков")));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->AgrObjLink(), stockLink);
    EXPECT_EQ(total->AgrFld(), sum);
    // A trigger exists for each of the three suffixes on the total field's name.
    for (const char* t : {"_AI", "_AU", "_AD"})
        EXPECT_TRUE(TriggerExists(total->Field() + QLatin1String(t))) << t;

    // the warehouses' value template, made in the template editor on the object card
    const QString templCapt = O("OBJVALUE")->Capt();
    // The object card opened by the edit button below hosts the template editor, so that handler
    // is nested in the card's.
    OnModal(O("OBJ")->Capt(), [templCapt](QWidget* ACard) {
        OnModal(templCapt, [](QWidget* AEditor) {
            AnswerFieldPicker({QStringLiteral("Название")});
            // The Добавить tool button adds the field chosen in the field picker to the template.
            for (QToolButton* b : AEditor->findChildren<QToolButton*>())
                if (b->text() == QStringLiteral("Добавить"))
                    b->click();
            ButtonOf(AEditor, QStringLiteral("ОК"))->click();
        });
        Pick(ACard, QStringLiteral("Шаблон"));
        // The template text is overwritten after the editor closes, giving "Склад %s".
        Put(ACard, QStringLiteral("Шаблон"), QStringLiteral("Склад %s"));
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    // The edit button works on the object still focused since the total field was added, the
    // warehouses.
    ToolButton(*conf->WinTblObj, btEdit)->click();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from OBJVALUE where OBJ_ID = %1").arg(sklad->Id())), 1);
    ASSERT_EQ(sklad->TemplFldList.Count(), 1);
    EXPECT_EQ(sklad->TemplFldList[0]->Fld(), sklad->FldList.GetFldByField(Column(sklad, QStringLiteral("Название"))));

    // the data menu offers both: a warehouse, then stock in it
    DataItem(QStringLiteral("Склады (Спр.)"))->trigger();
    TWinData& warehouses = *DataWindow(qPrintable(sklad->Table()))->WinData;
    // Record 1 is focused as the root group so the new warehouse is added into it.
    ASSERT_TRUE(warehouses.WinTreeGrp->SetFocusRecId(Variant(1))) << "the root group";
    OnModal(sklad->Capt(), [](QWidget* ACard) {
        Put(ACard, QStringLiteral("Название"), QStringLiteral("Главный"));
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
        EXPECT_FALSE(ACard->isVisible());
    });
    ToolButton(*warehouses.WinTbl, btAdd)->click();
    // The newest warehouse is taken to be the one with the largest key.
    const int whId = Value(QStringLiteral("select max(%1) from %2").arg(sklad->PKFld->Field(), sklad->Table())).AsInteger();
    // The template "Склад %s" with Название "Главный" gives "Склад Главный".
    EXPECT_EQ(sklad->GetValueById(whId), QStringLiteral("Склад Главный"));

    DataItem(QStringLiteral("Остатки"))->trigger();
    TWinTbl& stock = *DataWindow(qPrintable(ost->Table()))->WinData->WinTbl;
    OnModal(ost->Capt(), [](QWidget* ACard) {
        // The first row of the first non-empty group is the only warehouse, so the card shows its
        // value.
        AnswerFirst(QStringLiteral("Склад"));
        Pick(ACard, QStringLiteral("Склад"));
        EXPECT_EQ(ByLabel<TEditBtn>(ACard, QStringLiteral("Склад"))->text(), QStringLiteral("Склад Главный"));
        AnswerFirst(QStringLiteral("Продукт"));
        Pick(ACard, QStringLiteral("Продукт"));
        Put(ACard, QStringLiteral("Количество"), QStringLiteral("3"));
        Put(ACard, QStringLiteral("Примечание"), QStringLiteral("Первая партия"));
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
        EXPECT_FALSE(ACard->isVisible());
    });
    ToolButton(stock, btAdd)->click();
    // The placeholder is passed back as "%1", so row reads "select %1 from <table>" and each
    // row.arg(column) fills in one column.
    const QString row = QStringLiteral("select %1 from %2").arg(QStringLiteral("%1"), ost->Table());
    // With exactly one row, the selects built from row need no where clause.
    ASSERT_EQ(Count(QStringLiteral("select count(*) from %1").arg(ost->Table())), 1);
    const int prod = Value(row.arg(prodRef->Field())).AsInteger();
    const double price = Value(QStringLiteral("select PROD_PRICE from PROD where PROD_ID = %1").arg(prod)).AsFloat();
    // The card computes the formula: quantity 3 times the chosen product's price.
    EXPECT_EQ(Value(row.arg(sum->Field())).AsFloat(), 3 * price) << "the formula computed on the card";
    EXPECT_EQ(Value(row.arg(skladRef->Field())).AsInteger(), whId);
    // The same amount must reach the warehouse row through the triggers on the stock table.
    EXPECT_EQ(Value(QStringLiteral("select %1 from %2 where %3 = %4")
                        .arg(total->Field(), sklad->Table(), sklad->PKFld->Field()).arg(whId)).AsFloat(),
              3 * price) << "the sum on the warehouse follows through the triggers";
    EXPECT_EQ(stock.Count(), 1);

    // the stock goes again: table, sequence, triggers, catalogue rows and layouts
    const int ostId = ost->Id();
    const QString ostTable = ost->Table();
    const QString ostKey = ost->PKFld->Field();
    const QString totalField = total->Field();
    const int skladRefId = skladRef->Id(), prodRefId = prodRef->Id();   // the deletion frees them
    FocusObj(conf, qPrintable(ostTable));
    // DeleteWithButton is expected to return an empty string for this deletion.
    EXPECT_EQ(DeleteWithButton(*conf->WinTblObj), QString());
    EXPECT_EQ(FindObj(qPrintable(ostTable)), nullptr);
    EXPECT_FALSE(TableExists(ostTable));
    EXPECT_FALSE(SequenceExists(ostKey));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RDB$TRIGGERS where RDB$RELATION_NAME = '%1'").arg(ostTable)), 0);
    // The sum's triggers go with the stock table, though the total field on the warehouses stays.
    for (const char* t : {"_AI", "_AU", "_AD"})
        EXPECT_FALSE(TriggerExists(totalField + QLatin1String(t))) << t;
    // No catalogue table keeps a row for the deleted object.
    for (const char* t : {"OBJ", "FLD", "TBL", "CARD", "DETBOOK", "UOA"})
        EXPECT_EQ(Count(QStringLiteral("select count(*) from %1 where OBJ_ID = %2").arg(QLatin1String(t)).arg(ostId)), 0) << t;
    // Dependency rows of the object and of both reference fields are removed as well.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from DEP where OBJ_ID = %1 or FLD_ID in (%2, %3)")
                        .arg(ostId).arg(skladRefId).arg(prodRefId)), 0);
    EXPECT_FALSE(DataMenu().contains(QStringLiteral("Остатки")));
    // The stock's open data window is closed by the deletion.
    EXPECT_EQ(DataWindow(qPrintable(ostTable)), nullptr) << "its window closed";
    EXPECT_TRUE(DataMenu().contains(QStringLiteral("Склады (Спр.)")));
    // The last check is that the configurator's trees are still whole after the deletion.
    ExpectTreesWhole();
}

} // namespace
