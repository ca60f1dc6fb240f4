#pragma once
// Paths between the window's texts and the core's file calls.
#include <string>

#include <QFile>
#include <QString>

#include "archive/ExportNames.h"
#include "archive/SoundArchive.h"

// A path in the form the file system takes it.
inline std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A sound's name made fit to propose as a file name (ProposedFileName).
inline QString SafeFileName(const QString& name) {
  return QString::fromStdU16String(ProposedFileName(name.toStdU16String()));
}
