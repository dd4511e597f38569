#pragma once

#include <QString>
#include <QVariant>

// What one user made of the windows on this workstation: column widths and
// order, a grid's chosen order, window places. Kept in the OS user's own
// settings file (QStandardPaths' config folder, quorvix-prefs.ini), under the
// database and the logged-in user's key, so that two databases or two users of
// one workstation keep theirs apart. Sizes belong to the screen they were set
// on, and a resize writes nothing to the shared database.
// The file is QUORVIX_PREFS when that is set (tests give each run its own).
QVariant UserPref(const QString& AKey, const QVariant& ADefault = QVariant());
void SetUserPref(const QString& AKey, const QVariant& AValue);
void RemoveUserPref(const QString& AKey);
// The file in use.
QString UserPrefsFile();
