/*
 * A dialog that lists the database's current connections in a read-only four-column grid, with
 * their count below it. The grid stays empty until Refresh is called; the Refresh button calls it
 * through Guarded, so a failed read shows an error box instead of leaving the event loop. Rows of
 * the user's own session are in bold.
 */
#include "ui/shell/whoworks.h"

#include "core/db.h"
#include "core/sessions.h"
#include "ui/shell/msgdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TWhoWorksForm::TWhoWorksForm(TDB& ADB, QWidget* AParent) : QDialog(AParent), FDB(ADB)
{
    setWindowTitle(QStringLiteral("Кто работает"));
    // The dialog frees itself when closed, so a caller must not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* box = new QVBoxLayout(this);
    Grid = new QTableWidget(0, 4, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Логин"), QStringLiteral("Имя"), QStringLiteral("С какого времени"),
                                     QStringLiteral("Компьютер")});
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->horizontalHeader()->setStretchLastSection(true);
    box->addWidget(Grid);
    auto* bottom = new QHBoxLayout;
    Total = new QLabel(this);
    bottom->addWidget(Total, 1);
    btnRefresh = new QPushButton(QStringLiteral("Обновить"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bottom->addWidget(btnRefresh);
    bottom->addWidget(btnClose);
    box->addLayout(bottom);
    connect(btnRefresh, &QPushButton::clicked, this, [this] { Guarded([this] { Refresh(); }, this); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    resize(640, 300);
}

void TWhoWorksForm::Refresh()
{
    // If the read throws, the grid keeps what it showed before.
    const std::vector<TWorkSession> list = WorkingNow(FDB);
    // Dropping to zero rows first discards every old item before the new count is set.
    Grid->setRowCount(0);
    Grid->setRowCount(static_cast<int>(list.size()));
    QFont own = Grid->font();
    own.setBold(true);
    for (int r = 0; r < static_cast<int>(list.size()); ++r) {
        const TWorkSession& s = list[static_cast<size_t>(r)];
        QString name = s.Name;
        // A session with user id 0 has not logged in to the program; the process name is added in
        // brackets when known.
        if (s.UsrId == 0)
            name = s.Process.isEmpty() ? QStringLiteral("без входа в программу")
                                       : Format(QStringLiteral("без входа в программу (%s)"), {s.Process});
        if (s.Own)
            name += QStringLiteral(" — вы");
        const QStringList cells{s.Login, name,
                                s.Since.isValid() ? QLocale().toString(s.Since, QLocale::ShortFormat) : QString(),
                                s.Host};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (s.Own)
                item->setFont(own);
            Grid->setItem(r, c, item);
        }
    }
    Grid->resizeColumnsToContents();
    // Stretching is set again after the resize so that the last column fills the rest of the
    // width.
    Grid->horizontalHeader()->setStretchLastSection(true);
    // The count is of connections read, own session included.
    Total->setText(Format(QStringLiteral("Подключений: %d"), {static_cast<int>(list.size())}));
}
