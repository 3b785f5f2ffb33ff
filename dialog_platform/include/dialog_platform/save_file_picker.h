#pragma once
// Picks a file name to save to. Windows ask a SaveFilePicker instead of opening QFileDialog
// themselves, so a test can answer with a name of its own without any dialog on screen.

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace dialog_platform {

struct SaveFileRequest {
    QString caption;
    QString filter;          // Qt filter text, entries separated by ";;"
    QString suggested_path;  // folder and name offered first
};

class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    // The full path name chosen; empty on Cancel.
    virtual QString pick_save_file(QWidget* parent, const SaveFileRequest& request) = 0;
};

// The platform's save dialog (it asks before replacing a file).
class DialogSaveFilePicker : public SaveFilePicker {
public:
    QString pick_save_file(QWidget* parent, const SaveFileRequest& request) override;
};

// Answers from a queue (an empty answer, or an empty queue, means Cancel) and records each request.
class ScriptedSaveFilePicker : public SaveFilePicker {
public:
    QString pick_save_file(QWidget* parent, const SaveFileRequest& request) override;
    std::deque<QString> answers;
    std::vector<SaveFileRequest> requests;
};

}  // namespace dialog_platform
