/*
 * Holds the built-in description of every system table, and the fixed rows of its dictionary
 * tables, as static data. Small builders turn a name, caption and flags into TColumnDesc
 * aggregates; each adds cfSys and fills only the slots its kind of column needs. SystemTables and
 * Dictionaries build their lists once, on the first call, in function-local statics. FindTable and
 * FindColumn return pointers into those lists, which stay valid for the life of the program.
 * Lookups are linear scans by exact, case-sensitive name. The login upgrades use them to read a
 * column's type, size, caption and flags.
 */
#include "sysdesc/schemadesc.h"

#include "core/password.h"

namespace schema {

namespace {

// Every column of a system table is a system column: the configurator must
// never drop one, whatever else its flags say.

// Keys are drawn from the sequence, never typed.
TColumnDesc Pk(const char* AName)
{
    // The type is ftPK with size 0 and a fixed caption. The flags are cfNotNull, cfMeta and the
    // same pair of read-only flags that RO combines.
    return {AName, ftPK, 0, cfNotNull | cfSys | cfMeta | cfRoAdd | cfRoEdt, "Код", nullptr, nullptr, {}};
}

// The size is the declared character length, passed through unchanged. USR_PAS passes
// PasswordColumnSize here, the width UpgradePasswordColumn widens old databases to, so the
// description and the column agree. Among the system tables only USRGRP passes ASId, here and to
// Lft and Rgt.
TColumnDesc Str(const char* AName, int ASize, const char* ACapt, unsigned AFlags = cfNone,
                const char* ASId = nullptr)
{
    // cfSys is ORed over the caller's flags, so no caller can leave it out. The reference table
    // and the link stay empty.
    return {AName, ftString, ASize, AFlags | cfSys, ACapt, nullptr, ASId, {}};
}

// A reference column and the link it forms.
TColumnDesc Fk(const char* AName, const char* ARefTable, const char* ACapt, unsigned AFlags,
               TLinkDesc ALink)
{
    // The type is ftFK with size 0. Fk adds only cfSys, so whether the reference may be null comes
    // from AFlags alone. The link's name, flags and optional caption are copied as given; a link
    // written as {"Fld"} leaves the rest to TLinkDesc's defaults.
    return {AName, ftFK, 0, AFlags | cfSys, ACapt, ARefTable, nullptr, ALink};
}

// A virtual reference: a value the cards work with, no column and no link.
TColumnDesc VFk(const char* AName, const char* ARefTable, const char* ACapt)
{
    // Unlike Fk, it has a reference table but an empty link and no cfNotNull. The cfVirt and
    // cfMeta it sets are the same pair as Virt.
    return {AName, ftFK, 0, cfVirt | cfMeta | cfSys, ACapt, ARefTable, nullptr, {}};
}

// Flags are read as booleans, so they may never be null.
TColumnDesc Flag(const char* AName, const char* ACapt)
{
    // cfDef0 makes a new row start at 0, and cfNotNull keeps the column from ever holding null.
    // Example: FLD_NOTNULL ends with cfNotNull, cfDef0 and cfSys.
    return {AName, ftBoolean, 0, cfNotNull | cfDef0 | cfSys, ACapt, nullptr, nullptr, {}};
}

// Gives no default of its own. CARD_WIDTH and its neighbours therefore add NN and cfDef0
// themselves, while CTRLTREE's position and size columns stay nullable.
TColumnDesc Int(const char* AName, const char* ACapt, unsigned AFlags = cfNone,
                const char* ASId = nullptr)
{
    return {AName, ftInt, 0, AFlags | cfSys, ACapt, nullptr, ASId, {}};
}

// Nested-set bounds: read as integers by every tree loader and always
// numbered before a node is stored.
TColumnDesc Lft(const char* AName, const char* ASId = nullptr)
{
    // The final flags are cfNotNull, cfMeta and cfSys. There is no cfDef0, so a bound has to be
    // stored, not defaulted.
    return Int(AName, "Левый код", cfNotNull | cfMeta, ASId);
}

TColumnDesc Rgt(const char* AName, const char* ASId = nullptr)
{
    // Rgt takes the same flags as Lft. In a tree of N nodes the bounds run from 1 to 2N: a root
    // with two leaves gets 1 and 6, and its leaves get 2, 3 and 4, 5.
    return Int(AName, "Правый код", cfNotNull | cfMeta, ASId);
}

// Col covers types with no builder of their own: ftDate, ftNum184, ftFormula, ftObjTempl and
// ftBoolean. The size comes last and defaults to 0; only OBJ_TEMPL gives one, 250.
TColumnDesc Col(const char* AName, TFldType AType, const char* ACapt, unsigned AFlags = cfNone,
                int ASize = 0)
{
    return {AName, AType, ASize, AFlags | cfSys, ACapt, nullptr, nullptr, {}};
}

constexpr unsigned NN    = cfNotNull;
// The same pair VFk sets, used here for non-reference virtual columns such as DEP's FLD_FIELD_V
// and FLD_CAPT_V.
constexpr unsigned Virt  = cfVirt | cfMeta;
// A pair of table flags, not column flags. Every table except USRGRP, USR, CURR and CURRATE gets
// it, and those four carry tfSys themselves, so each system table has tfSys.
constexpr unsigned Meta  = tfMeta | tfSys;
// Filled by the program from the parent the row is created under.
constexpr unsigned RO    = cfRoAdd | cfRoEdt;

} // namespace

// Each table row gives the name, the singular and plural captions and the table flags. Then comes
// a format string with its column list, which is nullptr and an empty list where none is given, as
// in TBLTREE. The columns come last. Every table's first column is its only Pk, named after the
// table with _ID. The order runs dictionaries, catalogue, users, layouts, filters, access rights,
// then currencies.
const QList<TTableDesc>& SystemTables()
{
    // Each reference points to its own table or to one earlier in the list, except FLD's
    // DEP_ID_AGR, which points ahead to DEP. No table has more than one lfOwner link. Its owner
    // column is NN and RO, except in TBL and CARD (RO only), FLTR (nullable) and CURRATE (NN
    // only). Following lfCascade links backwards from FLD reaches DEP through FLD_ID. From DEP
    // they reach TBL, DETDEP and FLTR, and from TBL they reach USRTBL. No tree table's reference
    // to FLD is lfCascade.
    static const QList<TTableDesc> Tables = {
        // Dictionaries
        {"FLDTYPE", "Тип поля", "Типы полей", Meta, "%s", {"FLDTYPE_CAPT"}, {
            Pk  ("FLDTYPE_ID"),
            Str ("FLDTYPE_SID",     50, "Идентификатор", NN),
            Str ("FLDTYPE_CAPT",   100, "Наименование"),
        }},
        {"FKRULE", "Правило удаления", "Правила удаления", Meta, "%s", {"FKRULE_SQL"}, {
            Pk  ("FKRULE_ID"),
            Str ("FKRULE_SID",      50, "Идентификатор", NN),
            Str ("FKRULE_SQL",      50, "SQL", NN),
        }},
        {"FRMLFUNC", "Функция формулы", "Функции формул", Meta, "%s", {"FRMLFUNC_CAPT"}, {
            Pk  ("FRMLFUNC_ID"),
            Str ("FRMLFUNC_SID",    50, "Идентификатор", NN),
            Str ("FRMLFUNC_CAPT",  100, "Наименование"),
        }},
        {"FLTRTRTP", "Тип узла фильтра", "Типы узлов фильтра", Meta, "%s", {"FLTRTRTP_CAPT"}, {
            Pk  ("FLTRTRTP_ID"),
            Str ("FLTRTRTP_SID",    50, "Идентификатор", NN),
            Str ("FLTRTRTP_CAPT",  100, "Наименование"),
        }},
        {"CTRLTRTP", "Тип контрола", "Типы контролов", Meta, "%s", {"CTRLTRTP_CAPT"}, {
            Pk  ("CTRLTRTP_ID"),
            Str ("CTRLTRTP_SID",    50, "Идентификатор", NN),
            Str ("CTRLTRTP_CAPT",  100, "Наименование"),
        }},
        {"ACC", "Уровень доступа", "Уровни доступа", Meta, "%s", {"ACC_NAME"}, {
            Pk  ("ACC_ID"),
            Str ("ACC_SID",         50, "Идентификатор", NN),
            Str ("ACC_NAME",       100, "Наименование"),
        }},

        // Catalogue
        {"OBJ", "Объект", "Объекты", Meta, "%s", {"OBJ_CAPT"}, {
            Pk  ("OBJ_ID"),
            Str ("OBJ_TABLE",       31, "Таблица", NN),
            Str ("OBJ_CAPT",       100, "Наименование"),
            Str ("OBJ_CAPT2",      100, "Наименование в меню"),
            Flag("OBJ_META",            "Метаданные"),
            Flag("OBJ_REF",             "Справочник"),
            Flag("OBJ_SYS",             "Системный"),
            // edited with the value template editor, which needs the template type
            Col ("OBJ_TEMPL",       ftObjTempl, "Шаблон", cfNone, 250),
            Flag("OBJ_HASTREE",         "Есть иерархия"),
            Flag("OBJ_TREE",            "Иерархия"),
        }},
        // FLD and DEP refer to each other (DEP_ID_AGR), so their foreign keys
        // can only be added once both tables exist.
        {"FLD", "Поле", "Поля", Meta, "%s", {"FLD_CAPT"}, {
            Pk  ("FLD_ID"),
            Fk  ("OBJ_ID",          "OBJ",     "Объект", NN | RO, {"Fld", lfOwner}),
            Str ("FLD_FIELD",       31, "Поле", NN),
            Fk  ("FLDTYPE_ID",      "FLDTYPE", "Тип поля", NN, {"Fld"}),
            Int ("FLD_SIZE",            "Размер", NN | cfDef0),
            Flag("FLD_NOTNULL",         "Обязательное"),
            Str ("FLD_CAPT",       100, "Наименование"),
            Str ("FLD_SID",         50, "Идентификатор"),
            Flag("FLD_VIRT",            "Виртуальное"),
            Flag("FLD_SYS",             "Системное"),
            Flag("FLD_META",            "Метаданные"),
            Flag("FLD_HASFRML",         "Есть формула"),
            Flag("FLD_DEF0",            "По умолчанию 0"),
            Flag("FLD_ROADDACC",        "Только чтение при добавлении"),
            Flag("FLD_ROEDTACC",        "Только чтение при изменении"),
            Flag("FLD_ACC",             "Владелец записи"),
            Fk  ("DEP_ID_AGR",      "DEP",     "Связь суммы", cfNone, {"FldAgr", lfNone, "Суммирующие поля"}),
            Fk  ("FLD_ID_AGR",      "FLD",     "Суммируемое поле", cfNone, {"FldAgr", lfNone, "Суммирующие поля"}),
            VFk ("OBJ_ID_V",        "OBJ",     "Объект ссылки"),
            VFk ("FKRULE_ID_V",     "FKRULE",  "Правило удаления"),
            // shown and edited by the formula editor's control
            Col ("FLD_FRML_V",      ftFormula, "Формула", Virt),
        }},
        {"DEP", "Связь", "Связи", Meta, "%s", {"DEP_CAPT"}, {
            Pk  ("DEP_ID"),
            Fk  ("OBJ_ID",          "OBJ",     "Родительский объект", NN | RO, {"Dep", lfOwner, "Дочерние связи"}),
            // set by the link card from the child field it creates
            Fk  ("FLD_ID",          "FLD",     "Поле ссылки", NN | RO, {"Dep", lfCascade, "Родительские связи"}),
            Str ("DEP_CAPT",       100, "Наименование"),
            Str ("DEP_SID",         50, "Идентификатор"),
            Flag("DEP_MAIN",            "Главная"),
            Flag("DEP_DET",             "Детальная"),
            Flag("DEP_SYS",             "Системная"),
            Fk  ("FKRULE_ID",       "FKRULE",  "Правило удаления", NN, {"Dep"}),
            Flag("DEP_DELTR",           "Удаление триггером"),
            Flag("DEP_ACCMASTER",       "Доступ по главной записи"),
            VFk ("OBJ_ID_V",        "OBJ",     "Дочерний объект"),
            Str ("FLD_FIELD_V",     31, "Поле", Virt),
            Str ("FLD_CAPT_V",     100, "Наименование поля", Virt),
            // Starts at 0 so that the reference field posted from a new link
            // never gets a null FLD_NOTNULL.
            Col ("FLD_NOTNULL_V",   ftBoolean, "Обязательное", Virt | cfDef0),
        }},
        {"FRMLTREE", "Узел формулы", "Узлы формул", Meta, "%s", {"FRMLTREE_ID"}, {
            Pk  ("FRMLTREE_ID"),
            Fk  ("FLD_ID",          "FLD",      "Вычисляемое поле", NN | RO, {"FrmlTree", lfOwner}),
            Lft ("FRMLTREE_LFT"),
            Rgt ("FRMLTREE_RGT"),
            Fk  ("FRMLFUNC_ID",     "FRMLFUNC", "Функция", cfNone, {"FrmlTree"}),
            Fk  ("FLD_ID_VALUE",    "FLD",      "Поле", cfNone, {"FrmlTreeValue", lfNone, "Значения в формулах"}),
            Str ("FRMLTREE_VALUE", 100, "Значение"),
            Flag("FRMLTREE_HASPATH",    "Есть путь"),
        }},
        {"FRMLTRPT", "Шаг пути формулы", "Пути формул", Meta, nullptr, {}, {
            Pk  ("FRMLTRPT_ID"),
            Fk  ("FRMLTREE_ID",     "FRMLTREE", "Узел формулы", NN | RO, {"FrmlTrPt", lfOwner}),
            Fk  ("FLD_ID",          "FLD",      "Поле ссылки", NN, {"FrmlTrPt"}),
        }},
        {"OBJVALUE", "Поле шаблона", "Поля шаблонов", Meta, "%s", {"OBJVALUE_ID"}, {
            Pk  ("OBJVALUE_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", NN | RO, {"ObjValue", lfOwner}),
            Fk  ("FLD_ID",          "FLD",      "Поле", NN, {"ObjValue"}),
            Flag("OBJVALUE_HASPATH",    "Есть путь"),
        }},
        {"OBJVALPT", "Шаг пути шаблона", "Пути шаблонов", Meta, nullptr, {}, {
            Pk  ("OBJVALPT_ID"),
            Fk  ("OBJVALUE_ID",     "OBJVALUE", "Поле шаблона", NN | RO, {"ObjValPt", lfOwner}),
            Fk  ("FLD_ID",          "FLD",      "Поле ссылки", NN, {"ObjValPt"}),
        }},

        // Users come before the layouts, which are chosen per user.
        // USR is grouped by USRGRP, so USRGRP is a group hierarchy and USR a
        // reference book with a hierarchy.
        {"USRGRP", "Группа пользователей", "Группы пользователей", tfSys | tfTree, "%s", {"USRGRP_NAME"}, {
            Pk  ("USRGRP_ID"),
            Str ("USRGRP_NAME",     50, "Название", cfNone, "Name"),
            Lft ("USRGRP_LFT", "Lft"),
            Rgt ("USRGRP_RGT", "Rgt"),
        }},
        {"USR", "Пользователь", "Пользователи", tfSys | tfRef | tfHasTree, "%s", {"USR_NAME"}, {
            Pk  ("USR_ID"),
            Str ("USR_LOGIN",       31, "Логин", NN),
            Str ("USR_PAS",         PasswordColumnSize, "Пароль", cfNoGrid),
            Str ("USR_NAME",       100, "Имя"),
            // the group tree places users; like every hierarchy reference it is not typed
            Fk  ("USRGRP_ID",       "USRGRP",   "Группа", RO, {"Usr"}),
            // may change the catalogue, the schema, the users and their rights
            Flag("USR_ADMIN",           "Администратор"),
        }},

        // Layouts
        {"TBL", "Таблица", "Таблицы", Meta, "%s", {"TBL_CAPT"}, {
            Pk  ("TBL_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", RO, {"Tbl", lfOwner}),
            Fk  ("DEP_ID",          "DEP",      "Связь", RO, {"Tbl", lfCascade}),
            Str ("TBL_SID",         50, "Идентификатор"),
            Str ("TBL_CAPT",       100, "Наименование"),
            Flag("TBL_DEFAULT",         "По умолчанию"),
            Flag("TBL_DEV",             "Для разработчика"),
        }},
        // A column row going with its field would leave a gap in the nested
        // set, so field references of trees never cascade.
        {"TBLTREE", "Колонка таблицы", "Колонки таблиц", Meta, nullptr, {}, {
            Pk  ("TBLTREE_ID"),
            Fk  ("TBL_ID",          "TBL",      "Таблица", NN | RO, {"TblTree", lfOwner}),
            Fk  ("FLD_ID",          "FLD",      "Поле", NN, {"TblTree"}),
            Lft ("TBLTREE_LFT"),
            Rgt ("TBLTREE_RGT"),
        }},
        {"USRTBL", "Таблица пользователя", "Таблицы пользователей", Meta, nullptr, {}, {
            Pk  ("USRTBL_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN | RO, {"UsrTbl", lfOwner}),
            Fk  ("TBL_ID",          "TBL",      "Таблица", NN, {"UsrTbl", lfCascade}),
        }},
        // The card window sizes itself from these, so they are never null.
        {"CARD", "Карточка", "Карточки", Meta, "%s", {"CARD_CAPT"}, {
            Pk  ("CARD_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", RO, {"Card", lfOwner}),
            Str ("CARD_SID",        50, "Идентификатор"),
            Str ("CARD_CAPT",      100, "Наименование"),
            Flag("CARD_DEFAULT",        "По умолчанию"),
            Flag("CARD_DEV",            "Для разработчика"),
            Int ("CARD_WIDTH",          "Ширина", NN | cfDef0),
            Int ("CARD_HEIGHTATR",      "Высота атрибутов", NN | cfDef0),
            Int ("CARD_HEIGHTDET",      "Высота детализации", NN | cfDef0),
        }},
        {"CTRLTREE", "Контрол карточки", "Контролы карточек", Meta, nullptr, {}, {
            Pk  ("CTRLTREE_ID"),
            Fk  ("CARD_ID",         "CARD",     "Карточка", NN | RO, {"CtrlTree", lfOwner}),
            Fk  ("CTRLTRTP_ID",     "CTRLTRTP", "Тип контрола", NN, {"CtrlTree"}),
            Fk  ("FLD_ID",          "FLD",      "Поле", cfNone, {"CtrlTree"}),
            Str ("CTRLTREE_SID",    50, "Идентификатор"),
            Str ("CTRLTREE_CAPT",  100, "Наименование"),
            Lft ("CTRLTREE_LFT"),
            Rgt ("CTRLTREE_RGT"),
            Int ("CTRLTREE_CLEFT",      "Слева"),
            Int ("CTRLTREE_CTOP",       "Сверху"),
            Int ("CTRLTREE_CWIDTH",     "Ширина"),
            Int ("CTRLTREE_CHEIGHT",    "Высота"),
            Int ("CTRLTREE_LLEFT",      "Надпись слева"),
            Int ("CTRLTREE_LTOP",       "Надпись сверху"),
            Int ("CTRLTREE_LWIDTH",     "Ширина надписи"),
            Int ("CTRLTREE_LHEIGHT",    "Высота надписи"),
            Flag("CTRLTREE_ROADD",      "Только чтение при добавлении"),
            Flag("CTRLTREE_ROEDT",      "Только чтение при изменении"),
        }},
        {"USRCARD", "Карточка пользователя", "Карточки пользователей", Meta, nullptr, {}, {
            Pk  ("USRCARD_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN | RO, {"UsrCard", lfOwner}),
            Fk  ("CARD_ID",         "CARD",     "Карточка", NN, {"UsrCard", lfCascade}),
        }},
        {"DETBOOK", "Книга деталей", "Книги деталей", Meta, "%s", {"DETBOOK_CAPT"}, {
            Pk  ("DETBOOK_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", NN | RO, {"DetBook", lfOwner}),
            Str ("DETBOOK_SID",     50, "Идентификатор"),
            Str ("DETBOOK_CAPT",   100, "Наименование"),
            Flag("DETBOOK_DEFAULT",     "По умолчанию"),
            Flag("DETBOOK_DEV",         "Для разработчика"),
        }},
        {"DETDEP", "Связь книги деталей", "Связи книг деталей", Meta, nullptr, {}, {
            Pk  ("DETDEP_ID"),
            Fk  ("DETBOOK_ID",      "DETBOOK",  "Книга деталей", NN | RO, {"DetDep", lfOwner}),
            Fk  ("DEP_ID",          "DEP",      "Связь", NN, {"DetDep", lfCascade}),
        }},
        {"USRDET", "Книга деталей пользователя", "Книги деталей пользователей", Meta, nullptr, {}, {
            Pk  ("USRDET_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN | RO, {"UsrDet", lfOwner}),
            Fk  ("DETBOOK_ID",      "DETBOOK",  "Книга деталей", NN, {"UsrDet", lfCascade}),
        }},
        // A filter belongs to one of a grid layout, a link or an object.
        {"FLTR", "Фильтр", "Фильтры", Meta, "%s", {"FLTR_CAPT"}, {
            Pk  ("FLTR_ID"),
            Fk  ("TBL_ID",          "TBL",      "Таблица", cfNone, {"Fltr", lfOwner}),
            Fk  ("DEP_ID",          "DEP",      "Связь", cfNone, {"Fltr", lfCascade}),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", cfNone, {"Fltr", lfCascade}),
            Str ("FLTR_SID",        50, "Идентификатор"),
            Str ("FLTR_CAPT",      100, "Наименование"),
            Flag("FLTR_ALWAYS",         "Применять всегда"),
            Flag("FLTR_DEV",            "Для разработчика"),
        }},
        {"FLTRTREE", "Узел фильтра", "Узлы фильтров", Meta, "%s", {"FLTRTREE_ID"}, {
            Pk  ("FLTRTREE_ID"),
            Fk  ("FLTR_ID",         "FLTR",     "Фильтр", NN | RO, {"FltrTree", lfOwner}),
            Fk  ("FLTRTRTP_ID",     "FLTRTRTP", "Тип узла", NN, {"FltrTree"}),
            Lft ("FLTRTREE_LFT"),
            Rgt ("FLTRTREE_RGT"),
            Str ("FLTRTREE_SID",    50, "Идентификатор"),
            Flag("FLTRTREE_NOT",        "Отрицание"),
            Str ("FLTRTREE_VALUE", 100, "Значение"),
            Fk  ("FLD_ID",          "FLD",      "Поле", cfNone, {"FltrTree"}),
            Fk  ("DEP_ID",          "DEP",      "Связь", cfNone, {"FltrTree"}),
            Flag("FLTRTREE_HASPATH",    "Есть путь"),
        }},
        {"FLTRTRPT", "Шаг пути фильтра", "Пути фильтров", Meta, nullptr, {}, {
            Pk  ("FLTRTRPT_ID"),
            Fk  ("FLTRTREE_ID",     "FLTRTREE", "Узел фильтра", NN | RO, {"FltrTrPt", lfOwner}),
            Fk  ("FLD_ID",          "FLD",      "Поле ссылки", NN, {"FltrTrPt"}),
        }},

        // Access rights; an empty level means no access.
        {"UOA", "Доступ к объекту", "Доступ к объектам", Meta, "%s", {"UOA_ID"}, {
            Pk  ("UOA_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN | RO, {"Uoa", lfOwner}),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", NN, {"Uoa", lfCascade}),
            Fk  ("NOOWNACC_ID",     "ACC",      "Доступ к записям без владельца", cfNone,
                 {"UoaNoOwn", lfNone, "Доступ к записям без владельца"}),
            Fk  ("OWNACC_ID",       "ACC",      "Доступ к записям с владельцем", cfNone,
                 {"UoaOwn", lfNone, "Доступ к записям с владельцем"}),
            Flag("UOA_ADD",             "Добавление записей"),
            Flag("UOA_TREE",            "Изменение иерархии"),
        }},
        {"UGA", "Доступ группы", "Доступ групп", Meta, nullptr, {}, {
            Pk  ("UGA_ID"),
            Fk  ("UOA_ID",          "UOA",      "Доступ к объекту", NN | RO, {"Uga", lfOwner}),
            Fk  ("USRGRP_ID",       "USRGRP",   "Группа", NN, {"Uga", lfCascade}),
            Fk  ("ACC_ID",          "ACC",      "Уровень доступа", NN, {"Uga"}),
        }},
        {"UUA", "Доступ пользователя", "Доступ пользователей", Meta, nullptr, {}, {
            Pk  ("UUA_ID"),
            Fk  ("UOA_ID",          "UOA",      "Доступ к объекту", NN | RO, {"Uua", lfOwner}),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN, {"Uua", lfCascade}),
            Fk  ("ACC_ID",          "ACC",      "Уровень доступа", NN, {"Uua"}),
        }},

        // Currencies
        {"CURR", "Валюта", "Валюты", tfSys | tfRef, "%s", {"CURR_CAPT"}, {
            Pk  ("CURR_ID"),
            Flag("CURR_BASE",           "Базовая"),
            Str ("CURR_CAPT",       50, "Наименование"),
        }},
        // Rates are also typed in their own window, so the currency stays editable.
        {"CURRATE", "Курс валюты", "Курсы валют", tfSys, nullptr, {}, {
            Pk  ("CURRATE_ID"),
            Fk  ("CURR_ID",         "CURR",     "Валюта", NN, {"CurRate", lfOwner | lfDet}),
            Col ("CURRATE_DATE",    ftDate,     "Дата", NN),
            Col ("CURRATE_VALUE",   ftNum184,   "Курс", NN),
        }},
    };
    // Returns a reference to the static itself, never modified after it is built, so pointers
    // taken from it by FindTable and FindColumn never dangle.
    return Tables;
}

// Searches the built-in list. It returns nullptr for a name that is not a system table, which
// UpgradeLinkAccMaster checks before use.
const TTableDesc* FindTable(const QString& ATable)
{
    return FindTable(SystemTables(), ATable);
}

// A linear scan in list order, comparing exactly and case-sensitively against the Latin-1 name.
// The first match wins. The pointer is valid only while ATables lives unchanged.
const TTableDesc* FindTable(const QList<TTableDesc>& ATables, const QString& ATable)
{
    for (const TTableDesc& t : ATables)
        if (ATable == QLatin1String(t.Name))
            return &t;
    return nullptr;
}

// Virtual columns built by VFk or marked Virt are in the list too, so a hit does not prove the
// database table has such a column. It returns nullptr on a miss.
const TColumnDesc* FindColumn(const TTableDesc& ATable, const QString& AColumn)
{
    for (const TColumnDesc& c : ATable.Columns)
        if (AColumn == QLatin1String(c.Name))
            return &c;
    return nullptr;
}

// There are six dictionaries, in the same order as the first six tables of SystemTables. Each
// names its table and one column, the same column that table's entry lists after its format
// string. Each row is a code, a sid and a text.
const QList<TDictDesc>& Dictionaries()
{
    // The codes run 1, 2, 3 and so on, without gaps, in every dictionary. Every sid and text fits
    // the declared sizes: 50 for the SID column, 100 for the captions, and 50 for FKRULE_SQL,
    // whose texts are SQL referential actions.
    static const QList<TDictDesc> Dicts = {
        {"FLDTYPE", "FLDTYPE_CAPT", {
            { 1, "PK",          "Первичный ключ"},
            { 2, "String",      "Строка"},
            { 3, "FK",          "Ссылка"},
            { 4, "Integ",       "Целое"},
            { 5, "Boolean",     "Логическое"},
            { 6, "Num182",      "Число (18,2)"},
            { 7, "Num183",      "Число (18,3)"},
            { 8, "Num184",      "Число (18,4)"},
            { 9, "Date",        "Дата"},
            {10, "Formula",     "Формула"},
            {11, "ObjTempl",    "Шаблон"},
        }},
        {"FKRULE", "FKRULE_SQL", {
            { 1, "NoAction",    "NO ACTION"},
            { 2, "Cascade",     "CASCADE"},
            { 3, "SetNull",     "SET NULL"},
        }},
        {"FRMLFUNC", "FRMLFUNC_CAPT", {
            { 1, "Add",         "Сумма"},
            { 2, "Ded",         "Разность"},
            { 3, "Mul",         "Произведение"},
            { 4, "Div",         "Частное"},
            { 5, "Rate",        "Курс валюты"},
            { 6, "CurD",        "Текущая дата"},
            { 7, "CurU",        "Текущий пользователь"},
            { 8, "ParId",       "Значение родителя"},
        }},
        {"FLTRTRTP", "FLTRTRTP_CAPT", {
            { 1, "And",         "И"},
            { 2, "Or",          "Или"},
            { 3, "Equal",       "Равно"},
            { 4, "Greater",     "Больше"},
            { 5, "Less",        "Меньше"},
            { 6, "Empty",       "Пусто"},
            { 7, "Containing",  "Содержит"},
            { 8, "Between",     "Между"},
            { 9, "In",          "В списке"},
            {10, "Exist",       "Существует"},
        }},
        {"CTRLTRTP", "CTRLTRTP_CAPT", {
            { 1, "Root",        "Корень"},
            { 2, "PageControl", "Вкладки"},
            { 3, "TabSheet",    "Вкладка"},
            { 4, "EditStr",     "Строка"},
            { 5, "EditInt",     "Целое"},
            { 6, "EditNum182",  "Число (18,2)"},
            { 7, "EditNum183",  "Число (18,3)"},
            { 8, "EditNum184",  "Число (18,4)"},
            { 9, "EditObj",     "Ссылка"},
            {10, "DateEdit",    "Дата"},
            {11, "CheckBox",    "Флажок"},
            {12, "Formula",     "Формула"},
            {13, "ObjTempl",    "Шаблон"},
            {14, "Label",       "Надпись"},
            {15, "Button",      "Кнопка"},
        }},
        {"ACC", "ACC_NAME", {
            { 1, "NoAccess",    "Нет доступа"},
            { 2, "AsGroup",     "Как у группы"},
            { 3, "ReadTable",   "Просмотр таблицы"},
            { 4, "ReadCard",    "Просмотр карточки"},
            { 5, "Edit",        "Редактирование"},
            { 6, "Full",        "Полный"},
            { 7, "Detail",      "Детально"},
        }},
    };
    // Like SystemTables, this is built on the first call and returned as a reference to the
    // static.
    return Dicts;
}

} // namespace schema
