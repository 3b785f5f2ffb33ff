#pragma once
// The main window of Orvik. It holds the tool's whole working state (inherited from
// density::DensityToolState, with the members' usual names: row_before, state_count, cutoffs,
// fit_results, ...), turns every click into one call of that state and shows what it draws as
// labelled plots. It keeps no data and does no file work of its own.
//
// Typed text is never overwritten behind the user's back: editable fields are read by the commands
// that use them and written only when a command changes their value; the read-only fields are
// rewritten after every command. Loading and map rebuilds run on a worker thread.
//
// A main window, not a dialog: Escape and Enter never close it. The fields' last values, the
// pickers' last folders, the recent loads and the window's size are kept in QSettings.

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "density_core/density_tool_state.h"
#include "dialog_platform/data_exchange.h"
#include "dialog_platform/file_picker.h"
#include "dialog_platform/message_sink.h"

class BackgroundTask;
class HistogramView;
class MapView;
class QAction;
class QCheckBox;
class QMenu;
class QPainter;
class QRectF;
class QSettings;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class OrvikWindow : public QMainWindow, public density::DensityToolState {
    Q_OBJECT
public:
    // settings: where the window keeps what it remembers between runs; null for the user's own
    // Orvik settings. The window does not own it.
    explicit OrvikWindow(QWidget* parent = nullptr, QSettings* settings = nullptr);
    ~OrvikWindow() override;

    // What is on screen, as last drawn.
    QImage map_bitmap;    // display_image, 201 x 201
    HistogramView* panel_picture = nullptr;  // 1018, the histogram panel
    QComboBox* cutoff_combo = nullptr;                          // 1012, the cutoff list
    QIcon icon;

    // Every control, by its role (control id in the comment).
    struct Controls {
        QPushButton* load_files = nullptr;        // 1003 "Load Files"
        QPushButton* lock_cutoffs = nullptr;      // 1004 "Lock cutoffs"
        QPushButton* fit_gaussian = nullptr;      // 1005 "Fit Gaussian"
        QLineEdit* exposure_time = nullptr;       // 1006
        QLineEdit* kinetic_rate = nullptr;        // 1007, read-only
        QLineEdit* rate_stdev = nullptr;          // 1008, read-only
        QLineEdit* gauss_amplitude = nullptr;     // 1009, read-only
        QComboBox* cutoff_list = nullptr;         // 1012
        QLineEdit* cutoff_value = nullptr;        // 1013
        QPushButton* raise_cutoff = nullptr;      // 1014 "==>"
        QPushButton* lower_cutoff = nullptr;      // 1015 "<=="
        QLineEdit* state_count = nullptr;         // 1016
        QPushButton* refresh_cutoffs = nullptr;   // 1017 "Refresh Cutoffs"
        HistogramView* panel = nullptr;           // 1018, the histogram of the pair on show
        QPushButton* step_forward = nullptr;      // 1019 "==>"
        QPushButton* step_backward = nullptr;     // 1020 "<=="
        QLineEdit* histogram_peak = nullptr;      // 1021, read-only
        QLineEdit* pick_from = nullptr;           // 1022, read-only
        QLineEdit* pick_to = nullptr;             // 1023, read-only
        QPushButton* dump_log = nullptr;          // 1024 "Dump Log"
        QLineEdit* peaks_in_report = nullptr;     // 1025
        QCheckBox* use_circles = nullptr;         // 1026 "Use Circles?"
        QPushButton* radius_down = nullptr;       // 1027 "<"
        QPushButton* radius_up = nullptr;         // 1028 ">"
        QPushButton* circle_up = nullptr;         // 1029 "/\"
        QPushButton* circle_right = nullptr;      // 1030 ">"
        QPushButton* circle_left = nullptr;       // 1031 "<"
        QPushButton* circle_down = nullptr;       // 1032 "\/"
        QPushButton* set_circle = nullptr;        // 1033 "Set Circle"
        QCheckBox* weight_by_count = nullptr;     // 1034 "Weight by # transitions"
        QLabel* circle_info = nullptr;            // the circle of the pair on show, in cells and values
        MapView* map = nullptr;                   // the map with its axes and colour bar
        QPushButton* export_map = nullptr;        // "Export Map..."
        QPushButton* export_panel = nullptr;      // "Export Panel..."
        QLabel* status = nullptr;                 // messages while typing, load summaries
        QLabel* hover = nullptr;                  // values under the mouse
        QProgressBar* progress = nullptr;         // background work
        QPushButton* cancel = nullptr;            // cancels background work
        QWidget* client = nullptr;                // the client area (below the menu bar)
        // Menus: File (load, recent, export, quit) and Help (guide, about).
        QAction* load_action = nullptr;           // Ctrl+O
        QMenu* recent_menu = nullptr;             // one entry per recent load, newest first
        QAction* export_map_action = nullptr;     // Ctrl+S
        QAction* export_panel_action = nullptr;
        QAction* dump_log_action = nullptr;
        QAction* quit_action = nullptr;           // Ctrl+Q
        QAction* guide_action = nullptr;          // F1
        QAction* about_action = nullptr;
    };
    const Controls& controls() const { return ui_; }

