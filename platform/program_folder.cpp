/*
 * Gives the running executable's folder path with a '/' appended.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}
