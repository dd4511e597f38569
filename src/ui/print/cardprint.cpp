/*
 * Builds the print document of a card. It starts with a title, which is the window title plus the
 * record's own value for a stored record, followed by the date and user. Next come the card's
 * fields as two-column caption/text tables, with a new table for each page of the card. Last,
 * every open detail grid becomes a table of the rows it holds. ShownText turns each control into
 * the text it displays, skipping secret fields and masked edits.
 */
#include "ui/print/printing.h"

#include "core/db.h"
#include "ui/card/wincard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// The text a control shows; false for what is never printed (a password).
bool ShownText(TWinCtrlTree* AW, QString& AText)
{
    // A secret field is skipped before its widget is looked at at all.
    if (AW->CtrlTree->Fld() && AW->CtrlTree->Fld()->Secret())
        return false;
    QWidget* w = AW->WinControl.data();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->echoMode() != QLineEdit::Normal)
            return false;
        AText = e->text();
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        // A partially checked box prints as an empty value.
        AText = c->checkState() == Qt::PartiallyChecked ? QString()
                : c->isChecked()                       ? QStringLiteral("да")
                                                        : QStringLiteral("нет");
    } else if (auto* d = qobject_cast<TDateEditBox*>(w)) {
        // A date whose tick is off has no date, so nothing is printed for it.
        AText = d->Tick->isChecked() ? d->Edit->text() : QString();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        AText = p->toPlainText();
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        AText = t->toPlainText();
    } else if (auto* b = qobject_cast<QComboBox*>(w)) {
        AText = b->currentText();
    } else {
        // Any other control falls back to its value as a string.
        AText = AW->Value().AsString();
    }
    return true;
}

TPrintTable FieldList()
{
    TPrintTable t;
    t.Header = false;
    t.Lines = false;
    t.FitWidth = true;
    t.FontSize = 9;
    t.AddColumn(QString(), 200);
    t.AddColumn(QString(), 480);
    // The first column holds the captions in bold, and the second holds the values.
    t.BoldCol[0] = true;
    return t;
}

} // namespace

std::unique_ptr<TPrintDoc> CardPrintDoc(TWinCard* AWinCard)
{
    auto doc = std::make_unique<TPrintDoc>();
    TObj* obj = AWinCard->Card->Obj();
    QString title = AWinCard->Form->windowTitle();
    const int id = AWinCard->RecId();
    // Only a stored record (positive id, not new) has its value added to the title, and only when
    // that value is non-empty and differs from the title.
    if (obj && id > 0 && !AWinCard->WinAtr->Atr->New) {
        const QString rec = obj->GetValueById(id);
        if (!rec.isEmpty() && rec != title)
            title = QStringLiteral("%1: %2").arg(title, rec);
    }
    const QString when = QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("dd.MM.yyyy HH:mm"));
    doc->Title = title;
    doc->Footer = QStringLiteral("%1 · %2 · %3").arg(title, when, DB->CurrentUserName);
    doc->AddText(title, 14, true);
    doc->AddText(QStringLiteral("Дата: %1    Пользователь: %2").arg(when, DB->CurrentUserName), 9, false, 1);
    doc->AddText(QString(), 4);

    // the fields in the card's order; a page of the card starts a part of its own
    TPrintTable fields = FieldList();
    auto flush = [&] {
        if (!fields.Rows.empty())
            doc->AddTable(std::move(fields));
        // The moved-from table is replaced with a fresh one, so the next page starts empty.
        fields = FieldList();
    };
    AWinCard->WinAtr->ForEach([&](TWinCtrlTree* AW) {
        const TCtrlType type = AW->CtrlTree->CtrlTreeType();
        // A page of the card closes the current table and adds its caption as a heading.
        if (type == ctTabSheet) {
            flush();
            if (!AW->Caption().isEmpty())
                doc->AddText(AW->Caption(), 11, true, 2);
            return;
        }
        // Controls without a field, such as labels and panels, print nothing.
        if (!AW->CtrlTree->Fld())
            return;
        QString text;
        if (ShownText(AW, text))
            fields.Rows.push_back({AW->Caption(), text});
    });
    // This adds the fields after the last page, or all of them when the card has no pages.
    flush();

    // the detail pages: the rows each shows, all of them
    if (AWinCard->WinDetBook) {
        int page = 0;
        for (TWinDet* det : *AWinCard->WinDetBook) {
            auto* tbl = dynamic_cast<TWinDetTbl*>(det);
            QTabWidget* pc = AWinCard->WinDetBook->pc;
            const QString capt = pc && page < pc->count() ? pc->tabText(page) : QString();
            // The counter advances for every page, skipped ones included, so each caption stays
            // matched to its tab position.
            ++page;
            if (!tbl || !tbl->WinTbl || !tbl->WinTbl->IsOpen())
                continue;
            // False: the rows already in the grid, as its cells show them, with no new select.
            TPrintTable rows = GridTable(tbl->WinTbl.get(), false);
            doc->AddText(capt.isEmpty() ? tbl->WinTbl->Tbl->GetObj()->Capt2() : capt, 11, true, 3);
            if (rows.Rows.empty())
                doc->AddText(QStringLiteral("Нет строк."), 9, false, 1);
            else
                doc->AddTable(std::move(rows));
        }
    }
    return doc;
}
