#pragma once

#include <QString>

class TDB;
class TObj;

// The connection of a command-line tool: the database the program would open
// (its settings file and environment), the pending configurator work and the
// login upgrades the program runs, the catalogue, and the user's login with its
// session row, so that the tool is listed among those who work. Raises a
// Russian message when the database cannot be opened or the login is wrong.
void ToolLogIn(TDB& ADB, const QString& ALogin, const QString& APassword);
// Ends the session row and detaches; never raises.
void ToolLogOut(TDB& ADB);

// The object a tool names: its table name (any case) or its caption (either of
// its two captions, any case). Raises when none or several match.
TObj* ToolObj(TDB& ADB, const QString& AName);

// The password of a tool's user: QUORVIX_PASSWORD when set, otherwise typed on
// the terminal without echo after a prompt on stderr. Raises when neither is
// there (no terminal and no variable).
QString ToolPassword(const QString& ALogin);
