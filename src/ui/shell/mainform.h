#pragma once

#include "core/variant.h"
#include "ui/shell/mdi.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QProgressBar;
class QTimer;
class TDB;

// What the login sequence needs of the login card; the card layer makes it.
class TLoginCardIntf {
public:
    virtual ~TLoginCardIntf() = default;
    virtual void SetLogin(const QString& ALogin) = 0;
    virtual int ShowModalCard() = 0;
    virtual Variant Login() const = 0;
    virtual QString Password() const = 0;
};
using TLoginCardFactory = std::function<std::unique_ptr<TLoginCardIntf>(QWidget* AOwner, TObj* AUsrObj)>;
inline TLoginCardFactory CreateLoginCard;

// The address "Домашняя страница" opens: [help] homepage= in quorvix.ini.
QString HomePageUrl();
// Opens that address in the browser; where none can be started, says so and shows
// the address so that it can be copied.
void OpenHomePage();

// The main window: connects, loads the catalogue, asks for the login and offers
// one data window per object, the configurator and the access editor.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* AParent = nullptr);
    ~TMainForm() override;

    void DoLogin();
    void DoneLogin();
    // Back to no user, no catalogue and no connection.
    void Logout();
    void InitLogin();
    void BuildDataMenu();
    bool Inited() const { return FInited; }
    QString StatusText() const;

    std::unique_ptr<TDB> Db;
    std::unique_ptr<TMDIList> MDIList;
    QMdiArea* MdiArea;
    QMenu* miData;
    QMenu* miSetup;
    QAction* miLogin;
    QAction* miConf;
    QAction* miAcc;
    QAction* miDevMode;
    QAction* miShowDebMsg;
    QAction* miHomePage;
    QAction* miExit;
    QTimer* tmr;

    // Rebuilds the data menu when the configurator changed the catalogue.
    void ObjChangeData() { BuildDataMenu(); }

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void SetStatus(const QString& AText);
    void LoadNotifyPosition(int APos, int AMax);

    bool FInited = false;
    QLabel* FStatus;
    QProgressBar* pb;
};
