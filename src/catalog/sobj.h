#pragma once

#include "core/variant.h"

#include <QString>

#include <vector>

class TIBSQL;
class TObj;

// One column of a stored row: its name and its value.
class TObjFld {
public:
    TObjFld(const QString& AField, const Variant& AValue) : Field(AField), Value(AValue) {}

    QString AsString() const { return Value.AsString(); }
    int AsInteger() const { return Value.AsInteger(); }
    bool AsBoolean() const { return Value.AsBoolean(); }

    QString Field;
    Variant Value;
};

// A stored row as an ordered list of column/value pairs; the base of every
// class that stands for a row of a system table. Properties of the subclasses
// read and write pairs by column name.
class TSObj {
public:
    TSObj() = default;
    virtual ~TSObj() = default;
    TSObj(const TSObj&) = delete;
    TSObj& operator=(const TSObj&) = delete;

    // The names from a catalogue object's description: one pair per field.
    void AddAllFld(const TObj* AObj);
    // The names from a statement's result columns, values unset.
    virtual void AddAllFld(const TIBSQL* AIBSQL);

    TObjFld& FldByField(const QString& AField);
    const TObjFld& FldByField(const QString& AField) const;
    // nullptr where the record has no such pair
    TObjFld* FindFld(const QString& AField);

    void CopyDataFrom(const TSObj& ASObj);
    void CopyDataFrom(const TIBSQL* AIBSQL);

    int FldCount() const { return static_cast<int>(FFlds.size()); }
    TObjFld& Fld(int AIndex) { return FFlds[static_cast<size_t>(AIndex)]; }
    const TObjFld& Fld(int AIndex) const { return FFlds[static_cast<size_t>(AIndex)]; }

protected:
    void CheckEmpty() const;
    void AddFld(const QString& AField, const Variant& AValue = Variant()) { FFlds.emplace_back(AField, AValue); }

    // Typed access used by the properties of the subclasses.
    QString Str(const QString& AField) const { return FldByField(AField).AsString(); }
    int Int(const QString& AField) const { return FldByField(AField).AsInteger(); }
    bool Bool(const QString& AField) const { return FldByField(AField).AsBoolean(); }
    Variant Var(const QString& AField) const { return FldByField(AField).Value; }
    void SetStr(const QString& AField, const QString& AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetInt(const QString& AField, int AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetBool(const QString& AField, bool AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetVar(const QString& AField, const Variant& AValue) { FldByField(AField).Value = AValue; }

private:
    std::vector<TObjFld> FFlds;
};
