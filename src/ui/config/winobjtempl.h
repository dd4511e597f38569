#pragma once

#include "catalog/obj.h"

#include <QAbstractListModel>
#include <QPointer>

#include <memory>

class QTreeView;
class QWidget;
class TDialogForm;
class TWinBotBtns;
class TWinToolBar;

// The element text of a value template: the captions of the path, each
// followed by ">", then the field's caption.
QString ObjValueText(const TObjValue* AObjValue);

// The elements of a value template as a flat list model.
class TObjTemplModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TObjTemplModel(const TTemplFldList* AList) : FList(AList) {}
    int rowCount(const QModelIndex& AParent = {}) const override { return AParent.isValid() ? 0 : FList->Count(); }
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    void Reset(const std::function<void()>& AWork)
    {
        beginResetModel();
        AWork();
        endResetModel();
    }

private:
    const TTemplFldList* FList;
};

// The value template editor: the ordered elements of an object's template,
// added through the field picker and deleted after a question.
class TWinObjTempl {
public:
    TWinObjTempl(QObject* AOwner, QWidget* AParentPosition, const QString& ACaption);
    ~TWinObjTempl();
    TWinObjTempl(const TWinObjTempl&) = delete;
    TWinObjTempl& operator=(const TWinObjTempl&) = delete;

    bool Execute();
    void AddClick();
    void DelClick();
    // The element of the highlighted item, or none.
    TObjValue* FocusedObjValue() const;

    TDialogForm* Form = nullptr;
    QPointer<QTreeView> vt;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    std::unique_ptr<TWinToolBar> WinToolBar;
    TObj* Obj = nullptr;
    TTemplFldList TemplFldList;

private:
    QPointer<QWidget> FParentPosition;
    std::unique_ptr<TObjTemplModel> FModel;
};
