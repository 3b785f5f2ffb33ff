#include "analysis_window/trace_browser.h"

#include "analysis_window/selection_view.h"
#include "dialog_platform/data_exchange.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace analysis_window {

namespace {

// Names are told apart by their ends ("..._a0.dat", "..._a1.dat"): cut in the middle. A start that
// every name shares says nothing of which trace a row is: a name too long for its column drops it
// first ("…molecule_07_acceptor…rected.dat"), so the part that differs stays in view.
class MiddleElided : public QStyledItemDelegate {
public:
    MiddleElided(const QString& shared_start, QObject* parent)
        : QStyledItemDelegate(parent), shared_start_(shared_start) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
        const int room = option->rect.width() - 2 * QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 4;
        if (!shared_start_.isEmpty() && room > 0 && option->text.size() > shared_start_.size() &&
            option->text.startsWith(shared_start_) &&
            option->fontMetrics.horizontalAdvance(option->text) > room)
            option->text = QStringLiteral("\u2026") + option->text.mid(shared_start_.size());
    }

private:
    const QString& shared_start_;  // the browser's
};

// The start two names share, up to and with its last separator ("2026-12-17_slide3_").
QString shared_start(const QString& a, const QString& b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    while (n > 0 && !QStringLiteral("_- .").contains(a[n - 1])) --n;
    return a.left(n);
}

}  // namespace

std::vector<double> TraceRecord::ratio_values() const { return {ratio.begin(), ratio.end()}; }

std::vector<double> TraceRecord::path_values() const {
    std::vector<double> values(states.size());
    for (std::size_t t = 0; t < states.size(); ++t) values[t] = levels.at(states[t]);
    return values;
}

int count_transitions(const std::vector<int>& state_path, int num_points) {
    const int n = std::min(num_points, int(state_path.size()));
    int transitions = 0;
    for (int t = 1; t < n; ++t)
        if (state_path[std::size_t(t)] != state_path[std::size_t(t - 1)]) ++transitions;
    return transitions;
}

QString trace_display_name(const QString& id) {
    // A trace of a multi-trace file is "<path>#K" or "<path>#group/K"; the group's slash must not
    // be taken for a folder.
    static const QRegularExpression place(QStringLiteral("#([^/#]+/)?\\d+$"));
    const QRegularExpressionMatch match = place.match(id);
    if (!match.hasMatch()) return QFileInfo(id).fileName();
    return QFileInfo(id.left(match.capturedStart())).fileName() + match.captured();
}

TraceRecord make_trace_record(const engine::FitResult& result, const QString& problem) {
    TraceRecord record;
    record.file = QString::fromStdString(result.file);
    record.status = result.status;
    record.problem = problem;
    record.num_points = result.num_points;
    record.num_states = result.num_states;
    const bool fitted = result.status == engine::FitStatus::Fitted || result.status == engine::FitStatus::WriteFailed;
    if (!fitted || result.ratio.empty()) return record;
    record.max_probability = result.max_probability();
    record.transitions = count_transitions(result.state_path, int(result.ratio.size()));
    record.ratio.assign(result.ratio.begin(), result.ratio.end());
    record.levels = result.frets;
    record.states.resize(result.ratio.size());
    for (std::size_t t = 0; t < record.states.size() && t < result.state_path.size(); ++t)
        record.states[t] = std::uint8_t(result.state_path[t]);
    // Times in seconds or milliseconds make a time axis in that unit; frame numbers, or times of
    // no known unit from the reader, leave the axis in frames.
    record.time_note = QString::fromStdString(result.time_note);
    if (result.time_unit.empty() || result.time_unit == "s" || result.time_unit == "ms") {
        record.time_axis = uniform_time_axis(result.times);
        if (record.time_axis && result.time_unit == "ms") record.time_axis->unit = QStringLiteral("ms");
    }
    return record;
}

