#pragma once

// Driving the configurator's editors as a person does: trees by the texts of
// their items, the field and function pickers, the formula editor's menu.

#include "ui/config/winformula.h"
#include "ui/data/wintbl.h"
#include "uitest.h"

#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTreeView>

// The item of a tree view reached through the texts of its items, opening
// each on the way as a person would; invalid when a step is missing.
inline QModelIndex ItemByTexts(QTreeView* AView, const QStringList& ATexts)
{
    QAbstractItemModel* m = AView->model();
    QModelIndex parent;
    for (const QString& t : ATexts) {
        if (parent.isValid())
            AView->expand(parent);
        if (m->canFetchMore(parent))
            m->fetchMore(parent);
        QModelIndex found;
        for (int r = 0; r < m->rowCount(parent) && !found.isValid(); ++r)
            if (m->index(r, 0, parent).data().toString() == t)
                found = m->index(r, 0, parent);
        if (!found.isValid())
            return {};
        parent = found;
    }
    return parent;
}

// Clicks the item, so that it is the focused (highlighted) one.
inline void ClickItem(QTreeView* AView, const QModelIndex& AIndex)
{
    ASSERT_TRUE(AIndex.isValid());
    AView->scrollTo(AIndex);
    QTest::mouseClick(AView->viewport(), Qt::LeftButton, {}, AView->visualRect(AIndex).center());
    ASSERT_EQ(AView->currentIndex(), AIndex);
}

inline QStringList Texts(QTreeView* AView, const QModelIndex& AParent = {})
{
    QStringList r;
    for (int i = 0; i < AView->model()->rowCount(AParent); ++i)
        r << AView->model()->index(i, 0, AParent).data().toString();
    return r;
}

// Picks the field at that path of captions in the field picker that comes up.
inline void AnswerFieldPicker(const QStringList& ACaptions)
{
    OnModal(QStringLiteral("Выбор поля"), [ACaptions](QWidget* AW) {
        auto* tree = AW->findChild<QTreeView*>();
        ClickItem(tree, ItemByTexts(tree, ACaptions));
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
}

// Closes the next error message, keeping its text.
inline void CatchError(QString* AText)
{
    OnModal(QStringLiteral("Ошибка"), [AText](QWidget* AE) {
        *AText = static_cast<QMessageBox*>(AE)->text();
        AE->close();
    });
}

inline void AnswerQuestion(QMessageBox::StandardButton AButton)
{
    OnModal(QStringLiteral("Подтверждение"), [AButton](QWidget* AQ) { static_cast<QMessageBox*>(AQ)->button(AButton)->click(); });
}

// The captions of the context menu, a submenu's items after its caption and ">".
inline QStringList MenuTexts(TWinFormula& AEditor)
{
    AEditor.RebuildPM();
    QStringList r;
    for (QAction* a : AEditor.PM->actions()) {
        r << a->text();
        if (a->menu())
            for (QAction* s : a->menu()->actions())
                r << QStringLiteral(">") + s->text();
    }
    return r;
}

inline QAction* MenuAction(TWinFormula& AEditor, const QString& AText)
{
    AEditor.RebuildPM();
    for (QAction* a : AEditor.PM->actions()) {
        if (a->text() == AText)
            return a;
        if (a->menu())
            for (QAction* s : a->menu()->actions())
                if (s->text() == AText)
                    return s;
    }
    return nullptr;
}

inline void AnswerFuncPicker(const QString& ACapt)
{
    OnModal(QStringLiteral("Функция формулы"), [ACapt](QWidget* AW) {
        auto* grid = AW->findChild<TTblView*>();
        QAbstractItemModel* m = grid->model();
        while (m->canFetchMore(QModelIndex()))
            m->fetchMore(QModelIndex());
        QModelIndex found;
        for (int r = 0; r < m->rowCount() && !found.isValid(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                if (m->index(r, c).data().toString() == ACapt)
                    found = m->index(r, c);
        ASSERT_TRUE(found.isValid()) << ACapt.toStdString();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(found).center());
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
}

// Runs one entry of the editor's context menu for the item at that path of texts
// (none: no item focused).
inline void RunMenu(TWinFormula& AEditor, const QStringList& AItem, const QString& AAction)
{
    if (AItem.isEmpty())
        AEditor.vt->selectionModel()->clear();
    else
        ClickItem(AEditor.vt, ItemByTexts(AEditor.vt, AItem));
    QAction* a = MenuAction(AEditor, AAction);
    ASSERT_NE(a, nullptr) << AAction.toStdString() << " in " << MenuTexts(AEditor).join('|').toStdString();
    a->trigger();
}
