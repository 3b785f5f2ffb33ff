/*
 * Gets a list of files from a dialog or from a queue of prepared answers. A request without a hide
 * function goes to the static QFileDialog call; one with it gets a dialog object whose file model
 * is filtered through HidingProxy.
 */
#include "dialog_platform/file_picker.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace dialog_platform {

namespace {

// Leaves out the files a request hides while its filter is the one selected.
class HidingProxy : public QSortFilterProxyModel {
public:
    HidingProxy(QFileDialog* dialog, const OpenFilesRequest& request)
        : QSortFilterProxyModel(dialog), dialog_(dialog), filter_(request.hide_in_filter), hide_(request.hide) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // The comparison is with the whole filter entry as the dialog lists it, so hide_in_filter
        // must match that text exactly.
        if (files == nullptr || dialog_->selectedNameFilter() != filter_) return true;
        const QModelIndex index = files->index(row, 0, parent);
        // Folders are kept whatever hide says, or the user could not navigate through them.
        return files->isDir(index) || !hide_(files->filePath(index));
    }

private:
    QFileDialog* dialog_;
    QString filter_;
    std::function<bool(const QString&)> hide_;
};

}  // namespace

QStringList DialogFilePicker::pick_open_files(QWidget* parent, const OpenFilesRequest& request) {
    if (!request.hide)
        return QFileDialog::getOpenFileNames(parent, request.caption, request.directory, request.filter);
    QFileDialog dialog(parent, request.caption, request.directory, request.filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* proxy = new HidingProxy(&dialog, request);
    dialog.setProxyModel(proxy);
    // The proxy cannot notice a change of filter by itself; without invalidate() the rows would
    // keep the verdict reached under the previous filter.
    QObject::connect(&dialog, &QFileDialog::filterSelected, proxy, [proxy] { proxy->invalidate(); });
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QStringList ScriptedFilePicker::pick_open_files(QWidget*, const OpenFilesRequest& request) {
    // Recorded before the queue is looked at, so a request that ends in Cancel is kept too.
    requests.push_back(request);
    if (answers.empty()) return {};
    QStringList answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace dialog_platform
