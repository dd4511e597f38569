#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A table read from a CSV file as spreadsheet programs write it: the first
// record is the header, the rest are rows.
struct TCsvTable {
    QString Encoding;            // "UTF-8" or "Windows-1251"
    QChar Separator;             // ',', ';' or '\t'
    QStringList Header;
    QList<QStringList> Rows;
    QList<int> RowNos;           // the line of the file each row starts on, the header's being 1
};

// The bytes of a text file as text: valid UTF-8 (a byte-order mark or none) is
// read as such, anything else as Windows-1251, the other encoding Russian
// spreadsheets save. AEncoding gets the name of the one used.
QString DecodeCsvBytes(const QByteArray& ABytes, QString* AEncoding = nullptr);

// The separator of the records: the one of ";", "," and tab (quotes respected)
// that splits the first records into the same, largest number of columns; when
// none does, the one that splits the header most; ";" when none splits it.
QChar DetectCsvSeparator(const QString& AText);

// The records of the text, quoting as RFC 4180 says ("" inside quotes is one
// quote; separators and line ends inside quotes belong to the value). Lines that
// hold nothing are left out; ARecordNos gets the line each record starts on
// (1-based), as a text editor numbers them. Raises on a quote left open.
QList<QStringList> ParseCsv(const QString& AText, QChar ASeparator, QList<int>* ARecordNos = nullptr);

// The whole file: encoding, separator, header and rows. Refuses, in Russian, a
// file that cannot be read, an empty one, and a spreadsheet file that is not
// CSV (XLSX, XLS).
TCsvTable ReadCsvFile(const QString& AFileName);
TCsvTable ReadCsvBytes(const QByteArray& ABytes);
