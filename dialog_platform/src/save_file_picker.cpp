/*
 * Gets a save name from the platform's dialog or from the next queued answer; the scripted picker
 * records each request before looking at the queue, so cancelled ones are kept too.
 */
#include "dialog_platform/save_file_picker.h"

#include <QFileDialog>

namespace dialog_platform {

QString DialogSaveFilePicker::pick_save_file(QWidget* parent, const SaveFileRequest& request) {
    return QFileDialog::getSaveFileName(parent, request.caption, request.suggested_path, request.filter);
}

QString ScriptedSaveFilePicker::pick_save_file(QWidget*, const SaveFileRequest& request) {
    requests.push_back(request);
    if (answers.empty()) return {};
    QString answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace dialog_platform
