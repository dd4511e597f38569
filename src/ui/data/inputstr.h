#pragma once

#include <QString>

class QWidget;

// The one-line text prompt of the whole program, laid out by the card "EditStr"
// (no object) and its control "Name". True when confirmed; then AText holds the
// typed text. Cancelled, AText stays as it was.
bool InputStr(const QString& ACapt, QString& AText, QWidget* AOwner, QWidget* ACtrl);
