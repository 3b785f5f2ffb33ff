#pragma once
// Picks files to open. Windows ask a FilePicker instead of opening QFileDialog themselves, so a test
// can hand them a scripted selection without any dialog on screen.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace dialog_platform {

struct OpenFilesRequest {
    QString caption;
    QString filter;     // Qt filter text, e.g. "DAT Files (*.dat)"
    QString directory;  // starting folder; empty for the platform's choice
    // While the filter named hide_in_filter is selected, files for which hide(path) is true are not
    // listed (the dialog then is Qt's own, since a native one cannot be told).
    QString hide_in_filter{};
    std::function<bool(const QString& path)> hide{};
};

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Full path names of the picked files in the order the dialog returns them; empty on Cancel.
    // Any number of files.
    virtual QStringList pick_open_files(QWidget* parent, const OpenFilesRequest& request) = 0;
};

// The platform's multi-selection open dialog.
class DialogFilePicker : public FilePicker {
public:
    QStringList pick_open_files(QWidget* parent, const OpenFilesRequest& request) override;
};

// Answers from a queue (an empty answer, or an empty queue, means Cancel) and records each request.
class ScriptedFilePicker : public FilePicker {
public:
    QStringList pick_open_files(QWidget* parent, const OpenFilesRequest& request) override;
    std::deque<QStringList> answers;
    std::vector<OpenFilesRequest> requests;
};

}  // namespace dialog_platform