TraceBrowser::TraceBrowser(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(kColumns);
    setHeaderLabels({QStringLiteral("Trace"), QStringLiteral("States"), QStringLiteral("Max log P"),
                     QStringLiteral("Transitions"), QStringLiteral("Selection"), QStringLiteral("Note")});
    headerItem()->setToolTip(kLogProbability, QStringLiteral("Log probability of the best path (\"Maximum Probability Found\")"));
    headerItem()->setToolTip(kTransitions, QStringLiteral("Changes of state along the idealised path"));
    headerItem()->setToolTip(kSelection, QStringLiteral("Whether Kinetics uses the trace, and why (Ctrl+K keeps, Ctrl+D drops)"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // Shift and Ctrl pick several traces, to keep or drop them at once.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegateForColumn(kName, new MiddleElided(shared_start_, this));
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c : {kStates, kLogProbability, kTransitions}) headerItem()->setTextAlignment(c, Qt::AlignRight);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) emit trace_chosen(indexOfTopLevelItem(item));
    });
}

int TraceBrowser::add(TraceRecord record) {
    for (std::size_t row = 0; row < records_.size(); ++row) {
        if (records_[row].file != record.file) continue;
        records_[row] = std::move(record);
        fill_row(topLevelItem(int(row)), records_[row]);
        widen_selection_column(topLevelItem(int(row)));
        return int(row);
    }
    const QString name = trace_display_name(record.file);
    if (++names_[name] == 2)  // the first of that name is now named with its folder too
        for (std::size_t row = 0; row < records_.size(); ++row)
            if (trace_display_name(records_[row].file) == name) fill_row(topLevelItem(int(row)), records_[row]);
    records_.push_back(std::move(record));
    // Shortened only when it leaves a few characters of a name to start with.
    const QString shown = shown_name(records_.back());
    first_name_ = records_.size() == 1 ? shown : first_name_;
    if (records_.size() == 2) shared_start_ = shared_start(first_name_, shown);
    else if (records_.size() > 2) shared_start_ = shared_start(shared_start_, shown);
    if (shared_start_.size() < 8) shared_start_.clear();
    auto* item = new QTreeWidgetItem;
    fill_row(item, records_.back());
    addTopLevelItem(item);
    if (records_.size() == 1)
        for (int c = 0; c < kNote; ++c) resizeColumnToContents(c);
    // Numbers of later rows may be longer than the first row's: widen their column so no digit is
    // ever cut (an elided "1…" reads as another number).
    for (int c : {kStates, kLogProbability, kTransitions}) {
        const int needed = std::max(sizeHintForIndex(indexFromItem(item, c)).width(), header()->sectionSizeHint(c));
        if (needed > columnWidth(c)) setColumnWidth(c, needed);
    }
    // Names only widen their column, measured one at a time: a batch of thousands of rows must not
    // measure them all again for each new one.
    // A long name takes at most half the list, elided in its middle (the whole path is its tooltip),
    // so the numbers beside it stay in view.
    const int needed = std::min(fontMetrics().horizontalAdvance(item->text(kName)) + iconSize().width() +
                                    style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) * 2 + 16,
                                name_room());
    if (needed > columnWidth(kName)) setColumnWidth(kName, needed);
    if (columnWidth(kName) > name_room()) setColumnWidth(kName, name_room());
    widen_selection_column(item);
    return int(records_.size()) - 1;
}

int TraceBrowser::name_room() const {
    return std::max(fontMetrics().horizontalAdvance(QStringLiteral("trace0000.dat")) + 24, viewport()->width() / 2);
}

void TraceBrowser::widen_selection_column(QTreeWidgetItem* item) {
    // Short verdicts are shown whole; a long reason is elided at a common length (the whole of it
    // is in the tooltip), so one long reason does not push the notes out of view.
    const int cap = fontMetrics().horizontalAdvance(QStringLiteral("dropped: signal-to-noise too low")) + 16;
    const int needed = std::min(sizeHintForIndex(indexFromItem(item, kSelection)).width(), cap);
    if (needed > columnWidth(kSelection)) setColumnWidth(kSelection, needed);
}

