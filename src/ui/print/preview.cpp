/*
 * Shows a document in Qt's print preview on an A4 printer and registers the printing actions of
 * grids and cards. ShowPrintPreview connects the dialog's paint request to TPrintDoc::Print. It
 * also adds a toolbar choice that rewrites the document's Wide setting and repaints the preview.
 * InstallPrinting sets the GridPrint hook and refills CardPrints with a general card printout and
 * the deal invoice.
 */
#include "ui/print/printing.h"

#include "core/exceptionpos.h"
#include "ui/card/wincard.h"
#include "ui/data/wintbl.h"
#include "ui/shell/msgdlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>

void ShowPrintPreview(TPrintDoc& ADoc, QWidget* AParent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(15, 12, 12, 12), QPageLayout::Millimeter);
    printer.setDocName(ADoc.Title);
    QPrintPreviewDialog dlg(&printer, AParent);
    dlg.setWindowTitle(QStringLiteral("Печать: %1").arg(ADoc.Title));
    // The dialog emits paintRequested whenever it needs the pages, for the preview and for
    // printing from it. Each time, the whole document is laid out again through Print.
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                     [&ADoc, &dlg](QPrinter* APrinter) { Guarded([&] { ADoc.Print(APrinter); }, &dlg); });
    // a table wider than the page: on to the next pages, or narrowed to fit
    if (auto* bar = dlg.findChild<QToolBar*>()) {
        bar->addSeparator();
        bar->addWidget(new QLabel(QStringLiteral(" Широкие таблицы: "), bar));
        auto* wide = new QComboBox(bar);
        wide->setObjectName(QStringLiteral("wideTables"));
        wide->addItem(QStringLiteral("на следующих страницах"));
        wide->addItem(QStringLiteral("по ширине страницы"));
        // Index 0 is wtNextPage and index 1 is wtScale, both here and in the handler below, so the
        // two must be kept in step.
        wide->setCurrentIndex(ADoc.Wide == TWideTable::wtScale ? 1 : 0);
        bar->addWidget(wide);
        auto* preview = dlg.findChild<QPrintPreviewWidget*>();
        // ADoc is captured by reference; it outlives these connections because exec() below is
        // modal and returns before this function does. updatePreview makes the dialog request the
        // pages again, so the new mode is laid out afresh.
        QObject::connect(wide, &QComboBox::currentIndexChanged, &dlg, [&ADoc, preview](int AIndex) {
            ADoc.Wide = AIndex == 1 ? TWideTable::wtScale : TWideTable::wtNextPage;
            if (preview)
                Guarded([preview] { preview->updatePreview(); });
        });
    }
    dlg.resize(1150, 760);
    dlg.exec();
}

void InstallPrinting()
{
    GridPrint = [](TWinTbl* AWinTbl) {
        // while its own select runs, the grid's attachment is the worker's
        if (!AWinTbl->IsOpen() || AWinTbl->Busy())
            return;
        std::unique_ptr<TPrintDoc> doc = GridPrintDoc(AWinTbl);
        ShowPrintPreview(*doc, AWinTbl->vt);
    };
    // Cleared before filling, so calling InstallPrinting again leaves one set of card actions
    // rather than duplicates.
    CardPrints.clear();
    CardPrints.push_back({QStringLiteral("Печать…"), nullptr, [](TWinCard* ACard) {
                              std::unique_ptr<TPrintDoc> doc = CardPrintDoc(ACard);
                              ShowPrintPreview(*doc, ACard->Form);
                          }});
    CardPrints.push_back({QStringLiteral("Печать счёта…"),
                          [](TWinCard* ACard) {
                              // The invoice entry is offered only on cards of DEAL objects, and
                              // only while the catalogue has the invoice's fields.
                              TObj* obj = ACard->Card->Obj();
                              return obj && obj->Table() == QLatin1String("DEAL") && InvoiceAvailable();
                          },
                          [](TWinCard* ACard) {
                              // the invoice is of the deal as stored: what the card changed is saved first
                              if (ACard->WinAtr->Atr->New || ACard->RecId() <= 0)
                                  RaisePos(QStringLiteral("Сохраните сделку, чтобы напечатать счёт."), ACard->Form);
                              if (ACard->WinAtr->Modified())
                                  RaisePos(QStringLiteral("Сделка изменена: сохраните изменения, чтобы напечатать счёт."),
                                           ACard->Form);
                              // InvoicePrintDoc reads the deal afresh by this id, which is why
                              // both checks above must pass first.
                              std::unique_ptr<TPrintDoc> doc = InvoicePrintDoc(ACard->RecId());
                              ShowPrintPreview(*doc, ACard->Form);
                          }});
}
