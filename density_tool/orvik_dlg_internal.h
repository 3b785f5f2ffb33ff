#pragma once
// What the files of the Orvik window share: the keys of its settings, list lengths, and the
// conversions between Qt's strings and the state's.

#include <QFile>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string>

#include "dialog_platform/data_exchange.h"
#include "dialog_platform/message_sink.h"

namespace orvik_internal {

using dialog_platform::DataExchange;
using dialog_platform::MessageKind;

// Problems listed in one message; the rest are counted.
inline constexpr int kListedProblems = 20;
// Loads offered under File > Recent Files.
inline constexpr int kRecentLoads = 8;
// The window's size before the user has chosen one (shrunk to fit smaller screens).
inline constexpr QSize kDefaultSize(1180, 720);

// Keys of what the window remembers between runs.
inline const QString kExposureKey = QStringLiteral("fields/exposure_time");
inline const QString kPeaksKey = QStringLiteral("fields/peaks_in_report");
inline const QString kStatesKey = QStringLiteral("fields/state_count");
inline const QString kCutoffsKey = QStringLiteral("fields/cutoffs");
inline const QString kWeightKey = QStringLiteral("fields/weight_by_count");
inline const QString kCirclesKey = QStringLiteral("fields/use_circles");
inline const QString kLoadFolderKey = QStringLiteral("folders/load");
inline const QString kExportFolderKey = QStringLiteral("folders/export");
inline const QString kRecentKey = QStringLiteral("recent/loads");
inline const QString kGeometryKey = QStringLiteral("window/geometry");

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
inline std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace orvik_internal
