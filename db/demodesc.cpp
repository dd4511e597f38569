#include "db/demo.h"
#include "sysdesc/schemadesc.h"

// The business tables of the demo company, described as the configurator
// stores what it creates: keys, group hierarchy and its reference are system
// fields, numbers are required and start at 0, links made from the parent
// (a deal's products, payments, shipments) cascade and show as detail pages.

namespace schema {

namespace {

TColumnDesc Key(const char* AName)
{
    return {AName, ftPK, 0, cfNotNull | cfSys | cfRoAdd | cfRoEdt, "Код", nullptr, nullptr, {}};
}

TColumnDesc Str(const char* AName, int ASize, const char* ACapt, unsigned AFlags = cfNone,
                const char* ASId = nullptr)
{
    return {AName, ftString, ASize, AFlags, ACapt, nullptr, ASId, {}};
}

TColumnDesc Num(const char* AName, TFldType AType, const char* ACapt, unsigned AFlags = cfNone)
{
    return {AName, AType, 0, AFlags | cfNotNull | cfDef0, ACapt, nullptr, nullptr, {}};
}

TColumnDesc Date(const char* AName, const char* ACapt, unsigned AFlags = cfNone)
{
    return {AName, ftDate, 0, AFlags, ACapt, nullptr, nullptr, {}};
}

TColumnDesc Ref(const char* AName, const char* ARefTable, const char* ACapt, unsigned AFlags, TLinkDesc ALink)
{
    return {AName, ftFK, 0, AFlags, ACapt, ARefTable, nullptr, ALink};
}

// Bounds of a group hierarchy, as the object card creates them.
TColumnDesc Bound(const char* AName, const char* ACapt, const char* ASId)
{
    return {AName, ftInt, 0, cfNotNull | cfSys | cfMeta, ACapt, nullptr, ASId, {}};
}

// Kept by the triggers on the child table; never typed.
TColumnDesc Sum(const char* AName, TFldType AType, const char* ACapt, TAgrDesc AAgr)
{
    TColumnDesc c = Num(AName, AType, ACapt, cfRoAdd | cfRoEdt);
    c.Agr = AAgr;
    return c;
}

TColumnDesc Computed(TColumnDesc AColumn, TFormulaDesc AFormula)
{
    AColumn.Formula = std::move(AFormula);
    return AColumn;
}

TFormulaDesc Fn(TFormulaFunc AFunc, std::vector<TFormulaDesc> AArgs = {})
{
    return {AFunc, nullptr, nullptr, std::move(AArgs)};
}

TFormulaDesc Val(const char* APath)
{
    return {ffNone, APath, nullptr, {}};
}

constexpr unsigned NN = cfNotNull;
// Filled by the program (from the parent, or by a formula), not typed.
constexpr unsigned RO = cfRoAdd | cfRoEdt;
// Made by the link card from the parent: the rows go with it and show on its card.
constexpr unsigned Child = lfOwner | lfDet;

} // namespace

const QList<TTableDesc>& DemoTables()
{
    static const QList<TTableDesc> Tables = {
        {"CLIENTGRP", "Группа клиентов", "Группы клиентов", tfSys | tfMeta | tfTree, "%s", {"CLIENTGRP_NAME"}, {
            Key  ("CLIENTGRP_ID"),
            Bound("CLIENTGRP_LFT", "Левый код", "Lft"),
            Bound("CLIENTGRP_RGT", "Правый код", "Rgt"),
            Str  ("CLIENTGRP_NAME", 50, "Название", cfSys, "Name"),
        }},
        {"CLIENT", "Клиент", "Клиенты", tfRef | tfHasTree, "%s, %s", {"CLIENT_NAME", "CLIENT_CITY"}, {
            Key  ("CLIENT_ID"),
            Str  ("CLIENT_NAME",   100, "Наименование", NN),
            Str  ("CLIENT_CITY",    50, "Город"),
            Str  ("CLIENT_PHONE",   20, "Телефон"),
            Str  ("CLIENT_INN",     12, "ИНН"),
            Ref  ("CLIENTGRP_ID", "CLIENTGRP", "Группа", cfSys | RO, {"ClientGrp"}),
        }},
        {"PROD", "Продукт", "Продукты", tfRef, "%s", {"PROD_NAME"}, {
            Key  ("PROD_ID"),
            Str  ("PROD_NAME",     100, "Наименование", NN),
            Str  ("PROD_UNIT",      10, "Ед. изм."),
            Num  ("PROD_PRICE", ftNum182, "Цена"),
        }},
        {"DEAL", "Сделка", "Сделки", tfNone, "№ %s от %s", {"DEAL_NUM", "DEAL_DATE"}, {
            Key  ("DEAL_ID"),
            Str  ("DEAL_NUM",       20, "Номер", NN),
            Computed(Date("DEAL_DATE", "Дата", NN), Fn(ffCurD)),
            Ref  ("CLIENT_ID", "CLIENT", "Клиент", NN, {"ClientDeal"}),
            Ref  ("CURR_ID", "CURR", "Валюта", NN, {"CurrDeal"}),
            // the owner: the rights to a deal depend on whose it is
            Computed(Ref("USR_ID", "USR", "Ответственный", cfAcc | RO, {"UsrDeal"}), Fn(ffCurU)),
            Str  ("DEAL_NOTE",     200, "Примечание"),
        }, 320},
        {"DEALPROD", "Продукт сделки", "Продукты сделки", tfNone, "%s", {"PROD_ID.PROD_NAME"}, {
            Key  ("DEALPROD_ID"),
            Ref  ("DEAL_ID", "DEAL", "Сделка", NN | RO, {"DealProd", Child | lfAccMaster, "Продукты"}),
            Ref  ("PROD_ID", "PROD", "Продукт", NN, {"ProdDealProd"}),
            Num  ("DEALPROD_CNT", ftNum183, "Количество"),
            // the list price, in the deal's currency; may be changed for a discount
            Computed(Num("DEALPROD_PRICE", ftNum182, "Цена"), Val("PROD_ID.PROD_PRICE")),
            Computed(Num("DEALPROD_SUM", ftNum182, "Сумма", RO),
                     Fn(ffMul, {Val("DEALPROD_CNT"), Val("DEALPROD_PRICE")})),
            // what is paid is in the base currency, at the rate of the deal's day
            Computed(Num("DEALPROD_PAY", ftNum182, "К оплате", RO),
                     Fn(ffMul, {Val("DEALPROD_SUM"),
                                Fn(ffRate, {Val("DEAL_ID.CURR_ID"), Val("DEAL_ID.DEAL_DATE")})})),
            Sum  ("DEALPROD_PAID", ftNum182, "Оплачено", {"PRODPAYM", "DEALPROD_ID", "PRODPAYM_SUM"}),
            Computed(Num("DEALPROD_SHIP", ftNum183, "К отгрузке", RO), Val("DEALPROD_CNT")),
            Sum  ("DEALPROD_SHPD", ftNum183, "Отгружено", {"PRODSHIP", "DEALPROD_ID", "PRODSHIP_CNT"}),
        }},
        // A deal's payments and shipments go before its products do: a paid or
        // shipped product cannot be deleted on its own.
        {"DEALPAYM", "Платёж", "Платежи", tfNone, "%s на сумму %s", {"DEALPAYM_DATE", "DEALPAYM_SUM"}, {
            Key  ("DEALPAYM_ID"),
            Ref  ("DEAL_ID", "DEAL", "Сделка", NN | RO, {"DealPaym", Child | lfAccMaster | lfDelTr, "Платежи"}),
            Computed(Date("DEALPAYM_DATE", "Дата", NN), Fn(ffCurD)),
            Num  ("DEALPAYM_SUM", ftNum182, "Сумма"),
            Str  ("DEALPAYM_NOTE", 100, "Документ"),
        }},
        {"PRODPAYM", "Оплата продукта", "Оплаты продуктов", tfNone, nullptr, {}, {
            Key  ("PRODPAYM_ID"),
            Ref  ("DEALPAYM_ID", "DEALPAYM", "Платёж", NN | RO, {"Paym-ProdPaym", Child | lfAccMaster, "Оплаченные продукты"}),
            Ref  ("DEALPROD_ID", "DEALPROD", "Продукт сделки", NN, {"Prod-ProdPaym", lfDet, "Оплаты"}),
            Num  ("PRODPAYM_SUM", ftNum182, "Сумма"),
        }},
        {"DEALSHIP", "Отгрузка", "Отгрузки", tfNone, "%s", {"DEALSHIP_DATE"}, {
            Key  ("DEALSHIP_ID"),
            Ref  ("DEAL_ID", "DEAL", "Сделка", NN | RO, {"DealShip", Child | lfAccMaster | lfDelTr, "Отгрузки"}),
            Computed(Date("DEALSHIP_DATE", "Дата", NN), Fn(ffCurD)),
            Str  ("DEALSHIP_NOTE", 100, "Документ"),
        }},
        {"PRODSHIP", "Отгрузка продукта", "Отгрузки продуктов", tfNone, nullptr, {}, {
            Key  ("PRODSHIP_ID"),
            Ref  ("DEALSHIP_ID", "DEALSHIP", "Отгрузка", NN | RO, {"Ship-ProdShip", Child | lfAccMaster, "Отгруженные продукты"}),
            Ref  ("DEALPROD_ID", "DEALPROD", "Продукт сделки", NN, {"Prod-ProdShip", lfDet, "Отгрузки"}),
            Num  ("PRODSHIP_CNT", ftNum183, "Количество"),
        }},
        // The company's own details for its documents (the invoice reads the first row).
        {"FIRM", "Наша фирма", "Наша фирма", tfNone, "%s", {"FIRM_NAME"}, {
            Key  ("FIRM_ID"),
            Str  ("FIRM_NAME",      150, "Наименование", NN),
            Str  ("FIRM_INN",        12, "ИНН"),
            Str  ("FIRM_KPP",         9, "КПП"),
            Str  ("FIRM_ADDR",      200, "Адрес"),
            Str  ("FIRM_PHONE",      20, "Телефон"),
            Str  ("FIRM_BANK",      150, "Банк"),
            Str  ("FIRM_BIK",         9, "БИК"),
            Str  ("FIRM_ACC",        20, "Расчётный счёт"),
            Str  ("FIRM_CORACC",     20, "Корреспондентский счёт"),
            Str  ("FIRM_HEAD",      100, "Руководитель"),
            Str  ("FIRM_ACCOUNTANT", 100, "Главный бухгалтер"),
        }},
    };
    return Tables;
}

} // namespace schema
