// The Qt headers most test programs include, compiled once into a
// precompiled header that every test program uses (tests/CMakeLists.txt),
// with the tests' wait limit last.
#pragma once
#include <QTest>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QComboBox>
#include <QTableView>
#include <QPlainTextEdit>
#include <QAction>
#include <QCheckBox>
#include <QTreeWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QMenu>
#include <QListWidget>
#include <QDateEdit>
#include <QTextBrowser>
#include <QTimer>
#include <QTemporaryDir>
#include <QProcess>
#include <QFile>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

#include "waits.h"
