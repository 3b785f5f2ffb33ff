#include "dialog_platform/file_picker.h"

#include <QFileDialog>

namespace dialog_platform {

QStringList DialogFilePicker::pick_open_files(QWidget* parent, const OpenFilesRequest& request) {
    return QFileDialog::getOpenFileNames(parent, request.caption, request.directory, request.filter);
}

QStringList ScriptedFilePicker::pick_open_files(QWidget*, const OpenFilesRequest& request) {
    requests.push_back(request);
    if (answers.empty()) return {};
    QStringList answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace dialog_platform