// The name with its folder: two traces of one name from different folders must not look the same.
QString TraceBrowser::shown_name(const TraceRecord& record) const {
    const QString name = trace_display_name(record.file);
    const auto same = names_.find(name);
    if (same == names_.end() || same->second < 2) return name;
    return QFileInfo(QFileInfo(record.file).absolutePath()).fileName() + QLatin1Char('/') + name;
}

void TraceBrowser::fill_row(QTreeWidgetItem* item, const TraceRecord& record) {
    item->setText(kName, shown_name(record));
    item->setToolTip(kName, record.file);
    const bool shown = record.has_model();
    item->setText(kStates, shown ? QString::number(record.num_states) : QString());
    item->setText(kLogProbability, shown ? QString::number(record.max_probability, 'g', 6) : QString());
    item->setText(kTransitions, shown ? QString::number(record.transitions) : QString());
    for (int c : {kStates, kLogProbability, kTransitions}) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    const QString mark = record.failed() ? QStringLiteral("\u2717 ") : QString();  // ✗
    item->setText(kNote, record.problem.isEmpty() ? QString() : mark + record.problem);
    // The reason shows wherever the pointer rests on the row, even with the note column out of view.
    for (int c = kStates; c < kColumns; ++c) item->setToolTip(c, record.problem);
    QString name_tip = record.file;
    if (!record.time_note.isEmpty()) name_tip += QStringLiteral("\ntime: ") + record.time_note;
    if (!record.problem.isEmpty()) name_tip += QStringLiteral("\n") + mark + record.problem;
    item->setToolTip(kName, name_tip);
    const QBrush failed_colour = record.failed() ? QBrush(QColor(176, 0, 0)) : QBrush();
    item->setForeground(kName, failed_colour);
    item->setForeground(kNote, failed_colour);
    item->setIcon(kName, record.failed() ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
    // A dropped trace reads greyed and slanted in its selection cell; the numbers stay readable.
    const bool dropped = record.selection && !record.selection->kept;
    item->setText(kSelection, record.selection ? selection_label(*record.selection) : QString());
    item->setToolTip(kSelection, record.selection ? selection_details(*record.selection) : QString());
    item->setForeground(kSelection, dropped ? QBrush(QColor(110, 110, 110)) : QBrush());
    if (dropped) {
        QFont slanted = font();
        slanted.setItalic(true);
        item->setFont(kSelection, slanted);
    } else {
        item->setData(kSelection, Qt::FontRole, QVariant());  // the list's own font, whatever it becomes
    }
}

void TraceBrowser::set_selection(int row, const curation::SelectionRow& selection) {
    if (row < 0 || row >= count()) return;
    records_[std::size_t(row)].selection = selection;
    records_[std::size_t(row)].curated_alone = false;
    fill_row(topLevelItem(row), records_[std::size_t(row)]);
    widen_selection_column(topLevelItem(row));
}

void TraceBrowser::changeEvent(QEvent* event) {
    QTreeWidget::changeEvent(event);
    // A larger font (another scale) widens every number: measure the rows again, widening only, so
    // a width the user chose is kept.
    if (event->type() != QEvent::FontChange) return;
    for (int c = 0; c < kNote; ++c) {
        const int needed = std::max(sizeHintForColumn(c), header()->sectionSizeHint(c));
        if (needed > columnWidth(c)) setColumnWidth(c, needed);
    }
}

int TraceBrowser::current_row() const {
    QTreeWidgetItem* item = currentItem();
    return item ? indexOfTopLevelItem(item) : -1;
}

std::vector<int> TraceBrowser::selected_rows() const {
    std::vector<int> rows;
    for (QTreeWidgetItem* item : selectedItems()) rows.push_back(indexOfTopLevelItem(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TraceBrowser::set_current_row(int row) {
    if (row < 0 || row >= count()) return;
    setCurrentItem(topLevelItem(row));
    scrollToItem(topLevelItem(row));
}

}  // namespace analysis_window
