#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class TDB;

// "Кто работает": the users working with the database now — login, name, since
// when and from which computer — read from the engine's monitoring tables and
// the sessions the copies of the program record. The own session is marked.
class TWhoWorksForm : public QDialog {
    Q_OBJECT
public:
    TWhoWorksForm(TDB& ADB, QWidget* AParent);

    // Reads the list anew.
    void Refresh();

    QTableWidget* Grid;
    QLabel* Total;
    QPushButton* btnRefresh;
    QPushButton* btnClose;

private:
    TDB& FDB;
};