    // Where the window gets files and says things; replaced by tests. The dialog does not own them.
    void set_file_picker(dialog_platform::FilePicker* picker);
    void set_message_sinks(dialog_platform::MessageSink* commands, dialog_platform::MessageSink* typing);
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& caption, const QString& filter,
                              const QString& suggested)>;
    void set_save_file_chooser(SaveFileChooser chooser);
    // Asked before closing with fits that no log holds yet, and before Dump Log replaces a log of more
    // pairs or writes fits whose inputs have changed; true goes on.
    using CloseConfirmer = std::function<bool(QWidget* parent, const QString& question)>;
    void set_close_confirmer(CloseConfirmer confirmer);

    bool busy() const;  // a load or map rebuild is running on the worker thread

    // --- commands, one per control ---
    void LoadFiles();                           // 1003: pick, then load like a drop
    void LoadReportFiles(const QStringList& paths);  // 1003 after picking, and dropped files; reports only
    void LockCutoffs();                         // 1004
    void FitGaussian();                         // 1005
    void SelectCutoff();                        // 1012 selection changed
    void RaiseCutoff();                         // 1014
    void LowerCutoff();                         // 1015
    void SetStateCount();                       // 1016 text changed
    void RefreshCutoff();                       // 1017
    void StepSelection(bool forward);           // 1019, 1020
    void DumpLog();                             // 1024
    void ReadPeaksInReport();                   // 1025 text changed
    void ReadUseCircles();                      // 1026 clicked
    void MoveCircle(int d_row, int d_col);      // 1029 to 1032
    void ResizeCircle(int d_radius);            // 1027, 1028
    void SetCircle();                           // 1033
    void RecomputeWeighting();                  // 1034 clicked
    void ExportMap();
    void ExportPanel();
    void CancelBackgroundWork();
    void ShowAboutBox();
    void ShowGuide();                           // the guide's section on Orvik
    // The recent loads, newest first, each the list of files loaded together.
    QList<QStringList> RecentLoads() const;
    // Pairs fitted since their last "Dump Log" that the log would hold (inside N x N).
    int UnloggedFits() const;
    // Settings kept between runs: the fields' values, folders, recent loads and the window's size.
    void SaveSettings();

    // Recomposes the map from the state and puts it on screen.
    void RedrawMap();
    // Draws the selected pair's histogram panel and shows it with the selection.
    void DrawHistogramPanel();

