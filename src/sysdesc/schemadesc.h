#pragma once

#include "core/types.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The one description of every system table: the database creator builds the
// DDL from it and the catalogue's own rows (OBJ, FLD, DEP) are generated from
// the same entries, so schema and catalogue cannot disagree.

namespace schema {

// Flags of a described field (FLD_* columns of the catalogue).
enum TColFlag : unsigned {
    cfNone     = 0,
    cfNotNull  = 1 << 0,   // FLD_NOTNULL: declared not null
    cfDef0     = 1 << 1,   // FLD_DEF0: declared "default 0", new records start with 0
    cfVirt     = 1 << 2,   // FLD_VIRT: described, but not a column of the table
    cfSys      = 1 << 3,   // FLD_SYS: the configurator keeps it unless in developer mode
    cfMeta     = 1 << 4,   // FLD_META: left out of the designers' field trees
    cfAcc      = 1 << 5,   // FLD_ACC: holds the owning user of a row
    cfRoAdd    = 1 << 6,   // FLD_ROADDACC
    cfRoEdt    = 1 << 7,   // FLD_ROEDTACC
    cfNoGrid   = 1 << 8,   // left out of generated grids (the password digest)
};

// Flags of a described table (OBJ_* columns of the catalogue).
enum TTableFlag : unsigned {
    tfNone    = 0,
    tfMeta    = 1 << 0,    // OBJ_META: part of the system's own catalogue
    tfRef     = 1 << 1,    // OBJ_REF: a reference book
    tfSys     = 1 << 2,    // OBJ_SYS: the configurator keeps it unless in developer mode
    tfHasTree = 1 << 3,    // OBJ_HASTREE: rows grouped in a hierarchy
    tfTree    = 1 << 4,    // OBJ_TREE: the table is itself a group hierarchy
};

// Flags of the link (DEP row) that a non-virtual reference column forms.
enum TLinkFlag : unsigned {
    lfNone    = 0,
    lfCascade = 1 << 0,    // FKRULE "Cascade": the rows go with their parent; NoAction otherwise
    lfMain    = 1 << 1,    // DEP_MAIN: the link to the row's owner
    lfDet     = 1 << 2,    // DEP_DET: the parent's card shows the rows on a detail page
    lfDelTr   = 1 << 3,    // DEP_DELTR: a trigger on the parent deletes the rows before the parent goes
    lfAccMaster = 1 << 4,  // DEP_ACCMASTER: the rows take their access from their parent row
    lfOwner   = lfCascade | lfMain,
};

// The link of a reference column: every non-virtual reference column forms
// exactly one, its DEP row in the catalogue.
struct TLinkDesc {
    const char* SId = nullptr; // DEP_SID, unique among the links of the referenced table
    unsigned    Flags = lfNone; // TLinkFlag
    const char* Capt = nullptr; // DEP_CAPT; nullptr: the child table's plural caption

    TFKRule Rule() const { return (Flags & lfCascade) ? fkCascade : fkNoAction; }
};

// A node of a computed field's formula (its FRMLTREE rows): a function over its
// arguments, or a leaf that reads a column or holds a constant.
struct TFormulaDesc {
    TFormulaFunc Func = ffNone;
    // leaf: a column of the row, or one reached along reference columns ("DEAL_ID.CURR_ID")
    const char* Path = nullptr;
    const char* Const = nullptr;    // leaf: a constant
    std::vector<TFormulaDesc> Args;
};

// A summing field: the sum of one column over the rows of a child table that
// refer to the row through the child's reference column (the link summed).
struct TAgrDesc {
    const char* Table = nullptr;    // the child table
    const char* Link = nullptr;     // its reference column to this table
    const char* Summed = nullptr;   // its summed column
};

struct TColumnDesc {
    const char* Name;          // column name, upper case
    TFldType    Type;          // ftPK for the key column, first in every table
    int         Size;          // length of a string column, 0 otherwise
    unsigned    Flags;         // TColFlag
    const char* Capt;          // Russian caption (FLD_CAPT)
    const char* RefTable;      // ftFK: the referenced table; nullptr otherwise
    const char* SId;           // FLD_SID, or nullptr
    TLinkDesc   Link;          // non-virtual ftFK: the link it forms
    std::optional<TFormulaDesc> Formula = std::nullopt;   // FLD_HASFRML and its tree
    TAgrDesc    Agr = {};      // a summing field: DEP_ID_AGR and FLD_ID_AGR
};

struct TTableDesc {
    const char* Name;          // table name; its key column is Name + "_ID"
    const char* Capt;          // OBJ_CAPT, singular ("Объект")
    const char* Capt2;         // OBJ_CAPT2, plural, for menus and tabs ("Объекты")
    unsigned    Flags;         // TTableFlag
    const char* Templ;         // OBJ_TEMPL value template text, or nullptr
    // OBJVALUE: the columns that fill the "%s" of Templ, in order; a column of a
    // referenced row is named by its path ("PROD_ID.PROD_NAME")
    QList<const char*> TemplFlds;
    QList<TColumnDesc> Columns;
    int         DetHeight = 0; // CARD_HEIGHTDET of the default card when it has detail pages; 0: the usual
};

// Every system table, dictionaries first, in creation order.
const QList<TTableDesc>& SystemTables();

// Look-ups in SystemTables() (or ATables); nullptr when there is no such table or column.
const TTableDesc* FindTable(const QString& ATable);
const TTableDesc* FindTable(const QList<TTableDesc>& ATables, const QString& ATable);
const TColumnDesc* FindColumn(const TTableDesc& ATable, const QString& AColumn);

// One row of a system dictionary (FLDTYPE, FKRULE, FRMLFUNC, FLTRTRTP, CTRLTRTP, ACC).
struct TDictRowDesc {
    int         Id;
    const char* SId;
    const char* Text;          // caption; FKRULE_SQL for delete rules
};

struct TDictDesc {
    const char* Table;         // dictionary table
    const char* TextColumn;    // FLDTYPE_CAPT, FKRULE_SQL, …
    QList<TDictRowDesc> Rows;
};

const QList<TDictDesc>& Dictionaries();

} // namespace schema
