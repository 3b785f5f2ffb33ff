// The fit settings of the main window: the guesses and their list, the check before a batch, and
// the values remembered between runs.
#include "analysis_window/sorvan_gui_dialog.h"

#include "dialog_platform/recent_selections.h"
#include "dialog_platform/screen_fit.h"
#include "sorvan_gui_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>

namespace analysis_window {

using dialog_platform::MessageKind;
using namespace window_texts;

// Both restoring and saving go through here, so they use the same store: the INI file named in the
// options if there is one, otherwise the platform's own place for user settings. The caller owns
// the object; QSettings writes pending changes out at the latest when it is destroyed.
std::unique_ptr<QSettings> SorvanGuiWindow::open_settings() const {
    if (!options_.settings_file.isEmpty())
        return std::make_unique<QSettings>(options_.settings_file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Sorvan"), QStringLiteral("sorvan-gui"));
}

// Each value is taken on its own: a missing, unreadable or out-of-range entry leaves that setting
// as it was and the others still load. The keys must match those in save_settings.
void SorvanGuiWindow::restore_settings() {
    const std::unique_ptr<QSettings> settings = open_settings();
    // A missing key gives an invalid QVariant, so toInt clears ok and the result is empty. An
    // index of -1, saved from a combo with nothing chosen, fails the minimum of 0 in the same way.
    auto int_value = [&](const char* key, int min, int max) -> std::optional<int> {
        bool ok = false;
        const int value = settings->value(QString::fromLatin1(key)).toInt(&ok);
        if (!ok || value < min || value > max) return std::nullopt;
        return value;
    };
    if (const auto n = int_value("fit/numStates", engine::kMinStates, engine::kMaxStates)) m_numStates = *n;
    // Combos are stored by position, not by text, so reordering or inserting entries changes what
    // an already saved index means. The upper limit follows the current list, so an index past its
    // end is ignored.
    if (const auto method = int_value("fit/method", 0, m_methodCombo->count() - 1)) {
        const QSignalBlocker blocker(m_methodCombo);
        m_methodCombo->setCurrentIndex(*method);
    }
    if (const auto use = int_value("fit/useGuesses", 0, 1)) m_useGuesses = *use;
    if (const auto layout = int_value("read/layout", 0, layout_combo->count() - 1)) layout_combo->setCurrentIndex(*layout);
    if (const auto unit = int_value("read/timeUnit", 0, time_unit_combo->count() - 1))
        time_unit_combo->setCurrentIndex(*unit);
    if (const auto part = int_value("fit/partKept", 0, 1)) part_combo_->setCurrentIndex(*part);
    // The guesses count only as a whole: the list they were typed for and all ten values.
    const QStringList guesses = settings->value(QStringLiteral("fit/guesses")).toStringList();
    // The state count the guesses belong to is stored apart from fit/numStates and may differ from
    // it. The difference survives a restart, and settings_ready_for_batch still catches it.
    const auto list_states = int_value("fit/guessStates", engine::kMinStates, engine::kMaxStates);
    // Parsed into a local array first, so one bad entry cannot leave fret_guesses half
    // overwritten.
    std::array<double, engine::kMaxStates> values{};
    bool guesses_ok = list_states && guesses.size() == engine::kMaxStates;
    for (int i = 0; guesses_ok && i < engine::kMaxStates; ++i) {
        const auto v = dialog_platform::DataExchange::parse_double(guesses[i]);
        guesses_ok = v.has_value();
        if (v) values[std::size_t(i)] = *v;
    }
    if (guesses_ok) {
        fret_guesses = values;
        // The selection must fit the restored list: with 3 states, a saved index of 5 is refused
        // and becomes 0, the first state.
        const int selected = int_value("fit/guessState", 0, *list_states - 1).value_or(0);
        rebuild_guess_list(*list_states, selected);
        // The list is rebuilt with its signals blocked, so the value belonging to the selected
        // state has to be set here by hand.
        m_guessValue = fret_guesses[std::size_t(selected)];
    }
    show_fields();

    trace_folder_ = settings->value(QStringLiteral("folders/traces")).toString();
    export_folder_ = settings->value(QStringLiteral("folders/export")).toString();
    recent_->load(*settings);
    dialog_platform::place_window(this, kPreferredSize, settings->value(QStringLiteral("window/geometry")).toByteArray());
    // On a first run the stored state is empty; restoreState then refuses it and the splitter
    // keeps its layout.
    splitter_->restoreState(settings->value(QStringLiteral("window/splitter")).toByteArray());
}

void SorvanGuiWindow::save_settings() {
    // The fields as the controls show them, without messages: only usable values are kept.
    dialog_platform::ReadOptions quiet;
    quiet.focus_on_failure = false;
    quiet.select_text_on_failure = false;
    exchange_.read_controls(nullptr, quiet);
    const std::unique_ptr<QSettings> settings = open_settings();
    // An unusable number is not written, so the last usable one stays in the store.
    if (num_states_usable()) settings->setValue(QStringLiteral("fit/numStates"), m_numStates);
    settings->setValue(QStringLiteral("fit/method"), m_methodCombo->currentIndex());
    settings->setValue(QStringLiteral("fit/useGuesses"), m_useGuesses != 0 ? 1 : 0);
    settings->setValue(QStringLiteral("read/layout"), layout_combo->currentIndex());
    settings->setValue(QStringLiteral("read/timeUnit"), time_unit_combo->currentIndex());
    settings->setValue(QStringLiteral("fit/partKept"), part_combo_->currentIndex());
    // Skipped while the list's state count is out of range, leaving earlier stored guesses alone.
    // All entries are written even when fewer states are in use, because restoring demands the
    // full number.
    if (m_lastGuessStates >= engine::kMinStates && m_lastGuessStates <= engine::kMaxStates) {
        QStringList guesses;
        // 17 significant digits are enough for a double to read back as exactly the same value.
        for (double g : fret_guesses) guesses << QString::number(g, 'g', 17);
        settings->setValue(QStringLiteral("fit/guesses"), guesses);
        settings->setValue(QStringLiteral("fit/guessStates"), int(m_lastGuessStates));
        // currentIndex is -1 when nothing is selected, which is stored as the first state.
        settings->setValue(QStringLiteral("fit/guessState"), std::max(0, m_guessStateCombo->currentIndex()));
    }
    settings->setValue(QStringLiteral("folders/traces"), trace_folder_);
    settings->setValue(QStringLiteral("folders/export"), export_folder_);
    recent_->save(*settings);
    settings->setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings->setValue(QStringLiteral("window/splitter"), splitter_->saveState());
}

bool SorvanGuiWindow::num_states_usable() const {
    return m_numStates >= engine::kMinStates && m_numStates <= engine::kMaxStates;
}

void SorvanGuiWindow::use_guesses_clicked() {
    read_controls();
    // An N outside 2..10 never reaches the list or the guesses; the message is already shown.
    if (!num_states_usable()) return;
    // Guesses are reset only when the state count has changed since the list was built; ticking
    // the box again for the same count keeps values typed by hand.
    if (m_useGuesses == 0 || double(m_numStates) == m_lastGuessStates) return;

    rebuild_guess_list(m_numStates, 0);
    // Spreads the guesses evenly inside 0 to 1, leaving out both ends: 3 states give 0.25, 0.5 and
    // 0.75. Entries beyond the state count keep their old values.
    for (int i = 0; i < m_numStates; ++i) fret_guesses[std::size_t(i)] = (i + 1.0) / (m_numStates + 1.0);
    show_fields();
    guess_state_chosen();
}

// Records which state count the guesses are for; the check before a batch and the saving of
// guesses both rely on it. The labels count from 1, the indices into fret_guesses from 0, and
// selected is such an index.
void SorvanGuiWindow::rebuild_guess_list(int n, int selected) {
    m_lastGuessStates = n;
    const QSignalBlocker blocker(m_guessStateCombo);  // rebuilding is not a user's selection
    m_guessStateCombo->clear();
    for (int i = 0; i < n; ++i) m_guessStateCombo->insertItem(i, QString::number(i + 1));
    m_guessStateCombo->setCurrentIndex(selected);
}

// A mark on any other control is left alone, since this edit says nothing about it.
void SorvanGuiWindow::num_states_edited() {
    // Fields and guesses stay as they are; only a range message about the old text is withdrawn
    // once the edit holds a usable number again.
    if (inline_sink_->marked() != num_states_edit_) return;
    const auto n = dialog_platform::DataExchange::parse_int(num_states_edit_->text());
    if (n && *n >= engine::kMinStates && *n <= engine::kMaxStates) inline_sink_->clear();
}

void SorvanGuiWindow::guess_state_chosen() {
    read_controls();
    const int sel = m_guessStateCombo->currentIndex();
    // An empty list reports -1, which must not reach the array.
    if (sel < 0 || sel >= engine::kMaxStates) return;
    m_guessValue = fret_guesses[std::size_t(sel)];
    show_fields();
}

void SorvanGuiWindow::guess_value_edited() {
    // Runs at every keystroke: no text selection, so typing "-" or "." can go on.
    dialog_platform::ReadOptions options;
    options.select_text_on_failure = false;
    read_controls(options);
    if (!num_states_usable()) return;
    const int sel = m_guessStateCombo->currentIndex();
    if (sel < 0 || sel >= engine::kMaxStates) return;
    // After a refused text m_guessValue still holds the last number, so the guess stays as it was.
    fret_guesses[std::size_t(sel)] = m_guessValue;
}

// The enum values come from the data attached to the combo entries, not from their positions.
// held_of passes the same options on with the traces for the kinetics panel.
trace_io::ReadOptions SorvanGuiWindow::read_options() const {
    trace_io::ReadOptions read;
    read.format = static_cast<trace_io::Format>(layout_combo->currentData().toInt());
    read.time_unit = static_cast<trace_io::TimeUnit>(time_unit_combo->currentData().toInt());
    return read;
}

// Guesses are shortened to 4 significant digits for display: with 2 evenly spread states they read
// 0.3333,0.6667. Only those of the states in use are listed.
QString SorvanGuiWindow::settings_summary() const {
    return QStringLiteral("%1 states, %2, %3, %4, %5")
        .arg(m_numStates)
        .arg(m_methodCombo->currentText(),
             m_useGuesses != 0 ? QStringLiteral("guesses %1").arg([this] {
                 QStringList g;
                 for (int i = 0; i < m_numStates && i < engine::kMaxStates; ++i)
                     g << QString::number(fret_guesses[std::size_t(i)], 'g', 4);
                 return g.join(QLatin1Char(','));
             }())
                               : QStringLiteral("no guesses"))
        .arg(layout_combo->currentText().toLower(), time_unit_combo->currentText().toLower()) +
           (part_combo_->currentData().toBool() ? QStringLiteral(", the part kept of each trace") : QString());
}

// Reads the controls into the fields and returns true only if every check passes; each refusal
// shows one message and names the control concerned. The reading comes first because the later
// checks use the fields it fills.
bool SorvanGuiWindow::settings_ready_for_batch() {
    const auto failure = exchange_.read_controls(inline_sink_.get());
    if (failure) {
        // The settings on screen are not what a fit would use: start nothing.
        box().show({MessageKind::Warning, kCaption,
                    field_name(failure->control) + QStringLiteral(": ") + failure->message +
                        QStringLiteral("\n\nNo file was analysed."),
                    failure->control});
        return false;
    }
    inline_sink_->clear();
    // Guesses typed for another N would start the fit from the wrong values without a word.
    if (m_useGuesses != 0 && double(m_numStates) != m_lastGuessStates) {
        box().show({MessageKind::Warning, kCaption,
                    QStringLiteral("Use provided guesses: the guesses are for %1 states, not %2. Untick and tick "
                                   "\"Use provided guesses\" to set them for %2 states, or untick it.\n\n"
                                   "No file was analysed.")
                        .arg(int(m_lastGuessStates))
                        .arg(m_numStates),
                    use_guesses_check_});
        return false;
    }
    // In an editable combo currentIndex can still point at the method chosen earlier while the
    // text says something else, so the text itself is looked up. The match is exact, including
    // upper and lower case.
    if (m_methodCombo->findText(m_methodCombo->currentText()) < 0) {  // the list can be typed into
        box().show({MessageKind::Warning, kCaption,
                    QStringLiteral("Method: \"%1\" is not a fitting method; pick Traditional or Baum-Welch.\n\n"
                                   "No file was analysed.")
                        .arg(m_methodCombo->currentText()),
                    m_methodCombo});
        return false;
    }
    return true;
}
}  // namespace analysis_window