signals:
    void background_work_finished();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // What the fit fields and the panel show for a pair: its last fit since the last Lock.
    struct ShownFit {
        double rate = 0.0;
        double stdev = 0.0;
        double amplitude = 0.0;
        density::FittedCurve curve;
    };

    // What a pair's list and a fit were made from, to tell when a fit's inputs have changed.
    struct ListSource {
        int version = 0;        // raised by every Lock cutoffs (all pairs) and Set Circle (one pair)
        bool weighted = true;   // rows weighted by their transition count
        std::string rows_from;  // "cutoffs ..." or "circle at ..."
    };
    struct FitInputs {
        double exposure = 0.0;
        ListSource list;
    };

    void BuildControls();
    void BuildMenus();
    void ConnectControls();
    void RestoreSettings();
    void PlaceOnScreen();
    void RememberLoad(const QStringList& paths);
    void ShowRecentLoads();
    void ShowImages();          // the map and the histogram of the pair on show
    void ShowOutputs();         // rewrites the read-only fields
    void ShowCutoffList();      // rebuilds list 1012 from the state, selection included
    void ShowCutoffValue();     // edit 1013, after a command changed cutoff_value
    void ShowHover(int row, int col);
    void SetBusy(bool busy, const QString& what);
    // Reads an editable field the way the user sees it; a refusal is told to the command sink.
    // Reads a number the user typed into member; otherwise tells what (with %1 for the text).
    bool ReadNumber(QLineEdit* edit, const QString& command, const QString& what, double& member);
    bool ReadExposureTime();
    bool ReadCutoffValue();
    bool ReadStateCountForCommand();
    bool ReadPeaksForCommand();
    void Report(const density::CommandResult& result, const QString& title);
    void ReportLoadOutcome(const density::LoadOutcome& outcome);
    void Tell(dialog_platform::MessageKind kind, const QString& title, const QString& text,
              QWidget* control = nullptr);
    // Saves a plot as PNG or SVG (by the chosen name's suffix), at its size on screen.
    void ExportPlot(const QString& caption, const QString& suggested, QWidget* view,
                    const std::function<void(QPainter&, const QRectF&)>& paint);
    std::optional<ShownFit> FitOnShow() const;
    // Why the fit of a pair (0-based) no longer follows the inputs in force; empty when it does or
    // when the pair has no fit.
    QString StaleReason(int from, int to) const;
    // The exposure as typed when it is a number above 0, else the last one a command read.
    double ExposureInForce() const;
    void ReadExposureWhileTyping();
    void ShowCircle();           // the circle of the pair on show, as numbers
    void PlaceCircle(int row, int col);  // a click on the map with "Use Circles?" on: the circle's centre there
    void RecordLists(int from, int to, const std::string& rows_from);  // after Lock or Set Circle

    Controls ui_;
    dialog_platform::DataExchange inputs_;    // editable fields, shown once at start-up
    dialog_platform::DialogFilePicker dialog_picker_;
    dialog_platform::FilePicker* picker_ = &dialog_picker_;
    std::unique_ptr<dialog_platform::MessageSink> modal_sink_;
    std::unique_ptr<dialog_platform::MessageSink> inline_sink_;
    dialog_platform::MessageSink* command_sink_ = nullptr;
    dialog_platform::MessageSink* typing_sink_ = nullptr;
    SaveFileChooser save_chooser_;
    CloseConfirmer close_confirmer_;
    BackgroundTask* task_ = nullptr;
    std::unique_ptr<QSettings> own_settings_;
    QSettings* settings_ = nullptr;
    std::array<std::array<std::optional<ShownFit>, density::kMaxStates>, density::kMaxStates> shown_fits_{};
    std::array<std::array<bool, density::kMaxStates>, density::kMaxStates> unlogged_{};
    std::array<std::array<ListSource, density::kMaxStates>, density::kMaxStates> lists_{};
    std::array<std::array<std::optional<FitInputs>, density::kMaxStates>, density::kMaxStates> fit_inputs_{};
    bool shown_before_ = false;
    QPointer<QWidget> focus_before_busy_;
    bool histogram_on_show_ = false;  // false from start-up and after a load until the next panel draw
};
