/*
 * Describes every system table of a new database, and the fixed rows of its dictionary tables, as
 * two constant lists. Each list is built on the first call of SystemTables or Dictionaries and is
 * then returned by reference for the rest of the run. The helpers in the anonymous namespace turn
 * a name, a caption and a few flags into a column description, and each of them adds cfSys. Only
 * Pk, Lft, Rgt and columns flagged Virt also carry cfMeta. Every table starts with its key, named
 * after the table with an _ID suffix. The dictionary rows name that table, its text column and
 * fixed codes.
 */
#include "db/schemadesc.h"

namespace schema {

namespace {

// Every column of a system table is a system column: the configurator must
// never drop one, whatever else its flags say.

TColumnDesc Pk(const char* AName)
{
    // The key of a table: required, system and meta, with size 0 and no reference table or
    // identifier. Each table below has exactly one key, as its first column.
    return {AName, ftPK, 0, cfNotNull | cfSys | cfMeta, "Код", nullptr, nullptr};
}

// A text column of ASize characters. cfSys is OR-ed into whatever AFlags holds, so a caller
// passing cfNone still gets a system column. Of all the text columns, only USRGRP_NAME passes an
// identifier, Name.
TColumnDesc Str(const char* AName, int ASize, const char* ACapt, unsigned AFlags = cfNone,
                const char* ASId = nullptr)
{
    return {AName, ftString, ASize, AFlags | cfSys, ACapt, nullptr, ASId};
}

// A reference to ARefTable, stored as ftFK with size 0. Whether it may be null comes only from
// AFlags, so references without NN stay optional, as FLD's two aggregate links and both access
// levels of UOA are.
TColumnDesc Fk(const char* AName, const char* ARefTable, const char* ACapt, unsigned AFlags = cfNone)
{
    return {AName, ftFK, 0, AFlags | cfSys, ACapt, ARefTable, nullptr};
}

// Flags are read as booleans, so they may never be null.
TColumnDesc Flag(const char* AName, const char* ACapt)
{
    // A boolean that is required and defaults to 0, so a row inserted without the flag holds 0
    // rather than null.
    return {AName, ftBoolean, 0, cfNotNull | cfDef0 | cfSys, ACapt, nullptr, nullptr};
}

// An integer column. FLD_SIZE and the three card sizes pass NN | cfDef0. The position and size
// columns of CTRLTREE pass no flags and so may be null.
TColumnDesc Int(const char* AName, const char* ACapt, unsigned AFlags = cfNone,
                const char* ASId = nullptr)
{
    return {AName, ftInt, 0, AFlags | cfSys, ACapt, nullptr, ASId};
}

// Nested-set bounds: read as integers by every tree loader and always
// numbered before a node is stored.
TColumnDesc Lft(const char* AName, const char* ASId = nullptr)
{
    // Lft and Rgt differ only in caption. Each of the five trees here (FRMLTREE, USRGRP, TBLTREE,
    // CTRLTREE, FLTRTREE) has one of each. Only USRGRP passes identifiers, Lft and Rgt, matching
    // the Name of its text column.
    return Int(AName, "Левый код", cfNotNull | cfMeta, ASId);
}

// In nested-set numbering a leaf has Rgt = Lft + 1, and a node with n descendants has Rgt = Lft +
// 2n + 1: a root with two leaves spans 1 to 6, and its leaves span 2–3 and 4–5.
TColumnDesc Rgt(const char* AName, const char* ASId = nullptr)
{
    return Int(AName, "Правый код", cfNotNull | cfMeta, ASId);
}

// For types with no helper of their own. It is used for CURRATE's date and four-decimal rate, and
// for DEP's virtual boolean FLD_NOTNULL_V, which therefore does not get Flag's NN.
TColumnDesc Col(const char* AName, TFldType AType, const char* ACapt, unsigned AFlags = cfNone)
{
    return {AName, AType, 0, AFlags | cfSys, ACapt, nullptr, nullptr};
}

// Marks required columns in the tables below so that they line up with the optional ones.
constexpr unsigned NN    = cfNotNull;
// Virtual columns are meta as well. Every column flagged this way ends in _V, every _V column is
// flagged this way, and all of them sit in FLD and DEP.
constexpr unsigned Virt  = cfVirt | cfMeta;
// A table flag, unlike the two column sets above. USRGRP, USR, CURR and CURRATE are system tables
// without it, and of these only USRGRP and USR carry tree flags.
constexpr unsigned Meta  = tfMeta | tfSys;

} // namespace

// Returns the same list on every call. The first call builds it, and C++ runs the initialization
// of a function-local static once, even when several threads call at the same time.
const QList<TTableDesc>& SystemTables()
{
    // Every reference points to a table earlier in the list, with two exceptions: FLD's
    // DEP_ID_AGR, which points forward to DEP, and FLD_ID_AGR, which points to FLD itself. A
    // reader that creates tables and their foreign keys in list order must add those two after DEP
    // exists. The fifth field is nullptr for every system table. OBJ_TABLE, FLD_FIELD, FLD_FIELD_V
    // and USR_LOGIN all hold 31 characters.
    static const QList<TTableDesc> Tables = {
        // Dictionaries
        {"FLDTYPE", "Тип поля", "Типы полей", Meta, nullptr, {
            Pk  ("FLDTYPE_ID"),
            Str ("FLDTYPE_SID",     50, "Идентификатор", NN),
            Str ("FLDTYPE_CAPT",   100, "Наименование"),
        }},
        {"FKRULE", "Правило удаления", "Правила удаления", Meta, nullptr, {
            Pk  ("FKRULE_ID"),
            Str ("FKRULE_SID",      50, "Идентификатор", NN),
            Str ("FKRULE_SQL",      50, "SQL", NN),
        }},
        {"FRMLFUNC", "Функция формулы", "Функции формул", Meta, nullptr, {
            Pk  ("FRMLFUNC_ID"),
            Str ("FRMLFUNC_SID",    50, "Идентификатор", NN),
            Str ("FRMLFUNC_CAPT",  100, "Наименование"),
        }},
        {"FLTRTRTP", "Тип узла фильтра", "Типы узлов фильтра", Meta, nullptr, {
            Pk  ("FLTRTRTP_ID"),
            Str ("FLTRTRTP_SID",    50, "Идентификатор", NN),
            Str ("FLTRTRTP_CAPT",  100, "Наименование"),
        }},
        {"CTRLTRTP", "Тип контрола", "Типы контролов", Meta, nullptr, {
            Pk  ("CTRLTRTP_ID"),
            Str ("CTRLTRTP_SID",    50, "Идентификатор", NN),
            Str ("CTRLTRTP_CAPT",  100, "Наименование"),
        }},
        {"ACC", "Уровень доступа", "Уровни доступа", Meta, nullptr, {
            Pk  ("ACC_ID"),
            Str ("ACC_SID",         50, "Идентификатор", NN),
            Str ("ACC_NAME",       100, "Наименование"),
        }},

        // Catalogue
        {"OBJ", "Объект", "Объекты", Meta, nullptr, {
            Pk  ("OBJ_ID"),
            Str ("OBJ_TABLE",       31, "Таблица", NN),
            Str ("OBJ_CAPT",       100, "Наименование"),
            Str ("OBJ_CAPT2",      100, "Наименование в меню"),
            Flag("OBJ_META",            "Метаданные"),
            Flag("OBJ_REF",             "Справочник"),
            Flag("OBJ_SYS",             "Системный"),
            Str ("OBJ_TEMPL",      250, "Шаблон"),
            Flag("OBJ_HASTREE",         "Есть иерархия"),
            Flag("OBJ_TREE",            "Иерархия"),
        }},
        // FLD and DEP refer to each other (DEP_ID_AGR), so their foreign keys
        // can only be added once both tables exist.
        {"FLD", "Поле", "Поля", Meta, nullptr, {
            Pk  ("FLD_ID"),
            Fk  ("OBJ_ID",          "OBJ",     "Объект", NN),
            Str ("FLD_FIELD",       31, "Поле", NN),
            Fk  ("FLDTYPE_ID",      "FLDTYPE", "Тип поля", NN),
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
            Fk  ("DEP_ID_AGR",      "DEP",     "Связь суммы"),
            Fk  ("FLD_ID_AGR",      "FLD",     "Суммируемое поле"),
            Fk  ("OBJ_ID_V",        "OBJ",     "Объект ссылки", Virt),
            Fk  ("FKRULE_ID_V",     "FKRULE",  "Правило удаления", Virt),
            Str ("FLD_FRML_V",     250, "Формула", Virt),
        }},
        {"DEP", "Связь", "Связи", Meta, nullptr, {
            Pk  ("DEP_ID"),
            Fk  ("OBJ_ID",          "OBJ",     "Родительский объект", NN),
            Fk  ("FLD_ID",          "FLD",     "Поле ссылки", NN),
            Str ("DEP_CAPT",       100, "Наименование"),
            Str ("DEP_SID",         50, "Идентификатор"),
            Flag("DEP_MAIN",            "Главная"),
            Flag("DEP_DET",             "Детальная"),
            Flag("DEP_SYS",             "Системная"),
            Fk  ("FKRULE_ID",       "FKRULE",  "Правило удаления", NN),
            Flag("DEP_DELTR",           "Удаление триггером"),
            Fk  ("OBJ_ID_V",        "OBJ",     "Дочерний объект", Virt),
            Str ("FLD_FIELD_V",     31, "Поле", Virt),
            Str ("FLD_CAPT_V",     100, "Наименование поля", Virt),
            // Starts at 0 so that the reference field posted from a new link
            // never gets a null FLD_NOTNULL.
            Col ("FLD_NOTNULL_V",   ftBoolean, "Обязательное", Virt | cfDef0),
        }},
        {"FRMLTREE", "Узел формулы", "Узлы формул", Meta, nullptr, {
            Pk  ("FRMLTREE_ID"),
            Fk  ("FLD_ID",          "FLD",      "Вычисляемое поле", NN),
            Lft ("FRMLTREE_LFT"),
            Rgt ("FRMLTREE_RGT"),
            Fk  ("FRMLFUNC_ID",     "FRMLFUNC", "Функция"),
            Fk  ("FLD_ID_VALUE",    "FLD",      "Поле"),
            Str ("FRMLTREE_VALUE", 100, "Значение"),
            Flag("FRMLTREE_HASPATH",    "Есть путь"),
        }},
        {"FRMLTRPT", "Шаг пути формулы", "Пути формул", Meta, nullptr, {
            Pk  ("FRMLTRPT_ID"),
            Fk  ("FRMLTREE_ID",     "FRMLTREE", "Узел формулы", NN),
            Fk  ("FLD_ID",          "FLD",      "Поле ссылки", NN),
        }},
        {"OBJVALUE", "Поле шаблона", "Поля шаблонов", Meta, nullptr, {
            Pk  ("OBJVALUE_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", NN),
            Fk  ("FLD_ID",          "FLD",      "Поле", NN),
            Flag("OBJVALUE_HASPATH",    "Есть путь"),
        }},
        {"OBJVALPT", "Шаг пути шаблона", "Пути шаблонов", Meta, nullptr, {
            Pk  ("OBJVALPT_ID"),
            Fk  ("OBJVALUE_ID",     "OBJVALUE", "Поле шаблона", NN),
            Fk  ("FLD_ID",          "FLD",      "Поле ссылки", NN),
        }},

        // Users come before the layouts, which are chosen per user.
        // USR is grouped by USRGRP, so USRGRP is a group hierarchy and USR a
        // reference book with a hierarchy.
        {"USRGRP", "Группа пользователей", "Группы пользователей", tfSys | tfTree, nullptr, {
            Pk  ("USRGRP_ID"),
            Str ("USRGRP_NAME",     50, "Название", cfNone, "Name"),
            Lft ("USRGRP_LFT", "Lft"),
            Rgt ("USRGRP_RGT", "Rgt"),
        }},
        {"USR", "Пользователь", "Пользователи", tfSys | tfRef | tfHasTree, nullptr, {
            Pk  ("USR_ID"),
            Str ("USR_LOGIN",       31, "Логин", NN),
            Str ("USR_PAS",         32, "Пароль"),
            Str ("USR_NAME",       100, "Имя"),
            Fk  ("USRGRP_ID",       "USRGRP",   "Группа"),
        }},

        // Layouts
        {"TBL", "Таблица", "Таблицы", Meta, nullptr, {
            Pk  ("TBL_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект"),
            Fk  ("DEP_ID",          "DEP",      "Связь"),
            Str ("TBL_SID",         50, "Идентификатор"),
            Str ("TBL_CAPT",       100, "Наименование"),
            Flag("TBL_DEFAULT",         "По умолчанию"),
            Flag("TBL_DEV",             "Для разработчика"),
        }},
        {"TBLTREE", "Колонка таблицы", "Колонки таблиц", Meta, nullptr, {
            Pk  ("TBLTREE_ID"),
            Fk  ("TBL_ID",          "TBL",      "Таблица", NN),
            Fk  ("FLD_ID",          "FLD",      "Поле", NN),
            Lft ("TBLTREE_LFT"),
            Rgt ("TBLTREE_RGT"),
        }},
        {"USRTBL", "Таблица пользователя", "Таблицы пользователей", Meta, nullptr, {
            Pk  ("USRTBL_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN),
            Fk  ("TBL_ID",          "TBL",      "Таблица", NN),
        }},
        // The card window sizes itself from these, so they are never null.
        {"CARD", "Карточка", "Карточки", Meta, nullptr, {
            Pk  ("CARD_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект"),
            Str ("CARD_SID",        50, "Идентификатор"),
            Str ("CARD_CAPT",      100, "Наименование"),
            Flag("CARD_DEFAULT",        "По умолчанию"),
            Flag("CARD_DEV",            "Для разработчика"),
            Int ("CARD_WIDTH",          "Ширина", NN | cfDef0),
            Int ("CARD_HEIGHTATR",      "Высота атрибутов", NN | cfDef0),
            Int ("CARD_HEIGHTDET",      "Высота детализации", NN | cfDef0),
        }},
        {"CTRLTREE", "Контрол карточки", "Контролы карточек", Meta, nullptr, {
            Pk  ("CTRLTREE_ID"),
            Fk  ("CARD_ID",         "CARD",     "Карточка", NN),
            Fk  ("CTRLTRTP_ID",     "CTRLTRTP", "Тип контрола", NN),
            Fk  ("FLD_ID",          "FLD",      "Поле"),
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
        {"USRCARD", "Карточка пользователя", "Карточки пользователей", Meta, nullptr, {
            Pk  ("USRCARD_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN),
            Fk  ("CARD_ID",         "CARD",     "Карточка", NN),
        }},
        {"DETBOOK", "Книга деталей", "Книги деталей", Meta, nullptr, {
            Pk  ("DETBOOK_ID"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", NN),
            Str ("DETBOOK_SID",     50, "Идентификатор"),
            Str ("DETBOOK_CAPT",   100, "Наименование"),
            Flag("DETBOOK_DEFAULT",     "По умолчанию"),
            Flag("DETBOOK_DEV",         "Для разработчика"),
        }},
        {"DETDEP", "Связь книги деталей", "Связи книг деталей", Meta, nullptr, {
            Pk  ("DETDEP_ID"),
            Fk  ("DETBOOK_ID",      "DETBOOK",  "Книга деталей", NN),
            Fk  ("DEP_ID",          "DEP",      "Связь", NN),
        }},
        {"USRDET", "Книга деталей пользователя", "Книги деталей пользователей", Meta, nullptr, {
            Pk  ("USRDET_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN),
            Fk  ("DETBOOK_ID",      "DETBOOK",  "Книга деталей", NN),
        }},
        {"FLTR", "Фильтр", "Фильтры", Meta, nullptr, {
            Pk  ("FLTR_ID"),
            Fk  ("TBL_ID",          "TBL",      "Таблица"),
            Fk  ("DEP_ID",          "DEP",      "Связь"),
            Fk  ("OBJ_ID",          "OBJ",      "Объект"),
            Str ("FLTR_SID",        50, "Идентификатор"),
            Str ("FLTR_CAPT",      100, "Наименование"),
            Flag("FLTR_ALWAYS",         "Применять всегда"),
            Flag("FLTR_DEV",            "Для разработчика"),
        }},
        {"FLTRTREE", "Узел фильтра", "Узлы фильтров", Meta, nullptr, {
            Pk  ("FLTRTREE_ID"),
            Fk  ("FLTR_ID",         "FLTR",     "Фильтр", NN),
            Fk  ("FLTRTRTP_ID",     "FLTRTRTP", "Тип узла", NN),
            Lft ("FLTRTREE_LFT"),
            Rgt ("FLTRTREE_RGT"),
            Str ("FLTRTREE_SID",    50, "Идентификатор"),
            Flag("FLTRTREE_NOT",        "Отрицание"),
            Str ("FLTRTREE_VALUE", 100, "Значение"),
            Fk  ("FLD_ID",          "FLD",      "Поле"),
            Fk  ("DEP_ID",          "DEP",      "Связь"),
            Flag("FLTRTREE_HASPATH",    "Есть путь"),
        }},
        {"FLTRTRPT", "Шаг пути фильтра", "Пути фильтров", Meta, nullptr, {
            Pk  ("FLTRTRPT_ID"),
            Fk  ("FLTRTREE_ID",     "FLTRTREE", "Узел фильтра", NN),
            Fk  ("FLD_ID",          "FLD",      "Поле ссылки", NN),
        }},

        // Access rights; an empty level means no access.
        {"UOA", "Доступ к объекту", "Доступ к объектам", Meta, nullptr, {
            Pk  ("UOA_ID"),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN),
            Fk  ("OBJ_ID",          "OBJ",      "Объект", NN),
            Fk  ("NOOWNACC_ID",     "ACC",      "Доступ к записям без владельца"),
            Fk  ("OWNACC_ID",       "ACC",      "Доступ к записям с владельцем"),
            Flag("UOA_ADD",             "Добавление записей"),
            Flag("UOA_TREE",            "Изменение иерархии"),
        }},
        {"UGA", "Доступ группы", "Доступ групп", Meta, nullptr, {
            Pk  ("UGA_ID"),
            Fk  ("UOA_ID",          "UOA",      "Доступ к объекту", NN),
            Fk  ("USRGRP_ID",       "USRGRP",   "Группа", NN),
            Fk  ("ACC_ID",          "ACC",      "Уровень доступа", NN),
        }},
        {"UUA", "Доступ пользователя", "Доступ пользователей", Meta, nullptr, {
            Pk  ("UUA_ID"),
            Fk  ("UOA_ID",          "UOA",      "Доступ к объекту", NN),
            Fk  ("USR_ID",          "USR",      "Пользователь", NN),
            Fk  ("ACC_ID",          "ACC",      "Уровень доступа", NN),
        }},

        // Currencies
        {"CURR", "Валюта", "Валюты", tfSys | tfRef, nullptr, {
            Pk  ("CURR_ID"),
            Flag("CURR_BASE",           "Базовая"),
            Str ("CURR_CAPT",       50, "Наименование"),
        }},
        {"CURRATE", "Курс валюты", "Курсы валют", tfSys, nullptr, {
            Pk  ("CURRATE_ID"),
            Fk  ("CURR_ID",         "CURR",     "Валюта", NN),
            Col ("CURRATE_DATE",    ftDate,     "Дата", NN),
            Col ("CURRATE_VALUE",   ftNum184,   "Курс", NN),
        }},
    };
    // A reference into a function-local static, valid until the program ends, so callers may keep
    // it.
    return Tables;
}

// The fixed rows of the six dictionary tables listed first in SystemTables. Each entry names the
// table and the column that receives a row's text. Each row gives its code, its identifier (stored
// in the table's _SID column) and that text.
const QList<TDictDesc>& Dictionaries()
{
    // Codes run from 1 without gaps in every dictionary, so a dictionary of n rows uses codes 1 to
    // n: FLDTYPE 11, FKRULE 3, FRMLFUNC 8, FLTRTRTP 10, CTRLTRTP 15, ACC 7. FKRULE stores SQL
    // delete actions in FKRULE_SQL; the other five store captions.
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
    // Built once and returned by reference, with the same lifetime as the table list.
    return Dicts;
}

} // namespace schema
