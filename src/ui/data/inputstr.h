#pragma once

#include <QString>

class QWidget;
class TFld;

// The one-line text prompt of the whole program, laid out by the card "EditStr"
// (no object) and its control "Name". True when confirmed; then AText holds the
// typed text. Cancelled, AText stays as it was. With AFld, the text is to be
// stored in that field: "ОК" refuses a text longer than its column, naming it.
bool InputStr(const QString& ACapt, QString& AText, QWidget* AOwner, QWidget* ACtrl, const TFld* AFld = nullptr);
