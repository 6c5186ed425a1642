/*
 * Shows the application's message boxes through QMessageBox's static calls, which return once the
 * operator has answered.
 */
#include "qtmessageboxes.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace recebe {

void QtMessageBoxes::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessageBoxes::question(QWidget* parent, const QString& title, const QString& text)
{
    // No is the default, and the result is true for Yes alone, so dismissing the box counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void QtMessageBoxes::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace recebe
