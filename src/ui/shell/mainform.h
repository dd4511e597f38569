#pragma once

#include "core/variant.h"
#include "ui/shell/mdi.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QProgressBar;
class QTimer;
class TDB;
class TWhoWorksForm;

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
// Shows the logged-in user's own password change ("Файл" → "Сменить пароль…");
// the card layer installs it.
inline std::function<void(QWidget* AOwner)> ShowPasChange;

// The address "Домашняя страница" opens: [help] homepage= in quorvix.ini.
QString HomePageUrl();
// Opens that address in the browser; where none can be started, says so and shows
// the address so that it can be copied.
void OpenHomePage();

// Ends the program as "Выход" does, for a stop signal (see WatchStopSignals):
// an open unit of work is rolled back and the event loops end with code 0; the
// main window then closes the connection as it is destroyed.
void QuitBySignal();
// Takes SIGINT, SIGTERM and SIGHUP from here on: the first ends the program
// through QuitBySignal, from its event loop; a second ends it at once. Call it
// first thing in main, before anything starts a thread.
void InstallQuitOnStopSignals();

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
    void BuildWindowsMenu();
    bool Inited() const { return FInited; }
    QString StatusText() const;

    std::unique_ptr<TDB> Db;
    std::unique_ptr<TMDIList> MDIList;
    QMdiArea* MdiArea;
    QMenu* miData;
    QMenu* miSetup;
    // "Окна": cascade, tile and the open windows, the active one checked.
    QMenu* miWindows;
    QAction* miLogin;
    QAction* miPasChange;
    QAction* miWhoWorks;
    QAction* miConf;
    QAction* miAcc;
    QAction* miDevMode;
    QAction* miShowDebMsg;
    QAction* miHomePage;
    QAction* miExit;
    QTimer* tmr;

    // The connection was given up (an I/O error, the file gone): every window
    // closes, the program goes to the logged-out state and says why.
    void DbLost(const QString& AReason);
    void StopBySignal();

    // "Файл" → "Кто работает": the window, shown (and read anew) or made.
    TWhoWorksForm* ShowWhoWorks();
    // Opens the configurator. While others work with the database its schema
    // cannot change: the administrator is told who works and asked whether to open
    // it for the layouts alone.
    void ShowConfig();

    // Rebuilds the data menu when the configurator changed the catalogue.
    void ObjChangeData() { BuildDataMenu(); }

    // Another workstation changed the catalogue: it is reloaded at the first
    // safe moment (MayReloadCatalog), checked again every CatalogPollMs meanwhile.
    void CatalogChangedElsewhere();
    bool CatalogReloadPending() const { return FCatalogReloadPending; }
    // No card or other modal window open, no window with unsaved changes, no
    // unit of work or background job on the connection, no login under way.
    bool MayReloadCatalog() const;
    // Reloads the catalogue and opens again the windows that were open, with
    // the user's rights read anew; a user who is gone meanwhile is logged out
    // and asked to log in again.
    void ReloadCatalog();
    static constexpr int CatalogPollMs = 300;

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void SetStatus(const QString& AText);
    void LoadNotifyPosition(int APos, int AMax);
    void FinishDbLost();

    void TryReloadCatalog();

    bool FInited = false;
    bool FInLogin = false;
    bool FCatalogReloadPending = false;
    QTimer* FCatalogTimer;
    QString FLostReason;
    QPointer<TWhoWorksForm> FWhoWorks;
    QLabel* FStatus;
    QProgressBar* pb;
};
